#pragma once
// The UTF-16 units the analysis scans for, as Python classifies them (white space, line
// boundaries), and skipping over runs of units (or bytes) a scan has no interest in,
// several at a time: each scan has a portable form and an SSE2 one that gives the same
// index (python/scan_simd.h says which one the build uses).

#include "python/scan_simd.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace analysis {

// Python's str.isspace() for one UTF-16 unit (every such character is in the BMP).
inline bool isPythonSpace(char16_t c)
{
    if (c > 0x20 && c < 0x85)  // the bulk of source text
        return false;
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0
           || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029
           || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The line boundaries of Python's str.splitlines(), CR LF aside.
inline bool isLineBoundary(char16_t c)
{
    if (c > 0x1E && c < 0x85)  // the bulk of source text
        return false;
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x1C || c == 0x1D
           || c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
}

namespace portable {

// The first index k in [i, n) with text[k] < 0x1F or text[k] >= 0x85, or n: where a line
// boundary of str.splitlines() may be (every one of them lies outside 0x1F..0x84).
inline int skipBelowLineBoundaries(const char16_t *text, int i, int n)
{
    while (i < n && text[i] >= 0x1F && text[i] < 0x85)
        ++i;
    return i;
}

// Of the sixteen bytes at `text`, those below 0x1F or at 0x80 and above, as a bit mask
// (bit k for text[k]): where a line boundary of str.splitlines() may begin in UTF-8 text
// (the ones above ASCII start with a byte of 0xC2 or more).
inline std::uint32_t utf8LineBoundaryCandidates(const char *text)
{
    std::uint32_t mask = 0;
    for (int k = 0; k < 16; ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c < 0x1F || c >= 0x80)
            mask |= 1u << k;
    }
    return mask;
}

// The first index k in [i, n) with text[k] == a or text[k] == b, or n.
inline int findEitherUnit(const char16_t *text, int i, int n, char16_t a, char16_t b)
{
    while (i < n && text[i] != a && text[i] != b)
        ++i;
    return i;
}

// Whether the sixteen bytes at `text` are all ASCII, eight at a time.
inline bool isAscii16(const unsigned char *text)
{
    std::uint64_t words[2];
    std::memcpy(words, text, 16);
    return ((words[0] | words[1]) & 0x8080808080808080u) == 0;
}

}  // namespace portable

#if defined(NUVREL_HAVE_SSE2)
namespace sse2 {

// As portable::skipBelowLineBoundaries, eight units at a time.
inline int skipBelowLineBoundaries(const char16_t *text, int i, int n)
{
    const __m128i low = _mm_set1_epi16(0x1F);
    const __m128i high = _mm_set1_epi16(0x84);
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        // Unsigned saturating differences: nonzero exactly for units below 0x1F or above
        // 0x84.
        const __m128i outside = _mm_or_si128(_mm_subs_epu16(low, v), _mm_subs_epu16(v, high));
        const int plain = _mm_movemask_epi8(_mm_cmpeq_epi16(outside, _mm_setzero_si128()));
        if (plain != 0xFFFF)
            return i + __builtin_ctz(static_cast<unsigned>(~plain & 0xFFFF)) / 2;
    }
    return portable::skipBelowLineBoundaries(text, i, n);
}

// As portable::utf8LineBoundaryCandidates.
inline std::uint32_t utf8LineBoundaryCandidates(const char *text)
{
    // As signed bytes, 0x80..0xFF are negative: one comparison finds both kinds.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(0x1F))));
}

// As portable::findEitherUnit, eight units at a time.
inline int findEitherUnit(const char16_t *text, int i, int n, char16_t a, char16_t b)
{
    const __m128i va = _mm_set1_epi16(static_cast<short>(a));
    const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const int hits = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb)));
        if (hits != 0)
            return i + __builtin_ctz(static_cast<unsigned>(hits)) / 2;
    }
    return portable::findEitherUnit(text, i, n, a, b);
}

// As portable::isAscii16: no byte with its top bit set.
inline bool isAscii16(const unsigned char *text)
{
    return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(text))) == 0;
}

}  // namespace sse2
#endif

#if defined(NUVREL_SSE2_SCANS)
using sse2::findEitherUnit;
using sse2::isAscii16;
using sse2::skipBelowLineBoundaries;
using sse2::utf8LineBoundaryCandidates;
#else
using portable::findEitherUnit;
using portable::isAscii16;
using portable::skipBelowLineBoundaries;
using portable::utf8LineBoundaryCandidates;
#endif

}  // namespace analysis

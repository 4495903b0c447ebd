#pragma once
// The lexer's scans over runs of bytes it has no decision to make in: identifier
// characters and indentation. Sixteen bytes at a time with SSE2; each gives the same index
// as its portable loop.

#include "scan_simd.h"

#include <array>
#include <cstdint>

namespace py::scan {

// Bytes that continue an ASCII identifier; bytes >= 0x80 are handled separately.
constexpr std::array<bool, 256> makeIdentTable()
{
    std::array<bool, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = true;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = true;
    t['_'] = true;
    return t;
}
inline constexpr std::array<bool, 256> kIdentChar = makeIdentTable();

namespace portable {

// The first index k in [p, n) whose byte does not continue an ASCII identifier, or n.
inline std::uint32_t skipIdentChars(const char *s, std::uint32_t p, std::uint32_t n)
{
    while (p < n && kIdentChar[static_cast<unsigned char>(s[p])])
        ++p;
    return p;
}

// The first index k in [p, n) whose byte is not a space, or n.
inline std::uint32_t skipSpaces(const char *s, std::uint32_t p, std::uint32_t n)
{
    while (p < n && s[p] == ' ')
        ++p;
    return p;
}

}  // namespace portable

#if defined(NUVREL_HAVE_SSE2)
namespace sse2 {

// As portable::skipIdentChars. Names are short, and the byte loop's exit branch
// mispredicts at nearly every one.
inline std::uint32_t skipIdentChars(const char *s, std::uint32_t p, std::uint32_t n)
{
    // Shifted by 0x80 - first, a byte range [first, first + count) becomes the signed
    // range [-128, -128 + count): one signed comparison tests it.
    const auto inRange = [](__m128i v, char first, int count) {
        const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - first)));
        return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + count)));
    };
    while (p + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + p));
        // Only A-Z and a-z become a-z when bit 0x20 is set.
        const __m128i letter = inRange(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26);
        const __m128i word = _mm_or_si128(_mm_or_si128(letter, inRange(v, '0', 10)),
                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
        const auto stops = static_cast<std::uint32_t>(~_mm_movemask_epi8(word)) & 0xFFFFu;
        if (stops != 0)
            return p + static_cast<std::uint32_t>(__builtin_ctz(stops));
        p += 16;
    }
    return portable::skipIdentChars(s, p, n);
}

// As portable::skipSpaces: indentation runs from a few spaces to a few dozen.
inline std::uint32_t skipSpaces(const char *s, std::uint32_t p, std::uint32_t n)
{
    while (p + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + p));
        const auto spaces = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
        if (spaces != 0xFFFFu)
            return p + static_cast<std::uint32_t>(__builtin_ctz(~spaces));
        p += 16;
    }
    return portable::skipSpaces(s, p, n);
}

}  // namespace sse2
#endif

#if defined(NUVREL_SSE2_SCANS)
using sse2::skipIdentChars;
using sse2::skipSpaces;
#else
using portable::skipIdentChars;
using portable::skipSpaces;
#endif

}  // namespace py::scan

/*
 * Converts between UTF-8 and code points, classifies characters, normalises identifiers and looks
 * characters up by name. The functions keep no state between calls and share only constant data.
 * ICU supplies the character data, and the classification and ICU name lookups pass its answers
 * through an age filter so that characters newer than Python 3.11's database count as unknown.
 */
#include "unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>

namespace py::unicode {

namespace {

struct NameAlias {
    const char *name;
    char32_t cp;
};

// lookupCharName searches this by halves with an upper-case key, so the entries must be in upper
// case and in strcmp order.
constexpr NameAlias kNameAliases[] = {
#include "name_aliases.inc"
};

// Python 3.11 carries the Unicode 14 database; characters ICU knows from later versions
// are unassigned there.
bool knownToPython(char32_t cp)
{
    UVersionInfo age;
    u_charAge(static_cast<UChar32>(cp), age);
    // Age 14.0 passes, 15.0 does not. Unassigned code points have age 0.0 and pass too, so callers
    // must rule them out by another property.
    return age[0] < 14 || (age[0] == 14 && age[1] == 0);
}

}  // namespace

char32_t decodeUtf8(std::string_view s, std::uint32_t &i)
{
    // The caller must make sure that i is inside s; only the bytes after the first are checked for
    // here.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    char32_t cp;
    char32_t min;
    // Leads C0 and C1 could only begin overlong forms, and F5 and above only values past U+10FFFF,
    // so they fall to the last branch with stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kBadUtf8;
    }
    if (i + len > s.size()) {
        ++i;
        return kBadUtf8;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kBadUtf8;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. E0 80 80
        // gives 0, below its min of 0x800, and is rejected after the loop.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms and code points past U+10FFFF are malformed; encoded surrogates are
    // let through so that text we produced ourselves (WTF-8) can be read back.
    if (cp < min || cp > 0x10FFFF) {
        ++i;
        return kBadUtf8;
    }
    i += len;
    return cp;
}

void appendUtf8(std::string &out, char32_t cp)
{
    // cp must not exceed 0x10FFFF, so kBadUtf8 has to be filtered out before the call. As an
    // example, 0xE9 takes the second branch and becomes C3 A9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isXidStart(char32_t cp)
{
    if (cp < 0x80)
        return cp == '_' || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_XID_START)
        && knownToPython(cp);
}

bool isXidContinue(char32_t cp)
{
    // XID_Continue already contains '_', so unlike in isXidStart it needs no case of its own.
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_XID_CONTINUE)
        && (cp < 0x80 || knownToPython(cp));
}

bool isPrintable(char32_t cp)
{
    // The space is itself a U_SPACE_SEPARATOR, which the switch below refuses.
    if (cp == ' ')
        return true;
    if (cp >= 0x80 && !knownToPython(cp))
        return false;
    switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return false;
    default:
        return true;
    }
}

std::string normalizeIdentifier(std::string_view utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfkc = icu::Normalizer2::getNFKCInstance(status);
    // When ICU fails, here or in normalize, the name comes back unchanged, so callers see no
    // error. On success a name such as "ﬁle", written with the U+FB01 ligature, becomes "file".
    if (U_FAILURE(status))
        return std::string(utf8);
    const icu::UnicodeString in = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    const icu::UnicodeString out = nfkc->normalize(in, status);
    if (U_FAILURE(status))
        return std::string(utf8);
    std::string result;
    out.toUTF8String(result);
    return result;
}

std::optional<char32_t> lookupCharName(std::string_view name)
{
    // Python's name table knows only letters, digits, spaces and hyphens; anything else
    // (ICU's "<control-0000>" forms included) is unknown there.
    if (name.empty() || name.size() > 256)
        return std::nullopt;
    // Room for the 256 characters allowed above and the terminator that strcmp and ICU need.
    char buffer[260];
    std::size_t n = 0;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
            || (c >= '0' && c <= '9') || c == ' ' || c == '-';
        if (!ok)
            return std::nullopt;
        buffer[n++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    buffer[n] = '\0';
    const auto alias = std::lower_bound(
        std::begin(kNameAliases), std::end(kNameAliases), buffer,
        [](const NameAlias &a, const char *key) { return std::strcmp(a.name, key) < 0; });
    // lower_bound gives the first entry not less than the key, which may be another name, hence
    // the equality test. A match returns without the age filter.
    if (alias != std::end(kNameAliases) && std::strcmp(alias->name, buffer) == 0)
        return alias->cp;
    // Python matches the generated names of Hangul syllables and CJK ideographs by their
    // prefix case-insensitively but wants the rest in capitals.
    for (const char *prefix : {"HANGUL SYLLABLE ", "CJK UNIFIED IDEOGRAPH-"}) {
        const std::size_t len = std::strlen(prefix);
        if (n > len && std::memcmp(buffer, prefix, len) == 0) {
            for (std::size_t i = len; i < n; ++i) {
                // Reads name, because buffer has lost the original case; both have the same
                // length, so the index fits both. "hangul syllable GA" goes on to ICU, "HANGUL
                // SYLLABLE ga" is refused.
                if (name[i] >= 'a' && name[i] <= 'z')
                    return std::nullopt;
            }
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const UChar32 cp = u_charFromName(U_UNICODE_CHAR_NAME, buffer, &status);
    if (U_SUCCESS(status) && cp >= 0 && knownToPython(static_cast<char32_t>(cp)))
        return static_cast<char32_t>(cp);
    return std::nullopt;
}

}  // namespace py::unicode

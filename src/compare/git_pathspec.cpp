/*
 * Turns each pathspec argument into an item once and then tests file paths against the finished
 * items. Parsing settles the environment's settings, the magic and the path from the top, then
 * splits the match into a plain beginning, compared byte for byte, and a remainder compiled into
 * tokens. Matching checks the plain part first and runs the tokens over the rest of the path,
 * following every reachable text position at once instead of backtracking. The glob and icase
 * settings used for compiling must be used for matching too, since each half applies part of them.
 */
#include "git_pathspec.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace analysis {

namespace {

// ---- wildmatch ---------------------------------------------------------------------------

bool isUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
// Folds ASCII letters only and ignores the locale, so bytes from 0x80 up, as in UTF-8 names, stay
// as they are.
unsigned char toLower(unsigned char c) { return isUpper(c) ? c + ('a' - 'A') : c; }
unsigned char toUpper(unsigned char c) { return isLower(c) ? c - ('a' - 'A') : c; }

// One step of a compiled pattern, over the text's bytes.
struct Token {
    enum Kind {
        Byte,       // this byte
        AnyByte,    // `?`
        Set,        // `[...]`
        Star,       // `*`: any bytes but '/' (any bytes at all without pathname)
        AnyString,  // a trailing `**` (and any `*` without pathname)
        Folders,    // `**/`: nothing, or any bytes ending with '/'
        Never,      // what git refuses to match at all (an unclosed `[`, a trailing `\`)
    };
    Kind kind = Byte;
    // With icase this is stored in lower case, so the matcher has to fold only the text's byte.
    unsigned char byte = 0;
    std::bitset<256> set;  // Set: the text bytes it takes
};

// Whether the character class `name` (from "[:name:]") takes `c`, as git's wildmatch says;
// nothing for a name it does not know.
std::optional<bool> inClass(const QByteArray &name, unsigned char c, bool icase)
{
    if (name == "alnum")
        return bool(std::isalnum(c));
    if (name == "alpha")
        return bool(std::isalpha(c));
    if (name == "blank")
        return c == ' ' || c == '\t';
    if (name == "cntrl")
        return bool(std::iscntrl(c));
    if (name == "digit")
        return c >= '0' && c <= '9';
    if (name == "graph")
        return bool(std::isgraph(c));
    if (name == "lower")
        return isLower(c);
    if (name == "print")
        return bool(std::isprint(c));
    if (name == "punct")
        return bool(std::ispunct(c));
    if (name == "space")
        return bool(std::isspace(c));
    // With icase the byte arrives already in lower case, so a test for capitals alone would never
    // succeed. Lower-case letters are therefore taken as well.
    if (name == "upper")
        return isUpper(c) || (icase && isLower(c));
    if (name == "xdigit")
        return bool(std::isxdigit(c));
    // An unknown name is kept apart from a plain "no": it makes readBracket fail, and with it the
    // whole pattern.
    return std::nullopt;
}

// Git's reading of the bracket expression at p[at] == '[' for the text byte `t` (already
// folded): whether it takes `t`, and where the expression ends (just past its ']'). False
// when the bracket is malformed: git then matches nothing at all.
bool readBracket(const QByteArray &p, int at, unsigned char t, bool icase, bool *matched,
                 int *end)
{
    const int n = p.size();
    // Reading past the end gives 0, so an unclosed bracket shows up as a zero byte and the checks
    // for zero below end the scan.
    auto ch = [&](int i) { return i < n ? static_cast<unsigned char>(p[i]) : 0; };
    int i = at + 1;
    unsigned char c = ch(i);
    if (c == '^')
        c = '!';
    // Negation is only remembered here and applied once after the closing ']', so members are
    // collected the same way in both cases.
    const bool negated = c == '!';
    if (negated)
        c = ch(++i);
    // The possible start of a range. It is 0 at the beginning and after a range or a class, where
    // a '-' is then an ordinary member: in "[a-c-e]" the second '-' stands for itself.
    unsigned char previous = 0;
    *matched = false;
    // The test for ']' comes after the body, so a ']' in first place is a member and does not
    // close the bracket: "[]a]" takes ']' and 'a'.
    do {
        if (!c)
            return false;
        // An escaped byte is compared as it is, so "\]" adds ']' without closing the bracket. It
        // can still start a range, since it becomes `previous` below.
        if (c == '\\') {
            c = ch(++i);
            if (!c)
                return false;
            if (t == c)
                *matched = true;
        } else if (c == '-' && previous && ch(i + 1) && ch(i + 1) != ']') {
            // The upper end of the range may be escaped too. A '-' just before the closing ']'
            // does not get here and is an ordinary member.
            c = ch(++i);
            if (c == '\\') {
                c = ch(++i);
                if (!c)
                    return false;
            }
            // The text byte is in lower case under icase while the range keeps its own case, so
            // the upper-case form is tried too. For "[A-Z]" and the folded byte 'q', 'q' lies
            // above 'Z', but 'Q' lies within the range.
            if (t <= c && t >= previous)
                *matched = true;
            else if (icase && isLower(t) && toUpper(t) <= c && toUpper(t) >= previous)
                *matched = true;
            c = 0;  // a range is no start of the next one
        } else if (c == '[' && ch(i + 1) == ':') {
            // Looks for the next ']' and then checks that a ':' stands before it. In "[[:digit:]]"
            // the scan covers "digit:", and the name is that without its last byte.
            const int start = i + 2;
            int j = start;
            while (ch(j) && ch(j) != ']')
                ++j;
            if (!ch(j))
                return false;
            // The length test comes first because in "[[:]" the byte before ']' is the opening
            // colon itself, which must not count as the closing one. `i` stays on the '[', so the
            // bytes after it are read as members of their own.
            if (j - start < 1 || ch(j - 1) != ':') {
                // No ":]": an ordinary '['.
                c = '[';
                if (t == c)
                    *matched = true;
            } else {
                const std::optional<bool> in = inClass(p.mid(start, j - start - 1), t, icase);
                if (!in)
                    return false;
                if (*in)
                    *matched = true;
                // Moves to the class's own ']', so that the step at the end of the loop goes past
                // it and it is not taken for the end of the whole bracket.
                i = j;
                c = 0;
            }
        } else if (t == c) {
            *matched = true;
        }
        previous = c;
        c = ch(++i);
    } while (c != ']');
    *matched = *matched != negated;
    *end = i + 1;
    return true;
}

// A pattern made of this one token fails in matchTokens for every text, the empty one included.
Token never()
{
    Token token;
    token.kind = Token::Never;
    return token;
}

// Reads the pattern from left to right into tokens, each branch moving `i` past what it has used.
// An empty pattern gives no tokens and so matches only empty text. A malformed one drops what was
// compiled so far and becomes a single Never.
std::vector<Token> compile(const QByteArray &p, bool pathname, bool icase)
{
    std::vector<Token> tokens;
    const int n = p.size();
    for (int i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        Token token;
        token.kind = Token::Byte;
        if (c == '\\') {
            if (i + 1 >= n)
                return {never()};
            token.byte = icase ? toLower(static_cast<unsigned char>(p[i + 1]))
                               : static_cast<unsigned char>(p[i + 1]);
            i += 2;
        } else if (c == '?') {
            token.kind = Token::AnyByte;
            ++i;
        } else if (c == '[') {
            token.kind = Token::Set;
            int end = -1;
            // The bracket is read once for each possible byte, so that matching is a single table
            // lookup. Folding happens here, which is why the matcher looks up the text's byte
            // unfolded. Where the bracket ends and whether it is malformed do not depend on the
            // byte, so `end` is the same after every round.
            for (int t = 0; t < 256; ++t) {
                const unsigned char folded = icase ? toLower(static_cast<unsigned char>(t))
                                                   : static_cast<unsigned char>(t);
                bool matched = false;
                if (!readBracket(p, i, folded, icase, &matched, &end))
                    return {never()};
                // '/' is taken out after the bracket's negation has been applied; otherwise "[!a]"
                // would take it even with pathname.
                token.set[size_t(t)] = matched && !(pathname && t == '/');
            }
            i = end;
        } else if (c == '*') {
            int j = i;
            while (j < n && p[j] == '*')
                ++j;
            const bool doubled = j - i >= 2;
            const bool atStart = i == 0 || p[i - 1] == '/';
            // The slash may be written escaped, as "\/", and is then two bytes long in the
            // pattern.
            const bool slashAfter =
                j < n && (p[j] == '/' || (p[j] == '\\' && j + 1 < n && p[j + 1] == '/'));
            if (!pathname) {
                token.kind = Token::AnyString;
            } else if (doubled && atStart && j == n) {
                token.kind = Token::AnyString;
            } else if (doubled && atStart && slashAfter) {
                token.kind = Token::Folders;
                j += p[j] == '/' ? 1 : 2;  // the slash goes with it
            } else {
                token.kind = Token::Star;
            }
            i = j;
        } else {
            token.byte = icase ? toLower(c) : c;
            ++i;
        }
        tokens.push_back(token);
    }
    return tokens;
}

// Keeps the set of text positions the tokens so far can end at and moves it on by one token at a
// time. For "*.c" over "a.c", the star reaches positions 0 to 3, the '.' leaves only 2 and the 'c'
// only 3, which is the text's length, so it matches. The pattern has to cover the whole text.
bool matchTokens(const std::vector<Token> &tokens, const char *text, size_t length,
                 bool pathname, bool icase)
{
    // reach[j]: the tokens so far can match text[0, j).
    std::vector<char> reach(length + 1, 0);
    std::vector<char> next(length + 1, 0);
    reach[0] = 1;
    for (const Token &token : tokens) {
        // After the swap below, `next` holds the positions of an earlier token, which must not
        // leak into this one.
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        switch (token.kind) {
        case Token::Byte:
        case Token::AnyByte:
        case Token::Set:
            // These tokens use up exactly one byte, so position j leads only to j + 1 and position
            // 0 is no longer reachable.
            for (size_t j = 0; j < length; ++j) {
                if (!reach[j])
                    continue;
                const unsigned char t = static_cast<unsigned char>(text[j]);
                const bool takes = token.kind == Token::Byte
                                       ? (icase ? toLower(t) : t) == token.byte
                                   : token.kind == Token::AnyByte ? !(pathname && t == '/')
                                                                  : token.set[t];
                next[j + 1] = takes;
            }
            break;
        case Token::Star:
            // Reads `next[j - 1]` as just set in this same pass, so a reached position spreads to
            // the right until a '/' stops it. The order of j matters.
            for (size_t j = 0; j <= length; ++j)
                next[j] = reach[j] || (j > 0 && next[j - 1] && text[j - 1] != '/');
            break;
        case Token::AnyString:
            for (size_t j = 0; j <= length; ++j)
                next[j] = reach[j] || (j > 0 && next[j - 1]);
            break;
        case Token::Folders: {
            // Set once a position before j was reachable. From then on each position just after a
            // '/' is reachable: over "a/b/c", starting at 0, these are 0, 2 and 4. It is still
            // false at j == 0, which keeps `text[j - 1]` from being read there.
            bool seen = false;
            for (size_t j = 0; j <= length; ++j) {
                if (j > 0)
                    seen = seen || reach[j - 1];
                next[j] = reach[j] || (seen && text[j - 1] == '/');
            }
            break;
        }
        case Token::Never:
            return false;
        }
        // With no position left the later tokens cannot reach one again, so the match has failed.
        for (char c : next)
            any = any || c;
        if (!any)
            return false;
        reach.swap(next);
    }
    return reach[length];
}

}  // namespace

// Stands outside the unnamed namespaces because the header declares it and the items point to it.
struct GitPattern {
    std::vector<Token> tokens;
};

namespace {

// ---- pathspecs -----------------------------------------------------------------------------

// The characters git reserves for short magic (`:!x`); only '/' and '!' (with its alias
// '^') mean anything yet.
bool isShortMagic(char c)
{
    // strchr also finds the zero that ends its list, so a zero byte has to be ruled out first.
    return c && std::strchr("!\"#%&',-/:;<=>@_`~", c);
}

// Git's reading of a boolean environment variable, unset being false.
bool environmentFlag(const char *name)
{
    const char *value = std::getenv(name);
    if (!value)
        return false;
    const QByteArray v = QByteArray(value).toLower();
    return v == "1" || v == "true" || v == "yes" || v == "on";
}

// The length of the part of `match` that holds no pattern character (git's simple_length).
int plainLength(const QByteArray &match)
{
    for (int i = 0; i < match.size(); ++i) {
        if (std::strchr("*?[\\", match[i]))
            return i;
    }
    return match.size();
}

// How much of `match` is the current folder's path, which git compares as it is even when
// it holds pattern characters: the leading names it shares with `prefix`.
int prefixLength(const QByteArray &match, const QByteArray &prefix)
{
    // Moves on only at a '/', so a name shared in part does not count: "pkg2/a" against "pkg/"
    // gives 0. The caller ends `prefix` with '/', without which its last name would be missed.
    int shared = 0;
    for (int i = 0; i < prefix.size() && i < match.size() && match[i] == prefix[i]; ++i) {
        if (prefix[i] == '/')
            shared = i + 1;
    }
    return shared;
}

// Reads `length` bytes of both sides, so callers check first that each is long enough.
bool sameBytes(const char *a, const char *b, size_t length, bool icase)
{
    if (!icase)
        return std::memcmp(a, b, length) == 0;
    for (size_t i = 0; i < length; ++i) {
        if (toLower(static_cast<unsigned char>(a[i])) != toLower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Git's match of one pathspec against a file's path (match_pathspec_item).
bool matchesItem(const GitPathspecItem &item, const char *name, size_t nameLength)
{
    // The whole match is compared as plain bytes first, even when it holds pattern characters, so
    // "a[1].py" selects a file of exactly that name.
    const QByteArray &match = item.match;
    const size_t length = size_t(match.size());
    if (length == 0)
        return true;
    // The path itself, or a folder it lies in.
    if (length <= nameLength && sameBytes(match.constData(), name, length, item.icase)) {
        // Without this boundary "pkg" would also select "pkg2/a.py". `name[length]` is read only
        // when the name is longer than the match.
        if (length == nameLength || match[int(length) - 1] == '/' || name[length] == '/')
            return true;
    }
    const size_t literal = size_t(item.literalLength);
    if (literal >= length || literal > nameLength
        || !sameBytes(match.constData(), name, literal, item.icase))
        return false;
    return item.pattern
           && matchTokens(item.pattern->tokens, name + literal, nameLength - literal,
                          item.glob, item.icase);
}

}  // namespace

bool gitWildmatch(const QByteArray &pattern, const char *text, size_t length, bool pathname,
                  bool icase)
{
    // Compiles on each call; callers that test many paths with one pattern are better served by
    // keeping the tokens, as the pathspec items do.
    return matchTokens(compile(pattern, pathname, icase), text, length, pathname, icase);
}

std::optional<GitPathspec> GitPathspec::parse(const QList<QByteArray> &arguments,
                                              const QByteArray &prefix, const ToTop &toTop,
                                              QString *error)
{
    // Magic every pathspec gets from the environment, as git gives it.
    const bool literalAll = environmentFlag("GIT_LITERAL_PATHSPECS");
    const bool globAll = environmentFlag("GIT_GLOB_PATHSPECS");
    const bool noglobAll = environmentFlag("GIT_NOGLOB_PATHSPECS");
    const bool icaseAll = environmentFlag("GIT_ICASE_PATHSPECS");
    // Ruling this pair out here lets the code further down treat the two settings as exclusive
    // when it combines them with an item's own magic.
    if (globAll && noglobAll) {
        *error = QStringLiteral("global 'glob' and 'noglob' pathspec settings are incompatible");
        return std::nullopt;
    }
    if (literalAll && (globAll || noglobAll || icaseAll)) {
        *error = QStringLiteral("global 'literal' pathspec setting is incompatible with all "
                                "other global pathspec settings");
        return std::nullopt;
    }

    GitPathspec spec;
    for (const QByteArray &argument : arguments) {
        const QString shown = QString::fromLocal8Bit(argument);
        if (argument.isEmpty()) {
            *error = QStringLiteral("empty string is not a valid pathspec. please use . "
                                    "instead if you meant to match all paths");
            return std::nullopt;
        }
        GitPathspecItem item;
        bool top = false;
        // With the environment's literal setting neither form of magic is read below, so a leading
        // ':' belongs to the path.
        bool literal = literalAll;
        bool glob = false;
        int givenPrefix = -1;  // `:(prefix:N)`
        int at = 0;            // where the path begins
        if (!literalAll && argument.startsWith(":(")) {
            const int close = [&argument] {
                // A backslash hides the byte after it, so "\)" does not close the magic.
                for (int i = 2; i < argument.size(); ++i) {
                    if (argument[i] == '\\')
                        ++i;
                    else if (argument[i] == ')')
                        return i;
                }
                return -1;
            }();
            if (close < 0) {
                *error = QStringLiteral("Missing ')' at the end of pathspec magic in '%1'")
                             .arg(shown);
                return std::nullopt;
            }
            // In ":(top,icase)x" the ')' is at 11, the words are the 9 bytes from 2 on, and the
            // path starts at 12. Empty words are skipped, so ":()x" is simply "x".
            for (const QByteArray &word : argument.mid(2, close - 2).split(',')) {
                if (word.isEmpty())
                    continue;
                if (word == "top") {
                    top = true;
                } else if (word == "literal") {
                    literal = true;
                } else if (word == "glob") {
                    glob = true;
                } else if (word == "icase") {
                    item.icase = true;
                } else if (word == "exclude") {
                    item.exclude = true;
                } else if (word.startsWith("prefix:")) {
                    bool ok = false;
                    givenPrefix = word.mid(7).toInt(&ok);
                    if (!ok || givenPrefix < 0) {
                        *error = QStringLiteral("invalid parameter for pathspec magic "
                                                "'prefix'");
                        return std::nullopt;
                    }
                } else if (word.startsWith("attr:") || word == "attr") {
                    *error = QStringLiteral("%1: the pathspec magic 'attr' is not supported")
                                 .arg(shown);
                    return std::nullopt;
                } else {
                    *error = QStringLiteral("Invalid pathspec magic '%1' in '%2'")
                                 .arg(QString::fromLocal8Bit(word), shown);
                    return std::nullopt;
                }
            }
            at = close + 1;
        } else if (!literalAll && argument.startsWith(':')) {
            // Reads magic characters up to the first byte that cannot be one, or up to a ':' that
            // ends them and is skipped. Both ":!/x" and ":!/:x" exclude "x" from the top; the
            // colon is needed when the path itself begins with a reserved character.
            at = 1;
            for (; at < argument.size() && argument[at] != ':'; ++at) {
                const char c = argument[at];
                if (c == '^' || c == '!') {
                    item.exclude = true;
                } else if (c == '/') {
                    top = true;
                } else if (isShortMagic(c)) {
                    *error = QStringLiteral("Unimplemented pathspec magic '%1' in '%2'")
                                 .arg(QString(QLatin1Char(c)), shown);
                    return std::nullopt;
                } else {
                    break;
                }
            }
            if (at < argument.size() && argument[at] == ':')
                ++at;
        }
        if (literal && glob) {
            *error = QStringLiteral("%1: 'literal' and 'glob' are incompatible").arg(shown);
            return std::nullopt;
        }
        // The environment's glob gives way to :(literal), its noglob to :(glob).
        glob = glob || (globAll && !literal);
        // A literal item gets no pattern part at all, so its '*' is an ordinary byte. `glob` can
        // only come from the item's own magic when noglobAll is set, as the two settings were
        // refused together above.
        literal = literal || (noglobAll && !glob);
        item.icase = item.icase || icaseAll;
        item.glob = glob;

        const QByteArray path = argument.mid(at);
        int kept = 0;  // the current folder's part of the match
        // Such a path already starts at the top and is used as given, without toTop. A prefix
        // length beyond its end is cut to its size, and `top` alone keeps nothing.
        if (top || givenPrefix >= 0) {
            item.match = path;
            kept = std::max(0, std::min(givenPrefix, int(path.size())));
        } else {
            const std::optional<QByteArray> inside = toTop(path);
            if (!inside) {
                *error = QStringLiteral("%1: outside the repository's work tree").arg(shown);
                return std::nullopt;
            }
            item.match = *inside;
            // A folder named with its slash stays one: "pkg/" is no file called pkg.
            if (path.endsWith('/') && !item.match.isEmpty() && !item.match.endsWith('/'))
                item.match += '/';
            kept = prefixLength(item.match, prefix.isEmpty() ? prefix : prefix + '/');
        }
        item.literalLength =
            literal ? int(item.match.size()) : std::max(plainLength(item.match), kept);
        // matchesItem relies on this: an item whose literalLength is short of its match has a
        // pattern. The tokens are constant and shared by copies of the item.
        if (item.literalLength < item.match.size()) {
            item.pattern = std::make_shared<const GitPattern>(GitPattern{
                compile(item.match.mid(item.literalLength), item.glob, item.icase)});
        }
        spec.items_.push_back(std::move(item));
    }
    // Exclusions alone select every other file.
    if (!spec.items_.empty()
        && std::all_of(spec.items_.begin(), spec.items_.end(),
                       [](const GitPathspecItem &item) { return item.exclude; }))
        spec.items_.push_back(GitPathspecItem());
    return spec;
}

bool GitPathspec::matches(const char *path, size_t length) const
{
    // An exclusion wins wherever it stands in the list, so the loop goes on after a positive match
    // and only spares itself further positive tests.
    bool positive = false;
    for (const GitPathspecItem &item : items_) {
        if (item.exclude) {
            if (matchesItem(item, path, length))
                return false;
        } else if (!positive) {
            positive = matchesItem(item, path, length);
        }
    }
    return items_.empty() || positive;
}

QByteArray GitPathspec::commonFolder() const
{
    // Unset means that no positive item was seen yet, while an empty value means the top. Keeping
    // them apart stops a later item from narrowing the folder again after one that reaches
    // everywhere.
    std::optional<QByteArray> common;
    for (const GitPathspecItem &item : items_) {
        if (item.exclude)
            continue;
        // Folders that differ only in case may all hold matches, so no single spelling covers
        // them.
        if (item.icase)
            return QByteArray();
        // A plain path is the file or the folder it names; a pattern keeps to the folder
        // its plain part ends in.
        QByteArray folder = item.match;
        if (item.literalLength < folder.size()) {
            // For "src/te*.py" the plain part is 6 bytes and its last '/' is at 3, which leaves
            // "src". A plain length of 0 is handled apart, because lastIndexOf takes a start of -1
            // as the last byte and would search the pattern too.
            folder.truncate(item.literalLength == 0
                                ? 0
                                : std::max(0, folder.lastIndexOf('/', item.literalLength - 1)));
        }
        while (folder.endsWith('/'))
            folder.chop(1);
        if (!common) {
            common = folder;
            continue;
        }
        // The leading names both share.
        int shared = 0;
        // Goes one step past the shorter name so that its end counts as a boundary: "src" and
        // "src/x" share "src". Both sides must be at a boundary, so "src" and "src2" share
        // nothing.
        for (int i = 0; i <= std::min(common->size(), folder.size()); ++i) {
            const bool endA = i == common->size() || common->at(i) == '/';
            const bool endB = i == folder.size() || folder.at(i) == '/';
            if (endA && endB)
                shared = i;
            if (i == common->size() || i == folder.size() || common->at(i) != folder.at(i))
                break;
        }
        common->truncate(shared);
    }
    const QByteArray folder = common.value_or(QByteArray());
    // A folder name that might be read as more than a plain name is given up for the empty answer.
    // That only widens what is walked, as matches() still decides on each file.
    const bool plain = plainLength(folder) == folder.size() && !folder.startsWith('!')
                       && !folder.startsWith('#') && !folder.endsWith(' ')
                       && !folder.endsWith('\t') && !folder.contains(']');
    return plain ? folder : QByteArray();
}

}  // namespace analysis

/*
 * Splits one line of Python into classified pieces without reading the text before it. What the
 * earlier lines left open comes in as a LineState, and the state for the next line goes out, so
 * lines must be taken in order, each with the state of the one before. tokenize() writes the open
 * brackets and string quotes ahead of the line in buffer_, runs the Lexer over that and turns its
 * tokens into pieces. Bodies of f-strings go on to scanFields(), which hands each expression to
 * expressionPieces() and a second Lexer. These helpers rely on buffer_, base_, lineEnd_ and
 * pieces_ as tokenize() has set them.
 */
#include "line_tokens.h"

#include "lexer.h"

#include <algorithm>

namespace py {

namespace {

// The packed layout of LineState, low bits first.
constexpr int kStringShift = 0;       // 3 bits
constexpr int kFormatBit = 3;
constexpr int kRawBit = 4;
constexpr int kFieldShift = 5;        // 2 bits
constexpr int kFieldDepthShift = 7;   // 2 bits
constexpr int kContinuedBit = 9;
constexpr int kBracketCountShift = 10;  // 5 bits
// These are bits 15 to 30, so the sign bit of a 32-bit int stays clear and a packed state is not
// negative. unpack() relies on that to tell a negative number apart.
constexpr int kBracketKindsShift = 15;  // 16 bits
// The greatest depth that two bits hold; deeper nesting is counted as 3.
constexpr std::uint8_t kMaxFieldDepth = 3;

// Any kind other than 1 and 2 gives '{', so a caller has to rule out 0 first, as tokenize() does
// when it counts the known brackets.
char openingOf(int kind)
{
    return kind == 1 ? '(' : kind == 2 ? '[' : '{';
}

// The kinds 1 to 3 fit in two bits of bracketKinds. 0 means "not an opening bracket" here and "no
// kind recorded" there.
int kindOf(Op op)
{
    switch (op) {
    case Op::LPar: return 1;
    case Op::LSqb: return 2;
    case Op::LBrace: return 3;
    default: return 0;
    }
}

bool isCloser(Op op)
{
    return op == Op::RPar || op == Op::RSqb || op == Op::RBrace;
}

// Setting bit 0x20 folds ASCII capitals to small letters: 'R' (0x52) becomes 'r' (0x72).
bool isPrefixLetter(char c)
{
    switch (c | 0x20) {
    case 'b': case 'r': case 'u': case 'f': return true;
    default: return false;
    }
}

bool tripleQuoted(const LineState &state)
{
    return state.string == LineState::String::TripleSingle
        || state.string == LineState::String::TripleDouble;
}

bool isQuote(char c)
{
    return c == '\'' || c == '"';
}

// Callers exclude Keyword::None beforehand, since the default branch would turn a plain name into
// a Keyword piece.
PieceKind nameKind(Keyword keyword)
{
    switch (keyword) {
    case Keyword::True_:
    case Keyword::False_:
    case Keyword::None_:
        return PieceKind::Constant;
    default:
        return PieceKind::Keyword;
    }
}

}  // namespace

// Depth and bracket count are capped before shifting, because a larger number would spill into the
// neighbouring fields. For example, two open brackets with kinds 6 add 2 << 10 = 2048 and 6 << 15
// = 196608.
int LineState::pack() const
{
    int packed = static_cast<int>(string) << kStringShift;
    packed |= (format ? 1 : 0) << kFormatBit;
    packed |= (raw ? 1 : 0) << kRawBit;
    packed |= static_cast<int>(field) << kFieldShift;
    packed |= std::min(fieldDepth, kMaxFieldDepth) << kFieldDepthShift;
    packed |= (continued ? 1 : 0) << kContinuedBit;
    packed |= std::min<int>(bracketCount, kMaxBrackets) << kBracketCountShift;
    packed |= static_cast<int>(bracketKinds) << kBracketKindsShift;
    return packed;
}

LineState LineState::unpack(int packed)
{
    LineState s;
    // A negative number stands for no stored state and gives the default one.
    if (packed < 0)
        return s;
    // Three bits can also hold 5 to 7; these are brought down to 4 before the cast.
    s.string = static_cast<String>(std::min((packed >> kStringShift) & 7, 4));
    s.format = (packed >> kFormatBit) & 1;
    s.raw = (packed >> kRawBit) & 1;
    s.field = static_cast<Field>((packed >> kFieldShift) & 3);
    s.fieldDepth = static_cast<std::uint8_t>((packed >> kFieldDepthShift) & 3);
    s.continued = (packed >> kContinuedBit) & 1;
    s.bracketCount = static_cast<std::uint8_t>((packed >> kBracketCountShift) & 31);
    s.bracketKinds = static_cast<std::uint16_t>((packed >> kBracketKindsShift) & 0xFFFF);
    return s;
}

// Takes offsets in buffer_, clips them to the line and stores them relative to its start. A string
// token that begins in the text written before the line thus starts at 0: with base_ at 3, a token
// from 0 to 10 becomes the piece 0 to 7. Ranges left empty by the clipping are dropped.
void LineLexer::add(PieceKind kind, std::uint32_t start, std::uint32_t end)
{
    start = std::max(start, base_);
    end = std::min(end, lineEnd_);
    if (start < end)
        pieces_->push_back({kind, start - base_, end - base_});
}

// The line comes without its line break, as the tests for a final backslash look at its last
// character. Pieces may overlap: a string or a field expression is added before the pieces found
// inside it. Plain names and most operators get no piece.
LineState LineLexer::tokenize(std::string_view line, const LineState &state,
                              std::vector<LinePiece> &pieces, std::uint32_t *refusedAt)
{
    pieces.clear();
    pieces_ = &pieces;

    // The lexer is started on the line with the brackets and the string it is inside written
    // before it, so that it reads the line as it does in the whole text: closing brackets
    // match, and a string's end is found by the lexer's own rules.
    std::vector<OpenBracket> &brackets = brackets_;
    brackets.clear();
    // Kind i sits in bits 2i and 2i + 1, and i = 0 is the innermost bracket.
    const auto kindAt = [&state](int i) { return (state.bracketKinds >> (2 * i)) & 3; };
    int known = 0;
    while (known < std::min<int>(state.bracketCount, LineState::kKnownBrackets)
           && kindAt(known) != 0)
        ++known;
    // Brackets that are counted but whose kind was not recorded. They cannot be written before the
    // line, so they only enter the count again at the end: 10 open with 8 kinds known leaves 2.
    const int unknownOuter = state.bracketCount - known;
    buffer_.clear();
    // Runs from the outermost known bracket inwards, so that they stand in the order they had in
    // the text. Each keeps its offset in buffer_, which is how the lexer's error about an unclosed
    // bracket is recognised below.
    for (int i = known - 1; i >= 0; --i) {
        brackets.push_back({openingOf(kindAt(i)), static_cast<std::uint32_t>(buffer_.size())});
        buffer_ += openingOf(kindAt(i));
    }
    const auto bracketPrefix = static_cast<std::uint32_t>(buffer_.size());
    const bool inString = state.string != LineState::String::None;
    // The opener is rebuilt from the state: a raw format string in triple double quotes gives
    // fr""", which puts base_ five characters past the brackets.
    if (inString) {
        if (state.format)
            buffer_ += 'f';
        if (state.raw)
            buffer_ += 'r';
        const char quote = (state.string == LineState::String::Single
                            || state.string == LineState::String::TripleSingle)
            ? '\''
            : '"';
        buffer_.append(tripleQuoted(state) ? 3 : 1, quote);
    }
    base_ = static_cast<std::uint32_t>(buffer_.size());
    buffer_.append(line);
    lineEnd_ = static_cast<std::uint32_t>(buffer_.size());

    LineState next;
    std::uint32_t refused = lineEnd_;
    std::uint32_t lastEnd = base_;  // the end of the last token with text
    bool endsInString = false;
    bool first = true;
    bool afterDefinitionKeyword = false;
    bool inDecorator = false;
    // Only where a new statement can begin is a leading '@' a decorator. After `x = a \` the next
    // line's '@' is an operator.
    const bool statementStart = !inString && state.bracketCount == 0 && !state.continued;

    Lexer lexer(buffer_);
    for (;;) {
        const Token t = lexer.next();
        if (t.kind == TokenKind::EndOfFile)
            break;
        if (t.kind == TokenKind::Error) {
            const std::uint32_t at = t.start;
            const bool trailingBackslash = line.size() > 0 && line.back() == '\\';
            // The brackets vector mirrors the lexer's own stack, so an error at its last offset
            // means only that the bracket is still open. It stays in the vector and passes into
            // the next state.
            if (!brackets.empty() && at == brackets.back().offset) {
                // The line ends inside brackets: "was never closed" on the lexer's reckoning.
            } else if (at == lineEnd_ && trailingBackslash) {
                // Inside brackets lines join without a backslash, so the flag is set only when
                // none is open, known or unknown.
                next.continued = brackets.empty() && unknownOuter == 0;
            } else {
                // A string that does not end on this line: triple-quoted, or single-quoted
                // and continued by a backslash. Anything else is refused here.
                std::uint32_t quote = at;
                // The error token may start at the string's prefix, so up to two prefix letters
                // are stepped over to reach the quote. For a string carried over, this happens in
                // the text written before the line.
                while (quote < lineEnd_ && quote - at < 2 && isPrefixLetter(buffer_[quote]))
                    ++quote;
                bool open = false;
                if (quote < lineEnd_ && isQuote(buffer_[quote])) {
                    const char q = buffer_[quote];
                    const bool triple = buffer_.compare(quote, 3, std::string(3, q)) == 0;
                    bool backslashEnd = false;
                    if (!triple) {
                        for (std::uint32_t i = quote + 1; i < lineEnd_; ++i) {
                            if (buffer_[i] == '\\') {
                                backslashEnd = i + 1 == lineEnd_;
                                ++i;
                            }
                        }
                    }
                    open = triple || backslashEnd;
                    if (open) {
                        bool format = false, raw = false;
                        for (std::uint32_t i = at; i < quote; ++i) {
                            format |= (buffer_[i] | 0x20) == 'f';
                            raw |= (buffer_[i] | 0x20) == 'r';
                        }
                        next.string = q == '\''
                            ? (triple ? LineState::String::TripleSingle
                                      : LineState::String::Single)
                            : (triple ? LineState::String::TripleDouble
                                      : LineState::String::Double);
                        next.format = format;
                        next.raw = raw;
                        add(PieceKind::String, at, lineEnd_);
                        if (format) {
                            // A string carried over keeps its field mode; a new one starts
                            // in plain text.
                            if (at < base_) {
                                next.field = state.field;
                                next.fieldDepth = state.fieldDepth;
                            }
                            const std::uint32_t body = quote + (triple ? 3 : 1);
                            // Works on next itself, so the field mode reached at the line's end is
                            // the one the following line resumes in.
                            scanFields(std::max(body, base_), lineEnd_, raw, next);
                        }
                        // Keeps the search for a comment below out of the string. On a line "#
                        // title" inside a triple-quoted string, lastEnd is still base_ and the '#'
                        // would match.
                        endsInString = true;
                    }
                }
                // An error that starts in the text written before the line is reported at the
                // line's first character.
                if (!open)
                    refused = std::max(at, base_);
            }
            break;
        }
        if (t.kind != TokenKind::Name && t.kind != TokenKind::Number
            && t.kind != TokenKind::String && t.kind != TokenKind::Op)
            continue;
        if (t.end <= bracketPrefix)
            continue;  // a bracket the line is inside, written before it
        lastEnd = t.end;
        const bool wasFirst = first;
        first = false;
        // The flag lasts for one token: in `def f(x)` it marks f and is already cleared when x is
        // read.
        const bool afterDefinition = afterDefinitionKeyword;
        afterDefinitionKeyword = false;
        switch (t.kind) {
        case TokenKind::Name:
            if (t.keyword != Keyword::None) {
                add(nameKind(t.keyword), t.start, t.end);
                afterDefinitionKeyword = t.keyword == Keyword::Def || t.keyword == Keyword::Class;
                inDecorator = false;
            } else if (afterDefinition) {
                add(PieceKind::Definition, t.start, t.end);
            } else if (inDecorator) {
                add(PieceKind::Decorator, t.start, t.end);
            }
            break;
        case TokenKind::Number:
            add(PieceKind::Number, t.start, t.end);
            inDecorator = false;
            break;
        case TokenKind::String: {
            add(PieceKind::String, t.start, t.end);
            inDecorator = false;
            if (t.flags & TokenFlags::Format) {
                // The string closes on this line, so its field mode is tracked in a local state
                // and does not reach next.
                LineState fields;
                std::uint32_t body = t.start;
                bool triple = false;
                if (t.start < base_) {
                    fields.field = state.field;
                    fields.fieldDepth = state.fieldDepth;
                    triple = tripleQuoted(state);
                    body = base_;
                } else {
                    while (isPrefixLetter(buffer_[body]))
                        ++body;
                    triple = buffer_.compare(body, 3, std::string(3, buffer_[body])) == 0;
                    body += triple ? 3 : 1;
                }
                // Leaves the closing quotes out of the scan. For f"{x}" starting at 0 the token
                // ends at 6, the body starts at 2 and close is 5, so exactly {x} is scanned.
                const std::uint32_t close = t.end - (triple ? 3 : 1);
                scanFields(body, std::max(body, close), t.flags & TokenFlags::Raw, fields);
            }
            break;
        }
        case TokenKind::Op:
            if (t.op == Op::At && wasFirst && statementStart) {
                inDecorator = true;
                add(PieceKind::Decorator, t.start, t.end);
            } else if (t.op == Op::Dot && inDecorator) {
                add(PieceKind::Decorator, t.start, t.end);
            } else {
                // Any operator but a dot ends the decorator: in `@a.b(c)` the pieces cover '@',
                // 'a', '.' and 'b', but not c.
                inDecorator = false;
            }
            if (const int kind = kindOf(t.op)) {
                brackets.push_back({openingOf(kind), t.start});
            } else if (isCloser(t.op) && !brackets.empty()) {
                brackets.pop_back();  // the lexer refuses a closer that does not match
            }
            break;
        default:
            break;
        }
    }

    // The lexer skips comments without a token, so one is looked for by hand: past the last token,
    // only white space may stand before the '#'. An open bracket does not count as a refusal, so a
    // comment after it is found too.
    if (refused == lineEnd_ && !endsInString) {
        std::uint32_t p = lastEnd;
        while (p < lineEnd_ && (buffer_[p] == ' ' || buffer_[p] == '\t' || buffer_[p] == '\f'))
            ++p;
        if (p < lineEnd_ && buffer_[p] == '#')
            add(PieceKind::Comment, p, lineEnd_);
    }

    const int count = unknownOuter + static_cast<int>(brackets.size());
    next.bracketCount = static_cast<std::uint8_t>(std::min(count, LineState::kMaxBrackets));
    // When there are more brackets than kinds can be kept for, the innermost are kept, as they are
    // the first that later lines close.
    const int keep = std::min<int>(static_cast<int>(brackets.size()), LineState::kKnownBrackets);
    for (int i = 0; i < keep; ++i) {
        const char ch = brackets[brackets.size() - 1 - static_cast<std::size_t>(i)].ch;
        const int kind = ch == '(' ? 1 : ch == '[' ? 2 : 3;
        // With '(' and then '[' open, '[' gives 2 in the lowest bits and '(' gives 1 << 2 = 4,
        // together 6.
        next.bracketKinds |= static_cast<std::uint16_t>(kind << (2 * i));
    }
    // Equals the line's length when nothing was refused.
    if (refusedAt)
        *refusedAt = refused - base_;
    // The pointer refers to the caller's vector and must not outlive the call.
    pieces_ = nullptr;
    return next;
}

// Walks part of a format string as a state machine, starting from state.field and leaving there
// the mode it ends in. In {x:>{w}} the pieces are the delimiter '{', the expression x, the
// delimiter ':>{', the expression w, and the delimiters '}' and '}'.
void LineLexer::scanFields(std::uint32_t from, std::uint32_t to, bool raw, LineState &state)
{
    using Field = LineState::Field;
    const std::string &s = buffer_;
    std::uint32_t i = from;
    std::uint32_t partStart = from;  // where the current expression or format specifier began
    const auto endExpression = [&](std::uint32_t at) {
        expressionPieces(partStart, at);
        partStart = at;
    };
    while (i < to) {
        const char c = s[i];
        switch (state.field) {
        case Field::Literal:
            if (c == '{' || c == '}') {
                if (i + 1 < to && s[i + 1] == c) {
                    i += 2;  // '{{' and '}}' stand for one brace
                    continue;
                }
                if (c == '{') {
                    add(PieceKind::FieldDelimiter, i, i + 1);
                    state.field = Field::Expression;
                    state.fieldDepth = 0;
                    partStart = i + 1;
                }
                ++i;
            } else if (c == '\\' && !raw && i + 2 < to && s[i + 1] == 'N' && s[i + 2] == '{') {
                // "\N{NAME}" names a character; its braces open no field.
                const std::size_t close = s.find('}', i + 3);
                i = close == std::string::npos || close >= to
                    ? to
                    : static_cast<std::uint32_t>(close + 1);
            } else if (c == '\\') {
                i += 2;
            } else {
                ++i;
            }
            break;
        case Field::Expression:
        case Field::NestedExpression:
            if (c == '(' || c == '[' || c == '{') {
                // While the depth is above 0, a ':', '!' or '}' belongs to the expression: the
                // colon in {d[1:2]} starts no format specifier.
                state.fieldDepth = static_cast<std::uint8_t>(
                    std::min<int>(state.fieldDepth + 1, kMaxFieldDepth));
                ++i;
            } else if ((c == ')' || c == ']' || c == '}') && state.fieldDepth > 0) {
                --state.fieldDepth;
                ++i;
            } else if (c == '}') {
                endExpression(i);
                add(PieceKind::FieldDelimiter, i, i + 1);
                // The end of a nested expression returns to the specifier around it, which goes on
                // after the brace; the end of an outer one returns to plain text.
                state.field = state.field == Field::Expression ? Field::Literal : Field::FormatSpecifier;
                partStart = ++i;
            } else if (isQuote(c)) {
                // A string inside the expression: braces in it are its own text.
                const std::size_t close = s.find(c, i + 1);
                i = close == std::string::npos || close >= to
                    ? to
                    : static_cast<std::uint32_t>(close + 1);
            } else if (c == '!' && state.fieldDepth == 0 && (i + 1 >= to || s[i + 1] != '=')) {
                // A conversion such as !r becomes a delimiter of two characters, cut short if the
                // range ends after the '!'. The test for '=' keeps `a != b` within the expression.
                endExpression(i);
                const std::uint32_t end = std::min(i + 2, to);
                add(PieceKind::FieldDelimiter, i, end);
                i = end;
                partStart = i;
            } else if (c == ':' && state.fieldDepth == 0 && state.field == Field::Expression) {
                // endExpression() leaves partStart on the colon, so the colon comes out in the
                // same piece as the specifier. In a nested expression a colon is ordinary text.
                endExpression(i);
                state.field = Field::FormatSpecifier;
                ++i;
            } else {
                ++i;
            }
            break;
        case Field::FormatSpecifier:
            if (c == '{' || c == '}') {
                add(PieceKind::FieldDelimiter, partStart, i + 1);
                state.field = c == '{' ? Field::NestedExpression : Field::Literal;
                state.fieldDepth = 0;
                partStart = i + 1;
            }
            ++i;
            break;
        }
    }
    // A field still open at the end of the range gets pieces for the part read so far. The state
    // keeps its mode, so a string that goes on continues it on the next line.
    if (state.field == Field::FormatSpecifier)
        add(PieceKind::FieldDelimiter, partStart, to);
    else if (state.field != Field::Literal)
        expressionPieces(partStart, to);
}

void LineLexer::expressionPieces(std::uint32_t from, std::uint32_t to)
{
    // Empty for {} and for the stretch between a conversion and the closing brace.
    if (from >= to)
        return;
    add(PieceKind::FieldExpression, from, to);
    // The lexer sees the expression as a source of its own, so its offsets count from `from` and
    // are shifted back when pieces are added. It reads a view of buffer_, which must not change
    // meanwhile.
    Lexer lexer(std::string_view(buffer_).substr(from, to - from));
    for (;;) {
        const Token t = lexer.next();
        // An error ends the search quietly, and the pieces already added stay. An expression
        // spread over lines is read one line at a time, so a part of it may well be incomplete.
        if (t.kind == TokenKind::EndOfFile || t.kind == TokenKind::Error)
            return;
        if (t.kind == TokenKind::Name && t.keyword != Keyword::None)
            add(nameKind(t.keyword), from + t.start, from + t.end);
        else if (t.kind == TokenKind::Number)
            add(PieceKind::Number, from + t.start, from + t.end);
        else if (t.kind == TokenKind::String)
            add(PieceKind::String, from + t.start, from + t.end);
    }
}

}  // namespace py

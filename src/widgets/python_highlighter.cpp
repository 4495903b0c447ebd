#include "python_highlighter.h"

#include "document_layout.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

// One slice of idle-time work: short enough that typing and scrolling stay smooth.
constexpr double kSliceMilliseconds = 8;
constexpr int kLayoutWaitMilliseconds = 20;

}  // namespace

PythonHighlighter::PythonHighlighter(QTextDocument *document, const HighlightColours &colours,
                                     QObject *parent)
    : QSyntaxHighlighter(static_cast<QObject *>(nullptr)), colours_(colours)
{
    setParent(parent);
    updateFormats();
    idle_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, &PythonHighlighter::colourInIdleTime);
    // Connected before the highlighter's own handler, so it runs first: each edit gets a
    // fresh budget, and lines waiting from before the edit's place are redone from there.
    connect(document, &QTextDocument::contentsChange, this,
            [this, document](int from, int removed, int added) {
        typing_.noteEdit(removed, added);
        budget_ = kLinesPerRun;
        newBudget_ = kNewLinesPerRun;
        const int number = document->findBlock(from).blockNumber();
        if (pendingFrom_ != INT_MAX && number >= 0)
            pendingFrom_ = std::min(pendingFrom_, number);
    });
    setDocument(document);
    // QSyntaxHighlighter goes over every line an edit made, also those left for idle time
    // (each one's text copied and its formats compared): for a long text loaded that cost
    // as much as colouring it. The edit is handed to it here, as far as it is coloured at
    // once. (Should its slot not be found, it keeps its own connection.)
    if (disconnect(document, SIGNAL(contentsChange(int, int, int)), this,
                   SLOT(_q_reformatBlocks(int, int, int))))
        connect(document, &QTextDocument::contentsChange, this, &PythonHighlighter::reformat);
}

void PythonHighlighter::reformat(int from, int removed, int added)
{
    if (active_) {
        const QTextBlock first = document()->findBlock(from);
        const QTextBlock cut = document()->findBlockByNumber(first.blockNumber() + kNewLinesPerRun);
        if (first.isValid() && cut.isValid() && cut.position() < from + added) {
            added = cut.position() - from;
            removed = std::min(removed, added);
            pendingFrom_ = std::min(pendingFrom_, cut.blockNumber());
            schedule();
        }
    }
    QMetaObject::invokeMethod(this, "_q_reformatBlocks", Qt::DirectConnection, Q_ARG(int, from),
                              Q_ARG(int, removed), Q_ARG(int, added));
}

void PythonHighlighter::updateFormats()
{
    const QColor colours[] = {
        colours_.keyword,   colours_.constant,      colours_.definition,
        colours_.decorator, colours_.string,        colours_.field,
        QColor(),           colours_.number,        colours_.comment,
    };
    for (std::size_t i = 0; i < formats_.size(); ++i) {
        formats_[i] = QTextCharFormat();
        if (colours[i].isValid())
            formats_[i].setForeground(colours[i]);
    }
}

void PythonHighlighter::setColours(const HighlightColours &colours)
{
    if (colours == colours_)
        return;
    colours_ = colours;
    updateFormats();
    if (active_) {
        recolourFrom_ = 0;
        schedule();
    }
}

void PythonHighlighter::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    if (active) {
        // Switched off, it followed no edits: every line's state is worked out again.
        recolourFrom_ = INT_MAX;
        pendingFrom_ = 0;
    } else {
        recolourFrom_ = 0;  // takes the colours away
        pendingFrom_ = INT_MAX;
    }
    schedule();
}

void PythonHighlighter::dropColours()
{
    idle_.stop();
    active_ = false;
    recolourFrom_ = INT_MAX;
    pendingFrom_ = INT_MAX;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next())
        block.layout()->clearFormats();
}

bool PythonHighlighter::hasPendingLines() const
{
    return pendingFrom_ != INT_MAX || recolourFrom_ != INT_MAX;
}

void PythonHighlighter::schedule()
{
    // Once per edit, not once per line left waiting: a timer restarted for each of the lines
    // of a long text loaded cost as much as colouring them.
    if (hasPendingLines() && !idle_.isActive())
        idle_.start(0);
}

void PythonHighlighter::finishPendingLines()
{
    while (hasPendingLines())
        colourPendingSlice(INT_MAX);
    idle_.stop();
}

void PythonHighlighter::formatLine(const QString &text, int from, int to, py::LineState &state)
{
    // UTF-8 for the lexer, and where each of its offsets falls in the text. A no-break space
    // is read as a space, as in the editor's plain text that the analysis reads.
    const QChar *chars = text.constData();
    bool ascii = true;
    for (int i = from; i < to && ascii; ++i)
        ascii = chars[i].unicode() < 0x80;
    utf8_.clear();
    if (ascii) {
        for (int i = from; i < to; ++i)
            utf8_ += static_cast<char>(chars[i].unicode());
    } else {
        utf16Of_.clear();
        for (int i = from; i < to; ++i) {
            const int at = i - from;
            const char16_t c = chars[i].unicode();
            if (c < 0x80 || c == 0xA0) {
                utf8_ += c == 0xA0 ? ' ' : static_cast<char>(c);
                utf16Of_.push_back(at);
            } else if (c < 0x800) {
                utf8_ += static_cast<char>(0xC0 | (c >> 6));
                utf8_ += static_cast<char>(0x80 | (c & 0x3F));
                utf16Of_.insert(utf16Of_.end(), 2, at);
            } else if (QChar::isHighSurrogate(c) && i + 1 < to
                       && QChar::isLowSurrogate(chars[i + 1].unicode())) {
                const char32_t cp = QChar::surrogateToUcs4(c, chars[i + 1].unicode());
                utf8_ += static_cast<char>(0xF0 | (cp >> 18));
                utf8_ += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                utf8_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                utf8_ += static_cast<char>(0x80 | (cp & 0x3F));
                utf16Of_.insert(utf16Of_.end(), 4, at);
                ++i;
            } else {
                // A lone surrogate is read as U+FFFD, as the conversion to UTF-8 does.
                const char16_t unit = QChar::isSurrogate(c) ? char16_t(0xFFFD) : c;
                utf8_ += static_cast<char>(0xE0 | (unit >> 12));
                utf8_ += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
                utf8_ += static_cast<char>(0x80 | (unit & 0x3F));
                utf16Of_.insert(utf16Of_.end(), 3, at);
            }
        }
        utf16Of_.push_back(to - from);
    }
    state = lexer_.tokenize(utf8_, state, pieces_);
    for (const py::LinePiece &piece : pieces_) {
        const int start = from + (ascii ? static_cast<int>(piece.start) : utf16Of_[piece.start]);
        const int end = from + (ascii ? static_cast<int>(piece.end) : utf16Of_[piece.end]);
        const signed char kind = piece.kind == py::PieceKind::FieldExpression
            ? -1
            : static_cast<signed char>(piece.kind);
        std::fill(kinds_.begin() + start, kinds_.begin() + end, kind);
    }
}

void PythonHighlighter::formatRanges(const QString &text, py::LineState &state)
{
    kinds_.assign(static_cast<std::size_t>(text.size()), -1);
    // A line separator inside a block ends a line for the parser: the editor's plain text
    // turns it into a line feed.
    for (int from = 0;;) {
        const int separator = text.indexOf(QChar::LineSeparator, from);
        const int to = separator < 0 ? text.size() : separator;
        formatLine(text, from, to, state);
        if (separator < 0)
            break;
        from = separator + 1;
    }
    ranges_.clear();
    if (!active_)
        return;
    const int size = text.size();
    for (int i = 0; i < size;) {
        const signed char kind = kinds_[static_cast<std::size_t>(i)];
        int end = i + 1;
        while (end < size && kinds_[static_cast<std::size_t>(end)] == kind)
            ++end;
        if (kind >= 0) {
            QTextLayout::FormatRange range;
            range.start = i;
            range.length = end - i;
            range.format = formats_[static_cast<std::size_t>(kind)];
            ranges_.append(range);
        }
        i = end;
    }
}

void PythonHighlighter::highlightBlock(const QString &text)
{
    if (!active_)
        return;  // no formats: the block shows plain text
    const QTextBlock block = currentBlock();
    const int number = block.blockNumber();
    // A line the edit made or that was never laid out is laid out with its formats after
    // the edit anyway: colouring it costs only the lexer, bounded by its own budget. A line
    // laid out before is laid out again, which is what the other budget bounds.
    const bool laidOut = block.layout()->lineCount() > 0;
    int &budget = laidOut ? budget_ : newBudget_;
    if (number >= pendingFrom_ || budget <= 0) {
        // Left for idle time, looking as it did; its state stays, so the run ends here.
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            setFormat(range.start, range.length, range.format);
        pendingFrom_ = std::min(pendingFrom_, number);
        schedule();
        return;
    }
    --budget;
    py::LineState state = py::LineState::unpack(previousBlockState());
    formatRanges(text, state);
    for (const QTextLayout::FormatRange &range : ranges_)
        setFormat(range.start, range.length, range.format);
    setCurrentBlockState(state.pack());
}

void PythonHighlighter::colourDirectly(const QTextBlock &block, DirtySpan &dirty)
{
    QTextLayout *layout = block.layout();
    if (active_) {
        const QTextBlock previous = block.previous();
        py::LineState state =
            py::LineState::unpack(previous.isValid() ? previous.userState() : 0);
        formatRanges(block.text(), state);
        QTextBlock(block).setUserState(state.pack());
    } else {
        ranges_.clear();
    }
    if (layout->formats() == ranges_)
        return;
    // New formats are a change of the block that the document lays out at the next change
    // it is told of, and it lays out everything between the changes it was not told of: the
    // span is told of at once, or a later keystroke far away would lay out all in between.
    layout->setFormats(ranges_);
    dirty.add(block);
}

void PythonHighlighter::DirtySpan::add(const QTextBlock &block)
{
    if (from < 0)
        from = block.position();
    to = block.position() + block.length();
}

void PythonHighlighter::DirtySpan::relayout(QTextDocument *document) const
{
    // One layout pass over the lines whose formats changed: the document's layout runs over
    // every block after the change each time it is told of one.
    if (from >= 0)
        document->markContentsDirty(from, to - from);
}

void PythonHighlighter::colourNow(int first, int last)
{
    if (recolourFrom_ == INT_MAX)
        return;
    const int end = std::min(last + 1, pendingFrom_);
    DirtySpan dirty;
    for (QTextBlock block = document()->findBlockByNumber(std::max(first, recolourFrom_));
         block.isValid() && block.blockNumber() < end; block = block.next())
        colourDirectly(block, dirty);
    dirty.relayout(document());
}

void PythonHighlighter::colourInIdleTime()
{
    // While the editor lays a new text out in the background, a change it is told of ends
    // that work early and leaves the lines after it without layout: wait for it to finish.
    if (layoutUnfinished(*document())) {
        idle_.start(kLayoutWaitMilliseconds);
        return;
    }
    // Keys come first: the lines wait until typing pauses.
    if (const int wait = typing_.remaining()) {
        idle_.start(wait);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const double layoutMs = colourPendingSlice(sliceLines_);
    // The next slice sized so that it takes about kSliceMilliseconds beyond what telling the
    // layout costs: that runs over every line after the slice, so on a long text it is
    // most of the slice, and many small slices would each pay it again.
    const double ms = std::max(static_cast<double>(clock.nsecsElapsed()) / 1e6, 0.01);
    const double scaled = sliceLines_ * (kSliceMilliseconds + layoutMs) / ms;
    sliceLines_ = std::clamp(static_cast<int>((sliceLines_ + scaled) / 2), 16, 16384);
}

double PythonHighlighter::colourPendingSlice(int maxLines)
{
    int lines = maxLines;
    const auto timeLeft = [&lines] { return lines-- > 0; };
    QTextDocument *doc = document();
    DirtySpan dirty;
    if (recolourFrom_ != INT_MAX) {
        int number = recolourFrom_;
        QTextBlock block = doc->findBlockByNumber(number);
        while (block.isValid() && number < pendingFrom_ && timeLeft()) {
            colourDirectly(block, dirty);
            block = block.next();
            ++number;
        }
        recolourFrom_ = block.isValid() && number < pendingFrom_ ? number : INT_MAX;
    }
    if (pendingFrom_ != INT_MAX && recolourFrom_ == INT_MAX) {
        int number = pendingFrom_;
        QTextBlock block = doc->findBlockByNumber(number);
        while (block.isValid() && timeLeft()) {
            colourDirectly(block, dirty);
            block = block.next();
            ++number;
        }
        pendingFrom_ = block.isValid() ? number : INT_MAX;
    }
    QElapsedTimer clock;
    clock.start();
    dirty.relayout(doc);
    schedule();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

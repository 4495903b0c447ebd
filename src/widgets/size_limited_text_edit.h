#pragma once
// How much text the editing fields take. Above a few megabytes Qt's text layout keeps the
// event loop busy for seconds (minutes at 30 MB), and with Live Update each keystroke's
// analysis of the whole text grows too slow to type: such files are refused, and so are
// pastes that would make the text that large.

#include <QTextEdit>

namespace text_size_limit {

// The largest text (in bytes of its file, or characters once read) the fields take.
constexpr qint64 kMaxBytes = 2000000;

// Empty when a text of `size` may go into a field; otherwise the message that says why not,
// "File too large for the editor: N MB (the limit is M MB)." with N to a tenth
// ("Text too large ..." when `what` is "Text").
QString problemWith(qint64 size, const QString &what = QStringLiteral("File"));

}  // namespace text_size_limit

// A QTextEdit that refuses a paste or drop that would make its text larger than the limit:
// the text stays as it was and refused() carries the message. An edit made while Qt still
// lays a long text out in the background finishes that layout first: otherwise Qt stops
// there and the lines after the edit keep no layout (no height, out of reach of scrolling).
class SizeLimitedTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit SizeLimitedTextEdit(QWidget *parent = nullptr);

signals:
    void refused(const QString &message);

protected:
    void insertFromMimeData(const QMimeData *source) override;
};

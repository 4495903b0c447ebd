#pragma once
// The code compare window: two files side by side, each in its own editable field, each
// loaded by its own button. With "Show Differences" checked it marks the lines that differ
// and lists the structural changes from the left text to the right one.

#include "widgets/code_edit.h"

#include <QDialog>

class DifferencesView;
class FileDialogs;
class QCheckBox;
class QPushButton;
class QTextEdit;

class DiffWindow : public QDialog {
    Q_OBJECT
public:
    // `dialogs` must outlive the window.
    DiffWindow(FileDialogs *dialogs, QWidget *parent);

    // Asks for a file and puts its text into `textEdit`. A file that cannot be read or is
    // too large for the field leaves the field as it was and is reported in a warning box
    // over this window. A paste that would make a field too large is refused the same way.
    // A long text goes in over a moment, the field read-only meanwhile
    // (SizeLimitedTextEdit::loadText), and no undo step takes it away.
    void loadFile(CodeEdit *textEdit);
    // Puts the text of the file at `path` into `textEdit`, as loadFile does after its
    // dialog; a file dropped on a field loads this way.
    void loadPath(CodeEdit *textEdit, const QString &path);

    QPushButton *loadFile1Btn = nullptr;
    QPushButton *loadFile2Btn = nullptr;
    CodeEdit *textEdit1 = nullptr;  // highlighted
    CodeEdit *textEdit2 = nullptr;
    // Below the fields, unchecked at first: while checked, the differences are shown.
    QCheckBox *showDifferencesCheckBox = nullptr;
    DifferencesView *differences = nullptr;

private:
    void initUI();
    // Files dropped on a field load into it; other drops are refused in a warning box.
    void acceptFileDrops(CodeEdit *textEdit);
    // A warning box over this window that does not block.
    void showWarning(const QString &message);

    FileDialogs *dialogs;
};

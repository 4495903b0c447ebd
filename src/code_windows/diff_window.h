#pragma once
// The code compare window: two files side by side, each in its own editable field, each
// loaded by its own button. It only lays the texts next to each other; it marks nothing.

#include "widgets/code_edit.h"

#include <QDialog>

class FileDialogs;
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
    void loadFile(QTextEdit *textEdit);

    QPushButton *loadFile1Btn = nullptr;
    QPushButton *loadFile2Btn = nullptr;
    CodeEdit *textEdit1 = nullptr;  // highlighted
    CodeEdit *textEdit2 = nullptr;

private:
    void initUI();
    // A warning box over this window that does not block.
    void showWarning(const QString &message);

    FileDialogs *dialogs;
};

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

    // Asks for a file and puts its text into `textEdit`. A file that cannot be read leaves
    // the field as it was and is reported in a warning box over this window.
    void loadFile(QTextEdit *textEdit);

    QPushButton *loadFile1Btn = nullptr;
    QPushButton *loadFile2Btn = nullptr;
    CodeEdit *textEdit1 = nullptr;  // highlighted
    CodeEdit *textEdit2 = nullptr;

private:
    void initUI();
    void showReadError(const QString &path, const QString &reason);

    FileDialogs *dialogs;
};

#pragma once
// A modeless window that shows one piece of code in an editable field and saves it.

#include "widgets/code_edit.h"

#include <QDialog>

class FileDialogs;
class QPushButton;

class CodeViewWindow : public QDialog {
    Q_OBJECT

public:
    // `dialogs` must outlive the window.
    CodeViewWindow(const QString &title, const QString &code, FileDialogs *dialogs,
                   QWidget *parent);

    // Asks for a path and writes the field's text there. A failed write leaves any old file
    // as it was and is shown in a warning box over this window, which stays open.
    void saveCode();

    CodeEdit *textEdit = nullptr;  // highlighted, with line numbers
    QPushButton *saveButton = nullptr;
    QPushButton *closeButton = nullptr;

private:
    FileDialogs *dialogs_;
};

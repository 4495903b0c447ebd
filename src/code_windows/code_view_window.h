#pragma once
// A modeless window that shows one piece of code in an editable field and saves it. Edits not
// saved are asked about before the window goes, whichever way it is closed.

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

    // Asks for a path and writes the field's text there; true when it was written. A failed
    // write leaves any old file as it was and is shown in a warning box over this window,
    // which stays open.
    bool saveCode();

    // Whether the field's text was edited since the window opened or was last saved.
    bool hasUnsavedEdits() const;

    // With unsaved edits, asks whether to save them (as Save does), discard them or cancel;
    // true when the window may go: nothing to save, saved, or discarded.
    bool maybeSave();

    // Closing (the Close button, the window's close button, Escape) asks first (maybeSave);
    // the window stays open when the user cancels or the save fails.
    void reject() override;

    CodeEdit *textEdit = nullptr;  // highlighted, with line numbers
    QPushButton *saveButton = nullptr;
    QPushButton *closeButton = nullptr;

private:
    FileDialogs *dialogs_;
};

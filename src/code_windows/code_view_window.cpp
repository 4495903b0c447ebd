#include "code_view_window.h"

#include "widgets/file_dialogs.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

CodeViewWindow::CodeViewWindow(const QString &title, const QString &code,
                               FileDialogs *dialogs, QWidget *parent)
    : QDialog(parent), dialogs_(dialogs)
{
    setWindowTitle(QStringLiteral("Nuvrel: Coding Tools - ") + title);
    setGeometry(100, 100, 600, 400);

    auto *layout = new QVBoxLayout(this);
    textEdit = new CodeEdit;
    textEdit->setLineNumbers(true);
    textEdit->setAcceptRichText(false);
    textEdit->setPlainText(code);
    layout->addWidget(textEdit);

    auto *buttons = new QHBoxLayout;
    saveButton = new QPushButton(QStringLiteral("Save"));
    closeButton = new QPushButton(QStringLiteral("Close"));
    // Enter in the field is a line break, never a press of a dialog button.
    saveButton->setAutoDefault(false);
    closeButton->setAutoDefault(false);
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    connect(saveButton, &QPushButton::clicked, this, &CodeViewWindow::saveCode);
    // The field takes no more text than the editor does; a paste beyond it is refused here.
    connect(textEdit, &SizeLimitedTextEdit::refused, this, [this](const QString &message) {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Paste"), message,
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
}

bool CodeViewWindow::saveCode()
{
    const SavedCode saved = saveEditorCode(*dialogs_, this, *textEdit);
    if (!saved.failed())
        return saved.saved();
    // Shown without blocking: the box is modal to this window only, which keeps its text.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Save Code"),
                                saved.failure(), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return false;
}

bool CodeViewWindow::hasUnsavedEdits() const
{
    return textEdit->document()->isModified();
}

bool CodeViewWindow::maybeSave()
{
    if (!hasUnsavedEdits())
        return true;
    // The main window closing asks each window in turn: the one asking comes to the front.
    raise();
    activateWindow();
    return letUnsavedCodeGo(
        *dialogs_, this,
        QStringLiteral("The code in this window has changes that were not saved.\n"
                       "Do you want to save them?"),
        [this] { return saveCode(); });
}

void CodeViewWindow::reject()
{
    // QDialog's close event and Escape both end here.
    if (maybeSave())
        QDialog::reject();
}

#include "code_view_window.h"

#include "analysis/text_file.h"
#include "widgets/file_dialogs.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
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

void CodeViewWindow::saveCode()
{
    const QString path = dialogs_->getSaveFileName(this, QStringLiteral("Save Code"),
                                                   QStringLiteral("Python Files (*.py)"));
    if (path.isEmpty())
        return;
    const QString error = analysis::writeTextFile(path, textEdit->toPlainText());
    if (error.isEmpty())
        return;
    // Shown without blocking: the box is modal to this window only, which keeps its text.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Save Code"),
                                QStringLiteral("Could not save the code to %1: %2")
                                    .arg(path, error),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

#include "diff_window.h"

#include "differences_view.h"

#include "analysis/text_file.h"
#include "widgets/file_dialogs.h"
#include "widgets/file_drop.h"
#include "widgets/size_limited_text_edit.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>

DiffWindow::DiffWindow(FileDialogs *dialogs, QWidget *parent)
    : QDialog(parent), dialogs(dialogs)
{
    setWindowTitle(QStringLiteral("Nuvrel: Coding Tools - Code Compare"));
    setGeometry(100, 100, 800, 600);
    initUI();
}

void DiffWindow::initUI()
{
    auto *layout = new QGridLayout(this);
    loadFile1Btn = new QPushButton(QStringLiteral("Load File 1"), this);
    loadFile2Btn = new QPushButton(QStringLiteral("Load File 2"), this);
    textEdit1 = new CodeEdit(this);
    textEdit2 = new CodeEdit(this);
    connect(textEdit1, &SizeLimitedTextEdit::refused, this, &DiffWindow::showWarning);
    connect(textEdit2, &SizeLimitedTextEdit::refused, this, &DiffWindow::showWarning);
    layout->addWidget(loadFile1Btn, 0, 0);
    layout->addWidget(loadFile2Btn, 0, 1);
    layout->addWidget(textEdit1, 1, 0);
    layout->addWidget(textEdit2, 1, 1);
    // The differences go in rows of their own below the fields; the fields keep the height.
    showDifferencesCheckBox = new QCheckBox(QStringLiteral("Show Differences"), this);
    differences = new DifferencesView(textEdit1, textEdit2, this);
    layout->addWidget(showDifferencesCheckBox, 2, 0, 1, 2);
    layout->addWidget(differences->panel(), 3, 0, 1, 2);
    // Extra height goes to the fields; the panel, when shown, gets the height it asks for.
    layout->setRowStretch(1, 1);

    connect(loadFile1Btn, &QPushButton::clicked, this, [this] { loadFile(textEdit1); });
    connect(loadFile2Btn, &QPushButton::clicked, this, [this] { loadFile(textEdit2); });
    connect(showDifferencesCheckBox, &QCheckBox::toggled, differences,
            &DifferencesView::setShown);
    acceptFileDrops(textEdit1);
    acceptFileDrops(textEdit2);
}

void DiffWindow::acceptFileDrops(CodeEdit *textEdit)
{
    // Caught at the viewport, where the field would take the drop as text.
    auto *drops = new FileDropTarget(textEdit->viewport());
    connect(drops, &FileDropTarget::fileDropped, this,
            [this, textEdit](const QString &path) { loadPath(textEdit, path); });
    connect(drops, &FileDropTarget::dropRefused, this, &DiffWindow::showWarning);
}

void DiffWindow::loadFile(CodeEdit *textEdit)
{
    const QString path = dialogs->getOpenFileName(
        this, QStringLiteral("Select File"),
        QStringLiteral("Python Files (*.py);;All Files (*)"));
    if (path.isEmpty())
        return;
    loadPath(textEdit, path);
}

void DiffWindow::loadPath(CodeEdit *textEdit, const QString &path)
{
    // A file too large for the field leaves its text as it was; the size is checked before
    // reading where the file system knows it, and on the text otherwise.
    QString tooLarge = text_size_limit::problemWith(QFileInfo(path).size());
    if (!tooLarge.isEmpty()) {
        showWarning(tooLarge);
        return;
    }
    const analysis::TextReadResult read = analysis::readTextFile(path);
    if (!read.text) {
        showWarning(QStringLiteral("Could not read %1: %2").arg(path, read.error));
        return;
    }
    tooLarge = text_size_limit::problemWith(read.text->size());
    if (!tooLarge.isEmpty()) {
        showWarning(tooLarge);
        return;
    }
    textEdit->loadText(*read.text);
}

void DiffWindow::showWarning(const QString &message)
{
    // Window-modal and opened without a nested event loop: it sits over this window only,
    // and the caller returns at once.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Load File"), message,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

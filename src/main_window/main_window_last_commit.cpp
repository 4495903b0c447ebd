// Tools > "Compare with Last Commit": the editor's text beside the version of its file in
// the repository's last commit. The repository is read by compare/git_versions.h.
#include "main_window.h"

#include "code_windows/diff_window.h"
#include "compare/git_versions.h"
#include "widgets/size_limited_text_edit.h"

#include <QAction>
#include <QCheckBox>

void MainWindow::updateCompareWithLastCommit()
{
    const QString problem =
        loadedFile_.isEmpty()
            ? QStringLiteral("Load a file from a Git work tree to compare it with its last "
                             "commit")
            : analysis::lastCommitProblem(loadedNativeFile_);
    compareWithLastCommitAction->setEnabled(problem.isEmpty());
    const QString tip =
        problem.isEmpty()
            ? QStringLiteral("Compare the editor's text with the last commit's version of %1")
                  .arg(loadedFile_)
            : problem;
    compareWithLastCommitAction->setToolTip(tip);
    compareWithLastCommitAction->setStatusTip(tip);
}

void MainWindow::compareWithLastCommit()
{
    // A version too large for the fields is refused by its size, as a file is, before
    // anything of it is read.
    const analysis::LastCommitVersion head =
        analysis::lastCommitVersion(loadedNativeFile_, text_size_limit::kMaxBytes);
    if (head.storedSize > text_size_limit::kMaxBytes) {
        showStatus(text_size_limit::problemWith(head.storedSize));
        return;
    }
    if (!head.text) {
        // The repository changed since the menu was opened.
        showStatus(head.problem);
        updateCompareWithLastCommit();
        return;
    }
    const QString tooLarge = text_size_limit::problemWith(head.text->size());
    if (!tooLarge.isEmpty()) {
        showStatus(tooLarge);
        return;
    }
    openCompareWindow();
    // A long text goes in slices, as the window's own loads do; the differences wait for it.
    diffWindow->textEdit1->loadText(*head.text);
    diffWindow->textEdit2->loadText(masterCodeTextEdit->toPlainText());
    diffWindow->showDifferencesCheckBox->setChecked(true);
}

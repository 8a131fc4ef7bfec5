/*
 * Builds the dialog that shows a finished replacement plan and asks whether to carry it out. The
 * constructor does all the work: it words the question from the plan's counts, fills a tree with
 * files, changed lines and skipped files, and connects the buttons. Along the way it collects the
 * same content as plain text for rows(). The plan is only read and not kept, and nothing is
 * replaced here; the caller acts on the dialog's result.
 */
#include "replacepreviewdialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Free functions have no tr() of their own, so counted() gets its texts here, from the MainWindow
// translation context.
QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// Only a count of exactly 1 takes the singular, which is used as it stands; other counts fill %1
// in the plural, so 0 gives "0 occurrences" and 3 gives "3 occurrences".
QString counted(int count, const char *one, const char *many)
{
    return count == 1 ? tr(one) : tr(many).arg(count);
}
} // namespace

ReplacePreviewDialog::ReplacePreviewDialog(const CXTextReplacementPlan &plan,
                                           const QString &searchText, const QString &replacement,
                                           QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("searchReplacePreviewDialog"));
    setWindowTitle(tr("Replace in Files"));

    auto *layout = new QVBoxLayout(this);
    // All five values go into one arg() call, which fills the places in a single pass. With
    // chained calls, a search text that itself holds "%3" would be filled by a later value.
    // Example: Replace 3 occurrences of "foo" with "bar" in 2 lines of 1 file?
    auto *question = new QLabel(
        tr("Replace %1 of \"%2\" with \"%3\" in %4 of %5?")
            .arg(counted(plan.replacementCount(), "1 occurrence", "%1 occurrences"), searchText,
                 replacement, counted(plan.lineCount(), "1 line", "%1 lines"),
                 counted(plan.files.size(), "1 file", "%1 files")),
        this);
    question->setObjectName(QStringLiteral("searchReplacePreviewLabel"));
    question->setWordWrap(true);
    // The searched text may look like markup; with the automatic format, "<b>" could be rendered
    // instead of shown.
    question->setTextFormat(Qt::PlainText);
    layout->addWidget(question);

    tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("searchReplacePreviewTree"));
    tree->setColumnCount(3);
    tree->setHeaderLabels({tr("Line"), tr("Before"), tr("After")});
    tree->setUniformRowHeights(true);
    tree->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (const CXTextFileChange &file : plan.files) {
        auto *fileItem = new QTreeWidgetItem(tree);
        QString title = file.displayPath + QStringLiteral("  (") +
                        counted(file.replacementCount, "1 occurrence", "%1 occurrences") +
                        QLatin1Char(')');
        if (file.inOpenDocument)
            title += QLatin1Char(' ') + tr("in the editor, not saved");
        fileItem->setText(0, title);
        // The span belongs to the view, so it can be set only once the item is in the tree, as its
        // constructor has seen to.
        fileItem->setFirstColumnSpanned(true);
        for (const CXTextLineChange &line : file.lines) {
            auto *lineItem = new QTreeWidgetItem(fileItem);
            lineItem->setText(0, QString::number(line.lineNumber));
            lineItem->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
            lineItem->setText(1, line.before);
            lineItem->setText(2, line.after);
            // The flat list has no parent rows, so each entry repeats the path, as in
            // "src/a.cpp:12: foo -> bar".
            shownRows << file.displayPath + QLatin1Char(':') + QString::number(line.lineNumber) +
                             QStringLiteral(": ") + line.before + QStringLiteral(" -> ") +
                             line.after;
        }
    }
    if (!plan.skippedFiles.isEmpty()) {
        auto *skippedItem = new QTreeWidgetItem(tree);
        skippedItem->setText(0, tr("Skipped, left as they are"));
        skippedItem->setFirstColumnSpanned(true);
        for (const CXTextSkippedFile &file : plan.skippedFiles) {
            auto *item = new QTreeWidgetItem(skippedItem);
            item->setText(0, file.displayPath + QStringLiteral(": ") + file.reason);
            item->setFirstColumnSpanned(true);
            shownRows << file.displayPath + QStringLiteral(": ") + file.reason;
        }
    }
    // Must come before the columns are sized, because rows under a collapsed item are not
    // measured.
    tree->expandAll();
    // Each column as wide as its text and a gap, so that before and after stay apart.
    for (int column = 0; column < tree->columnCount(); ++column) {
        tree->resizeColumnToContents(column);
        tree->setColumnWidth(column,
                             tree->columnWidth(column) +
                                 tree->fontMetrics().horizontalAdvance(QStringLiteral("MM")));
    }
    layout->addWidget(tree, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *replace = buttons->addButton(tr("Replace"), QDialogButtonBox::AcceptRole);
    replace->setObjectName(QStringLiteral("searchReplaceConfirmButton"));
    // Enter confirms the replacement; Escape and Cancel both end in reject().
    replace->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(900, 500);
}

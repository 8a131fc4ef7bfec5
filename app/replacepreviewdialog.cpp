/*
 * Fills a two-column tree in the constructor from a change preview: a top-level item for each
 * file, a before row and an after row below it for each changed line, and a last group for skipped
 * files. Both texts of a line go through aroundTheChange first, which shortens them to the region
 * where they differ, while the tooltips and shownRows keep the full text. The dialog writes to no
 * file; the buttons just end it as accepted or rejected.
 */
#include "replacepreviewdialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

// On a 200-character line where characters 100 to 102 are replaced by three different ones, prefix
// is 100 and suffix 97. The cut then runs from 70 to 133, with an ellipsis at both ends.
std::pair<QString, QString> ReplacePreviewDialog::aroundTheChange(const QString &before,
                                                                  const QString &after)
{
    // What the two have in common at either end is context; the rest is the change.
    const int shorter = int(std::min(before.size(), after.size()));
    int prefix = 0;
    while (prefix < shorter && before.at(prefix) == after.at(prefix))
        ++prefix;
    // The bound keeps the two ends from overlapping. For "aa" and "aaa" the prefix is already 2,
    // so suffix must stay 0; counting on would put the end of the change before its start.
    int suffix = 0;
    while (suffix < shorter - prefix &&
           before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    const QString ellipsis(QChar(0x2026));
    auto cut = [&](const QString &text) {
        const int changeEnd = int(text.size()) - suffix;
        // Depends on the shared prefix alone, so both texts start at the same column and the
        // change lines up in the two rows.
        int start = std::max(0, prefix - contextCharacters);
        // With full context on both sides, a change of more than 30 characters passes the limit of
        // 90. The context behind it goes first, then the end of the change.
        int end = std::min(int(text.size()), changeEnd + contextCharacters);
        // A long change itself keeps its start in view.
        if (end - start > maximumCharacters)
            end = start + maximumCharacters;
        // Cut only where it saves something.
        if (start <= int(ellipsis.size()))
            start = 0;
        // An ellipsis is one character long, so a single hidden character is shown instead. The
        // result is thus at most 92 characters long.
        if (text.size() - end <= ellipsis.size())
            end = int(text.size());
        return (start > 0 ? ellipsis : QString()) + text.mid(start, end - start) +
               (end < text.size() ? ellipsis : QString());
    };
    return {cut(before), cut(after)};
}

ReplacePreviewDialog::ReplacePreviewDialog(const CXChangePreview &preview, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("searchReplacePreviewDialog"));
    setWindowTitle(preview.title);

    auto *layout = new QVBoxLayout(this);
    auto *question = new QLabel(preview.question, this);
    question->setObjectName(QStringLiteral("searchReplacePreviewLabel"));
    question->setWordWrap(true);
    // QLabel guesses the format by default and could render a question that holds something like
    // <b> as markup.
    question->setTextFormat(Qt::PlainText);
    layout->addWidget(question);

    tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("searchReplacePreviewTree"));
    tree->setColumnCount(2);
    tree->setHeaderLabels({tr("Line"), tr("Change")});
    tree->setUniformRowHeights(true);
    tree->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Before above after, as in a diff, cut around the change on long lines, so that it is
    // in view without scrolling.
    const QBrush removed(QColor(160, 0, 0));
    const QBrush added(QColor(0, 120, 0));
    for (const CXChangePreview::File &file : preview.files) {
        auto *fileItem = new QTreeWidgetItem(tree);
        fileItem->setText(0, file.note.isEmpty()
                                 ? file.displayPath
                                 : file.displayPath + QStringLiteral("  ") + file.note);
        // Works only once the item belongs to a tree. A spanned row is also left out when column 0
        // is fitted to its contents, so long paths do not widen the number column.
        fileItem->setFirstColumnSpanned(true);
        for (const CXChangePreview::Line &line : file.lines) {
            const auto [before, after] = aroundTheChange(line.before, line.after);
            auto *beforeItem = new QTreeWidgetItem(fileItem);
            beforeItem->setText(0, QString::number(line.lineNumber));
            beforeItem->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
            beforeItem->setText(1, QStringLiteral("- ") + before);
            beforeItem->setForeground(1, removed);
            beforeItem->setToolTip(1, line.before);
            auto *afterItem = new QTreeWidgetItem(fileItem);
            afterItem->setText(1, QStringLiteral("+ ") + after);
            afterItem->setForeground(1, added);
            afterItem->setToolTip(1, line.after);
            // Holds the uncut texts, unlike the two tree rows.
            shownRows << file.displayPath + QLatin1Char(':') + QString::number(line.lineNumber) +
                             QStringLiteral(": ") + line.before + QStringLiteral(" -> ") +
                             line.after;
        }
    }
    if (!preview.skipped.isEmpty()) {
        auto *skippedItem = new QTreeWidgetItem(tree);
        skippedItem->setText(0, tr("Skipped, left as they are"));
        skippedItem->setFirstColumnSpanned(true);
        for (const CXChangePreview::Skipped &file : preview.skipped) {
            auto *item = new QTreeWidgetItem(skippedItem);
            item->setText(0, file.displayPath + QStringLiteral(": ") + file.reason);
            item->setFirstColumnSpanned(true);
            shownRows << file.displayPath + QStringLiteral(": ") + file.reason;
        }
    }
    // Must come before the column is fitted, since rows under a collapsed item do not count
    // towards its width.
    tree->expandAll();
    // The numbers as wide as the widest; the change takes the rest.
    tree->resizeColumnToContents(0);
    tree->setColumnWidth(0, tree->columnWidth(0) +
                                tree->fontMetrics().horizontalAdvance(QStringLiteral("MM")));
    layout->addWidget(tree, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *replace = buttons->addButton(tr("Replace"), QDialogButtonBox::AcceptRole);
    replace->setObjectName(QStringLiteral("searchReplaceConfirmButton"));
    replace->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(900, 500);
}

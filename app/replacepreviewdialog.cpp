#include "replacepreviewdialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

ReplacePreviewDialog::ReplacePreviewDialog(const CXChangePreview &preview, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("searchReplacePreviewDialog"));
    setWindowTitle(preview.title);

    auto *layout = new QVBoxLayout(this);
    auto *question = new QLabel(preview.question, this);
    question->setObjectName(QStringLiteral("searchReplacePreviewLabel"));
    question->setWordWrap(true);
    question->setTextFormat(Qt::PlainText);
    layout->addWidget(question);

    tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("searchReplacePreviewTree"));
    tree->setColumnCount(3);
    tree->setHeaderLabels({tr("Line"), tr("Before"), tr("After")});
    tree->setUniformRowHeights(true);
    tree->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (const CXChangePreview::File &file : preview.files) {
        auto *fileItem = new QTreeWidgetItem(tree);
        fileItem->setText(0, file.note.isEmpty()
                                 ? file.displayPath
                                 : file.displayPath + QStringLiteral("  ") + file.note);
        fileItem->setFirstColumnSpanned(true);
        for (const CXChangePreview::Line &line : file.lines) {
            auto *lineItem = new QTreeWidgetItem(fileItem);
            lineItem->setText(0, QString::number(line.lineNumber));
            lineItem->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
            lineItem->setText(1, line.before);
            lineItem->setText(2, line.after);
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
    replace->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(900, 500);
}

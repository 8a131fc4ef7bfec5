#ifndef REPLACEPREVIEWDIALOG_H
#define REPLACEPREVIEWDIALOG_H

#include "cxquestions.h"

#include <QDialog>
#include <utility>

class QTreeWidget;

// The preview of a change to files (Replace in Files): every line that would change, before
// above after, file by file, and the files that would be skipped with the reason. Accept
// changes them, Reject changes nothing.
class ReplacePreviewDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ReplacePreviewDialog(const CXChangePreview &preview, QWidget *parent = nullptr);

    // What the preview shows, one entry a line: "path:line: before -> after", and
    // "path: reason" for a skipped file.
    QStringList rows() const { return shownRows; }

    // The line before and after, each cut to the change with some context on either side
    // (an ellipsis where text is left out), so that the change shows on a long line.
    static constexpr int contextCharacters = 30;
    static constexpr int maximumCharacters = 90;
    static std::pair<QString, QString> aroundTheChange(const QString &before, const QString &after);

private:
    QTreeWidget *tree = nullptr;
    QStringList shownRows;
};

#endif // REPLACEPREVIEWDIALOG_H

#ifndef REPLACEPREVIEWDIALOG_H
#define REPLACEPREVIEWDIALOG_H

#include "cxquestions.h"

#include <QDialog>

class QTreeWidget;

// The preview of a change to files (Replace in Files): every line that would change, before
// and after, file by file, and the files that would be skipped with the reason. Accept
// changes them, Reject changes nothing.
class ReplacePreviewDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ReplacePreviewDialog(const CXChangePreview &preview, QWidget *parent = nullptr);

    // What the preview shows, one entry a line: "path:line: before -> after", and
    // "path: reason" for a skipped file.
    QStringList rows() const { return shownRows; }

private:
    QTreeWidget *tree = nullptr;
    QStringList shownRows;
};

#endif // REPLACEPREVIEWDIALOG_H

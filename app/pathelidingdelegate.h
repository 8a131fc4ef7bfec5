#ifndef PATHELIDINGDELEGATE_H
#define PATHELIDINGDELEGATE_H

#include <QStyledItemDelegate>

// Draws a row "path:line: text" that is too wide for its pane with the middle of the path
// left out, so that the file's name, the line and the text (or the function) stay in sight.
// The model says how many characters of the row are the path (pathLengthRole); a row
// without it is elided in its middle.
class PathElidingDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int pathLengthRole = Qt::UserRole + 41;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The text shown for row text in width, with the path of pathLength characters elided
    // first.
    static QString elided(const QString &text, int pathLength, const QFontMetrics &metrics,
                          int width);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

#endif // PATHELIDINGDELEGATE_H

#include "pathelidingdelegate.h"

#include <QApplication>
#include <QStyle>

QString PathElidingDelegate::elided(const QString &text, int pathLength,
                                    const QFontMetrics &metrics, int width)
{
    if (width <= 0 || metrics.horizontalAdvance(text) <= width)
        return text;
    if (pathLength <= 0 || pathLength >= text.size())
        return metrics.elidedText(text, Qt::ElideMiddle, width);
    const QString path = text.left(pathLength);
    const QString rest = text.mid(pathLength);
    // The file's name stays whole where it can: what goes is the folders in front of it,
    // from their end, so that the path's start still says where it lies.
    const int pathRoom = width - metrics.horizontalAdvance(rest);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString tail = QChar(0x2026) + path.mid(slash);
    if (slash < 0 || pathRoom < metrics.horizontalAdvance(tail))
        return metrics.elidedText(path.mid(slash + 1) + rest, Qt::ElideRight, width);
    int kept = slash;
    while (kept > 0 && metrics.horizontalAdvance(path.left(kept) + tail) > pathRoom)
        --kept;
    return path.left(kept) + tail + rest;
}

void PathElidingDelegate::initStyleOption(QStyleOptionViewItem *option,
                                          const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QStyle *style = option->widget ? option->widget->style() : QApplication::style();
    const int margin =
        style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
    const int width = option->rect.width() - 2 * margin;
    option->text =
        elided(option->text, index.data(pathLengthRole).toInt(), option->fontMetrics, width);
    // Elided here already: the style must not cut the end off again.
    option->textElideMode = Qt::ElideNone;
}

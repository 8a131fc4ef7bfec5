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
    // The file's name stays whole where it can: what goes is the folders in front of it.
    const int restWidth = metrics.horizontalAdvance(rest);
    const int pathRoom = width - restWidth;
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (pathRoom < metrics.horizontalAdvance(QChar(0x2026) + name))
        return metrics.elidedText(name + rest, Qt::ElideRight, width);
    return metrics.elidedText(path, Qt::ElideMiddle, pathRoom) + rest;
}

void PathElidingDelegate::initStyleOption(QStyleOptionViewItem *option,
                                          const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QStyle *style = option->widget ? option->widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
    const int width = option->rect.width() - 2 * margin;
    option->text = elided(option->text, index.data(pathLengthRole).toInt(), option->fontMetrics,
                          width);
    // Elided here already: the style must not cut the end off again.
    option->textElideMode = Qt::ElideNone;
}

/*
 * Plots resident memory against time, scaled so that the whole run fits the width and the peak
 * fits the height. Each reading goes through addSample, which keeps the sample list bounded,
 * tracks the peak and asks for a repaint; paintEvent then draws from those two alone. Readings
 * must come in increasing time order, since a time that does not advance empties the plot first.
 */
#include "memoryplot.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace {
const int maximumSamples = 1200;

QString megabytes(qint64 bytes)
{
    // A megabyte is 1,000,000 bytes here, so 52,428,800 bytes read as 52.4 in a locale with a
    // decimal point.
    return QLocale().toString(static_cast<double>(bytes) / 1e6, 'f', 1);
}
} // namespace

MemoryPlot::MemoryPlot(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Qt does not clear the background of an opaque widget, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    updateToolTip();
}

void MemoryPlot::addSample(qint64 milliseconds, qint64 residentBytes)
{
    if (!samples.isEmpty() && static_cast<double>(milliseconds) <= samples.last().x())
        clear();
    samples.append(QPointF(static_cast<double>(milliseconds), static_cast<double>(residentBytes)));
    peak = qMax(peak, residentBytes);
    // At 1201 readings, entries 0, 2 and so on to 1200 stay, which makes 601. The first and last
    // always survive, so the time span is unchanged, and the peak is held apart so thinning cannot
    // lose it.
    if (samples.size() > maximumSamples) {
        QVector<QPointF> thinned;
        thinned.reserve(samples.size() / 2 + 1);
        for (int i = 0; i < samples.size(); i += 2)
            thinned.append(samples.at(i));
        if (thinned.last() != samples.last())
            thinned.append(samples.last());
        samples = thinned;
    }
    updateToolTip();
    update();
}

void MemoryPlot::clear()
{
    samples.clear();
    peak = 0;
    updateToolTip();
    update();
}

QSize MemoryPlot::sizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * 24, fontMetrics().height() + 8);
}

void MemoryPlot::updateToolTip()
{
    if (samples.isEmpty()) {
        setToolTip(tr("Resident memory of the running program, once a second"));
        return;
    }
    setToolTip(tr("Resident memory: %1 MB after %2 s (peak %3 MB)")
                   .arg(megabytes(static_cast<qint64>(samples.last().y())))
                   .arg(qRound(samples.last().x() / 1000.0))
                   .arg(megabytes(peak)));
}

void MemoryPlot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette colours = palette();
    painter.fillRect(rect(), colours.base());
    painter.setPen(colours.mid().color());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (samples.isEmpty())
        return;

    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    const double start = samples.first().x();
    // At least 1, so that a single reading does not divide by zero.
    const double span = qMax(1.0, samples.last().x() - start);
    const double top = qMax(1.0, static_cast<double>(peak));
    // Widget y grows downwards, so a reading of half the peak lands halfway up from the bottom
    // edge.
    const auto place = [&](const QPointF &sample) {
        return QPointF(area.left() + (sample.x() - start) / span * area.width(),
                       area.bottom() - sample.y() / top * area.height());
    };

    QPainterPath curve(place(samples.first()));
    for (int i = 1; i < samples.size(); ++i)
        curve.lineTo(place(samples.at(i)));
    if (samples.size() == 1)
        curve.lineTo(place(samples.first()) + QPointF(1, 0));
    QPainterPath filled = curve;
    filled.lineTo(place(QPointF(samples.last().x(), 0)));
    filled.lineTo(place(QPointF(start, 0)));
    filled.closeSubpath();

    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = colours.highlight().color();
    fill.setAlpha(60);
    painter.fillPath(filled, fill);
    painter.setPen(QPen(colours.highlight().color(), 1.5));
    painter.drawPath(curve);
}

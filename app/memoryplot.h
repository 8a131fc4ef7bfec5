#ifndef MEMORYPLOT_H
#define MEMORYPLOT_H

#include <QPointF>
#include <QVector>
#include <QWidget>

// A small line plot of the running program's resident memory over its run, beside the
// monitor line. It keeps the last run's curve after the program ends, until the next run.
class MemoryPlot : public QWidget
{
    Q_OBJECT

public:
    explicit MemoryPlot(QWidget *parent = nullptr);

    // A reading taken milliseconds after the program started. One not after the last
    // reading begins a new run.
    void addSample(qint64 milliseconds, qint64 residentBytes);
    void clear();
    int sampleCount() const { return samples.size(); }
    qint64 peakBytes() const { return peak; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateToolTip();

    // x: milliseconds, y: bytes. Thinned to every other reading when it gets long, so a run
    // of hours costs as little as one of minutes.
    QVector<QPointF> samples;
    qint64 peak = 0;
};

#endif // MEMORYPLOT_H

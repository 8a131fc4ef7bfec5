#ifndef CXMEMORYTREND_H
#define CXMEMORYTREND_H

#include <QVector>
#include <optional>

// The resident memory of a running program over time, and whether it keeps growing.
class CXMemoryTrend
{
public:
    // How long the memory must have grown before it counts as steady growth.
    static constexpr qint64 steadyPeriod = 30000;

    // A reading taken milliseconds after the program started; readings come in time order.
    void add(qint64 milliseconds, qint64 residentBytes);
    void clear() { samples.clear(); }

    // The growth in bytes per second over the last 30 seconds when the memory grew all that
    // time: it never fell back by more than a little, it rose at most readings, and by more
    // than a few megabytes in all. Nothing otherwise.
    std::optional<double> steadyGrowth() const;

private:
    struct Sample
    {
        qint64 milliseconds;
        qint64 residentBytes;
    };
    QVector<Sample> samples;
};

#endif // CXMEMORYTREND_H

#include "cxmemorytrend.h"

namespace {
// What a program's heap does between two readings without anything leaking.
constexpr qint64 allowedFall = qint64(256) * 1024;
constexpr qint64 smallestGrowth = qint64(3) * 1000 * 1000;
} // namespace

void CXMemoryTrend::add(qint64 milliseconds, qint64 residentBytes)
{
    samples.append({milliseconds, residentBytes});
    // Only the readings of the last period, and the one before it, are ever looked at.
    int keepFrom = 0;
    while (keepFrom + 1 < samples.size() &&
           samples.at(keepFrom + 1).milliseconds <= milliseconds - steadyPeriod)
        ++keepFrom;
    samples.remove(0, keepFrom);
}

std::optional<double> CXMemoryTrend::steadyGrowth() const
{
    if (samples.size() < 3)
        return std::nullopt;
    const Sample &first = samples.first();
    const Sample &last = samples.last();
    if (last.milliseconds - first.milliseconds < steadyPeriod)
        return std::nullopt;

    int rises = 0;
    for (int i = 1; i < samples.size(); ++i) {
        const qint64 change = samples.at(i).residentBytes - samples.at(i - 1).residentBytes;
        if (change < -allowedFall)
            return std::nullopt;
        if (change > 0)
            ++rises;
    }
    const qint64 growth = last.residentBytes - first.residentBytes;
    if (growth < smallestGrowth || rises * 2 < samples.size() - 1)
        return std::nullopt;
    return static_cast<double>(growth) * 1000.0 /
           static_cast<double>(last.milliseconds - first.milliseconds);
}

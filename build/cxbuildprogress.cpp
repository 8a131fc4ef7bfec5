/*
 * Reads how far a build is from the start of one output line, trying make's bracketed percentage
 * first and then Ninja's done/total counter.
 */
#include "cxbuildprogress.h"

#include <QRegularExpression>

std::optional<int> CXBuildProgress::percentOfLine(QStringView line)
{
    if (!line.startsWith(QLatin1Char('[')))
        return std::nullopt;
    static const QRegularExpression makeStatus(QStringLiteral("^\\[ *([0-9]{1,3})%\\] "));
    static const QRegularExpression ninjaStatus(
        QStringLiteral("^\\[([0-9]{1,9})/([0-9]{1,9})\\] "));
    // The longest Ninja status is 22 characters, so a short prefix is enough and long lines are
    // not copied whole.
    const QString text = line.left(32).toString();
    const QRegularExpressionMatch make = makeStatus.match(text);
    if (make.hasMatch()) {
        const int percent = make.captured(1).toInt();
        return percent <= 100 ? std::optional<int>(percent) : std::nullopt;
    }
    const QRegularExpressionMatch ninja = ninjaStatus.match(text);
    if (ninja.hasMatch()) {
        const qint64 done = ninja.captured(1).toLongLong();
        const qint64 total = ninja.captured(2).toLongLong();
        if (total <= 0 || done > total)
            return std::nullopt;
        // Multiplying before dividing keeps the fraction: 12 of 64 gives 1200 / 64 = 18.
        return static_cast<int>(done * 100 / total);
    }
    return std::nullopt;
}

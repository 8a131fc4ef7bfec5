/*
 * Turns distcc's log text into one translated sentence about where the compiles ran. Each line is
 * tried against two patterns: a compile that completed or failed counts for its host, and a failed
 * distribution counts as not sent. Lines that fit neither are passed over.
 */
#include "cxdistcclog.h"

#include <QCoreApplication>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

QString CXDistccLog::summary(const QByteArray &log)
{
    // distcc's lines: "distcc[pid] compile main.cpp on 127.0.0.1:3632/4 completed ok",
    // "… failed with exit code 1", and "Warning: failed to distribute … running locally".
    static const QRegularExpression compile(
        QStringLiteral("^distcc\\[\\d+\\] compile .+ on (\\S+) (?:completed ok|failed)"));
    static const QRegularExpression fallback(
        QStringLiteral("^distcc\\[\\d+\\] (?:\\(\\S+\\) )?Warning: failed to distribute"));
    // QMap keeps the hosts sorted by name, so the sentence lists them in that order whatever the
    // order of the log.
    QMap<QString, int> byHost;
    int local = 0;
    int notSent = 0;
    const QStringList lines = QString::fromUtf8(log).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = compile.match(line);
        if (match.hasMatch()) {
            const QString host = match.captured(1);
            if (host == QLatin1String("localhost"))
                ++local;
            else
                ++byHost[host];
        } else if (fallback.match(line).hasMatch()) {
            ++notSent;
        }
    }

    const auto tr = [](const char *text) {
        return QCoreApplication::translate("CXDistccLog", text);
    };
    if (byHost.isEmpty() && local == 0)
        return tr("distcc: no compiles were needed");
    // Two compiles on a:3632, one on localhost and one warning give "distcc: compiles ran 2 on
    // a:3632, 1 on this machine (1 could not be sent and ran here instead)".
    QStringList parts;
    for (auto host = byHost.cbegin(); host != byHost.cend(); ++host)
        parts << tr("%1 on %2").arg(host.value()).arg(host.key());
    if (local > 0)
        parts << tr("%1 on this machine").arg(local);
    QString line = tr("distcc: compiles ran %1").arg(parts.join(QStringLiteral(", ")));
    if (notSent > 0)
        line += tr(" (%1 could not be sent and ran here instead)").arg(notSent);
    return line;
}

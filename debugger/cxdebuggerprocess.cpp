#include "cxdebuggerprocess.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
struct ProcessEntry
{
    qint64 parentId = 0;
    qint64 sessionId = 0;
};

// pid → parent and session, read from /proc/<pid>/stat.
QHash<qint64, ProcessEntry> processTable()
{
    QHash<qint64, ProcessEntry> table;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (!isNumber)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name is in parentheses and may itself hold blanks and parentheses.
        const int nameEnd = line.lastIndexOf(')');
        if (nameEnd < 0)
            continue;
        const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
        // state ppid pgrp session ...
        if (fields.size() < 4)
            continue;
        table.insert(pid, ProcessEntry{fields.at(1).toLongLong(), fields.at(3).toLongLong()});
    }
    return table;
}
} // namespace

CXDebuggerProcess::CXDebuggerProcess(QObject *parent) : CXGroupedProcess(parent)
{
    connect(this, &QProcess::started, this, [this]() { sessionId = processId(); });
}

CXDebuggerProcess::~CXDebuggerProcess()
{
    if (state() != QProcess::NotRunning)
        killWithSession();
}

void CXDebuggerProcess::killWithSession()
{
    const bool running = state() != QProcess::NotRunning;
    const qint64 leader = running && processId() > 0 ? processId() : sessionId;
    if (leader > 0) {
        const QHash<qint64, ProcessEntry> table = processTable();
        // Once lldb is reaped its number may belong to someone else; then its session is
        // not ours to end.
        if (running || !table.contains(leader)) {
            QSet<qint64> victims;
            for (auto it = table.cbegin(); it != table.cend(); ++it) {
                if (it.value().sessionId == leader)
                    victims.insert(it.key());
            }
            // Descendants that moved to a session of their own are still found by parent.
            bool grown = true;
            while (grown) {
                grown = false;
                for (auto it = table.cbegin(); it != table.cend(); ++it) {
                    const qint64 parent = it.value().parentId;
                    if ((parent == leader || victims.contains(parent)) &&
                        !victims.contains(it.key())) {
                        victims.insert(it.key());
                        grown = true;
                    }
                }
            }
            victims.remove(leader);
            victims.remove(static_cast<qint64>(::getpid()));
            for (const qint64 pid : qAsConst(victims))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
    if (running) {
        kill();
        waitForFinished(5000);
    }
}

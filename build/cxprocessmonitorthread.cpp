#include "cxprocessmonitorthread.h"
#include "cxtrace.h"

#include "cxguardedprocess.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>
#include <QProcess>
#include <QStringList>

namespace {
const int pollInterval = 5000;
const int pmapTimeout = 30000;
// pmap normally answers within milliseconds; its wait is sliced so that stop() is honoured.
const int pmapWaitSlice = 100;
} // namespace

CXProcessMonitorThread::CXProcessMonitorThread(QObject *parent) : QThread(parent) {}

void CXProcessMonitorThread::stop()
{
    requestInterruption();
    QMutexLocker locker(&stopMutex);
    stopping = true;
    stopCondition.wakeAll();
}

bool CXProcessMonitorThread::stopRequested()
{
    QMutexLocker locker(&stopMutex);
    return stopping;
}

bool CXProcessMonitorThread::pause(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    QMutexLocker locker(&stopMutex);
    // Loop because a wait may end spuriously before the deadline.
    while (!stopping && !deadline.hasExpired())
        stopCondition.wait(&stopMutex, deadline);
    return !stopping;
}

QByteArray CXProcessMonitorThread::readPmap()
{
    // The program itself, not the guard that runs it; it may not have been forked yet.
    const qint64 programPid = CXGuardedProcess::programProcessIdOf(pid);
    if (programPid <= 0)
        return QByteArray();
    CXGuardedProcess pmap;
    pmap.startGuarded(QStringLiteral("pmap"), {QStringLiteral("-d"), QString::number(programPid)});

    QDeadlineTimer deadline(pmapTimeout);
    while (pmap.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (stopRequested())
            break;
        pmap.waitForFinished(pmapWaitSlice);
    }
    if (pmap.state() != QProcess::NotRunning) {
        pmap.stopTreeAndWait();
        return QByteArray();
    }
    return pmap.readAllStandardOutput();
}

void CXProcessMonitorThread::run()
{
    static const QString marker = QStringLiteral("mapped: ");

    while (pause(pollInterval)) {
        QByteArray output = readPmap();
        const int nul = output.indexOf('\0');
        if (nul >= 0)
            output.truncate(nul);

        // No marker: pmap has nothing on this process (it has ended) or could not run.
        const QStringList parts = QString::fromUtf8(output).split(marker, Qt::KeepEmptyParts);
        if (parts.size() < 2 || stopRequested())
            break;

        qCDebug(lcTrace) << "mapped: " << parts.at(1);
        emit memoryUsageRead(pid, (marker + parts.at(1)).trimmed());
    }
}

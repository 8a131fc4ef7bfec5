#include "cxgroupedprocess.h"

#include <signal.h>
#include <unistd.h>

CXGroupedProcess::CXGroupedProcess(QObject *parent) : QProcess(parent) {}

void CXGroupedProcess::killGroup()
{
    if (state() == QProcess::NotRunning)
        return;
    // A group's id stays reserved while the group has members, so this cannot reach an
    // unrelated process.
    const qint64 pid = processId();
    if (pid > 0)
        ::kill(static_cast<pid_t>(-pid), SIGKILL);
    kill();
}

void CXGroupedProcess::setupChildProcess()
{
    // Runs in the forked child before exec; setsid() is async-signal-safe.
    ::setsid();
}

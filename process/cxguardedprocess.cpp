#include "cxguardedprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcProcess, "corvex.process", QtWarningMsg)

namespace {
const char guardName[] = "corvex-guard";
// The guard kills with SIGKILL and reaps at once; this only bounds a wait when it hangs.
const int guardGrace = 5000;
} // namespace

CXGuardedProcess::CXGuardedProcess(QObject *parent) : QProcess(parent) {}

CXGuardedProcess::~CXGuardedProcess()
{
    if (state() != QProcess::NotRunning)
        stopTreeAndWait(guardGrace);
}

QString CXGuardedProcess::guardProgram()
{
    static const QString found = [] {
        QStringList candidates;
        if (QCoreApplication::instance()) {
            const QString here = QCoreApplication::applicationDirPath();
            candidates << here + QLatin1Char('/') + QLatin1String(guardName)
                       << here + QStringLiteral("/../libexec/corvex-edit/") +
                              QLatin1String(guardName);
        }
#ifdef CORVEX_GUARD_BUILD_PATH
        candidates << QStringLiteral(CORVEX_GUARD_BUILD_PATH);
#endif
        for (const QString &candidate : qAsConst(candidates)) {
            const QFileInfo info(candidate);
            if (info.isFile() && info.isExecutable())
                return QDir::cleanPath(info.absoluteFilePath());
        }
        qCWarning(lcProcess) << "corvex-guard not found; children are not guarded";
        return QString();
    }();
    return found;
}

QString CXGuardedProcess::resolveProgram(const QString &program, const QString &workingDirectory)
{
    if (program.isEmpty())
        return QString();
    QString path;
    if (!program.contains(QLatin1Char('/')))
        path = QStandardPaths::findExecutable(program);
    else if (QFileInfo(program).isRelative())
        path = QDir(workingDirectory.isEmpty() ? QDir::currentPath() : workingDirectory)
                   .absoluteFilePath(program);
    else
        path = program;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isExecutable())
        return QString();
    return info.absoluteFilePath();
}

void CXGuardedProcess::startGuarded(const QString &program, const QStringList &arguments,
                                    OpenMode mode)
{
    requestedProgram = program;
    const QString guard = guardProgram();
    const QString resolved = resolveProgram(program, workingDirectory());
    // What cannot run is left to QProcess, which reports FailedToStart as it always does.
    guarded = !guard.isEmpty() && !resolved.isEmpty();
    if (!guarded) {
        start(program, arguments, mode);
        return;
    }
    QStringList guardArguments{QString::number(QCoreApplication::applicationPid()), resolved};
    guardArguments += arguments;
    qCDebug(lcProcess) << "guarded start" << resolved << arguments;
    start(guard, guardArguments, mode);
}

void CXGuardedProcess::setupChildProcess()
{
    // Runs in the forked child before exec, so only async-signal-safe calls. A stop request
    // that comes before the guard is ready stays pending across exec until the guard takes
    // it, instead of meeting the editor's own signal handlers in this copy of it.
    if (guarded) {
        sigset_t requests;
        sigemptyset(&requests);
        sigaddset(&requests, SIGTERM);
        sigaddset(&requests, SIGINT);
        sigaddset(&requests, SIGHUP);
        sigaddset(&requests, SIGQUIT);
        sigaddset(&requests, SIGCHLD);
        ::sigprocmask(SIG_BLOCK, &requests, nullptr);
    } else {
        // Unguarded children at least leave the editor's session, so that they can be
        // stopped as a group.
        ::setsid();
    }
}

void CXGuardedProcess::stopTree()
{
    if (state() == QProcess::NotRunning)
        return;
    // Until exec the child is a copy of the editor, with the editor's signal handlers; the
    // request waits the moment until the guard runs (it starts with the request blocked,
    // so a request that comes early stays pending for it).
    if (state() == QProcess::Starting && !waitForStarted(guardGrace)) {
        kill();
        return;
    }
    const qint64 pid = processId();
    if (pid <= 0) {
        kill();
        return;
    }
    if (guarded) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    } else {
        ::kill(static_cast<pid_t>(-pid), SIGKILL);
        kill();
    }
}

bool CXGuardedProcess::stopTreeAndWait(int milliseconds)
{
    if (state() == QProcess::NotRunning)
        return true;
    stopTree();
    if (waitForFinished(milliseconds))
        return true;
    // A guard that does not answer is killed itself: its program dies with it at least.
    qCWarning(lcProcess) << "guard did not stop in time; killing it" << processId();
    kill();
    return waitForFinished(1000);
}

qint64 CXGuardedProcess::programProcessId() const
{
    const qint64 pid = processId();
    if (pid <= 0 || state() != QProcess::Running)
        return 0;
    return guarded ? programProcessIdOf(pid) : pid;
}

qint64 CXGuardedProcess::programProcessIdOf(qint64 pid)
{
    if (pid <= 0)
        return 0;
    QFile command(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!command.open(QIODevice::ReadOnly))
        return 0;
    // The kernel keeps the first 15 bytes of the name.
    if (command.readAll().trimmed() != QByteArray(guardName).left(15))
        return pid;
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    // Children are listed in the order they came; the first is the program, orphans the
    // guard adopted come after it.
    const QList<QByteArray> ids = children.readAll().simplified().split(' ');
    return ids.isEmpty() ? 0 : ids.first().toLongLong();
}

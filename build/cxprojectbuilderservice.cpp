#include "cxprojectbuilderservice.h"

#include "cxguardedprocess.h"
#include "cxprocessmonitorthread.h"
#include "cxproject.h"
#include "cxprojectpaths.h"
#include "cxstate.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringList>
#include <QTextCodec>
#include <QThread>

#include <initializer_list>

namespace {
// A SIGKILLed child normally ends at once; this only bounds the wait when the window closes.
const int killWait = 5000;

std::shared_ptr<CXForwardStateMachine> makeChain(std::initializer_list<const char *> names,
                                                 CXForwardStateMachineDelegate *delegate)
{
    std::shared_ptr<CXState> first;
    std::shared_ptr<CXState> last;
    for (const char *name : names) {
        auto state = std::make_shared<CXState>(std::make_shared<QByteArray>(name));
        if (last)
            last->nextState = state;
        else
            first = state;
        last = state;
    }
    return std::make_shared<CXForwardStateMachine>(first, delegate);
}

bool hasText(const std::shared_ptr<QByteArray> &text)
{
    return text && !text->isEmpty();
}

void killProcess(QProcess *process)
{
    if (auto *guarded = qobject_cast<CXGuardedProcess *>(process))
        guarded->stopTree();
    else
        process->kill();
}

QString programName(const QProcess *process)
{
    if (const auto *guarded = qobject_cast<const CXGuardedProcess *>(process))
        return guarded->programName();
    return process->program();
}

QString projectDirectoryOf(const std::shared_ptr<CXProject> &project)
{
    return project && hasText(project->directoryPath) ? QString::fromUtf8(*project->directoryPath)
                                                      : QString();
}

QString markerPath(const QString &buildDirectory)
{
    return buildDirectory + QLatin1Char('/') + CXProjectPaths::buildMarkerFileName();
}

// A build directory is the editor's own when its configure created it: a real directory
// (a link may lead out of the project) holding the marker written then.
bool isOwnBuildDirectory(const QString &buildDirectory)
{
    const QFileInfo directory(buildDirectory);
    const QFileInfo marker(markerPath(buildDirectory));
    return directory.isDir() && !directory.isSymLink() && marker.isFile() && !marker.isSymLink();
}

bool writeMarker(const QString &buildDirectory)
{
    QSaveFile marker(markerPath(buildDirectory));
    const QByteArray text = "This directory was made by Corvex-Edit; Clean empties it.\n";
    return marker.open(QIODevice::WriteOnly) && marker.write(text) == text.size() &&
           marker.commit();
}

// Everything in the directory but the marker. Links inside are removed themselves, never
// followed, so nothing outside the directory is touched.
void emptyBuildDirectory(const QString &buildDirectory)
{
    QDir directory(buildDirectory);
    const QFileInfoList entries = directory.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                          QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == CXProjectPaths::buildMarkerFileName())
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}
} // namespace

CXProjectBuilderService::CXProjectBuilderService(QObject *parent) : QObject(parent)
{
    buildStateMachine = makeChain({"premake", "make"}, this);
    configureStateMachine = makeChain({"premake"}, this);
    buildAndRunStateMachine = makeChain({"premake", "make", "run"}, this);
    cleanAndBuildStateMachine = makeChain({"clean", "premake", "make"}, this);
}

CXProjectBuilderService::~CXProjectBuilderService()
{
    // The window is closing: neither the tools nor the user's program may outlive it.
    if (process) {
        retireProcess(process);
        process = nullptr;
    }
    for (const QPointer<QProcess> &retired : qAsConst(retiredProcesses)) {
        if (!retired)
            continue;
        if (retired->state() != QProcess::NotRunning) {
            killProcess(retired);
            retired->waitForFinished(killWait);
        }
        delete retired.data();
    }

    for (CXProcessMonitorThread *thread : qAsConst(processMonitorThreads))
        thread->stop();
    for (CXProcessMonitorThread *thread : qAsConst(processMonitorThreads)) {
        thread->wait();
        delete thread;
    }
}

void CXProjectBuilderService::build()
{
    performWithStateMachine(buildStateMachine);
}

void CXProjectBuilderService::configure()
{
    performWithStateMachine(configureStateMachine);
}

void CXProjectBuilderService::buildAndRun()
{
    performWithStateMachine(buildAndRunStateMachine);
}

void CXProjectBuilderService::cleanAndBuild()
{
    performWithStateMachine(cleanAndBuildStateMachine);
}

void CXProjectBuilderService::clean()
{
    if (!project || !hasText(project->directoryPath))
        return;

    // make must not go on writing into the tree that is being deleted.
    stopRunningProcess();

    // Only the build directory is ever emptied, and only one that the editor made: the
    // sources, a hand-written Makefile beside them and a directory of the user's that
    // happens to carry the name all stay as they are.
    const QString directory = buildDirectoryPath();
    const QFileInfo info(directory);
    if (isOwnBuildDirectory(directory))
        emptyBuildDirectory(directory);
    else if (info.exists() || info.isSymLink())
        reportMessage(tr("Clean left %1 as it is: it was not made by Corvex-Edit (it has no %2).")
                          .arg(CXProjectPaths::displayPath(projectDirectoryOf(project), directory),
                               CXProjectPaths::buildMarkerFileName()));

    // Clean is synchronous, so the next step of the current chain starts right here.
    if (const std::shared_ptr<CXForwardStateMachine> machine = currentStateMachine)
        machine->runNextState();
}

void CXProjectBuilderService::runProjectExecutable()
{
    run();
}

void CXProjectBuilderService::killProjectExecutable()
{
    if (!process)
        return;
    QProcess *killed = process;
    process = nullptr;
    retireProcess(killed);
}

bool CXProjectBuilderService::writeExecutableInput(const QByteArray &bytes)
{
    // The program's own standard input: the guard hands it on unchanged.
    if (!executableProcess || executableProcess->state() != QProcess::Running ||
        !executableProcess->isWritable())
        return false;
    return executableProcess->write(bytes) == bytes.size();
}

bool CXProjectBuilderService::closeExecutableInput()
{
    if (!executableProcess || executableProcess->state() != QProcess::Running ||
        !executableProcess->isWritable())
        return false;
    executableProcess->closeWriteChannel();
    return true;
}

bool CXProjectBuilderService::resolveProjectExecutableIfNeeded(std::shared_ptr<CXProject> project)
{
    if (!project)
        return false;

    if (!project->executablePath || project->executablePath->isEmpty()) {
        // The programs are in the build directory; before the first build there is none.
        QString directory = projectDirectoryOf(project);
        const QString build = buildDirectoryPathOf(project);
        if (!directory.isEmpty() && QFileInfo(build).isDir())
            directory = build;
        const QString chosen =
            QFileDialog::getOpenFileName(nullptr, QObject::tr("Select file to run"), directory);
        if (chosen.isEmpty())
            return false;

        QStringList parts = chosen.split(QLatin1Char('/'), Qt::KeepEmptyParts);
        parts.removeLast();
        project->executableDirectoryPath =
            std::make_shared<QByteArray>(parts.join(QLatin1Char('/')).toUtf8());
        project->executablePath = std::make_shared<QByteArray>(chosen.toUtf8());
    }

    return project->executablePath && !project->executablePath->isEmpty();
}

void CXProjectBuilderService::performWithStateMachine(
    std::shared_ptr<CXForwardStateMachine> stateMachine)
{
    stopRunningProcess();
    currentStateMachine = stateMachine;
    if (!stateMachine)
        return;
    stateMachine->reset();
    stateMachine->runNextState();
}

void CXProjectBuilderService::premake()
{
    if (!project || !hasText(project->directoryPath))
        return;

    const QString source = projectDirectoryOf(project);
    const QString build = buildDirectoryPath();
    if (!prepareBuildDirectory(build))
        return;
    reportInSourceCacheOnce(source);

    CXGuardedProcess *premakeProcess = createProcess(build);
    // Nothing after start(): a start failure may already have moved the service on.
    premakeProcess->startGuarded(QStringLiteral("cmake"), configureArguments(source, build));
}

QStringList CXProjectBuilderService::configureArguments(const QString &source,
                                                        const QString &build) const
{
    return {QStringLiteral("-S"),
            source,
            QStringLiteral("-B"),
            build,
            QStringLiteral("-DCMAKE_BUILD_TYPE=") + buildType(),
            QStringLiteral("-DCMAKE_EXPORT_COMPILE_COMMANDS=ON")};
}

bool CXProjectBuilderService::prepareBuildDirectory(const QString &build)
{
    const QFileInfo info(build);
    if (info.exists() || info.isSymLink())
        return true; // the editor's, or the user's to configure into as they set it up
    if (!QDir().mkpath(build) || !writeMarker(build)) {
        reportLine(tr("Could not create the build directory %1.").arg(build));
        stepDidFail();
        return false;
    }
    return true;
}

void CXProjectBuilderService::reportInSourceCacheOnce(const QString &source)
{
    // An earlier in-source build's cache does no harm to a build elsewhere, but it makes
    // plain "cmake ." in the sources configure in place again.
    static QSet<QString> reported;
    if (!QFileInfo(source + QStringLiteral("/CMakeCache.txt")).isFile() ||
        reported.contains(source))
        return;
    reported.insert(source);
    reportLine(
        tr("%1 is left from an earlier build in the source tree; the build uses %2 "
           "and the old file can be removed.")
            .arg(CXProjectPaths::displayPath(source, source + QStringLiteral("/CMakeCache.txt")),
                 CXProjectPaths::displayPath(source, buildDirectoryPath())));
}

QString CXProjectBuilderService::buildType() const
{
    return QStringLiteral("Debug");
}

QString CXProjectBuilderService::buildDirectoryPath() const
{
    return buildDirectoryPathOf(project);
}

QString CXProjectBuilderService::buildDirectoryPathOf(const std::shared_ptr<CXProject> &project)
{
    const QString source = projectDirectoryOf(project);
    return source.isEmpty() ? QString()
                            : CXProjectPaths::buildDirectoryPath(source, QStringLiteral("Debug"));
}

void CXProjectBuilderService::make()
{
    if (!project || !hasText(project->directoryPath))
        return;

    CXGuardedProcess *makeProcess = createProcess(buildDirectoryPath());

    // Use every core, and keep each target's messages together so that parallel compilers
    // never interleave mid-line. A MAKEFLAGS of the user's own wins.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("MAKEFLAGS")))
        environment.insert(QStringLiteral("MAKEFLAGS"),
                           QStringLiteral("-j%1 -Otarget").arg(QThread::idealThreadCount()));
    makeProcess->setProcessEnvironment(environment);

    makeProcess->startGuarded(QStringLiteral("make"), {});
}

void CXProjectBuilderService::run()
{
    if (!resolveProjectExecutableIfNeeded(project))
        return;

    const QString directory = project->executableDirectoryPath
                                  ? QString::fromUtf8(*project->executableDirectoryPath)
                                  : QString();
    CXGuardedProcess *runProcess = createProcess(directory);
    executableProcess = runProcess;
    // The path is the program itself, never split: a path with blanks must run.
    runProcess->startGuarded(QString::fromUtf8(*project->executablePath), {});
}

void CXProjectBuilderService::forwardStateMachineDidStartState(
    std::shared_ptr<CXForwardStateMachine> machine, std::shared_ptr<CXState> state)
{
    qDebug() << "CXProjectService forwardStateMachineDidStartState call"
             << static_cast<const void *>(machine.get()) << " ; "
             << static_cast<const void *>(state.get());

    if (!state || !state->stateName)
        return;
    const QByteArray &name = *state->stateName;
    if (name == "clean")
        clean();
    else if (name == "premake")
        premake();
    else if (name == "make")
        make();
    else if (name == "run")
        run();
}

void CXProjectBuilderService::forwardStateMachineDidFinish(std::shared_ptr<CXForwardStateMachine>)
{
    qDebug() << "CXProjectService forwardStateMachineDidFinish call";
    currentStateMachine.reset();
    if (delegate)
        delegate->projectBuilderServiceDidFinishPerformance(this);
}

void CXProjectBuilderService::readyReadStandardOutput()
{
    if (!process)
        return;

    QByteArray bytes = process->readAllStandardOutput();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    forwardOutput(outputDecoder->toUnicode(bytes));
}

void CXProjectBuilderService::stateChanged(QProcess::ProcessState newState)
{
    if (!process)
        return;

    switch (newState) {
    case QProcess::Running:
        processDidStart = true;
        startProcessMonitor(process->processId());
        break;
    case QProcess::NotRunning:
        executableDidEnd(process);
        // A process that never ran is reported by errorOccurred(), which follows.
        if (processDidStart)
            processDidEnd();
        break;
    case QProcess::Starting:
        break;
    }
}

void CXProjectBuilderService::errorOccurred(QProcess::ProcessError error)
{
    if (!process || error != QProcess::FailedToStart)
        return;

    reportLine(tr("Could not start \"%1\": %2").arg(programName(process), process->errorString()));
    stepDidFail();
}

void CXProjectBuilderService::processDidEnd()
{
    // A crash has no meaningful exit code: it is a failure whatever the code says.
    if (process->exitStatus() == QProcess::CrashExit) {
        reportLine(tr("\"%1\" crashed.").arg(programName(process)));
        stepDidFail();
        return;
    }

    const std::shared_ptr<CXForwardStateMachine> machine = currentStateMachine;
    if (!machine)
        return;
    if (process->exitCode() == 0)
        machine->runNextState();
    else if (delegate)
        delegate->projectBuilderServiceDidFinishPerformance(this);
}

void CXProjectBuilderService::stepDidFail()
{
    // The machine stays on the failed step, as after a non-zero exit code.
    if (currentStateMachine && delegate)
        delegate->projectBuilderServiceDidFinishPerformance(this);
}

void CXProjectBuilderService::reportMessage(const QString &message)
{
    if (delegate)
        delegate->projectBuilderServiceDidFailWithMessage(this, message);
}

void CXProjectBuilderService::reportLine(const QString &line)
{
    forwardOutput((outputEndsLine ? QString() : QStringLiteral("\n")) + line + QLatin1Char('\n'));
}

void CXProjectBuilderService::forwardOutput(const QString &text)
{
    if (text.isEmpty())
        return;
    outputEndsLine = text.endsWith(QLatin1Char('\n'));
    if (delegate)
        delegate->projectBuilderServiceDidGetProcessOutput(this, text);
}

CXGuardedProcess *CXProjectBuilderService::createProcess(const QString &workingDirectory)
{
    stopRunningProcess();
    if (process) {
        retireProcess(process);
        process = nullptr;
    }

    auto *created = new CXGuardedProcess;
    created->setProcessChannelMode(QProcess::MergedChannels);
    created->setWorkingDirectory(workingDirectory);
    connect(created, &QProcess::readyReadStandardOutput, this,
            &CXProjectBuilderService::readyReadStandardOutput);
    connect(created, &QProcess::stateChanged, this, &CXProjectBuilderService::stateChanged);
    connect(created, &QProcess::errorOccurred, this, &CXProjectBuilderService::errorOccurred);

    process = created;
    processDidStart = false;
    outputDecoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder());
    return created;
}

void CXProjectBuilderService::stopRunningProcess()
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    QProcess *running = process;
    process = nullptr;
    retireProcess(running);
}

void CXProjectBuilderService::retireProcess(QProcess *retired)
{
    executableDidEnd(retired);
    retired->disconnect(this);
    retiredProcesses.removeAll(QPointer<QProcess>());

    if (retired->state() == QProcess::NotRunning) {
        retired->deleteLater();
    } else {
        // Deleted once reaped, so that its destructor never has to wait for it.
        connect(retired, &QProcess::stateChanged, retired, [retired](QProcess::ProcessState state) {
            if (state == QProcess::NotRunning)
                retired->deleteLater();
        });
        killProcess(retired);
    }
    retiredProcesses.append(retired);
}

void CXProjectBuilderService::startProcessMonitor(qint64 pid)
{
    auto *thread = new CXProcessMonitorThread;
    thread->pid = pid;
    connect(thread, &QThread::finished, this, [this, thread] { disposeOfProcessMonitor(thread); });
    // Emitted on the monitor's thread, so delivered here through the event loop.
    connect(thread, &CXProcessMonitorThread::memoryUsageRead, this,
            &CXProjectBuilderService::processMonitorDidRead);
    processMonitorThreads.append(thread);
    processMonitorThread = thread;
    thread->start(QThread::InheritPriority);
}

void CXProjectBuilderService::processMonitorDidRead(qint64 pid, const QString &summary)
{
    if (!executableProcess || executableProcess->processId() != pid || !delegate)
        return;
    // pmap's summary reads "mapped: 1234K    writeable/private: 56K    shared: 0K".
    static const QRegularExpression figures(
        QStringLiteral("mapped: (\\S+)\\s+writeable/private: (\\S+)\\s+shared: (\\S+)"));
    const QRegularExpressionMatch match = figures.match(summary);
    const QString name = QFileInfo(programName(executableProcess)).fileName();
    const QString reading =
        match.hasMatch() ? tr("%1: %2 mapped, %3 private, %4 shared")
                               .arg(name, match.captured(1), match.captured(2), match.captured(3))
                         : name + QStringLiteral(": ") + summary;
    delegate->projectBuilderServiceDidReadExecutableMemoryUsage(this, reading);
}

void CXProjectBuilderService::executableDidEnd(QProcess *ended)
{
    if (!ended || ended != executableProcess)
        return;
    executableProcess = nullptr;
    if (delegate)
        delegate->projectBuilderServiceDidEndExecutable(this);
}

void CXProjectBuilderService::disposeOfProcessMonitor(CXProcessMonitorThread *thread)
{
    processMonitorThreads.removeOne(thread);
    if (processMonitorThread == thread)
        processMonitorThread = nullptr;
    thread->wait();
    thread->deleteLater();
}

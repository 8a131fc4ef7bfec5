#include "cxprojectbuilderservice.h"
#include "cxtrace.h"

#include "cxbuildprogress.h"
#include "cxbytes.h"
#include "cxdistcclog.h"
#include "cxguardedprocess.h"
#include "cxprocessmonitorthread.h"
#include "cxproject.h"
#include "cxprojectpaths.h"
#include "cxshellwords.h"
#include "cxstate.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QTextCodec>
#include <QThread>
#include <algorithm>

#include <cstring>
#include <initializer_list>

Q_LOGGING_CATEGORY(lcBuild, "corvex.build", QtWarningMsg)

namespace {
// In milliseconds, as QTimer takes it: the running program's memory is sampled once a second.
const int memoryInterval = 1000;
const QString distccLogName = QStringLiteral(".corvex-edit-distcc.log");
const QString configureKey = QStringLiteral("configure");

// Links the names in the order given and returns a machine that has not started. {"premake",
// "make"} gives premake followed by make; runNextState() on make finds no successor and reports
// the chain as finished.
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
    // isDir() and isFile() follow links, so a link to a directory or to a marker elsewhere would
    // pass them; the isSymLink() tests rule that out.
    return directory.isDir() && !directory.isSymLink() && marker.isFile() && !marker.isSymLink();
}

// The marker also records the configure that last succeeded there, so that a build with
// the same settings need not run cmake again.
bool writeMarker(const QString &buildDirectory, const QStringList &configuration)
{
    QJsonObject object;
    object.insert(QStringLiteral("about"),
                  QStringLiteral("Made by Corvex-Edit, whose Clean empties this directory."));
    // Without arguments the key is left out. markerConfiguration() then gives an empty list, which
    // never equals a real argument list, so the next premake() runs cmake.
    if (!configuration.isEmpty())
        object.insert(configureKey, QJsonArray::fromStringList(configuration));
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
    // leaves the previous marker whole.
    QSaveFile marker(markerPath(buildDirectory));
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    return marker.open(QIODevice::WriteOnly) && marker.write(text) == text.size() &&
           marker.commit();
}

QStringList markerConfiguration(const QString &buildDirectory)
{
    QFile marker(markerPath(buildDirectory));
    if (!marker.open(QIODevice::ReadOnly))
        return {};
    QStringList configuration;
    // A malformed marker needs no check of its own: each call in this chain gives an empty value
    // when the one before it found nothing, and the result is an empty list.
    const QJsonArray arguments =
        QJsonDocument::fromJson(marker.readAll()).object().value(configureKey).toArray();
    for (const QJsonValue &argument : arguments)
        configuration << argument.toString();
    return configuration;
}

// Everything in the directory but the marker. Links inside are removed themselves, never
// followed, so nothing outside the directory is touched.
void emptyBuildDirectory(const QString &buildDirectory)
{
    QDir directory(buildDirectory);
    // Hidden takes in names with a leading dot, such as CMake's own .cmake directory, and System
    // takes in sockets, pipes and broken links. Without them a directory would look emptied while
    // old state stayed behind.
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

// The generator a configured directory was made with ("Ninja", "Unix Makefiles").
QString cachedGenerator(const QString &buildDirectory)
{
    QFile cache(buildDirectory + QStringLiteral("/CMakeCache.txt"));
    if (!cache.open(QIODevice::ReadOnly))
        return QString();
    static const QByteArray key = "CMAKE_GENERATOR:INTERNAL=";
    while (!cache.atEnd()) {
        // trimmed() takes off the line end, so "CMAKE_GENERATOR:INTERNAL=Ninja" and its newline
        // give exactly "Ninja", which premake() compares with generatorFor().
        const QByteArray line = cache.readLine().trimmed();
        if (line.startsWith(key))
            return QString::fromUtf8(line.mid(key.size()));
    }
    return QString();
}

// Decided by the files on disk and not by the settings, so that the tool started fits what cmake
// generated there, also in a directory that the user configured.
bool usesNinjaFiles(const QString &buildDirectory)
{
    return QFileInfo(buildDirectory + QStringLiteral("/build.ninja")).isFile();
}

// Searches PATH anew at each call, so a tool that is installed while the editor runs counts from
// the next build on.
bool installed(const char *tool)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty();
}

// strsignal() is asked only about positive numbers. On Linux 11 gives "Segmentation fault" in an
// English locale; 0 gives "signal 0".
QString signalName(int number)
{
    const char *name = number > 0 ? ::strsignal(number) : nullptr;
    return name ? QString::fromLocal8Bit(name) : QStringLiteral("signal %1").arg(number);
}

// Nothing when the process is gone or its status has no VmRSS line, as with a zombie; the caller
// then skips the sample.
std::optional<qint64> residentBytesOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "VmRSS:	    1234 kB"
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("VmRSS:"))
            continue;
        // mid(6) drops "VmRSS:" and simplified() reduces the tab and blanks, so the example splits
        // into "1234" and "kB" and the result is 1234 * 1024 = 1263616 bytes.
        const QList<QByteArray> fields = line.mid(6).simplified().split(' ');
        bool ok = false;
        const qint64 kilobytes = fields.value(0).toLongLong(&ok);
        if (ok)
            return kilobytes * 1024;
    }
    return std::nullopt;
}

void setExecutable(const std::shared_ptr<CXProject> &project, const QString &path)
{
    // "/p/build/app" splits into "", "p", "build" and "app". The empty first part must be kept: it
    // gives the joined directory "/p/build" its leading slash.
    QStringList parts = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    parts.removeLast();
    project->executableDirectoryPath =
        std::make_shared<QByteArray>(parts.join(QLatin1Char('/')).toUtf8());
    project->executablePath = std::make_shared<QByteArray>(path.toUtf8());
}

// Stores the choice in the project and, when the project has a settings file, on disk. An
// unchanged name returns early and writes no file. A failed write is only logged, and the choice
// still holds in memory. An empty name forgets the choice.
void rememberRunTarget(const std::shared_ptr<CXProject> &project, const QString &name)
{
    if (project->settings.runTarget() == name)
        return;
    project->settings.setRunTarget(name);
    QString error;
    if (!project->settingsFilePath.isEmpty() &&
        !project->settings.write(project->settingsFilePath, &error))
        qCWarning(lcBuild) << error;
}

std::optional<CXCMakeTarget> targetNamed(const QList<CXCMakeTarget> &targets, const QString &name)
{
    for (const CXCMakeTarget &target : targets)
        if (target.name == name)
            return target;
    return std::nullopt;
}
} // namespace

CXProjectBuilderService::CXProjectBuilderService(QObject *parent) : QObject(parent)
{
    buildStateMachine = makeChain({"premake", "make"}, this);
    configureStateMachine = makeChain({"premake"}, this);
    buildAndRunStateMachine = makeChain({"premake", "make", "run"}, this);
    cleanAndBuildStateMachine = makeChain({"clean", "premake", "make"}, this);
    cleanStateMachine = makeChain({"clean"}, this);
    runStateMachine = makeChain({"run"}, this);

    memoryTimer.setInterval(memoryInterval);
    connect(&memoryTimer, &QTimer::timeout, this, &CXProjectBuilderService::sampleExecutableMemory);
}

CXProjectBuilderService::~CXProjectBuilderService()
{
    memoryTimer.stop();
    // Nobody hears of the requests any more: the window is closing.
    queue.clear();
    currentRequesters.clear();
    // Neither the tools nor the user's program may outlive the window: the current child
    // and the retired ones are children of this object, and each stops its tree and waits
    // for it when it goes.
    if (process) {
        process->disconnect(this);
        executableProcess = nullptr;
        delete process;
        process = nullptr;
    }
    qDeleteAll(findChildren<CXGuardedProcess *>(QString(), Qt::FindDirectChildrenOnly));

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

bool CXProjectBuilderService::cleanAndBuild(CXProjectBuilderServiceDelegate *requester)
{
    return performWithStateMachine(cleanAndBuildStateMachine, requester);
}

void CXProjectBuilderService::clean()
{
    performWithStateMachine(cleanStateMachine);
}

void CXProjectBuilderService::emptyOwnBuildDirectory()
{
    // Only the build directory is ever emptied, and only one that the editor made: the
    // sources, a hand-written Makefile beside them and a directory of the user's that
    // happens to carry the name all stay as they are.
    const QString directory = buildDirectoryPath();
    const QFileInfo info(directory);
    if (isOwnBuildDirectory(directory)) {
        emptyBuildDirectory(directory);
        writeMarker(directory, {});
    } else if (info.exists() || info.isSymLink()) {
        reportMessage(tr("Clean left %1 as it is: it was not made by Corvex-Edit (it has no %2).")
                          .arg(CXProjectPaths::displayPath(projectDirectoryOf(project), directory),
                               CXProjectPaths::buildMarkerFileName()));
    }
}

void CXProjectBuilderService::runProjectExecutable()
{
    performWithStateMachine(runStateMachine);
}

void CXProjectBuilderService::killProjectExecutable()
{
    if (building) {
        reportLine(tr("Build stopped after %1").arg(elapsedText()));
        setBuildProgress(false, std::nullopt);
    }
    dropWaitingRequests();
    if (process) {
        CXGuardedProcess *killed = process;
        // The program's end is said as every result is; a killed one says nothing itself.
        if (killed == executableProcess && killed->state() != QProcess::NotRunning)
            reportLine(tr("%1 killed").arg(QFileInfo(killed->programName()).fileName()));
        process = nullptr;
        retireProcess(killed);
    }
    if (!currentStateMachine)
        return;
    // The chain ends here; who asked for it hears that it did not run to its end.
    const QList<CXProjectBuilderServiceDelegate *> requesters =
        std::exchange(currentRequesters, {});
    for (CXProjectBuilderServiceDelegate *requester : requesters)
        requester->projectBuilderServiceDidDropRequest(this);
    finishChain(false);
}

void CXProjectBuilderService::stopBuildDirectoryWork()
{
    if (isBusy())
        killProjectExecutable();
    else
        dropWaitingRequests();
}

bool CXProjectBuilderService::writeExecutableInput(const QByteArray &bytes)
{
    // The program's own standard input: the guard hands it on unchanged.
    if (!executableProcess || executableProcess->state() != QProcess::Running ||
        !executableProcess->isWritable())
        return false;
    // QProcess buffers the bytes and sends them from the event loop, so true means that they were
    // accepted, not that the program has read them.
    return executableProcess->write(bytes) == bytes.size();
}

bool CXProjectBuilderService::closeExecutableInput()
{
    if (!executableProcess || executableProcess->state() != QProcess::Running ||
        !executableProcess->isWritable())
        return false;
    // Bytes written earlier are still sent before the channel closes; after them the program reads
    // end of file.
    executableProcess->closeWriteChannel();
    return true;
}

bool CXProjectBuilderService::resolveProjectExecutableIfNeeded(std::shared_ptr<CXProject> project)
{
    if (!project)
        return false;

    const QString build = buildDirectoryPathOf(project);
    const QList<CXCMakeTarget> targets = executableTargetsOf(project);
    const QString chosen = project->settings.runTarget();
    if (!chosen.isEmpty()) {
        const std::optional<CXCMakeTarget> target = targetNamed(targets, chosen);
        if (target && QFileInfo(target->artifactPath).isFile()) {
            setExecutable(project, target->artifactPath);
            return true;
        }
        // A target the project no longer has is forgotten, and the user asked again.
        if (!target && CXCMakeFileApi::hasReply(build))
            rememberRunTarget(project, QString());
    }
    if (hasText(project->executablePath)) {
        // The program taken because it was the only one is asked about again once the
        // project has more, as it is after a restart.
        const QString current = QString::fromUtf8(*project->executablePath);
        const bool takenAsTheOnlyOne =
            chosen.isEmpty() && targets.size() > 1 &&
            std::any_of(targets.cbegin(), targets.cend(), [&](const CXCMakeTarget &target) {
                return QFileInfo(target.artifactPath) == QFileInfo(current);
            });
        if (!takenAsTheOnlyOne)
            return true;
        project->executablePath.reset();
        project->executableDirectoryPath.reset();
    }

    // The chosen target or the only one, once it is built.
    std::optional<CXCMakeTarget> target = targetNamed(targets, project->settings.runTarget());
    if (!target && targets.size() == 1)
        target = targets.first();
    if (target && QFileInfo(target->artifactPath).isFile()) {
        setExecutable(project, target->artifactPath);
        return true;
    }
    return false;
}

CXProgramChoice CXProjectBuilderService::programChoiceOf(const std::shared_ptr<CXProject> &project)
{
    CXProgramChoice choice;
    if (!project || resolveProjectExecutableIfNeeded(project))
        return choice;
    const QList<CXCMakeTarget> targets = executableTargetsOf(project);
    if (!targetNamed(targets, project->settings.runTarget()) && targets.size() > 1) {
        choice.need = CXProgramChoice::Need::Target;
        for (const CXCMakeTarget &candidate : targets)
            choice.targetNames << candidate.name;
        choice.targetNames.sort();
        return choice;
    }
    // The programs are in the build directory; before the first build there is none.
    choice.need = CXProgramChoice::Need::File;
    const QString build = buildDirectoryPathOf(project);
    choice.startDirectory = QFileInfo(build).isDir() ? build : projectDirectoryOf(project);
    return choice;
}

bool CXProjectBuilderService::chooseProgramTarget(const std::shared_ptr<CXProject> &project,
                                                  const QString &name)
{
    if (!project)
        return false;
    const std::optional<CXCMakeTarget> target = targetNamed(executableTargetsOf(project), name);
    if (!target)
        return false;
    rememberRunTarget(project, target->name);
    if (!QFileInfo(target->artifactPath).isFile())
        return false;
    setExecutable(project, target->artifactPath);
    return true;
}

void CXProjectBuilderService::chooseProgramFile(const std::shared_ptr<CXProject> &project,
                                                const QString &path)
{
    if (!project || path.isEmpty())
        return;
    setExecutable(project, path);
    for (const CXCMakeTarget &candidate : executableTargetsOf(project))
        if (QFileInfo(candidate.artifactPath) == QFileInfo(path))
            rememberRunTarget(project, candidate.name);
}

// Puts together program, arguments, directory and environment without starting anything. error may
// be null; when given, it is set whenever nothing is returned. Whether the working directory
// exists is left for the caller to check, as run() does.
std::optional<CXRunConfiguration>
CXProjectBuilderService::runConfigurationOf(const std::shared_ptr<CXProject> &project,
                                            QString *error)
{
    if (!project || !hasText(project->executablePath)) {
        if (error)
            *error = tr("There is no program to run.");
        return std::nullopt;
    }
    const CXProjectSettings &settings = project->settings;
    CXRunConfiguration configuration;
    configuration.program = QString::fromUtf8(*project->executablePath);

    QString reason;
    const std::optional<QStringList> arguments =
        CXShellWords::split(settings.runArguments(), &reason);
    if (!arguments) {
        if (error)
            *error =
                tr("The program's arguments in the build settings cannot be used: %1.").arg(reason);
        return std::nullopt;
    }
    configuration.arguments = *arguments;

    const QString projectDirectory = projectDirectoryOf(project);
    const QString build = buildDirectoryPathOf(project);
    // The setting comes first, then the build directory if it exists, then the program's own
    // directory. If none applies the path stays empty, and QProcess starts the program in the
    // editor's current directory.
    if (!settings.runWorkingDirectory().isEmpty())
        configuration.workingDirectory =
            CXProjectPaths::absolutePath(projectDirectory, settings.runWorkingDirectory());
    else if (!build.isEmpty() && QFileInfo(build).isDir())
        configuration.workingDirectory = build;
    else if (project->executableDirectoryPath)
        configuration.workingDirectory = QString::fromUtf8(*project->executableDirectoryPath);

    configuration.environment = QProcessEnvironment::systemEnvironment();
    // insert() replaces a value of the same name, so the project's variables win over those the
    // editor inherited.
    const QMap<QString, QString> variables = settings.runEnvironment();
    for (auto variable = variables.cbegin(); variable != variables.cend(); ++variable)
        configuration.environment.insert(variable.key(), variable.value());
    return configuration;
}

QString CXProjectBuilderService::buildType() const
{
    return project ? project->settings.buildType() : QStringLiteral("Debug");
}

QString CXProjectBuilderService::buildDirectoryPath() const
{
    return buildDirectoryPathOf(project);
}

// Empty without a project directory. Callers must test for that, because appending
// "/CMakeCache.txt" to an empty path would name a file at the root of the file system.
QString CXProjectBuilderService::buildDirectoryPathOf(const std::shared_ptr<CXProject> &project)
{
    const QString source = projectDirectoryOf(project);
    return source.isEmpty()
               ? QString()
               : CXProjectPaths::buildDirectoryPath(source, project->settings.buildType());
}

QList<CXCMakeTarget>
CXProjectBuilderService::executableTargetsOf(const std::shared_ptr<CXProject> &project)
{
    const QString build = buildDirectoryPathOf(project);
    if (build.isEmpty())
        return {};
    return CXCMakeFileApi::executableTargets(build, project->settings.buildType());
}

bool CXProjectBuilderService::ninjaInstalled()
{
    return installed("ninja");
}

bool CXProjectBuilderService::ccacheInstalled()
{
    return installed("ccache");
}

bool CXProjectBuilderService::distccInstalled()
{
    return installed("distcc");
}

bool CXProjectBuilderService::usesCcache() const
{
    // A setting that was never made counts as on, so ccache is used wherever it is installed
    // unless the project turns it off.
    return project && project->settings.useCcache().value_or(true) && ccacheInstalled();
}

bool CXProjectBuilderService::usesDistcc() const
{
    // A host list of nothing but blanks counts as no hosts.
    return project && !project->settings.distccHosts().trimmed().isEmpty() && distccInstalled();
}

bool CXProjectBuilderService::runsProgramOnly() const
{
    return currentStateMachine && currentStateMachine->currentState &&
           currentStateMachine->currentState->stateName &&
           *currentStateMachine->currentState->stateName == "run";
}

bool CXProjectBuilderService::isBusy() const
{
    return currentStateMachine && !runsProgramOnly();
}

QString
CXProjectBuilderService::chainName(const std::shared_ptr<CXForwardStateMachine> &machine) const
{
    if (machine == configureStateMachine)
        return tr("the configure");
    if (machine == cleanAndBuildStateMachine)
        return tr("Perform Diagnostics");
    if (machine == cleanStateMachine)
        return tr("the clean");
    if (machine == runStateMachine)
        return tr("the program");
    return tr("the build");
}

bool CXProjectBuilderService::performWithStateMachine(
    std::shared_ptr<CXForwardStateMachine> stateMachine, CXProjectBuilderServiceDelegate *requester)
{
    // Without a project directory no step could run, and the chain would never end.
    if (!stateMachine || !project || !hasText(project->directoryPath))
        return false;
    const auto addRequester = [requester](QList<CXProjectBuilderServiceDelegate *> &requesters) {
        if (requester && !requesters.contains(requester))
            requesters << requester;
    };
    for (Request &waiting : queue) {
        if (waiting.machine == stateMachine) {
            addRequester(waiting.requesters);
            return true;
        }
    }
    // A configure or Perform Diagnostics that runs is what was asked for. A build that runs
    // may have started before the files were saved for this one, so another follows it.
    const bool joinsRunning = stateMachine == configureStateMachine ||
                              stateMachine == cleanAndBuildStateMachine ||
                              stateMachine == cleanStateMachine;
    if (isBusy() && stateMachine == currentStateMachine && joinsRunning) {
        addRequester(currentRequesters);
        return true;
    }
    Request request{stateMachine, {}};
    addRequester(request.requesters);
    if (isBusy()) {
        queue.push_back(std::move(request));
        emit queueChanged();
        reportWaiting(tr("Waiting for %1 to finish…").arg(chainName(currentStateMachine)));
        return true;
    }
    startRequest(request);
    return true;
}

void CXProjectBuilderService::startRequest(const Request &request)
{
    // The project's program gives way to what the build directory is needed for; its chain
    // ends with it.
    stopRunningProcess();
    currentStateMachine = request.machine;
    currentRequesters = request.requesters;
    emit queueChanged();
    if (!queue.empty())
        reportWaiting(tr("Waiting for %1 to finish…").arg(chainName(currentStateMachine)));
    else
        reportWaiting(QString());
    const std::shared_ptr<CXForwardStateMachine> machine = currentStateMachine;
    if (machine != runStateMachine && machine != cleanStateMachine)
        startBuildTimer();
    machine->reset();
    machine->runNextState();
}

void CXProjectBuilderService::startNextRequest()
{
    if (currentStateMachine || queue.empty())
        return;
    Request next = std::move(queue.front());
    queue.pop_front();
    startRequest(next);
}

void CXProjectBuilderService::finishChain(bool succeeded)
{
    if (!currentStateMachine)
        return;
    chainSucceeded = succeeded;
    // Run and Clean alone are no builds to finish: Run reports its program's end, Clean
    // is over when it returns.
    const bool reported =
        currentStateMachine != runStateMachine && currentStateMachine != cleanStateMachine;
    currentStateMachine.reset();
    setBuildProgress(false, std::nullopt);
    const QList<CXProjectBuilderServiceDelegate *> requesters =
        std::exchange(currentRequesters, {});
    emit queueChanged();
    if (delegate && reported)
        delegate->projectBuilderServiceDidFinishPerformance(this);
    for (CXProjectBuilderServiceDelegate *requester : requesters) {
        if (requester != delegate)
            requester->projectBuilderServiceDidFinishPerformance(this);
    }
    startNextRequest();
}

void CXProjectBuilderService::reportWaiting(const QString &message)
{
    // Once a wait was reported, its end is too; nothing else is said when nothing waited.
    if (message.isEmpty() && !waitingReported)
        return;
    waitingReported = !message.isEmpty();
    if (delegate)
        delegate->projectBuilderServiceDidWait(this, message);
}

void CXProjectBuilderService::dropWaitingRequests()
{
    if (queue.empty())
        return;
    std::deque<Request> dropped = std::exchange(queue, {});
    emit queueChanged();
    reportWaiting(QString());
    for (const Request &request : dropped) {
        for (CXProjectBuilderServiceDelegate *requester : request.requesters)
            requester->projectBuilderServiceDidDropRequest(this);
    }
}

// The list is also the record of a configure: writeMarker() stores it and isConfiguredWith()
// compares it, so a change to an argument or to their order makes cmake run again. Needs a
// project. Gives nothing, with error filled in by the split, when the user's CMake arguments
// cannot be split.
std::optional<QStringList> CXProjectBuilderService::configureArguments(const QString &source,
                                                                       const QString &build,
                                                                       QString *error) const
{
    QStringList arguments{QStringLiteral("-S"),
                          source,
                          QStringLiteral("-B"),
                          build,
                          QStringLiteral("-G"),
                          generatorFor(build),
                          QStringLiteral("-DCMAKE_BUILD_TYPE=") + buildType(),
                          QStringLiteral("-DCMAKE_EXPORT_COMPILE_COMMANDS=ON")};
    // ccache replays a compiler's messages from its cache, so a clean rebuild of unchanged
    // sources is quick and still shows every warning. With distcc hosts, compiles go to
    // them: through ccache (CCACHE_PREFIX, at build time) or with distcc as the launcher.
    QString launcher;
    // With both tools in use only ccache becomes the launcher; buildEnvironment() then has ccache
    // pass its misses to distcc.
    if (usesCcache())
        launcher = QStringLiteral("ccache");
    else if (usesDistcc())
        launcher = QStringLiteral("distcc");
    // Without a launcher the variable is removed with -U, since CMake's cache would otherwise keep
    // the one from an earlier configure. ccache gives "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", no
    // launcher gives "-UCMAKE_CXX_COMPILER_LAUNCHER".
    for (const char *language : {"C", "CXX"}) {
        const QString variable = QStringLiteral("CMAKE_%1_COMPILER_LAUNCHER").arg(language);
        arguments << (launcher.isEmpty()
                          ? QStringLiteral("-U") + variable
                          : QStringLiteral("-D") + variable + QLatin1Char('=') + launcher);
    }

    const std::optional<QStringList> extra =
        CXShellWords::split(project->settings.cmakeArguments(), error);
    if (!extra)
        return std::nullopt;
    // The user's arguments come last, so that a -D among them replaces the value set above for the
    // same variable.
    return arguments + *extra;
}

QString CXProjectBuilderService::generatorFor(const QString &build) const
{
    // A directory the user configured with another generator keeps it; cmake would refuse
    // a change there.
    if (!isOwnBuildDirectory(build)) {
        QString cached = cachedGenerator(build);
        if (!cached.isEmpty())
            return cached;
    }
    // For the editor's own directory the settings decide, even against the generator in its cache;
    // premake() compares the two and empties the directory when they differ.
    return project->settings.useNinja().value_or(true) && ninjaInstalled()
               ? QStringLiteral("Ninja")
               : QStringLiteral("Unix Makefiles");
}

// The marker shows that the settings are the same, the cache and build files that there is
// something to build with, and the query and reply that the run targets can be read. If one is
// missing, cmake runs. A directory of the user's has no marker, so it is configured at each build.
bool CXProjectBuilderService::isConfiguredWith(const QString &build,
                                               const QStringList &arguments) const
{
    return isOwnBuildDirectory(build) && markerConfiguration(build) == arguments &&
           QFileInfo(build + QStringLiteral("/CMakeCache.txt")).isFile() &&
           (usesNinjaFiles(build) || QFileInfo(build + QStringLiteral("/Makefile")).isFile()) &&
           CXCMakeFileApi::hasQuery(build) && CXCMakeFileApi::hasReply(build);
}

void CXProjectBuilderService::premake()
{
    if (!project || !hasText(project->directoryPath))
        return;

    const QString source = projectDirectoryOf(project);
    const QString build = buildDirectoryPath();
    // No percentage yet: the figures come from the build tool's output, so the progress is unknown
    // while cmake runs.
    setBuildProgress(true, std::nullopt);
    QString error;
    const std::optional<QStringList> arguments = configureArguments(source, build, &error);
    if (!arguments) {
        reportLine(tr("The CMake arguments in the build settings cannot be used: %1.").arg(error));
        // The result line is written first and stepDidFail() is called last, because the delegate
        // it calls may start a new chain at once.
        buildDidEnd(tr("the CMake arguments cannot be used"));
        stepDidFail();
        return;
    }
    if (!prepareBuildDirectory(build))
        return;
    reportInSourceCacheOnce(source);

    // Configured before with the same settings: the build tool runs cmake again by itself
    // when the CMake input has changed, so the step is done.
    if (isConfiguredWith(build, *arguments)) {
        if (const std::shared_ptr<CXForwardStateMachine> machine = currentStateMachine)
            machine->runNextState();
        return;
    }
    // Left empty for a directory that is not the editor's own, so that processDidEnd() writes no
    // marker there.
    pendingConfiguration.clear();
    if (isOwnBuildDirectory(build)) {
        // cmake refuses another generator in a configured directory: start afresh there.
        const QString generator = cachedGenerator(build);
        // This must come before the query is written below, since emptying the directory would
        // delete the query along with the cache.
        if (!generator.isEmpty() && generator != generatorFor(build))
            emptyBuildDirectory(build);
        // The old record is withdrawn before cmake starts, so a configure that fails or is stopped
        // cannot leave the directory looking configured. The new arguments wait in
        // pendingConfiguration until cmake ends with code 0.
        writeMarker(build, {});
        pendingConfiguration = *arguments;
        // Kept beside the arguments because buildDirectoryPath() follows the build type, which may
        // change while cmake is running.
        pendingConfigurationDirectory = build;
    }
    // Without a query, cmake writes no reply: Run then asks for the program as before.
    if (!CXCMakeFileApi::writeQuery(build))
        qCWarning(lcBuild) << "could not write the CMake File API query into" << build;

    CXGuardedProcess *premakeProcess = createProcess(build, Role::Configure);
    // Nothing after start(): a start failure may already have moved the service on.
    premakeProcess->startGuarded(QStringLiteral("cmake"), *arguments);
}

// Only a directory that is created here gets a marker, and the marker is what later lets clean()
// empty it; one that already exists is never claimed. On false the failure has been reported in
// full, so the caller just returns.
bool CXProjectBuilderService::prepareBuildDirectory(const QString &build)
{
    const QFileInfo info(build);
    if (info.exists() || info.isSymLink())
        return true; // the editor's, or the user's to configure into as they set it up
    if (!QDir().mkpath(build) || !writeMarker(build, {})) {
        reportLine(tr("Could not create the build directory %1.").arg(build));
        buildDidEnd(tr("no build directory"));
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
    // The set lives as long as the editor's process, so each source directory is mentioned once
    // per session, and only when the old cache was really found.
    reported.insert(source);
    reportLine(
        tr("%1 is left from an earlier build in the source tree; the build uses %2 "
           "and the old file can be removed.")
            .arg(CXProjectPaths::displayPath(source, source + QStringLiteral("/CMakeCache.txt")),
                 CXProjectPaths::displayPath(source, buildDirectoryPath())));
}

void CXProjectBuilderService::make()
{
    if (!project || !hasText(project->directoryPath))
        return;

    // Starts at 0 instead of unknown, because the build tool's figures now follow and only ever
    // raise it.
    setBuildProgress(true, 0);
    if (!project->settings.distccHosts().trimmed().isEmpty() && !distccInstalled())
        reportLine(tr("distcc is not installed: everything is compiled on this machine."));
    if (!usesDistcc()) {
        startBuildTool(0);
        return;
    }
    // As many jobs at once as the distcc hosts take; "distcc -j" adds them up.
    CXGuardedProcess *jobCount = createProcess(buildDirectoryPath(), Role::JobCount);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISTCC_HOSTS"), project->settings.distccHosts());
    jobCount->setProcessEnvironment(environment);
    jobCount->startGuarded(QStringLiteral("distcc"), {QStringLiteral("-j")});
}

// jobs is 0 when no number is known: ninja then keeps its own default, and make gets one job per
// core.
void CXProjectBuilderService::startBuildTool(int jobs)
{
    const QString build = buildDirectoryPath();
    const bool ninja = usesNinjaFiles(build);
    // Recorded at the start, so that the report after the build fits how it was run even if the
    // settings change meanwhile. buildEnvironment() reads it too, so it must be set before that
    // call.
    distccActive = usesDistcc();
    if (distccActive) {
        // distcc appends to its log, so an old one would add the compiles of earlier builds to the
        // summary.
        QFile::remove(build + QLatin1Char('/') + distccLogName);
        reportLine(tr("Compiling with distcc on %1, %2 jobs at once.")
                       .arg(project->settings.distccHosts().simplified())
                       .arg(jobs));
    }

    CXGuardedProcess *makeProcess = createProcess(build, Role::Build);
    QProcessEnvironment environment = buildEnvironment();
    QStringList arguments;
    // ninja takes the number as an argument, make through MAKEFLAGS, which the makes it starts
    // inherit. 12 jobs give "-j12 -Otarget"; 0 on a machine with 8 threads gives "-j8 -Otarget".
    if (ninja) {
        if (jobs > 0)
            arguments << QStringLiteral("-j") << QString::number(jobs);
    } else if (!environment.contains(QStringLiteral("MAKEFLAGS"))) {
        // Use every core, and keep each target's messages together so that parallel
        // compilers never interleave mid-line. A MAKEFLAGS of the user's own wins.
        environment.insert(
            QStringLiteral("MAKEFLAGS"),
            QStringLiteral("-j%1 -Otarget").arg(jobs > 0 ? jobs : QThread::idealThreadCount()));
    }
    makeProcess->setProcessEnvironment(environment);
    makeProcess->startGuarded(ninja ? QStringLiteral("ninja") : QStringLiteral("make"), arguments);
}

QProcessEnvironment CXProjectBuilderService::buildEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The progress figures are read from Ninja's status lines in this form.
    environment.insert(QStringLiteral("NINJA_STATUS"), QStringLiteral("[%f/%t] "));
    if (distccActive) {
        environment.insert(QStringLiteral("DISTCC_HOSTS"), project->settings.distccHosts());
        // Where the compiles went is read back from distcc's log after the build.
        environment.insert(QStringLiteral("DISTCC_LOG"),
                           buildDirectoryPath() + QLatin1Char('/') + distccLogName);
        // ccache puts this command in front of the compiler when it has no cached result. A
        // CCACHE_PREFIX that the user has set is left alone.
        if (usesCcache() && !environment.contains(QStringLiteral("CCACHE_PREFIX")))
            environment.insert(QStringLiteral("CCACHE_PREFIX"), QStringLiteral("distcc"));
    }
    return environment;
}

void CXProjectBuilderService::cleanBuildOutputs()
{
    if (!project || !hasText(project->directoryPath))
        return;
    stopRunningProcess();

    const QString build = buildDirectoryPath();
    QString error;
    const std::optional<QStringList> arguments =
        configureArguments(projectDirectoryOf(project), build, &error);
    if (!arguments || !isConfiguredWith(build, *arguments)) {
        emptyOwnBuildDirectory();
        if (const std::shared_ptr<CXForwardStateMachine> machine = currentStateMachine)
            machine->runNextState();
        return;
    }
    // Every source is compiled again, but the configuration stays: cmake need not run.
    CXGuardedProcess *cleanProcess = createProcess(build, Role::CleanOutputs);
    cleanProcess->startGuarded(usesNinjaFiles(build) ? QStringLiteral("ninja")
                                                     : QStringLiteral("make"),
                               {QStringLiteral("clean")});
}

void CXProjectBuilderService::run()
{
    if (!resolveProjectExecutableIfNeeded(project)) {
        // Which program to run is the user's to say, and no question is asked in the middle
        // of a chain: the chain ends, and whoever hears of it asks.
        const bool builtFirst = currentStateMachine == buildAndRunStateMachine;
        if (!builtFirst)
            reportLine(tr("There is no program to run."));
        finishChain(false);
        if (builtFirst && delegate)
            delegate->projectBuilderServiceDidNeedProgram(this);
        return;
    }

    QString error;
    const std::optional<CXRunConfiguration> configuration = runConfigurationOf(project, &error);
    if (configuration && !configuration->workingDirectory.isEmpty() &&
        !QFileInfo(configuration->workingDirectory).isDir())
        error = tr("The program's working directory %1 does not exist.")
                    .arg(configuration->workingDirectory);
    if (!configuration || !error.isEmpty()) {
        reportLine(error);
        stepDidFail();
        return;
    }

    CXGuardedProcess *runProcess = createProcess(configuration->workingDirectory, Role::Program);
    runProcess->setProcessEnvironment(configuration->environment);
    executableProcess = runProcess;
    // The path is the program itself, never split: a path with blanks must run.
    runProcess->startGuarded(configuration->program, configuration->arguments);
}

void CXProjectBuilderService::forwardStateMachineDidStartState(
    std::shared_ptr<CXForwardStateMachine> machine, std::shared_ptr<CXState> state)
{
    qCDebug(lcTrace) << "CXProjectService forwardStateMachineDidStartState call"
                     << static_cast<const void *>(machine.get()) << " ; "
                     << static_cast<const void *>(state.get());

    if (!state || !state->stateName)
        return;
    const QByteArray &name = *state->stateName;
    if (name == "clean" && machine == cleanAndBuildStateMachine) {
        cleanBuildOutputs();
    } else if (name == "clean") {
        // Synchronous: the chain goes on at once.
        emptyOwnBuildDirectory();
        machine->runNextState();
    } else if (name == "premake")
        premake();
    else if (name == "make")
        make();
    else if (name == "run")
        run();
}

void CXProjectBuilderService::forwardStateMachineDidFinish(std::shared_ptr<CXForwardStateMachine>)
{
    qCDebug(lcTrace) << "CXProjectService forwardStateMachineDidFinish call";
    finishChain(true);
}

void CXProjectBuilderService::readyReadStandardOutput()
{
    // distcc's job count is read whole at its end.
    if (!process || processRole == Role::JobCount)
        return;

    const QByteArray bytes = CXBytes::beforeFirstNul(process->readAllStandardOutput());
    const QString text = outputDecoder->toUnicode(bytes);
    if (processRole == Role::Build) {
        const QStringList lines = buildLines.appendText(text);
        for (const QString &line : lines) {
            const std::optional<int> percent = CXBuildProgress::percentOfLine(line);
            // Parallel make may report a target's figure after a higher one.
            if (percent && (!progress || *percent > *progress))
                setBuildProgress(true, percent);
        }
    }
    forwardOutput(text);
}

void CXProjectBuilderService::stateChanged(QProcess::ProcessState newState)
{
    if (!process)
        return;

    switch (newState) {
    case QProcess::Running:
        processDidStart = true;
        startProcessMonitor(process);
        if (processRole == Role::Program) {
            executableTimer.start();
            memoryTrend.clear();
            memoryTimer.start();
        }
        break;
    case QProcess::NotRunning:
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

    const QString name = process->programName();
    reportLine(tr("Could not start \"%1\": %2").arg(name, process->errorString()));
    if (processRole == Role::JobCount) {
        startBuildTool(0);
        return;
    }
    if (processRole == Role::Program)
        executableDidEnd(process);
    else
        buildDidEnd(tr("%1 could not start").arg(name));
    stepDidFail();
}

void CXProjectBuilderService::processDidEnd()
{
    const Role role = processRole;
    const QString name = QFileInfo(process->programName()).fileName();
    const bool crashed = process->exitStatus() == QProcess::CrashExit;
    // The guard hands on the signal that ended the program as its exit code.
    const int code = process->exitCode();

    if (role == Role::JobCount) {
        bool ok = false;
        const int jobs = process->readAllStandardOutput().trimmed().toInt(&ok);
        startBuildTool(ok && jobs > 0 ? jobs : 0);
        return;
    }
    if (role == Role::Program) {
        reportLine(crashed ? tr("%1 crashed (%2)").arg(name, signalName(code))
                           : tr("%1 exited with code %2").arg(name).arg(code));
        executableDidEnd(process);
    } else if (crashed || code != 0) {
        if (role == Role::Build)
            reportDistccJobs();
        buildDidEnd(crashed ? tr("%1 crashed (%2)").arg(name, signalName(code))
                            : tr("%1 exited with code %2").arg(name).arg(code));
    }

    // A crash has no meaningful exit code: it is a failure whatever the code says.
    if (crashed) {
        stepDidFail();
        return;
    }
    if (code == 0 && role == Role::Configure && !pendingConfiguration.isEmpty())
        writeMarker(pendingConfigurationDirectory, pendingConfiguration);
    if (code == 0 && role == Role::Build) {
        reportDistccJobs();
        buildDidEnd(QString());
    }

    const std::shared_ptr<CXForwardStateMachine> machine = currentStateMachine;
    if (!machine)
        return;
    if (code == 0)
        machine->runNextState();
    else
        finishChain(false);
}

void CXProjectBuilderService::stepDidFail()
{
    // The chain ends at the failed step; what waits may start.
    finishChain(false);
}

void CXProjectBuilderService::startBuildTimer()
{
    buildTimer.start();
    setBuildProgress(true, std::nullopt);
}

void CXProjectBuilderService::setBuildProgress(bool isBuilding, std::optional<int> percent)
{
    // A percentage exists only while building, so callers that end a build need not clear it
    // themselves.
    if (!isBuilding)
        percent.reset();
    // Build output can bring many lines with the same figure; only a real change sends the signal,
    // and the fields are set before it so that receivers read the new values.
    if (building == isBuilding && progress == percent)
        return;
    building = isBuilding;
    progress = percent;
    emit buildProgressChanged();
}

// An empty failure means success. A second call for the same build does nothing, since the first
// one ended the progress.
void CXProjectBuilderService::buildDidEnd(const QString &failure)
{
    // One result line per build, at the end of its configure or build step.
    if (!building)
        return;
    if (failure.isEmpty())
        reportLine(tr("Build finished in %1").arg(elapsedText()));
    else
        reportLine(tr("Build failed (%1) after %2").arg(failure, elapsedText()));
    setBuildProgress(false, std::nullopt);
}

QString CXProjectBuilderService::elapsedText() const
{
    // 1234 milliseconds give "1.2 s"; a timer that was never started gives "0.0 s".
    const double seconds =
        buildTimer.isValid() ? static_cast<double>(buildTimer.elapsed()) / 1000.0 : 0.0;
    return tr("%1 s").arg(QString::number(seconds, 'f', 1));
}

void CXProjectBuilderService::reportDistccJobs()
{
    if (!distccActive)
        return;
    // Cleared at once, so that a build is summed up only once. A missing log is read as empty,
    // which the summary words as no compiles having been needed.
    distccActive = false;
    QFile log(buildDirectoryPath() + QLatin1Char('/') + distccLogName);
    reportLine(CXDistccLog::summary(log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray()));
}

void CXProjectBuilderService::reportMessage(const QString &message)
{
    if (!currentRequesters.isEmpty()) {
        for (CXProjectBuilderServiceDelegate *requester : qAsConst(currentRequesters))
            requester->projectBuilderServiceDidFailWithMessage(this, message);
    } else if (delegate) {
        delegate->projectBuilderServiceDidFailWithMessage(this, message);
    }
}

void CXProjectBuilderService::reportLine(const QString &line)
{
    // After tool output such as "[3/9] Linking" without a line end, a newline goes first, so the
    // editor's message starts on a line of its own.
    forwardOutput((outputEndsLine ? QString() : QStringLiteral("\n")) + line + QLatin1Char('\n'));
}

void CXProjectBuilderService::forwardOutput(const QString &text)
{
    if (text.isEmpty())
        return;
    outputEndsLine = text.endsWith(QLatin1Char('\n'));
    // A chain asked for by a requester reports its output there, which passes it on.
    if (!currentRequesters.isEmpty()) {
        for (CXProjectBuilderServiceDelegate *requester : qAsConst(currentRequesters))
            requester->projectBuilderServiceDidGetProcessOutput(this, text);
    } else if (delegate) {
        delegate->projectBuilderServiceDidGetProcessOutput(this, text);
    }
}

CXGuardedProcess *CXProjectBuilderService::createProcess(const QString &workingDirectory, Role role)
{
    stopRunningProcess();
    if (process) {
        retireProcess(process);
        process = nullptr;
    }

    // A child of the service: whatever still runs of it is stopped when the service goes.
    auto *created = new CXGuardedProcess(this);
    created->setProcessChannelMode(role == Role::JobCount ? QProcess::SeparateChannels
                                                          : QProcess::MergedChannels);
    created->setWorkingDirectory(workingDirectory);
    connect(created, &QProcess::readyReadStandardOutput, this,
            &CXProjectBuilderService::readyReadStandardOutput);
    connect(created, &QProcess::stateChanged, this, &CXProjectBuilderService::stateChanged);
    connect(created, &QProcess::errorOccurred, this, &CXProjectBuilderService::errorOccurred);

    process = created;
    processRole = role;
    processDidStart = false;
    buildLines.clear();
    outputDecoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder());
    return created;
}

void CXProjectBuilderService::stopRunningProcess()
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    CXGuardedProcess *running = process;
    process = nullptr;
    retireProcess(running);
}

void CXProjectBuilderService::retireProcess(CXGuardedProcess *retired)
{
    executableDidEnd(retired);
    retired->disconnect(this);
    if (retired->state() == QProcess::NotRunning) {
        retired->deleteLater();
        return;
    }
    // Deleted once reaped, so that its destructor never has to wait for it.
    connect(retired, &QProcess::stateChanged, retired, [retired](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning)
            retired->deleteLater();
    });
    retired->stopTree();
}

void CXProjectBuilderService::startProcessMonitor(CXGuardedProcess *watched)
{
    auto *thread = new CXProcessMonitorThread;
    thread->pid = watched->processId();
    // The monitor ends with its process: the system soon gives the id to another process,
    // which a monitor waiting for its next poll would then watch in its place.
    connect(watched, &QProcess::stateChanged, thread, [thread](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning)
            thread->stop();
    });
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
    const QString name = QFileInfo(executableProcess->programName()).fileName();
    const QString reading =
        match.hasMatch() ? tr("%1: %2 mapped, %3 private, %4 shared")
                               .arg(name, match.captured(1), match.captured(2), match.captured(3))
                         : name + QStringLiteral(": ") + summary;
    delegate->projectBuilderServiceDidReadExecutableMemoryUsage(this, reading);
}

void CXProjectBuilderService::sampleExecutableMemory()
{
    if (!executableProcess) {
        memoryTimer.stop();
        return;
    }
    // The program itself, not the guard that runs it.
    const qint64 pid = CXGuardedProcess::programProcessIdOf(executableProcess->processId());
    // Right after the start the guard may not have forked the program yet. The sample is then
    // skipped, and the timer tries again a second later.
    const std::optional<qint64> resident = pid > 0 ? residentBytesOf(pid) : std::nullopt;
    if (!resident)
        return;
    const qint64 milliseconds = executableTimer.elapsed();
    memoryTrend.add(milliseconds, *resident);
    if (delegate)
        delegate->projectBuilderServiceDidSampleExecutableMemory(this, milliseconds, *resident,
                                                                 memoryTrend.steadyGrowth());
}

void CXProjectBuilderService::executableDidEnd(CXGuardedProcess *ended)
{
    if (!ended || ended != executableProcess)
        return;
    executableProcess = nullptr;
    memoryTimer.stop();
    if (delegate)
        delegate->projectBuilderServiceDidEndExecutable(this);
}

void CXProjectBuilderService::disposeOfProcessMonitor(CXProcessMonitorThread *thread)
{
    processMonitorThreads.removeOne(thread);
    if (processMonitorThread == thread)
        processMonitorThread = nullptr;
    // finished is emitted shortly before the thread has really ended, and destroying a QThread
    // that still runs aborts the program, so the wait must come before the deletion.
    thread->wait();
    thread->deleteLater();
}

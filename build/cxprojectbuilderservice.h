#ifndef CXPROJECTBUILDERSERVICE_H
#define CXPROJECTBUILDERSERVICE_H

#include "cxcmakefileapi.h"
#include "cxforwardstatemachine.h"
#include "cxlineassembler.h"
#include "cxmemorytrend.h"
#include "cxprojectbuilderservicedelegate.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

class CXProject;
class CXGuardedProcess;
class CXProcessMonitorThread;
class QTextDecoder;

// How the project's program is started: by Run, Build and Run and the debugger.
struct CXRunConfiguration
{
    QString program;
    QStringList arguments;
    QString workingDirectory;
    QProcessEnvironment environment;
};

// What settling the project's program still needs from the user: nothing, a choice among
// the executable targets of the last configure, or a file (before any target is built, or
// for a project without executable targets).
struct CXProgramChoice
{
    enum class Need { Nothing, Target, File };

    Need need = Need::Nothing;
    QStringList targetNames; // sorted
    QString startDirectory;
};

// The one owner of a project's build directory. It runs cmake, the build tool (Ninja or
// make), Clean and the project's program as chains of steps, one chain at a time: a request
// that comes while another chain works in the directory waits in a queue (the delegate
// hears "Waiting for …"), and a request of a kind that is already running or waiting joins
// it. So no two cmake or build-tool processes ever work in the directory at once. Only the
// project's program gives way: a new request stops it, as a new build always did.
//
// Whoever asks for a chain may name a requester: it hears that chain's output and refusals in
// place of the delegate (and passes them on as its own), and the chain's end as the delegate
// does.
class CXProjectBuilderService final : public QObject, public CXForwardStateMachineDelegate
{
    Q_OBJECT

public:
    explicit CXProjectBuilderService(QObject *parent = nullptr);
    ~CXProjectBuilderService() override;

    void build();
    // Only the configure step (cmake), for what needs the build directory's files (the
    // compile database) before any build.
    void configure();
    void buildAndRun();
    // The clean of Perform Diagnostics (the build tool's own, keeping the configuration)
    // and a build.
    bool cleanAndBuild(CXProjectBuilderServiceDelegate *requester = nullptr);
    // Empties the build directory the editor made; at once when nothing else works in it.
    void clean();
    void runProjectExecutable();
    // Stops what runs (a tool or the program) and forgets the requests that wait.
    void killProjectExecutable();
    // The project is closing: the requests that wait are forgotten, and a tool that works in
    // the build directory is stopped. A program the project runs is left to its user.
    void stopBuildDirectoryWork();
    // The standard input of the project's program started by Run: bytes for it to read, and
    // its end. False when that program does not run or its input is already closed.
    bool writeExecutableInput(const QByteArray &bytes);
    bool closeExecutableInput();

    // Settles which program the project runs without asking anyone: the chosen CMake target
    // once it is built, or the only executable target. True when the project has one;
    // false when the user must choose (programChoiceOf says what).
    static bool resolveProjectExecutableIfNeeded(std::shared_ptr<CXProject> project);
    static CXProgramChoice programChoiceOf(const std::shared_ptr<CXProject> &project);
    // The user's choice: a target of programChoiceOf (remembered as the run target), or a
    // file (remembered as the target it builds, if any). False when it names no program.
    static bool chooseProgramTarget(const std::shared_ptr<CXProject> &project, const QString &name);
    static void chooseProgramFile(const std::shared_ptr<CXProject> &project, const QString &path);
    // The resolved program with the project's run settings: its arguments, its working
    // directory (the build directory unless the settings name one) and its environment.
    // Nothing when the arguments cannot be split; error then says why.
    static std::optional<CXRunConfiguration>
    runConfigurationOf(const std::shared_ptr<CXProject> &project, QString *error = nullptr);

    // Where cmake configures and the build tool builds: cmake-build-<build type> in the
    // project directory. Empty without a project directory.
    QString buildDirectoryPath() const;
    static QString buildDirectoryPathOf(const std::shared_ptr<CXProject> &project);
    // The executables of the last configure of the project's build directory.
    static QList<CXCMakeTarget> executableTargetsOf(const std::shared_ptr<CXProject> &project);

    static bool ninjaInstalled();
    static bool ccacheInstalled();
    static bool distccInstalled();

    // While a chain builds (from its start to the end of its build step): the build tool's
    // progress in percent, or nothing while cmake configures.
    bool isBuilding() const { return building; }
    std::optional<int> buildProgress() const { return progress; }
    // A chain works in the build directory (the program's run aside), and how many wait.
    bool isBusy() const;
    int waitingCount() const { return static_cast<int>(queue.size()); }
    // Whether the chain that ended last ran all its steps.
    bool lastChainSucceeded() const { return chainSucceeded; }

    // Runs the chain now, or after those that work or wait; a chain already waiting or
    // running is joined. False when it cannot run at all (no project directory).
    bool performWithStateMachine(std::shared_ptr<CXForwardStateMachine> stateMachine,
                                 CXProjectBuilderServiceDelegate *requester = nullptr);
    void premake();
    void make();
    void run();

    void forwardStateMachineDidStartState(std::shared_ptr<CXForwardStateMachine> machine,
                                          std::shared_ptr<CXState> state) override;
    void forwardStateMachineDidFinish(std::shared_ptr<CXForwardStateMachine> machine) override;

    std::shared_ptr<CXProject> project;
    CXProjectBuilderServiceDelegate *delegate = nullptr;
    std::shared_ptr<CXForwardStateMachine> configureStateMachine;
    std::shared_ptr<CXForwardStateMachine> cleanAndBuildStateMachine;
    std::shared_ptr<CXForwardStateMachine> buildStateMachine;
    std::shared_ptr<CXForwardStateMachine> buildAndRunStateMachine;
    std::shared_ptr<CXForwardStateMachine> cleanStateMachine;
    std::shared_ptr<CXForwardStateMachine> runStateMachine;
    std::shared_ptr<CXForwardStateMachine> currentStateMachine;
    // The most recent child; a finished one stays here until the next one starts.
    CXGuardedProcess *process = nullptr;
    // The most recent monitor; empty again once that thread has ended and been deleted.
    CXProcessMonitorThread *processMonitorThread = nullptr;

signals:
    // isBuilding() or buildProgress() changed.
    void buildProgressChanged();
    // isBusy() or waitingCount() changed.
    void queueChanged();

private:
    // What the current process is to the chain.
    enum class Role { Configure, Build, CleanOutputs, JobCount, Program };
    struct Request
    {
        std::shared_ptr<CXForwardStateMachine> machine;
        QList<CXProjectBuilderServiceDelegate *> requesters;
    };

    void readyReadStandardOutput();
    void stateChanged(QProcess::ProcessState newState);
    void errorOccurred(QProcess::ProcessError error);

    void startRequest(const Request &request);
    void startNextRequest();
    // The chain that works in the directory has ended; its requesters hear of it.
    void finishChain(bool succeeded);
    void dropWaitingRequests();
    void reportWaiting(const QString &message);
    QString chainName(const std::shared_ptr<CXForwardStateMachine> &machine) const;
    bool runsProgramOnly() const;
    void emptyOwnBuildDirectory();

    // Makes a new child process the current one, disposing of the previous one.
    CXGuardedProcess *createProcess(const QString &workingDirectory, Role role);
    // Stops the current process if it still runs, so that no two tools work in the
    // project at once and none runs on unobserved.
    void stopRunningProcess();
    // Disconnects a process from the service and disposes of it, stopping it first if
    // needed.
    void retireProcess(CXGuardedProcess *retired);
    void processDidEnd();
    void stepDidFail();
    // One line of the service's own in the output, for what the tools cannot say themselves.
    void reportLine(const QString &line);
    // A refusal for the status bar rather than the output.
    void reportMessage(const QString &message);
    void forwardOutput(const QString &text);

    QString buildType() const;
    // cmake's configure command line for the project's settings; nothing when the extra
    // arguments cannot be split (error says why).
    std::optional<QStringList> configureArguments(const QString &source, const QString &build,
                                                  QString *error) const;
    // Creates the build directory with the editor's marker when it does not exist yet.
    bool prepareBuildDirectory(const QString &build);
    void reportInSourceCacheOnce(const QString &source);
    // The editor's own build directory was configured with exactly these arguments and
    // nothing of that configuration is missing: cmake need not run again.
    bool isConfiguredWith(const QString &build, const QStringList &arguments) const;
    // Perform Diagnostics' clean: the build tool's own clean in a configured directory of the
    // editor's, which keeps the configuration; emptying the directory otherwise.
    void cleanBuildOutputs();
    void startBuildTool(int jobs);
    QProcessEnvironment buildEnvironment() const;
    QString generatorFor(const QString &build) const;
    bool usesDistcc() const;
    bool usesCcache() const;

    void startBuildTimer();
    void setBuildProgress(bool isBuilding, std::optional<int> percent);
    void buildDidEnd(const QString &failure);
    QString elapsedText() const;
    void reportDistccJobs();

    // Watches the memory of a process that has started, until it ends.
    void startProcessMonitor(CXGuardedProcess *watched);
    void processMonitorDidRead(qint64 pid, const QString &summary);
    // Reports the end of the project's program once, when ended is that program.
    void executableDidEnd(CXGuardedProcess *ended);
    void sampleExecutableMemory();
    void disposeOfProcessMonitor(CXProcessMonitorThread *thread);

    bool processDidStart = false;
    Role processRole = Role::Build;
    bool outputEndsLine = true;
    // Keeps a UTF-8 sequence that a chunk boundary split for the next chunk.
    std::unique_ptr<QTextDecoder> outputDecoder;
    QList<CXProcessMonitorThread *> processMonitorThreads;
    // The project's own program while it runs; its memory readings go to the delegate.
    CXGuardedProcess *executableProcess = nullptr;

    // Who asked for the chain that works now, and the requests that wait, oldest first.
    QList<CXProjectBuilderServiceDelegate *> currentRequesters;
    std::deque<Request> queue;
    bool chainSucceeded = false;
    bool waitingReported = false;

    // The chain's build, from its start to the end of its build step.
    bool building = false;
    std::optional<int> progress;
    QElapsedTimer buildTimer;
    CXLineAssembler buildLines{4096};
    // The arguments of the configure that runs, stored once it succeeds.
    QStringList pendingConfiguration;
    QString pendingConfigurationDirectory;
    bool distccActive = false;

    QTimer memoryTimer;
    QElapsedTimer executableTimer;
    CXMemoryTrend memoryTrend;
};

#endif // CXPROJECTBUILDERSERVICE_H

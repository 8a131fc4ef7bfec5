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
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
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

// Runs cmake, the build tool (Ninja or make), Clean and the project's program as chains of
// steps, in the project's build directory.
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
    void cleanAndBuild();
    void clean();
    void runProjectExecutable();
    void killProjectExecutable();
    // The standard input of the project's program started by Run: bytes for it to read, and
    // its end. False when that program does not run or its input is already closed.
    bool writeExecutableInput(const QByteArray &bytes);
    bool closeExecutableInput();

    // Settles which program the project runs: the chosen CMake target once it is built, the
    // only executable target, one the user picks from the targets, or, without any, a file
    // the user picks once per project. True when the project has one.
    static bool resolveProjectExecutableIfNeeded(std::shared_ptr<CXProject> project);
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

    void performWithStateMachine(std::shared_ptr<CXForwardStateMachine> stateMachine);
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
    std::shared_ptr<CXForwardStateMachine> currentStateMachine;
    // The most recent child; a finished one stays here until the next one starts.
    CXGuardedProcess *process = nullptr;
    // The most recent monitor; empty again once that thread has ended and been deleted.
    CXProcessMonitorThread *processMonitorThread = nullptr;

signals:
    // isBuilding() or buildProgress() changed.
    void buildProgressChanged();

private:
    // What the current process is to the chain.
    enum class Role { Configure, Build, CleanOutputs, JobCount, Program };

    void readyReadStandardOutput();
    void stateChanged(QProcess::ProcessState newState);
    void errorOccurred(QProcess::ProcessError error);

    // Makes a new child process the current one, disposing of the previous one.
    CXGuardedProcess *createProcess(const QString &workingDirectory, Role role);
    // Stops the current process if it still runs, so that no two tools work in the
    // project at once and none runs on unobserved.
    void stopRunningProcess();
    // Disconnects a process from the service and disposes of it, killing it first if needed.
    void retireProcess(QProcess *retired);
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

    void startProcessMonitor(qint64 pid);
    void processMonitorDidRead(qint64 pid, const QString &summary);
    // Reports the end of the project's program once, when ended is that program.
    void executableDidEnd(QProcess *ended);
    void sampleExecutableMemory();
    void disposeOfProcessMonitor(CXProcessMonitorThread *thread);

    bool processDidStart = false;
    Role processRole = Role::Build;
    bool outputEndsLine = true;
    // Keeps a UTF-8 sequence that a chunk boundary split for the next chunk.
    std::unique_ptr<QTextDecoder> outputDecoder;
    // Killed or finished processes not yet deleted; the destructor deletes what is left.
    QList<QPointer<QProcess>> retiredProcesses;
    QList<CXProcessMonitorThread *> processMonitorThreads;
    // The project's own program while it runs; its memory readings go to the delegate.
    QPointer<QProcess> executableProcess;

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

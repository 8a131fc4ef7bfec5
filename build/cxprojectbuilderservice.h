#ifndef CXPROJECTBUILDERSERVICE_H
#define CXPROJECTBUILDERSERVICE_H

#include "cxforwardstatemachine.h"
#include "cxprojectbuilderservicedelegate.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <memory>

class CXProject;
class CXGuardedProcess;
class CXProcessMonitorThread;
class QTextDecoder;

// Runs cmake, make, Clean and the project's program as chains of steps.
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

    // Asks the user once per project which program to run; true when the project has one.
    static bool resolveProjectExecutableIfNeeded(std::shared_ptr<CXProject> project);

    // Where cmake configures and make builds: cmake-build-debug in the project directory.
    // Empty without a project directory.
    QString buildDirectoryPath() const;
    static QString buildDirectoryPathOf(const std::shared_ptr<CXProject> &project);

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

private:
    void readyReadStandardOutput();
    void stateChanged(QProcess::ProcessState newState);
    void errorOccurred(QProcess::ProcessError error);

    // Makes a new child process the current one, disposing of the previous one.
    CXGuardedProcess *createProcess(const QString &workingDirectory);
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
    QString buildType() const;
    QStringList configureArguments(const QString &source, const QString &build) const;
    // Creates the build directory with the editor's marker when it does not exist yet.
    bool prepareBuildDirectory(const QString &build);
    void reportInSourceCacheOnce(const QString &source);
    void forwardOutput(const QString &text);
    void startProcessMonitor(qint64 pid);
    void processMonitorDidRead(qint64 pid, const QString &summary);
    // Reports the end of the project's program once, when ended is that program.
    void executableDidEnd(QProcess *ended);
    void disposeOfProcessMonitor(CXProcessMonitorThread *thread);

    bool processDidStart = false;
    bool outputEndsLine = true;
    // Keeps a UTF-8 sequence that a chunk boundary split for the next chunk.
    std::unique_ptr<QTextDecoder> outputDecoder;
    // Killed or finished processes not yet deleted; the destructor deletes what is left.
    QList<QPointer<QProcess>> retiredProcesses;
    QList<CXProcessMonitorThread *> processMonitorThreads;
    // The project's own program while it runs; its memory readings go to the delegate.
    QPointer<QProcess> executableProcess;
};

#endif // CXPROJECTBUILDERSERVICE_H

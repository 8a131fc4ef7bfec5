#ifndef CXPROJECTBUILDERSERVICE_H
#define CXPROJECTBUILDERSERVICE_H

#include "cxforwardstatemachine.h"
#include "cxprojectbuilderservicedelegate.h"

#include <QObject>
#include <QProcess>
#include <memory>

class CXProject;
class CXProcessMonitorThread;

// Runs cmake, make, Clean and the project's program as chains of steps.
class CXProjectBuilderService final : public QObject, public CXForwardStateMachineDelegate
{
    Q_OBJECT

public:
    explicit CXProjectBuilderService(QObject *parent = nullptr);
    ~CXProjectBuilderService() override;

    void build();
    void buildAndRun();
    void cleanAndBuild();
    void clean();
    void runProjectExecutable();
    void killProjectExecutable();

    // Asks the user once per project which program to run; true when the project has one.
    static bool resolveProjectExecutableIfNeeded(std::shared_ptr<CXProject> project);

    void performWithStateMachine(std::shared_ptr<CXForwardStateMachine> stateMachine);
    void premake();
    void make();
    void run();

    void forwardStateMachineDidStartState(std::shared_ptr<CXForwardStateMachine> machine,
                                          std::shared_ptr<CXState> state) override;
    void forwardStateMachineDidFinish(std::shared_ptr<CXForwardStateMachine> machine) override;

    std::shared_ptr<CXProject> project;
    CXProjectBuilderServiceDelegate *delegate = nullptr;
    std::shared_ptr<CXForwardStateMachine> cleanAndBuildStateMachine;
    std::shared_ptr<CXForwardStateMachine> buildStateMachine;
    std::shared_ptr<CXForwardStateMachine> buildAndRunStateMachine;
    std::shared_ptr<CXForwardStateMachine> currentStateMachine;
    QProcess *process = nullptr;
    CXProcessMonitorThread *processMonitorThread = nullptr;

private:
    void readyReadStandardOutput();
    void stateChanged(QProcess::ProcessState newState);
};

#endif // CXPROJECTBUILDERSERVICE_H

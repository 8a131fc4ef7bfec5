#ifndef CXDEBUGGER_H
#define CXDEBUGGER_H

#include "cxdebuggerdelegate.h"
#include "cxdebuggerprintoutputtype.h"
#include "cxlist.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

class CXProject;
class CXStackNode;
class CXVariableNode;
class CXGuardedProcess;

// Drives one lldb child process for the current project: replays the project's
// breakpoints, forwards stepping, printing and free commands, hands every output chunk to
// the delegate and parses it as a backtrace or a variables listing after a print command.
class CXDebugger : public QObject
{
    Q_OBJECT

public:
    explicit CXDebugger(QObject *parent = nullptr);
    // Leaves no lldb, lldb-server or debugged program behind.
    ~CXDebugger() override;

    void start();
    void run();
    void stepIn();
    void stepOut();
    void stepOver();
    void continueProcess();
    void printStack();
    void printVariables();
    void printVariable(std::shared_ptr<CXVariableNode> node);
    void sendCommand(std::shared_ptr<QByteArray> command);
    void removeAllBreakpoints();
    void toogleBreakpointForFilePathAtLine(QString filePath, int line);
    void kill();

    void readyReadStandardOutput();
    void stateChanged(QProcess::ProcessState state);

    void handleStackPrintOutput(std::shared_ptr<QByteArray> output);
    void handleVariablesPrintOutput(std::shared_ptr<QByteArray> output);
    void handleVariablePrintOutput(std::shared_ptr<QByteArray> output);
    void revertVariableNodesAfterError();
    // Watches all output, whatever the print command, for lldb's stop and resume messages.
    void handleStopOutput(std::shared_ptr<QByteArray> output);

    // "lldb" when it is on the PATH, otherwise the newest "lldb-N" there; empty when none.
    static QString debuggerProgram();
    // The frame of one output line whose source location ends the line; empty when none.
    static std::shared_ptr<CXStackNode> stackNodeFromLine(QStringView line);

    std::shared_ptr<CXProject> project;
    CXDebuggerDelegate *delegate = nullptr;
    CXDebuggerPrintOutputType printOutputType = CXDebuggerPrintOutputType::none;
    CXGuardedProcess *process = nullptr;
    std::shared_ptr<CXList<CXVariableNode>> variableNodes;
    std::shared_ptr<CXList<CXVariableNode>> previousVariableNodes;
    std::shared_ptr<CXVariableNode> currentVariableNode;

private:
    void write(const QByteArray &text);
    // Each command starts a new reply; the parsers read the reply's complete lines, since
    // lldb writes a line and its line end in separate pieces.
    void beginReply();
    QByteArray takeCompleteReplyLines(const QByteArray &chunk);
    // The file name as one lldb argument; empty when it cannot be sent safely.
    static QByteArray breakpointFileArgument(const QByteArray &fileName);

    void handleStopLine(const QString &line);
    // Brings lldb's breakpoints in line with one toggle in the model.
    void sendBreakpointToggle(const QByteArray &path, int line, bool added);
    void setProgramRunning(bool running);
    void reportResumed();

    QByteArray replyLineRemainder;
    QByteArray stopLineRemainder;
    bool awaitingStopFrame = false;
    bool stoppedAtLocation = false;
    // While the program runs lldb hands what it reads to the program, so breakpoint
    // commands wait for the next stop or the program's end.
    bool programRunning = false;
    QByteArrayList pendingBreakpointCommands;
    std::vector<std::shared_ptr<CXStackNode>> replyStackNodes;
    std::vector<std::shared_ptr<CXVariableNode>> replyVariableNodes;
    bool replyHasError = false;
};

#endif // CXDEBUGGER_H

#ifndef CXDEBUGGER_H
#define CXDEBUGGER_H

#include "cxdebuggerdelegate.h"
#include "cxdebuggerprintoutputtype.h"
#include "cxlineassembler.h"
#include "cxlist.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringView>
#include <deque>
#include <memory>
#include <vector>

class CXProject;
class CXStackNode;
class CXVariableNode;
class CXGuardedProcess;
class CXProgramTerminal;

// Drives one lldb child process for the current project: keeps lldb's breakpoints in line
// with the project's, launches the program on a terminal of its own, forwards stepping,
// printing and free commands, hands the output to the delegate and parses the replies.
//
// lldb echoes every command it reads ("(lldb) thread backtrace"), so each reply is matched
// to the command it answers, however many commands are on their way. After every stop the
// stack and the variables are listed again by commands of the debugger's own, whose echo
// and reply are kept out of the output.
class CXDebugger : public QObject
{
    Q_OBJECT

public:
    explicit CXDebugger(QObject *parent = nullptr);
    // Leaves no lldb, lldb-server or debugged program behind.
    ~CXDebugger() override;

    void start();
    // Launches the program; one that is already there is killed first, so lldb never waits
    // for an answer to its restart question.
    void run();
    void stepIn();
    void stepOut();
    void stepOver();
    void continueProcess();
    // Stops the running program where it is; the stop is reported as any other.
    void interrupt();
    // Makes the frame of that index (as "frame select" counts) lldb's current one: its
    // variables are listed and its line is reported as the stop location.
    void selectFrame(int index);
    void printStack();
    void printVariables();
    void printVariable(std::shared_ptr<CXVariableNode> node);
    void sendCommand(std::shared_ptr<QByteArray> command);
    void removeAllBreakpoints();
    void toogleBreakpointForFilePathAtLine(QString filePath, int line);
    void kill();

    // The debugged program exists (launched, not yet ended), and whether it runs now.
    bool hasProgram() const;
    bool isProgramRunning() const;
    // The program's standard input: bytes for it to read, and its end. False when there is
    // no program or its input has been ended.
    bool writeProgramInput(const QByteArray &bytes);
    bool closeProgramInput();
    // The terminal the program runs on; empty while lldb does not run.
    QString programTerminalPath() const;

    void readyReadStandardOutput();
    void stateChanged(QProcess::ProcessState state);

    // The parsers, each for one chunk of a reply of its kind.
    void handleStackPrintOutput(std::shared_ptr<QByteArray> output);
    void handleVariablesPrintOutput(std::shared_ptr<QByteArray> output);
    void handleVariablePrintOutput(std::shared_ptr<QByteArray> output);
    void revertVariableNodesAfterError();
    // Watches output for lldb's stop and resume messages.
    void handleStopOutput(std::shared_ptr<QByteArray> output);

    // "lldb" when it is on the PATH, otherwise the newest "lldb-N" there; empty when none.
    static QString debuggerProgram();
    // Text as one argument of an lldb command (quoted when it must be); empty when it cannot
    // be sent safely (a line break would end the command early).
    static QByteArray commandArgument(const QByteArray &text);

    std::shared_ptr<CXProject> project;
    CXDebuggerDelegate *delegate = nullptr;
    CXDebuggerPrintOutputType printOutputType = CXDebuggerPrintOutputType::none;
    CXGuardedProcess *process = nullptr;
    std::shared_ptr<CXList<CXVariableNode>> variableNodes;
    std::shared_ptr<CXList<CXVariableNode>> previousVariableNodes;
    std::shared_ptr<CXVariableNode> currentVariableNode;

    // At most this many children of a container are listed at a time, as lldb does.
    static constexpr int childrenPerListing = 256;

private:
    enum class ReplyKind {
        none,
        stack,
        variables,
        variable,
        children,
        breakpoint,
        frame,
        launch,
        // The end of a refresh: its echo says the replies before it are complete.
        refreshEnd,
    };
    // A command on its way: its text as lldb echoes it and what its reply is.
    struct Command
    {
        Command(QByteArray text = QByteArray(), ReplyKind kind = ReplyKind::none,
                bool hidden = false)
            : text(std::move(text)), kind(kind), hidden(hidden)
        {
        }

        QByteArray text;
        ReplyKind kind = ReplyKind::none;
        // Written by the debugger itself: echo and reply stay out of the output.
        bool hidden = false;
        // variable: whose members; children: the "more" row that asked.
        std::shared_ptr<CXVariableNode> node;
        // breakpoint: the project's file key, the line asked for, the breakpoint generation.
        QByteArray breakpointFile;
        int breakpointLine = 0;
        quint64 breakpointGeneration = 0;
        // stack: choose the frame to show once the backtrace is complete.
        bool choosesFrame = false;
    };
    enum class ProgramState { none, launching, running, stopped };

    void send(Command command);
    // A command that lets the program run (a continue, a step, a launch). While a breakpoint
    // toggled off waits for its set's answer to be deleted, it waits too: that delete must
    // reach lldb first, or the program stops at the breakpoint once more.
    void sendResuming(Command command);
    void sendHeldCommands();
    bool breakpointDeletionPending() const;
    // A hidden comment after the commands sent: its echo says their replies are complete.
    void endReplies();
    Command commandForPrintOutput(const QByteArray &text) const;
    static bool isVariablesReply(ReplyKind kind);
    // The one place that composes the program's launch.
    QByteArray launchCommand() const;
    QString projectDirectory() const;
    QByteArray absoluteBreakpointPath(const QByteArray &fileKey) const;
    void sendBreakpointSet(const QByteArray &fileKey, int line);
    void sendBreakpointToggle(const QByteArray &fileKey, int line, bool added);

    // lldb's output, line by line.
    void handleOutputLine(const QString &line);
    bool handleEchoLine(const QString &line);
    void finishReply();
    void beginReply(const Command &command);
    void handleReplyLine(const QString &line);
    void deliverTouchedReplies();
    void forwardOutput(const QString &text, bool fromProgram);
    void programOutputReceived(const QByteArray &bytes);

    // The parsers' line steps; a reply is delivered after the lines of a chunk.
    void addStackLine(const QString &line);
    void deliverStack();
    void addVariablesLine(const QString &line, ReplyKind kind,
                          const std::shared_ptr<CXVariableNode> &requested);
    void deliverVariables(ReplyKind kind, const std::shared_ptr<CXVariableNode> &node);
    void handleBreakpointReplyLine(const QString &line);
    void handleFrameReplyLine(const QString &line);

    // Stop and resume messages.
    bool isStopLine(const QString &line) const;
    bool handleStopLine(const QString &line);
    void programDidStop(const std::shared_ptr<CXStackNode> &topFrame);
    void refreshPanes(bool chooseFrame);
    void chooseFrameAfterBacktrace();
    bool isInProject(const std::shared_ptr<CXStackNode> &frame) const;
    void reportLocation(const std::shared_ptr<CXStackNode> &location);
    void reportResumed();
    void programResumes();
    void programDidEnd();
    void emptyPanes();

    // lldb's output as lines; a line that may still turn out to be an echo is held back.
    CXLineAssembler outputLines;
    int forwardedPendingLength = 0;
    bool outputEndsLine = true;
    bool lastOutputFromProgram = false;
    std::unique_ptr<CXProgramTerminal> terminal;
    std::unique_ptr<class QTextDecoder> programDecoder;

    // The commands whose echo has not come yet, oldest first, and the one being answered.
    std::deque<Command> awaitingEcho;
    Command reply;
    bool replyTouched = false;
    bool replyDelivered = false;
    // Lines for the public parser entry points, which take chunks of one reply.
    CXLineAssembler parserLines;
    CXLineAssembler stopLines;

    std::vector<std::shared_ptr<CXStackNode>> replyStackNodes;
    std::vector<std::shared_ptr<CXVariableNode>> replyVariableNodes;
    // The aggregates open at the current line of a variables reply, outermost first: their
    // indentation, expression, child count and children listed so far.
    struct OpenAggregate
    {
        int indentation = 0;
        QByteArray path;
        QByteArray accessor;
        int childCount = -1;
        int listedChildren = 0;
    };
    std::vector<OpenAggregate> openAggregates;
    bool replyHasError = false;

    ProgramState programState = ProgramState::none;
    // The echoes read so far, and how many there were when the program last stopped or
    // ended: a "resuming" of the command being answered then is older than that stop.
    quint64 echoCount = 0;
    quint64 settledAtEcho = ~quint64(0);
    bool inStopMessage = false;
    bool awaitingStopFrame = false;
    bool stoppedAtLocation = false;
    // The breakpoints lldb holds for the project: file key → line → lldb's numbers.
    QHash<QByteArray, QHash<int, QList<int>>> lldbBreakpoints;
    // How many sets of each breakpoint are sent and not yet answered, and the generation
    // that Remove Breakpoints ends: a reply of an older one is for a breakpoint gone.
    QHash<QByteArray, QHash<int, int>> breakpointsInFlight;
    quint64 breakpointGeneration = 0;
    // The commands that wait for such a delete, oldest first.
    std::vector<Command> heldCommands;
};

#endif // CXDEBUGGER_H

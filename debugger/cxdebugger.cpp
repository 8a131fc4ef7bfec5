#include "cxdebugger.h"
#include "cxtrace.h"

#include "cxfile.h"
#include "cxguardedprocess.h"
#include "cxprogramterminal.h"
#include "cxproject.h"
#include "cxprojectbuilderservice.h"
#include "cxprojectpaths.h"
#include "cxstacknode.h"
#include "cxvariablenode.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextCodec>
#include <QTextDecoder>

Q_LOGGING_CATEGORY(lcDebugger, "corvex.debugger", QtWarningMsg)

namespace {
const QString echoPrefix = QStringLiteral("(lldb) ");
// The comment that ends a refresh; lldb echoes it and does nothing else.
const QByteArray refreshEndComment = "# corvex-edit: panes listed";

QByteArray upToFirstNul(QByteArray bytes)
{
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

// One variable line: the type in balanced parentheses after any indentation, a blank, the
// name up to the first " = ", and the rest as the value (a value may itself hold " = ").
const QRegularExpression &variableExpression()
{
    static const QRegularExpression expression(
        QStringLiteral(R"(^([ \t]*)(\((?:[^()\n]|(?2))*\)) (.*?) = (.*)$)"));
    static const bool compiled = (expression.optimize(), true);
    Q_UNUSED(compiled)
    return expression;
}

// lldb's default frame format, with the full path of the source file in place of its name.
const char frameFormatSetting[] =
    "settings set frame-format \"frame #${frame.index}: ${frame.pc}"
    "{ "
    "${module.file.basename}{`${function.name-with-args}{${frame.no-debug}${function.pc-offset}}}}"
    "{ at ${line.file.fullpath}:${line.number}{:${line.column}}}"
    "{${function.is-optimized} [opt]}{${frame.is-artificial} [artificial]}\\n\"";

std::shared_ptr<QByteArray> shared(const QString &text)
{
    return std::make_shared<QByteArray>(text.toUtf8());
}

// A piece of a line that may still become an echo, which is shown only if it is not one.
bool mayBecomeEcho(const QString &text)
{
    return text.startsWith(echoPrefix) || echoPrefix.startsWith(text);
}

int indentationOf(const QString &line)
{
    int spaces = 0;
    while (spaces < line.size() && line.at(spaces) == QLatin1Char(' '))
        ++spaces;
    return spaces;
}
} // namespace

CXDebugger::CXDebugger(QObject *parent)
    : QObject(parent), programDecoder(QTextCodec::codecForName("UTF-8")->makeDecoder())
{
}

CXDebugger::~CXDebugger()
{
    if (process) {
        disconnect(process, nullptr, this, nullptr);
        process->stopTreeAndWait();
        delete process;
        process = nullptr;
    }
}

QString CXDebugger::debuggerProgram()
{
    QString plain = QStandardPaths::findExecutable(QStringLiteral("lldb"));
    if (!plain.isEmpty())
        return plain;

    static const QRegularExpression versioned(QStringLiteral("^lldb-([0-9]+)$"));
    QString best;
    long long bestVersion = -1;
    const QStringList directories =
        QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &directory : directories) {
        const QFileInfoList candidates =
            QDir(directory).entryInfoList({QStringLiteral("lldb-*")}, QDir::Files);
        for (const QFileInfo &candidate : candidates) {
            const QRegularExpressionMatch match = versioned.match(candidate.fileName());
            if (!match.hasMatch() || !candidate.isExecutable())
                continue;
            const long long version = match.captured(1).toLongLong();
            // The first directory on the PATH wins between equal versions.
            if (version > bestVersion) {
                bestVersion = version;
                best = candidate.absoluteFilePath();
            }
        }
    }
    return best;
}

void CXDebugger::start()
{
    if (!CXProjectBuilderService::resolveProjectExecutableIfNeeded(project))
        return;

    // One lldb at a time: an earlier one and its program would otherwise run on unseen.
    if (process)
        kill();

    QString program = debuggerProgram();
    if (program.isEmpty())
        program = QStringLiteral("lldb");

    awaitingEcho.clear();
    echoCount = 0;
    settledAtEcho = ~quint64(0);
    // lldb's first words go where the last print command sent replies.
    beginReply(commandForPrintOutput(QByteArray()));
    outputLines.clear();
    forwardedPendingLength = 0;
    programState = ProgramState::none;
    inStopMessage = false;
    awaitingStopFrame = false;
    programPid = 0;
    replacedPid = 0;
    heldCommands.clear();
    holdEndSent = false;
    lldbBreakpoints.clear();
    breakpointsInFlight.clear();
    reportResumed();

    // The program's own terminal; without one it shares lldb's channel as a last resort.
    terminal = std::make_unique<CXProgramTerminal>();
    if (terminal->open()) {
        connect(terminal.get(), &CXProgramTerminal::outputReceived, this,
                &CXDebugger::programOutputReceived);
    } else {
        forwardOutput(tr("The program gets no terminal of its own (%1); it reads nothing.\n")
                          .arg(terminal->errorString()),
                      false);
        terminal.reset();
    }
    programDecoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder());

    process = new CXGuardedProcess();
    if (project->executableDirectoryPath)
        process->setWorkingDirectory(QString::fromUtf8(*project->executableDirectoryPath));
    process->setProcessChannelMode(QProcess::MergedChannels);
    connect(process, &QProcess::readyReadStandardOutput, this,
            &CXDebugger::readyReadStandardOutput);
    connect(process, &QProcess::stateChanged, this, &CXDebugger::stateChanged);

    // Frames name their files by full path, so a stop tells which file to open. The program
    // path is one argument, so blanks in it are kept.
    QStringList arguments{QStringLiteral("-Q"), QStringLiteral("-O"),
                          QLatin1String(frameFormatSetting), QStringLiteral("--"),
                          QString::fromUtf8(*project->executablePath)};

    // The project's run settings: the program's arguments follow it after "--", one by
    // one; lldb starts it in its own working directory and with its own environment.
    QString runProblem;
    const std::optional<CXRunConfiguration> runConfiguration =
        CXProjectBuilderService::runConfigurationOf(project, &runProblem);
    if (!runConfiguration) {
        if (delegate)
            delegate->debuggerDidGetProcessOutput(this, runProblem + QLatin1Char('\n'));
        delete process;
        process = nullptr;
        return;
    }
    arguments << runConfiguration->arguments;
    process->setWorkingDirectory(runConfiguration->workingDirectory);
    process->setProcessEnvironment(runConfiguration->environment);

    process->startGuarded(program, arguments);
}

QByteArray CXDebugger::launchCommand() const
{
    // Input, output and error go to the program's terminal, never through lldb's channel.
    // Arguments are never expanded by a shell. Run settings (working directory, arguments,
    // environment) belong here: "-w <dir>", "-E NAME=value", and the arguments after "--".
    QByteArray command = "process launch";
    if (terminal && terminal->isOpen()) {
        const QByteArray device = commandArgument(terminal->terminalPath().toUtf8());
        command += " -i " + device + " -o " + device + " -e " + device;
    } else {
        command += " -i /dev/null";
    }
    return command;
}

void CXDebugger::run()
{
    if (!process)
        return;

    // lldb would ask whether to kill the program it has, and take the next command as the
    // answer.
    if (programState != ProgramState::none) {
        Command kill{"process kill"};
        kill.replacesProgram = true;
        send(kill);
    }

    if (project) {
        for (auto file = project->files.cbegin(); file != project->files.cend(); ++file) {
            if (!file.value())
                continue;
            const auto &breakpoints = file.value()->breakpoints;
            for (auto breakpoint = breakpoints.cbegin(); breakpoint != breakpoints.cend();
                 ++breakpoint) {
                // lldb keeps its breakpoints between runs; each is set once.
                const int line = breakpoint.key();
                if (lldbBreakpoints.value(file.key()).contains(line) ||
                    breakpointsInFlight.value(file.key()).value(line) > 0)
                    continue;
                sendBreakpointSet(file.key(), line);
            }
        }
    }
    if (terminal)
        terminal->resetInput();
    Command launch{launchCommand(), ReplyKind::launch};
    send(launch);
    programState = ProgramState::launching;
}

void CXDebugger::stepIn()
{
    if (!process)
        return;
    send({"thread step-in"});
    printOutputType = CXDebuggerPrintOutputType::none;
    programResumes();
}

void CXDebugger::stepOut()
{
    if (!process)
        return;
    send({"thread step-out"});
    printOutputType = CXDebuggerPrintOutputType::none;
    programResumes();
}

void CXDebugger::stepOver()
{
    if (!process)
        return;
    send({"thread step-over"});
    printOutputType = CXDebuggerPrintOutputType::none;
    programResumes();
}

void CXDebugger::continueProcess()
{
    if (!process)
        return;
    send({"thread continue"});
    printOutputType = CXDebuggerPrintOutputType::none;
    programResumes();
}

void CXDebugger::programResumes()
{
    reportResumed();
    // lldb says so a moment later; an Interrupt in between must not be lost.
    if (programState == ProgramState::stopped)
        programState = ProgramState::running;
}

void CXDebugger::interrupt()
{
    if (!process ||
        (programState != ProgramState::running && programState != ProgramState::launching))
        return;
    send({"process interrupt"});
}

void CXDebugger::selectFrame(int index)
{
    if (!process || index < 0 || programState != ProgramState::stopped)
        return;
    send({"frame select " + QByteArray::number(index), ReplyKind::frame});
    send({"fr var --show-types --ptr-depth=0", ReplyKind::variables, true});
    endReplies();
}

void CXDebugger::printStack()
{
    printOutputType = CXDebuggerPrintOutputType::stack;
    if (!process) {
        // The next output, whatever it is, is read as a backtrace.
        reply.kind = ReplyKind::stack;
        return;
    }
    send({"thread backtrace", ReplyKind::stack});
    endReplies();
}

void CXDebugger::printVariables()
{
    if (!process)
        return;
    currentVariableNode.reset();
    printOutputType = CXDebuggerPrintOutputType::variables;
    send({"fr var --show-types --ptr-depth=0", ReplyKind::variables});
    endReplies();
}

void CXDebugger::printVariable(std::shared_ptr<CXVariableNode> node)
{
    if (!node)
        return;
    if (node->name && *node->name == "/") {
        printVariables();
        return;
    }
    if (!process)
        return;

    previousVariableNodes = variableNodes;
    printOutputType = CXDebuggerPrintOutputType::variable;
    if (node->hiddenChildren) {
        // The next children, each by its own expression, in one command.
        const CXVariableNode::HiddenChildren &hidden = *node->hiddenChildren;
        const int count =
            hidden.count >= 0 ? qMin(hidden.count, childrenPerListing) : childrenPerListing;
        QByteArray command = "fr var --show-types";
        for (int index = hidden.firstIndex; index < hidden.firstIndex + count; ++index)
            command += ' ' + hidden.containerPath + '[' + QByteArray::number(index) + ']';
        command += " --ptr-depth=1";
        Command children{command, ReplyKind::children};
        children.node = node;
        send(children);
        endReplies();
        return;
    }
    currentVariableNode = node;
    const std::shared_ptr<QByteArray> path = node->fullPath();
    Command members{"fr var --show-types " + (path ? *path : QByteArray()) + " --ptr-depth=1",
                    ReplyKind::variable};
    members.node = node;
    send(members);
    endReplies();
}

void CXDebugger::endReplies()
{
    send({refreshEndComment, ReplyKind::refreshEnd, true});
}

void CXDebugger::sendCommand(std::shared_ptr<QByteArray> command)
{
    if (!process || !command)
        return;
    if (command->trimmed().isEmpty()) {
        // lldb echoes no empty line, so no reply can be matched to it.
        process->write(*command + "\n");
        return;
    }
    // The reply goes to whichever parser the last print command chose.
    send(commandForPrintOutput(*command));
}

CXDebugger::Command CXDebugger::commandForPrintOutput(const QByteArray &text) const
{
    Command command{text};
    switch (printOutputType) {
    case CXDebuggerPrintOutputType::stack:
        command.kind = ReplyKind::stack;
        break;
    case CXDebuggerPrintOutputType::variables:
        command.kind = ReplyKind::variables;
        break;
    case CXDebuggerPrintOutputType::variable:
        command.kind = ReplyKind::variable;
        command.node = currentVariableNode;
        break;
    case CXDebuggerPrintOutputType::none:
        break;
    }
    return command;
}

bool CXDebugger::isVariablesReply(ReplyKind kind)
{
    return kind == ReplyKind::variables || kind == ReplyKind::variable ||
           kind == ReplyKind::children;
}

void CXDebugger::removeAllBreakpoints()
{
    if (!process)
        return;
    // --force: lldb asks no question that a later command would be taken to answer. It takes
    // the breakpoints still on their way too, so it waits for nothing held.
    sendNow({"breakpoint delete --force"});
    lldbBreakpoints.clear();
    breakpointsInFlight.clear();
    ++breakpointGeneration;
    if (project)
        project->removeAllBreakpoints();
    releaseHeldCommands();
}

void CXDebugger::toogleBreakpointForFilePathAtLine(QString filePath, int line)
{
    if (filePath.startsWith(QLatin1Char('/'))) {
        qCDebug(lcTrace) << "CXDebugger::toogleBreakpointForFilePathAtLine incorrect path: "
                         << filePath << "; only relative path supported.";
        return;
    }
    if (!project)
        return;

    const std::shared_ptr<QByteArray> path = shared(filePath);
    std::shared_ptr<CXFile> file = project->fileAtPath(path);
    if (!file)
        file = project->makeFileWithPath(path);
    if (!file)
        return;
    file->toggleBreakpointAtLine(line);
    // lldb takes breakpoint commands while the program runs as well as while it is stopped,
    // stopping and resuming it by itself, so the change holds at once.
    if (process)
        sendBreakpointToggle(*path, line, file->breakpoints.contains(line));
}

QString CXDebugger::projectDirectory() const
{
    return project && project->directoryPath ? QString::fromUtf8(*project->directoryPath)
                                             : QString();
}

QByteArray CXDebugger::absoluteBreakpointPath(const QByteArray &fileKey) const
{
    // The project knows its files as "./src/a.cpp"; lldb gets the one file meant, not every
    // file of that name.
    const QString directory = projectDirectory();
    if (directory.isEmpty())
        return fileKey;
    return CXProjectPaths::breakpointFilePath(directory, fileKey).toUtf8();
}

void CXDebugger::sendBreakpointSet(const QByteArray &fileKey, int line)
{
    const QByteArray argument = commandArgument(absoluteBreakpointPath(fileKey));
    if (argument.isEmpty()) {
        qCDebug(lcTrace) << "CXDebugger: breakpoint file name with a line break not sent:"
                         << fileKey;
        return;
    }
    Command set{"breakpoint set --file " + argument + " --line  " + QByteArray::number(line),
                ReplyKind::breakpoint};
    set.breakpointFile = fileKey;
    set.breakpointLine = line;
    set.breakpointGeneration = breakpointGeneration;
    breakpointsInFlight[fileKey][line] += 1;
    send(set);
}

void CXDebugger::sendBreakpointToggle(const QByteArray &fileKey, int line, bool added)
{
    if (added) {
        // A set on its way counts: it is answered with the breakpoint, which is kept.
        if (breakpointsInFlight.value(fileKey).value(line) == 0 &&
            !lldbBreakpoints.value(fileKey).contains(line))
            sendBreakpointSet(fileKey, line);
        return;
    }
    // A set still on its way is deleted when its answer names the breakpoint.
    const QList<int> numbers = lldbBreakpoints[fileKey].take(line);
    if (numbers.isEmpty())
        return;
    QByteArray command = "breakpoint delete";
    for (const int number : numbers)
        command += ' ' + QByteArray::number(number);
    send({command});
}

bool CXDebugger::hasProgram() const
{
    return process && programState != ProgramState::none;
}

bool CXDebugger::isProgramRunning() const
{
    return process &&
           (programState == ProgramState::running || programState == ProgramState::launching);
}

bool CXDebugger::writeProgramInput(const QByteArray &bytes)
{
    return hasProgram() && terminal && terminal->writeInput(bytes);
}

bool CXDebugger::closeProgramInput()
{
    return hasProgram() && terminal && terminal->closeInput();
}

QString CXDebugger::programTerminalPath() const
{
    return terminal ? terminal->terminalPath() : QString();
}

void CXDebugger::kill()
{
    if (!process)
        return;
    forwardOutput((outputEndsLine ? QString() : QStringLiteral("\n")) +
                      tr("debugger session ended\n"),
                  false);
    CXGuardedProcess *killed = process;
    process = nullptr;
    // Whatever the dead lldb still had buffered belongs to no current command.
    disconnect(killed, nullptr, this, nullptr);
    // lldb, lldb-server and the program all go: they are the guard's descendants.
    killed->stopTreeAndWait();
    killed->deleteLater();
    terminal.reset();
    awaitingEcho.clear();
    awaitingStopFrame = false;
    inStopMessage = false;
    programPid = 0;
    replacedPid = 0;
    heldCommands.clear();
    holdEndSent = false;
    lldbBreakpoints.clear();
    breakpointsInFlight.clear();
    const bool hadProgram = programState != ProgramState::none;
    programState = ProgramState::none;
    reportResumed();
    if (hadProgram)
        emptyPanes();
}

void CXDebugger::send(Command command)
{
    if (!process)
        return;
    heldCommands.push_back(std::move(command));
    releaseHeldCommands();
}

void CXDebugger::sendNow(Command command)
{
    if (!process)
        return;
    qCDebug(lcDebugger) << "send" << command.text;
    process->write(command.text + "\n");
    awaitingEcho.push_back(std::move(command));
}

bool CXDebugger::removedBreakpointOnItsWay() const
{
    for (auto file = breakpointsInFlight.cbegin(); file != breakpointsInFlight.cend(); ++file) {
        const std::shared_ptr<CXFile> projectFile =
            project ? project->fileAtPath(std::make_shared<QByteArray>(file.key())) : nullptr;
        for (auto line = file.value().cbegin(); line != file.value().cend(); ++line) {
            if (line.value() > 0 &&
                (!projectFile || !projectFile->breakpoints.contains(line.key())))
                return true;
        }
    }
    return false;
}

void CXDebugger::releaseHeldCommands()
{
    if (heldCommands.empty())
        return;
    // A breakpoint toggled off before lldb named it is deleted once its number comes (lldb may
    // report a stop there before it answers the set): what was asked since waits for that
    // delete, so that a continue never runs into the breakpoint again.
    if (removedBreakpointOnItsWay()) {
        // The echo of this comment ends the set's reply even if lldb refused it.
        if (!holdEndSent)
            sendNow({refreshEndComment, ReplyKind::refreshEnd, true});
        holdEndSent = true;
        return;
    }
    holdEndSent = false;
    while (!heldCommands.empty()) {
        Command command = std::move(heldCommands.front());
        heldCommands.pop_front();
        sendNow(std::move(command));
    }
}

void CXDebugger::readyReadStandardOutput()
{
    if (!process)
        return;
    const QByteArray bytes = upToFirstNul(process->readAllStandardOutput());

    const QStringList lines = outputLines.appendBytes(bytes);
    for (const QString &line : lines)
        handleOutputLine(line);

    // The unfinished line is shown at once, unless it may still turn out to be an echo of a
    // command of the debugger's own.
    const QString &pending = outputLines.pendingLine();
    if (pending.size() > forwardedPendingLength && !mayBecomeEcho(pending) && !reply.hidden &&
        !inStopMessage) {
        forwardOutput(pending.mid(forwardedPendingLength), false);
        forwardedPendingLength = pending.size();
    }
    deliverTouchedReplies();
}

void CXDebugger::handleOutputLine(const QString &line)
{
    qCDebug(lcDebugger) << "read" << line;
    const bool partlyShown = forwardedPendingLength > 0;
    if (!partlyShown && line.startsWith(echoPrefix)) {
        if (handleEchoLine(line))
            forwardOutput(line + QLatin1Char('\n'), false);
        return;
    }
    // The text goes out before what it sets off (a stop, a pane), as it arrived.
    if (partlyShown || isStopLine(line) || !reply.hidden)
        forwardOutput(line.mid(forwardedPendingLength) + QLatin1Char('\n'), false);
    forwardedPendingLength = 0;
    if (!handleStopLine(line))
        handleReplyLine(line);
}

bool CXDebugger::handleEchoLine(const QString &line)
{
    ++echoCount;
    // lldb reads the next command once it has printed a stop: the message is complete.
    inStopMessage = false;
    const QByteArray echoed = line.mid(echoPrefix.size()).toUtf8().trimmed();
    auto match = awaitingEcho.begin();
    while (match != awaitingEcho.end() && match->text.trimmed() != echoed)
        ++match;
    if (match == awaitingEcho.end())
        return true; // lldb read something that is no command of ours
    Command command = *match;
    awaitingEcho.erase(awaitingEcho.begin(), match + 1);

    finishReply();
    beginReply(command);
    // lldb has answered every command before this one, a set of a removed breakpoint too.
    releaseHeldCommands();
    if (command.replacesProgram) {
        // Every reply about the old program is in: its stop and panes go with it.
        replacedPid = programPid;
        programPid = 0;
        reportResumed();
        emptyPanes();
    }
    // After the refresh, output that answers no command of ours is shown again.
    const bool echoHidden = command.hidden;
    if (command.kind == ReplyKind::refreshEnd)
        reply.hidden = false;
    return !echoHidden;
}

void CXDebugger::beginReply(const Command &command)
{
    reply = command;
    replyTouched = false;
    replyDelivered = false;
    replyStackNodes.clear();
    replyVariableNodes.clear();
    openAggregates.clear();
    replyHasError = false;
    parserLines.clear();
}

void CXDebugger::finishReply()
{
    deliverTouchedReplies();
    // A reply that said nothing is delivered too, so that its pane shows nothing.
    if (!replyDelivered) {
        if (reply.kind == ReplyKind::stack) {
            deliverStack();
        } else if (isVariablesReply(reply.kind)) {
            if (replyHasError && !reply.hidden) {
                revertVariableNodesAfterError();
            } else {
                // A refresh that failed shows no variables.
                if (replyHasError)
                    replyVariableNodes.clear();
                deliverVariables(reply.kind, reply.node);
            }
        }
    }
    if (reply.kind == ReplyKind::breakpoint && !reply.breakpointFile.isEmpty() &&
        reply.breakpointGeneration == breakpointGeneration) {
        int &inFlight = breakpointsInFlight[reply.breakpointFile][reply.breakpointLine];
        if (inFlight > 0)
            --inFlight;
    }
    if (reply.kind == ReplyKind::stack && reply.choosesFrame)
        chooseFrameAfterBacktrace();
    reply = Command();
}

void CXDebugger::handleReplyLine(const QString &line)
{
    replyTouched = true;
    switch (reply.kind) {
    case ReplyKind::stack:
        addStackLine(line);
        break;
    case ReplyKind::variables:
    case ReplyKind::variable:
    case ReplyKind::children:
        addVariablesLine(line, reply.kind, reply.node);
        break;
    case ReplyKind::breakpoint:
        handleBreakpointReplyLine(line);
        break;
    case ReplyKind::frame:
        handleFrameReplyLine(line);
        break;
    case ReplyKind::launch:
        if (line.startsWith(QLatin1String("error: ")) && programState == ProgramState::launching)
            programState = ProgramState::none;
        break;
    case ReplyKind::none:
    case ReplyKind::refreshEnd:
        break;
    }
}

void CXDebugger::deliverTouchedReplies()
{
    if (!replyTouched)
        return;
    replyTouched = false;
    if (reply.kind == ReplyKind::stack) {
        deliverStack();
        replyDelivered = true;
    } else if (isVariablesReply(reply.kind)) {
        if (!replyHasError) {
            deliverVariables(reply.kind, reply.node);
            replyDelivered = true;
        } else if (!reply.hidden) {
            revertVariableNodesAfterError();
            replyDelivered = true;
        }
    }
}

void CXDebugger::forwardOutput(const QString &text, bool fromProgram)
{
    if (text.isEmpty())
        return;
    QString shown = text;
    // The program and lldb write independently: neither continues the other's open line.
    if (fromProgram != lastOutputFromProgram && !outputEndsLine)
        shown.prepend(QLatin1Char('\n'));
    lastOutputFromProgram = fromProgram;
    outputEndsLine = shown.endsWith(QLatin1Char('\n'));
    if (delegate)
        delegate->debuggerDidGetProcessOutput(this, shown);
}

void CXDebugger::programOutputReceived(const QByteArray &bytes)
{
    QString text = programDecoder->toUnicode(bytes);
    text.remove(QChar(0));
    forwardOutput(text, true);
}

void CXDebugger::stateChanged(QProcess::ProcessState state)
{
    // lldb ended by itself: its program went with it.
    if (state == QProcess::NotRunning) {
        const bool hadProgram = programState != ProgramState::none;
        programState = ProgramState::none;
        reportResumed();
        if (hadProgram)
            emptyPanes();
    }
}

void CXDebugger::handleStopOutput(std::shared_ptr<QByteArray> output)
{
    if (!output)
        return;
    // A message may arrive in pieces; it is read line by line once each line is complete.
    const QStringList lines = stopLines.appendBytes(*output);
    for (const QString &line : lines)
        handleStopLine(line);
}

namespace {
const QRegularExpression &processEventExpression()
{
    static const QRegularExpression expression(QStringLiteral(
        "^Process ([0-9]+) (stopped$|resuming$|exited with status|launched: |detached$)"));
    return expression;
}

// What lldb prints with a stop: the thread, the frame, a return value, the source lines.
const QRegularExpression &stopDetailExpression()
{
    static const QRegularExpression expression(QStringLiteral(
        R"(^(?:\*? *thread #|\s*frame #|Return value: |$|(?:->|\s)\s*[0-9]*\s*\t))"));
    return expression;
}
} // namespace

bool CXDebugger::isStopLine(const QString &line) const
{
    return processEventExpression().match(line).hasMatch() ||
           (inStopMessage && stopDetailExpression().match(line).hasMatch());
}

bool CXDebugger::handleStopLine(const QString &line)
{
    const QRegularExpressionMatch event = processEventExpression().match(line);
    if (event.hasMatch()) {
        const qint64 pid = event.capturedView(1).toLongLong();
        const QStringView what = event.capturedView(2);
        // The command that resumes or launches says so itself, while lldb's event thread says
        // when the program stopped or ended: under load the second can come first. A program
        // that stopped or ended since the command was read does not go on again.
        const bool goesOn =
            what == QLatin1String("resuming") || what == QLatin1String("launched: ");
        const bool ends = !goesOn && what != QLatin1String("stopped");
        // The end of the program a Run killed: the new one goes on.
        if (ends && replacedPid != 0 && pid == replacedPid) {
            replacedPid = 0;
            return true;
        }
        if (goesOn && settledAtEcho == echoCount)
            return true;
        if (!ends)
            programPid = pid;
        if (!goesOn)
            settledAtEcho = echoCount;
        inStopMessage = what == QLatin1String("stopped");
        awaitingStopFrame = inStopMessage;
        reportResumed();
        if (inStopMessage) {
            programState = ProgramState::stopped;
        } else if (what == QLatin1String("resuming") || what == QLatin1String("launched: ")) {
            programState = ProgramState::running;
        } else {
            programDidEnd();
        }
        return true;
    }
    if (!inStopMessage)
        return false;
    if (!stopDetailExpression().match(line).hasMatch()) {
        inStopMessage = false;
        return false;
    }
    if (awaitingStopFrame) {
        if (std::shared_ptr<CXStackNode> frame = CXStackNode::fromFrameLine(line)) {
            awaitingStopFrame = false;
            programDidStop(frame);
        }
    }
    return true;
}

void CXDebugger::programDidStop(const std::shared_ptr<CXStackNode> &topFrame)
{
    programState = ProgramState::stopped;
    if (topFrame->location.isValid() && isInProject(topFrame)) {
        reportLocation(topFrame);
        refreshPanes(false);
    } else {
        // Most likely inside a library: the innermost frame of the project's own is shown.
        refreshPanes(true);
    }
}

void CXDebugger::refreshPanes(bool chooseFrame)
{
    Command stack{"thread backtrace", ReplyKind::stack, true};
    stack.choosesFrame = chooseFrame;
    send(stack);
    if (!chooseFrame)
        send({"fr var --show-types --ptr-depth=0", ReplyKind::variables, true});
    endReplies();
}

void CXDebugger::chooseFrameAfterBacktrace()
{
    std::shared_ptr<CXStackNode> chosen;
    for (const auto &frame : replyStackNodes) {
        if (frame->location.isValid() && isInProject(frame)) {
            chosen = frame;
            break;
        }
    }
    // Without a frame of the project's own, the innermost one is reported (the window says it
    // is outside the project).
    if (!chosen && !replyStackNodes.empty() && replyStackNodes.front()->location.isValid())
        reportLocation(replyStackNodes.front());
    if (chosen) {
        reportLocation(chosen);
        if (chosen->frameIndex > 0)
            send({"frame select " + QByteArray::number(chosen->frameIndex), ReplyKind::none, true});
    }
    send({"fr var --show-types --ptr-depth=0", ReplyKind::variables, true});
    endReplies();
}

bool CXDebugger::isInProject(const std::shared_ptr<CXStackNode> &frame) const
{
    const QString directory = projectDirectory();
    if (directory.isEmpty())
        return true;
    // A relative name (as libraries' debug information has) is no file of the project.
    const QString &path = frame->location.filePath;
    return path.startsWith(QLatin1Char('/')) && CXProjectPaths::isInside(directory, path);
}

void CXDebugger::reportLocation(const std::shared_ptr<CXStackNode> &location)
{
    stoppedAtLocation = true;
    if (delegate)
        delegate->debuggerDidStopAtLocation(this, location);
}

void CXDebugger::reportResumed()
{
    if (!stoppedAtLocation)
        return;
    stoppedAtLocation = false;
    if (delegate)
        delegate->debuggerDidResume(this);
}

void CXDebugger::programDidEnd()
{
    inStopMessage = false;
    awaitingStopFrame = false;
    programPid = 0;
    // A kill for a restart ends the old program while the new launch is on its way.
    bool launchComing = false;
    for (const Command &command : awaitingEcho)
        launchComing = launchComing || command.kind == ReplyKind::launch;
    programState = launchComing ? ProgramState::launching : ProgramState::none;
    reportResumed();
    emptyPanes();
}

void CXDebugger::emptyPanes()
{
    if (!delegate)
        return;
    delegate->debuggerDidGetProcessStackNodes(this, std::make_shared<CXList<CXStackNode>>());
    variableNodes = std::make_shared<CXList<CXVariableNode>>();
    delegate->debuggerDidGetProcessVariableNodes(this, variableNodes);
}

void CXDebugger::handleBreakpointReplyLine(const QString &line)
{
    // "Breakpoint 3: where = prog`f(int) + 7 at impl.h:5:9, address = 0x…", or
    // "Breakpoint 3: no locations (pending)." when lldb cannot place it (yet).
    static const QRegularExpression answer(QStringLiteral("^Breakpoint ([0-9]+): (.*)$"));
    static const QRegularExpression where(
        QStringLiteral("^where = .* at (.+?):([0-9]+)(?::[0-9]+)?, address = "));
    const QRegularExpressionMatch match = answer.match(line);
    if (!match.hasMatch() || reply.breakpointFile.isEmpty())
        return;
    const QByteArray fileKey = reply.breakpointFile;
    const int asked = reply.breakpointLine;
    // Answered: the set is no longer on its way.
    if (reply.breakpointGeneration == breakpointGeneration) {
        int &inFlight = breakpointsInFlight[fileKey][asked];
        if (inFlight > 0)
            --inFlight;
    }
    reply.breakpointFile.clear();
    bool numberFits = false;
    const int number = match.capturedView(1).toInt(&numberFits);
    if (!numberFits || reply.breakpointGeneration != breakpointGeneration)
        return; // Remove Breakpoints came after it and took it with the others

    const std::shared_ptr<CXFile> file =
        project ? project->fileAtPath(std::make_shared<QByteArray>(fileKey)) : nullptr;
    if (!file || !file->breakpoints.contains(asked)) {
        // Toggled off while the set was on its way: deleted before anything held for it.
        sendNow({"breakpoint delete " + QByteArray::number(number)});
        releaseHeldCommands();
        return;
    }

    // lldb puts a breakpoint on the next line that has code, and names the file only by its
    // name: the reply is for this command's file, so only the line is read from it.
    int placed = asked;
    const QRegularExpressionMatch located = where.match(match.capturedView(2));
    const QString fileName = QString::fromUtf8(fileKey.mid(fileKey.lastIndexOf('/') + 1));
    if (located.hasMatch() && located.capturedView(1) == fileName) {
        bool lineFits = false;
        const int line = located.capturedView(2).toInt(&lineFits);
        if (lineFits && line > 0)
            placed = line;
    }
    lldbBreakpoints[fileKey][placed].append(number);
    if (placed != asked) {
        // Another mark on that line already stands for the same place.
        if (QList<int> moved = lldbBreakpoints[fileKey].take(asked); !moved.isEmpty())
            lldbBreakpoints[fileKey][placed].append(moved);
        file->breakpoints.remove(asked);
        if (!file->breakpoints.contains(placed))
            file->toggleBreakpointAtLine(placed);
        if (delegate)
            delegate->debuggerDidChangeBreakpoints(this);
    }
}

void CXDebugger::handleFrameReplyLine(const QString &line)
{
    const std::shared_ptr<CXStackNode> frame = CXStackNode::fromFrameLine(line);
    if (!frame)
        return;
    // Only the first frame line answers; the source lines follow.
    reply.kind = ReplyKind::none;
    if (frame->location.isValid())
        reportLocation(frame);
}

void CXDebugger::handleStackPrintOutput(std::shared_ptr<QByteArray> output)
{
    const QByteArray chunk = output ? *output : QByteArray();
    qCDebug(lcTrace).noquote() << "handleStackPrintOutput: " << QString::fromUtf8(chunk);
    const QStringList lines = parserLines.appendBytes(chunk);
    for (const QString &line : lines)
        addStackLine(line);
    deliverStack();
}

void CXDebugger::addStackLine(const QString &line)
{
    if (std::shared_ptr<CXStackNode> node = CXStackNode::fromFrameLine(line))
        replyStackNodes.push_back(std::move(node));
}

void CXDebugger::deliverStack()
{
    auto list = std::make_shared<CXList<CXStackNode>>();
    list->vector = replyStackNodes;
    if (delegate)
        delegate->debuggerDidGetProcessStackNodes(this, list);
}

void CXDebugger::handleVariablesPrintOutput(std::shared_ptr<QByteArray> output)
{
    const QByteArray chunk = output ? *output : QByteArray();
    qCDebug(lcTrace).noquote() << "handleVariablesPrintOutput: " << QString::fromUtf8(chunk);

    const ReplyKind kind = printOutputType == CXDebuggerPrintOutputType::variable
                               ? ReplyKind::variable
                               : ReplyKind::variables;
    const QStringList lines = parserLines.appendBytes(chunk);
    for (const QString &line : lines)
        addVariablesLine(line, kind, currentVariableNode);
    if (replyHasError) {
        revertVariableNodesAfterError();
        return;
    }
    deliverVariables(kind, currentVariableNode);
}

void CXDebugger::addVariablesLine(const QString &line, ReplyKind kind,
                                  const std::shared_ptr<CXVariableNode> &requested)
{
    if (line.contains(QLatin1String("error: ")))
        replyHasError = true;
    if (replyHasError)
        return;

    const int indentation = indentationOf(line);
    const auto closeAggregatesFrom = [this](int level) {
        while (!openAggregates.empty() && openAggregates.back().indentation >= level)
            openAggregates.pop_back();
    };

    // lldb's mark for children it does not list: "  ..." in place of the rest.
    if (line.trimmed() == QLatin1String("...")) {
        closeAggregatesFrom(indentation);
        if (openAggregates.empty())
            return;
        const OpenAggregate &container = openAggregates.back();
        CXVariableNode::HiddenChildren hidden;
        hidden.containerPath = container.path;
        hidden.firstIndex = container.listedChildren;
        hidden.count = container.childCount >= 0
                           ? qMax(0, container.childCount - container.listedChildren)
                           : -1;
        if (kind == ReplyKind::variable && requested)
            hidden.upNode = requested->parent;
        else if (kind == ReplyKind::children && requested && requested->hiddenChildren)
            hidden.upNode = requested->hiddenChildren->upNode;
        replyVariableNodes.push_back(CXVariableNode::makeMoreNode(std::move(hidden)));
        return;
    }

    const QRegularExpressionMatch match = variableExpression().match(line);
    if (!match.hasMatch()) {
        if (line.trimmed() == QLatin1String("}"))
            closeAggregatesFrom(indentation);
        return;
    }
    const auto type = std::make_shared<QByteArray>(
        (match.capturedView(1).toString() + match.capturedView(2).toString()).toUtf8());
    const QByteArray name = match.capturedView(3).toUtf8();
    const QByteArray value = match.capturedView(4).toUtf8();
    auto node = std::make_shared<CXVariableNode>(type, std::make_shared<QByteArray>(name),
                                                 std::make_shared<QByteArray>(value),
                                                 CXVariableNode::accessorForType(*type));
    // After a request for the next children, each name is the child's whole expression.
    if (kind == ReplyKind::variable)
        node->parent = requested;
    // lldb indents each level of members by two blanks.
    node->depth = indentation / 2;
    replyVariableNodes.push_back(node);

    // Where the line stands among the aggregates, for the expression of hidden children.
    closeAggregatesFrom(indentation);
    QByteArray path = name;
    if (!openAggregates.empty()) {
        OpenAggregate &container = openAggregates.back();
        ++container.listedChildren;
        path = container.path + container.accessor + name;
    }
    if (value.endsWith('{')) {
        OpenAggregate opened;
        opened.indentation = indentation;
        opened.path = path;
        opened.accessor = *node->accessor;
        opened.childCount = CXVariableNode::childCountOf(*type, value);
        openAggregates.push_back(std::move(opened));
    }
}

void CXDebugger::deliverVariables(ReplyKind kind, const std::shared_ptr<CXVariableNode> &node)
{
    auto list = std::make_shared<CXList<CXVariableNode>>();
    if (kind == ReplyKind::variable) {
        if (node && node->parent)
            list->vector.push_back(node->parent);
        else
            list->vector.push_back(CXVariableNode::makeRootNode());
    } else if (kind == ReplyKind::children) {
        const std::shared_ptr<CXVariableNode> up =
            node && node->hiddenChildren ? node->hiddenChildren->upNode : nullptr;
        list->vector.push_back(up ? up : CXVariableNode::makeRootNode());
    }
    list->vector.insert(list->vector.end(), replyVariableNodes.cbegin(), replyVariableNodes.cend());
    if (kind == ReplyKind::children && node && node->hiddenChildren) {
        // The children after these, if any.
        const CXVariableNode::HiddenChildren &asked = *node->hiddenChildren;
        const int listed =
            asked.count >= 0 ? qMin(asked.count, childrenPerListing) : childrenPerListing;
        if (asked.count < 0 || asked.count > listed) {
            CXVariableNode::HiddenChildren rest = asked;
            rest.firstIndex = asked.firstIndex + listed;
            rest.count = asked.count >= 0 ? asked.count - listed : -1;
            list->vector.push_back(CXVariableNode::makeMoreNode(std::move(rest)));
        }
    }

    variableNodes = list;
    if (delegate)
        delegate->debuggerDidGetProcessVariableNodes(this, list);
}

void CXDebugger::handleVariablePrintOutput(std::shared_ptr<QByteArray> output)
{
    qCDebug(lcTrace).noquote() << "handleVariablePrintOutput: "
                               << QString::fromUtf8(output ? *output : QByteArray());
    handleVariablesPrintOutput(output);
}

void CXDebugger::revertVariableNodesAfterError()
{
    variableNodes = previousVariableNodes;
    if (delegate)
        delegate->debuggerDidGetProcessVariableNodes(this, variableNodes);
}

QByteArray CXDebugger::commandArgument(const QByteArray &text)
{
    // A line break would end the command early and let the rest run as an lldb command of
    // its own.
    if (text.contains('\n') || text.contains('\r'))
        return QByteArray();
    bool plain = !text.isEmpty();
    for (const char c : text) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '+' || c == '-' ||
                          c == '/' || (static_cast<unsigned char>(c) >= 0x80);
        if (!safe) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text;

    // Inside double quotes lldb takes blanks and backquotes literally; only the quote and
    // the backslash need escaping.
    QByteArray quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted.append('\\');
        quoted.append(c);
    }
    quoted.append('"');
    return quoted;
}

#include "cxdebugger.h"

#include "cxfile.h"
#include "cxguardedprocess.h"
#include "cxproject.h"
#include "cxprojectbuilderservice.h"
#include "cxstacknode.h"
#include "cxvariablenode.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstdlib>

namespace {
QByteArray upToFirstNul(QByteArray bytes)
{
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

// A source location at the end of a line: file name, line and an optional column, as in
// "at my_file.cpp:17:17". Only C and C++ sources and headers count.
const QRegularExpression &locationExpression()
{
    static const QRegularExpression expression(
        QStringLiteral(
            R"(([A-Za-z0-9_+.\-]+\.(?:cpp|cc|cxx|c|hpp|hh|hxx|h)):([0-9]+)(?::[0-9]+)?$)"),
        QRegularExpression::MultilineOption);
    static const bool compiled = (expression.optimize(), true);
    Q_UNUSED(compiled)
    return expression;
}

// One variable line: the type in balanced parentheses after any indentation, a blank, the
// name up to the first " = ", and the rest as the value (a value may itself hold " = ").
const QRegularExpression &variableExpression()
{
    static const QRegularExpression expression(
        QStringLiteral(R"(^([ \t]*(\((?:[^()\n]|(?2))*\))) (.*?) = (.*)$)"),
        QRegularExpression::MultilineOption);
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
} // namespace

CXDebugger::CXDebugger(QObject *parent) : QObject(parent) {}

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
    beginReply();

    QString program = debuggerProgram();
    if (program.isEmpty())
        program = QStringLiteral("lldb");

    process = new CXGuardedProcess();
    if (project->executableDirectoryPath)
        process->setWorkingDirectory(QString::fromUtf8(*project->executableDirectoryPath));
    process->setProcessChannelMode(QProcess::MergedChannels);
    connect(process, &QProcess::readyReadStandardOutput, this,
            &CXDebugger::readyReadStandardOutput);
    connect(process, &QProcess::stateChanged, this, &CXDebugger::stateChanged);

    stopLineRemainder.clear();
    awaitingStopFrame = false;
    reportResumed();
    programRunning = false;
    pendingBreakpointCommands.clear();

    // Frames name their files by full path, so a stop tells which file to open; the
    // backtrace parser still takes the file name. The program path is one argument, so
    // blanks in it are kept.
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

void CXDebugger::run()
{
    if (!process)
        return;

    if (project) {
        for (auto file = project->files.cbegin(); file != project->files.cend(); ++file) {
            const QByteArray fileName = file.key().split('/').last();
            if (!file.value())
                continue;
            const auto &breakpoints = file.value()->breakpoints;
            for (auto breakpoint = breakpoints.cbegin(); breakpoint != breakpoints.cend();
                 ++breakpoint) {
                const QByteArray argument = breakpointFileArgument(fileName);
                if (argument.isEmpty())
                    continue;
                write("breakpoint set --file " + argument + " --line  " +
                      QByteArray::number(breakpoint.key()) + "\n");
            }
        }
    }
    write("run\n");
    // The whole set was just replayed.
    pendingBreakpointCommands.clear();
    setProgramRunning(true);
}

void CXDebugger::stepIn()
{
    if (!process)
        return;
    write("thread step-in\n");
    printOutputType = CXDebuggerPrintOutputType::none;
    reportResumed();
    setProgramRunning(true);
}

void CXDebugger::stepOut()
{
    if (!process)
        return;
    write("thread step-out\n");
    printOutputType = CXDebuggerPrintOutputType::none;
    reportResumed();
    setProgramRunning(true);
}

void CXDebugger::stepOver()
{
    if (!process)
        return;
    write("thread step-over\n");
    printOutputType = CXDebuggerPrintOutputType::none;
    reportResumed();
    setProgramRunning(true);
}

void CXDebugger::continueProcess()
{
    if (!process)
        return;
    write("thread continue\n");
    printOutputType = CXDebuggerPrintOutputType::none;
    reportResumed();
    setProgramRunning(true);
}

void CXDebugger::printStack()
{
    printOutputType = CXDebuggerPrintOutputType::stack;
    beginReply();
    if (process)
        write("thread backtrace\n");
}

void CXDebugger::printVariables()
{
    if (!process)
        return;
    currentVariableNode.reset();
    printOutputType = CXDebuggerPrintOutputType::variables;
    write("fr var --show-types --ptr-depth=0\n");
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
    currentVariableNode = node;
    const std::shared_ptr<QByteArray> path = node->fullPath();
    write("fr var --show-types " + (path ? *path : QByteArray()) + " --ptr-depth=1\n");
}

void CXDebugger::sendCommand(std::shared_ptr<QByteArray> command)
{
    if (!process || !command)
        return;
    write(*command + "\n");
}

void CXDebugger::removeAllBreakpoints()
{
    if (!process)
        return;
    write("br delete\n");
    write("y\n");
    if (project)
        project->removeAllBreakpoints();
}

void CXDebugger::toogleBreakpointForFilePathAtLine(QString filePath, int line)
{
    if (filePath.startsWith(QLatin1Char('/'))) {
        qDebug() << "CXDebugger::toogleBreakpointForFilePathAtLine incorrect path: " << filePath
                 << "; only relative path supported.";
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
    if (process)
        sendBreakpointToggle(*path, line, file->breakpoints.contains(line));
}

void CXDebugger::sendBreakpointToggle(const QByteArray &path, int line, bool added)
{
    const QByteArray fileName = path.split('/').last();
    const QByteArray argument = breakpointFileArgument(fileName);
    if (argument.isEmpty())
        return;

    QByteArray command;
    if (added) {
        command =
            "breakpoint set --file " + argument + " --line  " + QByteArray::number(line) + "\n";
    } else {
        // lldb knows breakpoints by file name only: keep it while another file of that name
        // still has one on this line.
        for (auto other = project->files.cbegin(); other != project->files.cend(); ++other) {
            if (other.value() && other.key().split('/').last() == fileName &&
                other.value()->breakpoints.contains(line))
                return;
        }
        command =
            "breakpoint clear --file " + argument + " --line " + QByteArray::number(line) + "\n";
    }

    if (programRunning) {
        pendingBreakpointCommands.append(command);
        return;
    }
    // Not a new reply: the panes keep what the last print command brought.
    process->write(command);
}

void CXDebugger::setProgramRunning(bool running)
{
    programRunning = running;
    if (running || !process)
        return;
    const QByteArrayList commands = pendingBreakpointCommands;
    pendingBreakpointCommands.clear();
    for (const QByteArray &command : commands)
        process->write(command);
}

void CXDebugger::kill()
{
    if (!process)
        return;
    CXGuardedProcess *killed = process;
    process = nullptr;
    // Whatever the dead lldb still had buffered belongs to no current command.
    disconnect(killed, nullptr, this, nullptr);
    // lldb, lldb-server and the program all go: they are the guard's descendants.
    killed->stopTreeAndWait();
    killed->deleteLater();
    awaitingStopFrame = false;
    programRunning = false;
    pendingBreakpointCommands.clear();
    reportResumed();
}

void CXDebugger::readyReadStandardOutput()
{
    if (!process)
        return;
    const QByteArray bytes = upToFirstNul(process->readAllStandardOutput());

    if (delegate)
        delegate->debuggerDidGetProcessOutput(this, QString::fromUtf8(bytes));

    const auto output = std::make_shared<QByteArray>(bytes);
    switch (printOutputType) {
    case CXDebuggerPrintOutputType::stack:
        handleStackPrintOutput(output);
        break;
    case CXDebuggerPrintOutputType::variables:
        handleVariablesPrintOutput(output);
        break;
    case CXDebuggerPrintOutputType::variable:
        handleVariablePrintOutput(output);
        break;
    case CXDebuggerPrintOutputType::none:
        break;
    }
    handleStopOutput(output);
}

void CXDebugger::stateChanged(QProcess::ProcessState state)
{
    // lldb ended by itself: its program went with it.
    if (state == QProcess::NotRunning)
        reportResumed();
}

void CXDebugger::handleStopOutput(std::shared_ptr<QByteArray> output)
{
    if (!output)
        return;
    // A message may arrive in pieces; it is read line by line once each line is complete.
    stopLineRemainder.append(*output);
    int lineStart = 0;
    int lineEnd = stopLineRemainder.indexOf('\n');
    while (lineEnd >= 0) {
        QByteArray line = stopLineRemainder.mid(lineStart, lineEnd - lineStart);
        if (line.endsWith('\r'))
            line.chop(1);
        handleStopLine(QString::fromUtf8(line));
        lineStart = lineEnd + 1;
        lineEnd = stopLineRemainder.indexOf('\n', lineStart);
    }
    stopLineRemainder.remove(0, lineStart);
}

void CXDebugger::handleStopLine(const QString &line)
{
    static const QRegularExpression processEvent(QStringLiteral(
        "Process [0-9]+ (stopped$|resuming|exited with status|launched: |detached)"));
    static const QRegularExpression topFrame(QStringLiteral("^\\s*(?:\\* )?frame #0: "));
    static const QRegularExpression absolutePath(
        QStringLiteral("^.* at (/.*?):[0-9]+(?::[0-9]+)?$"));

    const QRegularExpressionMatch event = processEvent.match(line);
    if (event.hasMatch()) {
        const QString what = event.captured(1);
        awaitingStopFrame = what == QLatin1String("stopped");
        reportResumed();
        setProgramRunning(what == QLatin1String("resuming") || what == QLatin1String("launched: "));
        return;
    }
    if (!awaitingStopFrame || !topFrame.match(line).hasMatch())
        return;

    awaitingStopFrame = false;
    std::shared_ptr<CXStackNode> location = stackNodeFromLine(QStringView(line));
    if (!location)
        return; // stopped where there is no source to show
    const QRegularExpressionMatch path = absolutePath.match(line);
    if (path.hasMatch() &&
        path.captured(1).endsWith(QLatin1Char('/') + QString::fromUtf8(*location->filePath)))
        location->absoluteFilePath = shared(path.captured(1));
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

void CXDebugger::handleStackPrintOutput(std::shared_ptr<QByteArray> output)
{
    const QByteArray chunk = output ? *output : QByteArray();
    qDebug().noquote() << "handleStackPrintOutput: " << QString::fromUtf8(chunk);

    const QString lines = QString::fromUtf8(takeCompleteReplyLines(chunk));
    int lineStart = 0;
    while (lineStart < lines.size()) {
        int lineEnd = lines.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = lines.size();
        std::shared_ptr<CXStackNode> node =
            stackNodeFromLine(QStringView(lines).mid(lineStart, lineEnd - lineStart));
        if (node)
            replyStackNodes.push_back(node);
        lineStart = lineEnd + 1;
    }

    auto list = std::make_shared<CXList<CXStackNode>>();
    list->vector = replyStackNodes;
    if (delegate)
        delegate->debuggerDidGetProcessStackNodes(this, list);
}

std::shared_ptr<CXStackNode> CXDebugger::stackNodeFromLine(QStringView line)
{
    // Only the run of name characters before the end can hold the location; matching that
    // tail alone keeps long lines and long backtraces cheap.
    if (line.isEmpty() || !line.back().isDigit())
        return {};
    qsizetype tailStart = line.size();
    while (tailStart > 0) {
        const QChar c = line.at(tailStart - 1);
        const bool nameOrLocation = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                                    (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                                    (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                                    c == QLatin1Char('_') || c == QLatin1Char('+') ||
                                    c == QLatin1Char('.') || c == QLatin1Char('-') ||
                                    c == QLatin1Char(':');
        if (!nameOrLocation)
            break;
        --tailStart;
    }
    const QRegularExpressionMatch match = locationExpression().match(line.mid(tailStart));
    if (!match.hasMatch())
        return {};
    const QByteArray number = match.capturedView(2).toUtf8();
    return std::make_shared<CXStackNode>(
        std::make_shared<QByteArray>(match.capturedView(1).toUtf8()),
        static_cast<qint32>(std::strtol(number.constData(), nullptr, 10)));
}

void CXDebugger::handleVariablesPrintOutput(std::shared_ptr<QByteArray> output)
{
    const QByteArray chunk = output ? *output : QByteArray();
    qDebug().noquote() << "handleVariablesPrintOutput: " << QString::fromUtf8(chunk);

    const QString lines = QString::fromUtf8(takeCompleteReplyLines(chunk));
    if (lines.contains(QLatin1String("error: ")))
        replyHasError = true;
    if (replyHasError) {
        revertVariableNodesAfterError();
        return;
    }

    QRegularExpressionMatchIterator matches = variableExpression().globalMatch(lines);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const auto type = std::make_shared<QByteArray>(match.capturedView(1).toUtf8());
        auto node = std::make_shared<CXVariableNode>(
            type, std::make_shared<QByteArray>(match.capturedView(3).toUtf8()),
            std::make_shared<QByteArray>(match.capturedView(4).toUtf8()),
            CXVariableNode::accessorForType(*type));
        node->parent = currentVariableNode;
        replyVariableNodes.push_back(node);
    }

    auto list = std::make_shared<CXList<CXVariableNode>>();
    if (printOutputType == CXDebuggerPrintOutputType::variable) {
        if (currentVariableNode && currentVariableNode->parent)
            list->vector.push_back(currentVariableNode->parent);
        else
            list->vector.push_back(CXVariableNode::makeRootNode());
    }
    list->vector.insert(list->vector.end(), replyVariableNodes.cbegin(), replyVariableNodes.cend());

    variableNodes = list;
    if (delegate)
        delegate->debuggerDidGetProcessVariableNodes(this, list);
}

void CXDebugger::handleVariablePrintOutput(std::shared_ptr<QByteArray> output)
{
    qDebug().noquote() << "handleVariablePrintOutput: "
                       << QString::fromUtf8(output ? *output : QByteArray());
    handleVariablesPrintOutput(output);
}

void CXDebugger::revertVariableNodesAfterError()
{
    variableNodes = previousVariableNodes;
    if (delegate)
        delegate->debuggerDidGetProcessVariableNodes(this, variableNodes);
}

void CXDebugger::write(const QByteArray &text)
{
    if (!process)
        return;
    beginReply();
    process->write(text);
}

void CXDebugger::beginReply()
{
    replyLineRemainder.clear();
    replyStackNodes.clear();
    replyVariableNodes.clear();
    replyHasError = false;
}

QByteArray CXDebugger::takeCompleteReplyLines(const QByteArray &chunk)
{
    replyLineRemainder.append(chunk);
    const int lastLineEnd = replyLineRemainder.lastIndexOf('\n');
    if (lastLineEnd < 0)
        return QByteArray();
    QByteArray complete = replyLineRemainder.left(lastLineEnd + 1);
    replyLineRemainder.remove(0, lastLineEnd + 1);
    return complete;
}

QByteArray CXDebugger::breakpointFileArgument(const QByteArray &fileName)
{
    // A line break would end the command early and let the rest of the name run as an
    // lldb command of its own.
    if (fileName.contains('\n') || fileName.contains('\r')) {
        qDebug() << "CXDebugger: breakpoint file name with a line break not sent:" << fileName;
        return QByteArray();
    }
    bool plain = !fileName.isEmpty();
    for (const char c : fileName) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '+' || c == '-' ||
                          (static_cast<unsigned char>(c) >= 0x80);
        if (!safe) {
            plain = false;
            break;
        }
    }
    if (plain)
        return fileName;

    // Inside double quotes lldb takes blanks and backquotes literally; only the quote and
    // the backslash need escaping.
    QByteArray quoted = "\"";
    for (const char c : fileName) {
        if (c == '"' || c == '\\')
            quoted.append('\\');
        quoted.append(c);
    }
    quoted.append('"');
    return quoted;
}

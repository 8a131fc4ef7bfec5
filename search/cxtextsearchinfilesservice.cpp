#include "cxtextsearchinfilesservice.h"

#include "cxnativepath.h"
#include "cxproject.h"
#include "cxprojectpaths.h"
#include "cxstandardoutput.h"
#include "cxtextsearchcommand.h"
#include "cxtextsearchoutputparser.h"
#include "cxtextsearchpattern.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {
// Shown in the status bar: the first lines are enough, the output pane has them all.
const int shownErrorLines = 6;

// The files the tools search (CXTextSearchCommand), by the path relative to the searched
// directory.
bool isSearchedFile(const QString &relativePath)
{
    static const QRegularExpression buildDirectory(
        QRegularExpression::wildcardToRegularExpression(CXProjectPaths::buildDirectoryGlob()));
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    const QString &name = parts.last();
    if (!name.endsWith(QLatin1String(".cpp")) && !name.endsWith(QLatin1String(".h")))
        return false;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString &folder = parts[i];
        if (folder.isEmpty() || folder.startsWith(QLatin1Char('.')) ||
            folder == QLatin1String("CMakeFiles") || buildDirectory.match(folder).hasMatch())
            return false;
    }
    return true;
}
} // namespace

CXTextSearchInFilesService::CXTextSearchInFilesService(QObject *parent) : QObject(parent)
{
    // Connected once for the life of the service, so every search reports exactly once.
    connect(&process, &QProcess::readyReadStandardOutput, this,
            &CXTextSearchInFilesService::readyReadStandardOutput);
    connect(&process, &QProcess::readyReadStandardError, this,
            &CXTextSearchInFilesService::readyReadStandardError);
    connect(&process, &QProcess::stateChanged, this, &CXTextSearchInFilesService::stateChanged);
    connect(&process, &QProcess::errorOccurred, this, &CXTextSearchInFilesService::errorOccurred);
    batchTimer.setSingleShot(true);
    // Never early: batches are at least the interval apart.
    batchTimer.setTimerType(Qt::PreciseTimer);
    connect(&batchTimer, &QTimer::timeout, this, &CXTextSearchInFilesService::deliverBatch);
}

void CXTextSearchInFilesService::setOpenDocumentTexts(OpenDocumentTexts texts)
{
    openDocumentTexts = std::move(texts);
}

CXTextSearchInFilesService::~CXTextSearchInFilesService()
{
    // A tool still running is stopped here, while the handlers can still be told to
    // ignore its end, so that no child outlives the service.
    stopRunningSearch();
    // process is declared before the private members, so it is destroyed after them. A signal it
    // sent that late would reach handlers whose parser and lists are already gone.
    process.disconnect(this);
}

void CXTextSearchInFilesService::setOptions(const CXTextSearchOptions &options)
{
    if (options == searchOptions)
        return;
    // A running search keeps the options it started with, as they are already in its command and
    // summary; new ones count from the next search.
    searchOptions = options;
    emit optionsChanged(searchOptions);
}

void CXTextSearchInFilesService::setTool(CXTextSearchTool tool)
{
    if (tool == searchTool)
        return;
    searchTool = tool;
    emit toolChanged(searchTool);
}

void CXTextSearchInFilesService::setRunning(bool running)
{
    // Both stopRunningSearch and finishSearch set false, so without this check stop() would
    // announce the same end twice.
    if (running == searchRunning)
        return;
    searchRunning = running;
    emit runningChanged(searchRunning);
}

void CXTextSearchInFilesService::search(std::shared_ptr<QByteArray> text)
{
    processOutput.clear();
    if (!project || !project->directoryPath || project->directoryPath->isEmpty() || !text ||
        text->isEmpty())
        return;

    // A search replaces the one still running: its matches would otherwise be delivered
    // as the answer to this one.
    stopRunningSearch();

    const QByteArray directoryPath = *project->directoryPath;
    CXStandardOutput::writeLine(directoryPath);

    const CXTextSearchCommand command =
        CXTextSearchCommand::forSearch(searchTool, *text, searchOptions);
    process.setWorkingDirectory(QString::fromUtf8(directoryPath));
    // Records and messages apart: a message can never land inside a record.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // ripgrep searches its standard input instead of the directory when that is a pipe.
    process.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("GREP_OPTIONS"));
    environment.remove(QStringLiteral("RIPGREP_CONFIG_PATH"));
    for (const QString &entry : command.environment)
        environment.insert(entry.section(QLatin1Char('='), 0, 0),
                           entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(environment);
    CXStandardOutput::writeLine(
        (command.program + QLatin1Char(' ') + command.arguments.join(QLatin1Char(' '))).toUtf8());

    summary = CXTextSearchSummary();
    summary.text = *text;
    summary.options = searchOptions;
    summary.directoryPath = directoryPath;
    summary.program = command.program;
    summary.running = true;
    parser = std::make_unique<CXTextSearchOutputParser>(directoryPath);
    // ripgrep may name a file binary after its records: they wait for that.
    parser->setHoldsFileRecords(command.program ==
                                CXTextSearchCommand::programName(CXTextSearchTool::Ripgrep));
    errorLines.clear();
    errorMessages.clear();
    moreErrorLines = 0;
    matches = std::make_shared<CXList<CXTextSearchInFilesMatch>>();
    pendingBatch = std::make_shared<CXList<CXTextSearchInFilesMatch>>();
    filesWithMatches.clear();
    lastFilePath.reset();
    limitReached = false;
    processRan = false;
    batchClock.invalidate();
    searchClock.start();
    setRunning(true);

    if (delegate)
        delegate->textSearchInFilesServiceDidStartSearch(this, summary);
    searchOpenDocuments(directoryPath, *text);
    process.startGuarded(command.program, command.arguments, QIODevice::ReadOnly);
    if (limitReached)
        process.stopTree(); // the open documents alone reached the limit
}

void CXTextSearchInFilesService::searchOpenDocuments(const QByteArray &directoryPath,
                                                     const QByteArray &text)
{
    if (!openDocumentTexts)
        return;
    const QVector<CXOpenDocumentText> documents = openDocumentTexts();
    if (documents.isEmpty())
        return;
    const CXTextSearchPattern pattern(text, searchOptions);
    if (!pattern.isValid()) {
        // The tool may still read the text; the files are then searched as saved.
        const QString note =
            QStringLiteral("The open documents are searched as saved, as the text cannot be "
                           "matched in the editor: %1\n")
                .arg(pattern.errorString());
        processOutput.append(note);
        reportOutput(note);
        return;
    }
    const QString root =
        QDir::cleanPath(QFileInfo(CXNativePath::fromNative(directoryPath)).absoluteFilePath());
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');

    QSet<QByteArray> searched;
    std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> found;
    QString readable;
    for (const CXOpenDocumentText &document : documents) {
        const QString path = QDir::cleanPath(document.filePath);
        if (!path.startsWith(prefix) || path.size() == prefix.size())
            continue;
        const QString relative = path.mid(prefix.size());
        if (!isSearchedFile(relative))
            continue;
        // The same form as the tool's records of the file have.
        auto filePath =
            std::make_shared<QByteArray>(directoryPath + '/' + CXNativePath::toNative(relative));
        if (searched.contains(*filePath))
            continue;
        searched.insert(*filePath);
        const QByteArray displayPath = CXNativePath::displayText(relative).toUtf8();

        const QString &content = document.text;
        int lineNumber = 0;
        int start = 0;
        while (start < content.size()) {
            int end = content.indexOf(QLatin1Char('\n'), start);
            if (end < 0)
                end = content.size();
            ++lineNumber;
            QStringView line = QStringView(content).mid(start, end - start);
            start = end + 1;
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (!pattern.matches(line))
                continue;
            QByteArray lineText = line.toUtf8();
            CXTextSearchOutputParser::cutLineText(lineText);
            QByteArray displayText = displayPath + ':' + QByteArray::number(lineNumber) + ':';
            displayText += lineText;
            readable += QString::fromUtf8(displayText) + QLatin1Char('\n');
            auto match = std::make_shared<CXTextSearchInFilesMatch>(
                filePath, std::make_shared<QByteArray>(std::move(lineText)),
                std::make_shared<QByteArray>(std::move(displayText)));
            match->lineNumber = lineNumber;
            found.push_back(std::move(match));
        }
    }
    parser->setSkippedFiles(searched);
    appendMatches(found);
    // The rows are the Search pane's alone; only the tool's messages reach the output.
    if (!readable.isEmpty())
        processOutput.append(readable);
    // Delivered once the caller is back in the event loop, like every batch.
    if (!pendingBatch->vector.empty())
        batchTimer.start(0);
}

void CXTextSearchInFilesService::appendMatches(
    std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &found)
{
    for (auto &match : found) {
        if (static_cast<int>(matches->vector.size()) >= maximumMatchCount) {
            limitReached = true;
            break;
        }
        if (match->filePath != lastFilePath) {
            lastFilePath = match->filePath;
            filesWithMatches.insert(*lastFilePath);
        }
        pendingBatch->vector.push_back(match);
        matches->vector.push_back(std::move(match));
    }
    summary.matchCount = static_cast<int>(matches->vector.size());
    summary.fileCount = filesWithMatches.size();
}

void CXTextSearchInFilesService::stop()
{
    if (!searchRunning)
        return;
    stopRunningSearch();
    // What the tool wrote before it was stopped was found all the same.
    parseOutput(process.readAllStandardOutput(), false);
    // stateChanged ignored the end of the tool that was stopped, so the result has to be reported
    // from here.
    finishSearch(CXTextSearchSummary::End::Stopped);
}

void CXTextSearchInFilesService::readyReadStandardOutput()
{
    // Reading comes before the checks, so that past the match limit the remaining output is taken
    // from the buffer and dropped instead of piling up.
    const QByteArray bytes = process.readAllStandardOutput();
    if (stoppingSearch || !searchRunning || limitReached)
        return;
    parseOutput(bytes, false);
}

void CXTextSearchInFilesService::readyReadStandardError()
{
    const QByteArray bytes = process.readAllStandardError();
    if (stoppingSearch || !searchRunning)
        return;
    parseErrors(bytes, false);
}

void CXTextSearchInFilesService::parseOutput(const QByteArray &bytes, bool atEnd)
{
    if (!parser || limitReached)
        return;
    std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> found;
    QString readable;
    parser->appendBytes(bytes, found, &readable);
    if (atEnd)
        parser->finish(found, &readable);

    appendMatches(found);
    if (!readable.isEmpty())
        processOutput.append(readable);
    if (atEnd && parser->nonUtf8LineCount() > 0) {
        // Said where the user reads messages, as the rows it stands for are not listed.
        const QString note =
            QStringLiteral("%1 matching lines that are not UTF-8 text are not listed\n")
                .arg(parser->nonUtf8LineCount());
        processOutput.append(note);
        reportOutput(note);
    }
    if (limitReached) {
        // The rest is not read; the stop ends the search through stateChanged.
        process.stopTree();
        return;
    }
    if (!atEnd)
        scheduleBatch();
}

void CXTextSearchInFilesService::parseErrors(const QByteArray &bytes, bool atEnd)
{
    QStringList lines = errorLines.appendBytes(bytes);
    if (atEnd && errorLines.hasPendingLine())
        lines << errorLines.takePendingLine();
    // Kept up to a bound: a tool that writes errors without end cannot fill the memory.
    QStringList kept;
    for (const QString &line : qAsConst(lines)) {
        if (errorMessages.size() < keptErrorLineCount) {
            errorMessages << line;
            kept << line;
        } else {
            ++moreErrorLines;
        }
    }
    QString text = kept.isEmpty() ? QString() : kept.join(QLatin1Char('\n')) + QLatin1Char('\n');
    if (atEnd && moreErrorLines > 0)
        text += QStringLiteral("(and %1 more lines of errors)\n").arg(moreErrorLines);
    if (text.isEmpty())
        return;
    processOutput.append(text);
    reportOutput(text);
}

void CXTextSearchInFilesService::scheduleBatch()
{
    // With the timer active a batch is already due, and the new matches simply join it.
    if (pendingBatch->vector.empty() || batchTimer.isActive())
        return;
    // The first rows go at once; later ones wait for the interval since the last batch.
    const qint64 since = batchClock.isValid() ? batchClock.elapsed() : batchIntervalMilliseconds;
    // If the last batch went out 20 ms ago, the timer waits the other 30 ms. Before the first
    // batch the clock is invalid and since equals the interval, so nothing waits.
    if (since >= batchIntervalMilliseconds)
        deliverBatch();
    else
        batchTimer.start(static_cast<int>(batchIntervalMilliseconds - since));
}

void CXTextSearchInFilesService::deliverBatch()
{
    batchTimer.stop();
    if (!pendingBatch || pendingBatch->vector.empty())
        return;
    // The receiver keeps this list for itself, as later matches go into a new one.
    auto batch = std::move(pendingBatch);
    pendingBatch = std::make_shared<CXList<CXTextSearchInFilesMatch>>();
    batchClock.start();
    if (delegate)
        delegate->textSearchInFilesServiceDidFindSearchMatches(this, batch, progress());
}

CXTextSearchSummary CXTextSearchInFilesService::progress() const
{
    CXTextSearchSummary current = summary;
    current.elapsedMilliseconds = searchClock.isValid() ? searchClock.elapsed() : 0;
    return current;
}

void CXTextSearchInFilesService::stateChanged(QProcess::ProcessState newState)
{
    if (stoppingSearch || !searchRunning)
        return;
    if (newState == QProcess::Running)
        processRan = true;
    // A tool that never ran is reported by errorOccurred.
    if (newState == QProcess::NotRunning && processRan)
        finishSearch(limitReached ? CXTextSearchSummary::End::LimitReached
                                  : CXTextSearchSummary::End::Finished);
}

void CXTextSearchInFilesService::errorOccurred(QProcess::ProcessError error)
{
    // A crash is also signalled here, but stateChanged ends that search; acting on both would
    // report it twice.
    if (error != QProcess::FailedToStart || stoppingSearch || !searchRunning)
        return;
    const QString message =
        QStringLiteral("Could not start %1 in %2: %3")
            .arg(summary.program, QString::fromUtf8(summary.directoryPath), process.errorString());
    reportOutput(message + QLatin1Char('\n'));
    errorMessages = QStringList{message};
    // An empty list still goes out, so that no earlier matches pass for this search's.
    matches = std::make_shared<CXList<CXTextSearchInFilesMatch>>();
    pendingBatch = std::make_shared<CXList<CXTextSearchInFilesMatch>>();
    summary.matchCount = 0;
    summary.fileCount = 0;
    finishSearch(CXTextSearchSummary::End::FailedToStart);
}

void CXTextSearchInFilesService::finishSearch(CXTextSearchSummary::End end)
{
    batchTimer.stop();
    if (end == CXTextSearchSummary::End::Finished) {
        // Whatever arrived with the end, and a last line without a line end.
        parseOutput(process.readAllStandardOutput(), true);
        if (limitReached)
            end = CXTextSearchSummary::End::LimitReached;
        if (process.exitStatus() == QProcess::CrashExit)
            parseErrors(
                QStringLiteral("%1 stopped before it finished\n").arg(summary.program).toUtf8(),
                false);
    }
    if (end != CXTextSearchSummary::End::FailedToStart)
        parseErrors(process.readAllStandardError(), true);

    CXStandardOutput::writeLine(processOutput.toUtf8());
    // The last matches go out at once, with the end.
    deliverBatch();

    summary.running = false;
    summary.end = end;
    summary.elapsedMilliseconds = searchClock.elapsed();
    summary.exitCode = end == CXTextSearchSummary::End::Finished ? process.exitCode() : 0;
    // Whether there are matches is the list's to say: the tool's records of binary files,
    // of lines that are not UTF-8 and of open documents are not in it, and the documents'
    // own matches are.
    if (end == CXTextSearchSummary::End::Finished &&
        (summary.exitCode == 0 || summary.exitCode == 1))
        summary.exitCode = summary.matchCount > 0 ? 0 : 1;
    if (end == CXTextSearchSummary::End::FailedToStart)
        summary.exitCode = 2;
    summary.toolMessage = messageFromErrorLines(errorMessages, moreErrorLines);
    parser.reset();

    auto list = std::move(matches);
    matches.reset();
    pendingBatch.reset();
    lastFilePath.reset();
    const CXTextSearchSummary finished = summary;
    setRunning(false);
    if (delegate)
        delegate->textSearchInFilesServiceDidFinishWithSearchMatchesList(this, list);
    if (delegate)
        delegate->textSearchInFilesServiceDidFinishSearch(this, finished);
}

void CXTextSearchInFilesService::stopRunningSearch()
{
    if (process.state() != QProcess::NotRunning) {
        // Waiting can raise the signals of the process; the flag makes the handlers ignore them,
        // so the stop is not taken for a normal end.
        stoppingSearch = true;
        process.stopTreeAndWait();
        stoppingSearch = false;
    }
    batchTimer.stop();
    setRunning(false);
}

void CXTextSearchInFilesService::reportOutput(const QString &output)
{
    if (delegate)
        delegate->textSearchInFilesServiceDidGetProcessOutput(this, output);
}

QString CXTextSearchInFilesService::messageFromErrorLines(const QStringList &lines, int moreLines)
{
    static const QRegularExpression caretLine(QStringLiteral("^[\\s^~]*$"));
    QStringList parts;
    int left = moreLines;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || caretLine.match(trimmed).hasMatch())
            continue;
        if (parts.size() < shownErrorLines)
            parts << trimmed;
        else
            ++left;
    }
    QString message = parts.join(QLatin1Char(' '));
    if (left > 0)
        message += QStringLiteral(" (and %1 more lines)").arg(left);
    return message;
}

std::shared_ptr<CXList<CXTextSearchInFilesMatch>>
CXTextSearchInFilesService::searchMatchesFromOutput(const QByteArray &directoryPath,
                                                    const QByteArray &output)
{
    // Works with a parser of its own and no state of a service, so it needs no running search and
    // applies no match limit.
    auto list = std::make_shared<CXList<CXTextSearchInFilesMatch>>();
    CXTextSearchOutputParser parser(directoryPath);
    parser.appendBytes(output, list->vector);
    parser.finish(list->vector);
    return list;
}

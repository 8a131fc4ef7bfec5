#include "cxtextsearchinfilesservice.h"

#include "cxproject.h"
#include "cxstandardoutput.h"

#include <QStringView>
#include <QTextCodec>

#include <cstdio>
#include <limits>

namespace {
const char *const grepProgram = "grep";

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Reads a run of digits; a number too large for 32 bits reads as 0, like no number.
qint32 numberFromDigits(const QChar *digits, int count)
{
    if (count > 10)
        return 0;
    qint64 value = 0;
    for (int i = 0; i < count; ++i)
        value = value * 10 + (digits[i].unicode() - '0');
    return value > std::numeric_limits<qint32>::max() ? 0 : static_cast<qint32>(value);
}

// One grep line is "path:number:text". The path is split off at the first colon that is
// followed by digits and a colon and comes after a dot (the file's extension), so that
// colons in the line text itself (C++'s "::", a "case 1:2:" label) stay in the text.
void appendMatchForLine(CXList<CXTextSearchInFilesMatch> &matches, const QByteArray &pathPrefix,
                        const QChar *line, int length)
{
    int dot = 0;
    while (dot < length && line[dot] != QLatin1Char('.'))
        ++dot;
    if (dot == length)
        return;

    for (int colon = dot + 1; colon < length; ++colon) {
        if (line[colon] != QLatin1Char(':'))
            continue;
        int digitsEnd = colon + 1;
        while (digitsEnd < length && isAsciiDigit(line[digitsEnd]))
            ++digitsEnd;
        if (digitsEnd == length || line[digitsEnd] != QLatin1Char(':')) {
            colon = digitsEnd - 1;
            continue;
        }

        const QByteArray relativePath = QStringView(line, colon).toUtf8();
        const qint32 lineNumber = numberFromDigits(line + colon + 1, digitsEnd - colon - 1);
        auto lineText = std::make_shared<QByteArray>(
            QStringView(line + digitsEnd + 1, length - digitsEnd - 1).toUtf8());

        const int lastSlash = relativePath.lastIndexOf('/');
        QByteArray displayText;
        displayText.reserve(relativePath.size() - lastSlash + lineText->size() + 12);
        displayText.append(relativePath.constData() + lastSlash + 1,
                           relativePath.size() - lastSlash - 1);
        displayText.append(':');
        char digits[12];
        const int digitCount = std::snprintf(digits, sizeof digits, "%d", lineNumber);
        displayText.append(digits, digitCount);
        displayText.append(':');
        displayText.append(*lineText);

        auto match = std::make_shared<CXTextSearchInFilesMatch>(
            std::make_shared<QByteArray>(pathPrefix + relativePath), std::move(lineText),
            std::make_shared<QByteArray>(std::move(displayText)));
        match->lineNumber = lineNumber;
        matches.vector.push_back(std::move(match));
        return;
    }
}

// The matches of the lines in [from, to) of the output; each match lies within one line.
void appendMatchesForLines(CXList<CXTextSearchInFilesMatch> &matches, const QByteArray &pathPrefix,
                           const QString &output, int from, int to)
{
    const QChar *text = output.constData();
    int lineStart = from;
    while (lineStart < to) {
        int lineEnd = output.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0 || lineEnd > to)
            lineEnd = to;
        appendMatchForLine(matches, pathPrefix, text + lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
    }
}
} // namespace

CXTextSearchInFilesService::CXTextSearchInFilesService(QObject *parent) : QObject(parent)
{
    // Connected once for the life of the service, so every search reports exactly once.
    connect(&process, &QProcess::readyReadStandardOutput, this,
            &CXTextSearchInFilesService::readyReadStandardOutput);
    connect(&process, &QProcess::stateChanged, this, &CXTextSearchInFilesService::stateChanged);
    connect(&process, &QProcess::errorOccurred, this, &CXTextSearchInFilesService::errorOccurred);
}

CXTextSearchInFilesService::~CXTextSearchInFilesService()
{
    // A grep still running is stopped here, while the handlers can still be told to
    // ignore its end, so that no child outlives the service.
    stopRunningSearch();
    process.disconnect(this);
}

QStringList CXTextSearchInFilesService::grepArguments(const QByteArray &text)
{
    return {QStringLiteral("-I"),
            QStringLiteral("--include=*.cpp"),
            QStringLiteral("--include=*.h"),
            QStringLiteral("--ignore-case"),
            QStringLiteral("--line-number"),
            QStringLiteral("--exclude-dir=.*"),
            QStringLiteral("--exclude-dir=CMakeFiles"),
            QStringLiteral("-r"),
            QStringLiteral("-e"),
            QString::fromUtf8(text)};
}

void CXTextSearchInFilesService::search(std::shared_ptr<QByteArray> text)
{
    processOutput.clear();
    parsedLength = 0;
    if (pendingMatches)
        pendingMatches = std::make_shared<CXList<CXTextSearchInFilesMatch>>();
    if (!project || !project->directoryPath || project->directoryPath->isEmpty() || !text ||
        text->isEmpty())
        return;

    // A search replaces the one still running: its matches would otherwise be delivered
    // as the answer to this one.
    stopRunningSearch();

    searchDirectoryPath = *project->directoryPath;
    CXStandardOutput::writeLine(searchDirectoryPath);

    process.setWorkingDirectory(QString::fromUtf8(searchDirectoryPath));
    process.setProcessChannelMode(QProcess::MergedChannels);

    const QStringList arguments = grepArguments(*text);
    CXStandardOutput::writeLine(
        (QLatin1String(grepProgram) + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')))
            .toUtf8());

    // One decoder per search keeps a character that is split between two chunks whole.
    decoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder());
    pendingMatches = std::make_shared<CXList<CXTextSearchInFilesMatch>>();
    parsedLength = 0;
    searchRunning = true;
    processRan = false;
    process.startGuarded(QLatin1String(grepProgram), arguments);
}

void CXTextSearchInFilesService::readyReadStandardOutput()
{
    QByteArray bytes = process.readAllStandardOutput();
    if (stoppingSearch || !searchRunning || !decoder)
        return;
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    const QString chunk = decoder->toUnicode(bytes);
    if (chunk.isEmpty())
        return;
    processOutput.append(chunk);

    // Whole lines are parsed while grep is still busy, so that the finish has little left
    // to do.
    const int lastLineBreak = processOutput.lastIndexOf(QLatin1Char('\n'));
    if (lastLineBreak >= parsedLength) {
        appendMatchesForLines(*pendingMatches, searchDirectoryPath + '/', processOutput,
                              parsedLength, lastLineBreak + 1);
        parsedLength = lastLineBreak + 1;
    }
    reportOutput(chunk);
}

void CXTextSearchInFilesService::stateChanged(QProcess::ProcessState newState)
{
    if (stoppingSearch || !searchRunning)
        return;
    if (newState == QProcess::Running)
        processRan = true;
    // A grep that never ran is reported by errorOccurred.
    if (newState == QProcess::NotRunning && processRan)
        finishSearch();
}

void CXTextSearchInFilesService::errorOccurred(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart || stoppingSearch || !searchRunning)
        return;
    searchRunning = false;
    reportOutput(QStringLiteral("Could not start %1 in %2: %3\n")
                     .arg(QLatin1String(grepProgram), QString::fromUtf8(searchDirectoryPath),
                          process.errorString()));
    // An empty list still goes out, so that no earlier matches pass for this search's.
    if (delegate)
        delegate->textSearchInFilesServiceDidFinishWithSearchMatchesList(
            this, std::make_shared<CXList<CXTextSearchInFilesMatch>>());
}

void CXTextSearchInFilesService::finishSearch()
{
    searchRunning = false;
    if (process.exitStatus() == QProcess::CrashExit)
        reportOutput(
            QStringLiteral("%1 stopped before it finished\n").arg(QLatin1String(grepProgram)));

    CXStandardOutput::writeLine(processOutput.toUtf8());

    // Exit code 1 (nothing found) gives an empty list and 2 (some file could not be read)
    // the matches grep did print: the list always belongs to this search.
    auto matches = pendingMatches;
    pendingMatches.reset();
    appendMatchesForLines(*matches, searchDirectoryPath + '/', processOutput, parsedLength,
                          processOutput.size());
    if (delegate)
        delegate->textSearchInFilesServiceDidFinishWithSearchMatchesList(this, matches);
}

void CXTextSearchInFilesService::stopRunningSearch()
{
    if (process.state() == QProcess::NotRunning)
        return;
    stoppingSearch = true;
    process.stopTreeAndWait();
    process.readAll();
    stoppingSearch = false;
    searchRunning = false;
}

void CXTextSearchInFilesService::reportOutput(const QString &output)
{
    if (delegate)
        delegate->textSearchInFilesServiceDidGetProcessOutput(this, output);
}

std::shared_ptr<CXList<CXTextSearchInFilesMatch>>
CXTextSearchInFilesService::searchMatchesFromOutput(const QByteArray &directoryPath,
                                                    const QString &output)
{
    auto matches = std::make_shared<CXList<CXTextSearchInFilesMatch>>();
    appendMatchesForLines(*matches, directoryPath + '/', output, 0, output.size());
    return matches;
}

#include "cxdiagnosticsservice.h"

#include "cxdiagnosticsissuefactory.h"
#include "cxprojectbuilderservice.h"

#include <QDebug>
#include <QDir>
#include <QStringView>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool isAsciiLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// The extensions of the C and C++ sources and headers whose messages become issues.
bool endsWithSourceExtension(QStringView path)
{
    static const QLatin1String extensions[] = {
        QLatin1String(".cpp"), QLatin1String(".cc"),  QLatin1String(".cxx"), QLatin1String(".c"),
        QLatin1String(".h"),   QLatin1String(".hpp"), QLatin1String(".hh"),  QLatin1String(".hxx")};
    for (const QLatin1String &extension : extensions) {
        if (path.endsWith(extension))
            return true;
    }
    return false;
}

qint32 numberFrom(QStringView digits)
{
    bool ok = false;
    const qint32 value = digits.toInt(&ok);
    return ok ? value : 0;
}

struct CompilerMessage
{
    qsizetype pathLength = 0;
    QStringView line;
    QStringView column;
};

// Whether the text after a path is ":line:column: severity: text"; the severity is one word
// of letters or "fatal error", which GCC uses for a missing header.
bool readPositionAndSeverity(QStringView rest, CompilerMessage *message)
{
    qsizetype at = 1; // rest starts with ':'
    const qsizetype lineStart = at;
    while (at < rest.size() && isAsciiDigit(rest[at]))
        ++at;
    if (at == rest.size() || rest[at] != QLatin1Char(':'))
        return false;
    message->line = rest.mid(lineStart, at - lineStart);
    const qsizetype columnStart = ++at;
    while (at < rest.size() && isAsciiDigit(rest[at]))
        ++at;
    if (at == rest.size() || rest[at] != QLatin1Char(':'))
        return false;
    message->column = rest.mid(columnStart, at - columnStart);
    ++at;
    if (at == rest.size() || rest[at] != QLatin1Char(' '))
        return false;
    ++at;
    const QLatin1String fatalError("fatal error: ");
    if (rest.mid(at).startsWith(fatalError))
        return true;
    while (at < rest.size() && isAsciiLetter(rest[at]))
        ++at;
    return rest.mid(at).startsWith(QLatin1String(": "));
}

// A compiler message line is "path:line:column: severity: text" with a C or C++ path. The
// path is the longest prefix that fits, so a path that itself holds such a group stays whole.
bool readCompilerMessage(QStringView line, CompilerMessage *message)
{
    for (qsizetype colon = line.lastIndexOf(QLatin1Char(':')); colon > 0;
         colon = line.left(colon).lastIndexOf(QLatin1Char(':'))) {
        if (endsWithSourceExtension(line.left(colon)) &&
            readPositionAndSeverity(line.mid(colon), message)) {
            message->pathLength = colon;
            return true;
        }
    }
    return false;
}
} // namespace

CXDiagnosticsService::CXDiagnosticsService() = default;

CXDiagnosticsService::~CXDiagnosticsService() = default;

void CXDiagnosticsService::setProject(std::shared_ptr<CXProject> project)
{
    this->project = std::move(project);
}

void CXDiagnosticsService::performDiagnostics()
{
    if (!projectBuilderService)
        return;
    // A second request while one runs or waits joins it: the output so far belongs to it.
    if (!running)
        processOutput.clear();
    if (projectBuilderService->cleanAndBuild(this))
        running = true;
}

void CXDiagnosticsService::projectBuilderServiceDidGetProcessOutput(CXProjectBuilderService *,
                                                                    QString output)
{
    processOutput.append(output);
    if (delegate)
        delegate->diagnosticsServiceDidGetProcessOutput(this, output);
}

void CXDiagnosticsService::projectBuilderServiceDidFailWithMessage(CXProjectBuilderService *service,
                                                                   QString message)
{
    projectBuilderServiceDidGetProcessOutput(service, message + QLatin1Char('\n'));
}

void CXDiagnosticsService::projectBuilderServiceDidDropRequest(CXProjectBuilderService *)
{
    if (!running)
        return;
    running = false;
    processOutput.clear();
    if (delegate)
        delegate->diagnosticsServiceDidGetProcessOutput(
            this, QStringLiteral("Perform Diagnostics was stopped; the issues listed are those "
                                 "of the run before.\n"));
}

void CXDiagnosticsService::projectBuilderServiceDidFinishPerformance(CXProjectBuilderService *)
{
    qDebug() << "CXDiagnosticsService::projectServiceDidFinishPerformance";
    running = false;
    auto list = issuesFromOutput(processOutput);
    issues = list;
    if (delegate)
        delegate->diagnosticsServiceDidFinishWithIssuesList(this, list);
}

std::shared_ptr<CXList<CXDiagnosticIssue>>
CXDiagnosticsService::issuesFromOutput(const QString &output)
{
    auto list = std::make_shared<CXList<CXDiagnosticIssue>>();
    const QStringView text(output);
    qsizetype lineStart = 0;
    while (lineStart < text.size()) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView line = text.mid(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        CompilerMessage message;
        if (!readCompilerMessage(line, &message))
            continue;
        auto issue = CXDiagnosticsIssueFactory::issue(
            std::make_shared<QByteArray>(line.toUtf8()),
            std::make_shared<QByteArray>(line.left(message.pathLength).toUtf8()));
        issue->lineNumber = numberFrom(message.line);
        issue->columnNumber = numberFrom(message.column);
        list->vector.push_back(std::move(issue));
    }

    // Parallel compiles print their messages in any order; sorted, the list is the same
    // from run to run. The sort is stable, so the messages about one place (an error and
    // its notes) keep the compiler's order.
    std::vector<std::pair<QString, std::shared_ptr<CXDiagnosticIssue>>> keyed;
    keyed.reserve(list->vector.size());
    for (auto &issue : list->vector)
        keyed.emplace_back(QDir::cleanPath(QString::fromUtf8(*issue->filePath)), std::move(issue));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        const int byPath = a.first.compare(b.first);
        if (byPath != 0)
            return byPath < 0;
        if (a.second->lineNumber != b.second->lineNumber)
            return a.second->lineNumber < b.second->lineNumber;
        return a.second->columnNumber < b.second->columnNumber;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        list->vector[i] = std::move(keyed[i].second);
    return list;
}

#include "cxdiagnosticsservice.h"
#include "cxtoollineparser.h"
#include "cxtrace.h"

#include "cxdiagnosticsissuefactory.h"
#include "cxprojectbuilderservice.h"

#include <QDebug>
#include <QDir>
#include <QSet>
#include <QStringView>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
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
    qCDebug(lcTrace) << "CXDiagnosticsService::projectServiceDidFinishPerformance";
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
    // A source compiled for two targets, or a header included by many, brings the same
    // message again: it is listed once.
    QSet<QString> listed;
    qsizetype lineStart = 0;
    while (lineStart < text.size()) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView line = text.mid(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        // Compiler messages about C and C++ files; the other lines of a build only point.
        const std::optional<CXToolLine> read = CXToolLineParser::read(line);
        if (!read || !read->isCompilerMessage() ||
            !endsWithSourceExtension(read->location.filePath))
            continue;
        const QString key = QDir::cleanPath(read->location.filePath) + QLatin1Char('\n') +
                            QString::number(read->location.line) + QLatin1Char(':') +
                            QString::number(read->location.column) + QLatin1Char('\n') +
                            QString::number(int(read->kind)) + QLatin1Char('\n') + read->text;
        if (listed.contains(key))
            continue;
        listed.insert(key);
        auto issue = CXDiagnosticsIssueFactory::issue(
            std::make_shared<QByteArray>(line.toUtf8()),
            std::make_shared<QByteArray>(read->location.filePath.toUtf8()));
        issue->lineNumber = read->location.line;
        issue->columnNumber = read->location.column;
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

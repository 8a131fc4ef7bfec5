#include "cxdiagnosticsservice.h"

#include "cxdiagnosticsissuefactory.h"
#include "cxprojectbuilderservice.h"

#include <QDebug>
#include <QRegularExpression>

namespace {
// A compiler message about a C or C++ source or header. "fatal error" is the one
// two-word severity: a missing header is reported with it.
const QRegularExpression &messagePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(.*\\.(?:cpp|cc|cxx|c|h|hpp|hh|hxx)):([0-9]*):([0-9]*): "
                       "(fatal error|[a-zA-Z]*): (.*)"),
        QRegularExpression::MultilineOption);
    return pattern;
}
} // namespace

CXDiagnosticsService::CXDiagnosticsService()
    : projectBuilderService(std::make_unique<CXProjectBuilderService>(nullptr))
{
    projectBuilderService->delegate = this;
}

CXDiagnosticsService::~CXDiagnosticsService()
{
    // The builder stops its tools when it goes; nothing it reports then reaches a delegate
    // that may already be half destroyed.
    projectBuilderService->delegate = nullptr;
    projectBuilderService.reset();
}

void CXDiagnosticsService::setProject(std::shared_ptr<CXProject> project)
{
    projectBuilderService->project = std::move(project);
}

void CXDiagnosticsService::performDiagnostics()
{
    processOutput.clear();
    projectBuilderService->cleanAndBuild();
}

void CXDiagnosticsService::projectBuilderServiceDidGetProcessOutput(CXProjectBuilderService *,
                                                                    QString output)
{
    processOutput.append(output);
    if (delegate)
        delegate->diagnosticsServiceDidGetProcessOutput(this, output);
}

void CXDiagnosticsService::projectBuilderServiceDidFinishPerformance(CXProjectBuilderService *)
{
    qDebug() << "CXDiagnosticsService::projectServiceDidFinishPerformance";
    auto list = issuesFromOutput(processOutput);
    issues = list;
    if (delegate)
        delegate->diagnosticsServiceDidFinishWithIssuesList(this, list);
}

std::shared_ptr<CXList<CXDiagnosticIssue>>
CXDiagnosticsService::issuesFromOutput(const QString &output)
{
    auto list = std::make_shared<CXList<CXDiagnosticIssue>>();
    QRegularExpressionMatchIterator matches = messagePattern().globalMatch(output);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        auto issue = CXDiagnosticsIssueFactory::issue(
            std::make_shared<QByteArray>(match.capturedView(0).toUtf8()),
            std::make_shared<QByteArray>(match.capturedView(1).toUtf8()));
        issue->lineNumber = match.capturedView(2).toInt();
        issue->columnNumber = match.capturedView(3).toInt();
        list->vector.push_back(std::move(issue));
    }
    return list;
}

#ifndef CXDIAGNOSTICSSERVICE_H
#define CXDIAGNOSTICSSERVICE_H

#include "cxdiagnosticissue.h"
#include "cxdiagnosticsservicedelegate.h"
#include "cxlist.h"
#include "cxprojectbuilderservicedelegate.h"

#include <QString>
#include <memory>

class CXProject;
class CXProjectBuilderService;

// Cleans and rebuilds the project with a builder of its own and turns every compiler
// message about the project's C and C++ files into a CXDiagnosticIssue.
class CXDiagnosticsService final : public CXProjectBuilderServiceDelegate
{
public:
    CXDiagnosticsService();
    ~CXDiagnosticsService();
    CXDiagnosticsService(const CXDiagnosticsService &) = delete;
    CXDiagnosticsService &operator=(const CXDiagnosticsService &) = delete;

    void setProject(std::shared_ptr<CXProject> project);
    void performDiagnostics();

    void projectBuilderServiceDidGetProcessOutput(CXProjectBuilderService *service,
                                                  QString output) override;
    void projectBuilderServiceDidFinishPerformance(CXProjectBuilderService *service) override;
    // What the builder refused (a build directory it would not empty) goes with the output,
    // the only channel of this service.
    void projectBuilderServiceDidFailWithMessage(CXProjectBuilderService *service,
                                                 QString message) override;

    // One issue per compiler message line ("path:line:column: severity: text") in a build's
    // output, sorted by path, line and column; context lines such as "In function" give
    // none.
    static std::shared_ptr<CXList<CXDiagnosticIssue>> issuesFromOutput(const QString &output);

    CXDiagnosticsServiceDelegate *delegate = nullptr;
    std::shared_ptr<CXList<CXDiagnosticIssue>> issues;
    std::unique_ptr<CXProjectBuilderService> projectBuilderService;
    QString processOutput;
};

#endif // CXDIAGNOSTICSSERVICE_H

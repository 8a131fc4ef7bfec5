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

// Cleans and rebuilds the project through the owner of its build directory and turns every
// compiler message about the project's C and C++ files into a CXDiagnosticIssue. It has no
// builder of its own: the build directory's one owner runs its clean and build, after
// whatever else works there, so that no two tools ever work in it at once.
class CXDiagnosticsService final : public CXProjectBuilderServiceDelegate
{
public:
    CXDiagnosticsService();
    ~CXDiagnosticsService();
    CXDiagnosticsService(const CXDiagnosticsService &) = delete;
    CXDiagnosticsService &operator=(const CXDiagnosticsService &) = delete;

    void setProject(std::shared_ptr<CXProject> project);
    void performDiagnostics();
    // A run was asked for and has not ended yet.
    bool isRunning() const { return running; }

    // The output of the run's chain, kept and passed on.
    void projectBuilderServiceDidGetProcessOutput(CXProjectBuilderService *service,
                                                  QString output) override;
    void projectBuilderServiceDidFinishPerformance(CXProjectBuilderService *service) override;
    // What the builder refused (a build directory it would not empty) goes with the output,
    // the only channel of this service.
    void projectBuilderServiceDidFailWithMessage(CXProjectBuilderService *service,
                                                 QString message) override;
    // Kill or another project gave up the run: the issues listed stay as they were.
    void projectBuilderServiceDidDropRequest(CXProjectBuilderService *service) override;

    // One issue per compiler message line ("path:line:column: severity: text") in a build's
    // output, sorted by path, line and column; context lines such as "In function" give
    // none.
    static std::shared_ptr<CXList<CXDiagnosticIssue>> issuesFromOutput(const QString &output);

    CXDiagnosticsServiceDelegate *delegate = nullptr;
    std::shared_ptr<CXList<CXDiagnosticIssue>> issues;
    // The owner of the project's build directory, which runs the clean rebuild; not owned.
    CXProjectBuilderService *projectBuilderService = nullptr;
    std::shared_ptr<CXProject> project;
    QString processOutput;

private:
    bool running = false;
};

#endif // CXDIAGNOSTICSSERVICE_H

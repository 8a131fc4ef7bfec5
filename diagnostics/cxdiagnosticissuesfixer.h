#ifndef CXDIAGNOSTICISSUESFIXER_H
#define CXDIAGNOSTICISSUESFIXER_H

#include "cxdiagnosticissue.h"
#include "cxdiagnosticissuesfixerdelegate.h"
#include "cxlist.h"
#include "cxprojectindexerdelegate.h"

#include <QString>
#include <memory>

class CXProject;
class CXProjectIndexer;

// Works through the issues of a diagnostics run: reports which header declares each
// undefined class and unnames unused parameters. Every request first rebuilds the class
// index, since only the index knows where a class is declared.
class CXDiagnosticIssuesFixer final : public CXProjectIndexerDelegate
{
public:
    CXDiagnosticIssuesFixer();
    ~CXDiagnosticIssuesFixer();
    CXDiagnosticIssuesFixer(const CXDiagnosticIssuesFixer &) = delete;
    CXDiagnosticIssuesFixer &operator=(const CXDiagnosticIssuesFixer &) = delete;

    void setProject(std::shared_ptr<CXProject> project);
    // Stores the issues (an empty pointer is accepted) and starts indexing; the fixes run
    // when the index is ready.
    void fix(std::shared_ptr<CXList<CXDiagnosticIssue>> issues);

    void projectIndexerDidFinishIndexing(CXProjectIndexer *indexer) override;
    void fixUndefinedClassIssue(std::shared_ptr<CXDiagnosticIssue> issue);
    void fixUnusedParameterIssue(std::shared_ptr<CXDiagnosticIssue> issue);

    std::shared_ptr<CXList<CXDiagnosticIssue>> issues;
    std::shared_ptr<CXProject> project;
    std::unique_ptr<CXProjectIndexer> projectIndexer;
    CXDiagnosticIssuesFixerDelegate *delegate = nullptr;

private:
    void reportOutput(const QString &output);
    bool isInsideProject(const QString &filePath) const;
};

#endif // CXDIAGNOSTICISSUESFIXER_H

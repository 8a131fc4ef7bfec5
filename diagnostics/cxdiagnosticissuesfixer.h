#ifndef CXDIAGNOSTICISSUESFIXER_H
#define CXDIAGNOSTICISSUESFIXER_H

#include "cxcompiledatabase.h"
#include "cxdiagnosticissue.h"
#include "cxdiagnosticissuesfixerdelegate.h"
#include "cxfilewriter.h"
#include "cxlist.h"
#include "cxprojectindexerdelegate.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class CXProject;
class CXProjectIndexer;

// Works through the issues of a diagnostics run: includes the header that defines each
// undefined class and unnames unused parameters, rewriting only the project's own files.
// Every request first rebuilds the class index, since only the index knows where a class
// is defined.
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
    // Adds #include "<header>" for the class's header after the file's last #include above
    // the issue's line, unless the file includes that header already. The header is named
    // through the file's include directories when they hold it, else relative to the file.
    // A class no header of the project defines is named in the output.
    void fixUndefinedClassIssue(std::shared_ptr<CXDiagnosticIssue> issue);
    // Removes the parameter's name, and the blanks before it, from the issue's line.
    void fixUnusedParameterIssue(std::shared_ptr<CXDiagnosticIssue> issue);

    std::shared_ptr<CXList<CXDiagnosticIssue>> issues;
    std::shared_ptr<CXProject> project;
    std::unique_ptr<CXProjectIndexer> projectIndexer;
    CXDiagnosticIssuesFixerDelegate *delegate = nullptr;

private:
    void reportOutput(const QString &output);
    // Whether the fixes may rewrite the file; says why not when they may not.
    bool mayRewrite(const QString &path, const QString &shownPath);
    std::optional<QByteArray> readSource(const QString &path, const QString &shownPath);
    bool isInBuildDirectory(const QString &canonicalPath) const;
    // How an #include in the source names the header.
    QString includeSpelling(const QString &canonicalSource, const QString &header);
    bool writeAtomically(const QString &path, const QByteArray &content, const QString &shownPath);
    void fileChanged(const QString &path);
    QString projectDirectory() const;
    QString absolutePath(const QByteArray &printedPath) const;
    QString shownPath(const QString &path) const;
    bool isInsideProject(const QString &filePath) const;

    // State of one work-through of the issues.
    bool workingThrough = false;
    QStringList changedFiles;
    QSet<QString> includesAdded;   // "source\nheader", canonical
    QSet<QString> classesNotFound; // "source\nclass"
    std::optional<CXCompileDatabase> compileDatabase;
    QSet<QByteArray> handledMessages;
    // The file the fix in hand was read from, as it was read.
    CXFileStamp readStamp;
};

#endif // CXDIAGNOSTICISSUESFIXER_H

#ifndef CXPRESENTERDELEGATE_H
#define CXPRESENTERDELEGATE_H

#include "cxcodediagnostic.h"
#include "cxcompletionitem.h"
#include "cxlist.h"
#include "cxlocation.h"

#include "cxtextreplaceinfiles.h"
#include "cxtextsearchsummary.h"
#include <QList>

#include <QString>
#include <memory>
#include <optional>

class CXPresenter;
class CXProject;
class CXStackNode;
class CXVariableNode;
class CXDiagnosticIssue;
class CXTextSearchInFilesMatch;

// What the presenter reports to the window. Every operation has a default body that
// only writes a debug line, so a receiver overrides just what it shows.
class CXPresenterDelegate
{
public:
    virtual void presenterDidGetProcessMonitorOutput(CXPresenter *presenter, QString output);
    virtual void presenterDidProjectUpdate(CXPresenter *presenter,
                                           std::shared_ptr<CXProject> project);
    virtual void presenterDidGetProcessStackNodes(CXPresenter *presenter,
                                                  std::shared_ptr<CXList<CXStackNode>> list);
    virtual void presenterDidGetProcessVariableNodes(CXPresenter *presenter,
                                                     std::shared_ptr<CXList<CXVariableNode>> list);
    virtual void presenterDidGetProcessOutput(CXPresenter *presenter, QString output);
    virtual void presenterDidFinishDiagnosticsDidFinishWithIssuesList(
        CXPresenter *presenter, std::shared_ptr<CXList<CXDiagnosticIssue>> list);
    virtual void presenterDidFinishTextSearchInFilesWithSearchMatchesList(
        CXPresenter *presenter, std::shared_ptr<CXList<CXTextSearchInFilesMatch>> list);
    // A file-system operation moved oldPath (a file or a directory) to newPath.
    virtual void presenterDidRenamePath(CXPresenter *presenter, QString oldPath, QString newPath);
    // An operation could not be done; message says what and why, for the user.
    virtual void presenterDidFailWithMessage(CXPresenter *presenter, QString message);
    // The debugged program stopped at this source location.
    virtual void presenterDidStopAtLocation(CXPresenter *presenter,
                                            std::shared_ptr<CXStackNode> location);
    // The debugged program left the location last reported.
    virtual void presenterDidResume(CXPresenter *presenter);
    // The project's breakpoints changed without a command of the window's (lldb moved one
    // to the line that has code).
    virtual void presenterDidChangeBreakpoints(CXPresenter *presenter);
    // A fix rewrote the file at path; an editor showing it must show the new text.
    virtual void presenterDidChangeFile(CXPresenter *presenter, QString path);
    // A build started, moved on or ended: while building, percent is the build tool's
    // figure, or nothing while cmake configures.
    virtual void presenterDidUpdateBuildProgress(CXPresenter *presenter, bool building,
                                                 std::optional<int> percent);
    // A command waits for the one that works in the build directory; message says so
    // ("Waiting for the configure to finish…"), and an empty one says it no longer waits.
    virtual void presenterDidWait(CXPresenter *presenter, QString message);
    // The running program's resident memory, once a second; growth is its steady growth in
    // bytes per second once it has grown for 30 seconds. Samples of a new run start again
    // from a smaller time.
    virtual void presenterDidSampleProcessMemory(CXPresenter *presenter, qint64 milliseconds,
                                                 qint64 residentBytes,
                                                 std::optional<double> growthBytesPerSecond);

    // Code intelligence. Each answer carries the id its request returned.
    virtual void presenterDidGetCodeDiagnostics(CXPresenter *presenter, QString filePath,
                                                QList<CXCodeDiagnostic> diagnostics);
    virtual void presenterDidFindDefinition(CXPresenter *presenter, int requestId,
                                            QList<CXLocation> locations);
    virtual void presenterDidFindReferences(CXPresenter *presenter, int requestId,
                                            QList<CXLocation> locations);
    virtual void presenterDidGetHover(CXPresenter *presenter, int requestId, QString text);
    virtual void presenterDidGetCompletions(CXPresenter *presenter, int requestId,
                                            QList<CXCompletionItem> items, bool incomplete);
    // filePath is empty when the file has no counterpart.
    virtual void presenterDidSwitchSourceHeader(CXPresenter *presenter, int requestId,
                                                QString filePath);
    // A request came to nothing: reason says why, for the status bar.
    virtual void presenterDidFailRequest(CXPresenter *presenter, int requestId, QString reason);
    // Code intelligence started anew (another build directory): it needs the open files.
    virtual void presenterDidRestartCodeIntelligence(CXPresenter *presenter);
    // A state of a service the user should know of (clangd missing, restarted).
    virtual void presenterDidGetStatusMessage(CXPresenter *presenter, QString message);
    // Search in files, in this order: the start, batches of matches while the tool runs
    // (progress counts them all), then the whole list (above) and the summary of the end.
    virtual void presenterDidStartTextSearch(CXPresenter *presenter,
                                             const CXTextSearchSummary &summary);
    virtual void
    presenterDidFindTextSearchMatches(CXPresenter *presenter,
                                      std::shared_ptr<CXList<CXTextSearchInFilesMatch>> batch,
                                      const CXTextSearchSummary &progress);
    virtual void presenterDidFinishTextSearch(CXPresenter *presenter,
                                              const CXTextSearchSummary &summary);
    // Replace in files changed files on disk (each also reported as a changed file) and
    // documents in the editor; the output pane has the details.
    virtual void presenterDidReplaceInFiles(CXPresenter *presenter,
                                            const CXTextReplacementResult &result);

protected:
    // Receivers are never deleted through this interface.
    ~CXPresenterDelegate() = default;
};

#endif // CXPRESENTERDELEGATE_H

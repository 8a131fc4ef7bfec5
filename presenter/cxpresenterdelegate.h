#ifndef CXPRESENTERDELEGATE_H
#define CXPRESENTERDELEGATE_H

#include "cxlist.h"

#include <QString>
#include <memory>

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

protected:
    // Receivers are never deleted through this interface.
    ~CXPresenterDelegate() = default;
};

#endif // CXPRESENTERDELEGATE_H

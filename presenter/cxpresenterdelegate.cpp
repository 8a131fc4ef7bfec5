/*
 * Gives every report of the presenter a default body that writes one debug line to the lcTrace
 * category and does nothing else. A receiver's override replaces that line, so a line seen in the
 * trace means the report reached a receiver that does not handle it. No state is kept and nothing
 * is passed on, so an override has no need to call the base version. qCDebug skips its streamed
 * arguments while the category is off, which keeps even frequent reports cheap.
 */
#include "cxpresenterdelegate.h"
#include "cxtrace.h"

#include "cxproject.h"

#include <QDebug>

// The parameters stay unnamed where the body does not use them, which avoids unused-parameter
// warnings; the output text is left out of the trace.
void CXPresenterDelegate::presenterDidGetProcessMonitorOutput(CXPresenter *, QString)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidGetProcessMonitorOutput call";
}

void CXPresenterDelegate::presenterDidProjectUpdate(CXPresenter *presenter,
                                                    std::shared_ptr<CXProject> project)
{
    // Both the project and its name may be null; either case prints an empty byte array instead of
    // dereferencing null.
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidProjectUpdate call "
                     << static_cast<void *>(presenter) << " ; "
                     << (project && project->name ? *project->name : QByteArray());
}

void CXPresenterDelegate::presenterDidGetProcessStackNodes(
    CXPresenter *presenter, std::shared_ptr<CXList<CXStackNode>> list)
{
    // Only the addresses are printed. The cast to void * needs no definition of CXStackNode, which
    // is just forward-declared in the header, and a null list is printed as a null pointer.
    qCDebug(lcTrace) << "Unused CXPresenterDelegate::presenterDidGetProcessStackNodes call "
                     << static_cast<void *>(presenter) << " ; " << static_cast<void *>(list.get());
}

void CXPresenterDelegate::presenterDidGetProcessVariableNodes(
    CXPresenter *, std::shared_ptr<CXList<CXVariableNode>>)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate debuggerDidGetProcessVariableNodes call";
}

// Unlike the process monitor's default, this one writes the full output text to the trace.
void CXPresenterDelegate::presenterDidGetProcessOutput(CXPresenter *presenter, QString output)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidGetProcessOutput call "
                     << static_cast<void *>(presenter) << " ; " << output;
}

void CXPresenterDelegate::presenterDidFinishDiagnosticsDidFinishWithIssuesList(
    CXPresenter *, std::shared_ptr<CXList<CXDiagnosticIssue>>)
{
    qCDebug(lcTrace)
        << "Unused CXPresenterDelegate presenterDidFinishDiagnosticsDidFinishWithIssuesList "
           "call";
}

void CXPresenterDelegate::presenterDidFinishTextSearchInFilesWithSearchMatchesList(
    CXPresenter *, std::shared_ptr<CXList<CXTextSearchInFilesMatch>>)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate "
                        "presenterDidFinishTextSearchInFilesWithSearchMatchesList call";
}

// Both paths are traced, the old one first, so a rename can be followed even when no receiver
// handles it.
void CXPresenterDelegate::presenterDidRenamePath(CXPresenter *presenter, QString oldPath,
                                                 QString newPath)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidRenamePath call "
                     << static_cast<void *>(presenter) << " ; " << oldPath << " ; " << newPath;
}

// Without an override the user sees nothing of the failure; its message goes no further than the
// trace.
void CXPresenterDelegate::presenterDidFailWithMessage(CXPresenter *presenter, QString message)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidFailWithMessage call "
                     << static_cast<void *>(presenter) << " ; " << message;
}

// The location is dropped, so a receiver that marks the current line has to override this together
// with presenterDidResume().
void CXPresenterDelegate::presenterDidStopAtLocation(CXPresenter *, std::shared_ptr<CXStackNode>)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidStopAtLocation call";
}

void CXPresenterDelegate::presenterDidResume(CXPresenter *)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidResume call";
}

// The path needs no separator of its own, because QDebug puts a space between streamed items.
void CXPresenterDelegate::presenterDidChangeFile(CXPresenter *, QString path)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidChangeFile call" << path;
}

// Neither the path nor the diagnostics are traced, only the fact that the report came.
void CXPresenterDelegate::presenterDidGetCodeDiagnostics(CXPresenter *, QString,
                                                         QList<CXCodeDiagnostic>)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidGetCodeDiagnostics call";
}

void CXPresenterDelegate::presenterDidFindDefinition(CXPresenter *, int, QList<CXLocation>)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidFindDefinition call";
}

void CXPresenterDelegate::presenterDidFindReferences(CXPresenter *, int, QList<CXLocation>)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidFindReferences call";
}

void CXPresenterDelegate::presenterDidGetHover(CXPresenter *, int, QString)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidGetHover call";
}

void CXPresenterDelegate::presenterDidGetCompletions(CXPresenter *, int, QList<CXCompletionItem>,
                                                     bool)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidGetCompletions call";
}

void CXPresenterDelegate::presenterDidSwitchSourceHeader(CXPresenter *, int, QString)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidSwitchSourceHeader call";
}

// A receiver that overrides just the answers would keep waiting for an id that failed, as the
// failure ends here.
void CXPresenterDelegate::presenterDidFailRequest(CXPresenter *, int, QString)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidFailRequest call";
}

void CXPresenterDelegate::presenterDidRestartCodeIntelligence(CXPresenter *)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidRestartCodeIntelligence call";
}

void CXPresenterDelegate::presenterDidGetStatusMessage(CXPresenter *, QString)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidGetStatusMessage call";
}

void CXPresenterDelegate::presenterDidStartTextSearch(CXPresenter *, const CXTextSearchSummary &)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidStartTextSearch call";
}

// The batch is shared, but the summary is a reference: an override that needs it after the call
// should copy it.
void CXPresenterDelegate::presenterDidFindTextSearchMatches(
    CXPresenter *, std::shared_ptr<CXList<CXTextSearchInFilesMatch>>, const CXTextSearchSummary &)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidFindTextSearchMatches call";
}

void CXPresenterDelegate::presenterDidFinishTextSearch(CXPresenter *, const CXTextSearchSummary &)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidFinishTextSearch call";
}

void CXPresenterDelegate::presenterDidReplaceInFiles(CXPresenter *, const CXTextReplacementResult &)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidReplaceInFiles call";
}

void CXPresenterDelegate::presenterDidChangeBreakpoints(CXPresenter *)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidChangeBreakpoints call";
}

// The building flag is dropped along with the percentage, so an unhandled start and end look the
// same in the trace.
void CXPresenterDelegate::presenterDidUpdateBuildProgress(CXPresenter *, bool, std::optional<int>)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidUpdateBuildProgress call";
}

void CXPresenterDelegate::presenterDidWait(CXPresenter *, QString)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidWait call";
}

// The call is traced without its figures, so the trace shows that samples arrive but not their
// values.
void CXPresenterDelegate::presenterDidSampleProcessMemory(CXPresenter *, qint64, qint64,
                                                          std::optional<double>)
{
    qCDebug(lcTrace) << "Unused CXPresenterDelegate presenterDidSampleProcessMemory call";
}

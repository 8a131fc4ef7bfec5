#include "cxpresenterdelegate.h"

#include "cxproject.h"

#include <QDebug>

void CXPresenterDelegate::presenterDidGetProcessMonitorOutput(CXPresenter *, QString)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidGetProcessMonitorOutput call";
}

void CXPresenterDelegate::presenterDidProjectUpdate(CXPresenter *presenter,
                                                    std::shared_ptr<CXProject> project)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidProjectUpdate call "
             << static_cast<void *>(presenter) << " ; "
             << (project && project->name ? *project->name : QByteArray());
}

void CXPresenterDelegate::presenterDidGetProcessStackNodes(
    CXPresenter *presenter, std::shared_ptr<CXList<CXStackNode>> list)
{
    qDebug() << "Unused CXPresenterDelegate::presenterDidGetProcessStackNodes call "
             << static_cast<void *>(presenter) << " ; " << static_cast<void *>(list.get());
}

void CXPresenterDelegate::presenterDidGetProcessVariableNodes(
    CXPresenter *, std::shared_ptr<CXList<CXVariableNode>>)
{
    qDebug() << "Unused CXPresenterDelegate debuggerDidGetProcessVariableNodes call";
}

void CXPresenterDelegate::presenterDidGetProcessOutput(CXPresenter *presenter, QString output)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidGetProcessOutput call "
             << static_cast<void *>(presenter) << " ; " << output;
}

void CXPresenterDelegate::presenterDidFinishDiagnosticsDidFinishWithIssuesList(
    CXPresenter *, std::shared_ptr<CXList<CXDiagnosticIssue>>)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidFinishDiagnosticsDidFinishWithIssuesList "
                "call";
}

void CXPresenterDelegate::presenterDidFinishTextSearchInFilesWithSearchMatchesList(
    CXPresenter *, std::shared_ptr<CXList<CXTextSearchInFilesMatch>>)
{
    qDebug() << "Unused CXPresenterDelegate "
                "presenterDidFinishTextSearchInFilesWithSearchMatchesList call";
}

void CXPresenterDelegate::presenterDidRenamePath(CXPresenter *presenter, QString oldPath,
                                                 QString newPath)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidRenamePath call "
             << static_cast<void *>(presenter) << " ; " << oldPath << " ; " << newPath;
}

void CXPresenterDelegate::presenterDidFailWithMessage(CXPresenter *presenter, QString message)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidFailWithMessage call "
             << static_cast<void *>(presenter) << " ; " << message;
}

void CXPresenterDelegate::presenterDidStopAtLocation(CXPresenter *, std::shared_ptr<CXStackNode>)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidStopAtLocation call";
}

void CXPresenterDelegate::presenterDidResume(CXPresenter *)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidResume call";
}

void CXPresenterDelegate::presenterDidChangeFile(CXPresenter *, QString path)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidChangeFile call" << path;
}

void CXPresenterDelegate::presenterDidGetCodeDiagnostics(CXPresenter *, QString,
                                                         QList<CXCodeDiagnostic>)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidGetCodeDiagnostics call";
}

void CXPresenterDelegate::presenterDidFindDefinition(CXPresenter *, int, QList<CXLocation>)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidFindDefinition call";
}

void CXPresenterDelegate::presenterDidFindReferences(CXPresenter *, int, QList<CXLocation>)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidFindReferences call";
}

void CXPresenterDelegate::presenterDidGetHover(CXPresenter *, int, QString)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidGetHover call";
}

void CXPresenterDelegate::presenterDidGetCompletions(CXPresenter *, int, QList<CXCompletionItem>,
                                                     bool)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidGetCompletions call";
}

void CXPresenterDelegate::presenterDidSwitchSourceHeader(CXPresenter *, int, QString)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidSwitchSourceHeader call";
}

void CXPresenterDelegate::presenterDidFailRequest(CXPresenter *, int, QString)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidFailRequest call";
}

void CXPresenterDelegate::presenterDidRestartCodeIntelligence(CXPresenter *)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidRestartCodeIntelligence call";
}

void CXPresenterDelegate::presenterDidGetStatusMessage(CXPresenter *, QString)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidGetStatusMessage call";
}

void CXPresenterDelegate::presenterDidStartTextSearch(CXPresenter *, const CXTextSearchSummary &)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidStartTextSearch call";
}

void CXPresenterDelegate::presenterDidFindTextSearchMatches(
    CXPresenter *, std::shared_ptr<CXList<CXTextSearchInFilesMatch>>, const CXTextSearchSummary &)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidFindTextSearchMatches call";
}

void CXPresenterDelegate::presenterDidFinishTextSearch(CXPresenter *, const CXTextSearchSummary &)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidFinishTextSearch call";
}

void CXPresenterDelegate::presenterDidReplaceInFiles(CXPresenter *, const CXTextReplacementResult &)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidReplaceInFiles call";
}

void CXPresenterDelegate::presenterDidChangeBreakpoints(CXPresenter *)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidChangeBreakpoints call";
}

void CXPresenterDelegate::presenterDidUpdateBuildProgress(CXPresenter *, bool, std::optional<int>)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidUpdateBuildProgress call";
}

void CXPresenterDelegate::presenterDidWait(CXPresenter *, QString)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidWait call";
}

void CXPresenterDelegate::presenterDidSampleProcessMemory(CXPresenter *, qint64, qint64,
                                                          std::optional<double>)
{
    qDebug() << "Unused CXPresenterDelegate presenterDidSampleProcessMemory call";
}

// The presenter's side of code intelligence: clangd for the current project, fed with the
// editor's open files, its answers handed to the window.
#include "cxpresenter.h"

#include "cxclangdservice.h"
#include "cxproject.h"
#include "cxprojectbuilderservice.h"
#include "cxprojectpaths.h"

#include <QFileInfo>

// Creates the clangd service and ties its signals to the delegate. The other methods here use
// clangdService directly, so this must run before them. The service is both sender and context
// object of each connection, so replacing or destroying it drops them, and a second call does not
// double the reports.
void CXPresenter::setUpCodeIntelligence()
{
    clangdService = std::make_unique<CXClangdService>();
    CXClangdService *service = clangdService.get();
    QObject::connect(service, &CXClangdService::statusMessage, service,
                     [this](const QString &message) {
                         // The delegate is looked up when the signal arrives, not during this
                         // setup, so it may be set or changed later; without one the report is
                         // dropped.
                         if (delegate)
                             delegate->presenterDidGetStatusMessage(this, message);
                     });
    // The compile database comes from the configure step, whose output shows as a build's;
    // a project without its CMakeLists.txt yet waits for its first build.
    QObject::connect(service, &CXClangdService::compileDatabaseMissing, service,
                     [this](const QString &) {
                         // Set even when there is no CMakeLists.txt to configure, so that the end
                         // of whichever build chain comes next reaches compileDatabaseReady()
                         // through projectBuilderServiceDidFinishPerformance.
                         configuringForCodeIntelligence = true;
                         // Needs a project with a directory path, the condition
                         // startCodeIntelligence checks before it starts the service.
                         const QString directory = QString::fromUtf8(*project->directoryPath);
                         if (QFileInfo::exists(directory + QStringLiteral("/CMakeLists.txt")))
                             projectBuilderService->configure();
                     });
    QObject::connect(service, &CXClangdService::diagnosticsChanged, service,
                     [this](const QString &filePath, const QList<CXCodeDiagnostic> &found) {
                         if (delegate)
                             delegate->presenterDidGetCodeDiagnostics(this, filePath, found);
                     });
    QObject::connect(service, &CXClangdService::definitionFound, service,
                     [this](int id, const QList<CXLocation> &locations) {
                         if (delegate)
                             delegate->presenterDidFindDefinition(this, id, locations);
                     });
    QObject::connect(service, &CXClangdService::referencesFound, service,
                     [this](int id, const QList<CXLocation> &locations) {
                         if (delegate)
                             delegate->presenterDidFindReferences(this, id, locations);
                     });
    QObject::connect(service, &CXClangdService::hoverFound, service,
                     [this](int id, const QString &text) {
                         if (delegate)
                             delegate->presenterDidGetHover(this, id, text);
                     });
    QObject::connect(service, &CXClangdService::completionFound, service,
                     [this](int id, const QList<CXCompletionItem> &items, bool incomplete) {
                         if (delegate)
                             delegate->presenterDidGetCompletions(this, id, items, incomplete);
                     });
    QObject::connect(service, &CXClangdService::switchSourceHeaderFound, service,
                     [this](int id, const QString &filePath) {
                         if (delegate)
                             delegate->presenterDidSwitchSourceHeader(this, id, filePath);
                     });
    // The kind of request is not passed on, so a receiver that treats kinds differently has to
    // remember the ids it was given.
    QObject::connect(service, &CXClangdService::requestFailed, service,
                     [this](int id, const QString &reason) {
                         if (delegate)
                             delegate->presenterDidFailRequest(this, id, reason);
                     });
}

// Points the service at the current project, or stops it when there is none. Both paths are worked
// out at the moment of the call, so a later change of project or build type takes another call to
// reach the service.
void CXPresenter::startCodeIntelligence()
{
    // Forgets a configure step asked for before this start, so that its end is not taken for the
    // new one's.
    configuringForCodeIntelligence = false;
    // Both pointers are tested before the path is read, so the order of the conditions matters.
    if (!project || !project->directoryPath || project->directoryPath->isEmpty()) {
        clangdService->stop();
        return;
    }
    // The build directory of the project's build type holds the compile database.
    clangdService->start(QString::fromUtf8(*project->directoryPath),
                         CXProjectBuilderService::buildDirectoryPathOf(project));
}

// Ordinary builds leave the service alone: only a database reported missing since the last start
// or finished chain makes this act.
void CXPresenter::projectBuilderServiceDidFinishPerformance(CXProjectBuilderService *)
{
    // Any chain ran the configure step first: the compile database is there now, or will
    // not come.
    if (configuringForCodeIntelligence) {
        // Cleared before the call, so that if the service reports the database missing again
        // during it, the flag set then survives for the next chain.
        configuringForCodeIntelligence = false;
        clangdService->compileDatabaseReady();
    }
}

void CXPresenter::openCodeDocument(QString filePath, QString text)
{
    clangdService->openDocument(filePath, text);
}

void CXPresenter::changeCodeDocument(QString filePath, QString text)
{
    clangdService->changeDocument(filePath, text);
}

void CXPresenter::closeCodeDocument(QString filePath)
{
    clangdService->closeDocument(filePath);
}

// The returned id comes back through presenterDidFindDefinition or presenterDidFailRequest. Line
// and column go through unchanged, so they must count the way the service expects.
int CXPresenter::requestDefinition(QString filePath, int line, int column)
{
    return clangdService->requestDefinition(filePath, line, column);
}

int CXPresenter::requestReferences(QString filePath, int line, int column)
{
    return clangdService->requestReferences(filePath, line, column);
}

int CXPresenter::requestHover(QString filePath, int line, int column)
{
    return clangdService->requestHover(filePath, line, column);
}

int CXPresenter::requestCompletion(QString filePath, int line, int column)
{
    return clangdService->requestCompletion(filePath, line, column);
}

int CXPresenter::requestSwitchSourceHeader(QString filePath)
{
    return clangdService->requestSwitchSourceHeader(filePath);
}

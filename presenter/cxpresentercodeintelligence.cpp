// The presenter's side of code intelligence: clangd for the current project, fed with the
// editor's open files, its answers handed to the window.
#include "cxpresenter.h"

#include "cxclangdservice.h"
#include "cxdocument.h"
#include "cxeditorsession.h"
#include "cxopendocuments.h"
#include "cxproject.h"
#include "cxprojectbuilderservice.h"
#include "cxprojectpaths.h"

#include <QFileInfo>
#include <QTextDocument>

// Creates the service and wires its signals both ways; no clangd is started here, that is left to
// startCodeIntelligence(). It has to run first, since the other methods here use clangdService
// without a null check, and editorSession must already exist.
void CXPresenter::setUpCodeIntelligence()
{
    clangdService = std::make_unique<CXClangdService>();
    // The raw pointer is the context object of the connections below, so Qt drops them when the
    // service is destroyed.
    CXClangdService *service = clangdService.get();
    // Every open file is clangd's too, with its unsaved text; what is no C/C++ source is
    // refused there.
    CXOpenDocuments *documents = editorSession->openDocuments();
    QObject::connect(
        documents, &CXOpenDocuments::documentOpened, service,
        [this, service](CXDocument *document) {
            // Sent before contentsChanged is connected, so the revision recorded here is the
            // baseline the first change is compared with.
            sendOpenedDocument(document);
            // Only edits change the revision; the highlighter's colouring does not.
            QObject::connect(document->textDocument(), &QTextDocument::contentsChanged, service,
                             [this, document] { sendDocumentChange(document); });
            // The service knows a document by its path, so a rename is a close under the old path
            // followed by an open under the new one.
            QObject::connect(document, &CXDocument::filePathChanged, service, [this, document] {
                // The old path comes from sentCodePaths, as the document itself may already give
                // the new one. The close must come first, because sendOpenedDocument() overwrites
                // the entry.
                clangdService->closeDocument(sentCodePaths.value(document));
                sendOpenedDocument(document);
            });
        });
    QObject::connect(documents, &CXOpenDocuments::documentAboutToClose, service,
                     [this](CXDocument *document) {
                         // Closes under the path that was last sent, then drops both entries, as
                         // their key is a raw pointer that must not outlive the document.
                         clangdService->closeDocument(sentCodePaths.value(document));
                         sentCodeRevisions.remove(document);
                         sentCodePaths.remove(document);
                     });
    QObject::connect(service, &CXClangdService::statusMessage, service,
                     [this](const QString &message) {
                         if (delegate)
                             delegate->presenterDidGetStatusMessage(this, message);
                     });
    // The compile database comes from the configure step, whose output shows as a build's;
    // a project without its CMakeLists.txt yet waits for its first build.
    QObject::connect(service, &CXClangdService::compileDatabaseMissing, service,
                     [this](const QString &) {
                         // Set even when configure() is not called below, so that the end of the
                         // first build also reports the database.
                         configuringForCodeIntelligence = true;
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
    QObject::connect(service, &CXClangdService::requestFailed, service,
                     [this](int id, const QString &reason) {
                         if (delegate)
                             delegate->presenterDidFailRequest(this, id, reason);
                     });
}

void CXPresenter::startCodeIntelligence()
{
    // A wait left over from an earlier start is dropped; otherwise the end of an unrelated build
    // would be announced to the new clangd.
    configuringForCodeIntelligence = false;
    if (!project || !project->directoryPath || project->directoryPath->isEmpty()) {
        // Without a project directory there is nothing to serve: clangd is stopped and no document
        // is sent.
        clangdService->stop();
        return;
    }
    // The build directory of the project's build type holds the compile database.
    clangdService->start(QString::fromUtf8(*project->directoryPath),
                         CXProjectBuilderService::buildDirectoryPathOf(project));
    // A new clangd knows none of the open files yet.
    for (const auto &document : editorSession->openDocuments()->documents())
        sendOpenedDocument(document.get());
}

// Used for a newly opened document, a renamed one and every open one after a start. Both entries
// are replaced, so later changes are measured from the text sent here.
void CXPresenter::sendOpenedDocument(CXDocument *document)
{
    sentCodeRevisions.insert(document, document->textDocument()->revision());
    sentCodePaths.insert(document, document->filePath());
    clangdService->openDocument(document->filePath(), document->textDocument()->toPlainText());
}

// Sends the whole text, not a delta, and only if the revision moved since the last send. With 7
// recorded, a recolouring still at 7 returns early; an edit to 8 sends the text and records 8, and
// a flush right after it sends nothing.
void CXPresenter::sendDocumentChange(CXDocument *document)
{
    const int revision = document->textDocument()->revision();
    if (sentCodeRevisions.value(document) == revision)
        return;
    sentCodeRevisions.insert(document, revision);
    clangdService->changeDocument(document->filePath(), document->textDocument()->toPlainText());
}

// Goes through the same revision check as contentsChanged, so it costs nothing when clangd is up
// to date. A path that is not open in the editor is passed over.
void CXPresenter::flushCodeDocument(const QString &filePath)
{
    if (CXDocument *document = editorSession->openDocuments()->find(filePath))
        sendDocumentChange(document);
}

// Answers at once from what the service holds; no request goes to clangd.
QList<CXCodeDiagnostic> CXPresenter::codeDiagnostics(QString filePath) const
{
    return clangdService->diagnostics(filePath);
}

void CXPresenter::projectBuilderServiceDidFinishPerformance(CXProjectBuilderService *)
{
    // Any chain ran the configure step first: the compile database is there now, or will
    // not come.
    if (configuringForCodeIntelligence) {
        // Cleared before the call, so that a compileDatabaseMissing raised during it can set the
        // flag again without being wiped out.
        configuringForCodeIntelligence = false;
        clangdService->compileDatabaseReady();
    }
}

// Goes straight to the service by path and leaves sentCodeRevisions and sentCodePaths alone, as
// they track editor documents only.
void CXPresenter::openCodeDocument(QString filePath, QString text)
{
    clangdService->openDocument(filePath, text);
}

// No revision check here: each call passes its text on.
void CXPresenter::changeCodeDocument(QString filePath, QString text)
{
    clangdService->changeDocument(filePath, text);
}

void CXPresenter::closeCodeDocument(QString filePath)
{
    clangdService->closeDocument(filePath);
}

// Each request is about the text the user sees: the document's edits go first.

int CXPresenter::requestDefinition(QString filePath, int line, int column)
{
    flushCodeDocument(filePath);
    return clangdService->requestDefinition(filePath, line, column);
}

int CXPresenter::requestReferences(QString filePath, int line, int column)
{
    flushCodeDocument(filePath);
    return clangdService->requestReferences(filePath, line, column);
}

int CXPresenter::requestHover(QString filePath, int line, int column)
{
    flushCodeDocument(filePath);
    return clangdService->requestHover(filePath, line, column);
}

// The position refers to the text just typed, so a completion asked against older text could point
// at the wrong characters.
int CXPresenter::requestCompletion(QString filePath, int line, int column)
{
    flushCodeDocument(filePath);
    return clangdService->requestCompletion(filePath, line, column);
}

int CXPresenter::requestSwitchSourceHeader(QString filePath)
{
    flushCodeDocument(filePath);
    return clangdService->requestSwitchSourceHeader(filePath);
}

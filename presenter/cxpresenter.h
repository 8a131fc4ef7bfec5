#ifndef CXPRESENTER_H
#define CXPRESENTER_H

#include "cxcmakefileapi.h"
#include "cxdebuggerdelegate.h"
#include "cxdiagnosticissuesfixerdelegate.h"
#include "cxdiagnosticsservicedelegate.h"
#include "cxpresenterdelegate.h"
#include "cxprojectbuilderservicedelegate.h"
#include "cxprojectsettings.h"
#include "cxtextreplaceinfiles.h"
#include "cxtextsearchinfilesservicedelegate.h"
#include "cxtextsearchoptions.h"
#include "cxtextsearchsummary.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <memory>

class QWidget;
class CXProject;
class CXProjectBuilderService;
class CXDiagnosticsService;
class CXDebugger;
class CXDiagnosticIssuesFixer;
class CXTextSearchInFilesService;
class CXClangdService;
class CXDocument;
class CXDebugSession;
class CXEditorSession;
class CXSearchSession;
class CXQuestions;

// Coordinates the window and the services: every window command becomes one presenter
// operation, and every service result comes back through the presenter's delegate.
class CXPresenter final : public std::enable_shared_from_this<CXPresenter>,
                          public CXProjectBuilderServiceDelegate,
                          public CXDebuggerDelegate,
                          public CXDiagnosticsServiceDelegate,
                          public CXTextSearchInFilesServiceDelegate,
                          public CXDiagnosticIssuesFixerDelegate
{
public:
    CXPresenter(QWidget *parentWidget, CXPresenterDelegate *delegate);
    ~CXPresenter();
    CXPresenter(const CXPresenter &) = delete;
    CXPresenter &operator=(const CXPresenter &) = delete;

    // Projects.
    void newProject();
    void openProject();
    // Opens a project file, or the project file in a directory, as Open Project would; a
    // path that holds no project is refused with a message.
    void openProjectAtPath(QString path);
    void setProject(std::shared_ptr<CXProject> project);
    void showAboutInformation();

    // The file browser's entries; path is the selected one.
    void createFile(QString path);
    void createDirectoryInPath(QString path);
    void renamePath(QString path);
    void deletePath(QString path);

    // Build and run.
    void cleanProject();
    void buildProject();
    void buildAndRunProject();
    void runProcess();
    void killProcess();

    // The project's build and run settings: applied at once, and saved in the settings file
    // beside the project file (a failure to save is reported; the settings still apply).
    void updateProjectSettings(const CXProjectSettings &settings);
    // The executables of the project's last configure, for the run target choice.
    QList<CXCMakeTarget> runTargets() const;
    // The target Run starts from now on; empty: ask when running.
    void chooseRunTarget(QString name);
    // How the window's panes were left, kept with the project's settings for the next time.
    void rememberWindowLayout(const QJsonObject &layout);

    // Debugger.
    void debuggerStart();
    // Launches the program under the debugger; while it is already there, asks first
    // whether to restart it.
    void debuggerRun();
    void debuggerInterrupt();
    // Makes the stack frame of that index the debugger's current one.
    void debuggerSelectFrame(int frameIndex);
    void debuggerStepIn();
    void debuggerStepOut();
    void debuggerStepOver();
    void debuggerContinue();
    void debuggerPrintStack();
    void debuggerPrintVariables();
    void printVariable(std::shared_ptr<CXVariableNode> node);
    void debuggerSendCommand(std::shared_ptr<QByteArray> command);
    void removeAllBreakpoints();
    // filePath is the editor's absolute path; the debugger gets it relative to the project.
    void toogleBreakpointForFilePathAtLine(QString filePath, int line);

    // The running program's standard input, whether it runs under the debugger or by Run:
    // a line for it to read (its line end is added), and its end. False when no program
    // runs that could take it.
    bool sendProgramInputLine(QString line);
    bool closeProgramInput();

    // Text search and diagnostics.
    void searchTextInFiles(QString text);
    // The options of the searches that follow.
    void setTextSearchOptions(CXTextSearchOptions options);
    // Ends the running search; what it found so far stays its result.
    void stopTextSearch();
    // Replaces, in the lines the last search listed, every match of that search with
    // replacement, after a preview the user confirms.
    void replaceInFiles(QString replacement);
    // How Replace in Files finds the files that are open in the editor (see
    // CXTextReplaceInFiles): those are changed in their documents, not on disk.
    void setOpenDocumentLookup(CXTextReplaceInFiles::OpenDocumentLookup lookup);
    void performDiagnostics();
    void fixAllDiagnosticIssues();

    // Code intelligence for the open files, from clangd. The text is the editor's, saved
    // or not. Requests return an id (0: not made) that comes back with the answer.
    void openCodeDocument(QString filePath, QString text);
    void changeCodeDocument(QString filePath, QString text);
    void closeCodeDocument(QString filePath);
    int requestDefinition(QString filePath, int line, int column);
    int requestReferences(QString filePath, int line, int column);
    int requestHover(QString filePath, int line, int column);
    int requestCompletion(QString filePath, int line, int column);
    int requestSwitchSourceHeader(QString filePath);
    // clangd's latest diagnostics of an open file.
    QList<CXCodeDiagnostic> codeDiagnostics(QString filePath) const;

    void projectBuilderServiceDidGetProcessOutput(CXProjectBuilderService *service,
                                                  QString output) override;
    void projectBuilderServiceDidReadExecutableMemoryUsage(CXProjectBuilderService *service,
                                                           QString reading) override;
    void projectBuilderServiceDidEndExecutable(CXProjectBuilderService *service) override;
    void projectBuilderServiceDidFinishPerformance(CXProjectBuilderService *service) override;
    void projectBuilderServiceDidFailWithMessage(CXProjectBuilderService *service,
                                                 QString message) override;
    void projectBuilderServiceDidSampleExecutableMemory(
        CXProjectBuilderService *service, qint64 milliseconds, qint64 residentBytes,
        std::optional<double> growthBytesPerSecond) override;
    void projectBuilderServiceDidWait(CXProjectBuilderService *service, QString message) override;
    void projectBuilderServiceDidNeedProgram(CXProjectBuilderService *service) override;

    void debuggerDidGetProcessOutput(CXDebugger *debugger, QString output) override;
    void debuggerDidGetProcessStackNodes(CXDebugger *debugger,
                                         std::shared_ptr<CXList<CXStackNode>> list) override;
    void debuggerDidGetProcessVariableNodes(CXDebugger *debugger,
                                            std::shared_ptr<CXList<CXVariableNode>> list) override;
    void debuggerDidStopAtLocation(CXDebugger *debugger,
                                   std::shared_ptr<CXStackNode> location) override;
    void debuggerDidResume(CXDebugger *debugger) override;
    void debuggerDidChangeBreakpoints(CXDebugger *debugger) override;

    void diagnosticsServiceDidGetProcessOutput(CXDiagnosticsService *service,
                                               QString output) override;
    void diagnosticsServiceDidFinishWithIssuesList(
        CXDiagnosticsService *service, std::shared_ptr<CXList<CXDiagnosticIssue>> list) override;

    void textSearchInFilesServiceDidGetProcessOutput(CXTextSearchInFilesService *service,
                                                     QString output) override;
    void textSearchInFilesServiceDidFinishWithSearchMatchesList(
        CXTextSearchInFilesService *service,
        std::shared_ptr<CXList<CXTextSearchInFilesMatch>> list) override;
    void textSearchInFilesServiceDidStartSearch(CXTextSearchInFilesService *service,
                                                const CXTextSearchSummary &summary) override;
    void textSearchInFilesServiceDidFindSearchMatches(
        CXTextSearchInFilesService *service,
        std::shared_ptr<CXList<CXTextSearchInFilesMatch>> batch,
        const CXTextSearchSummary &progress) override;
    void textSearchInFilesServiceDidFinishSearch(CXTextSearchInFilesService *service,
                                                 const CXTextSearchSummary &summary) override;

    void diagnosticIssuesFixerDidGetOutput(CXDiagnosticIssuesFixer *fixer, QString output) override;
    void diagnosticIssuesFixerDidChangeFile(CXDiagnosticIssuesFixer *fixer,
                                            std::shared_ptr<QByteArray> filePath) override;
    // After fixes that changed files, diagnostics run again, so that the Diagnostics list
    // shows what the compiler says now.
    void diagnosticIssuesFixerDidFinish(CXDiagnosticIssuesFixer *fixer) override;

    QWidget *parentWidget = nullptr;
    CXPresenterDelegate *delegate = nullptr;
    // How the presenter and its services ask the user; without it nothing is asked and
    // every question counts as cancelled. Not owned.
    CXQuestions *questions = nullptr;
    std::shared_ptr<CXProject> project;
    std::unique_ptr<CXProjectBuilderService> projectBuilderService;
    std::unique_ptr<CXDiagnosticsService> diagnosticsService;
    std::unique_ptr<CXDebugger> debugger;
    std::unique_ptr<CXDiagnosticIssuesFixer> diagnosticIssuesFixer;
    std::unique_ptr<CXTextSearchInFilesService> textSearchInFilesService;
    std::unique_ptr<CXClangdService> clangdService;
    std::unique_ptr<CXTextReplaceInFiles> textReplaceInFiles;
    // The open files: the current one, saving them, the places Back goes to.
    std::unique_ptr<CXEditorSession> editorSession;
    // Where the debugged program stands and which lines carry breakpoints.
    std::unique_ptr<CXDebugSession> debugSession;
    // The rows of the Search pane, and the search they came from.
    std::unique_ptr<CXSearchSession> searchSession;

    // Sets the questions for the presenter and everything it asks through.
    void setQuestions(CXQuestions *questions);

private:
    // Every changed file is saved before a command reads the files from disk; false when
    // one was not (the user cancelled, or it failed).
    bool saveBeforeBuilding();
    // Settles the program that Run, Build and Run and the debugger start, asking the user
    // when it is theirs to choose; false when there is none.
    bool settleProgram();
    void setUpCodeIntelligence();
    void startCodeIntelligence();
    // The open files reach clangd with their unsaved text, and each edit after them.
    void sendOpenedDocument(CXDocument *document);
    void sendDocumentChange(CXDocument *document);
    void flushCodeDocument(const QString &filePath);
    void reportFailure(const QString &message);
    void openProjectFile(const QString &path);
    // The one body of every service's output callback: all output goes to the output pane.
    void forwardProcessOutput(const QString &output);

    // clangd waits for the compile database that a configure step is making.
    bool configuringForCodeIntelligence = false;
    // What clangd was last given of each open document.
    QHash<const CXDocument *, int> sentCodeRevisions;
    QHash<const CXDocument *, QString> sentCodePaths;

    // The running Fix All changed a file.
    bool fixChangedFiles = false;
    void forwardBuildProgress();
};

#endif // CXPRESENTER_H

#ifndef CXPRESENTER_H
#define CXPRESENTER_H

#include "cxdebuggerdelegate.h"
#include "cxdiagnosticissuesfixerdelegate.h"
#include "cxdiagnosticsservicedelegate.h"
#include "cxpresenterdelegate.h"
#include "cxprojectbuilderservicedelegate.h"
#include "cxtextsearchinfilesservicedelegate.h"

#include <QString>
#include <memory>

class QWidget;
class CXProject;
class CXProjectBuilderService;
class CXDiagnosticsService;
class CXDebugger;
class CXDiagnosticIssuesFixer;
class CXTextSearchInFilesService;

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
    void performDiagnostics();
    void fixAllDiagnosticIssues();

    void projectBuilderServiceDidGetProcessOutput(CXProjectBuilderService *service,
                                                  QString output) override;
    void projectBuilderServiceDidReadExecutableMemoryUsage(CXProjectBuilderService *service,
                                                           QString reading) override;
    void projectBuilderServiceDidEndExecutable(CXProjectBuilderService *service) override;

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

    void diagnosticIssuesFixerDidGetOutput(CXDiagnosticIssuesFixer *fixer, QString output) override;
    void diagnosticIssuesFixerDidChangeFile(CXDiagnosticIssuesFixer *fixer,
                                            std::shared_ptr<QByteArray> filePath) override;

    QWidget *parentWidget = nullptr;
    CXPresenterDelegate *delegate = nullptr;
    std::shared_ptr<CXProject> project;
    std::unique_ptr<CXProjectBuilderService> projectBuilderService;
    std::unique_ptr<CXDiagnosticsService> diagnosticsService;
    std::unique_ptr<CXDebugger> debugger;
    std::unique_ptr<CXDiagnosticIssuesFixer> diagnosticIssuesFixer;
    std::unique_ptr<CXTextSearchInFilesService> textSearchInFilesService;

private:
    void reportFailure(const QString &message);
    void openProjectFile(const QString &path);
    // The one body of every service's output callback: all output goes to the output pane.
    void forwardProcessOutput(const QString &output);
};

#endif // CXPRESENTER_H

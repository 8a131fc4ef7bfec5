#ifndef CXPRESENTER_H
#define CXPRESENTER_H

#include "cxcmakefileapi.h"
#include "cxdebuggerdelegate.h"
#include "cxdiagnosticissuesfixerdelegate.h"
#include "cxdiagnosticsservicedelegate.h"
#include "cxpresenterdelegate.h"
#include "cxprojectbuilderservicedelegate.h"
#include "cxprojectsettings.h"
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

    // The project's build and run settings: applied at once, and saved in the settings file
    // beside the project file (a failure to save is reported; the settings still apply).
    void updateProjectSettings(const CXProjectSettings &settings);
    // The executables of the project's last configure, for the run target choice.
    QList<CXCMakeTarget> runTargets() const;
    // The target Run starts from now on; empty: ask when running.
    void chooseRunTarget(QString name);

    // Debugger.
    void debuggerStart();
    void debuggerRun();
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

    // Text search and diagnostics.
    void searchTextInFiles(QString text);
    void performDiagnostics();
    void fixAllDiagnosticIssues();

    void projectBuilderServiceDidGetProcessOutput(CXProjectBuilderService *service,
                                                  QString output) override;
    void projectBuilderServiceDidReadExecutableMemoryUsage(CXProjectBuilderService *service,
                                                           QString reading) override;
    void projectBuilderServiceDidEndExecutable(CXProjectBuilderService *service) override;
    void projectBuilderServiceDidFailWithMessage(CXProjectBuilderService *service,
                                                 QString message) override;
    void projectBuilderServiceDidSampleExecutableMemory(
        CXProjectBuilderService *service, qint64 milliseconds, qint64 residentBytes,
        std::optional<double> growthBytesPerSecond) override;

    void debuggerDidGetProcessOutput(CXDebugger *debugger, QString output) override;
    void debuggerDidGetProcessStackNodes(CXDebugger *debugger,
                                         std::shared_ptr<CXList<CXStackNode>> list) override;
    void debuggerDidGetProcessVariableNodes(CXDebugger *debugger,
                                            std::shared_ptr<CXList<CXVariableNode>> list) override;
    void debuggerDidStopAtLocation(CXDebugger *debugger,
                                   std::shared_ptr<CXStackNode> location) override;
    void debuggerDidResume(CXDebugger *debugger) override;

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
    // The progress of either builder (the presenter's own or the diagnostics service's).
    void forwardBuildProgress(const CXProjectBuilderService *service);
};

#endif // CXPRESENTER_H

#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "cxdiagnosticissue.h"
#include "cxlist.h"
#include "cxpresenterdelegate.h"
#include "cxstacknode.h"
#include "cxtextsearchinfilesmatch.h"
#include "cxvariablenode.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QModelIndex>
#include <memory>
#include <optional>

class Ui_MainWindow;
class CXPresenter;
class Highlighter;
class OutputPane;
class QFileSystemModel;
class QListView;
class QLabel;
class QProgressBar;
class QTimer;
class MemoryPlot;

// The one window of the program, and the presenter's delegate.
class MainWindow : public QMainWindow, public CXPresenterDelegate
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Saves the editor's file first when it has changes, then loads path into the editor.
    // A file that cannot be loaded leaves the editor as it was; the status bar says why.
    // Returns whether path is now the editor's file.
    bool openFile(QString path);
    // Opens path and puts the cursor at the start of line (1-based): the jump target of
    // stack frames, search matches and diagnostics.
    bool openFileAtLine(QString path, int line);
    void moveToLine(int line);
    // Saves the editor's file if it has unsaved changes. Returns whether it is safe to go
    // on (nothing to save, or saved); on false the status bar tells why.
    bool saveCurrentOpenedSourceFilePath();
    void cleanOutput();
    // The project named on the command line: a project file or a directory holding one.
    void openProjectAtPath(const QString &path);

    // The running program's memory reading; an empty one clears the monitor line.
    void presenterDidGetProcessMonitorOutput(CXPresenter *presenter, QString output) override;
    void presenterDidGetProcessVariableNodes(CXPresenter *presenter,
                                             std::shared_ptr<CXList<CXVariableNode>> list) override;
    void presenterDidGetProcessStackNodes(CXPresenter *presenter,
                                          std::shared_ptr<CXList<CXStackNode>> list) override;
    void presenterDidFinishTextSearchInFilesWithSearchMatchesList(
        CXPresenter *presenter, std::shared_ptr<CXList<CXTextSearchInFilesMatch>> list) override;
    void presenterDidFinishDiagnosticsDidFinishWithIssuesList(
        CXPresenter *presenter, std::shared_ptr<CXList<CXDiagnosticIssue>> list) override;
    void presenterDidProjectUpdate(CXPresenter *presenter,
                                   std::shared_ptr<CXProject> project) override;
    void presenterDidGetProcessOutput(CXPresenter *presenter, QString output) override;
    void presenterDidRenamePath(CXPresenter *presenter, QString oldPath, QString newPath) override;
    void presenterDidFailWithMessage(CXPresenter *presenter, QString message) override;
    void presenterDidStopAtLocation(CXPresenter *presenter,
                                    std::shared_ptr<CXStackNode> location) override;
    void presenterDidResume(CXPresenter *presenter) override;
    void presenterDidChangeFile(CXPresenter *presenter, QString path) override;

    // Build and run: the status bar's progress while a build runs, and the memory plot and
    // growth warning of the running program.
    void presenterDidUpdateBuildProgress(CXPresenter *presenter, bool building,
                                         std::optional<int> percent) override;
    void presenterDidSampleProcessMemory(CXPresenter *presenter, qint64 milliseconds,
                                         qint64 residentBytes,
                                         std::optional<double> growthBytesPerSecond) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_actionOpen_CMAKE_Project_triggered();
    void on_actionQuit_triggered();
    void on_actionAbout_triggered();
    void on_fileBrowser_clicked(const QModelIndex &index);
    void on_actionSave_triggered();
    void on_actionBuild_triggered();
    void on_actionClean_triggered();
    void on_actionBuild_Run_triggered();
    void on_actionStop_triggered();
    void on_actionNew_Project_triggered();
    void on_actionStart_triggered();
    void on_actionRun_2_triggered();
    void on_actionToggle_breakpoint_triggered();
    void on_actionClean_Output_triggered();
    void on_actionRun_3_triggered();
    void on_actionPerform_Diagnostics_triggered();
    void on_pushButton_clicked();
    void on_diagnosticsTabListView_clicked(const QModelIndex &index);
    void on_textEditSearchLineEdit_returnPressed();
    void on_textSearchLineEdit_returnPressed();
    void on_textSearchListView_clicked(const QModelIndex &index);
    void on_actionPrint_Stack_triggered();
    void on_actionPrint_Variables_triggered();
    void on_debuggerProcessInputLineEdit_returnPressed();
    void on_actionStep_Over_triggered();
    void on_actionStep_In_triggered();
    void on_actionStep_Out_triggered();
    void on_actionContinue_triggered();
    void on_debuggerStackListView_clicked(const QModelIndex &index);
    void on_debuggerVariablesListView_clicked(const QModelIndex &index);
    void on_actionCreate_Directory_triggered();
    void on_actionDelete_triggered();
    void on_actionRename_triggered();
    void on_actionCreate_File_triggered();
    void on_actionRemove_Breakpoints_triggered();
    void on_actionBuild_Settings_triggered();
    void on_menuRun_Target_aboutToShow();

private:
    void textChanged();
    // Sizes, fonts and hints the form leaves open.
    void setUpPresentation();
    void updateCurrentPath(std::shared_ptr<QByteArray> directory);
    void updateEditorTitle();
    QByteArray editorBytes() const;
    void showProblem(const QString &message);
    QString creationTarget() const;
    QString projectDirectory() const;
    // The file of a debugger location: its absolute path when that lies in the project,
    // otherwise the first file of that name that find reports in the project.
    QString projectFileForLocation(const CXStackNode &location);
    QString findFileInProject(const QString &fileName);
    static void showRows(QListView *view, const QStringList &rows);
    // Brings the editor's breakpoint and execution-line marks in line with the project
    // and the debugger, for the file the editor shows.
    void updateDebugMarks();
    // Opens the issue at row of the Diagnostics pane and selects the row.
    void goToIssue(int row);
    void goToNeighbourIssue(int step);

    Ui_MainWindow *ui = nullptr;
    QFileSystemModel *fileSystemModel = nullptr;
    QString selectedPath;
    QString currentOpenedSourceFilePath;
    bool sourceTextChanged = false;
    std::shared_ptr<CXPresenter> presenter;
    std::shared_ptr<CXList<CXDiagnosticIssue>> diagnosticIssues;
    std::shared_ptr<CXList<CXTextSearchInFilesMatch>> textSearchMatches;
    std::shared_ptr<CXList<CXStackNode>> stackNodes;
    std::shared_ptr<CXList<CXVariableNode>> variableNodes;
    Highlighter *highlighter = nullptr;

    // The row of the Diagnostics pane that F4 and Shift+F4 go on from; -1 before the first.
    int currentIssueRow = -1;

    // Where the debugged program is stopped; empty while it is not.
    QString executionFilePath;
    int executionLine = 0;

    // How the editor's file is written back so that its bytes stay as they were: files
    // that would not survive that (a NUL byte, invalid UTF-8, mixed line ends) are shown
    // read-only and never written.
    bool currentFileWritable = false;
    bool currentFileUsesCrLf = false;
    bool currentFileHasByteOrderMark = false;
    OutputPane *outputPane = nullptr;

    // Build and run.
    void setUpBuildAndRun();
    void updateBuildClock();
    void showMonitorLine();
    void fillRunTargetMenu();
    QProgressBar *buildProgress = nullptr;
    QLabel *buildElapsed = nullptr;
    QTimer *buildClock = nullptr;
    QElapsedTimer buildTime;
    MemoryPlot *memoryPlot = nullptr;
    // The monitor line is the last pmap reading and, while it lasts, the growth warning.
    QString monitorReading;
    QString memoryGrowth;

    friend class MainWindowTest;
};

#endif // MAINWINDOW_H

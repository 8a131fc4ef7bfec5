#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "cxdiagnosticissue.h"
#include "cxlist.h"
#include "cxpresenterdelegate.h"
#include "cxstacknode.h"
#include "cxtextsearchinfilesmatch.h"
#include "cxvariablenode.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QModelIndex>
#include <memory>
#include <optional>

class Ui_MainWindow;
class CXDocument;
class CXOpenDocuments;
class CXPresenter;
class OutputPane;
class CXProjectFileIndex;
class QAction;
class QKeySequence;
class QFileSystemModel;
class QKeyEvent;
class QLineEdit;
class QListView;
class QRegularExpression;
class QRegularExpressionMatch;
class QTextDocument;
class QJsonObject;
class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;
class MemoryPlot;
class DialogQuestions;
class SearchResultsModel;

// The one window of the program, and the presenter's delegate.
class MainWindow : public QMainWindow, public CXPresenterDelegate
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Shows path in its tab, opening it in a new tab when it is not open yet. A file that
    // cannot be opened (not a regular file, too large, unreadable) leaves the editor as it
    // was; the status bar says why. Returns whether path is now the editor's file.
    bool openFile(QString path);
    // Opens path and puts the cursor at the start of line (1-based): the jump target of
    // stack frames, search matches and diagnostics.
    bool openFileAtLine(QString path, int line);
    void moveToLine(int line);
    // Saves the editor's file if it has unsaved changes, asking first when the file changed
    // or went away on disk. Returns whether it is safe to go on (nothing to save, saved, or
    // the user chose to discard); on false the status bar tells why.
    bool saveCurrentOpenedSourceFilePath();
    // The same for every open file with unsaved changes; stops at the first that fails.
    bool saveAllDocuments();
    CXDocument *currentDocument() const;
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
    void presenterDidChangeBreakpoints(CXPresenter *presenter) override;
    void presenterDidChangeFile(CXPresenter *presenter, QString path) override;
    void presenterDidGetCodeDiagnostics(CXPresenter *presenter, QString filePath,
                                        QList<CXCodeDiagnostic> diagnostics) override;
    void presenterDidFindDefinition(CXPresenter *presenter, int requestId,
                                    QList<CXLocation> locations) override;
    void presenterDidFindReferences(CXPresenter *presenter, int requestId,
                                    QList<CXLocation> locations) override;
    void presenterDidGetHover(CXPresenter *presenter, int requestId, QString text) override;
    void presenterDidGetCompletions(CXPresenter *presenter, int requestId,
                                    QList<CXCompletionItem> items, bool incomplete) override;
    void presenterDidSwitchSourceHeader(CXPresenter *presenter, int requestId,
                                        QString filePath) override;
    void presenterDidFailRequest(CXPresenter *presenter, int requestId, QString reason) override;
    void presenterDidGetStatusMessage(CXPresenter *presenter, QString message) override;
    void presenterDidRestartCodeIntelligence(CXPresenter *presenter) override;

    // Search in files.
    void presenterDidStartTextSearch(CXPresenter *presenter,
                                     const CXTextSearchSummary &summary) override;
    void presenterDidFindTextSearchMatches(CXPresenter *presenter,
                                           std::shared_ptr<CXList<CXTextSearchInFilesMatch>> batch,
                                           const CXTextSearchSummary &progress) override;
    void presenterDidFinishTextSearch(CXPresenter *presenter,
                                      const CXTextSearchSummary &summary) override;
    void presenterDidReplaceInFiles(CXPresenter *presenter,
                                    const CXTextReplacementResult &result) override;

    // Build and run: the status bar's progress while a build runs, and the memory plot and
    // growth warning of the running program.
    void presenterDidUpdateBuildProgress(CXPresenter *presenter, bool building,
                                         std::optional<int> percent) override;
    void presenterDidSampleProcessMemory(CXPresenter *presenter, qint64 milliseconds,
                                         qint64 residentBytes,
                                         std::optional<double> growthBytesPerSecond) override;
    void presenterDidWait(CXPresenter *presenter, QString message) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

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
    void on_searchCaseSensitiveButton_toggled(bool checked);
    void on_searchWholeWordButton_toggled(bool checked);
    void on_searchRegularExpressionButton_toggled(bool checked);
    void on_searchReplaceAllButton_clicked();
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
    void on_actionInterrupt_triggered();
    void on_programInputLineEdit_returnPressed();
    void on_programInputCloseButton_clicked();
    void on_actionBuild_Settings_triggered();
    void on_menuRun_Target_aboutToShow();

private:
    void textChanged();
    // A command of the window's own, its keys working anywhere in it; menus may list it too.
    QAction *addCommand(const char *objectName, const QString &text, const QKeySequence &key);
    // Open files and their tabs.
    void setUpDocuments();
    CXDocument *documentAt(int index) const;
    int tabOf(const CXDocument *document) const;
    void showCurrentTab();
    void moveEditorTo(QWidget *page);
    void showCloseButtons();
    void rememberView();
    void stepTab(int step);
    QString tabTitle(const CXDocument *document) const;
    // Asks about unsaved changes; false when the user cancelled.
    bool closeTab(int index);
    // The tab of a document that closes goes with it.
    void removeTabOf(CXDocument *document);
    // The document shown in the editor (the session's current one).
    CXDocument *shownDocument() const;
    void showReloaded(CXDocument *document);
    void documentChangedOnDisk(CXDocument *document);
    void documentMissingOnDisk(CXDocument *document);
    // Code intelligence.
    void setUpCodeIntelligence();
    // The current document's edits reach clangd before a request about it.
    bool flushCurrentCodeDocument();
    void showCodeDiagnostics();
    void goToDefinitionAt(int line, int column);
    void findReferencesAtCursor();
    // False when there is no place to remember (no file is open).
    bool rememberPlace();
    bool jumpTo(const QString &path, int line, int column);
    void navigateBack();
    // Find and replace in the editor's file, go to line, quick open.
    void setUpFindBar();
    void refreshFindMatches();
    // The find field's text with the options as one expression; false when there is none
    // (problem says why when the expression is invalid).
    bool findOptions(QRegularExpression *expression, QString *problem) const;
    // The non-empty matches in the editor's text, at most limit of them.
    QList<QRegularExpressionMatch> findMatches(const QRegularExpression &expression,
                                               int limit) const;
    bool findNext(bool backwards);
    bool selectionIsMatch(QRegularExpressionMatch *match) const;
    QString replacementFor(const QRegularExpressionMatch &match) const;
    void replaceCurrentMatch();
    void replaceAllMatches();
    void goToLine();
    void setUpQuickOpen();
    void showQuickOpen();
    void filterQuickOpen();
    void openQuickOpenChoice();
    bool handleEditingKey(QObject *watched, QKeyEvent *key);
    // Sizes, fonts and hints the form leaves open.
    void setUpPresentation();
    void updateCurrentPath(std::shared_ptr<QByteArray> directory);
    // The splitters' sizes, by splitter name, and putting them back.
    QJsonObject windowLayout() const;
    void restoreWindowLayout(const QJsonObject &layout);
    QTimer *layoutSaveTimer = nullptr;
    // The panes below get their share of the window's height once its size is known, unless
    // a project's own sizes came first.
    bool paneHeightsSettled = false;
    void updateEditorTitle();
    void showProblem(const QString &message);
    QString creationTarget() const;
    QString projectDirectory() const;
    // toolTips, when given, has one entry per row.
    // pathLengths, when given, says how much of each row is its path.
    static void showRows(QListView *view, const QStringList &rows,
                         const QStringList &toolTips = QStringList(),
                         const QList<int> &pathLengths = QList<int>());
    // Brings the editor's breakpoint and execution-line marks in line with the project
    // and the debugger, for the file the editor shows.
    void updateDebugMarks();
    // The debugger's part of the window: the program's input line and its keys.
    void setUpDebugging();
    // A stack row: where the frame is (relative to the project) and its function.
    QString stackRowText(const CXStackNode &node) const;
    // Opens the issue at row of the Diagnostics pane and selects the row.
    void goToIssue(int row);
    void goToNeighbourIssue(int step);

    // Search in files: the option buttons, Escape, the results model and the hook that
    // lets Replace in Files change the editor's document instead of the file behind it.
    void setUpSearchPane();
    void searchOptionsChanged();
    void showSearchSummary(const CXTextSearchSummary &summary);
    // The editor's document when it shows path (absolute and clean) and may be edited.
    QTextDocument *openDocumentForPath(const QString &path) const;
    SearchResultsModel *searchResultsModel = nullptr;
    // The search tool's complaint shown in the status bar, cleared by the next search.
    QString lastSearchMessage;

    Ui_MainWindow *ui = nullptr;
    QFileSystemModel *fileSystemModel = nullptr;
    QString selectedPath;
    QString currentOpenedSourceFilePath;
    bool sourceTextChanged = false;
    std::shared_ptr<CXPresenter> presenter;
    // How the presenter, its services and the window ask the user.
    std::unique_ptr<DialogQuestions> questions;
    std::shared_ptr<CXList<CXDiagnosticIssue>> diagnosticIssues;
    std::shared_ptr<CXList<CXStackNode>> stackNodes;
    std::shared_ptr<CXList<CXVariableNode>> variableNodes;

    // The row of the Diagnostics pane that F4 and Shift+F4 go on from; -1 before the first.
    int currentIssueRow = -1;

    OutputPane *outputPane = nullptr;

    // Every open file has a document and a tab; the editor shows the current tab's.
    struct ViewState
    {
        int anchor = 0;
        int position = 0;
        int vertical = 0;
        int horizontal = 0;
    };
    CXOpenDocuments *openDocuments = nullptr;
    QHash<QWidget *, CXDocument *> tabDocuments;
    QHash<const CXDocument *, ViewState> viewStates;
    // What the editor shows while no file is open.
    QTextDocument *emptyDocument = nullptr;
    bool askingAboutDisk = false;
    // The cursor's line in a document being reloaded, which it keeps.
    int reloadedLine = 0;

    QWidget *findBar = nullptr;
    QToolButton *findCaseSensitiveButton = nullptr;
    QToolButton *findWholeWordButton = nullptr;
    QToolButton *findRegularExpressionButton = nullptr;
    QLineEdit *replaceLineEdit = nullptr;
    QToolButton *replaceButton = nullptr;
    QToolButton *replaceAllButton = nullptr;
    QTimer *findMatchTimer = nullptr;

    // Code intelligence: the requests whose answers are awaited.
    struct PlaceRequest
    {
        int id = 0;
        int line = 0;
        int column = 0;
    };
    PlaceRequest completionRequest;
    PlaceRequest hoverRequest;
    int definitionRequest = 0;
    int referencesRequest = 0;
    int switchRequest = 0;

    CXProjectFileIndex *projectFiles = nullptr;
    QWidget *quickOpen = nullptr;
    QLineEdit *quickOpenLineEdit = nullptr;
    QListView *quickOpenListView = nullptr;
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

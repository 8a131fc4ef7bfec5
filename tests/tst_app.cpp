/*
 * Drives a real MainWindow the way a user would, with key presses, clicks and triggered actions,
 * and then compares widgets, files on disk and the services behind the presenter. The tests set up
 * their own temporary directories and windows; the static helpers of the test class read the
 * window's members, so little has to be exposed for testing alone. Modal dialogs run inside the
 * command that opens them, so their answers are arranged on a scope object before the command is
 * given. What a child process, a file watch or the event loop brings later is awaited with a
 * timeout. Debug lines pass through one handler for the whole process, and tests that need lldb or
 * clangd are skipped where it is not installed.
 */
#include "buildsettingsdialog.h"
#include "codeeditor.h"
#include "cxclangdservice.h"
#include "cxdebugger.h"
#include "cxdiagnosticissue.h"
#include "cxdiagnosticissuesfixer.h"
#include "cxdiagnosticsservice.h"
#include "cxdocument.h"
#include "cxeditorsession.h"
#include "cxguardedprocess.h"
#include "cxopendocuments.h"
#include "cxpresenter.h"
#include "cxproject.h"
#include "cxprojectbuilderservice.h"
#include "cxtextsearchinfilesservice.h"
#include "dialogquestions.h"
#include "highlighter.h"
#include "mainwindow.h"
#include "memoryplot.h"
#include "outputdocumentlayout.h"
#include "outputpane.h"
#include "pathelidingdelegate.h"
#include "replacepreviewdialog.h"
#include "ui_mainwindow.h"

#include "testfilesizelimit.h"
#include "testsupport.h"
#include "testwait.h"

#include <QtTest>
#include <QtWidgets>
#include <csignal>
#include <cstring>
#include <functional>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// The handler that was in place before handleMessage. initTestCase stores it while it installs
// handleMessage, which forwards to it without a null check, so handleMessage must not be installed
// in any other way.
QtMessageHandler testLogHandler = nullptr;
// The list of the DebugLog that is alive, or null when nobody collects. There is one pointer for
// the process, so two DebugLogs must not overlap: the end of the inner one would leave the outer
// one deaf.
QStringList *debugLines = nullptr;

// Keeps debug lines for the tests that look at them, and drops the offscreen platform's
// warning about every dialog it shows.
void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // A collected debug line stops here and does not reach the test log. Without a DebugLog, debug
    // lines go on like the others, and warnings go on even while debug lines are collected.
    if (type == QtDebugMsg && debugLines) {
        debugLines->append(text);
        return;
    }
    // Only the one platform message is dropped, recognised by a word in its text; whatever else a
    // failing test may need to show is still printed.
    if (!text.contains(QLatin1String("propagateSizeHints")))
        testLogHandler(type, context, text);
}

// The trace is off unless asked for, as a user would turn it on.
class DebugLog
{
public:
    // The members are built before this body runs, so the trace is already switched on and the
    // list exists when the handler learns its address.
    DebugLog() { debugLines = &lines; }
    // The pointer is cleared first and the members go afterwards, in reverse order: the trace is
    // switched off, then the list is destroyed. So no message can be appended to a list that is
    // gone.
    ~DebugLog() { debugLines = nullptr; }
    // The collected texts in the order they were logged, without type or category. Tests compare
    // its first entries or filter it by a phrase.
    QStringList lines;

private:
    // Sets the logging rules for the whole process and puts back an empty set at its end, so tests
    // that run later are quiet again.
    TraceOn trace;
};

// Identifies the file behind a path, with 0 for a file that cannot be examined. Tests take the
// number before and after a save: a new number means another file was renamed over the path, the
// same number means it was written in place or not at all. Symbolic links are followed.
ino_t inode(const QString &path)
{
    // The keyword struct is needed, since stat names both a type and a function.
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// Makes a project that exists in memory only: name and directory as UTF-8 bytes, with no project
// file on disk. Paths to a program or a settings file are not set, so tests that need them fill
// them in before they hand the project to the presenter.
std::shared_ptr<CXProject> projectAt(const QString &name, const QString &directory)
{
    return std::make_shared<CXProject>(std::make_shared<QByteArray>(name.toUtf8()),
                                       std::make_shared<QByteArray>(directory.toUtf8()));
}

// The output pane's lines with the one colour each is shown in (invalid if mixed).
QList<QPair<QString, QColor>> shownLines(QTextBrowser *output)
{
    QList<QPair<QString, QColor>> lines;
    // Each text block of the document is one line of the pane. A block without text has no
    // fragments, so its colour stays invalid, which outputColoursEachLine has to allow for.
    for (QTextBlock block = output->document()->begin(); block.isValid(); block = block.next()) {
        QColor colour;
        bool mixed = false;
        // A fragment is a run of characters with one format. The first one only sets the colour; a
        // later one with a different colour marks the line as mixed. Two fragments of the same
        // colour, as when a line arrived in two pieces, still count as one colour.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QColor fragment = it.fragment().charFormat().foreground().color();
            if (colour.isValid() && fragment != colour)
                mixed = true;
            colour = fragment;
        }
        lines.append({block.text(), mixed ? QColor() : colour});
    }
    // An empty QTextDocument still has one empty block. Without this an empty pane would be
    // reported as one empty line.
    if (lines.size() == 1 && lines[0].first.isEmpty())
        lines.clear();
    return lines;
}

// Hears the debugger's reports on their way to the presenter, in the order they come: the
// output it hands on ("output:" and the text), its stops ("stop") and each list for the
// panes ("stack", "variables"). A pane that already shows what a command should bring is
// known to show that command's answer only once the answer has come.
class DebuggerReports final : public CXDebuggerDelegate
{
public:
    // Takes the debugger's delegate place and remembers who held it. It must be made once the
    // presenter is the delegate, and it must end before the debugger does; the tests declare it
    // after the window, so it is destroyed first and puts the old delegate back.
    explicit DebuggerReports(CXDebugger *debugger) : debugger(debugger), next(debugger->delegate)
    {
        debugger->delegate = this;
    }
    DebuggerReports(const DebuggerReports &) = delete;
    DebuggerReports &operator=(const DebuggerReports &) = delete;
    ~DebuggerReports() { debugger->delegate = next; }

    // Where the reports from now on begin.
    int mark() const { return int(events.size()); }
    // Whether, from since on, reports came that match each step in turn: "stop", "stack",
    // "variables", or "output:" and text that a piece of the output holds.
    bool cameInTurn(int since, const QStringList &steps) const
    {
        // The steps are matched as a subsequence: reports that do not fit the current step are
        // passed over. With the steps "output:(lldb) thread backtrace" and "stack", the reports
        // echo, "stop", "stack" move step from 0 to 1, leave it, and then move it to 2.
        int step = 0;
        for (int i = since; i < events.size() && step < steps.size(); ++i) {
            const QString &wanted = steps.at(step);
            // The prefix "output:" is seven characters long, so mid(7) leaves the text itself on
            // both sides. Output only has to contain the wanted text, as a report may hold several
            // lines; the other reports must be equal.
            const bool output = wanted.startsWith(QLatin1String("output:"));
            if (output ? events.at(i).startsWith(QLatin1String("output:")) &&
                             events.at(i).mid(7).contains(wanted.mid(7))
                       : events.at(i) == wanted)
                ++step;
        }
        // True once every step was met. An empty list of steps is met at once, so the callers pass
        // at least one.
        return step == steps.size();
    }

    // The reports from since on, for a failure's message.
    QStringList since(int mark) const { return events.mid(mark); }

    // The presenter's side gets the report first and the event is recorded afterwards. When a test
    // sees an event, the panes' side has therefore already been told; the other recorded reports
    // keep the same order.
    void debuggerDidGetProcessOutput(CXDebugger *from, QString output) override
    {
        next->debuggerDidGetProcessOutput(from, output);
        events << QStringLiteral("output:") + output;
    }
    void debuggerDidGetProcessStackNodes(CXDebugger *from,
                                         std::shared_ptr<CXList<CXStackNode>> list) override
    {
        next->debuggerDidGetProcessStackNodes(from, list);
        events << QStringLiteral("stack");
    }
    void debuggerDidGetProcessVariableNodes(CXDebugger *from,
                                            std::shared_ptr<CXList<CXVariableNode>> list) override
    {
        next->debuggerDidGetProcessVariableNodes(from, list);
        events << QStringLiteral("variables");
    }
    // Passed on but not recorded, so cameInTurn cannot wait for a variable's members. Tests that
    // open a variable wait for the rows of the pane instead.
    void debbugerDidGetProcessVariableChildNodes(
        CXDebugger *from, std::shared_ptr<CXVariableNode> node,
        std::shared_ptr<CXList<CXVariableNode>> children) override
    {
        next->debbugerDidGetProcessVariableChildNodes(from, node, children);
    }
    void debuggerDidStopAtLocation(CXDebugger *from, std::shared_ptr<CXStackNode> location) override
    {
        next->debuggerDidStopAtLocation(from, location);
        events << QStringLiteral("stop");
    }
    // Recorded as "resume". No test waits for it by name, but it shows up in the list that since()
    // gives for a failure's message, where it tells a continue from a stop.
    void debuggerDidResume(CXDebugger *from) override
    {
        next->debuggerDidResume(from);
        events << QStringLiteral("resume");
    }
    // Passed on without a record: the tests read the breakpoints from the editor's marks and from
    // the project.
    void debuggerDidChangeBreakpoints(CXDebugger *from) override
    {
        next->debuggerDidChangeBreakpoints(from);
    }

private:
    // Neither this nor the next pointer is owned. The destructor writes through this one, so the
    // debugger must still be alive then.
    CXDebugger *debugger;
    // The delegate found in place at construction. It receives every report of the debugger while
    // this object listens, so the window behaves as it does without the listener.
    CXDebuggerDelegate *next;
    // Only grows while the object lives, so a number from mark() stays a valid place to start
    // from.
    QStringList events;
};
} // namespace

// A Unix socket bound at path, as a server would leave one in a tree.
bool bindSocket(const QString &path)
{
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    // The structure was set to zeros above, so whatever the copied name does not fill stays zero
    // and the name is terminated.
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The address holds a short, fixed number of bytes. A name as long as the field is refused
    // too, since one byte must remain for the terminating zero.
    if (descriptor < 0 || name.size() >= int(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // Binding is what creates the socket's entry in the directory. The entry stays after the
    // descriptor is closed, and the test needs just the entry, not a server behind it.
    const bool bound =
        ::bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(descriptor);
    return bound;
}

// Qt Test runs each private slot as a test, in the order of declaration, and pairs a slot with the
// table of the same name ending in _data. A test with a table runs once for each row with a fresh
// window, so rows do not influence each other. The static functions below the slots are helpers
// and are not run by themselves.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void panesAreReadableAtEverySize_data();
    void panesAreReadableAtEverySize();
    void rowsLoseTheMiddleOfTheirPath_data();
    void rowsLoseTheMiddleOfTheirPath();
    void paneSizesAreKeptWithTheProject();
    void searchRowsStayInTheSearchTab();
    void searchRowsKnowWhereTheirPathEnds();
    void aMessageCompiledTwiceIsListedOnce();
    void killSaysSo_data();
    void killSaysSo();
    void thePlaceholderTakesNoText();
    void aFixedPatternClearsTheSearchMessage();
    void typingFollowsTheProjectsIndentation();
    void theEditorIsQuietByDefault();
    void windowBasics();
    void widgetTree_data();
    void widgetTree();
    void gridLayouts();
    void menus_data();
    void menus();
    void actions_data();
    void actions();
    void hiddenActionsAreNowhere();
    void shiftQTriggersOnlyKill();
    void functionKeysWorkWhileTyping_data();
    void functionKeysWorkWhileTyping();
    void interruptWithoutADebuggerDoesNothing();
    void quitClosesWindow();
    void presenterGoesBeforeWidgets();

    // Qt Test calls this one before every other slot, wherever it is declared, so the message
    // handler is in place for the tests declared above it as well.
    void initTestCase();
    void projectUpdateTitlesAndRootsTheBrowser();
    void projectMenuActionsReachThePresenter();
    void clickingAFileOpensItHighlighted();
    void clickingADirectoryOnlySelectsIt();
    void openFileRefusesWhatItCannotLoad_data();
    void openFileRefusesWhatItCannotLoad();
    void fifoClickInTheBrowserReturnsAtOnce();
    void openFileLoadsExactlyTheLimit();
    void filesThatWouldChangeOpenReadOnly_data();
    void filesThatWouldChangeOpenReadOnly();
    void savingKeepsTheFileAsItWas_data();
    void savingKeepsTheFileAsItWas();
    void saveReplacesTheFileAtomically();
    void saveThroughASymlinkWritesItsTarget();
    void saveInAReadOnlyDirectoryWritesInPlace();
    void failedSaveKeepsTheEditor();
    void unchangedFileIsNeverRewritten();
    void failedSaveGivesTheSystemsReason();
    void deletedFileIsNotBroughtBack_data();
    void deletedFileIsNotBroughtBack();
    void closingAsksOnceNamingEveryUnsavedFile_data();
    void closingAsksOnceNamingEveryUnsavedFile();
    void closingAfterAFailedSaveStaysOpen();
    void diskChangesReachTheEditor_data();
    void diskChangesReachTheEditor();
    void saveAsksWhenTheFileChangedBehindIt_data();
    void saveAsksWhenTheFileChangedBehindIt();
    void tabsKeepEachFilesTextUndoAndView();
    void sameNamedFilesShowTheirFolders();
    void saveAllSavesEveryModifiedFile();
    void closingATabAsksAboutItsEdits_data();
    void closingATabAsksAboutItsEdits();
    void findInTheFile_data();
    void findInTheFile();
    void replaceAllIsOneUndoStep();
    void undoingReplaceAllKeepsThePlace_data();
    void undoingReplaceAllKeepsThePlace();
    void aChoiceShowsItsWholeTitle();
    void goToLineAsksForTheNumber();
    void quickOpenRanksFilesAndSkipsBuildOutput();
    void findWrapsAround();
    void moveToLineCountsLinesNotRows();
    void outputColoursEachLine_data();
    void outputColoursEachLine();
    void unfinishedLineIsShownAndContinued();
    void carriageReturnsEndLines();
    void outputKeepsTheNewestLines();
    void outputWithoutLineEndsStaysBounded();
    void cleanOutputDropsShownAndPendingText();
    void outputPanePaintsAndSelects();
    void renameFollowsTheOpenFile_data();
    void renameFollowsTheOpenFile();
    void createFileOnAnExistingNameTellsTheUser();
    void fileOperationsNeedASelection();

    void setProjectReachesEveryService();
    void codeIntelligenceThroughTheWindow();
    void withoutClangdTheEditorSaysSoOnce();
    void buildShowsToolOutputAfterSaving();
    void cleanEmptiesTheOutputAfterDeleting();
    void realProjectStaysIntact();
    void oneToolAtATimeInTheBuildDirectory_data();
    void oneToolAtATimeInTheBuildDirectory();
    void buildCompilesTheEditsOfEveryTab();
    void buildSettingsAreTheUsersAndStay();
    void settingsDialogRefusesWhatItCannotUse();
    void invalidSettingsFileIsReported();
    void buildShowsProgressAndResult();
    void memoryPlotAndGrowthWarning();
    void runAndKillFromTheProcessMenu();
    void commandsWithoutAProjectDoNothing();
    void toggleBreakpointOnlyInsideTheProject_data();
    void toggleBreakpointOnlyInsideTheProject();
    void stackRowsOfEveryKindOfFrame();
    void debuggerSessionFillsThePanes();
    void debuggerStopsInTheRightHeader();
    void debuggerInterruptAndRestart();
    void breakpointRemovedBeforeItsAnswerIsGoneOnContinue();
    void programInputReachesTheProgram_data();
    void programInputReachesTheProgram();
    void searchListsMatchesAndJumps();
    void searchOptionsChangeTheMatches();
    void escapeStopsTheRunningSearch();
    void moreThanTheMatchLimitStopsWithAMessage();
    void previewCutsLongLinesAroundTheChange_data();
    void previewCutsLongLinesAroundTheChange();
    void replaceAllPreviewsThenChangesExactlyThat();
    void diagnosticsListIssuesAndFixAll();
    void diagnosticsRowsShowProjectPaths();
    void f4WalksTheIssues();
    void projectArgument_data();
    void projectArgument();
    void workflowFromNewProjectToDebugging();

    void outputLocationOfALine_data();
    void outputLocationOfALine();
    void outputLinkAgreesWithIssue_data();
    void outputLinkAgreesWithIssue();
    void outputClickOpensTheLocation_data();
    void outputClickOpensTheLocation();
    void outputLinksAreUnderlinedAndPoint();
    void outputDragAndDoubleClickOpenNothingMore();

private:
    // Gives the tests the widgets by the names of the form. The result belongs to the window and
    // ends with it.
    static Ui_MainWindow *ui(MainWindow &window) { return window.ui; }
    // Returns a shared pointer by value. A test that keeps it in a variable is a second owner,
    // which windowBasics counts; most callers use it within one statement so that the window stays
    // the sole owner.
    static std::shared_ptr<CXPresenter> presenter(MainWindow &window) { return window.presenter; }
    // Returned by reference, so a test can set or clear the browser's selection without a click,
    // for example to make the next created file land in the project directory.
    static QString &selectedPath(MainWindow &window) { return window.selectedPath; }
    // The file the editor shows, or an empty string while only the placeholder is there.
    static QString &openPath(MainWindow &window) { return window.currentOpenedSourceFilePath; }
    static bool changed(MainWindow &window) { return window.sourceTextChanged; }
    // The highlighter belongs to the current document, not to the window: it differs from tab to
    // tab, and it is null when no document is open.
    static Highlighter *highlighter(MainWindow &window)
    {
        return window.currentDocument() ? window.currentDocument()->syntaxHighlighter() : nullptr;
    }
    static QFileSystemModel *model(MainWindow &window) { return window.fileSystemModel; }
    static OutputPane *pane(MainWindow &window) { return window.outputPane; }
    // Runs the project's program as the user does: Run, or Start and Run in the debugger.
    static void startProgram(MainWindow &window, bool underDebugger)
    {
        // Under the debugger the program takes two commands in this order: Shift+W starts the lldb
        // session, Shift+R runs the program in it. Both are window shortcuts, so the window must
        // be active. The plain Run action has no shortcut and is triggered directly.
        if (underDebugger) {
            QTest::keyClick(&window, Qt::Key_W, Qt::ShiftModifier);
            QTest::keyClick(&window, Qt::Key_R, Qt::ShiftModifier);
        } else {
            ui(window)->actionRun_3->trigger();
        }
    }
    static QString status(MainWindow &window) { return window.statusBar()->currentMessage(); }
    // The title of the current tab with its marks, such as " *" for unsaved edits or "
    // [read-only]".
    static QString tabTitle(MainWindow &window)
    {
        return window.ui->textEditorTabs->tabText(window.ui->textEditorTabs->currentIndex());
    }
    static QString outputText(MainWindow &window) { return window.ui->output->toPlainText(); }
    // The search has ended: the busy indicator is gone and the summary is final.
    static bool searchEnded(MainWindow &window)
    {
        // isHidden looks at the widget's own flag, so this also works while another tool tab is in
        // front, where isVisible would be false for a running search too. The summary's ending is
        // checked as well, because a provisional text ends in an ellipsis.
        return window.ui->searchBusyIndicator->isHidden() &&
               !window.ui->searchSummaryLabel->text().endsWith(QStringLiteral("…"));
    }
    static void cleanOutputNow(MainWindow &window) { window.cleanOutput(); }
    static int cursorLine(MainWindow &window)
    {
        // Blocks are counted from 0 and the user's lines from 1. A wrapped line is still one
        // block, so the result does not depend on the window's width.
        return window.ui->textEdit->textCursor().blockNumber() + 1;
    }
    static QStringList rows(QListView *view)
    {
        // The display text of each top-level row. A view without a model gives an empty list, so
        // callers can wait for rows before the first result has set a model.
        QStringList list;
        if (QAbstractItemModel *model = view->model()) {
            for (int row = 0; row < model->rowCount(); ++row)
                list << model->index(row, 0).data().toString();
        }
        return list;
    }
    // Clicks the first output line that contains text, as the user would.
    static bool clickOutputLine(MainWindow &window, const QString &text)
    {
        QTextBrowser *output = window.ui->output;
        for (QTextBlock block = output->document()->begin(); block.isValid();
             block = block.next()) {
            // Only the first matching line is clicked, so a test with several builds in the pane
            // empties it in between.
            if (!block.text().contains(text))
                continue;
            // The rectangle is in document coordinates, the click in the viewport's. The scroll
            // value is read back after it was set, because the bar stops at its maximum: for a
            // line at 900 to 916 and a maximum of 850 the click goes to 908 - 850 = 58. The 5
            // pixels to the right land on the text, where links react.
            const QRectF rect = output->document()->documentLayout()->blockBoundingRect(block);
            output->horizontalScrollBar()->setValue(0);
            output->verticalScrollBar()->setValue(int(rect.top()));
            const int y = int(rect.center().y()) - output->verticalScrollBar()->value();
            QTest::mouseClick(output->viewport(), Qt::LeftButton, {},
                              QPoint(int(rect.left()) + 5, y));
            return true;
        }
        // No line holds the text. Callers check the result, since nothing was clicked.
        return false;
    }
    static CodeEditor *editor(MainWindow &window) { return window.ui->textEdit; }
    // A program built with debug information from one source in directory.
    static QString compileProgram(const QString &directory, const QString &sourceName,
                                  const QByteArray &source, const QString &program);
    static std::shared_ptr<CXProject> programProject(const QString &directory,
                                                     const QString &program);
    // The window takes the keyboard again once a dialog has gone.
    static bool activate(MainWindow &window)
    {
        // Shortcuts only reach an active window, and a closed dialog does not hand activation back
        // at once. Without the wait the next key press could be lost.
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
    // Types lines into the editor key by key, as the user would.
    // Types the lines as a user does: the editor indents them, so the leading blanks are
    // not typed.
    static void typeLines(MainWindow &window, const QStringList &lines)
    {
        // Return follows each line, the last one included, so the text ends with a line end. The
        // editor supplies the indentation of the next line and moves a closing brace back, so the
        // result can be compared with the indented lines themselves.
        for (const QString &line : lines) {
            QTest::keyClicks(window.ui->textEdit, line.trimmed());
            QTest::keyClick(window.ui->textEdit, Qt::Key_Return);
        }
    }
    // Clicks the file browser's entry for path once the model lists it.
    static bool clickInBrowser(MainWindow &window, const QString &path)
    {
        QTreeView *browser = window.ui->fileBrowser;
        // The file system model reads directories in the background. A new file has no valid index
        // at first, and its row has no rectangle until the view has laid it out, so both are
        // awaited.
        if (!QTest::qWaitFor(
                [&] {
                    const QModelIndex index = window.fileSystemModel->index(path);
                    return index.isValid() && browser->visualRect(index).isValid();
                },
                10000))
            return false;
        // Looked up again rather than carried out of the wait, as the model may have changed its
        // rows in between.
        const QModelIndex index = window.fileSystemModel->index(path);
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {},
                          browser->visualRect(index).center());
        return true;
    }
    static void clickRow(QListView *view, int row)
    {
        // The row must exist. It is scrolled into view first, because the rectangle of a row
        // outside the view lies outside the viewport and the click would miss it.
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
    // Types at the end of the editor's text, as the user would.
    static void type(MainWindow &window, const QString &text)
    {
        // Writes into the document without going through key handling: no automatic indentation
        // takes place, and even a read-only editor is changed, which
        // filesThatWouldChangeOpenReadOnly relies on. It leaves the cursor at the end of the text.
        window.ui->textEdit->moveCursor(QTextCursor::End);
        window.ui->textEdit->insertPlainText(text);
    }
};

// Pins down the state of a window that has neither a project nor a file, as the form and the
// constructor leave it.
void MainWindowTest::windowBasics()
{
    MainWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Corvex-Edit"));
    QCOMPARE(window.size(), QSize(889, 561));
    QCOMPARE(window.menuBar()->geometry(), QRect(0, 0, 889, 27));
    // The browser has no model before a project is opened; presenterDidProjectUpdate brings it.
    QVERIFY(!ui(window)->fileBrowser->model());
    QVERIFY(ui(window)->processMonitorLine->isReadOnly());
    QVERIFY(ui(window)->output->toPlainText().isEmpty());
    QVERIFY(ui(window)->textEdit->toPlainText().isEmpty());
    QCOMPARE(ui(window)->pushButton->text(), QStringLiteral("Fix All"));
    QCOMPARE(window.centralWidget(), ui(window)->centralWidget);
    QCOMPARE(window.statusBar(), ui(window)->statusBar);

    // Kept in a variable on purpose, so that the count of owners below is exactly two. One more
    // owner somewhere would let the presenter outlive the window it points to.
    auto p = presenter(window);
    QVERIFY(p);
    QCOMPARE(p.use_count(), 2L); // the window's and ours
    // The presenter holds plain pointers to the window, as the parent of its dialogs and as its
    // delegate, and both must be set by the time the constructor returns.
    QCOMPARE(p->parentWidget, static_cast<QWidget *>(&window));
    QCOMPARE(p->delegate, static_cast<CXPresenterDelegate *>(&window));

    const QStringList toolTabs{"Files", "Search", "Diagnostics"};
    QCOMPARE(ui(window)->toolTabs->count(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(ui(window)->toolTabs->tabText(i), toolTabs[i]);
    QCOMPARE(ui(window)->toolTabs->currentIndex(), 0);
    QCOMPARE(ui(window)->textEditorTabs->count(), 1);
    QCOMPARE(ui(window)->textEditorTabs->tabText(0), QStringLiteral("Tab 1"));
    QCOMPARE(ui(window)->textEditorTabs->currentIndex(), 0);
}

// One row for each widget of the form, with the place where it must be. The row's tag is the
// widget's object name, so a failure names the widget; moving a widget in the form means changing
// its row here.
void MainWindowTest::widgetTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("container"); // the widget whose layout, splitter or tab holds it
    QTest::addColumn<int>("place");         // grid row, splitter index or tab index
    QTest::addColumn<int>("column");        // grid column
    QTest::addColumn<int>("span");          // grid columns taken

    // Widgets in a splitter, a tab widget or a box only need a place. The defaults, column 0 and
    // one column wide, are read for grids alone.
    auto row = [](const char *name, const char *cls, const char *container, int place,
                  int column = 0, int span = 1) {
        QTest::newRow(name) << name << cls << container << place << column << span;
    };
    // The memory plot sits beside the monitor line; the rows above and below span both.
    row("splitter_3", "QSplitter", "centralWidget", 0, 0, 2);
    row("processMonitorLine", "QLineEdit", "centralWidget", 1);
    row("memoryPlot", "MemoryPlot", "centralWidget", 1, 1);
    row("debuggerProcessInputLineEdit", "QLineEdit", "centralWidget", 2, 0, 2);
    row("splitter", "QSplitter", "splitter_3", 0);
    row("splitter_2", "QSplitter", "splitter_3", 1);
    row("toolTabs", "QTabWidget", "splitter", 0);
    row("textEditorTabs", "QTabWidget", "splitter", 1);
    row("filesListTab", "QWidget", "toolTabs", 0);
    row("searchTab", "QWidget", "toolTabs", 1);
    row("diagnosticsTab", "QWidget", "toolTabs", 2);
    row("fileBrowser", "QTreeView", "filesListTab", 0);
    row("lineEdit_2", "QLineEdit", "filesListTab", 1);
    row("textSearchLineEdit", "QLineEdit", "searchTab", 0);
    row("searchCaseSensitiveButton", "QToolButton", "searchTab", 0, 1);
    row("searchWholeWordButton", "QToolButton", "searchTab", 0, 2);
    row("searchRegularExpressionButton", "QToolButton", "searchTab", 0, 3);
    // The list spans the search field and the three option buttons beside it: 1 + 3 = 4 columns.
    row("textSearchListView", "QListView", "searchTab", 1, 0, 4);
    row("searchReplaceLineEdit", "QLineEdit", "searchTab", 2);
    // Stands in columns 1 to 3, right below the option buttons, while the replacement field has
    // the width of the search field.
    row("searchReplaceAllButton", "QPushButton", "searchTab", 2, 1, 3);
    // The busy indicator stands at the end of the summary's row while a search runs.
    row("searchSummaryLabel", "QLabel", "searchTab", 3, 0, 4);
    // Shares its cell with the end of the summary label, which spans all four columns of the same
    // row.
    row("searchBusyIndicator", "QProgressBar", "searchTab", 3, 3);
    row("diagnosticsTabListView", "QListView", "diagnosticsTab", 0);
    row("pushButton", "QPushButton", "diagnosticsTab", 1);
    row("textEditTab1", "QWidget", "textEditorTabs", 0);
    row("textEdit", "CodeEditor", "textEditTab1", 0);
    row("findBar", "QWidget", "textEditTab1", 1);
    row("textEditSearchLineEdit", "QLineEdit", "findBar", 0);
    // The call stack and the variables stand under their headings.
    row("callStackPane", "QWidget", "splitter_2", 0);
    row("callStackPaneHeading", "QLabel", "callStackPane", 0);
    row("debuggerStackListView", "QListView", "callStackPane", 1);
    row("outputPaneContainer", "QWidget", "splitter_2", 1);
    row("output", "QTextBrowser", "outputPaneContainer", 0);
    row("programInputLineEdit", "QLineEdit", "outputPaneContainer", 1);
    // The input field and this button stand side by side in a row of their own, so both have the
    // same place: item 1 of the box, below the output.
    row("programInputCloseButton", "QPushButton", "outputPaneContainer", 1);
    row("variablesPane", "QWidget", "splitter_2", 2);
    row("variablesPaneHeading", "QLabel", "variablesPane", 0);
    row("debuggerVariablesListView", "QListView", "variablesPane", 1);
}

// Checks one widget per row: its exact class and its place in the container. What "place" means is
// decided by the kind of container found at run time, not by the table.
void MainWindowTest::widgetTree()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, container);
    QFETCH(int, place);
    QFETCH(int, column);
    QFETCH(int, span);

    MainWindow window;
    auto *widget = window.findChild<QWidget *>(name);
    QVERIFY(widget);
    // The exact class name is compared, so a plain widget where a derived one belongs is noticed,
    // which the search by QWidget alone would not show.
    QCOMPARE(QString(widget->metaObject()->className()), className);
    auto *holder = window.findChild<QWidget *>(container);
    QVERIFY(holder);

    // Splitters and tab widgets come first because they keep their children by an index of their
    // own. Only for other containers is the layout asked.
    if (auto *splitter = qobject_cast<QSplitter *>(holder)) {
        QCOMPARE(splitter->indexOf(widget), place);
    } else if (auto *tabs = qobject_cast<QTabWidget *>(holder)) {
        QCOMPARE(tabs->indexOf(widget), place);
    } else if (auto *box = qobject_cast<QBoxLayout *>(holder->layout())) {
        // The item of the box that holds the widget, itself or in a row of its own.
        int item = -1;
        for (int i = 0; i < box->count() && item < 0; ++i) {
            // A box may hold the widget directly or hold a nested layout that does. The item
            // number of the outer box counts in both cases, and -1 remains when the widget is in
            // neither.
            if (box->itemAt(i)->widget() == widget ||
                (box->itemAt(i)->layout() && box->itemAt(i)->layout()->indexOf(widget) >= 0))
                item = i;
        }
        QCOMPARE(item, place);
    } else {
        auto *grid = qobject_cast<QGridLayout *>(holder->layout());
        QVERIFY(grid);
        const int index = grid->indexOf(widget);
        QVERIFY(index >= 0);
        int r, c, rowSpan, columnSpan;
        // Returns row, column and spans through the pointers. The index must be valid, which is
        // checked just before.
        grid->getItemPosition(index, &r, &c, &rowSpan, &columnSpan);
        QCOMPARE(r, place);
        QCOMPARE(c, column);
        QCOMPARE(rowSpan, 1);
        QCOMPARE(columnSpan, span);
        // An empty alignment lets the widget fill its cell. With any flag set it would shrink to
        // its preferred size.
        QCOMPARE(grid->itemAt(index)->alignment(), Qt::Alignment());
    }
}

// Checks the spacing and margins of the form's grids, which must be the same numbers under every
// style, and the directions of the three splitters.
void MainWindowTest::gridLayouts()
{
    MainWindow window;
    const QStringList names{"gridLayout_2", "gridLayout_6", "gridLayout", "gridLayout_7",
                            "gridLayout_9"};
    for (const QString &name : names) {
        auto *grid = window.findChild<QGridLayout *>(name);
        QVERIFY2(grid, qPrintable(name));
        QCOMPARE(grid->spacing(), 6);
        QCOMPARE(grid->contentsMargins(), QMargins(11, 11, 11, 11));
    }
    // The outer splitter stacks the editor area above the panes, and the two inner ones place
    // their parts side by side. The pane size tests read widths and heights on that ground.
    QCOMPARE(window.findChild<QSplitter *>("splitter_3")->orientation(), Qt::Vertical);
    QCOMPARE(window.findChild<QSplitter *>("splitter")->orientation(), Qt::Horizontal);
    QCOMPARE(window.findChild<QSplitter *>("splitter_2")->orientation(), Qt::Horizontal);
}

// The full contents of every menu in order. An entry is an action's object name, a submenu's
// object name, or "-" for a separator, so a new action has to be added here too.
void MainWindowTest::menus_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("entries"); // "-" is a separator

    QTest::newRow("File") << 0 << "menuFile"
                          << "Fi&le"
                          << QStringList{"actionNew_Project",
                                         "actionOpen_CMAKE_Project",
                                         "actionSave",
                                         "actionSave_All",
                                         "-",
                                         "actionQuick_Open",
                                         "actionGo_to_Line",
                                         "-",
                                         "actionCreate_File",
                                         "actionCreate_Directory",
                                         "actionRename",
                                         "actionDelete",
                                         "-",
                                         "actionQuit"};
    QTest::newRow("Build") << 1 << "menuBuild"
                           << "B&uild" << QStringList{"actionClean",
                                                      "actionBuild",
                                                      "actionBuild_Run",
                                                      "-",
                                                      "actionPerform_Diagnostics",
                                                      "-",
                                                      "actionBuild_Settings"};
    // menuRun_Target is a submenu and is listed by the menu's own name, as the comparison below
    // asks a submenu's action for its menu.
    QTest::newRow("Process") << 2 << "menuProcess"
                             << "P&rocess"
                             << QStringList{"actionRun_3", "actionStop", "menuRun_Target", "-",
                                            "actionClean_Output"};
    QTest::newRow("Debug") << 3 << "menuDebug"
                           << "Debu&g"
                           << QStringList{"actionStart",
                                          "actionRun_2",
                                          "actionInterrupt",
                                          "-",
                                          "actionStep_Over",
                                          "actionStep_In",
                                          "actionStep_Out",
                                          "actionContinue",
                                          "-",
                                          "actionToggle_breakpoint",
                                          "actionRemove_Breakpoints",
                                          "-",
                                          "actionPrint_Stack",
                                          "actionPrint_Variables"};
    QTest::newRow("Help") << 4 << "menuHelp"
                          << "Help" << QStringList{"actionAbout"};
}

void MainWindowTest::menus()
{
    QFETCH(int, position);
    QFETCH(QString, menu);
    QFETCH(QString, title);
    QFETCH(QStringList, entries);

    MainWindow window;
    const QList<QAction *> bar = window.menuBar()->actions();
    // The number of menus is checked in every row, so that an extra menu is noticed although no
    // row names it.
    QCOMPARE(bar.size(), 5);
    auto *object = window.findChild<QMenu *>(menu);
    QVERIFY(object);
    QCOMPARE(bar[position]->menu(), object);
    QCOMPARE(object->title(), title);

    QStringList actual;
    // Separators usually have no name and a submenu's action is not named like its menu, so the
    // three kinds are told apart before their names are collected.
    for (QAction *action : object->actions())
        actual << (action->isSeparator() ? QStringLiteral("-")
                   : action->menu()      ? action->menu()->objectName()
                                         : action->objectName());
    QCOMPARE(actual, entries);
}

// Texts are compared with their ampersands, which mark the underlined access key, and with the
// blanks just as they stand. An empty shortcut means that the action has none.
void MainWindowTest::actions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");

    auto row = [](const char *name, const char *text, const char *shortcut) {
        QTest::newRow(name) << name << text << shortcut;
    };
    row("actionOpen_CMAKE_Project", "&Open Project", "");
    row("actionQuit", "&Quit", "");
    row("actionAbout", "&About", "");
    row("actionSave", "&Save", "Ctrl+S");
    row("actionSave_All", "Sa&ve All", "Ctrl+Shift+S");
    row("actionClean", "&Clean", "");
    row("actionBuild", "&Build", "Ctrl+B");
    row("actionBuild_Run", "Build  and &Run", "Ctrl+R");
    row("actionDebug", "&Debug", "");
    row("actionRun", "&Execute", "Shift+E");
    // Has the same shortcut as actionKill below. That works only because actionKill is in no
    // widget, which hiddenActionsAreNowhere makes sure of.
    row("actionStop", "&Kill", "Shift+Q");
    row("actionNew_Project", "&New Project", "");
    row("actionStep_In", "St&ep-In", "Shift+D");
    row("actionStep_Out", "Ste&p-Out", "Shift+A");
    row("actionStep_Over", "Step-&Over", "Shift+S");
    row("actionContinue", "&Continue", "Shift+Space");
    row("actionStart", "&Start", "Shift+W");
    row("actionRun_2", "&Run", "Shift+R");
    row("actionInterrupt", "&Interrupt", "Shift+C");
    row("actionKill", "Kill", "Shift+Q");
    row("actionClean_Output", "&Clean Output", "");
    row("actionToggle_breakpoint", "&Toggle Breakpoint", "Ctrl+Shift+B");
    row("actionRun_3", "&Run", "");
    row("actionPerform_Diagnostics", "&Perform Diagnostics", "");
    row("actionPrint_Stack", "Pri&nt Stack", "");
    row("actionPrint_Variables", "Print &Variables", "");
    row("actionCreate_Directory", "Cr&eate Directory", "");
    row("actionDelete", "&Delete", "");
    row("actionRename", "&Rename", "");
    row("actionCreate_File", "&Create File", "");
    row("actionRemove_Breakpoints", "Remove &Breakpoints", "");
    row("actionBuild_Settings", "Build &Settings\u2026", "");
}

void MainWindowTest::actions()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);

    MainWindow window;
    // The form's 31 actions are the window's own children, created first.
    const QList<QAction *> all =
        window.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
    // Only the window's direct children are looked at, and only names that begin with "action";
    // unnamed actions and those of child widgets do not count.
    QStringList named;
    for (QAction *action : all)
        if (action->objectName().startsWith("action"))
            named << action->objectName();
    // At least, not exactly: the window may add named actions of its own after the form's.
    QVERIFY(named.size() >= 31);
    QCOMPARE(named.first(), QStringLiteral("actionOpen_CMAKE_Project"));

    auto *action = window.findChild<QAction *>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(action);
    QCOMPARE(action->text(), text);
    // shortcut() gives the first key sequence of an action. Additional ones, such as the function
    // keys, are covered by functionKeysWorkWhileTyping.
    QCOMPARE(action->shortcut(), QKeySequence(shortcut));
}

// These three exist in the form but are in no menu or other widget. An action without a widget
// cannot be reached by its shortcut, so the keys it shares with a visible action stay unambiguous.
void MainWindowTest::hiddenActionsAreNowhere()
{
    MainWindow window;
    for (const char *name : {"actionDebug", "actionRun", "actionKill"}) {
        auto *action = window.findChild<QAction *>(name);
        QVERIFY(action);
        QVERIFY2(action->associatedWidgets().isEmpty(), name);
    }
}

// Shift+Q is set on two actions and Shift+E on a hidden one. Qt triggers neither of two reachable
// actions with the same shortcut, so one trigger of Kill shows that the hidden one is out of the
// way.
void MainWindowTest::shiftQTriggersOnlyKill()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QSignalSpy kill(ui(window)->actionStop, &QAction::triggered);
    QSignalSpy hidden(ui(window)->actionKill, &QAction::triggered);
    QSignalSpy execute(ui(window)->actionRun, &QAction::triggered);
    // A text field would take Shift+Q as the letter Q, so the focus goes to a widget without text
    // input.
    ui(window)->fileBrowser->setFocus();
    QTest::keyClick(&window, Qt::Key_Q, Qt::ShiftModifier);
    QTest::keyClick(&window, Qt::Key_E, Qt::ShiftModifier);
    QCOMPARE(kill.count(), 1);
    QCOMPARE(hidden.count(), 0);
    QCOMPARE(execute.count(), 0);
}

// The function keys stand beside the Shift+letter shortcuts, for example F10 beside Shift+S for
// Step Over, because the latter are typed as text while a field has the focus.
void MainWindowTest::functionKeysWorkWhileTyping_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    QTest::newRow("F5") << "actionContinue" << int(Qt::Key_F5) << int(Qt::NoModifier);
    QTest::newRow("F6") << "actionInterrupt" << int(Qt::Key_F6) << int(Qt::NoModifier);
    QTest::newRow("F9") << "actionToggle_breakpoint" << int(Qt::Key_F9) << int(Qt::NoModifier);
    QTest::newRow("F10") << "actionStep_Over" << int(Qt::Key_F10) << int(Qt::NoModifier);
    QTest::newRow("F11") << "actionStep_In" << int(Qt::Key_F11) << int(Qt::NoModifier);
    QTest::newRow("Shift+F11") << "actionStep_Out" << int(Qt::Key_F11) << int(Qt::ShiftModifier);
}

void MainWindowTest::functionKeysWorkWhileTyping()
{
    QFETCH(QString, action);
    QFETCH(int, key);
    QFETCH(int, modifiers);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *target = window.findChild<QAction *>(action);
    QSignalSpy triggered(target, &QAction::triggered);
    QLineEdit *input = ui(window)->debuggerProcessInputLineEdit;
    input->setFocus();
    // Shift+letter keys type into the field; the function key reaches the action.
    QTest::keyClick(input, 'S', Qt::ShiftModifier);
    // The key goes to the field that has the focus and must still reach the window's action, once
    // and not twice. The field's text then shows that the earlier Shift+S was typed and that the
    // function key left no character.
    QTest::keyClick(input, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(triggered.count(), 1);
    QCOMPARE(input->text(), QStringLiteral("S"));
}

// Without a session the command must change nothing that can be seen: not the title, the editor or
// the output pane.
void MainWindowTest::interruptWithoutADebuggerDoesNothing()
{
    MainWindow window;
    ui(window)->textEdit->setPlainText("text");
    ui(window)->actionInterrupt->trigger();
    QCOMPARE(window.windowTitle(), QStringLiteral("Corvex-Edit"));
    QCOMPARE(ui(window)->textEdit->toPlainText(), QStringLiteral("text"));
    QVERIFY(ui(window)->output->toPlainText().isEmpty());
}

// Nothing is unsaved, so no question comes and the window is already closed when trigger()
// returns.
void MainWindowTest::quitClosesWindow()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ui(window)->actionQuit->trigger();
    QVERIFY(!window.isVisible());
}

// The presenter must be destroyed while the widgets still exist, because it points to the window
// without owning it and could still report to it on its way out.
void MainWindowTest::presenterGoesBeforeWidgets()
{
    // Made on the heap so that the test decides when the window is destroyed and can watch the
    // order.
    auto *window = new MainWindow;
    std::weak_ptr<CXPresenter> weak = presenter(*window);
    QVERIFY(!weak.expired());

    bool presenterGoneFirst = false;
    // The output pane's destroyed signal comes while the window deletes its widgets. At that
    // moment the weak pointer tells whether the presenter has gone already; it does not keep the
    // presenter alive itself.
    connect(ui(*window)->output, &QObject::destroyed, [&] { presenterGoneFirst = weak.expired(); });
    delete window;
    QVERIFY(presenterGoneFirst);
}

void MainWindowTest::initTestCase()
{
    // Returns the previous handler, which is the test framework's own by now. It is kept so that
    // handleMessage can pass on what it does not keep.
    testLogHandler = qInstallMessageHandler(handleMessage);
    // Makes Qt draw file dialogs as ordinary widgets of this process, which a test can find and
    // answer. Must be set before the first such dialog opens.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

// Follows what a project change does to the window: the title, the emptied output, the kept editor
// text, the browser's root and the selection. The first part calls the delegate function directly,
// the second goes through the presenter.
void MainWindowTest::projectUpdateTitlesAndRootsTheBrowser()
{
    QTemporaryDir directory;
    QVERIFY(QDir(directory.path()).mkdir("src"));
    QVERIFY(writeFile(directory.filePath("main.cpp"), "int main() {}\n"));

    MainWindow window;
    ui(window)->textEdit->setPlainText("kept");
    window.presenterDidGetProcessOutput(nullptr, "old output\n");
    // The pane writes a moment after it is told. The old line must be visible first, or the later
    // check for an empty pane would prove nothing.
    QTRY_VERIFY(!ui(window)->output->toPlainText().isEmpty());

    DebugLog log;
    window.presenterDidProjectUpdate(presenter(window).get(), projectAt("demo", directory.path()));
    // The first traced line names the function and the presenter's address. The address is
    // formatted with the same %p as in the trace, so the texts can be equal.
    QCOMPARE(log.lines.value(0), QStringLiteral("presenterDidProjectUpdate call  %1")
                                     .arg(QString::asprintf("%p", presenter(window).get())));
    QCOMPARE(window.windowTitle(), QStringLiteral("demo"));
    QVERIFY(ui(window)->output->toPlainText().isEmpty());
    QCOMPARE(ui(window)->textEdit->toPlainText(), QStringLiteral("kept"));

    QFileSystemModel *files = model(window);
    QVERIFY(files);
    QCOMPARE(ui(window)->fileBrowser->model(), files);
    const QModelIndex root = ui(window)->fileBrowser->rootIndex();
    QCOMPARE(files->filePath(root), directory.path());
    // QFileSystemModel has four columns; size, type and date are hidden and only the name stays.
    for (int column = 1; column <= 3; ++column)
        QVERIFY(ui(window)->fileBrowser->isColumnHidden(column));
    QVERIFY(!ui(window)->fileBrowser->isColumnHidden(0));
    // The model lists the directory in the background, so the two entries are awaited. The names
    // are sorted before they are compared, as their order is not the point here.
    QTRY_COMPARE(files->rowCount(root), 2);
    QStringList names;
    for (int row = 0; row < 2; ++row)
        names << files->index(row, 0, root).data().toString();
    names.sort();
    QCOMPARE(names, (QStringList{"main.cpp", "src"}));

    // A selection in the previous project is gone; with nothing clicked, new files go into
    // the project directory, while Rename and Delete need an entry.
    QTemporaryDir previous;
    // Put in place by hand to stand for a click in the earlier project. setProject must clear it,
    // or new files would go into the old directory.
    selectedPath(window) = previous.path();
    presenter(window)->setProject(projectAt("demo", directory.path()));
    QVERIFY(selectedPath(window).isEmpty());
    QObject scope;
    // Arranged before the trigger, since the dialog runs inside trigger() and blocks until it is
    // answered.
    answerInputDialog(&scope, "first.cpp");
    ui(window)->actionCreate_File->trigger();
    QVERIFY(QFileInfo(directory.filePath("first.cpp")).isFile());
    answerInputDialog(&scope, "docs");
    ui(window)->actionCreate_Directory->trigger();
    QVERIFY(QFileInfo(directory.filePath("docs")).isDir());
    // Each command is handled before trigger() returns: a question would have been asked
    // (and answered) inside it.
    auto shown = closeAnyDialog(&scope);
    ui(window)->actionRename->trigger();
    ui(window)->actionDelete->trigger();
    QVERIFY(!*shown);
    QVERIFY(QFileInfo(directory.path()).isDir());
}

// New Project, Open Project and About through their menu actions and their dialogs, as far as the
// presenter and back to the window's title.
void MainWindowTest::projectMenuActionsReachThePresenter()
{
    QTemporaryDir parent;
    MainWindow window;
    {
        QObject scope;
        // Two dialogs follow each other in one command, first the parent directory and then the
        // name, and both answers are arranged beforehand. The block ends the scope object so that
        // no answer is left waiting for later dialogs.
        answerFileDialog(&scope, parent.path());
        answerInputDialog(&scope, "demo");
        ui(window)->actionNew_Project->trigger();
    }
    QCOMPARE(window.windowTitle(), QStringLiteral("demo"));
    // The project gets a directory of its own, named after it, inside the one that was chosen.
    QCOMPARE(model(window)->filePath(ui(window)->fileBrowser->rootIndex()),
             parent.filePath("demo"));

    // Open Project on the file just written gives the same project.
    QTemporaryDir other;
    QVERIFY(writeFile(other.filePath("CorvexEditProject.cxproject"), "{\"name\": \"other\"}"));
    {
        QObject scope;
        answerFileDialog(&scope, other.filePath("CorvexEditProject.cxproject"));
        ui(window)->actionOpen_CMAKE_Project->trigger();
    }
    QCOMPARE(window.windowTitle(), QStringLiteral("other"));
    // The project's directory is taken from where its file lies, not from the name in the file.
    QCOMPARE(*presenter(window)->project->directoryPath, other.path().toUtf8());

    QObject scope;
    auto about = answerMessageBox(&scope, QMessageBox::Ok);
    ui(window)->actionAbout->trigger();
    QVERIFY2(about->text.contains("Corvex-Edit"), qPrintable(about->text));
}

void MainWindowTest::clickingAFileOpensItHighlighted()
{
    QTemporaryDir directory;
    QVERIFY(writeFile(directory.filePath("main.cpp"), "int main() { return 0; }\n"));
    MainWindow window;
    window.presenterDidProjectUpdate(nullptr, projectAt("demo", directory.path()));
    QFileSystemModel *files = model(window);
    // The index used for the click must exist, so the model's listing is awaited.
    QTRY_COMPARE(files->rowCount(ui(window)->fileBrowser->rootIndex()), 1);

    DebugLog log;
    // Sends the signal itself rather than a mouse click; clickInBrowser is there for tests in
    // which the click matters.
    emit ui(window)->fileBrowser->clicked(files->index(directory.filePath("main.cpp")));
    QCOMPARE(log.lines.mid(0, 2),
             (QStringList{"fileBrowserClicked", '"' + directory.filePath("main.cpp") + '"'}));
    QCOMPARE(selectedPath(window), directory.filePath("main.cpp"));
    QCOMPARE(openPath(window), directory.filePath("main.cpp"));
    QCOMPARE(ui(window)->textEdit->toPlainText(), QStringLiteral("int main() { return 0; }\n"));
    QVERIFY(!ui(window)->textEdit->isReadOnly());
    QCOMPARE(tabTitle(window), QStringLiteral("main.cpp"));

    QVERIFY(highlighter(window));
    QCOMPARE(highlighter(window)->document(), ui(window)->textEdit->document());
    // The first line's colours are there as soon as the file is open. Further colouring may be put
    // off, which is why the end of it is awaited before the edit mark is checked.
    const auto formats = ui(window)->textEdit->document()->firstBlock().layout()->formats();
    QVERIFY(!formats.isEmpty());
    QCOMPARE(formats[0].start, 0);
    QCOMPARE(formats[0].format.foreground().color(), QColor(0, 0, 128)); // "int"
    // Colouring is not an edit, also once the deferred colouring has ended.
    CX_TRY_VERIFY_WITH_TIMEOUT(highlighter(window)->isUpToDate(), 10000);
    QVERIFY(!changed(window));
}

// A directory changes the selection only. The open file, its unsaved edits and its text on disk
// all stay, so browsing the tree costs the user nothing.
void MainWindowTest::clickingADirectoryOnlySelectsIt()
{
    QTemporaryDir directory;
    QVERIFY(QDir(directory.path()).mkdir("src"));
    QVERIFY(writeFile(directory.filePath("main.cpp"), "x\n"));
    MainWindow window;
    window.presenterDidProjectUpdate(nullptr, projectAt("demo", directory.path()));
    QVERIFY(window.openFile(directory.filePath("main.cpp")));
    type(window, "changed");

    emit ui(window)->fileBrowser->clicked(model(window)->index(directory.filePath("src")));
    QCOMPARE(selectedPath(window), directory.filePath("src"));
    QCOMPARE(openPath(window), directory.filePath("main.cpp"));
    QCOMPARE(ui(window)->textEdit->toPlainText(), QStringLiteral("x\nchanged"));
    QVERIFY(changed(window));
    QCOMPARE(readAll(directory.filePath("main.cpp")), QByteArray("x\n"));
}

// Each kind names an obstacle that the test below builds, with the words the status bar must
// contain. The size limit is given there in bytes.
void MainWindowTest::openFileRefusesWhatItCannotLoad_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // in the status bar

    QTest::newRow("one byte over the limit") << "large"
                                             << "larger than 524288 bytes";
    QTest::newRow("missing") << "missing"
                             << "was not opened";
    QTest::newRow("directory") << "directory"
                               << "is a directory";
    QTest::newRow("no permission") << "unreadable"
                                   << "was not opened";
    // Opening these would block the window or never end.
    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file";
    QTest::newRow("socket") << "socket"
                            << "not a regular file";
    QTest::newRow("device") << "device"
                            << "not a regular file";
}

void MainWindowTest::openFileRefusesWhatItCannotLoad()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // For root the unreadable file could be read, so the refusal cannot be provoked.
    if (kind == "unreadable" && ::geteuid() == 0)
        QSKIP("permissions do not stop root");

    QTemporaryDir directory;
    const QString previous = directory.filePath("previous.cpp");
    // The path is used as it is for the kind "missing": no branch below creates it, and that is
    // the case to test.
    QString path = directory.filePath("target");
    QVERIFY(writeFile(previous, "old\n"));
    if (kind == "large")
        QVERIFY(writeFile(path, QByteArray(524289, 'a')));
    else if (kind == "directory")
        QVERIFY(QDir(directory.path()).mkdir("target"));
    else if (kind == "unreadable")
        QVERIFY(writeFile(path, "secret") && QFile::setPermissions(path, QFileDevice::WriteOwner));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "socket")
        QVERIFY(bindSocket(path));
    else if (kind == "device")
        path = "/dev/zero";

    MainWindow window;
    QVERIFY(window.openFile(previous));
    // An unsaved edit in the open file shows that the refused one neither replaces nor saves it.
    type(window, "new");
    // Refused without being opened: a read of the FIFO would wait for a writer.
    std::unique_ptr<FifoWriterWatch> writer;
    if (kind == "fifo")
        writer = std::make_unique<FifoWriterWatch>(path);
    // Refusal is the result false together with a message; no dialog is expected.
    QVERIFY(!window.openFile(path));
    if (writer)
        QVERIFY2(!writer->readerCame(), "the FIFO was opened");

    // The editor keeps its file and its edits; nothing was saved on the way.
    QCOMPARE(openPath(window), previous);
    QCOMPARE(ui(window)->textEdit->toPlainText(), QStringLiteral("old\nnew"));
    QCOMPARE(readAll(previous), QByteArray("old\n"));
    QCOMPARE(ui(window)->textEditorTabs->count(), 1);
    QVERIFY2(status(window).contains(reason), qPrintable(status(window)));
    QVERIFY2(status(window).contains(path), qPrintable(status(window)));
}

// A FIFO in the project, clicked in the browser: refused at once, the window goes on.
void MainWindowTest::fifoClickInTheBrowserReturnsAtOnce()
{
    QTemporaryDir directory;
    const QString fifo = directory.filePath("pipe.cpp");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(writeFile(directory.filePath("main.cpp"), "int main() {}\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    presenter(window)->setProject(projectAt("demo", directory.path()));
    // A read of the FIFO would wait for a writer: this one lets such a read end, and tells.
    auto writer = std::make_unique<FifoWriterWatch>(fifo);
    QVERIFY(clickInBrowser(window, fifo));
    // Asked before the watch is taken down, and after the click has been handled.
    QVERIFY2(!writer->readerCame(), "the FIFO was opened");
    writer.reset();
    QVERIFY2(status(window).contains("not a regular file"), qPrintable(status(window)));
    QVERIFY(openPath(window).isEmpty());
    // A second click on an ordinary file shows that the window still reacts after the refusal.
    QVERIFY(clickInBrowser(window, directory.filePath("main.cpp")));
    QCOMPARE(openPath(window), directory.filePath("main.cpp"));
}

// The limit itself is included. Together with the row of 524289 bytes in the refusal test this
// fixes the border on both sides.
void MainWindowTest::openFileLoadsExactlyTheLimit()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("limit.txt");
    QVERIFY(writeFile(path, QByteArray(524288, 'a')));
    MainWindow window;
    QVERIFY(window.openFile(path));
    QCOMPARE(ui(window)->textEdit->toPlainText().size(), 524288);
    QVERIFY(!ui(window)->textEdit->isReadOnly());
}

void MainWindowTest::filesThatWouldChangeOpenReadOnly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("reason");

    // The length is given because the constructor would otherwise stop at the zero byte: 6
    // characters, the zero, 4 characters and the line end make 12. The editor shows the text up to
    // the zero.
    QTest::newRow("NUL byte") << QByteArray("int a;\0rest\n", 12) << "int a;"
                              << "NUL byte";
    // The literal is split after \xFE. Otherwise the following b would be read as another
    // hexadecimal digit of the escape. Each of the two invalid bytes is shown as one replacement
    // character.
    QTest::newRow("invalid UTF-8") << QByteArray("a\xFF\xFE"
                                                 "b\n")
                                   << "a\uFFFD\uFFFDb\n"
                                   << "not valid UTF-8";
    // The editor's text has one kind of line end, so saving could not tell which lines had "\r\n"
    // before. Opening it read-only keeps the bytes.
    QTest::newRow("mixed line ends") << QByteArray("a\r\nb\nc\n") << "a\nb\nc\n"
                                     << "line ends";
    QTest::newRow("lone carriage return") << QByteArray("a\rb\n") << "a\nb\n"
                                          << "line ends";
    // The bytes are U+2029, which a Qt text document takes as the end of a paragraph. It would
    // come back as a plain line end on saving, so it is treated like a mixed file.
    QTest::newRow("paragraph separator") << QByteArray("a\xE2\x80\xA9"
                                                       "b\n")
                                         << "a\nb\n"
                                         << "line ends";
}

// Such files are shown, but no way through save or a tab change may write them: the bytes must be
// the same at the end.
void MainWindowTest::filesThatWouldChangeOpenReadOnly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(QString, reason);

    QTemporaryDir directory;
    const QString path = directory.filePath("odd.cpp");
    const QString other = directory.filePath("other.cpp");
    QVERIFY(writeFile(path, bytes));
    QVERIFY(writeFile(other, ""));

    MainWindow window;
    QVERIFY(window.openFile(path));
    QCOMPARE(ui(window)->textEdit->toPlainText(), shown);
    QVERIFY(ui(window)->textEdit->isReadOnly());
    QVERIFY2(status(window).contains("read-only") && status(window).contains(reason),
             qPrintable(status(window)));
    QCOMPARE(tabTitle(window), QStringLiteral("odd.cpp [read-only]"));

    // Even a change made behind the read-only editor's back is never written.
    type(window, "x");
    // Reports success, because for a read-only file there is nothing to save. A caller such as
    // Build can go on.
    QVERIFY(window.saveCurrentOpenedSourceFilePath());
    QVERIFY(window.openFile(other));
    QCOMPARE(readAll(path), bytes);
}

// Each row gives the bytes before and after one inserted letter, so that everything the user did
// not touch has to come back unchanged.
void MainWindowTest::savingKeepsTheFileAsItWas_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after"); // "X" typed at the start of the second line

    QTest::newRow("line feeds") << QByteArray("a\nb\n") << QByteArray("a\nXb\n");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nXb\r\n");
    // The mark must be kept without being shown as text: the second line is still the block with
    // number 1 and the X lands at its start. The literal is split so that the letter a does not
    // join the last escape.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "a\nb\n")
                                     << QByteArray("\xEF\xBB\xBF"
                                                   "a\nXb\n");
    // A Qt document's toPlainText turns a no-break space into an ordinary blank, so a save built
    // on it would change C2 A0 into 20. The missing final line end must not be added either.
    QTest::newRow("no-break space and non-ASCII, no final line end")
        << QByteArray("a\xC2\xA0\xC3\xA9\nb") << QByteArray("a\xC2\xA0\xC3\xA9\nXb");
    QTest::newRow("tabs and trailing blanks")
        << QByteArray("\ta  \n\tb\t\n") << QByteArray("\ta  \nX\tb\t\n");
}

void MainWindowTest::savingKeepsTheFileAsItWas()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    QTemporaryDir directory;
    const QString path = directory.filePath("file.cpp");
    QVERIFY(writeFile(path, before));
    // Text is written as UTF-8 whatever the locale's encoding.
    QTextCodec *locale = QTextCodec::codecForLocale();
    // Under Latin-1 a save in the locale's encoding would write the é as the single byte E9, which
    // the comparison would show.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));

    MainWindow window;
    QVERIFY(window.openFile(path));
    QVERIFY(!ui(window)->textEdit->isReadOnly());
    // A cursor of its own on the second block, so the insertion does not depend on where the
    // editor's visible cursor is.
    QTextCursor cursor(ui(window)->textEdit->document()->findBlockByNumber(1));
    cursor.insertText("X");
    QVERIFY(changed(window));
    QVERIFY(window.saveCurrentOpenedSourceFilePath());
    QTextCodec::setCodecForLocale(locale);
    QCOMPARE(readAll(path), after);
}

// A save writes a new file and renames it over the old one, so a reader finds either the old text
// or the new one. The test checks what such a save can lose: the permissions, the directory's
// other entries and the edit mark.
void MainWindowTest::saveReplacesTheFileAtomically()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("main.cpp");
    QVERIFY(writeFile(path, "int a;\n"));
    // Owner read and write plus group read make 0640, a mode that a newly created file is unlikely
    // to have by itself.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup));
    const ino_t before = inode(path);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(window.openFile(path));
    ui(window)->textEdit->setFocus();
    ui(window)->textEdit->moveCursor(QTextCursor::End);
    QTest::keyClicks(ui(window)->textEdit, "int b;");
    QVERIFY(changed(window));
    QCOMPARE(tabTitle(window), QStringLiteral("main.cpp *"));

    DebugLog log;
    QTest::keyClick(ui(window)->textEdit, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(readAll(path), QByteArray("int a;\nint b;"));
    QVERIFY(inode(path) != before); // a new file renamed over the old one
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The new file has to take over the old one's mode. The mask leaves out the bits for the file
    // type.
    QCOMPARE(status.st_mode & 0777, mode_t(0640));
    // No temporary file may be left beside the saved one.
    QCOMPARE(entries(directory.path()), QStringList{"main.cpp"});
    // One line for one save. The path stands in quotes because it was streamed to the debug output
    // as a string.
    QCOMPARE(log.lines, QStringList{"Changes to file saved  \"" + path + "\""});
    QVERIFY(!changed(window));
    QCOMPARE(tabTitle(window), QStringLiteral("main.cpp"));
}

// Renaming a new file over the link's own path would replace the link by a plain file and leave
// the target as it was. The link must be resolved first, so that the link survives and the target
// gets the text.
void MainWindowTest::saveThroughASymlinkWritesItsTarget()
{
    QTemporaryDir directory;
    QVERIFY(QDir(directory.path()).mkdir("real"));
    const QString target = directory.filePath("real/main.cpp");
    const QString link = directory.filePath("link.cpp");
    QVERIFY(writeFile(target, "a\n"));
    QVERIFY(QFile::link(target, link));

    MainWindow window;
    QVERIFY(window.openFile(link));
    type(window, "b\n");
    QVERIFY(window.saveCurrentOpenedSourceFilePath());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(target), QByteArray("a\nb\n"));
}

void MainWindowTest::saveInAReadOnlyDirectoryWritesInPlace()
{
    // Root may write into the locked directory, so the way without a new file would not be taken.
    if (::geteuid() == 0)
        QSKIP("permissions do not stop root");
    QTemporaryDir directory;
    QVERIFY(QDir(directory.path()).mkdir("locked"));
    const QString path = directory.filePath("locked/main.cpp");
    QVERIFY(writeFile(path, "a\n"));
    // The directory can be read and entered but takes no new entry. A new file to rename is then
    // impossible, while the existing file can still be written, and the unchanged inode shows that
    // this was done.
    QVERIFY(QFile::setPermissions(directory.filePath("locked"),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const ino_t before = inode(path);

    MainWindow window;
    QVERIFY(window.openFile(path));
    type(window, "b\n");
    // The result is kept and the directory unlocked before anything is checked, because a failing
    // check leaves the function and the temporary directory could not be removed.
    const bool saved = window.saveCurrentOpenedSourceFilePath();
    QFile::setPermissions(directory.filePath("locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY2(saved, qPrintable(status(window)));
    QCOMPARE(readAll(path), QByteArray("a\nb\n"));
    QCOMPARE(inode(path), before);
}

// A save that cannot succeed must leave the edits in the editor, say why, and write no trace line
// that claims success.
void MainWindowTest::failedSaveKeepsTheEditor()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("main.cpp");
    const QString other = directory.filePath("other.cpp");
    QVERIFY(writeFile(path, "a\n"));
    QVERIFY(writeFile(other, "other\n"));

    MainWindow window;
    QVERIFY(window.openFile(path));
    type(window, "unsaved");
    // A directory now stands where the file was: nothing can be written there.
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir(directory.path()).mkdir("main.cpp"));

    DebugLog log;
    QObject scope;
    // The missing file is noticed first and leads to a question. Answering Save goes on to the
    // write, and that is the step which fails.
    auto question = answerMessageBox(&scope, QMessageBox::Save); // overwrite
    ui(window)->actionSave->trigger();
    QVERIFY(question->shown);
    QVERIFY2(status(window).startsWith("Could not save " + path), qPrintable(status(window)));
    // The message has to carry the cause of the failure, not the text Qt gives when it knows none.
    QVERIFY(!status(window).contains("Unknown error"));
    QVERIFY(log.lines.filter("Changes to file saved").isEmpty());
    QVERIFY(changed(window));

    // The edits stay in their tab while another file is looked at.
    QVERIFY(window.openFile(other));
    // Opening the file again only switches to its tab. If it were read from disk, the directory
    // there would be refused and the edits would be out of reach.
    QVERIFY(window.openFile(path));
    QCOMPARE(openPath(window), path);
    QCOMPARE(ui(window)->textEdit->toPlainText(), QStringLiteral("a\nunsaved"));
    QVERIFY(changed(window));
    QCOMPARE(ui(window)->textEditorTabs->tabText(0), QStringLiteral("main.cpp [deleted] *"));
    // The directory is still empty, so the attempt did not leave a temporary file inside it.
    QVERIFY(entries(directory.filePath("main.cpp")).isEmpty());
}

// A full disk, a quota or a size limit: the user reads the system's reason.
void MainWindowTest::failedSaveGivesTheSystemsReason()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("main.cpp");
    QVERIFY(writeFile(path, "a\n"));
    MainWindow window;
    QVERIFY(window.openFile(path));
    // Far more than the limit of 4096 bytes set below, so the write fails part of the way and not
    // at the opening of the file.
    type(window, QString(200000, QLatin1Char('x')));

    bool saved = false;
    {
        // The limit holds for this block only, so that it covers the save and nothing the test
        // writes afterwards.
        const FileSizeLimit limit(4096);
        QVERIFY(limit.isSet());
        saved = window.saveCurrentOpenedSourceFilePath();
    }

    QVERIFY(!saved);
    QVERIFY2(status(window).contains("File too large"), qPrintable(status(window)));
    // The old contents survive because the new text went to another file first, and that file is
    // gone too.
    QCOMPARE(readAll(path), QByteArray("a\n"));
    QCOMPARE(entries(directory.path()), QStringList{"main.cpp"});
}
// Watches the inode: since each save replaces the file, an unchanged number proves that nothing
// was written. It is checked after a change of tabs, after a second save and after an undone edit.
void MainWindowTest::unchangedFileIsNeverRewritten()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("main.cpp");
    const QString other = directory.filePath("other.cpp");
    QVERIFY(writeFile(path, "/* a */ int main();\n"));
    QVERIFY(writeFile(other, ""));

    MainWindow window;
    DebugLog log;
    QVERIFY(window.openFile(path));
    // Whatever colouring was deferred has ended.
    CX_TRY_VERIFY_WITH_TIMEOUT(highlighter(window)->isUpToDate(), 10000);
    ino_t written = inode(path);
    QVERIFY(window.openFile(other));
    QVERIFY(window.openFile(path));
    QCOMPARE(inode(path), written);

    // Saved once, then not again until it changes.
    type(window, "x");
    ui(window)->actionSave->trigger();
    // The first save does write, so the inode is read again for the comparisons that follow.
    QVERIFY(inode(path) != written);
    written = inode(path);
    ui(window)->actionSave->trigger();
    QVERIFY(window.openFile(other));
    QCOMPARE(inode(path), written);
    // The same count taken from the trace: two triggers of Save, one save.
    QCOMPARE(log.lines.filter("Changes to file saved").size(), 1);

    // An edit undone again leaves nothing to save.
    QVERIFY(window.openFile(path));
    type(window, "y");
    ui(window)->textEdit->undo();
    // The edit mark follows the document's saved state, so undoing back to it counts as unchanged.
    QVERIFY(!changed(window));
    QVERIFY(window.openFile(other));
    QCOMPARE(inode(path), written);
}

void MainWindowTest::deletedFileIsNotBroughtBack_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saved");  // what saveCurrentOpenedSourceFilePath says
    QTest::addColumn<bool>("exists"); // the file afterwards
    QTest::addColumn<bool>("stillOpen");

    // With Cancel the caller must not go on, so the result is false and the edits stay in their
    // tab.
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false << true;
    QTest::newRow("save again") << int(QMessageBox::Save) << true << true << true;
    // Discard counts as success although nothing was written: no unsaved edit is left, and the tab
    // is closed.
    QTest::newRow("discard") << int(QMessageBox::Discard) << true << false << false;
}

// A save that would bring back a deleted file asks first, and never reports success for
// what it did not write.
void MainWindowTest::deletedFileIsNotBroughtBack()
{
    QFETCH(int, answer);
    QFETCH(bool, saved);
    QFETCH(bool, exists);
    QFETCH(bool, stillOpen);

    QTemporaryDir directory;
    const QString path = directory.filePath("main.cpp");
    QVERIFY(writeFile(path, "a\n"));
    // Sets 0600, so that a file written again after its deletion can be checked for the mode it
    // had before.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    MainWindow window;
    QVERIFY(window.openFile(path));
    type(window, "b");
    // Removed without letting the event loop run, so it is the save itself that has to notice.
    QVERIFY(QFile::remove(path));

    QObject scope;
    auto question = answerMessageBox(&scope, QMessageBox::StandardButton(answer));
    QCOMPARE(window.saveCurrentOpenedSourceFilePath(), saved);
    QVERIFY(question->shown);
    QVERIFY2(question->text.contains(path) && question->text.contains("deleted"),
             qPrintable(question->text));
    QCOMPARE(QFileInfo::exists(path), exists);
    if (exists) {
        QCOMPARE(readAll(path), QByteArray("a\nb"));
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        // The old file can no longer be asked for its mode, so the editor must have kept it from
        // the time of loading or saving.
        QCOMPARE(status.st_mode & 0777, mode_t(0600));
    }
    // Both are true or false together: only Discard closes the file.
    QCOMPARE(openPath(window) == path, stillOpen);
    if (!saved)
        QVERIFY2(status(window).contains("was not saved"), qPrintable(status(window)));
}
void MainWindowTest::closingAsksOnceNamingEveryUnsavedFile_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("written");

    QTest::newRow("save all") << int(QMessageBox::Save) << true << true;
    QTest::newRow("discard") << int(QMessageBox::Discard) << true << false;
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false;
}

// The unsaved files are in tabs behind the current one, which is clean. The question has to look
// at every document and name only the modified ones, by their path in the project.
void MainWindowTest::closingAsksOnceNamingEveryUnsavedFile()
{
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(bool, written);

    QTemporaryDir directory;
    QVERIFY(QDir(directory.path()).mkpath("src"));
    const QString first = directory.filePath("main.cpp");
    const QString second = directory.filePath("src/shape.h");
    const QString clean = directory.filePath("clean.cpp");
    QVERIFY(writeFile(first, "a\n") && writeFile(second, "b\n") && writeFile(clean, "c\n"));
    MainWindow window;
    window.presenterDidProjectUpdate(nullptr, projectAt("demo", directory.path()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.openFile(first));
    type(window, "1");
    QVERIFY(window.openFile(second));
    type(window, "2");
    QVERIFY(window.openFile(clean));

    QObject scope;
    auto question = answerMessageBox(&scope, QMessageBox::StandardButton(answer));
    // Quit closes the window, and the question runs inside this call.
    ui(window)->actionQuit->trigger();
    QVERIFY(question->shown);
    QVERIFY2(question->text.contains("main.cpp") && question->text.contains("src/shape.h") &&
                 !question->text.contains("clean.cpp"),
             qPrintable(question->text));
    // The flags are compared as a set; their order in the dialog is left to the platform.
    QCOMPARE(question->buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    QCOMPARE(window.isVisible(), !closed);
    // Discard and Cancel both leave the disk as it was. They differ in whether the window is still
    // open.
    QCOMPARE(readAll(first), written ? QByteArray("a\n1") : QByteArray("a\n"));
    QCOMPARE(readAll(second), written ? QByteArray("b\n2") : QByteArray("b\n"));
}
void MainWindowTest::closingAfterAFailedSaveStaysOpen()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("main.cpp");
    QVERIFY(writeFile(path, "a\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.openFile(path));
    type(window, "b\n");
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir(directory.path()).mkdir("main.cpp"));

    // Save all, then overwrite what stands there now: that fails, and the window stays.
    QObject scope;
    // The answers are used in order: the first for the unsaved files at closing, the second for
    // the deleted file that is to be written again.
    auto questions = answerMessageBoxes(&scope, {QMessageBox::Save, QMessageBox::Save});
    window.close();
    QCOMPARE(questions->size(), 2);
    // One failed save is enough to keep the window open, otherwise the edits would be lost with
    // it.
    QVERIFY(window.isVisible());
    QVERIFY2(status(window).contains("Could not save " + path), qPrintable(status(window)));
    QCOMPARE(ui(window)->textEdit->toPlainText(), QStringLiteral("a\nb\n"));
}
// Another program's hand on an open file: a checkout, a formatter, a deletion, a move.
void MainWindowTest::diskChangesReachTheEditor_data()
{
    QTest::addColumn<QString>("change"); // replace, rewrite, delete, move
    QTest::addColumn<bool>("edits");
    QTest::addColumn<int>("answer");    // to the question, when one comes
    QTest::addColumn<QString>("shown"); // the editor's text afterwards; empty: closed

    // The text that the test writes to the disk, and the text the editor holds with the user's
    // addition. The latter has no final line end, as the typed part has none.
    const QString disk = "int a;\nint b = 2;\nint c;\n";
    const QString mine = "int a;\nint b;\nint c;\n// mine";
    QTest::newRow("replaced, no edits: reloaded")
        << "replace" << false << int(QMessageBox::NoButton) << disk;
    QTest::newRow("rewritten in place, no edits: reloaded")
        << "rewrite" << false << int(QMessageBox::NoButton) << disk;
    QTest::newRow("replaced, edits, reload") << "replace" << true << int(QMessageBox::Yes) << disk;
    QTest::newRow("replaced, edits, keep") << "replace" << true << int(QMessageBox::No) << mine;
    QTest::newRow("deleted, no edits: closed")
        << "delete" << false << int(QMessageBox::NoButton) << "";
    QTest::newRow("moved away, no edits: closed")
        << "move" << false << int(QMessageBox::NoButton) << "";
    QTest::newRow("deleted, edits: kept") << "delete" << true << int(QMessageBox::NoButton) << mine;
}

// Changes the file from outside, waits for the one report that must come of it, and then checks
// the branch of the row: closed, kept with edits, kept knowingly or reloaded.
void MainWindowTest::diskChangesReachTheEditor()
{
    QFETCH(QString, change);
    QFETCH(bool, edits);
    QFETCH(int, answer);
    QFETCH(QString, shown);
    const QString mine = "int a;\nint b;\nint c;\n// mine";

    QTemporaryDir directory;
    const QString path = directory.filePath("main.cpp");
    const QString other = directory.filePath("other.cpp");
    QVERIFY(writeFile(path, "int a;\nint b;\nint c;\n"));
    QVERIFY(writeFile(other, "other\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Opened first, so that another tab is left to show when the changed file's tab is closed.
    QVERIFY(window.openFile(other));
    QVERIFY(window.openFile(path));
    window.moveToLine(3);
    if (edits) {
        type(window, "// mine");
        window.moveToLine(3);
    }

    // On the heap so that it can be ended early: the deletion case needs its answers for other
    // dialogs later on.
    auto scope = std::make_unique<QObject>();
    auto question = answerMessageBox(scope.get(), QMessageBox::StandardButton(answer));
    // The watch reports each new version on disk once; the window has acted on the report
    // (asked, reloaded, closed) by the time the spies hear of it.
    CXOpenDocuments *documents = presenter(window)->editorSession->openDocuments();
    // Connected after the window was built, and Qt calls receivers in the order of connection. The
    // window has therefore acted by the time a count goes up.
    QSignalSpy changedOnDisk(documents, &CXOpenDocuments::documentChangedOnDisk);
    QSignalSpy missingOnDisk(documents, &CXOpenDocuments::documentMissingOnDisk);
    const QByteArray newText("int a;\nint b = 2;\nint c;\n");
    if (change == "replace") {
        QVERIFY(replaceFile(path, newText));
    } else if (change == "rewrite") {
        // Written over in place with one write, as a formatter does; the new text is longer,
        // so no truncation (a version of its own, empty) comes first.
        QFile file(path);
        // Opened for reading and writing, because opening for writing alone would empty the file
        // first.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(newText), qint64(newText.size()));
        file.close();
    } else if (change == "delete") {
        QVERIFY(QFile::remove(path));
    } else {
        QVERIFY(QFile::rename(path, directory.filePath("elsewhere.cpp")));
    }
    // A change and a disappearance are counted together, so a deletion that was reported as both
    // would be noticed.
    const auto reports = [&] { return changedOnDisk.count() + missingOnDisk.count(); };
    CX_TRY_VERIFY_WITH_TIMEOUT(reports() > 0, 15000);
    // Nothing more comes of it: a look at the disk now finds no newer version to report.
    documents->checkNow();
    QCOMPARE(reports(), 1);
    // A question may appear only in the rows that hold an answer. Without unsaved edits the reload
    // or the closing is silent, and a deletion with edits does not ask either at this point.
    QCOMPARE(question->shown, answer != int(QMessageBox::NoButton));

    if (shown.isEmpty()) {
        QCOMPARE(missingOnDisk.count(), 1);
        QCOMPARE(ui(window)->textEditorTabs->count(), 1);
        QCOMPARE(openPath(window), other);
        QVERIFY2(status(window).contains(path), qPrintable(status(window)));
        return;
    }
    QCOMPARE(ui(window)->textEdit->toPlainText(), shown);
    QCOMPARE(openPath(window), path);
    QCOMPARE(cursorLine(window), 3);

    if (change == "delete") {
        // The edits stay while the user looks at another file; closing asks where to go.
        QCOMPARE(missingOnDisk.count(), 1);
        QVERIFY2(tabTitle(window).contains("[deleted]"), qPrintable(tabTitle(window)));
        QVERIFY(window.openFile(other));
        QVERIFY(!QFileInfo::exists(path));
        // Takes the first answer away. It would otherwise still be waiting and could take one of
        // the next two dialogs.
        scope.reset();
        QObject closing;
        // The first Save is for the unsaved file, the second for bringing back what was deleted.
        auto questions = answerMessageBoxes(&closing, {QMessageBox::Save, QMessageBox::Save});
        window.close();
        QCOMPARE(questions->size(), 2);
        QVERIFY2(questions->at(1).text.contains("deleted"), qPrintable(questions->at(1).text));
        QCOMPARE(readAll(path), mine.toUtf8());
        QVERIFY(!window.isVisible());
    } else if (answer == int(QMessageBox::No)) {
        // Kept knowingly: the next save overwrites without asking again.
        QVERIFY(window.saveCurrentOpenedSourceFilePath());
        QCOMPARE(readAll(path), mine.toUtf8());
    } else {
        // Reloaded: nothing unsaved, one undo brings the editor's text back.
        QVERIFY(!changed(window));
        // The reload is a single step in the undo history. Undo returns the text from before it,
        // with the user's addition where there was one.
        ui(window)->textEdit->undo();
        QCOMPARE(ui(window)->textEdit->toPlainText(),
                 edits ? mine : QString("int a;\nint b;\nint c;\n"));
    }
}

// A change on disk that the watch has not reported yet is still never overwritten silently.
void MainWindowTest::saveAsksWhenTheFileChangedBehindIt_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QByteArray>("disk");
    QTest::addColumn<QString>("shown");

    QTest::newRow("overwrite") << int(QMessageBox::Save) << true << QByteArray("a\nmine")
                               << "a\nmine";
    // The result is true because the editor and the disk agree after the reload and nothing is
    // left unsaved.
    QTest::newRow("reload") << int(QMessageBox::Discard) << true << QByteArray("theirs\n")
                            << "theirs\n";
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << QByteArray("theirs\n")
                            << "a\nmine";
}

// The event loop does not run between the outside change and the save, so the watch cannot have
// reported it. The save must compare the file with what was loaded.
void MainWindowTest::saveAsksWhenTheFileChangedBehindIt()
{
    QFETCH(int, answer);
    QFETCH(bool, saved);
    QFETCH(QByteArray, disk);
    QFETCH(QString, shown);

    QTemporaryDir directory;
    const QString path = directory.filePath("main.cpp");
    QVERIFY(writeFile(path, "a\n"));
    MainWindow window;
    QVERIFY(window.openFile(path));
    type(window, "mine");
    QVERIFY(writeFile(path, "theirs\n"));

    QObject scope;
    auto question = answerMessageBox(&scope, QMessageBox::StandardButton(answer));
    QCOMPARE(window.saveCurrentOpenedSourceFilePath(), saved);
    QVERIFY(question->shown);
    QVERIFY2(question->text.contains("changed on disk"), qPrintable(question->text));
    QCOMPARE(readAll(path), disk);
    QCOMPARE(ui(window)->textEdit->toPlainText(), shown);
}

// One editor widget shows the document of the chosen tab. The text, undo history, cursor and
// scroll position belong to the tab and must survive a visit to another one.
void MainWindowTest::tabsKeepEachFilesTextUndoAndView()
{
    QTemporaryDir directory;
    const QString first = directory.filePath("first.cpp");
    const QString second = directory.filePath("second.cpp");
    QString lines;
    for (int line = 1; line <= 300; ++line)
        lines += QStringLiteral("int line%1;\n").arg(line);
    QVERIFY(writeFile(first, lines.toUtf8()) && writeFile(second, "second\n"));

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.openFile(first));
    window.moveToLine(250);
    ui(window)->textEdit->setFocus();
    QTest::keyClicks(ui(window)->textEdit, "edit");
    // Taken after the typing, since the editor may scroll to show the cursor.
    const int scrolled = ui(window)->textEdit->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    // The address is compared later. The same document object means that it was put back, not
    // loaded again with equal text.
    QTextDocument *firstDocument = ui(window)->textEdit->document();

    QVERIFY(window.openFile(second));
    QCOMPARE(ui(window)->textEditorTabs->count(), 2);
    QCOMPARE(ui(window)->textEdit->toPlainText(), QStringLiteral("second\n"));
    QVERIFY(!changed(window));
    // Leaving a tab saves nothing.
    QCOMPARE(readAll(first), lines.toUtf8());
    QCOMPARE(tabTitle(window), QStringLiteral("second.cpp"));
    QCOMPARE(ui(window)->textEditorTabs->tabText(0), QStringLiteral("first.cpp *"));

    // Back by clicking its tab: the same document, cursor, scroll position and undo.
    QTabBar *bar = ui(window)->textEditorTabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    QCOMPARE(ui(window)->textEdit->document(), firstDocument);
    QCOMPARE(cursorLine(window), 250);
    QCOMPARE(ui(window)->textEdit->verticalScrollBar()->value(), scrolled);
    QVERIFY(changed(window));
    QVERIFY(ui(window)->textEdit->document()->isUndoAvailable());
    // The four letters were typed in one go and make one undo step, which leads back to the saved
    // state.
    ui(window)->textEdit->undo();
    QVERIFY(!changed(window));
    QCOMPARE(ui(window)->textEdit->toPlainText(), lines);

    // Clicking the file again switches to its tab and never reloads it.
    type(window, "again");
    QVERIFY(window.openFile(first));
    QCOMPARE(ui(window)->textEditorTabs->count(), 2);
    QVERIFY(ui(window)->textEdit->toPlainText().endsWith("again"));

    // Ctrl+Tab and Ctrl+Shift+Tab go round the tabs.
    QTest::keyClick(ui(window)->textEdit, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(openPath(window), second);
    // Qt delivers Shift+Tab as a key of its own, Key_Backtab, together with the Shift modifier.
    QTest::keyClick(ui(window)->textEdit, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(openPath(window), first);
}

// A tab shows its last folder only while another open file has the same name. So the first tab's
// title changes when the second file opens, and goes back when that one closes.
void MainWindowTest::sameNamedFilesShowTheirFolders()
{
    QTemporaryDir directory;
    QVERIFY(QDir(directory.path()).mkpath("src/node") &&
            QDir(directory.path()).mkpath("src/detail"));
    const QString node = directory.filePath("src/node/impl.h");
    const QString detail = directory.filePath("src/detail/impl.h");
    QVERIFY(writeFile(node, "node\n") && writeFile(detail, "detail\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(window.openFile(node));
    QCOMPARE(tabTitle(window), QStringLiteral("impl.h"));
    QVERIFY(window.openFile(detail));
    QTabWidget *tabs = ui(window)->textEditorTabs;
    QCOMPARE(tabs->tabText(0), QStringLiteral("node/impl.h"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("detail/impl.h"));
    // The tooltip has the full path, also when the title is short.
    QCOMPARE(tabs->tabToolTip(1), detail);
    QTest::keyClick(ui(window)->textEdit, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("impl.h"));
}

void MainWindowTest::saveAllSavesEveryModifiedFile()
{
    QTemporaryDir directory;
    const QString first = directory.filePath("first.cpp");
    const QString second = directory.filePath("second.cpp");
    const QString clean = directory.filePath("clean.cpp");
    QVERIFY(writeFile(first, "1\n") && writeFile(second, "2\n") && writeFile(clean, "3\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(window.openFile(first));
    type(window, "a");
    QVERIFY(window.openFile(second));
    type(window, "b");
    QVERIFY(window.openFile(clean));
    const ino_t untouched = inode(clean);
    // Every modified document is saved, whichever tab is in front; the current one is unchanged
    // here. The inode shows that it was not written along with the others.
    QTest::keyClick(ui(window)->textEdit, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(readAll(first), QByteArray("1\na"));
    QCOMPARE(readAll(second), QByteArray("2\nb"));
    QCOMPARE(inode(clean), untouched);
    // The star at the end of a title marks unsaved edits, so no tab may still have it.
    for (int tab = 0; tab < ui(window)->textEditorTabs->count(); ++tab)
        QVERIFY(!ui(window)->textEditorTabs->tabText(tab).endsWith("*"));
}

void MainWindowTest::closingATabAsksAboutItsEdits_data()
{
    QTest::addColumn<QString>("how"); // "ctrl+w", "middle click"
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QByteArray>("disk");

    QTest::newRow("ctrl+w, save") << "ctrl+w" << int(QMessageBox::Save) << true
                                  << QByteArray("a\nedit");
    QTest::newRow("ctrl+w, discard")
        << "ctrl+w" << int(QMessageBox::Discard) << true << QByteArray("a\n");
    QTest::newRow("middle click, cancel")
        << "middle click" << int(QMessageBox::Cancel) << false << QByteArray("a\n");
}

// The question must name the file and close, save or keep only that tab. The result is checked on
// the tabs, on the file shown and on the disk.
void MainWindowTest::closingATabAsksAboutItsEdits()
{
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(QByteArray, disk);

    QTemporaryDir directory;
    const QString path = directory.filePath("main.cpp");
    const QString other = directory.filePath("other.cpp");
    QVERIFY(writeFile(path, "a\n") && writeFile(other, "o\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The other file comes first and has tab 0; the edited one has tab 1, which the middle click
    // aims at.
    QVERIFY(window.openFile(other));
    QVERIFY(window.openFile(path));
    type(window, "edit");

    QObject scope;
    auto question = answerMessageBox(&scope, QMessageBox::StandardButton(answer));
    QTabBar *bar = ui(window)->textEditorTabs->tabBar();
    if (how == "ctrl+w")
        QTest::keyClick(ui(window)->textEdit, Qt::Key_W, Qt::ControlModifier);
    else
        QTest::mouseClick(bar, Qt::MiddleButton, {}, bar->tabRect(1).center());
    QVERIFY(question->shown);
    QVERIFY2(question->text.contains(path), qPrintable(question->text));
    QCOMPARE(ui(window)->textEditorTabs->count(), closed ? 1 : 2);
    QCOMPARE(openPath(window), closed ? other : path);
    QCOMPARE(readAll(path), disk);

    // A tab without edits closes at once.
    auto none = closeAnyDialog(&scope);
    // Tab 0 is the unedited file whether or not the edited tab was closed before, so the same
    // click fits every row.
    QTest::mouseClick(bar, Qt::MiddleButton, {}, bar->tabRect(0).center());
    QVERIFY(!*none);
}

void MainWindowTest::findInTheFile_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<bool>("regularExpression");
    QTest::addColumn<QStringList>("found"); // every match, in order

    const bool no = false;
    const bool yes = true;
    // The text below holds five matches without regard to case: Shape, shape, the end of myShape,
    // the start of Shapes, and SHAPE.
    QTest::newRow("case ignored") << "Shape" << no << no << no
                                  << QStringList{"Shape", "shape", "Shape", "Shape", "SHAPE"};
    QTest::newRow("case sensitive")
        << "Shape" << yes << no << no << QStringList{"Shape", "Shape", "Shape"};
    // myShape and Shapes drop out, as a letter touches the match on one side.
    QTest::newRow("whole word") << "shape" << no << yes << no
                                << QStringList{"Shape", "shape", "SHAPE"};
    // The point is an ordinary character here, so axb on the same line is not found. The next row
    // finds it with the same pattern as an expression.
    QTest::newRow("literal text") << "a.b" << no << no << no << QStringList{"a.b"};
    QTest::newRow("regular expression") << "a.b" << no << no << yes << QStringList{"a.b", "axb"};
    QTest::newRow("regular expression, whole word")
        << "[a-z]+Shape" << yes << yes << yes << QStringList{"myShape"};
}

void MainWindowTest::findInTheFile()
{
    QFETCH(QString, pattern);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, wholeWord);
    QFETCH(bool, regularExpression);
    QFETCH(QStringList, found);

    QTemporaryDir directory;
    const QString path = directory.filePath("main.cpp");
    QVERIFY(writeFile(path, "Shape shape myShape;\na.b axb\nShapes SHAPE\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(window.openFile(path));
    // The options are set before the pattern is typed, so that only one combination has been
    // searched when the marks are counted.
    window.findChild<QAbstractButton *>("findCaseSensitiveButton")->setChecked(caseSensitive);
    window.findChild<QAbstractButton *>("findWholeWordButton")->setChecked(wholeWord);
    window.findChild<QAbstractButton *>("findRegularExpressionButton")
        ->setChecked(regularExpression);
    QTest::keyClick(ui(window)->textEdit, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(ui(window)->textEditSearchLineEdit->hasFocus());
    QTest::keyClicks(ui(window)->textEditSearchLineEdit, pattern);

    // Every match is marked in the editor.
    QTRY_COMPARE(editor(window)->selectionLayer(CodeEditor::Layer::FindMatches).size(),
                 found.size());
    QStringList marked;
    // Each mark carries a cursor over its match, so the marked text can be read from the editor's
    // layer, in document order.
    for (const auto &selection : editor(window)->selectionLayer(CodeEditor::Layer::FindMatches))
        marked << selection.cursor.selectedText();
    QCOMPARE(marked, found);

    // Return walks them and comes round; Shift+Return goes back.
    QStringList walked;
    // One step more than there are matches: with 5 matches Return is pressed 6 times, and the last
    // press must select the first match again.
    for (int step = 0; step <= found.size(); ++step) {
        QTest::keyClick(ui(window)->textEditSearchLineEdit, Qt::Key_Return);
        walked << editor(window)->textCursor().selectedText();
    }
    QCOMPARE(walked, found + QStringList{found.first()});
    // The first match is selected at this point, so going back has to come round to the last.
    QTest::keyClick(ui(window)->textEditSearchLineEdit, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(editor(window)->textCursor().selectedText(), found.last());
}

void MainWindowTest::replaceAllIsOneUndoStep()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("main.cpp");
    // recount contains the searched word. With the whole-word option it must stay as it is.
    const QByteArray before("int count = 0;\ncount++;\nreturn count + recount;\n");
    QVERIFY(writeFile(path, before));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(window.openFile(path));
    window.findChild<QAbstractButton *>("findWholeWordButton")->setChecked(true);
    ui(window)->textEditSearchLineEdit->setText("count");
    auto *replace = window.findChild<QLineEdit *>("replaceLineEdit");
    QVERIFY(replace);
    replace->setText("total");
    QTest::mouseClick(window.findChild<QAbstractButton *>("replaceAllButton"), Qt::LeftButton);
    QCOMPARE(ui(window)->textEdit->toPlainText(),
             QStringLiteral("int total = 0;\ntotal++;\nreturn total + recount;\n"));
    QVERIFY(changed(window));
    // Three replacements go with one undo, and the document counts as unmodified again.
    ui(window)->textEdit->undo();
    QCOMPARE(ui(window)->textEdit->toPlainText().toUtf8(), before);
    QVERIFY(!changed(window));

    // Replace takes the match found, then goes to the next; groups stand for \1.
    window.findChild<QAbstractButton *>("findRegularExpressionButton")->setChecked(true);
    // The group is optional. For a plain count it matched nothing, so \1 is empty and the
    // replacement "n\1" becomes "n". The whole-word option is still on from above.
    ui(window)->textEditSearchLineEdit->setText("(re)?count");
    replace->setText("n\\1");
    // The walk starts at the top, so that Return selects the first match and Replace has something
    // to replace.
    editor(window)->moveCursor(QTextCursor::Start);
    QTest::keyClick(ui(window)->textEditSearchLineEdit, Qt::Key_Return);
    QTest::mouseClick(window.findChild<QAbstractButton *>("replaceButton"), Qt::LeftButton);
    QVERIFY(ui(window)->textEdit->toPlainText().startsWith("int n = 0;\ncount++;"));
    QCOMPARE(editor(window)->textCursor().selectedText(), QStringLiteral("count"));

    // An invalid expression says why and finds nothing.
    ui(window)->textEditSearchLineEdit->setText("(unclosed");
    // The message comes from the change of the field alone; Return is not pressed.
    QVERIFY2(status(window).contains("Invalid regular expression"), qPrintable(status(window)));
    QVERIFY(editor(window)->selectionLayer(CodeEditor::Layer::FindMatches).isEmpty());
}

void MainWindowTest::undoingReplaceAllKeepsThePlace_data()
{
    // The lines (zero-based) that hold the word, and the line the cursor is on.
    QTest::addColumn<int>("firstMatch");
    QTest::addColumn<int>("lastMatch");
    QTest::addColumn<int>("cursorLine");
    QTest::addColumn<bool>("viewStays");

    QTest::newRow("changes around the cursor") << 195 << 205 << 200 << true;
    QTest::newRow("changes far above") << 40 << 60 << 300 << false;
    QTest::newRow("changes far below") << 350 << 390 << 100 << false;
}

// After an undo of many changes the user must see what was undone: the cursor goes to the first
// changed line and into view, and the scroll position is kept where that line was visible anyway.
void MainWindowTest::undoingReplaceAllKeepsThePlace()
{
    QFETCH(int, firstMatch);
    QFETCH(int, lastMatch);
    QFETCH(int, cursorLine);
    QFETCH(bool, viewStays);

    QTemporaryDir directory;
    const QString path = directory.filePath("main.cpp");
    QByteArray text;
    for (int line = 0; line < 400; ++line)
        text +=
            line >= firstMatch && line <= lastMatch ? "int old_name = 1;\n" : "int other = 2;\n";
    QVERIFY(writeFile(path, text));
    MainWindow window;
    window.resize(1200, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(window.openFile(path));
    CodeEditor *codeEditor = editor(window);
    // The test's line numbers start at 0, the editor's at 1.
    codeEditor->moveCursorTo(cursorLine + 1, 1);
    codeEditor->centerCursor();
    const int scroll = codeEditor->verticalScrollBar()->value();

    ui(window)->textEditSearchLineEdit->setText("old_name");
    window.findChild<QLineEdit *>("replaceLineEdit")->setText("new_name");
    QTest::mouseClick(window.findChild<QAbstractButton *>("replaceAllButton"), Qt::LeftButton);
    QVERIFY(codeEditor->toPlainText().contains("new_name"));
    // Replace All may have moved the cursor and the view. Both are put back, so that undo starts
    // from the remembered place.
    codeEditor->moveCursorTo(cursorLine + 1, 1);
    codeEditor->verticalScrollBar()->setValue(scroll);

    codeEditor->setFocus();
    QTest::keyClick(codeEditor, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(codeEditor->toPlainText().toUtf8(), text);
    // The cursor is at the first change, and it is in view.
    QCOMPARE(codeEditor->textCursor().blockNumber(), firstMatch);
    // Being on the right line is not enough, the cursor's rectangle must lie within the visible
    // part.
    QVERIFY(codeEditor->viewport()->rect().contains(codeEditor->cursorRect()));
    if (viewStays)
        QCOMPARE(codeEditor->verticalScrollBar()->value(), scroll);

    // Redo comes back to the same place.
    QTest::keyClick(codeEditor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(codeEditor->toPlainText().contains("new_name"));
    QCOMPARE(codeEditor->textCursor().blockNumber(), firstMatch);
    QVERIFY(codeEditor->viewport()->rect().contains(codeEditor->cursorRect()));
}

void MainWindowTest::panesAreReadableAtEverySize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("small window") << QSize(889, 561);
    QTest::newRow("large window") << QSize(1600, 1000);
}

// Checks the shares of the panes at the form's own size and at a large one, so that fixed pixel
// sizes would be noticed. The bounds leave some room around the intended shares.
void MainWindowTest::panesAreReadableAtEverySize()
{
    QFETCH(QSize, size);
    MainWindow window;
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), size);
    // The file browser and search side gets about 28 % of the width, the panes below the
    // editor about 30 % of the height.
    const int left = ui(window)->splitter->widget(0)->width();
    QVERIFY2(left >= window.width() / 4, qPrintable(QString::number(left)));
    QVERIFY2(left <= window.width() / 3, qPrintable(QString::number(left)));
    const int below = ui(window)->splitter_3->widget(1)->height();
    QVERIFY2(below >= window.height() / 4, qPrintable(QString::number(below)));
    QVERIFY2(below <= window.height() * 35 / 100, qPrintable(QString::number(below)));
    const int output = ui(window)->output->height();
    QVERIFY2(output >= window.height() / 5, qPrintable(QString::number(output)));
    // The stack and the variables have headings.
    QStringList headings;
    // Only visible labels count: a heading that exists but is covered by another page would not
    // help the user.
    for (const QLabel *label : window.findChildren<QLabel *>())
        if (label->isVisible())
            headings << label->text();
    QVERIFY(headings.contains("Call Stack"));
    QVERIFY(headings.contains("Variables"));
}

// The width of each case is given as a sample text and not in pixels, since the font differs from
// machine to machine. The expected start and end are given, and what is between them is left open.
void MainWindowTest::rowsLoseTheMiddleOfTheirPath_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("pathLength");
    // The pane is as wide as this text, and the row shown starts and ends so.
    QTest::addColumn<QString>("room");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");

    const QString search = "include/yaml-cpp/node/detail/exceptions.h:46:  throw BadSubscript();";
    // The path ends at the first colon, after 41 characters here. The delegate is told this number
    // and does not look for it.
    const int searchPath = search.indexOf(':');
    QTest::newRow("a search row keeps its name, line and text")
        << search << searchPath << "include/yam/exceptions.h:46:  throw BadSubscript();"
        << "include/"
        << "\u2026/exceptions.h:46:  throw BadSubscript();";
    const QString stack = "src/very/deep/folder/of/the/project/log.h:31  Logger::write(int)";
    QTest::newRow("a stack row keeps its name, line and function")
        << stack << int(stack.indexOf(':')) << "src/very/deep/log.h:31  Logger::write(int)"
        << "src/"
        << "\u2026/log.h:31  Logger::write(int)";
    QTest::newRow("no room for folders: the name and line come first")
        << search << searchPath << "exceptions.h:46:  throw Bad"
        << "exceptions.h:46:  "
        << "\u2026";
    // A length of 0 says that the row has no path to shorten, so the middle of the whole text is
    // cut.
    QTest::newRow("a row without a path is cut in its middle")
        << QString(200, 'x') + "end" << 0 << QString(40, 'x') << "x"
        << "end";
    // Two blanks wider than the row, so that rounding in the width of the text cannot cause a cut.
    QTest::newRow("a row that fits is whole")
        << search << searchPath << search + "  " << search << search;
}

void MainWindowTest::rowsLoseTheMiddleOfTheirPath()
{
    QFETCH(QString, row);
    QFETCH(int, pathLength);
    QFETCH(QString, room);
    QFETCH(QString, start);
    QFETCH(QString, end);
    const QFontMetrics metrics(QApplication::font());
    const int width = metrics.horizontalAdvance(room);
    const QString shown = PathElidingDelegate::elided(row, pathLength, metrics, width);
    QVERIFY2(shown.startsWith(start), qPrintable(shown));
    QVERIFY2(shown.endsWith(end), qPrintable(shown));
    // Whatever is left out, the result must fit. The view would cut a longer text again at its
    // end.
    QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(shown));
}

// Two windows one after the other stand for two runs of the editor. The sizes travel through the
// user's settings file beside the project file.
void MainWindowTest::paneSizesAreKeptWithTheProject()
{
    QTemporaryDir directory;
    const QString settingsFile = directory.filePath("CorvexEditProject.cxproject.user");
    QList<int> moved;
    {
        MainWindow window;
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto project = projectAt("p", directory.path());
        // A project made by projectAt has no settings file. It is set before the project is handed
        // over, as the sizes are written there.
        project->settingsFilePath = settingsFile;
        presenter(window)->setProject(project);
        // The user drags the left pane wider.
        const QList<int> sizes = ui(window)->splitter->sizes();
        // What the left side gains the right side loses, so the sum is unchanged and the splitter
        // need not rescale.
        ui(window)->splitter->setSizes({sizes[0] + 150, sizes[1] - 150});
        // Read back, because the splitter may correct the wanted sizes to what the widgets allow.
        moved = ui(window)->splitter->sizes();
        // setSizes does not send this signal; a user's drag does, and the window saves the sizes
        // because of it.
        emit ui(window)->splitter->splitterMoved(moved[0], 1);
        CX_TRY_VERIFY_WITH_TIMEOUT(
            CXProjectSettings::read(settingsFile).windowLayout().contains("splitter"), 10000);
    }
    // The next time the project opens, the panes are as they were left.
    MainWindow window;
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto project = projectAt("p", directory.path());
    project->settingsFilePath = settingsFile;
    // Read before setProject, which applies the stored layout to the window.
    project->settings = CXProjectSettings::read(settingsFile);
    presenter(window)->setProject(project);
    // Both windows were resized to 1000 by 700. With another width the splitter would share the
    // space differently.
    QCOMPARE(ui(window)->splitter->sizes(), moved);
}

// Search results belong in the Search tab alone. To prove that nothing went to the output pane, a
// marker line is sent after the search and awaited, since the pane writes in the order of arrival.
void MainWindowTest::searchRowsStayInTheSearchTab()
{
    QTemporaryDir directory;
    QByteArray text;
    for (int line = 0; line < 50; ++line)
        text += "int needle_" + QByteArray::number(line) + " = 0;\n";
    QVERIFY(writeFile(directory.filePath("a.cpp"), text));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    presenter(window)->setProject(projectAt("p", directory.path()));
    cleanOutputNow(window);

    ui(window)->textSearchLineEdit->setText("needle");
    QTest::keyClick(ui(window)->textSearchLineEdit, Qt::Key_Return);
    CX_TRY_VERIFY_WITH_TIMEOUT(searchEnded(window), 30000);
    QCOMPARE(rows(ui(window)->textSearchListView).size(), 50);
    // Whatever the search wrote would be in the pane before a line written after it.
    presenter(window)->delegate->presenterDidGetProcessOutput(presenter(window).get(), "marker\n");
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("marker"), 10000);
    QVERIFY2(!outputText(window).contains("needle"), qPrintable(outputText(window)));
}

// The build prints the warning for each program the source belongs to, and the list has to join
// equal messages.
void MainWindowTest::aMessageCompiledTwiceIsListedOnce()
{
    // One source in two programs is compiled twice, with the same warning each time.
    QTemporaryDir directory;
    QVERIFY(writeFile(directory.filePath("CMakeLists.txt"),
                      "cmake_minimum_required(VERSION 3.16)\nproject(twice CXX)\n"
                      "add_compile_options(-Wall -Wextra)\n"
                      "add_executable(one one.cpp shared.cpp)\n"
                      "add_executable(two two.cpp shared.cpp)\n"));
    QVERIFY(writeFile(directory.filePath("one.cpp"),
                      "int shared();\nint main() { return shared(); }\n"));
    QVERIFY(writeFile(directory.filePath("two.cpp"),
                      "int shared();\nint main() { return shared(); }\n"));
    QVERIFY(writeFile(directory.filePath("shared.cpp"),
                      "int shared()\n{\n    int unused = 0;\n    return 0;\n}\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    presenter(window)->setProject(projectAt("twice", directory.path()));
    ui(window)->actionPerform_Diagnostics->trigger();
    CX_TRY_VERIFY_WITH_TIMEOUT(!rows(ui(window)->diagnosticsTabListView).isEmpty(), 120000);
    // One entry remains, although the output pane keeps both printed lines.
    const QStringList issues = rows(ui(window)->diagnosticsTabListView);
    QVERIFY2(issues.size() == 1 && issues.first().startsWith("shared.cpp:3:9: warning: unused"),
             qPrintable(issues.join('\n')));
    // Both compiles did say it.
    QCOMPARE(outputText(window).count("shared.cpp:3:9: warning: unused variable"), 2);
}

// The pane elides a row's path, so it must know where the path ends, also when the path
// holds something that looks like a line number.
void MainWindowTest::searchRowsKnowWhereTheirPathEnds()
{
    QTemporaryDir directory;
    // The folder's name contains ":1:". A search for the first number between colons would take
    // "b" for the path and 1 for the line.
    QVERIFY(QDir(directory.path()).mkpath("b:1:c"));
    QVERIFY(writeFile(directory.filePath("b:1:c/x.cpp"), "int needle = 0;\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    presenter(window)->setProject(projectAt("p", directory.path()));
    ui(window)->textSearchLineEdit->setText("needle");
    QTest::keyClick(ui(window)->textSearchLineEdit, Qt::Key_Return);
    CX_TRY_VERIFY_WITH_TIMEOUT(searchEnded(window), 30000);
    const QAbstractItemModel *model = ui(window)->textSearchListView->model();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("b:1:c/x.cpp:1:int needle = 0;"));
    // Eleven characters: five for the folder, the slash, and five for the file name.
    QCOMPARE(model->index(0, 0).data(PathElidingDelegate::pathLengthRole).toInt(),
             int(qstrlen("b:1:c/x.cpp")));
}

void MainWindowTest::killSaysSo_data()
{
    QTest::addColumn<bool>("underDebugger");
    QTest::addColumn<QString>("line");
    // The two ways to start a program end in different sentences, because Kill ends the program in
    // one case and the whole lldb session in the other.
    QTest::newRow("Run") << false << "waiter killed";
    QTest::newRow("debugger") << true << "debugger session ended";
}

void MainWindowTest::killSaysSo()
{
    QFETCH(bool, underDebugger);
    QFETCH(QString, line);
    if (underDebugger && CXDebugger::debuggerProgram().isEmpty())
        QSKIP("lldb is not installed");
    QTemporaryDir directory;
    // The program says that it is ready and then waits for a line that never comes, so it is
    // certainly running when Kill is given.
    const QString program = compileProgram(
        directory.path(), "waiter.cpp",
        "#include <iostream>\n#include <string>\nint main()\n{\n    std::string line;\n"
        "    std::cout << \"ready\" << std::endl;\n    std::getline(std::cin, line);\n}\n",
        "waiter");
    QVERIFY(!program.isEmpty());
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    presenter(window)->setProject(programProject(directory.path(), program));
    startProgram(window, underDebugger);
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("ready"), 60000);
    ui(window)->actionStop->trigger();
    // One line of its own, as the other results are.
    CX_TRY_VERIFY2_WITH_TIMEOUT(outputText(window).split('\n').contains(line),
                                qPrintable(outputText(window)), 30000);
}

void MainWindowTest::thePlaceholderTakesNoText()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Before any file is open the editor says what to do and takes nothing typed.
    QVERIFY(ui(window)->textEdit->isReadOnly());
    QVERIFY(ui(window)->textEdit->placeholderText().contains("open"));
    // And it is drawn: the empty editor shows the hint.
    const auto inkOf = [](QWidget *widget) {
        const QImage image = widget->grab().toImage();
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += qGray(image.pixel(x, y)) < 200 ? 1 : 0;
        return ink;
    };
    QVERIFY2(inkOf(ui(window)->textEdit->viewport()) > 100,
             qPrintable(QString::number(inkOf(ui(window)->textEdit->viewport()))));
    ui(window)->textEdit->setFocus();
    QTest::keyClicks(ui(window)->textEdit, "lost words");
    QVERIFY(ui(window)->textEdit->toPlainText().isEmpty());

    // A file that opens is editable; closed again, the placeholder is read-only again.
    QTemporaryDir directory;
    QVERIFY(writeFile(directory.filePath("a.cpp"), "int a;\n"));
    QVERIFY(window.openFile(directory.filePath("a.cpp")));
    QVERIFY(!ui(window)->textEdit->isReadOnly());
    QTest::keyClick(ui(window)->textEdit, Qt::Key_W, Qt::ControlModifier);
    QVERIFY(ui(window)->textEdit->isReadOnly());
    QVERIFY(ui(window)->textEdit->toPlainText().isEmpty());
    // Painted again after the file was closed, so the hint is not a thing of the first start only.
    QVERIFY(inkOf(ui(window)->textEdit->viewport()) > 100);
}

// The message about an invalid pattern must go when a valid one is searched, or it would seem to
// speak about the new result.
void MainWindowTest::aFixedPatternClearsTheSearchMessage()
{
    QTemporaryDir directory;
    QVERIFY(writeFile(directory.filePath("a.cpp"), "int needle = 1;\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    presenter(window)->setProject(projectAt("p", directory.path()));
    ui(window)->searchRegularExpressionButton->setChecked(true);

    ui(window)->textSearchLineEdit->setText("need(le");
    QTest::keyClick(ui(window)->textSearchLineEdit, Qt::Key_Return);
    // The message comes from the search tool, so it is there only once the tool has ended.
    CX_TRY_VERIFY_WITH_TIMEOUT(searchEnded(window), 30000);
    QVERIFY2(!status(window).isEmpty(), "the tool's complaint is shown");

    ui(window)->textSearchLineEdit->setText("need(le)");
    QTest::keyClick(ui(window)->textSearchLineEdit, Qt::Key_Return);
    CX_TRY_VERIFY_WITH_TIMEOUT(searchEnded(window), 30000);
    QCOMPARE(rows(ui(window)->textSearchListView), QStringList{"a.cpp:1:int needle = 1;"});
    QVERIFY2(status(window).isEmpty(), qPrintable(status(window)));
}

void MainWindowTest::typingFollowsTheProjectsIndentation()
{
    QTemporaryDir directory;
    // A width of 3 is unusual on purpose: the editor's default or the style's own width would give
    // another text.
    QVERIFY(writeFile(directory.filePath(".clang-format"), "BasedOnStyle: LLVM\nIndentWidth: 3\n"));
    QVERIFY(writeFile(directory.filePath("a.cpp"), ""));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(window.openFile(directory.filePath("a.cpp")));
    QTest::keyClicks(ui(window)->textEdit, "int f() {");
    QTest::keyClick(ui(window)->textEdit, Qt::Key_Return);
    QTest::keyClicks(ui(window)->textEdit, "if (x) {");
    QTest::keyClick(ui(window)->textEdit, Qt::Key_Return);
    QTest::keyClicks(ui(window)->textEdit, "g();");
    QTest::keyClick(ui(window)->textEdit, Qt::Key_Return);
    // The typed brace moves back by one step. The line had 6 blanks from the block and ends with
    // 3, in line with the if.
    QTest::keyClicks(ui(window)->textEdit, "}");
    QCOMPARE(ui(window)->textEdit->toPlainText(),
             QStringLiteral("int f() {\n   if (x) {\n      g();\n   }"));
    // One undo takes the closing brace and its step back.
    QTest::keyClick(ui(window)->textEdit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ui(window)->textEdit->toPlainText(),
             QStringLiteral("int f() {\n   if (x) {\n      g();\n      "));
    // Another file of the project with tabs of its own still follows the project.
    QVERIFY(writeFile(directory.filePath("b.cpp"), "void g()\n{\n\tint x;\n}\n"));
    QVERIFY(window.openFile(directory.filePath("b.cpp")));
    // The file is indented with tabs, but the format file of the project decides, so neither the
    // width nor the kind of indentation is guessed from the text.
    QCOMPARE(editor(window)->indentStyle().indentWidth, 3);
    QVERIFY(!editor(window)->indentStyle().usesTabs);
}

void MainWindowTest::theEditorIsQuietByDefault()
{
    // The editor as a user starts it from a terminal, on a project, until it has configured
    // it: standard error has no trace lines unless they are asked for.
    const QString editorProgram = QStringLiteral(CORVEX_EDIT_PATH);
    // Run with the trace as well, to show that the trace does reach standard error here; otherwise
    // the silence of the first run could have another cause.
    for (const bool traced : {false, true}) {
        QTemporaryDir directory;
        QVERIFY(writeFile(directory.filePath("CMakeLists.txt"),
                          "cmake_minimum_required(VERSION 3.16)\nproject(quiet CXX)\n"
                          "add_executable(quiet main.cpp)\n"));
        QVERIFY(writeFile(directory.filePath("main.cpp"), "int main() { return 0; }\n"));
        QVERIFY(writeFile(directory.filePath("CorvexEditProject.cxproject"),
                          "{\n    \"name\": \"quiet\"\n}\n"));
        // Under the guard, so that the editor and what it started end with this test even
        // when the test is stopped half-way.
        CXGuardedProcess editorProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // A rule set in the tester's own environment would switch on the lines that must be
        // absent.
        environment.remove("QT_LOGGING_RULES");
        if (traced)
            environment.insert("QT_LOGGING_RULES", "corvex.trace.debug=true");
        editorProcess.setProcessEnvironment(environment);
        editorProcess.startGuarded(editorProgram, {directory.path()});
        QVERIFY(editorProcess.waitForStarted(10000));
        CX_TRY_VERIFY_WITH_TIMEOUT(editorProcess.programProcessId() > 0, 10000);
        // The process of the editor itself, not of the guard above it. The signal below has to go
        // to the editor.
        const qint64 editorId = editorProcess.programProcessId();
        // Opening the project configures it in the background.
        CX_TRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(directory.filePath("cmake-build-debug/compile_commands.json")),
            120000);
        // What it started ends with it.
        QList<qint64> started;
        // Collected while everything runs. After the editor's end its children have another parent
        // and could not be found from its number.
        for (const QByteArray name : {"corvex-guard", "clangd", "cmake"})
            started += descendantsNamed(editorId, name);
        // As a user ends it from the terminal; its guard then ends with it.
        QVERIFY(::kill(pid_t(editorId), SIGTERM) == 0);
        QVERIFY(editorProcess.waitForFinished(30000));
        const auto allGone = [&] {
            for (const qint64 pid : started) {
                // The file holds the process's name in parentheses and then its state. It cannot
                // be opened once the process is gone, and ") Z " marks a process that has ended
                // but was not collected yet.
                QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
                // Gone, or a zombie that only waits for its parent.
                if (status.open(QIODevice::ReadOnly) && !status.readAll().contains(") Z "))
                    return false;
            }
            return true;
        };
        CX_TRY_VERIFY_WITH_TIMEOUT(allGone(), 30000);
        // Read after the editor's end, so that everything it wrote is there. Two kinds of lines
        // that Qt itself prints are then taken out.
        QStringList lines = QString::fromLocal8Bit(editorProcess.readAllStandardError())
                                .split('\n', Qt::SkipEmptyParts);
        // Qt's own warnings, about the environment and the headless platform, are not ours.
        lines =
            lines.filter(QRegularExpression("^(?!QStandardPaths:|This plugin does not support )"));
        if (traced)
            QVERIFY2(lines.filter("call").size() > 0, qPrintable(lines.join('\n')));
        else
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
    }
}

// The input dialog must be wide enough for its title, which a dialog sized by its contents alone
// would cut off.
void MainWindowTest::aChoiceShowsItsWholeTitle()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    DialogQuestions questions{&window};
    QObject scope;
    QString title;
    int room = 0;
    int wanted = 0;
    QStringList items;
    // The function runs while chooseItem waits in the dialog. It notes what is on the screen, and
    // its accept() is what lets chooseItem return.
    whenDialogShows<QInputDialog>(&scope, [&](QInputDialog *dialog) {
        title = dialog->windowTitle();
        room = dialog->width();
        wanted = dialog->fontMetrics().horizontalAdvance(title);
        items = dialog->comboBoxItems();
        dialog->setTextValue("second");
        dialog->accept();
    });
    const std::optional<QString> chosen =
        questions.chooseItem("Select target to run", "Run target", {"first", "second"});
    QCOMPARE(title, QStringLiteral("Select target to run"));
    // Room for the title bar's icon and buttons beside it.
    QVERIFY2(room >= wanted + 100, qPrintable(QStringLiteral("%1 for %2").arg(room).arg(wanted)));
    QCOMPARE(items, QStringList({"first", "second"}));
    QCOMPARE(chosen, std::optional<QString>("second"));
}

void MainWindowTest::goToLineAsksForTheNumber()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("main.cpp");
    QVERIFY(writeFile(path, "1\n2\n3\n4\n5\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(window.openFile(path));
    QObject scope;
    bool shown = false;
    whenDialogShows<QInputDialog>(&scope, [&shown](QInputDialog *dialog) {
        // The maximum is 6 for a text of five lines, because the final line end opens an empty
        // sixth one. The result is only noted here and checked after the dialog.
        shown = dialog->inputMode() == QInputDialog::IntInput && dialog->intMaximum() == 6;
        dialog->setIntValue(4);
        dialog->accept();
    });
    QTest::keyClick(ui(window)->textEdit, Qt::Key_L, Qt::ControlModifier);
    QVERIFY(shown);
    QCOMPARE(cursorLine(window), 4);
}

void MainWindowTest::quickOpenRanksFilesAndSkipsBuildOutput()
{
    QTemporaryDir directory;
    // Folders of several kinds: two build directories, one of them with an ordinary name, CMake's
    // internal one, a hidden one, and a source folder that is merely called build.
    for (const char *folder :
         {"src/shapes", "cmake-build-debug", "out", "CMakeFiles", ".git", "build"})
        QVERIFY(QDir(directory.path()).mkpath(folder));
    // out contains a CMakeCache.txt, which marks it as a build directory whatever its name. build
    // has none, so its file belongs to the project.
    for (const char *file :
         {"src/shapes/shape.h", "src/shapes/shape.cpp", "src/main.cpp", "src/fish.h",
          "src/hash.cpp", "cmake-build-debug/shape.h", "out/CMakeCache.txt", "out/shape_gen.h",
          "CMakeFiles/sh.h", ".git/sh", "build/helpers.h", "CMakeLists.txt"})
        QVERIFY(writeFile(directory.filePath(file), ""));
    MainWindow window;
    presenter(window)->setProject(projectAt("demo", directory.path()));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
    auto *field = window.findChild<QLineEdit *>("quickOpenLineEdit");
    auto *list = window.findChild<QListView *>("quickOpenListView");
    QVERIFY(field && list);
    QTRY_VERIFY(field->isVisible() && field->hasFocus());
    QTRY_COMPARE(rows(list).size(), 7);
    QVERIFY(!rows(list).join(' ').contains("cmake-build") &&
            !rows(list).join(' ').contains("out/"));

    // The list is filtered as the field changes, from the listing above.
    QTest::keyClicks(field, "sh");
    QVERIFY(!rows(list).isEmpty());
    // A name that begins with the typed letters comes before one that only contains them, so
    // shape.h is first and hash.cpp comes after shape.cpp.
    QCOMPARE(rows(list).first(), QStringLiteral("src/shapes/shape.h"));
    QVERIFY(rows(list).contains("build/helpers.h")); // a source folder named build stays
    QVERIFY(rows(list).indexOf("src/hash.cpp") > rows(list).indexOf("src/shapes/shape.cpp"));
    // The focus stays in the field. The arrow keys are handed to the list from there, so the user
    // can go on typing.
    QTest::keyClick(field, Qt::Key_Down);
    QCOMPARE(list->currentIndex().row(), 1);
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(openPath(window), directory.filePath("src/shapes/shape.h"));
    QVERIFY(!field->isVisible());

    QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
    QTRY_VERIFY(field->isVisible());
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!field->isVisible());
}

void MainWindowTest::findWrapsAround()
{
    MainWindow window;
    ui(window)->textEdit->setPlainText("alpha beta\nALPHA gamma alpha");
    ui(window)->textEditSearchLineEdit->setText("alpha");

    DebugLog log;
    QList<int> starts;
    // Four presses for three matches. In the text of 10 characters, a line end and the rest, the
    // matches begin at 0, 11 and 23, and the fourth press comes round to 0. The case of the second
    // one differs, so case is ignored by default.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(ui(window)->textEditSearchLineEdit, Qt::Key_Return);
        const QTextCursor cursor = ui(window)->textEdit->textCursor();
        QCOMPARE(cursor.selectedText().toLower(), QStringLiteral("alpha"));
        starts << cursor.selectionStart();
    }
    QCOMPARE(starts, (QList<int>{0, 11, 23, 0}));
    QCOMPARE(log.lines.mid(0, 2),
             (QStringList{"Search text by return button press", "foundCursor"}));

    // Absent text leaves the cursor where it was, without the old match selected, and
    // says so.
    ui(window)->textEditSearchLineEdit->setText("delta");
    QTest::keyClick(ui(window)->textEditSearchLineEdit, Qt::Key_Return);
    // The last match ran from 0 to 5 and its cursor stood at 5. The failed search leaves it there
    // and only drops the selection.
    QCOMPARE(ui(window)->textEdit->textCursor().position(), 5);
    QVERIFY(!ui(window)->textEdit->textCursor().hasSelection());
    QVERIFY2(status(window).startsWith("No match for \"delta\""), qPrintable(status(window)));
}

void MainWindowTest::moveToLineCountsLinesNotRows()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("main.cpp");
    // Long lines wrap into several rows in a narrow editor.
    const QByteArray longLine = QByteArray(400, 'x') + '\n';
    QVERIFY(writeFile(path, longLine + longLine + "third\nfourth\n"));

    MainWindow window;
    // The editor may not wrap by default, so wrapping is switched on here for the difference
    // between rows and lines to matter.
    ui(window)->textEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    window.resize(400, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.openFileAtLine(path, 3));
    QTextCursor cursor = ui(window)->textEdit->textCursor();
    QCOMPARE(cursor.blockNumber(), 2);
    QCOMPARE(cursor.positionInBlock(), 0);

    // Numbers outside the text are brought to its nearest end: 0 goes to the start and 99 to the
    // last block. That is block 4, the empty one after the final line end.
    window.moveToLine(0);
    QCOMPARE(ui(window)->textEdit->textCursor().position(), 0);
    window.moveToLine(99);
    QCOMPARE(ui(window)->textEdit->textCursor().blockNumber(), 4);
}

// The pieces are given as they might arrive from a process, whose output is cut without regard to
// lines.
void MainWindowTest::outputColoursEachLine_data()
{
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("colours"); // r red, g dark grey, b black, one per line

    QTest::newRow("error") << QStringList{"a.cpp:1:2: error: x\n"}
                           << QStringList{"a.cpp:1:2: error: x"} << "r";
    QTest::newRow("warning") << QStringList{"warning: y\n"} << QStringList{"warning: y"} << "g";
    // error outweighs warning when a line has both words, whatever their order.
    QTest::newRow("both words") << QStringList{"warning: a error: b\n"}
                                << QStringList{"warning: a error: b"} << "r";
    // The words are compared with their case, so a sentence that begins with "Error" stays black.
    QTest::newRow("capital E") << QStringList{"Error: z\n"} << QStringList{"Error: z"} << "b";
    QTest::newRow("one colour per line, not per chunk")
        << QStringList{"ok\nx.cpp:3: error: bad\nwarning: w\ndone\n"}
        << QStringList{"ok", "x.cpp:3: error: bad", "warning: w", "done"} << "brgb";
    // The word error is itself cut in two. The line's colour can only be decided once its pieces
    // are joined.
    QTest::newRow("line across chunks") << QStringList{"x.cpp:1: err", "or: bad\nne", "xt\n"}
                                        << QStringList{"x.cpp:1: error: bad", "next"} << "rb";
    QTest::newRow("unfinished last line")
        << QStringList{"one\ntwo"} << QStringList{"one", "two"} << "bb";
    QTest::newRow("empty lines") << QStringList{"\n\na\n"} << QStringList{"", "", "a"} << "bbb";
    // The text must not be read as HTML: the tags and the entity are shown character by character.
    QTest::newRow("markup shown as text")
        << QStringList{"<b>bold</b> &amp; <i>\n"} << QStringList{"<b>bold</b> &amp; <i>"} << "b";
}

void MainWindowTest::outputColoursEachLine()
{
    QFETCH(QStringList, chunks);
    QFETCH(QStringList, lines);
    QFETCH(QString, colours);

    MainWindow window;
    for (const QString &chunk : chunks)
        window.presenterDidGetProcessOutput(nullptr, chunk);
    // The pane collects what it is given and writes it later, so the test waits until nothing is
    // pending.
    QTRY_VERIFY(!pane(window)->hasPendingOutput());

    const QMap<QChar, QColor> palette{
        {'r', QColor(255, 0, 0)}, {'g', QColor(128, 128, 128)}, {'b', QColor(0, 0, 0)}};
    QList<QPair<QString, QColor>> expected;
    // An empty line has no characters that could carry a colour. It is compared without one on
    // both sides.
    for (int i = 0; i < lines.size(); ++i)
        expected.append({lines[i], lines[i].isEmpty() ? QColor() : palette[colours[i]]});
    QList<QPair<QString, QColor>> actual = shownLines(ui(window)->output);
    for (auto &line : actual)
        if (line.first.isEmpty())
            line.second = QColor();
    QCOMPARE(actual, expected);
}

void MainWindowTest::unfinishedLineIsShownAndContinued()
{
    MainWindow window;
    window.presenterDidGetProcessOutput(nullptr, "(lldb) ");
    // Awaited so that the prompt is really on the screen before the rest of its line comes.
    QTRY_COMPARE(ui(window)->output->toPlainText(), QStringLiteral("(lldb) "));
    window.presenterDidGetProcessOutput(nullptr, "main.cpp:3: error: stop\nnext");
    QTRY_VERIFY(!pane(window)->hasPendingOutput());
    // The whole line turns red, with the prompt that had already been shown in black. A finished
    // line is coloured as one.
    const QList<QPair<QString, QColor>> expected{
        {"(lldb) main.cpp:3: error: stop", QColor(Qt::red)}, {"next", QColor(Qt::black)}};
    QCOMPARE(shownLines(ui(window)->output), expected);
}

// A progress line redrawn with '\r' shows as lines; "\r\n" is one line end, also when a
// chunk ends between the two.
void MainWindowTest::carriageReturnsEndLines()
{
    MainWindow window;
    window.presenterDidGetProcessOutput(nullptr, "10%\r20%\r");
    // The first piece ended in '\r' and this one begins with '\n'. The two are one line end, so no
    // empty line stands between 20% and done.
    window.presenterDidGetProcessOutput(nullptr, "\ndone\r\nnext");
    QTRY_VERIFY(!pane(window)->hasPendingOutput());
    QCOMPARE(ui(window)->output->toPlainText(), QStringLiteral("10%\n20%\ndone\nnext"));
}

void MainWindowTest::outputKeepsTheNewestLines()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int total = OutputPane::maximumLineCount + 2500;
    QString chunk;
    for (int line = 1; line <= total; ++line) {
        chunk += QStringLiteral("line %1\n").arg(line);
        // Sent in pieces of about 60000 characters, and the last line sends what is left.
        if (chunk.size() > 60000 || line == total) {
            window.presenterDidGetProcessOutput(nullptr, chunk);
            chunk.clear();
            // Lets the pane write while more is coming, as it would with a running program.
            QCoreApplication::processEvents();
        }
    }
    CX_TRY_VERIFY_WITH_TIMEOUT(!pane(window)->hasPendingOutput(), 60000);

    QTextDocument *document = ui(window)->output->document();
    QCOMPARE(document->blockCount(), OutputPane::maximumLineCount);
    QCOMPARE(document->firstBlock().text(), QStringLiteral("line 2501"));
    QCOMPARE(document->lastBlock().text(), QStringLiteral("line %1").arg(total));
    QScrollBar *bar = ui(window)->output->verticalScrollBar();
    // The view stays at the newest line although lines are removed at the top.
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
}

// A program that prints without line ends: the pane keeps its newest text in display
// lines and holds no more than its budget, shown or pending.
void MainWindowTest::outputWithoutLineEndsStaysBounded()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString block = QString(65536, QLatin1Char('x'));
    // Twice what the pane may hold, so that the first half has to be dropped even though no line
    // ever ends.
    const qint64 total = 2 * OutputPane::maximumCharacterCount;
    for (qint64 sent = 0; sent < total; sent += block.size()) {
        window.presenterDidGetProcessOutput(nullptr, block);
        // The event loop only runs now and then. In between the text piles up as pending, and the
        // limit has to cover that as well.
        if (sent % (16LL * block.size()) == 0)
            QCoreApplication::processEvents();
    }
    window.presenterDidGetProcessOutput(nullptr, "the end");
    CX_TRY_VERIFY_WITH_TIMEOUT(!pane(window)->hasPendingOutput(), 60000);

    QTextDocument *document = ui(window)->output->document();
    // One display line and the final block mark may stand above the budget, because whole lines
    // are dropped.
    QVERIFY2(document->characterCount() <=
                 OutputPane::maximumCharacterCount + OutputPane::maximumLineLength + 1,
             qPrintable(QString::number(document->characterCount())));
    // The opposite mistake would be to throw away nearly everything when the limit is reached.
    QVERIFY(document->characterCount() > OutputPane::maximumCharacterCount / 2);
    QVERIFY(document->lastBlock().text().endsWith("the end"));
    // A block's length includes its separator, hence the one more.
    for (QTextBlock b = document->firstBlock(); b.isValid(); b = b.next())
        QVERIFY(b.length() <= OutputPane::maximumLineLength + 1);
}

void MainWindowTest::cleanOutputDropsShownAndPendingText()
{
    MainWindow window;
    window.presenterDidGetProcessOutput(nullptr, "shown\n");
    QTRY_VERIFY(!pane(window)->hasPendingOutput());
    // The event loop does not run between this and the clean command, so the text is surely still
    // pending.
    window.presenterDidGetProcessOutput(nullptr, "pending\n");
    ui(window)->actionClean_Output->trigger();
    QVERIFY(ui(window)->output->toPlainText().isEmpty());
    QVERIFY(!pane(window)->hasPendingOutput());

    // The pane goes on after it, in its own layout; once the new text is written, nothing
    // of the dropped text has come back before it.
    window.presenterDidGetProcessOutput(nullptr, "again\n");
    QVERIFY(pane(window)->hasPendingOutput());
    CX_TRY_VERIFY_WITH_TIMEOUT(!pane(window)->hasPendingOutput(), 10000);
    QCOMPARE(ui(window)->output->toPlainText(), QStringLiteral("again"));
    // The layout that draws the pane's lines must survive the cleaning; a document with a new
    // default layout would show the text but would lack what the pane needs from its own.
    QVERIFY(qobject_cast<OutputDocumentLayout *>(ui(window)->output->document()->documentLayout()));
}

// Looks at pixels and at the selection, because the pane has a layout of its own that must do both
// the painting and the hit testing.
void MainWindowTest::outputPanePaintsAndSelects()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.presenterDidGetProcessOutput(nullptr, "first line\nx.cpp:1: error: EEEEEEEE\n");
    QTRY_VERIFY(!pane(window)->hasPendingOutput());
    QWidget *viewport = ui(window)->output->viewport();
    auto *layout =
        qobject_cast<OutputDocumentLayout *>(ui(window)->output->document()->documentLayout());
    QVERIFY(layout);
    ui(window)->output->verticalScrollBar()->setValue(0);

    // The error line is painted red, below the first line.
    const QImage image = viewport->grab().toImage();
    const int margin = int(ui(window)->output->document()->documentMargin());
    const int lineHeight = int(layout->lineHeight());
    bool red = false;
    // Only the height of the second line is scanned, from one line height below the margin to two.
    // Red above or below it would not count.
    for (int y = margin + lineHeight; y < margin + 2 * lineHeight && !red; ++y)
        for (int x = 0; x < image.width() && !red; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Letters are drawn with smooth edges, so a strongly red pixel is looked for and not
            // the exact colour.
            red = pixel.red() > 200 && pixel.green() < 80 && pixel.blue() < 80;
        }
    QVERIFY(red);

    // Dragging over the first line selects text of that line.
    const int y = margin + lineHeight / 2;
    const QPoint start(margin + 1, y);
    const QPoint end(viewport->width() - 5, y);
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    // A move with the button held (QTest's own move carries no buttons).
    QMouseEvent drag(QEvent::MouseMove, end, viewport->mapToGlobal(end), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // Delivered at once, between press and release, so the selection is there when the button goes
    // up.
    QApplication::sendEvent(viewport, &drag);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
    QCOMPARE(ui(window)->output->textCursor().selectedText(), QStringLiteral("first line"));
}

void MainWindowTest::renameFollowsTheOpenFile_data()
{
    QTest::addColumn<QString>("renamed"); // relative to the project
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("movedFile");

    QTest::newRow("the file") << "src/main.cpp"
                              << "app.cpp"
                              << "src/app.cpp";
    QTest::newRow("its directory") << "src"
                                   << "lib"
                                   << "lib/main.cpp";
}

// A rename in the browser must carry the open document along, also when a folder above it is
// renamed. Otherwise the next save would bring back the old path.
void MainWindowTest::renameFollowsTheOpenFile()
{
    QFETCH(QString, renamed);
    QFETCH(QString, newName);
    QFETCH(QString, movedFile);

    QTemporaryDir directory;
    QVERIFY(QDir(directory.path()).mkdir("src"));
    QVERIFY(writeFile(directory.filePath("src/main.cpp"), "a\n"));
    MainWindow window;
    window.presenterDidProjectUpdate(nullptr, projectAt("demo", directory.path()));
    QVERIFY(window.openFile(directory.filePath("src/main.cpp")));
    // Set directly in place of a click. Rename acts on the browser's selection and not on the open
    // file.
    selectedPath(window) = directory.filePath(renamed);

    QObject scope;
    auto label = answerInputDialog(&scope, newName);
    ui(window)->actionRename->trigger();
    // The answering helper also notes what the dialog showed, so its title and label can be
    // compared after it has closed.
    QCOMPARE(label->title + "|" + label->label, QStringLiteral("Rename|New Name"));

    const QString moved = directory.filePath(movedFile);
    QCOMPARE(openPath(window), moved);
    // When the folder was renamed, the folder stays selected under its new name; otherwise the
    // file does.
    QCOMPARE(selectedPath(window), QFileInfo(moved).path() == directory.filePath("lib")
                                       ? directory.filePath("lib")
                                       : moved);
    QCOMPARE(model(window)->filePath(ui(window)->fileBrowser->currentIndex()),
             selectedPath(window));
    type(window, "b\n");
    QVERIFY(window.saveCurrentOpenedSourceFilePath());
    // The save after the rename goes to the new place, and the check below shows that the old path
    // was not created again.
    QCOMPARE(readAll(moved), QByteArray("a\nb\n"));
    QVERIFY(!QFileInfo::exists(directory.filePath("src/main.cpp")));
}

// An existing file must neither be emptied nor replaced; the user is told instead.
void MainWindowTest::createFileOnAnExistingNameTellsTheUser()
{
    QTemporaryDir directory;
    QVERIFY(writeFile(directory.filePath("main.cpp"), "keep\n"));
    MainWindow window;
    selectedPath(window) = directory.path();

    QObject scope;
    auto label = answerInputDialog(&scope, "main.cpp");
    ui(window)->actionCreate_File->trigger();
    QCOMPARE(label->title + "|" + label->label, QStringLiteral("New File|New File"));
    QCOMPARE(readAll(directory.filePath("main.cpp")), QByteArray("keep\n"));
    QVERIFY2(status(window).contains("already exists"), qPrintable(status(window)));
}

// Without a project and a selection there is no directory to work in, so none of the four commands
// may even ask.
void MainWindowTest::fileOperationsNeedASelection()
{
    MainWindow window;
    QObject scope;
    auto shown = closeAnyDialog(&scope);
    // Each command is handled before trigger() returns: a question would have been asked
    // (and answered) inside it.
    for (QAction *action : {ui(window)->actionCreate_File, ui(window)->actionCreate_Directory,
                            ui(window)->actionRename, ui(window)->actionDelete})
        action->trigger();
    QVERIFY(!*shown);
}

namespace {
// The warnings are switched on for every build of the fixture, as several tests wait for a warning
// about an unused name.
const char cmakeLists[] = "cmake_minimum_required(VERSION 3.16)\n"
                          "project(app CXX)\n"
                          "add_compile_options(-Wall -Wextra)\n"
                          "add_executable(app main.cpp)\n";

// A project directory with a CMake input and main.cpp, opened in a shown window.
struct CMakeFixture
{
    // The directory is a member and so exists before this body writes into it. It is removed with
    // the fixture, so the fixture must outlive the window that works in it.
    explicit CMakeFixture(const QByteArray &main)
    {
        writeFile(directory.filePath("CMakeLists.txt"), cmakeLists);
        writeFile(directory.filePath("main.cpp"), main);
    }
    QString path(const QString &name) const { return directory.filePath(name); }
    QTemporaryDir directory;
};

} // namespace

// The builder, the debugger, the search and the fixer each keep a pointer to the project. A
// service left out here would go on working in the previous one.
void MainWindowTest::setProjectReachesEveryService()
{
    MainWindow window;
    auto p = presenter(window);
    QTemporaryDir directory;
    auto project = projectAt("demo", directory.path());
    p->setProject(project);
    QCOMPARE(p->project, project);
    QCOMPARE(p->projectBuilderService->project, project);
    QCOMPARE(p->debugger->project, project);
    QCOMPARE(p->textSearchInFilesService->project, project);
    QCOMPARE(p->diagnosticIssuesFixer->project, project);
    QCOMPARE(window.windowTitle(), QStringLiteral("demo"));
}

void MainWindowTest::buildShowsToolOutputAfterSaving()
{
    CMakeFixture fixture("int main()\n{\n    return 0;\n}\n");
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    presenter(window)->setProject(projectAt("app", fixture.directory.path()));
    QVERIFY(window.openFile(fixture.path("main.cpp")));

    // The edit is saved before the build, so the compiler sees it: a warning line.
    type(window, "int unused(int parameter) { return 0; }\n");
    QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier);
    // Checked before any waiting: the save is part of the command and does not follow when the
    // build ends.
    QVERIFY(readAll(fixture.path("main.cpp")).contains("unused(int parameter)"));
    QVERIFY(!changed(window));
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("\nBuild finished in "), 120000);

    const QString text = outputText(window);
    QVERIFY(text.indexOf("-- Configuring done") >= 0);
    // Configuring has to come first in the pane, and the compile lines after it.
    QVERIFY(text.indexOf("-- Configuring done") < text.indexOf("Building CXX object"));
    bool warningIsGrey = false;
    for (const auto &line : shownLines(ui(window)->output)) {
        // The colour is noted from the line with the warning. It stays false when there is no such
        // line, so a missing warning fails too.
        if (line.first.contains("warning: unused parameter"))
            warningIsGrey = line.second == QColor(Qt::darkGray);
    }
    QVERIFY(warningIsGrey);

    // A compile error arrives red.
    type(window, "int broken() { return ; }\n");
    // Emptied so that the waits and searches below cannot find lines of the first build.
    cleanOutputNow(window);
    QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier);
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("\nBuild failed ("), 120000);
    bool errorIsRed = false;
    for (const auto &line : shownLines(ui(window)->output)) {
        if (line.first.contains("main.cpp:6") && line.first.contains("error:"))
            errorIsRed = line.second == QColor(Qt::red);
    }
    QVERIFY2(errorIsRed, qPrintable(outputText(window)));

    // The compiler's line is a link to the place it names.
    window.openFileAtLine(fixture.path("main.cpp"), 1);
    QVERIFY(clickOutputLine(window, "main.cpp:6"));
    QCOMPARE(openPath(window), fixture.path("main.cpp"));
    QCOMPARE(cursorLine(window), 6);
}

// Clean removes the contents of the build directory, but only of one that the editor made. A
// marker file in it is the evidence.
void MainWindowTest::cleanEmptiesTheOutputAfterDeleting()
{
    CMakeFixture fixture("int main() { return 0; }\n");
    MainWindow window;
    presenter(window)->setProject(projectAt("app", fixture.directory.path()));
    ui(window)->actionBuild->trigger();
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("\nBuild finished in "), 120000);
    const QString build = fixture.path("cmake-build-debug");
    QVERIFY(QFile::exists(build + "/CMakeCache.txt"));

    // Nothing else works in the build directory, so Clean is over when trigger() returns.
    QVERIFY(!presenter(window)->projectBuilderService->isBusy());
    ui(window)->actionClean->trigger();
    QVERIFY(!presenter(window)->projectBuilderService->isBusy());
    // The marker stays, so the next Clean still recognises the directory.
    QCOMPARE(entries(build), QStringList{".corvex-edit-build"});
    QCOMPARE(entries(fixture.directory.path()),
             QStringList({"CMakeLists.txt", "cmake-build-debug", "main.cpp"}));
    QVERIFY(outputText(window).isEmpty());
    QVERIFY(!pane(window)->hasPendingOutput());
    QVERIFY(status(window).isEmpty());

    // A directory of that name that the editor did not make is the user's: Clean leaves it
    // and says so.
    QVERIFY(QFile::remove(build + "/.corvex-edit-build"));
    // A file of the user's takes the place of the marker. It must still be there after the
    // refusal.
    QVERIFY(writeFile(build + "/notes.txt", "mine"));
    ui(window)->actionClean->trigger();
    QCOMPARE(entries(build), QStringList{"notes.txt"});
    QVERIFY2(status(window).contains("cmake-build-debug") &&
                 status(window).contains(".corvex-edit-build"),
             qPrintable(status(window)));
}

void MainWindowTest::realProjectStaysIntact()
{
    // A project that also keeps a hand-written Makefile, a source folder named build and a
    // .gitignore: building, cleaning and diagnosing leave each of its files as it was.
    QTemporaryDir directory;
    const QString root = directory.path();
    QVERIFY(QDir(root).mkpath("build"));
    QVERIFY(writeFile(root + "/CMakeLists.txt",
                      "cmake_minimum_required(VERSION 3.16)\n"
                      "project(intact CXX)\n"
                      "add_compile_options(-Wall -Wextra)\n"
                      "add_executable(intact main.cpp build/helper.cpp)\n"));
    QVERIFY(writeFile(root + "/Makefile", "# Hand-written: builds without CMake.\n"
                                          "intact: main.cpp build/helper.cpp\n"
                                          "\tc++ -o $@ $^\n"));
    QVERIFY(writeFile(root + "/.gitignore", "/cmake-build-*/\n*.o\n"));
    QVERIFY(writeFile(root + "/main.cpp", "int helper(int unused);\n"
                                          "int main() { return helper(0); }\n"));
    QVERIFY(writeFile(root + "/build/helper.cpp", "int helper(int unused) { return 0; }\n"));
    // The contents of every file before any tool has run. The same snapshot is compared after the
    // build, after the clean and after the diagnostics.
    QMap<QString, QByteArray> before;
    const QStringList files{"CMakeLists.txt", "Makefile", ".gitignore", "main.cpp",
                            "build/helper.cpp"};
    for (const QString &name : files)
        before.insert(name, readAll(root + "/" + name));
    // Taken before the build directory exists. The check adds this one name and accepts no other
    // new entry.
    const QStringList topLevel = entries(root);

    MainWindow window;
    presenter(window)->setProject(projectAt("intact", root));
    // Compares the files byte by byte and then the two directory listings, so changed, missing and
    // additional files are all noticed.
    const auto unchanged = [&] {
        for (auto file = before.cbegin(); file != before.cend(); ++file)
            if (readAll(root + "/" + file.key()) != file.value())
                return false;
        QStringList expected = topLevel;
        expected << "cmake-build-debug";
        expected.sort();
        return entries(root) == expected && entries(root + "/build") == QStringList{"helper.cpp"};
    };

    ui(window)->actionBuild->trigger();
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("\nBuild finished in "), 120000);
    // Shows that a build really took place. Otherwise unchanged files would be no achievement.
    QVERIFY(QFileInfo(root + "/cmake-build-debug/intact").isExecutable());
    QVERIFY(unchanged());

    ui(window)->actionClean->trigger();
    QVERIFY(unchanged());
    QVERIFY(!QFileInfo::exists(root + "/cmake-build-debug/intact"));

    ui(window)->actionPerform_Diagnostics->trigger();
    CX_TRY_VERIFY_WITH_TIMEOUT(!rows(ui(window)->diagnosticsTabListView).isEmpty(), 120000);
    // The source folder named build is a source folder: its file is the project's own.
    QVERIFY2(rows(ui(window)->diagnosticsTabListView).first().startsWith("build/helper.cpp:1:"),
             qPrintable(rows(ui(window)->diagnosticsTabListView).join('\n')));
    // Perform Diagnostics builds the project again after the clean, so the program is back.
    QVERIFY(QFileInfo(root + "/cmake-build-debug/intact").isExecutable());
    QVERIFY(unchanged());
}

void MainWindowTest::oneToolAtATimeInTheBuildDirectory_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Perform Diagnostics") << "diagnostics";
    QTest::newRow("Build") << "build";
}

// A command given while the project's background configure runs waits for it: never do two
// tools (two cmakes, or cmake and the build tool) work in the build directory at once.
void MainWindowTest::oneToolAtATimeInTheBuildDirectory()
{
    QFETCH(QString, command);
    CMakeFixture fixture("int main()\n{\n    int unused = 0;\n    return 0;\n}\n");
    MainWindow window;
    // A plain pointer to a service of the window, which stays valid while the window lives.
    CXProjectBuilderService *builder = presenter(window)->projectBuilderService.get();
    // Each tool the builder starts counts the cmakes below this test as it starts.
    int mostCMakes = 0;
    int started = 0;
    // An event filter on the builder that hears of every child object it gets. The builder starts
    // its tools as child processes, so each start can be noticed without changing the builder.
    struct Watch : QObject
    {
        std::function<void(QObject *)> added;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Only watches: the event is passed on and not swallowed.
            if (event->type() == QEvent::ChildAdded)
                added(static_cast<QChildEvent *>(event)->child());
            return QObject::eventFilter(watched, event);
        }
    } watch;
    // A configure's cmake runs cmakes of its own (its try-compiles), and its orphans go to
    // its guard: one tool is the guard of the cmakes below it.
    const auto countCMakes = [&] {
        ++started;
        const qint64 self = QCoreApplication::applicationPid();
        // A set of the topmost process below the test for each cmake found. With the test as 100,
        // a guard 200, its cmake 201 and a try-compile's cmake 205, both climb to 200, and the set
        // holds one tool.
        QSet<qint64> tools;
        for (const qint64 cmake : descendantsNamed(self, "cmake")) {
            qint64 top = cmake;
            qint64 up = processParent(top);
            // Climbs from parent to parent until the test itself or the top of the system is
            // reached.
            for (; up > 1 && up != self; up = processParent(up))
                top = up;
            // A chain that broke while it was read belongs to a tool seen through its top.
            if (up == self)
                tools.insert(top);
        }
        // Keeps the largest number seen at any start; more than one would mean two tools at the
        // same time.
        mostCMakes = qMax(mostCMakes, int(tools.size()));
    };
    // A child is announced while it is being made; it is a process once the event loop turns.
    watch.added = [&](QObject *child) {
        // The child is held in a guarded pointer, since it may be deleted before the timer fires;
        // the cast then gets null and the start is skipped.
        QTimer::singleShot(0, this, [&, made = QPointer<QObject>(child)] {
            auto *process = qobject_cast<CXGuardedProcess *>(made.data());
            if (!process)
                return;
            // A process that already runs is counted now, and one that is still starting is
            // counted when it reports that it has started. Each start is counted once.
            if (process->state() == QProcess::Running)
                countCMakes();
            else
                connect(process, &QProcess::started, this, countCMakes);
        });
    };
    builder->installEventFilter(&watch);

    presenter(window)->setProject(projectAt("app", fixture.directory.path()));
    // Opening it configures in the background for clangd; without clangd, as a build would.
    if (!builder->isBusy())
        builder->configure();
    QVERIFY(builder->isBusy());
    if (command == "diagnostics")
        ui(window)->actionPerform_Diagnostics->trigger();
    else
        ui(window)->actionBuild->trigger();
    // The command is queued and not refused, and the status bar names what it waits for.
    QCOMPARE(builder->waitingCount(), 1);
    QCOMPARE(status(window), QStringLiteral("Waiting for the configure to finish…"));

    CX_TRY_VERIFY_WITH_TIMEOUT(!builder->isBusy(), 120000);
    // The pane writes what the tools said a moment after they end.
    CX_TRY_VERIFY_WITH_TIMEOUT(!pane(window)->hasPendingOutput(), 30000);
    const QString output = outputText(window);
    QVERIFY2(output.contains("-- Configuring done"), qPrintable(output));
    // Two cmakes in one directory would disturb each other; this message in the output would be
    // one sign of it.
    QVERIFY2(!output.contains("Configuring incomplete"), qPrintable(output));
    QVERIFY2(output.contains("\nBuild finished in "), qPrintable(output));
    // At least the configure and the build must have been seen, or the largest number above would
    // say nothing.
    QVERIFY(started >= 2);
    QVERIFY2(mostCMakes <= 1, qPrintable(QString::number(mostCMakes)));
    QVERIFY(!status(window).startsWith("Waiting for"));
    if (command == "diagnostics") {
        const QStringList issues = rows(ui(window)->diagnosticsTabListView);
        QVERIFY2(issues.size() == 1 && issues.first().startsWith("main.cpp:3:9: warning: unused"),
                 qPrintable(issues.join('\n')));
    }
    // The watch's functions refer to local variables of this test, so it is taken off before they
    // go.
    builder->removeEventFilter(&watch);
}

// Build saves every changed file, not only the one in view: a header edited in one tab and
// a source in another are both compiled.
void MainWindowTest::buildCompilesTheEditsOfEveryTab()
{
    CMakeFixture fixture("#include \"value.h\"\n#include <cstdio>\nint main()\n{\n"
                         "    std::printf(\"value %d\\n\", value + 1);\n    return 0;\n}\n");
    QVERIFY(writeFile(fixture.path("value.h"), "const int value = 1;\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    presenter(window)->setProject(projectAt("app", fixture.directory.path()));
    CXProjectBuilderService *builder = presenter(window)->projectBuilderService.get();

    QVERIFY(window.openFile(fixture.path("value.h")));
    // Replaces the whole text, so the file on disk can be compared with exactly the new one.
    editor(window)->selectAll();
    editor(window)->insertPlainText("const int value = 40;\n");
    QVERIFY(window.openFile(fixture.path("main.cpp")));
    editor(window)->selectAll();
    editor(window)->insertPlainText("#include \"value.h\"\n#include <cstdio>\nint main()\n{\n"
                                    "    std::printf(\"value %d\\n\", value + 2);\n"
                                    "    return 0;\n}\n");
    ui(window)->actionBuild_Run->trigger();
    // Both were written before anything ran.
    QCOMPARE(readAll(fixture.path("value.h")), QByteArray("const int value = 40;\n"));
    QVERIFY(readAll(fixture.path("main.cpp")).contains("value + 2"));
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("app exited with code 0"), 120000);
    // 40 from the header and 2 from the source. With only one of the edits the program would print
    // 41 or 3.
    QVERIFY2(outputText(window).contains("\nvalue 42\n"), qPrintable(outputText(window)));
    QVERIFY(!builder->isBusy());
    for (const auto &document : presenter(window)->editorSession->openDocuments()->documents())
        QVERIFY(!document->isModified());
}

namespace {
// A project with an optional test program, as many real projects have: the test is only
// built with -DDEMO_BUILD_TESTS=ON. demo_test prints its arguments, its working directory
// and one variable.
struct OptionalTestsFixture
{
    // Writes the files of the project when it is made. The path() helper gives the tests absolute
    // paths into the directory, which is removed with the fixture.
    OptionalTestsFixture()
    {
        const QString root = directory.path();
        writeFile(root + "/CorvexEditProject.cxproject", "{\n    \"name\": \"demo\"\n}\n");
        writeFile(root + "/CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\n"
                                            "project(demo CXX)\n"
                                            "option(DEMO_BUILD_TESTS \"Build the tests\" OFF)\n"
                                            "add_executable(demo main.cpp)\n"
                                            "if(DEMO_BUILD_TESTS)\n"
                                            "    add_executable(demo_test test.cpp)\n"
                                            "endif()\n");
        writeFile(root + "/main.cpp", "int main() { return 0; }\n");
        // Each value is printed in brackets or after an equals sign, so that an argument with a
        // blank can be told from two arguments and an unset variable from a missing line.
        writeFile(root + "/test.cpp",
                  "#include <cstdio>\n#include <cstdlib>\n#include <unistd.h>\n"
                  "int main(int argc, char **argv)\n{\n"
                  "    char cwd[4096];\n"
                  "    std::printf(\"cwd=%s\\n\", getcwd(cwd, sizeof cwd) ? cwd : \"?\");\n"
                  "    for (int i = 1; i < argc; ++i)\n"
                  "        std::printf(\"arg=[%s]\\n\", argv[i]);\n"
                  "    const char *value = std::getenv(\"GREETING\");\n"
                  "    std::printf(\"env=[%s]\\n\", value ? value : \"\");\n"
                  "    return 0;\n}\n");
    }
    QString path(const QString &name) const { return directory.filePath(name); }
    QTemporaryDir directory;
};

// The Run Target menu as the user opens it.
QStringList runTargetChoices(QMenu *menu, QString *checked = nullptr)
{
    // The menu is filled when it is about to show. The signal is sent by hand, since opening the
    // menu would wait for the user.
    emit menu->aboutToShow();
    QStringList choices;
    for (QAction *action : menu->actions()) {
        // Separators and disabled entries cannot be chosen, so they are left out of the list.
        if (action->isSeparator() || !action->isEnabled())
            continue;
        choices << action->text();
        // Stores the text of the checked entry when the caller asks for it. The caller's string is
        // left alone if nothing is checked.
        if (checked && action->isChecked())
            *checked = action->text();
    }
    return choices;
}

// Finds an entry by its text after the menu was filled anew. Gives null when there is none, which
// the caller checks before it triggers the entry.
QAction *runTargetChoice(QMenu *menu, const QString &text)
{
    emit menu->aboutToShow();
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}
} // namespace

// Follows the user's choices from the dialog into the settings file, through a build, a run and a
// debugger session, and then into a second window that stands for a restart.
void MainWindowTest::buildSettingsAreTheUsersAndStay()
{
    OptionalTestsFixture fixture;
    // Kept to show that the project's own file, which others may share, is not touched; the
    // choices go to the .user file beside it.
    const QByteArray projectFile = readAll(fixture.path("CorvexEditProject.cxproject"));
    const QString settingsFile = fixture.path("CorvexEditProject.cxproject.user");
    const QString release = fixture.path("cmake-build-release");
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.openProjectAtPath(fixture.directory.path());
        QVERIFY(presenter(window)->project);
        // No targets are known yet, so the only choice is to be asked.
        QCOMPARE(runTargetChoices(ui(window)->menuRun_Target), QStringList{"Ask When Running"});

        // Release, the tests switched on, and how the test program runs.
        {
            QObject scope;
            // Fills in the dialog as a user would and clicks OK. It runs inside the trigger below,
            // which returns when the dialog has closed.
            whenDialogShows<BuildSettingsDialog>(&scope, [](BuildSettingsDialog *dialog) {
                dialog->findChild<QComboBox *>("buildTypeBox")->setCurrentText("Release");
                dialog->findChild<QLineEdit *>("cmakeArgumentsEdit")
                    ->setText("-DDEMO_BUILD_TESTS=ON");
                // The quotes are part of the typed text. They are stored as typed and only split
                // when a program starts.
                dialog->findChild<QLineEdit *>("runArgumentsEdit")->setText("--flag 'two words'");
                dialog->findChild<QPlainTextEdit *>("runEnvironmentEdit")
                    ->setPlainText("GREETING=hello there");
                dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            });
            ui(window)->actionBuild_Settings->trigger();
        }
        QCOMPARE(readAll(fixture.path("CorvexEditProject.cxproject")), projectFile);
        const QJsonObject saved = QJsonDocument::fromJson(readAll(settingsFile)).object();
        QCOMPARE(saved.value("buildType").toString(), QStringLiteral("Release"));
        QCOMPARE(saved.value("cmakeArguments").toString(), QStringLiteral("-DDEMO_BUILD_TESTS=ON"));
        QCOMPARE(saved.value("runArguments").toString(), QStringLiteral("--flag 'two words'"));
        QCOMPARE(saved.value("runEnvironment").toObject().value("GREETING").toString(),
                 QStringLiteral("hello there"));
        // What was left at its default is not written, so the file holds the user's decisions
        // only.
        QVERIFY(!saved.contains("useNinja") && !saved.contains("runTarget"));

        ui(window)->actionBuild->trigger();
        CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("\nBuild finished in "), 120000);
        // demo_test exists only when the CMake argument has reached cmake, and the directory's
        // name shows that the build type was used.
        QVERIFY(QFileInfo(release + "/demo_test").isExecutable());
        QVERIFY(readAll(release + "/CMakeCache.txt").contains("CMAKE_BUILD_TYPE:STRING=Release"));

        // The test program, picked from the targets, runs with its arguments.
        QCOMPARE(runTargetChoices(ui(window)->menuRun_Target),
                 QStringList({"Ask When Running", "demo", "demo_test"}));
        QAction *choice = runTargetChoice(ui(window)->menuRun_Target, "demo_test");
        QVERIFY(choice);
        choice->trigger();
        // The choice is written at once, not when the window closes.
        QCOMPARE(QJsonDocument::fromJson(readAll(settingsFile)).object().value("runTarget"),
                 QJsonValue("demo_test"));
        cleanOutputNow(window);
        ui(window)->actionRun_3->trigger();
        CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("demo_test exited with code 0"),
                                   30000);
        const QStringList lines = outputText(window).split('\n');
        // The quoted words arrive as one argument, and the program starts in the build directory.
        // Whole lines are compared, so that a match within another line does not count.
        for (const QString &line : {"cwd=" + release, QString("arg=[--flag]"),
                                    QString("arg=[two words]"), QString("env=[hello there]")})
            QVERIFY2(lines.contains(line), qPrintable(outputText(window)));

        // The debugger starts the same program with the same arguments.
        if (!CXDebugger::debuggerProgram().isEmpty()) {
            cleanOutputNow(window);
            ui(window)->actionStart->trigger();
            ui(window)->actionRun_2->trigger();
            CX_TRY_VERIFY2_WITH_TIMEOUT(outputText(window).contains("arg=[two words]") &&
                                            outputText(window).contains("env=[hello there]") &&
                                            outputText(window).contains("cwd=" + release),
                                        qPrintable(outputText(window)), 60000);
            ui(window)->actionStop->trigger();
        }
    }

    // After a restart the choices are still there.
    MainWindow window;
    window.openProjectAtPath(fixture.directory.path());
    // A reference into the project of the second window, which read the settings from the file and
    // has nothing from the first.
    const CXProjectSettings &settings = presenter(window)->project->settings;
    QCOMPARE(settings.buildType(), QStringLiteral("Release"));
    QCOMPARE(settings.cmakeArguments(), QStringLiteral("-DDEMO_BUILD_TESTS=ON"));
    QCOMPARE(settings.runTarget(), QStringLiteral("demo_test"));
    QString checked;
    runTargetChoices(ui(window)->menuRun_Target, &checked);
    // The menu must show the stored target as chosen, also before anything was built in this
    // window.
    QCOMPARE(checked, QStringLiteral("demo_test"));
    QVERIFY(status(window).isEmpty());
}

// The dialog stays open with a message for each input that it cannot use, and what was typed
// before Cancel leaves no trace in the settings.
void MainWindowTest::settingsDialogRefusesWhatItCannotUse()
{
    OptionalTestsFixture fixture;
    MainWindow window;
    window.openProjectAtPath(fixture.directory.path());
    QStringList problems;
    {
        QObject scope;
        whenDialogShows<BuildSettingsDialog>(&scope, [&problems](BuildSettingsDialog *dialog) {
            QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
            auto *label = dialog->findChild<QLabel *>("problemLabel");
            dialog->findChild<QLineEdit *>("cmakeArgumentsEdit")->setText("-DX='open");
            ok->click();
            // A dialog that is still visible refused the input, and its message is kept. If it had
            // closed, an empty text would be noted and the comparison below would fail.
            problems << (dialog->isVisible() ? label->text() : QString());
            dialog->findChild<QLineEdit *>("cmakeArgumentsEdit")->clear();
            dialog->findChild<QPlainTextEdit *>("runEnvironmentEdit")
                ->setPlainText("A=1\nnot a pair");
            ok->click();
            problems << (dialog->isVisible() ? label->text() : QString());
            // Leaves the dialog with an invalid text still in it, so neither a file nor a changed
            // setting may result.
            dialog->reject();
        });
        ui(window)->actionBuild_Settings->trigger();
    }
    QCOMPARE(problems, QStringList({"The CMake arguments cannot be split: a single quote is not "
                                    "closed.",
                                    "Line 2 of the environment is not NAME=value."}));
    QVERIFY(!QFileInfo::exists(fixture.path("CorvexEditProject.cxproject.user")));
    QVERIFY(presenter(window)->project->settings == CXProjectSettings());
}

void MainWindowTest::invalidSettingsFileIsReported()
{
    OptionalTestsFixture fixture;
    const QString settingsFile = fixture.path("CorvexEditProject.cxproject.user");
    // The comma before the closing brace makes this invalid JSON.
    QVERIFY(writeFile(settingsFile, "{\"buildType\": \"Release\",}"));
    MainWindow window;
    window.openProjectAtPath(fixture.directory.path());
    QVERIFY(presenter(window)->project);
    QVERIFY2(status(window).contains("CorvexEditProject.cxproject.user holds no JSON object"),
             qPrintable(status(window)));
    // The file's build type is not half accepted: the defaults hold for all settings.
    QCOMPARE(presenter(window)->project->settings.buildType(), QStringLiteral("Debug"));

    // Choosing a target would replace the file: it is refused and the file stays.
    presenter(window)->chooseRunTarget("demo");
    QVERIFY2(status(window).contains("Correct or remove it first"), qPrintable(status(window)));
    // The user's text with its mistake is still there to be corrected.
    QCOMPARE(readAll(settingsFile), QByteArray("{\"buildType\": \"Release\",}"));
}

// Records what the status bar shows at each report of the builder and checks the sequence at the
// end, since single states pass too quickly to be waited for.
void MainWindowTest::buildShowsProgressAndResult()
{
    QTemporaryDir directory;
    QByteArray cmake = "cmake_minimum_required(VERSION 3.16)\nproject(bar CXX)\n"
                       "add_executable(bar main.cpp";
    // Several sources that each take a while, so that the build tool reports more than one figure.
    for (int unit = 0; unit < 8; ++unit) {
        const QByteArray name = "unit" + QByteArray::number(unit) + ".cpp";
        QVERIFY(writeFile(directory.filePath(name),
                          "#include <map>\n#include <string>\nint f" + QByteArray::number(unit) +
                              "() { std::map<std::string, int> m; return int(m.size()); }\n"));
        cmake += " " + name;
    }
    QVERIFY(writeFile(directory.filePath("CMakeLists.txt"), cmake + ")\n"));
    QVERIFY(writeFile(directory.filePath("main.cpp"), "int main() { return 0; }\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    presenter(window)->setProject(projectAt("bar", directory.path()));
    auto *bar = window.findChild<QProgressBar *>("buildProgress");
    QVERIFY(bar);
    QCOMPARE(bar->parentWidget(), window.statusBar());
    // The project opened with a configure in the background, for clangd's compile
    // database; it started with the project, and the build below would wait for it.
    CXProjectBuilderService *builder = presenter(window)->projectBuilderService.get();
    CX_TRY_VERIFY_WITH_TIMEOUT(!builder->isBusy(), 60000);
    QVERIFY(!bar->isVisible());

    // What the bar shows after every change of the build's progress: busy (-1), a figure,
    // or hidden (-2), and the clock beside it.
    QList<int> seen;
    QStringList clock;
    connect(builder, &CXProjectBuilderService::buildProgressChanged, this, [&] {
        // A progress bar whose maximum is 0 shows no figure and only moves, which stands for the
        // time of configuring.
        const int state = !bar->isVisible() ? -2 : bar->maximum() == 0 ? -1 : bar->value();
        // Equal states in a row are joined, so that the sequence can be required to rise strictly.
        if (seen.isEmpty() || seen.last() != state)
            seen << state;
        if (auto *elapsed = window.findChild<QLabel *>("buildElapsed"); elapsed->isVisible())
            clock << elapsed->text();
    });
    // Emptied, so that the build configures again.
    ui(window)->actionClean->trigger();
    ui(window)->actionBuild->trigger();
    CX_TRY_VERIFY_WITH_TIMEOUT(!builder->isBusy(), 120000);
    // The pane writes what the build said a moment after it ends.
    CX_TRY_VERIFY_WITH_TIMEOUT(!pane(window)->hasPendingOutput(), 30000);
    QVERIFY2(outputText(window).contains("\nBuild finished in "), qPrintable(outputText(window)));
    QVERIFY(!bar->isVisible());

    // Busy first, then the build tool's figures, rising, then gone.
    QStringList shown;
    for (int state : qAsConst(seen))
        shown << QString::number(state);
    // At least four states: busy, two figures and hidden.
    QVERIFY2(seen.size() >= 4 && seen.first() == -1 && seen.last() == -2,
             qPrintable(shown.join(' ')));
    // Leaves out the first and the last state. For -1, 10, 55, 100, -2 it compares 55 with 10 and
    // 100 with 55.
    for (int i = 2; i + 1 < seen.size(); ++i)
        QVERIFY2(seen.at(i) > seen.at(i - 1), qPrintable(shown.join(' ')));
    QVERIFY2(seen.at(seen.size() - 2) > 0, qPrintable(shown.join(' ')));
    // The clock names the step that runs. It begins with the configure, which the clean made
    // necessary.
    QVERIFY2(clock.first().startsWith("Configuring, "), qPrintable(clock.first()));
    QVERIFY2(!clock.filter(QRegularExpression("^Building, \\d+\\.\\d s$")).isEmpty(),
             qPrintable(clock.join('|')));
    QVERIFY(QRegularExpression("\nBuild finished in \\d+\\.\\d s\n")
                .match(outputText(window) + '\n')
                .hasMatch());
}

// The first half samples a real program with growing memory. The second half calls the delegate
// functions with made-up readings, so the text of the warning can be tested without waiting half a
// minute.
void MainWindowTest::memoryPlotAndGrowthWarning()
{
    QTemporaryDir directory;
    const QString program = directory.filePath("grow.sh");
    // A shell that keeps a growing text in memory.
    QVERIFY(writeFile(program, "#!/bin/bash\nx=\necho started\n"
                               "for i in $(seq 1 200); do x=\"$x$(head -c 200000 /dev/zero | tr "
                               "'\\\\0' a)\"; sleep 0.05; done\nsleep 60\n"));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto project = projectAt("grow", directory.path());
    // Names the program directly, so Run starts it without a build target or a question.
    project->executablePath = std::make_shared<QByteArray>(program.toUtf8());
    project->executableDirectoryPath = std::make_shared<QByteArray>(directory.path().toUtf8());
    presenter(window)->setProject(project);
    auto *plot = window.findChild<MemoryPlot *>("memoryPlot");
    QVERIFY(plot);

    ui(window)->actionRun_3->trigger();
    // The readings come at intervals, so three of them show a curve and not just a first value.
    CX_TRY_VERIFY_WITH_TIMEOUT(plot->sampleCount() >= 3, 30000);
    QVERIFY(plot->peakBytes() > 0);
    QVERIFY2(plot->toolTip().startsWith("Resident memory: "), qPrintable(plot->toolTip()));
    CXGuardedProcess *run = presenter(window)->projectBuilderService->process;
    QVERIFY(run);
    const qint64 shell = run->programProcessId();
    // A process number may be given to another process later. Number and start time together
    // identify the shell.
    const qint64 shellStart = processStartTime(shell);
    QVERIFY(processRunning(shell, shellStart));
    ui(window)->actionStop->trigger();
    // Read right after the stop. Later readings would make the number grow, which the comparison
    // below excludes.
    const int samples = plot->sampleCount();
    // The run's curve stays after it, with no more readings once the program is gone.
    CX_TRY_VERIFY_WITH_TIMEOUT(!processRunning(shell, shellStart), 30000);
    QCOMPARE(plot->sampleCount(), samples);

    // Thirty seconds of steady growth, as the builder reports it, and its end.
    window.presenterDidGetProcessMonitorOutput(presenter(window).get(), "grow.sh: 9K mapped");
    // The arguments are the time since the start, the memory and the growth per second, here 12.4
    // million bytes. It is shown rounded as 12 MB/s.
    window.presenterDidSampleProcessMemory(presenter(window).get(), 31000, 400000000, 12.4e6);
    QVERIFY2(ui(window)->processMonitorLine->text().endsWith(
                 QString::fromUtf8(" \u2014 memory grows by 12 MB/s")),
             qPrintable(ui(window)->processMonitorLine->text()));
    // Below ten the figure has one decimal place: 0.75 million bytes per second becomes 0.8 MB/s.
    window.presenterDidSampleProcessMemory(presenter(window).get(), 32000, 400000000, 0.75e6);
    QVERIFY(ui(window)->processMonitorLine->text().endsWith("memory grows by 0.8 MB/s"));
    // An empty growth value means that the memory no longer grows steadily. Only the monitor's own
    // reading stays in the line.
    window.presenterDidSampleProcessMemory(presenter(window).get(), 33000, 300000000, {});
    QVERIFY(ui(window)->processMonitorLine->text().startsWith("grow.sh: 9K mapped (at "));
    QVERIFY(!ui(window)->processMonitorLine->text().contains("grows"));
    // A new run starts a new curve.
    window.presenterDidSampleProcessMemory(presenter(window).get(), 1000, 5000000, {});
    QCOMPARE(plot->sampleCount(), 1);
}

void MainWindowTest::runAndKillFromTheProcessMenu()
{
    // A program whose path has a blank, that says its pid and then waits.
    QTemporaryDir directory;
    const QString program = directory.filePath("long runner");
    // exec puts sleep in the place of the shell under the same number, so the number that was
    // printed is the one of the process to be killed.
    QVERIFY(writeFile(program, "#!/bin/sh\necho \"started $$\"\nexec sleep 60\n"));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto project = projectAt("runner", directory.path());
    project->executablePath = std::make_shared<QByteArray>(program.toUtf8());
    project->executableDirectoryPath = std::make_shared<QByteArray>(directory.path().toUtf8());
    presenter(window)->setProject(project);

    ui(window)->actionRun_3->trigger();
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("started "), 30000);
    // Everything after "started " is read as a number. The blank in the program's path does not
    // matter here, as only the program's own line is looked at.
    const qint64 pid = outputText(window).section("started ", 1).trimmed().toLongLong();
    QVERIFY(processExists(pid));

    // The monitor's reading of the running program shows in the monitor line, five seconds
    // after the start.
    CX_TRY_VERIFY_WITH_TIMEOUT(!ui(window)->processMonitorLine->text().isEmpty(), 30000);
    // The name is followed by three amounts and the time of the reading. The digits differ from
    // run to run, so their form is checked and not their value.
    QVERIFY2(QRegularExpression("^long runner: \\d+K mapped, \\d+K private, \\d+K shared "
                                "\\(at \\d\\d:\\d\\d:\\d\\d\\)$")
                 .match(ui(window)->processMonitorLine->text())
                 .hasMatch(),
             qPrintable(ui(window)->processMonitorLine->text()));

    QTest::keyClick(&window, Qt::Key_Q, Qt::ShiftModifier);
    // The key must end the real process, not merely the editor's record of it.
    CX_TRY_VERIFY_WITH_TIMEOUT(!processExists(pid), 30000);
    QVERIFY(outputText(window).contains("started "));
    // The reading belongs to a running program and goes with it, while the program's output stays
    // for the user.
    QVERIFY(ui(window)->processMonitorLine->text().isEmpty());
}

// Gives nearly every command of the build, process and debug menus without a project. None may
// ask, print or start a process.
void MainWindowTest::commandsWithoutAProjectDoNothing()
{
    MainWindow window;
    QObject scope;
    auto shown = closeAnyDialog(&scope);
    for (QAction *action :
         {ui(window)->actionBuild, ui(window)->actionBuild_Run, ui(window)->actionRun_3,
          ui(window)->actionClean, ui(window)->actionStop, ui(window)->actionStart,
          ui(window)->actionRun_2, ui(window)->actionInterrupt, ui(window)->actionPrint_Stack,
          ui(window)->actionPrint_Variables, ui(window)->actionPerform_Diagnostics,
          ui(window)->actionBuild_Settings})
        action->trigger();
    ui(window)->pushButton->click();
    QTest::keyClick(ui(window)->textSearchLineEdit, Qt::Key_Return);
    // No program takes input: the line stays for the user, the status bar says why.
    ui(window)->programInputLineEdit->setText("kept");
    QTest::keyClick(ui(window)->programInputLineEdit, Qt::Key_Return);
    // A line that reached a program would be cleared from the field; this one was not delivered
    // and so is kept.
    QCOMPARE(ui(window)->programInputLineEdit->text(), QStringLiteral("kept"));
    QVERIFY(status(window).contains("no running program"));
    ui(window)->programInputCloseButton->click();
    QVERIFY(status(window).startsWith("No running program"));
    // The window handles each command before it takes the next; the last one has spoken,
    // and no question was asked (a question would have been answered inside its command).
    QVERIFY(!*shown);
    QVERIFY2(outputText(window).isEmpty(), qPrintable(outputText(window)));
    // The two services that start programs have no process afterwards.
    QVERIFY(!presenter(window)->projectBuilderService->process);
    QVERIFY(!presenter(window)->debugger->process);
}

void MainWindowTest::toggleBreakpointOnlyInsideTheProject_data()
{
    QTest::addColumn<bool>("withProject");
    QTest::addColumn<QString>("file"); // relative to the project, or absolute
    QTest::addColumn<QString>("expectedKey");

    // A breakpoint is stored under the file's path in the project, with "./" in front.
    QTest::newRow("inside") << true << "src/a.cpp"
                            << "./src/a.cpp";
    QTest::newRow("no project") << false << "src/a.cpp"
                                << "";
    QTest::newRow("no file") << true << ""
                             << "";
    QTest::newRow("outside") << true << "/elsewhere.cpp"
                             << "";
    // The plus sign stands for a directory beside the project whose name begins with the
    // project's, here p-sibling beside p.
    QTest::newRow("sibling with the same prefix") << true << "+sibling/a.cpp"
                                                  << "";
}

void MainWindowTest::toggleBreakpointOnlyInsideTheProject()
{
    QFETCH(bool, withProject);
    QFETCH(QString, file);
    QFETCH(QString, expectedKey);

    QTemporaryDir root;
    const QString projectDirectory = root.filePath("p");
    QVERIFY(QDir().mkpath(projectDirectory + "/src") &&
            QDir().mkpath(projectDirectory + "-sibling"));
    QString path;
    // The path that looks absolute is placed below the temporary directory, beside the project.
    // The plus form becomes p-sibling/a.cpp: a mere comparison of the beginnings of the paths
    // would take it for a file of p.
    if (file.startsWith('/'))
        path = root.path() + file;
    else if (file.startsWith('+'))
        path = projectDirectory + "-" + file.mid(1);
    else if (!file.isEmpty())
        path = projectDirectory + "/" + file;
    if (!path.isEmpty())
        QVERIFY(writeFile(path, "int a;\nint b;\nint c;\n"));

    MainWindow window;
    // Made in every row and only handed over in some, so that the test can look into it even when
    // the window has no project.
    auto project = projectAt("p", projectDirectory);
    if (withProject)
        presenter(window)->setProject(project);
    if (!path.isEmpty())
        QVERIFY(window.openFileAtLine(path, 2));

    ui(window)->actionToggle_breakpoint->trigger();
    if (expectedKey.isEmpty()) {
        QVERIFY(project->files.isEmpty());
        QVERIFY(status(window).startsWith("No breakpoint was set"));
    } else {
        // Exactly one file and, in it, the one line of the cursor.
        QCOMPARE(project->files.keys(), QList<QByteArray>{expectedKey.toUtf8()});
        QCOMPARE(project->files.value(expectedKey.toUtf8())->breakpoints.keys(), QList<int>{2});
        ui(window)->actionToggle_breakpoint->trigger();
        // The second toggle removes the breakpoint. The file's entry stays in the project with an
        // empty set.
        QVERIFY(project->files.value(expectedKey.toUtf8())->breakpoints.isEmpty());
    }
}

QString MainWindowTest::compileProgram(const QString &directory, const QString &sourceName,
                                       const QByteArray &source, const QString &program)
{
    // Every failure gives an empty path, which the callers check before they go on.
    if (!writeFile(QDir(directory).filePath(sourceName), source))
        return QString();
    QProcess compiler;
    compiler.setProcessChannelMode(QProcess::MergedChannels);
    compiler.setWorkingDirectory(directory);
    // -g gives the line numbers and variables that the debugger tests read, and -O0 keeps the code
    // in step with the lines. The names are relative to the directory set above.
    compiler.start("g++", {"-g", "-O0", "-o", program, sourceName});
    if (!compiler.waitForFinished(120000) || compiler.exitCode() != 0) {
        // The compiler's messages go to the test log, as the empty result does not tell what went
        // wrong.
        qWarning() << compiler.readAll();
        return QString();
    }
    return QDir(directory).filePath(program);
}

std::shared_ptr<CXProject> MainWindowTest::programProject(const QString &directory,
                                                          const QString &program)
{
    // The project is named after the program, and both paths to run it are set. Run and the
    // debugger then start it without asking for a program.
    auto project = projectAt(QFileInfo(program).fileName(), directory);
    project->executablePath = std::make_shared<QByteArray>(program.toUtf8());
    project->executableDirectoryPath = std::make_shared<QByteArray>(directory.toUtf8());
    return project;
}

// A frame made from a file and a line reads like one lldb printed: where it is, then what.
void MainWindowTest::stackRowsOfEveryKindOfFrame()
{
    QTemporaryDir directory;
    MainWindow window;
    presenter(window)->setProject(projectAt("p", directory.path()));
    auto list = std::make_shared<CXList<CXStackNode>>();
    // The first two frames have a path and a line only, one relative and one absolute. The third
    // is read from a line in lldb's format and also knows its function.
    list->vector.push_back(
        std::make_shared<CXStackNode>(std::make_shared<QByteArray>("main.cpp"), 12));
    list->vector.push_back(std::make_shared<CXStackNode>(
        std::make_shared<QByteArray>(directory.filePath("src/util.cpp").toUtf8()), 7));
    list->vector.push_back(CXStackNode::fromFrameLine("frame #2: 0x0000555555555190 prog`main at " +
                                                      directory.filePath("main.cpp") + ":30:5"));
    QVERIFY(list->vector.back());
    window.presenterDidGetProcessStackNodes(presenter(window).get(), list);
    // Paths inside the project are shown relative to it, the line follows, and the function comes
    // last where it is known. The column of lldb's line is left out.
    QCOMPARE(rows(ui(window)->debuggerStackListView),
             (QStringList{"main.cpp:12", "src/util.cpp:7", "main.cpp:30  main()"}));
    // Shortening is a matter of display; the frame keeps the path it was given.
    QCOMPARE(list->at(0)->location.filePath, QStringLiteral("main.cpp"));
    QCOMPARE(list->at(0)->location.line, 12);
}

// One session with a real lldb from the first breakpoint to the program's end. The panes often
// hold the expected rows already from an earlier stop, so the answers of single commands are
// awaited through the recorded reports.
void MainWindowTest::debuggerSessionFillsThePanes()
{
    if (CXDebugger::debuggerProgram().isEmpty())
        QSKIP("lldb is not installed");
    QTemporaryDir directory;
    // The comments at the ends of the lines number the source, since the breakpoints and stops
    // below are given by line.
    const QByteArray source = "struct Inner\n"                           // 1
                              "{\n"                                      // 2
                              "    int depth;\n"                         // 3
                              "};\n"                                     // 4
                              "struct S\n"                               // 5
                              "{\n"                                      // 6
                              "    int x;\n"                             // 7
                              "    Inner inner;\n"                       // 8
                              "};\n"                                     // 9
                              "int compute(int n)\n"                     // 10
                              "{\n"                                      // 11
                              "    S s{n, {n + 1}};\n"                   // 12
                              "    return s.x + s.inner.depth;\n"        // 13
                              "}\n"                                      // 14
                              "int main()\n"                             // 15
                              "{\n"                                      // 16
                              "    int base = 4;\n"                      // 17
                              "    return compute(base) == 9 ? 0 : 1;\n" // 18
                              "}\n";
    const QString program = compileProgram(directory.path(), "main.cpp", source, "prog");
    QVERIFY(!program.isEmpty());

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto project = programProject(directory.path(), program);
    presenter(window)->setProject(project);
    // Declared after the window, so it gives the delegate's place back before the debugger is
    // destroyed.
    DebuggerReports reports(presenter(window)->debugger.get());

    QVERIFY(window.openFileAtLine(directory.filePath("main.cpp"), 12));
    QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(project->fileAtPath(std::make_shared<QByteArray>("./main.cpp"))->breakpoints.keys(),
             QList<int>{12});
    QCOMPARE(editor(window)->breakpointLines(), QSet<int>{12});

    QTest::keyClick(&window, Qt::Key_W, Qt::ShiftModifier);
    QVERIFY(presenter(window)->debugger->process);
    // The stop is shown where it happened, in a file the editor opens by itself.
    window.openFileAtLine(directory.filePath("prog"), 1);
    QTest::keyClick(&window, Qt::Key_R, Qt::ShiftModifier);
    // The execution line is the first visible sign of the stop. The wait is long because lldb has
    // to load the program first.
    CX_TRY_COMPARE_WITH_TIMEOUT(editor(window)->executionLine(), 12, 60000);
    QCOMPARE(openPath(window), directory.filePath("main.cpp"));
    QCOMPARE(cursorLine(window), 12);
    // The output pane writes what arrives a moment later.
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("stop reason = breakpoint"), 30000);

    // Both panes fill by themselves: each frame with its function, the frame's variables.
    QListView *stack = ui(window)->debuggerStackListView;
    QListView *variables = ui(window)->debuggerVariablesListView;
    CX_TRY_COMPARE_WITH_TIMEOUT(rows(stack).mid(0, 2),
                                (QStringList{"main.cpp:12  compute(n=4)", "main.cpp:18  main()"}),
                                30000);
    CX_TRY_VERIFY_WITH_TIMEOUT(rows(variables).contains("n 4"), 30000);
    const QString tip = stack->model()->index(0, 0).data(Qt::ToolTipRole).toString();
    QVERIFY2(tip.startsWith(directory.filePath("main.cpp") + ":12\n"), qPrintable(tip));

    // A breakpoint set while the program is stopped is hit after Continue; the panes follow.
    window.moveToLine(13);
    QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(editor(window)->breakpointLines(), (QSet<int>{12, 13}));
    // Taken before Continue. The reports after it can only belong to the next stop or to what
    // leads there.
    const int continued = reports.mark();
    QTest::keyClick(&window, Qt::Key_Space, Qt::ShiftModifier);
    CX_TRY_COMPARE_WITH_TIMEOUT(editor(window)->executionLine(), 13, 60000);
    CX_TRY_COMPARE_WITH_TIMEOUT(rows(stack).value(0), QStringLiteral("main.cpp:13  compute(n=4)"),
                                30000);
    // The variables of line 12 held s too: the list after the new stop is awaited.
    CX_TRY_VERIFY_WITH_TIMEOUT(reports.cameInTurn(continued, {"stop", "variables"}) &&
                                   rows(variables).contains("s {"),
                               30000);

    // The pane shows the same frames already; Print Stack's own answer is awaited.
    const int stackPrinted = reports.mark();
    ui(window)->actionPrint_Stack->trigger();
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("(lldb) thread backtrace"), 30000);
    CX_TRY_VERIFY_WITH_TIMEOUT(
        reports.cameInTurn(stackPrinted, {"output:(lldb) thread backtrace", "stack"}) &&
            rows(stack).mid(0, 2) ==
                QStringList({"main.cpp:13  compute(n=4)", "main.cpp:18  main()"}),
        30000);

    // A click on the caller's frame selects it: its line opens and is the execution line,
    // and the variables are the caller's.
    window.openFileAtLine(directory.filePath("main.cpp"), 1);
    // Row 1 is the calling frame. Its line opens at once, while its variables have to be fetched
    // from lldb and are awaited.
    clickRow(stack, 1);
    QCOMPARE(openPath(window), directory.filePath("main.cpp"));
    QCOMPARE(cursorLine(window), 18);
    CX_TRY_VERIFY_WITH_TIMEOUT(rows(variables).contains("base 4"), 30000);
    // The caller's list replaces the other one and is not added to it.
    QVERIFY(!rows(variables).contains("n 4"));
    CX_TRY_COMPARE_WITH_TIMEOUT(editor(window)->executionLine(), 18, 30000);
    ui(window)->actionPrint_Variables->trigger();
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("(int) base = 4"), 30000);
    // Back to the first frame, so that the checks below work with the variables of compute again.
    clickRow(stack, 0);
    CX_TRY_VERIFY_WITH_TIMEOUT(rows(variables).contains("n 4"), 30000);
    CX_TRY_COMPARE_WITH_TIMEOUT(editor(window)->executionLine(), 13, 30000);

    // The pane shows the frame's variables already; Print Variables' own answer is awaited.
    const int variablesPrinted = reports.mark();
    ui(window)->actionPrint_Variables->trigger();
    CX_TRY_VERIFY_WITH_TIMEOUT(
        reports.cameInTurn(variablesPrinted,
                           {"output:(lldb) fr var --show-types --ptr-depth=0", "variables"}) &&
            rows(variables).contains("s {"),
        30000);
    QVERIFY(rows(variables).contains("n 4"));

    // s → its members, indented, under the root row; s.inner → its member under the row
    // of s.
    clickRow(variables, rows(variables).indexOf("s {"));
    // The first row leads back. It names the place above: the root for the members of s, and s for
    // the members of inner.
    CX_TRY_COMPARE_WITH_TIMEOUT(rows(variables).value(0), QStringLiteral("/ (go to root)"), 30000);
    CX_TRY_VERIFY2_WITH_TIMEOUT(rows(variables).contains("  inner {"),
                                qPrintable(rows(variables).join('|')), 30000);
    QVERIFY(rows(variables).contains("  x 4"));
    QVERIFY(!rows(variables).contains("n 4"));
    clickRow(variables, rows(variables).indexOf("  inner {"));
    CX_TRY_COMPARE_WITH_TIMEOUT(rows(variables).value(0), QStringLiteral("s {"), 30000);
    // inner.depth was set to n + 1, which is 5 for n = 4.
    CX_TRY_VERIFY2_WITH_TIMEOUT(rows(variables).contains("  depth 5"),
                                qPrintable(rows(variables).join('|')), 30000);
    // The row of s leads back to the members of s, the root row to the frame.
    clickRow(variables, 0);
    CX_TRY_COMPARE_WITH_TIMEOUT(rows(variables).value(0), QStringLiteral("/ (go to root)"), 30000);
    CX_TRY_VERIFY2_WITH_TIMEOUT(rows(variables).contains("  inner {"),
                                qPrintable(rows(variables).join('|')), 30000);
    clickRow(variables, 0);
    CX_TRY_VERIFY_WITH_TIMEOUT(rows(variables).contains("n 4"), 30000);
    QVERIFY(rows(variables).value(0) != QStringLiteral("/ (go to root)"));

    // A typed lldb command's answer reaches the output pane; the line keeps its text.
    ui(window)->debuggerProcessInputLineEdit->setText("p s.x * 10");
    QTest::keyClick(ui(window)->debuggerProcessInputLineEdit, Qt::Key_Return);
    // s.x is 4, so the expression gives 40.
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("= 40"), 30000);
    QCOMPARE(ui(window)->debuggerProcessInputLineEdit->text(), QStringLiteral("p s.x * 10"));

    // Removed in the editor, in the project and in lldb, which the program shows by running to its
    // end after the next Continue.
    ui(window)->actionRemove_Breakpoints->trigger();
    QVERIFY(editor(window)->breakpointLines().isEmpty());
    QVERIFY(project->fileAtPath(std::make_shared<QByteArray>("./main.cpp"))->breakpoints.isEmpty());

    // The program's end empties both panes.
    QTest::keyClick(&window, Qt::Key_Space, Qt::ShiftModifier);
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("exited with status = 0"), 60000);
    CX_TRY_VERIFY_WITH_TIMEOUT(rows(stack).isEmpty() && rows(variables).isEmpty(), 30000);
    QCOMPARE(editor(window)->executionLine(), 0);

    // Read while the process object exists. The next key press ends the session and sets the
    // pointer to null.
    const qint64 lldb = presenter(window)->debugger->process->programProcessId();
    QTest::keyClick(&window, Qt::Key_Q, Qt::ShiftModifier);
    QVERIFY(!presenter(window)->debugger->process);
    CX_TRY_VERIFY_WITH_TIMEOUT(!processExists(lldb), 30000);
}

// Two impl.h in two folders, one with a blank in its path: the breakpoint stops in its own
// file, and a mark on a line without code moves to the line lldb puts it on.
void MainWindowTest::debuggerStopsInTheRightHeader()
{
    if (CXDebugger::debuggerProgram().isEmpty())
        QSKIP("lldb is not installed");
    QTemporaryDir directory;
    // The folder's name has a blank, which must survive the way into lldb's command and back.
    QVERIFY(QDir().mkpath(directory.filePath("src a/node")));
    QVERIFY(QDir().mkpath(directory.filePath("src/tree")));
    QVERIFY(writeFile(directory.filePath("src a/node/impl.h"),
                      "inline int value(int x)\n{\n\n    return x + 1;\n}\n"));
    QVERIFY(writeFile(directory.filePath("src/tree/impl.h"),
                      "inline int other(int x)\n{\n\n    return x * 3;\n}\n"));
    const QString program =
        compileProgram(directory.path(), "main.cpp",
                       "#include \"src a/node/impl.h\"\n#include \"src/tree/impl.h\"\n"
                       "int main()\n{\n    return value(1) + other(2) == 8 ? 0 : 1;\n}\n",
                       "prog");
    QVERIFY(!program.isEmpty());

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    presenter(window)->setProject(programProject(directory.path(), program));
    const QString tree = directory.filePath("src/tree/impl.h");
    QVERIFY(window.openFileAtLine(tree, 3)); // the blank line
    QTest::keyClick(&window, Qt::Key_F9);
    QCOMPARE(editor(window)->breakpointLines(), QSet<int>{3});

    QTest::keyClick(&window, Qt::Key_W, Qt::ShiftModifier);
    window.openFileAtLine(directory.filePath("main.cpp"), 1);
    QTest::keyClick(&window, Qt::Key_R, Qt::ShiftModifier);
    CX_TRY_COMPARE_WITH_TIMEOUT(editor(window)->executionLine(), 4, 60000);
    QCOMPARE(openPath(window), tree);
    QCOMPARE(editor(window)->breakpointLines(), QSet<int>{4});
    CX_TRY_VERIFY_WITH_TIMEOUT(rows(ui(window)->debuggerStackListView)
                                   .value(0)
                                   .startsWith("src/tree/impl.h:4  other(x=2)"),
                               30000);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ShiftModifier);
    QCOMPARE(editor(window)->executionLine(), 0);
}

// A program that loops: a breakpoint set while it runs stops it, Interrupt (F6) pauses it
// with the project's own frame shown, and Run asks before it restarts it.
void MainWindowTest::debuggerInterruptAndRestart()
{
    if (CXDebugger::debuggerProgram().isEmpty())
        QSKIP("lldb is not installed");
    QTemporaryDir directory;
    const QByteArray source = "#include <cstdio>\n"                       // 1
                              "#include <unistd.h>\n"                     // 2
                              "int main()\n"                              // 3
                              "{\n"                                       // 4
                              "    long total = 0;\n"                     // 5
                              "    for (int i = 0;; ++i) {\n"             // 6
                              "        total += i;\n"                     // 7
                              "        std::printf(\"tick %d\\n\", i);\n" // 8
                              "        std::fflush(stdout);\n"            // 9
                              "        usleep(50000);\n"                  // 10
                              "    }\n"                                   // 11
                              "}\n";
    const QString program = compileProgram(directory.path(), "loop.cpp", source, "loop");
    QVERIFY(!program.isEmpty());
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    presenter(window)->setProject(programProject(directory.path(), program));
    DebuggerReports reports(presenter(window)->debugger.get());
    const QString loop = directory.filePath("loop.cpp");
    QVERIFY(window.openFileAtLine(loop, 7));

    QTest::keyClick(&window, Qt::Key_W, Qt::ShiftModifier);
    QTest::keyClick(&window, Qt::Key_R, Qt::ShiftModifier);
    // The loop is certainly running when three rounds have been seen.
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("tick 3"), 60000);

    // Set while running: the loop stops on it.
    QTest::keyClick(&window, Qt::Key_F9);
    CX_TRY_COMPARE_WITH_TIMEOUT(editor(window)->executionLine(), 7, 30000);
    QTest::keyClick(&window, Qt::Key_F9);
    QVERIFY(editor(window)->breakpointLines().isEmpty());
    // Counted while the program stands still. The number must grow after the continue.
    const int ticks = outputText(window).count("tick ");
    const int continued = reports.mark();
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(editor(window)->executionLine(), 0);
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).count("tick ") > ticks + 2, 30000);
    // The breakpoint was gone before the program went on, also when lldb had not yet
    // answered its set: the loop goes round without stopping there again.
    CX_TRY_VERIFY2_WITH_TIMEOUT(
        reports.cameInTurn(continued, {"output:tick ", "output:tick ", "output:tick "}),
        qPrintable(reports.since(continued).join('|')), 30000);
    QVERIFY2(!reports.cameInTurn(continued, {"stop"}),
             qPrintable(reports.since(continued).join('|')));

    const int interrupted = reports.mark();
    QTest::keyClick(&window, Qt::Key_F6);
    // The interrupt falls at any place of the loop, often within a library function called from
    // it. The editor then shows the line of main that made the call, so any line from 7 to 10 is
    // right.
    CX_TRY_VERIFY_WITH_TIMEOUT(
        editor(window)->executionLine() >= 7 && editor(window)->executionLine() <= 10, 30000);
    QCOMPARE(openPath(window), loop);
    // The variables of the breakpoint's stop began with total too: the list after this stop
    // is awaited, and with it the frames.
    CX_TRY_VERIFY2_WITH_TIMEOUT(
        reports.cameInTurn(interrupted, {"stop", "variables"}) &&
            rows(ui(window)->debuggerVariablesListView).value(0).startsWith("total "),
        qPrintable(rows(ui(window)->debuggerVariablesListView).join('|') + "\n" +
                   reports.since(interrupted).join('|')),
        30000);
    // Every frame is listed, the library's too.
    const QStringList frames = rows(ui(window)->debuggerStackListView);
    // The program was interrupted below main, in library code, and that frame comes first in the
    // list although the editor shows the project's own.
    QVERIFY2(frames.size() > 2 && !frames.value(0).startsWith("loop.cpp"),
             qPrintable(frames.join('\n')));
    QCOMPARE(frames.filter(QRegularExpression("^loop\\.cpp:[0-9]+  main\\(\\)$")).size(), 1);

    // Run while the program is there: No leaves it, Yes restarts it.
    const auto debugger = presenter(window)->debugger.get();
    // The number of launches so far. It must be the same after No and one higher after Yes.
    const int launches = outputText(window).count("(lldb) process launch");
    const int asked = reports.mark();
    {
        QObject scope;
        auto seen = answerMessageBox(&scope, QMessageBox::No);
        QTest::keyClick(&window, Qt::Key_R, Qt::ShiftModifier);
        QVERIFY(seen->shown);
        QCOMPARE(seen->text, QStringLiteral("Restart the program?"));
        QCOMPARE(seen->buttons, QMessageBox::Yes | QMessageBox::No);
    }
    QVERIFY(activate(window));
    // lldb answers in turn: once it has echoed a command given after the answer, nothing that
    // No could have sent (a kill, a launch) is still on its way.
    ui(window)->actionPrint_Stack->trigger();
    // The echo of a harmless command is the sign that lldb has dealt with everything sent before
    // it, so the absence of a launch or kill can be checked without a fixed pause.
    CX_TRY_VERIFY_WITH_TIMEOUT(reports.cameInTurn(asked, {"output:(lldb) thread backtrace"}),
                               30000);
    QVERIFY(debugger->hasProgram());
    QVERIFY(!reports.cameInTurn(asked, {"output:(lldb) process launch"}));
    QVERIFY(!reports.cameInTurn(asked, {"output:(lldb) process kill"}));
    QCOMPARE(outputText(window).count("(lldb) process launch"), launches);
    {
        QObject scope;
        auto seen = answerMessageBox(&scope, QMessageBox::Yes);
        QTest::keyClick(&window, Qt::Key_R, Qt::ShiftModifier);
        QVERIFY(seen->shown);
    }
    QVERIFY(activate(window));
    // The restart first ends the old program and then launches it again, and both commands appear
    // in the output.
    CX_TRY_COMPARE_WITH_TIMEOUT(outputText(window).count("(lldb) process launch"), launches + 1,
                                30000);
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).count("launched: ") == 2, 30000);
    QVERIFY(outputText(window).contains("(lldb) process kill"));
    // The counter begins again at 0, so a second "tick 1" proves that a new program runs.
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).count("tick 1\n") >= 2, 30000);

    const qint64 lldb = debugger->process->programProcessId();
    QTest::keyClick(&window, Qt::Key_Q, Qt::ShiftModifier);
    CX_TRY_VERIFY_WITH_TIMEOUT(!processExists(lldb), 30000);
}

// A breakpoint set while the program runs stops it before lldb has answered the set (its
// event thread speaks first), and the user removes it and continues at once: the delete,
// sent once the answer names the breakpoint, must reach lldb before the continue, or the
// program stops there again. A stand-in for lldb answers that late every time.
void MainWindowTest::breakpointRemovedBeforeItsAnswerIsGoneOnContinue()
{
    QTemporaryDir directory;
    const QString source = directory.filePath("loop.cpp");
    QVERIFY(writeFile(source, "int main()\n{\n    long total = 0;\n    for (int i = 0;; ++i)\n"
                              "        total += i;\n}\n\n\n"));
    // The script adds each command to this file as soon as it has read it, so the file shows the
    // order in which the editor sent them.
    const QString commands = directory.filePath("commands.txt");
    // The answer to the set waits until lldb has read the panes' refresh after the stop and
    // one command more; it is printed before any of them is echoed.
    QByteArray script =
        "#!/bin/sh\n"
        "state=idle\n"
        "held=''\n"
        "answer() {\n"
        "  echo \"(lldb) $1\"\n"
        "  case \"$1\" in\n"
        "  'process launch'*) echo \"Process 77 launched: 'PROGRAM' (x86_64)\" ;;\n"
        "  'breakpoint set'*)\n"
        "    echo 'Process 77 stopped'\n"
        "    echo \"* thread #1, name = 'loop', stop reason = breakpoint 1.1\"\n"
        "    echo '    frame #0: 0x1 loop`main at SOURCE:7:5'\n"
        "    state=collecting ;;\n"
        "  'thread continue') echo 'Process 77 resuming' ;;\n"
        "  esac\n"
        "}\n"
        "while IFS= read -r command; do\n"
        "  printf '%s\\n' \"$command\" >> 'COMMANDS'\n"
        "  if [ \"$state\" = idle ]; then answer \"$command\"; continue; fi\n"
        "  held=\"$held$command\n\"\n"
        "  if [ \"$state\" = refreshed ]; then\n"
        "    state=idle\n"
        "    echo 'Breakpoint 1: where = loop`main + 4 at loop.cpp:7:5, address = "
        "0x0000000000001000'\n"
        "    printf '%s' \"$held\" | while IFS= read -r line; do answer \"$line\"; done\n"
        "    held=''\n"
        "  elif [ \"$command\" = '# corvex-edit: panes listed' ]; then\n"
        "    state=refreshed\n"
        "  fi\n"
        "done\n";
    // Fills in the words in capitals with this run's paths. The script passes through three
    // states: idle answers at once; collecting, entered at the breakpoint's set, holds commands
    // back; refreshed lets one more command come, prints the late answer and then answers the held
    // ones in their order.
    script.replace("SOURCE", QFile::encodeName(source));
    script.replace("COMMANDS", QFile::encodeName(commands));
    script.replace("PROGRAM", QFile::encodeName(directory.filePath("loop")));
    QTemporaryDir bin;
    const QString lldb = bin.filePath("lldb");
    QVERIFY(writeFile(lldb, script));
    // The editor starts the script as a program, so it must be executable.
    QVERIFY(QFile::setPermissions(lldb, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    presenter(window)->setProject(programProject(directory.path(), directory.filePath("loop")));
    DebuggerReports reports(presenter(window)->debugger.get());
    QVERIFY(window.openFileAtLine(source, 7));
    {
        const QByteArray path = qgetenv("PATH");
        // Put in front of the search path, so that the script is found before an installed lldb.
        // The old path comes back as soon as the session has started, as later programs need it
        // only.
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
        QCOMPARE(CXDebugger::debuggerProgram(), lldb);
        QTest::keyClick(&window, Qt::Key_W, Qt::ShiftModifier);
        qputenv("PATH", path);
    }
    QTest::keyClick(&window, Qt::Key_R, Qt::ShiftModifier);
    // Counted from 0, since only one launch takes place in this test.
    CX_TRY_VERIFY_WITH_TIMEOUT(reports.cameInTurn(0, {"output:launched: "}), 30000);

    QTest::keyClick(&window, Qt::Key_F9);
    CX_TRY_COMPARE_WITH_TIMEOUT(editor(window)->executionLine(), 7, 30000);
    QTest::keyClick(&window, Qt::Key_F9);
    QVERIFY(editor(window)->breakpointLines().isEmpty());
    // The continue is given while lldb's answer to the set may still be missing. The editor knows
    // no number to delete until then, so it has to hold the continue back.
    QTest::keyClick(&window, Qt::Key_F5);
    CX_TRY_VERIFY2_WITH_TIMEOUT(reports.cameInTurn(0, {"output:(lldb) breakpoint delete 1"}) &&
                                    reports.cameInTurn(0, {"output:(lldb) thread continue"}),
                                qPrintable(QString::fromUtf8(readAll(commands))), 30000);
    // Read after both commands were seen in the output, so both are in the file and neither index
    // is -1.
    const QStringList sent = QString::fromUtf8(readAll(commands)).split('\n');
    QVERIFY2(sent.indexOf("breakpoint delete 1") < sent.indexOf("thread continue"),
             qPrintable(sent.join('\n')));
    QTest::keyClick(&window, Qt::Key_Q, Qt::ShiftModifier);
    QVERIFY(!presenter(window)->debugger->process);
}

// Two ways to start the program and two ways to close its input give four rows; the closing goes
// through different code for a program run directly and one under lldb.
void MainWindowTest::programInputReachesTheProgram_data()
{
    QTest::addColumn<bool>("underDebugger");
    QTest::addColumn<bool>("closeWithButton");
    QTest::newRow("Run, Ctrl+D") << false << false;
    QTest::newRow("Run, button") << false << true;
    QTest::newRow("debugger, Ctrl+D") << true << false;
    QTest::newRow("debugger, button") << true << true;
}

// A program that reads its standard input gets the typed lines, whether Run or the
// debugger started it, and ends its reading when the input is closed.
void MainWindowTest::programInputReachesTheProgram()
{
    QFETCH(bool, underDebugger);
    QFETCH(bool, closeWithButton);
    if (underDebugger && CXDebugger::debuggerProgram().isEmpty())
        QSKIP("lldb is not installed");
    QTemporaryDir directory;
    const QString program = compileProgram(
        directory.path(), "echo.cpp",
        "#include <iostream>\n#include <string>\nint main()\n{\n    std::string line;\n"
        "    std::cout << \"ready\" << std::endl;\n"
        "    while (std::getline(std::cin, line))\n"
        "        std::cout << \"got [\" << line << \"]\" << std::endl;\n"
        "    std::cout << \"end of input\" << std::endl;\n}\n",
        "echo");
    QVERIFY(!program.isEmpty());
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    presenter(window)->setProject(programProject(directory.path(), program));

    startProgram(window, underDebugger);
    // Typed only once the program has said that it reads, so that the input is surely meant for
    // it.
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("ready"), 60000);

    QLineEdit *input = ui(window)->programInputLineEdit;
    input->setFocus();
    QTest::keyClicks(input, "hello world");
    QTest::keyClick(input, Qt::Key_Return);
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("got [hello world]"), 30000);
    // The field is cleared after the line was sent, ready for the next one.
    QVERIFY(input->text().isEmpty());
    // The typed line shows once, as a terminal shows it, and never reached lldb.
    QCOMPARE(outputText(window).count("hello world"), 2);
    QVERIFY(!outputText(window).contains("error:"));

    if (closeWithButton)
        ui(window)->programInputCloseButton->click();
    else
        QTest::keyClick(input, Qt::Key_D, Qt::ControlModifier);
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("end of input"), 30000);
    if (underDebugger)
        CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("exited with status = 0"), 30000);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ShiftModifier);
}

// From the typed word to the opened line. The files are chosen so that case, file kind and
// indentation each matter once.
void MainWindowTest::searchListsMatchesAndJumps()
{
    QTemporaryDir directory;
    QVERIFY(QDir(directory.path()).mkdir("src"));
    QVERIFY(writeFile(directory.filePath("src/a.cpp"), "int a;\nint needle = 1;\n"));
    QVERIFY(writeFile(directory.filePath("b.h"), "// NEEDLE here\n"));
    // Contains the word but is no source file, so it must not appear among the matches.
    QVERIFY(writeFile(directory.filePath("notes.txt"), "needle\n"));
    QVERIFY(writeFile(directory.filePath("c.h"), "\t  int\tneedle;\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    presenter(window)->setProject(projectAt("p", directory.path()));

    ui(window)->textSearchLineEdit->setText("needle");
    QTest::keyClick(ui(window)->textSearchLineEdit, Qt::Key_Return);
    CX_TRY_VERIFY_WITH_TIMEOUT(searchEnded(window), 30000);
    QStringList found = rows(ui(window)->textSearchListView);
    // The files are searched in no fixed order, so the rows are sorted before they are compared.
    found.sort();
    // Each row begins with the path in the project and the line; the line's indentation
    // is left out.
    QCOMPARE(found, (QStringList{"b.h:1:// NEEDLE here", "c.h:1:int needle;",
                                 "src/a.cpp:2:int needle = 1;"}));
    QCOMPARE(ui(window)->textSearchLineEdit->text(), QStringLiteral("needle"));
    // The time is different in each run, so only its form with two decimal places is checked.
    QVERIFY2(QRegularExpression("^3 matches in 3 files \\(\\d+\\.\\d\\d s\\)$")
                 .match(ui(window)->searchSummaryLabel->text())
                 .hasMatch(),
             qPrintable(ui(window)->searchSummaryLabel->text()));

    // The list must be visible before a row of it can be clicked.
    ui(window)->toolTabs->setCurrentIndex(1);
    const int row = rows(ui(window)->textSearchListView).indexOf("src/a.cpp:2:int needle = 1;");
    clickRow(ui(window)->textSearchListView, row);
    QCOMPARE(openPath(window), directory.filePath("src/a.cpp"));
    QCOMPARE(cursorLine(window), 2);

    // A search that finds nothing empties the pane rather than leaving old matches.
    ui(window)->textSearchLineEdit->setText("absent-word");
    QTest::keyClick(ui(window)->textSearchLineEdit, Qt::Key_Return);
    CX_TRY_VERIFY_WITH_TIMEOUT(searchEnded(window), 30000);
    QVERIFY(rows(ui(window)->textSearchListView).isEmpty());
    // The plural is used for none as well, and the summary is given for a search without matches
    // too.
    QVERIFY(ui(window)->searchSummaryLabel->text().startsWith("0 matches in 0 files ("));
}

void MainWindowTest::searchOptionsChangeTheMatches()
{
    QTemporaryDir directory;
    QVERIFY(writeFile(directory.filePath("a.cpp"), "Widget w;\nwidgets.clear();\n"));
    QVERIFY(writeFile(directory.filePath("b.h"), "class widget;\n// W.dget\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ui(window)->toolTabs->setCurrentWidget(ui(window)->searchTab);
    presenter(window)->setProject(projectAt("p", directory.path()));
    // Reads the list anew at each call, as every search below replaces it.
    auto sorted = [&] {
        QStringList found = rows(ui(window)->textSearchListView);
        found.sort();
        return found;
    };

    for (QAbstractButton *button :
         {static_cast<QAbstractButton *>(ui(window)->searchCaseSensitiveButton),
          static_cast<QAbstractButton *>(ui(window)->searchWholeWordButton),
          static_cast<QAbstractButton *>(ui(window)->searchRegularExpressionButton)}) {
        QVERIFY(button->isCheckable());
        QVERIFY(!button->isChecked());
    }
    // There is nothing to replace before a search has found something.
    QVERIFY(!ui(window)->searchReplaceAllButton->isEnabled());

    ui(window)->textSearchLineEdit->setText("widget");
    QTest::keyClick(ui(window)->textSearchLineEdit, Qt::Key_Return);
    // The indicator is there as soon as the key is handled, not when the first match arrives.
    QVERIFY(!ui(window)->searchBusyIndicator->isHidden());
    CX_TRY_VERIFY_WITH_TIMEOUT(searchEnded(window), 30000);
    QCOMPARE(sorted(),
             (QStringList{"a.cpp:1:Widget w;", "a.cpp:2:widgets.clear();", "b.h:1:class widget;"}));
    QVERIFY(ui(window)->searchSummaryLabel->text().startsWith("3 matches in 2 files ("));
    QVERIFY(ui(window)->searchReplaceAllButton->isEnabled());

    // Each option searches again at once.
    ui(window)->searchWholeWordButton->click();
    CX_TRY_VERIFY_WITH_TIMEOUT(searchEnded(window), 30000);
    // widgets.clear() drops out, since the s touches the word.
    QCOMPARE(sorted(), (QStringList{"a.cpp:1:Widget w;", "b.h:1:class widget;"}));
    ui(window)->searchCaseSensitiveButton->click();
    CX_TRY_VERIFY_WITH_TIMEOUT(searchEnded(window), 30000);
    QCOMPARE(sorted(), (QStringList{"b.h:1:class widget;"}));
    // Both options are switched off again, and each click starts a search. The next Return
    // replaces it with the search for the new word.
    ui(window)->searchCaseSensitiveButton->click();
    ui(window)->searchWholeWordButton->click();

    // Literal text by default; a regular expression when asked for.
    ui(window)->textSearchLineEdit->setText("W.dget");
    QTest::keyClick(ui(window)->textSearchLineEdit, Qt::Key_Return);
    CX_TRY_VERIFY_WITH_TIMEOUT(searchEnded(window), 30000);
    QCOMPARE(sorted(), (QStringList{"b.h:2:// W.dget"}));
    ui(window)->searchRegularExpressionButton->click();
    CX_TRY_VERIFY_WITH_TIMEOUT(searchEnded(window), 30000);
    // As an expression the point stands for any character, and case is ignored, so all four lines
    // match.
    QCOMPARE(sorted().size(), 4);

    // An invalid expression: the tool's message, and no matches.
    ui(window)->textSearchLineEdit->setText("W(dget");
    QTest::keyClick(ui(window)->textSearchLineEdit, Qt::Key_Return);
    CX_TRY_VERIFY_WITH_TIMEOUT(searchEnded(window), 30000);
    QVERIFY(rows(ui(window)->textSearchListView).isEmpty());
    QVERIFY2(status(window).contains("unclosed group"), qPrintable(status(window)));
    // The failed search must also take back the permission to replace, which the earlier matches
    // had given.
    QVERIFY(!ui(window)->searchReplaceAllButton->isEnabled());
}

void MainWindowTest::escapeStopsTheRunningSearch()
{
    QTemporaryDir directory;
    // Enough files that the search is still running when Escape is pressed right after it.
    for (int i = 0; i < 200; ++i)
        QVERIFY(writeFile(directory.filePath(QString("f%1.cpp").arg(i)), "needle\nneedle\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ui(window)->toolTabs->setCurrentWidget(ui(window)->searchTab);
    presenter(window)->setProject(projectAt("p", directory.path()));

    ui(window)->textSearchLineEdit->setText("needle");
    ui(window)->textSearchLineEdit->setFocus();
    QTest::keyClick(ui(window)->textSearchLineEdit, Qt::Key_Return);
    QVERIFY(presenter(window)->textSearchInFilesService->isRunning());
    QTest::keyClick(ui(window)->textSearchLineEdit, Qt::Key_Escape);
    QVERIFY(!presenter(window)->textSearchInFilesService->isRunning());
    // Checked directly after the key: stopping waits for the tool's end and does not only ask for
    // it, so its remaining output cannot reach the next search.
    QCOMPARE(presenter(window)->textSearchInFilesService->process.state(), QProcess::NotRunning);
    QVERIFY(searchEnded(window));
    QVERIFY2(ui(window)->searchSummaryLabel->text().endsWith(", stopped"),
             qPrintable(ui(window)->searchSummaryLabel->text()));
    QCOMPARE(status(window),
             QStringLiteral("The search was stopped; the list holds what it found until then."));
    // What was found until the stop stays listed, row by row with its match.
    QCOMPARE(rows(ui(window)->textSearchListView).size(),
             ui(window)->searchSummaryLabel->text().section(' ', 0, 0).toInt());

    // The next search runs to its end as usual.
    QTest::keyClick(ui(window)->textSearchLineEdit, Qt::Key_Return);
    CX_TRY_VERIFY_WITH_TIMEOUT(searchEnded(window), 30000);
    // Two matches in each of the 200 files. The stop before has left nothing behind that would
    // shorten or lengthen this result.
    QVERIFY(ui(window)->searchSummaryLabel->text().startsWith("400 matches in 200 files ("));
    QCOMPARE(rows(ui(window)->textSearchListView).size(), 400);
}

void MainWindowTest::moreThanTheMatchLimitStopsWithAMessage()
{
    QTemporaryDir directory;
    QByteArray lines;
    // The condition includes the limit itself, so the file holds one match more than is allowed.
    for (int i = 0; i <= CXTextSearchInFilesService::maximumMatchCount; ++i)
        lines += "x\n";
    QVERIFY(writeFile(directory.filePath("many.cpp"), lines));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ui(window)->toolTabs->setCurrentWidget(ui(window)->searchTab);
    presenter(window)->setProject(projectAt("p", directory.path()));

    ui(window)->textSearchLineEdit->setText("x");
    QTest::keyClick(ui(window)->textSearchLineEdit, Qt::Key_Return);
    CX_TRY_VERIFY_WITH_TIMEOUT(searchEnded(window), 60000);
    // The number is exactly the limit, so the extra match was neither counted nor listed, and the
    // summary and the status bar both say that something is missing.
    QVERIFY2(ui(window)->searchSummaryLabel->text().startsWith("100000 matches in 1 file (") &&
                 ui(window)->searchSummaryLabel->text().endsWith(", stopped at the limit"),
             qPrintable(ui(window)->searchSummaryLabel->text()));
    QCOMPARE(status(window), QStringLiteral("The search stopped after 100000 matches; a narrower "
                                            "search shows the rest."));
    QCOMPARE(ui(window)->textSearchListView->model()->rowCount(), 100000);
}

void MainWindowTest::previewCutsLongLinesAroundTheChange_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("shownBefore");
    QTest::addColumn<QString>("shownAfter");

    const QString head(100, 'a');
    const QString tail(100, 'z');
    // The preview keeps 30 characters on each side of the change. An ellipsis stands where
    // something was cut, and only there.
    const QString context(30, 'a');
    const QString contextAfter(30, 'z');
    QTest::newRow("a short line whole") << "int old = 1;"
                                        << "int fresh = 1;"
                                        << "int old = 1;"
                                        << "int fresh = 1;";
    QTest::newRow("a change in the middle of a long line")
        << head + "old" + tail << head + "fresh" + tail
        << "\u2026" + context + "old" + contextAfter + "\u2026"
        << "\u2026" + context + "fresh" + contextAfter + "\u2026";
    QTest::newRow("a change at the start")
        << "old" + tail << "fresh" + tail << "old" + contextAfter + "\u2026"
        << "fresh" + contextAfter + "\u2026";
    QTest::newRow("a change at the end") << head + "old" << head + "fresh"
                                         << "\u2026" + context + "old"
                                         << "\u2026" + context + "fresh";
    // The new line has nothing in the place of the change, so its cut shows the two stretches of
    // context side by side.
    QTest::newRow("a removal") << head + "old" + tail << head + tail
                               << "\u2026" + context + "old" + contextAfter + "\u2026"
                               << "\u2026" + context + contextAfter + "\u2026";
}

// Tests the cutting by itself first and then in the opened dialog, where the shortened lines must
// fit the column without scrolling.
void MainWindowTest::previewCutsLongLinesAroundTheChange()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, shownBefore);
    QFETCH(QString, shownAfter);

    // Both lines are cut together, so the change stands at the same place in each and they can be
    // compared by eye.
    const auto [cutBefore, cutAfter] = ReplacePreviewDialog::aroundTheChange(before, after);
    QCOMPARE(cutBefore, shownBefore);
    QCOMPARE(cutAfter, shownAfter);

    // In the dialog as it opens, before above after, each whole in view.
    CXChangePreview preview;
    preview.title = "Replace in Files";
    preview.question = "Replace?";
    preview.files = {{"src/long.cpp", QString(), {{7, before, after}}}};
    ReplacePreviewDialog dialog(preview);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *tree = dialog.findChild<QTreeWidget *>("searchReplacePreviewTree");
    QVERIFY(tree);
    QTreeWidgetItem *file = tree->topLevelItem(0);
    // One changed line gives two rows, the old text above the new one.
    QCOMPARE(file->childCount(), 2);
    QCOMPARE(file->child(0)->text(0), QStringLiteral("7"));
    QCOMPARE(file->child(0)->text(1), "- " + shownBefore);
    QCOMPARE(file->child(1)->text(1), "+ " + shownAfter);
    for (QTreeWidgetItem *row : {file->child(0), file->child(1)}) {
        const QRect cell = tree->visualItemRect(row);
        // The second column begins at the header's position, and the text's width is added to it.
        // The sum must not go beyond the visible part.
        const int textEnd = tree->header()->sectionPosition(1) +
                            tree->fontMetrics().horizontalAdvance(row->text(1));
        QVERIFY2(textEnd <= tree->viewport()->width() && cell.isValid(),
                 qPrintable(QStringLiteral("%1 > %2").arg(textEnd).arg(tree->viewport()->width())));
    }
}

// Replaces across files on disk, files open with unsaved edits and a file that must be left alone.
// A rejected preview comes first and an accepted one after it.
void MainWindowTest::replaceAllPreviewsThenChangesExactlyThat()
{
    QTemporaryDir directory;
    const QString root = directory.path();
    QVERIFY(writeFile(directory.filePath("a.cpp"), "int old = 1;\nkeep();\nold(old);\n"));
    // A byte order mark and "\r\n" must both survive the replacement.
    QVERIFY(writeFile(directory.filePath("b.h"), "\xEF\xBB\xBF// old\r\n"));
    QVERIFY(writeFile(directory.filePath("open.cpp"), "old open\n"));
    QVERIFY(writeFile(directory.filePath("tab.cpp"), "old tab\n"));
    // The zero byte makes it a binary file, so it is neither listed nor changed. The length is
    // given because of that byte.
    QVERIFY(writeFile(directory.filePath("bin.cpp"), QByteArray("old\0", 4)));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ui(window)->toolTabs->setCurrentWidget(ui(window)->searchTab);
    presenter(window)->setProject(projectAt("p", root));
    // Two open files with unsaved edits, one in a tab behind the current one.
    QVERIFY(window.openFile(directory.filePath("tab.cpp")));
    type(window, "// tab edit\n");
    // The search lists what the user sees: the unsaved line above moves the match down.
    QVERIFY(window.openFile(directory.filePath("open.cpp")));
    ui(window)->textEdit->moveCursor(QTextCursor::Start);
    ui(window)->textEdit->insertPlainText("// old edit\n");
    QVERIFY(changed(window));

    ui(window)->textSearchLineEdit->setText("old");
    QTest::keyClick(ui(window)->textSearchLineEdit, Qt::Key_Return);
    CX_TRY_VERIFY_WITH_TIMEOUT(searchEnded(window), 30000);
    // Two rows each for a.cpp and open.cpp and one each for b.h and tab.cpp. The line old(old) is
    // one row although it holds two matches.
    QCOMPARE(rows(ui(window)->textSearchListView).size(), 6);
    QVERIFY(rows(ui(window)->textSearchListView).contains("open.cpp:1:// old edit"));
    QVERIFY(rows(ui(window)->textSearchListView).contains("open.cpp:2:old open"));
    ui(window)->searchReplaceLineEdit->setText("fresh");

    // Rejected: the preview lists every change, and nothing changes.
    {
        QObject scope;
        QStringList previewed;
        // The dialog's rows are noted while it is open and compared after it has gone. The first
        // check in here looks at its name, as the cast below relies on it being the preview.
        whenDialogShows<QDialog>(&scope, [&](QDialog *dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("searchReplacePreviewDialog"));
            previewed = static_cast<ReplacePreviewDialog *>(dialog)->rows();
            dialog->reject();
        });
        ui(window)->searchReplaceAllButton->click();
        previewed.sort();
        // A row has the file, the line, and the text before and after. The open files are shown as
        // they are in the editor, with their unsaved lines.
        QCOMPARE(
            previewed,
            (QStringList{"a.cpp:1: int old = 1; -> int fresh = 1;",
                         "a.cpp:3: old(old); -> fresh(fresh);", "b.h:1: // old -> // fresh",
                         "open.cpp:1: // old edit -> // fresh edit",
                         "open.cpp:2: old open -> fresh open", "tab.cpp:1: old tab -> fresh tab"}));
    }
    QCOMPARE(readAll(directory.filePath("a.cpp")),
             QByteArray("int old = 1;\nkeep();\nold(old);\n"));
    QCOMPARE(readAll(directory.filePath("b.h")), QByteArray("\xEF\xBB\xBF// old\r\n"));
    QCOMPARE(ui(window)->textEdit->toPlainText(), QStringLiteral("// old edit\nold open\n"));
    QCOMPARE(status(window),
             QStringLiteral("Nothing was replaced: the replacement was cancelled."));

    // Accepted: exactly the previewed lines change; the open file in its document.
    {
        QObject scope;
        // The same dialog is now accepted, and the changes are made before the click returns.
        whenDialogShows<QDialog>(&scope, [](QDialog *dialog) { dialog->accept(); });
        ui(window)->searchReplaceAllButton->click();
    }
    QCOMPARE(readAll(directory.filePath("a.cpp")),
             QByteArray("int fresh = 1;\nkeep();\nfresh(fresh);\n"));
    QCOMPARE(readAll(directory.filePath("b.h")), QByteArray("\xEF\xBB\xBF// fresh\r\n"));
    // Open files with edits are changed in their documents only. Writing them would save the
    // user's other edits unasked.
    QCOMPARE(readAll(directory.filePath("open.cpp")), QByteArray("old open\n"));
    QCOMPARE(readAll(directory.filePath("tab.cpp")), QByteArray("old tab\n"));
    QCOMPARE(readAll(directory.filePath("bin.cpp")), QByteArray("old\0", 4));
    QCOMPARE(ui(window)->textEdit->toPlainText(), QStringLiteral("// fresh edit\nfresh open\n"));
    QVERIFY(changed(window));
    // Three occurrences in a.cpp, one in b.h, two in open.cpp and one in tab.cpp make seven.
    QCOMPARE(status(window), QStringLiteral("Replaced 7 occurrences in 4 files."));
    QTRY_VERIFY2(outputText(window).contains("Replaced 7 occurrences in 4 files. Changed in the "
                                             "editor, not saved yet:") &&
                     outputText(window).contains("tab.cpp"),
                 qPrintable(outputText(window)));
    // One undo takes the replacement in the editor back, in each document.
    ui(window)->textEdit->undo();
    QCOMPARE(ui(window)->textEdit->toPlainText(), QStringLiteral("// old edit\nold open\n"));
    QVERIFY(window.openFile(directory.filePath("tab.cpp")));
    QCOMPARE(ui(window)->textEdit->toPlainText(), QStringLiteral("fresh tab\n// tab edit\n"));
    // The user's own earlier edit is still there after the undo, so the replacement was a step of
    // its own in this document as well.
    ui(window)->textEdit->undo();
    QCOMPARE(ui(window)->textEdit->toPlainText(), QStringLiteral("old tab\n// tab edit\n"));
}

// A real build provides the messages: two unused parameters in the project, an unknown class with
// a follow-up error, and a warning in a header outside the project that Fix All must not touch.
void MainWindowTest::diagnosticsListIssuesAndFixAll()
{
    QTemporaryDir elsewhere;
    // In a second temporary directory, so the absolute path certainly lies outside the project.
    const QString outside = elsewhere.filePath("lib.h");
    const QByteArray outsideContent = "inline int outside(int value, int unused)\n"
                                      "{\n"
                                      "    return value;\n"
                                      "}\n";
    QVERIFY(writeFile(outside, outsideContent));
    CMakeFixture fixture("#include \"src/node/impl.h\"\n"
                         "#include \"" +
                         outside.toUtf8() +
                         "\"\n"
                         "int helper(int count, int unusedValue)\n"
                         "{\n"
                         "    return count;\n"
                         "}\n"
                         "int main()\n"
                         "{\n"
                         "    Widget w;\n"
                         "    return helper(1, 2) + twice(1, 2) + outside(3, 4) + w.value;\n"
                         "}\n");
    QVERIFY(
        writeFile(fixture.path("widget.h"), "class Widget\n{\npublic:\n    int value = 0;\n};\n"));
    QVERIFY(QDir(fixture.directory.path()).mkpath("src/node"));
    QVERIFY(writeFile(fixture.path("src/node/impl.h"), "inline int twice(int value, int unused)\n"
                                                       "{\n"
                                                       "    return 2 * value;\n"
                                                       "}\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    presenter(window)->setProject(projectAt("app", fixture.directory.path()));
    QVERIFY(window.openFile(fixture.path("main.cpp")));

    // Rows name the project's files relative to it, in the order of path, line and column;
    // the tooltip holds the full path.
    ui(window)->actionPerform_Diagnostics->trigger();
    CX_TRY_VERIFY_WITH_TIMEOUT(!rows(ui(window)->diagnosticsTabListView).isEmpty(), 120000);
    QStringList issues = rows(ui(window)->diagnosticsTabListView);
    QStringList projectRows;
    for (const QString &row : issues) {
        // Rows of the file outside the project keep their absolute path and can be told apart by
        // it.
        if (!row.startsWith(outside))
            projectRows << row;
    }
    QVERIFY2(projectRows.size() == 4, qPrintable(issues.join('\n')));
    QVERIFY2(projectRows[0].startsWith("main.cpp:3:27: warning: unused parameter"),
             qPrintable(issues.join('\n')));
    QVERIFY2(projectRows[1].startsWith("main.cpp:9:5: error: ") &&
                 projectRows[1].contains("Widget"),
             qPrintable(issues.join('\n')));
    QVERIFY2(projectRows[2].startsWith("main.cpp:10:57: error: "), qPrintable(issues.join('\n')));
    QVERIFY2(projectRows[3].startsWith("src/node/impl.h:1:33: warning: unused parameter"),
             qPrintable(issues.join('\n')));
    QCOMPARE(issues.filter(outside + ":1:").size(), 1);
    const int undeclared = issues.indexOf(projectRows[1]);
    const QModelIndex undeclaredIndex =
        ui(window)->diagnosticsTabListView->model()->index(undeclared, 0);
    // The tooltip is the row's text with the full path in the place of the relative one.
    QCOMPARE(undeclaredIndex.data(Qt::ToolTipRole).toString(),
             fixture.path("main.cpp") + projectRows[1].mid(QString("main.cpp").size()));

    window.openFileAtLine(fixture.path("main.cpp"), 1);
    ui(window)->toolTabs->setCurrentIndex(2);
    clickRow(ui(window)->diagnosticsTabListView, undeclared);
    QCOMPARE(openPath(window), fixture.path("main.cpp"));
    QCOMPARE(cursorLine(window), 9);

    // Fix All includes the header that defines Widget and unnames the unused parameters of
    // the project's files; the editor shows the fixed file.
    ui(window)->pushButton->click();
    CX_TRY_VERIFY_WITH_TIMEOUT(
        outputText(window).contains("Added #include \"widget.h\" to main.cpp "
                                    "for Widget"),
        30000);
    QVERIFY(outputText(window).contains("Left " + outside +
                                        " unchanged: the file is outside the project"));
    // The new include stands after the existing ones, and the unused parameter has lost its name
    // but kept its type, so the function's callers are not affected.
    const QByteArray fixedStart = "#include \"src/node/impl.h\"\n"
                                  "#include \"" +
                                  outside.toUtf8() +
                                  "\"\n"
                                  "#include \"widget.h\"\n"
                                  "int helper(int count, int)\n";
    QVERIFY2(readAll(fixture.path("main.cpp")).startsWith(fixedStart),
             qPrintable(outputText(window)));
    QVERIFY(
        readAll(fixture.path("src/node/impl.h")).startsWith("inline int twice(int value, int)\n"));
    QCOMPARE(readAll(outside), outsideContent);
    // The file is open and was changed on disk, so the editor has to load it again. It then counts
    // as unmodified.
    CX_TRY_VERIFY_WITH_TIMEOUT(ui(window)->textEdit->toPlainText().toUtf8().startsWith(fixedStart),
                               30000);
    QVERIFY(!changed(window));

    // The list is refreshed by a new run: only the message about the file outside is left.
    CX_TRY_VERIFY2_WITH_TIMEOUT(
        rows(ui(window)->diagnosticsTabListView).size() == 1,
        qPrintable(rows(ui(window)->diagnosticsTabListView).join('\n') + "\n" + outputText(window)),
        120000);
    issues = rows(ui(window)->diagnosticsTabListView);
    QVERIFY2(issues[0].startsWith(outside + ":1:"), qPrintable(issues.join('\n')));
    // The run that refreshed the list did not empty the report of the fixes.
    QVERIFY(outputText(window).contains("Added #include"));
}

void MainWindowTest::diagnosticsRowsShowProjectPaths()
{
    QTemporaryDir directory;
    const QString root = directory.path();
    MainWindow window;
    presenter(window)->setProject(projectAt("app", root));

    // As compilers print them: absolute, relative to the project, outside it; a message
    // that does not start with its path is shown as it is.
    const QList<QPair<QByteArray, QByteArray>> printed{
        {root.toUtf8() + "/src/node/impl.h", ":29:5: error: x"},
        {"src/detail/impl.h", ":3:1: warning: y"},
        {root.toUtf8() + "/src/../main.cpp", ":1:2: note: z"},
        {"/usr/include/stdio.h", ":10:3: warning: w"},
        {root.toUtf8() + "/a.cpp", "In file: v"}};
    auto issues = std::make_shared<CXList<CXDiagnosticIssue>>();
    for (const auto &[path, rest] : printed) {
        // A rest that begins with a colon is joined to its path. The other one is a message by
        // itself.
        const QByteArray message = rest.startsWith(':') ? path + rest : rest;
        issues->vector.push_back(std::make_shared<CXDiagnosticIssue>(
            std::make_shared<QByteArray>(message), std::make_shared<QByteArray>(path),
            CXDiagnosticIssueTypeOther));
    }
    // Given to the window directly, so no build is needed and the order of the rows is the order
    // of the list.
    window.presenterDidFinishDiagnosticsDidFinishWithIssuesList(presenter(window).get(), issues);

    QCOMPARE(rows(ui(window)->diagnosticsTabListView),
             (QStringList{"src/node/impl.h:29:5: error: x", "src/detail/impl.h:3:1: warning: y",
                          "main.cpp:1:2: note: z", "/usr/include/stdio.h:10:3: warning: w",
                          "In file: v"}));
    QStringList toolTips;
    QAbstractItemModel *model = ui(window)->diagnosticsTabListView->model();
    for (int row = 0; row < model->rowCount(); ++row)
        toolTips << model->index(row, 0).data(Qt::ToolTipRole).toString();
    // Relative paths are made absolute and "src/.." is resolved, so each tooltip names one place
    // in one way.
    QCOMPARE(toolTips, (QStringList{root + "/src/node/impl.h:29:5: error: x",
                                    root + "/src/detail/impl.h:3:1: warning: y",
                                    root + "/main.cpp:1:2: note: z",
                                    "/usr/include/stdio.h:10:3: warning: w", "In file: v"}));
    QCOMPARE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable, Qt::ItemFlags());
}

void MainWindowTest::f4WalksTheIssues()
{
    QTemporaryDir directory;
    QVERIFY(writeFile(directory.filePath("a.cpp"), "1\n2\n3\n4\n"));
    QVERIFY(writeFile(directory.filePath("b.cpp"), "1\n2\n3\n4\n5\n6\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Without a list the key explains itself in the status bar and opens nothing.
    QTest::keyClick(&window, Qt::Key_F4);
    QVERIFY(status(window).contains("no diagnostic issues"));

    auto issues = std::make_shared<CXList<CXDiagnosticIssue>>();
    // The files alternate and the last issue lies before the first in the same file, so following
    // the list and following the text give different results.
    for (const auto &[file, line] : {std::pair{"a.cpp", 3}, {"b.cpp", 6}, {"a.cpp", 1}}) {
        const QByteArray path = directory.filePath(file).toUtf8();
        auto issue = std::make_shared<CXDiagnosticIssue>(
            std::make_shared<QByteArray>(path + ":" + QByteArray::number(line) + ":1: error: x"),
            std::make_shared<QByteArray>(path), CXDiagnosticIssueTypeOther);
        issue->lineNumber = line;
        issues->vector.push_back(issue);
    }
    window.presenterDidFinishDiagnosticsDidFinishWithIssuesList(presenter(window).get(), issues);

    // F4 goes forward from the first issue and round the end; Shift+F4 goes back.
    const QList<QPair<Qt::KeyboardModifiers, int>> steps{
        {Qt::NoModifier, 0}, {Qt::NoModifier, 1},    {Qt::NoModifier, 2},
        {Qt::NoModifier, 0}, {Qt::ShiftModifier, 2}, {Qt::ShiftModifier, 1}};
    // From no selection forward through 0, 1 and 2 and round to 0, then back round the other end
    // to 2 and 1. Each step must also select the row and bring its tab to the front.
    for (const auto &[modifiers, row] : steps) {
        QTest::keyClick(&window, Qt::Key_F4, modifiers);
        const auto &issue = issues->vector[static_cast<size_t>(row)];
        QCOMPARE(openPath(window), QString::fromUtf8(*issue->filePath));
        QCOMPARE(cursorLine(window), issue->lineNumber);
        QCOMPARE(ui(window)->diagnosticsTabListView->currentIndex().row(), row);
        QCOMPARE(ui(window)->toolTabs->currentWidget(), ui(window)->diagnosticsTab);
    }
}

// What may be given on the command line, with the title that results or the beginning of the
// message. %1 is replaced by the full path in the test.
void MainWindowTest::projectArgument_data()
{
    QTest::addColumn<QString>("argument"); // relative to a temporary directory
    QTest::addColumn<QString>("title");    // empty: no project
    QTest::addColumn<QString>("message");

    QTest::newRow("project file") << "demo/CorvexEditProject.cxproject"
                                  << "demo"
                                  << "";
    QTest::newRow("project directory") << "demo"
                                       << "demo"
                                       << "";
    QTest::newRow("other file name") << "other/odd.cxproject"
                                     << "other"
                                     << "";
    QTest::newRow("missing file") << "demo/missing.cxproject"
                                  << ""
                                  << "No project was opened: there is no";
    QTest::newRow("directory without project") << "empty"
                                               << ""
                                               << "No project was opened: there is no";
    QTest::newRow("not a project file") << "demo/main.cpp"
                                        << ""
                                        << "No project was opened: ";
    // The reason, and never a wait for a FIFO or a long read of a huge file.
    QTest::newRow("a FIFO") << "demo/fifo.cxproject"
                            << ""
                            << "No project was opened: %1 could not be read (it is not a "
                               "regular file";
    QTest::newRow("far too large") << "demo/huge.cxproject"
                                   << ""
                                   << "No project was opened: %1 could not be read (it is larger "
                                      "than";
}

// A project file or its directory opens the project. Anything else leaves the window as it was,
// with the reason in the status bar.
void MainWindowTest::projectArgument()
{
    QFETCH(QString, argument);
    QFETCH(QString, title);
    QFETCH(QString, message);

    QTemporaryDir directory;
    QVERIFY(QDir(directory.path()).mkpath("demo") && QDir(directory.path()).mkpath("other") &&
            QDir(directory.path()).mkpath("empty"));
    QVERIFY(writeFile(directory.filePath("demo/CorvexEditProject.cxproject"),
                      "{\n    \"name\": \"demo\"\n}\n"));
    QVERIFY(writeFile(directory.filePath("other/odd.cxproject"), "{\"name\": \"other\"}"));
    QVERIFY(writeFile(directory.filePath("demo/main.cpp"), "int main() {}\n"));
    QCOMPARE(
        ::mkfifo(QFile::encodeName(directory.filePath("demo/fifo.cxproject")).constData(), 0600),
        0);
    // The name alone fills the permitted size, so the braces and the key around it take the file
    // over the limit.
    QVERIFY(writeFile(directory.filePath("demo/huge.cxproject"),
                      "{\"name\": \"" + QByteArray(int(CXProject::maximumFileSize), 'x') + "\"}"));
    message.replace("%1", directory.filePath(argument));

    MainWindow window;
    window.openProjectAtPath(directory.filePath(argument));
    // An empty title in the table means that no project may be open afterwards.
    if (title.isEmpty()) {
        QVERIFY(!presenter(window)->project);
        QCOMPARE(window.windowTitle(), QStringLiteral("Corvex-Edit"));
        QVERIFY2(status(window).startsWith(message), qPrintable(status(window)));
    } else {
        QVERIFY(presenter(window)->project);
        QCOMPARE(window.windowTitle(), title);
        // The project's directory is the argument itself or, for a file, the directory it lies in.
        QCOMPARE(QString::fromUtf8(*presenter(window)->project->directoryPath),
                 QFileInfo(directory.filePath(argument)).isDir()
                     ? directory.filePath(argument)
                     : QFileInfo(directory.filePath(argument)).absolutePath());
    }
}

namespace {
// A shown output pane of its own, without a window.
class PaneFixture
{
public:
    // The browser is declared before the pane pointer, so it exists when the pane is made for it.
    // It is shown at a fixed size, because links are tested by position.
    PaneFixture() : pane(new OutputPane(&browser))
    {
        browser.resize(700, 300);
        browser.show();
    }

    // Appends text and waits until it is shown, with the pane scrolled to its start.
    bool write(const QString &text)
    {
        pane->append(text);
        // False when the pane has not written the text in time; the tests check the result, as
        // positions would be meaningless.
        if (!QTest::qWaitFor([this] { return !pane->hasPendingOutput(); }, 10000))
            return false;
        // Both bars are set to 0 so that document and viewport coordinates are the same, which
        // at() and underlined() rely on.
        browser.verticalScrollBar()->setValue(0);
        browser.horizontalScrollBar()->setValue(0);
        return QTest::qWaitForWindowExposed(&browser);
    }

    OutputDocumentLayout *layout() const
    {
        // Null if the document had another layout than the pane's own.
        return qobject_cast<OutputDocumentLayout *>(browser.document()->documentLayout());
    }

    // A point on the text of row (0-based), x pixels into it; x < 0 is right of the text.
    QPoint at(int row, int x = 3) const
    {
        // The row must exist and the text must have been written through write(), so that the view
        // is at its start. A negative x gives a point 20 pixels to the right of the text, on the
        // same height.
        const QTextBlock block = browser.document()->findBlockByNumber(row);
        const QRectF rect = layout()->blockBoundingRect(block);
        return QPoint(x < 0 ? int(rect.right()) + 20 : int(rect.left()) + x,
                      int(rect.center().y()));
    }

    void moveTo(const QPoint &position)
    {
        // A move without a pressed button, as for a mouse that merely passes over the text. It is
        // delivered before the function returns.
        QMouseEvent move(QEvent::MouseMove, position, browser.viewport()->mapToGlobal(position),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(browser.viewport(), &move);
    }

    QTextBrowser browser;
    OutputPane *pane;
};

// Whether the row of the viewport image is underlined in colour: one pixel row across the
// whole text in that colour.
bool underlined(const PaneFixture &fixture, const QImage &image, int row, const QColor &colour)
{
    // The image is of the viewport at scroll position 0, so the block's rectangle can be used on
    // it directly.
    const QRectF rect =
        fixture.layout()->blockBoundingRect(fixture.browser.document()->findBlockByNumber(row));
    // A tolerance of 40 in each colour channel allows for blending at the edges and still tells
    // red, grey and black apart.
    auto matches = [&colour](const QColor &pixel) {
        return qAbs(pixel.red() - colour.red()) < 40 && qAbs(pixel.green() - colour.green()) < 40 &&
               qAbs(pixel.blue() - colour.blue()) < 40;
    };
    for (int y = int(rect.top()); y < int(rect.bottom()); ++y) {
        int run = 0;
        // Counts the matching pixels across the text's width. A row through the letters has gaps
        // between them and stays far below 95 percent, while an underline reaches it.
        for (int x = int(rect.left()); x < int(rect.right()); ++x)
            run += matches(image.pixelColor(x, y));
        if (run >= 0.95 * rect.width())
            return true;
    }
    return false;
}
} // namespace

// Output lines of compilers, make, sanitizers, assertions and lldb with the place each one names.
// Rows with an empty path are lines that look similar but must not become links.
void MainWindowTest::outputLocationOfALine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("path"); // empty: the line points nowhere
    QTest::addColumn<int>("lineNumber");

    QTest::newRow("error") << "/p/main.cpp:12:5: error: 'x' was not declared"
                           << "/p/main.cpp" << 12;
    QTest::newRow("warning, relative") << "src/a.cpp:3:1: warning: unused variable"
                                       << "src/a.cpp" << 3;
    QTest::newRow("note") << "a.h:7:10: note: declared here"
                          << "a.h" << 7;
    QTest::newRow("fatal error") << "a.cpp:1:10: fatal error: b.h: No such file or directory"
                                 << "a.cpp" << 1;
    QTest::newRow("template context") << "a.cpp:9:14:   required from here"
                                      << "a.cpp" << 9;
    QTest::newRow("no column") << "x.cpp:3: error: bad"
                               << "x.cpp" << 3;
    QTest::newRow("blanks in the path") << "/my dir/a.cpp:4:2: error: e"
                                        << "/my dir/a.cpp" << 4;
    QTest::newRow("blanks in the path, no column") << "/my dir/a.cpp:4: warning: w"
                                                   << "/my dir/a.cpp" << 4;
    // The path may hold a colon itself. What ends it is a colon with a line number after it.
    QTest::newRow("colon in the path") << "/p/a:b.cpp:6:1: error: e"
                                       << "/p/a:b.cpp" << 6;
    // The first place in the line counts; the one in the message is only quoted.
    QTest::newRow("a message quoting another place")
        << "/p/a.cpp:3:5: error: see /q/b.cpp:1:2: note: x"
        << "/p/a.cpp" << 3;
    QTest::newRow("included from") << "In file included from /p/a.h:2,"
                                   << "/p/a.h" << 2;
    QTest::newRow("included from, last") << "                 from main.cpp:5:"
                                         << "main.cpp" << 5;
    QTest::newRow("included from, with column") << "In file included from /p/a.h:2:10:"
                                                << "/p/a.h" << 2;
    QTest::newRow("make") << "Makefile:5: *** missing separator.  Stop."
                          << "Makefile" << 5;
    QTest::newRow("sanitizer frame") << "    #3 0x55d0c1a2b3c4 in foo(int) /src/a.cpp:12:5"
                                     << "/src/a.cpp" << 12;
    QTest::newRow("sanitizer frame, blanks")
        << "    #0 0x4011d6 in Widget::draw(int, char) const /src/my dir/w.cpp:7"
        << "/src/my dir/w.cpp" << 7;
    // The function's name contains blanks, commas and brackets. The path is what follows the last
    // of it.
    QTest::newRow("sanitizer frame, template")
        << "    #1 0x4012 in std::vector<int, std::allocator<int> >::at(unsigned long) "
           "/usr/include/c++/12/bits/stl_vector.h:1123:2"
        << "/usr/include/c++/12/bits/stl_vector.h" << 1123;
    QTest::newRow("sanitizer frame, relative")
        << "    #0 0x7f in __interceptor_malloc ../src/asan_malloc_linux.cpp:69"
        << "../src/asan_malloc_linux.cpp" << 69;
    // Here both the function and the relative path contain blanks, so the end of the function's
    // closing parenthesis decides where the path begins.
    QTest::newRow("sanitizer frame, relative with blanks")
        << "    #0 0x5647acb74203 in over(int*, int) my dir/crash.cpp:3"
        << "my dir/crash.cpp" << 3;
    QTest::newRow("failed assertion") << "a.out: a.cpp:7: int main(): Assertion `x > 0' failed."
                                      << "a.cpp" << 7;
    QTest::newRow("failed assertion, blanks")
        << "my prog: /src/my dir/a.cpp:17: void f(int): Assertion `n' failed."
        << "/src/my dir/a.cpp" << 17;
    QTest::newRow("lldb frame")
        << "    frame #1: 0x0000555555555150 prog`main at /src/my dir/main.cpp:30:5"
        << "/src/my dir/main.cpp" << 30;
    QTest::newRow("lldb selected frame") << "  * frame #0: 0x1 prog`compute(n=1) at main.cpp:12"
                                         << "main.cpp" << 12;

    QTest::newRow("build progress") << "[ 50%] Building CXX object CMakeFiles/d.dir/main.cpp.o"
                                    << "" << 0;
    QTest::newRow("function context") << "/p/main.cpp: In function 'int main()':"
                                      << "" << 0;
    QTest::newRow("source excerpt") << "    5 |     foo(1:2);"
                                    << "" << 0;
    QTest::newRow("caret") << "      |     ^~~"
                           << "" << 0;
    QTest::newRow("make's recipe line")
        << "make[2]: *** [CMakeFiles/d.dir/build.make:76: main.cpp.o] Error 1"
        << "" << 0;
    QTest::newRow("command line") << "<command-line>:0:1: error: macro"
                                  << "" << 0;
    // Lines are counted from 1, so 0 is not a place that could be opened.
    QTest::newRow("line zero") << "a.cpp:0: error: e"
                               << "" << 0;
    QTest::newRow("line zero, with a column") << "a.cpp:0:1: error: e"
                                              << "" << 0;
    QTest::newRow("source excerpt quoting a message") << "    5 |   // see a.cpp:1:2: error: x"
                                                      << "" << 0;
    // Three numbers with colons between them look like a path with line and column.
    QTest::newRow("time of day") << "12:30:05: started"
                                 << "" << 0;
    QTest::newRow("blank path without a message") << "at a.cpp:3: x"
                                                  << "" << 0;
    // The number does not fit an int, so the line has no usable place.
    QTest::newRow("too many digits") << "a.cpp:12345678901: error: e"
                                     << "" << 0;
    QTest::newRow("sanitizer frame without source")
        << "    #1 0x7f3a in __libc_start_call_main (/lib/x86_64-linux-gnu/libc.so.6+0x2724a)"
        << "" << 0;
    QTest::newRow("lldb frame without source")
        << "    frame #6: 0x0000555555555111 prog`_start + 33"
        << "" << 0;
    // The place stands inside the arguments of a call in a library and does not say where the
    // frame is.
    QTest::newRow("lldb frame, location only in the arguments")
        << "frame #2: 0x7 libc.so.6`start(main=(a.out`main at my_file.cpp:11:12), argc=1)"
        << "" << 0;
    QTest::newRow("assertion without a line") << "a.out: Assertion `x' failed."
                                              << "" << 0;
    QTest::newRow("empty") << ""
                           << "" << 0;
}

void MainWindowTest::outputLocationOfALine()
{
    QFETCH(QString, line);
    QFETCH(QString, path);
    QFETCH(int, lineNumber);

    QString foundPath;
    int foundLine = 0;
    // For a line without a place the result is false, and the path and number must be as they were
    // set here, empty and 0.
    QCOMPARE(OutputPane::locationInLine(line, &foundPath, &foundLine), !path.isEmpty());
    QCOMPARE(foundPath, path);
    QCOMPARE(foundLine, lineNumber);
}

// Where the diagnostics list makes an issue of a line, the pane links the line to the
// issue's place.
void MainWindowTest::outputLinkAgreesWithIssue_data()
{
    // The same lines as for the test above, so a new kind of line is tried against both readers.
    outputLocationOfALine_data();
}

void MainWindowTest::outputLinkAgreesWithIssue()
{
    QFETCH(QString, line);

    const auto issues = CXDiagnosticsService::issuesFromOutput(line);
    // Not each linked line is an issue, for example the frame of a call stack. The check goes one
    // way only: where there is an issue, there must be a link to the same place.
    if (issues->vector.empty())
        return;
    QCOMPARE(issues->vector.size(), size_t(1));
    const std::optional<CXLocation> link = OutputPane::locationOfLine(line);
    QVERIFY(link);
    const CXDiagnosticIssue &issue = *issues->vector.front();
    QCOMPARE(QString::fromUtf8(*issue.filePath), link->filePath);
    QCOMPARE(issue.lineNumber, link->line);
    QCOMPARE(issue.columnNumber, link->column);
}

void MainWindowTest::outputClickOpensTheLocation_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("line");
    // 3 lies on the first letters, -1 right of the text, and 60 is a sign for the last pixel of
    // the text, which the test computes.
    QTest::addColumn<int>("x");        // into the line's text; < 0: right of it
    QTest::addColumn<QString>("path"); // empty: nothing opens
    QTest::addColumn<int>("lineNumber");

    QTest::newRow("absolute") << "/proj"
                              << "/src/a.cpp:12:3: error: x" << 3 << "/src/a.cpp" << 12;
    QTest::newRow("relative") << "/proj"
                              << "src/b.cpp:7:1: warning: y" << 3 << "/proj/src/b.cpp" << 7;
    // The path is joined to the base directory and cleaned: /proj/build/../lib/./c.h becomes
    // /proj/lib/c.h.
    QTest::newRow("relative upwards") << "/proj/build"
                                      << "../lib/./c.h:3: note: z" << 3 << "/proj/lib/c.h" << 3;
    QTest::newRow("on the end of the text") << "/proj"
                                            << "a.cpp:4:2: error: e" << 60 << "/proj/a.cpp" << 4;
    // The empty space beside a link's text must not react, or a click to clear a selection would
    // open a file.
    QTest::newRow("right of the text") << "/proj"
                                       << "a.cpp:4:2: error: e" << -1 << "" << 0;
    QTest::newRow("plain line") << "/proj"
                                << "[ 50%] Building CXX object" << 3 << "" << 0;
    QTest::newRow("red line without a place") << "/proj"
                                              << "error: no input files" << 3 << "" << 0;
    // Without a base directory a relative path has no meaning, so nothing opens; the absolute path
    // in the next row still does.
    QTest::newRow("relative without a directory") << ""
                                                  << "b.cpp:1:1: error: x" << 3 << "" << 0;
    QTest::newRow("absolute without a directory") << ""
                                                  << "/b.cpp:1:1: error: x" << 3 << "/b.cpp" << 1;
}

void MainWindowTest::outputClickOpensTheLocation()
{
    QFETCH(QString, base);
    QFETCH(QString, line);
    QFETCH(int, x);
    QFETCH(QString, path);
    QFETCH(int, lineNumber);

    // The line under test between two others.
    PaneFixture fixture;
    // The line under test is row 1. Its neighbours are clicked at the end, which shows that a
    // click is matched with its own row.
    QVERIFY(fixture.write(QStringLiteral("first\n") + line + QStringLiteral("\nlast\n")));
    // Set after the line was written, so the path is completed at the time of the click and not
    // when the text arrives.
    fixture.pane->setBaseDirectory(base);
    QSignalSpy activated(fixture.pane, &OutputPane::locationActivated);

    QPoint position = fixture.at(1, x);
    // The last pixel is one less than the right edge of the text's rectangle. It must still count
    // as part of the link.
    if (x == 60) // the text's last pixel
        position.setX(int(fixture.layout()
                              ->blockBoundingRect(fixture.browser.document()->findBlockByNumber(1))
                              .right()) -
                      1);
    QTest::mouseClick(fixture.browser.viewport(), Qt::LeftButton, {}, position);
    if (path.isEmpty()) {
        QCOMPARE(activated.count(), 0);
    } else {
        QCOMPARE(activated.count(), 1);
        // The signal carries the completed path and the line. The column is not passed on.
        QCOMPARE(activated.first(), (QVariantList{path, lineNumber}));
    }
    // The neighbours point nowhere.
    QTest::mouseClick(fixture.browser.viewport(), Qt::LeftButton, {}, fixture.at(0));
    QTest::mouseClick(fixture.browser.viewport(), Qt::LeftButton, {}, fixture.at(2));
    QCOMPARE(activated.count(), path.isEmpty() ? 0 : 1);
}

// Links are shown by a line under their text in the text's own colour, and by the shape of the
// mouse pointer. Both must fit the place they are tested at.
void MainWindowTest::outputLinksAreUnderlinedAndPoint()
{
    // The last line comes in two pieces; only the second makes it a compiler line.
    PaneFixture fixture;
    QVERIFY(fixture.write("/p/a.cpp:1:2: error: e\n"
                          "/p/a.cpp:3:4: warning: w\n"
                          "/p/a.cpp:5:6: note: n\n"
                          "[ 10%] Building CXX object\n"
                          "error: no input files\n"
                          "b.cpp:7"));
    const QColor red(255, 0, 0), grey(128, 128, 128), black(0, 0, 0);

    QImage image = fixture.browser.viewport()->grab().toImage();
    QVERIFY(underlined(fixture, image, 0, red));
    QVERIFY(underlined(fixture, image, 1, grey));
    QVERIFY(underlined(fixture, image, 2, black));
    QVERIFY(!underlined(fixture, image, 3, black));
    QVERIFY(!underlined(fixture, image, 4, red));
    // The last line has no message yet, so it is not a link at this time.
    QVERIFY(!underlined(fixture, image, 5, black));

    // Continues row 5 rather than beginning a new one. Once the whole line is there it is coloured
    // and underlined afresh.
    QVERIFY(fixture.write(":8: error: late\n"));
    image = fixture.browser.viewport()->grab().toImage();
    QVERIFY(underlined(fixture, image, 5, red));
    // The text keeps its colours: one per line, as without links.
    const QList<QPair<QString, QColor>> colours = shownLines(&fixture.browser);
    QCOMPARE(colours.size(), 6);
    QCOMPARE(colours[0].second, red);
    QCOMPARE(colours[1].second, grey);
    QCOMPARE(colours[2].second, black);
    // The joined line has one colour, although its first part was written earlier in black.
    QCOMPARE(colours[5], (QPair<QString, QColor>{"b.cpp:7:8: error: late", red}));

    // A pointing hand over a link's text, the viewport's own cursor elsewhere.
    QWidget *viewport = fixture.browser.viewport();
    // Remembered instead of assuming a shape, since the viewport's own pointer depends on the
    // widget.
    const Qt::CursorShape own = viewport->cursor().shape();
    QVERIFY(own != Qt::PointingHandCursor);
    fixture.moveTo(fixture.at(1));
    QCOMPARE(viewport->cursor().shape(), Qt::PointingHandCursor);
    fixture.moveTo(fixture.at(3));
    QCOMPARE(viewport->cursor().shape(), own);
    fixture.moveTo(fixture.at(2));
    QCOMPARE(viewport->cursor().shape(), Qt::PointingHandCursor);
    // Right of the text on a linked row: the pointer changes with the text, as the click does.
    fixture.moveTo(fixture.at(2, -1));
    QCOMPARE(viewport->cursor().shape(), own);
}

// A link reacts to a plain click only. A drag, the second half of a double click and a click with
// Shift belong to selecting text.
void MainWindowTest::outputDragAndDoubleClickOpenNothingMore()
{
    PaneFixture fixture;
    QVERIFY(fixture.write("/p/a.cpp:1:2: error: something went wrong\n"));
    QSignalSpy activated(fixture.pane, &OutputPane::locationActivated);
    QWidget *viewport = fixture.browser.viewport();

    // Dragging over the line selects its text instead.
    const QPoint start = fixture.at(0, 1);
    const QPoint end = fixture.at(0, 60);
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    QMouseEvent drag(QEvent::MouseMove, end, viewport->mapToGlobal(end), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drag);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
    QVERIFY(fixture.browser.textCursor().hasSelection());
    QCOMPARE(activated.count(), 0);

    // A double click (press, release, double click, release) opens the file once; a click
    // with Shift extends the selection.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, start);
    // The first click has opened the place already. The second press and its release add no
    // further signal, so the count is one for the whole double click.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, start);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, start);
    QCOMPARE(activated.count(), 1);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, end);
    QCOMPARE(activated.count(), 1);
}

// The whole way of a new user in one window: a project made from nothing, two files typed in,
// built, run, broken, repaired and debugged. Later steps build on the files and the state that
// earlier ones left.
void MainWindowTest::workflowFromNewProjectToDebugging()
{
    if (CXDebugger::debuggerProgram().isEmpty())
        QSKIP("lldb is not installed");
    QTemporaryDir parent;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QString directory = parent.filePath("story");

    // A new project, through its two dialogs.
    {
        QObject scope;
        answerFileDialog(&scope, parent.path());
        answerInputDialog(&scope, "story");
        ui(window)->actionNew_Project->trigger();
    }
    QCOMPARE(window.windowTitle(), QStringLiteral("story"));
    QCOMPARE(entries(directory), QStringList{"CorvexEditProject.cxproject"});

    // Its two files, created from the File menu, typed in and saved.
    const QList<QPair<QString, QStringList>> files{
        {"CMakeLists.txt",
         {"cmake_minimum_required(VERSION 3.16)", "project(story CXX)",
          "add_executable(story main.cpp)"}},
        {"main.cpp",
         {"#include <iostream>", "struct Point", "{", "    int x;", "    int y;", "};",
          "int main()", "{", "    Point p{3, 4};",
          "    std::cout << \"hello from story \" << p.x + p.y << std::endl;", "    return 0;",
          "}"}}};
    for (const auto &[name, lines] : files) {
        {
            QObject scope;
            answerInputDialog(&scope, name);
            ui(window)->actionCreate_File->trigger();
        }
        // The dialog took the activation, and the key presses that follow need it back.
        QVERIFY(activate(window));
        QVERIFY(clickInBrowser(window, QDir(directory).filePath(name)));
        QCOMPARE(openPath(window), QDir(directory).filePath(name));
        typeLines(window, lines);
        QCOMPARE(tabTitle(window), name + " *");
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(tabTitle(window), name);
        // The disk must hold the lines with the indentation of the table and one line end after
        // each.
        QCOMPARE(readAll(QDir(directory).filePath(name)), (lines.join('\n') + '\n').toUtf8());
        // The click has selected the file. With the selection empty the next file is created in
        // the project directory.
        selectedPath(window).clear();
    }
    const QString main = QDir(directory).filePath("main.cpp");

    // Build, then Build and Run: the program is chosen once and its output shows.
    QVERIFY(activate(window));
    QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier);
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("\nBuild finished in "), 120000);
    {
        QObject scope;
        // Run has to ask for a program the first time. The answer is arranged before the build
        // starts, because the question comes after it, while the wait below runs.
        answerFileDialog(&scope, QDir(directory).filePath("cmake-build-debug/story"));
        QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
        // 3 + 4 from the typed source.
        CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("hello from story 7"), 120000);
    }
    QVERIFY(activate(window));

    // An undeclared class: Perform Diagnostics lists it, and its row opens the line.
    window.moveToLine(11);
    QTest::keyClicks(editor(window), "    Widget w;");
    QTest::keyClick(editor(window), Qt::Key_Return);
    ui(window)->actionPerform_Diagnostics->trigger();
    CX_TRY_VERIFY_WITH_TIMEOUT(!rows(ui(window)->diagnosticsTabListView).isEmpty(), 120000);
    // The row is found by a pattern, as the compiler's wording and column may differ.
    const int issue = rows(ui(window)->diagnosticsTabListView)
                          .indexOf(QRegularExpression(".*main\\.cpp:11:.*Widget.*"));
    QVERIFY2(issue >= 0, qPrintable(rows(ui(window)->diagnosticsTabListView).join('\n')));
    // Moves away, so that the click on the row has to bring the cursor back.
    window.moveToLine(1);
    ui(window)->toolTabs->setCurrentWidget(ui(window)->diagnosticsTab);
    clickRow(ui(window)->diagnosticsTabListView, issue);
    QCOMPARE(cursorLine(window), 11);

    // The fix: the line goes again, and the build is clean.
    QTextCursor line = editor(window)->textCursor();
    line.select(QTextCursor::LineUnderCursor);
    line.removeSelectedText();
    line.deleteChar();
    editor(window)->setTextCursor(line);
    cleanOutputNow(window);
    QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier);
    CX_TRY_VERIFY_WITH_TIMEOUT(outputText(window).contains("\nBuild finished in "), 120000);
    // The build has saved the repaired text.
    QVERIFY(!readAll(main).contains("Widget"));

    // Debugging: a breakpoint on the output line, then Start and Run stop there.
    window.moveToLine(10);
    QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(editor(window)->breakpointLines(), QSet<int>{10});
    DebuggerReports reports(presenter(window)->debugger.get());
    QTest::keyClick(&window, Qt::Key_W, Qt::ShiftModifier);
    QTest::keyClick(&window, Qt::Key_R, Qt::ShiftModifier);
    CX_TRY_COMPARE_WITH_TIMEOUT(editor(window)->executionLine(), 10, 60000);

    // The panes may show the stop's frames and variables already: the answers to the two
    // commands are awaited.
    const int stackPrinted = reports.mark();
    ui(window)->actionPrint_Stack->trigger();
    CX_TRY_VERIFY_WITH_TIMEOUT(
        reports.cameInTurn(stackPrinted, {"output:(lldb) thread backtrace", "stack"}) &&
            rows(ui(window)->debuggerStackListView).value(0) ==
                QStringLiteral("main.cpp:10  main()"),
        30000);
    const int variablesPrinted = reports.mark();
    ui(window)->actionPrint_Variables->trigger();
    QListView *variables = ui(window)->debuggerVariablesListView;
    CX_TRY_VERIFY_WITH_TIMEOUT(
        reports.cameInTurn(variablesPrinted,
                           {"output:(lldb) fr var --show-types --ptr-depth=0", "variables"}) &&
            rows(variables).contains("p {"),
        30000);
    clickRow(variables, rows(variables).indexOf("p {"));
    // p has become the current variable: the way back, the variable itself, and its two members
    // with their values from the source.
    CX_TRY_COMPARE_WITH_TIMEOUT(rows(variables),
                                (QStringList{"/ (go to root)", "p {", "  x 3", "  y 4"}), 30000);

    // The session's process is read before Kill, which removes it from the debugger.
    const qint64 lldb = presenter(window)->debugger->process->programProcessId();
    QTest::keyClick(&window, Qt::Key_Q, Qt::ShiftModifier);
    QCOMPARE(editor(window)->executionLine(), 0);
    CX_TRY_VERIFY_WITH_TIMEOUT(!processExists(lldb), 30000);
}

// clangd through the window, on a real project configured by real cmake in the background.
void MainWindowTest::codeIntelligenceThroughTheWindow()
{
    if (CXClangdService::findClangd().isEmpty())
        QSKIP("clangd is not installed");
    QTemporaryDir directory;
    const QString root = directory.path();
    QVERIFY(writeFile(root + "/CMakeLists.txt",
                      "cmake_minimum_required(VERSION 3.16)\nproject(ci CXX)\n"
                      "add_executable(ci main.cpp shape.cpp)\n"));
    QVERIFY(writeFile(root + "/shape.h",
                      "#pragma once\nstruct Point\n{\n    int x;\n    int y;\n};\n"
                      "// The area of a w by h rectangle.\n"
                      "int area(int w, int h);\n"));
    QVERIFY(writeFile(root + "/shape.cpp", "#include \"shape.h\"\nint area(int w, int h)\n{\n"
                                           "    return w * h;\n}\n"));
    QVERIFY(writeFile(root + "/main.cpp", "#include \"shape.h\"\nint main()\n{\n"
                                          "    Point p{3, 4};\n    return area(p.x, p.y);\n}\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    presenter(window)->setProject(projectAt("ci", root));
    QVERIFY(window.openFile(root + "/main.cpp"));
    // No compile database yet: the configure step makes one, then clangd starts.
    CX_TRY_VERIFY_WITH_TIMEOUT(
        presenter(window)->clangdService->state() == CXClangdService::State::Running, 120000);
    // clangd needs this file to know how the sources are compiled. The background configure must
    // have written it before clangd could start.
    QVERIFY(QFileInfo::exists(root + "/cmake-build-debug/compile_commands.json"));

    // An error while typing, never saved: a red wavy underline with the message.
    editor(window)->setFocus();
    window.moveToLine(5);
    QTest::keyClicks(editor(window), "    int broken = ;");
    QTest::keyClick(editor(window), Qt::Key_Return);
    CX_TRY_VERIFY_WITH_TIMEOUT(!editor(window)->diagnosticSelections().isEmpty(), 30000);
    const QTextEdit::ExtraSelection error = editor(window)->diagnosticSelections().first();
    QCOMPARE(error.format.underlineStyle(), QTextCharFormat::WaveUnderline);
    // The first letter is left out of the comparison, as it may be written large or small.
    QVERIFY2(error.format.toolTip().contains("xpected expression"),
             qPrintable(error.format.toolTip()));
    QCOMPARE(error.cursor.block().blockNumber(), 4);
    QVERIFY(!readAll(root + "/main.cpp").contains("broken"));
    // Two steps: the line end and the typed text. The mark must go once clangd has seen the text
    // restored.
    ui(window)->textEdit->undo();
    ui(window)->textEdit->undo();
    CX_TRY_VERIFY_WITH_TIMEOUT(editor(window)->diagnosticSelections().isEmpty(), 30000);

    // F2 on a name goes to its definition, in its tab; Alt+Left comes back.
    auto putCursorOn = [&](const QString &word, int line) {
        const QTextBlock block = editor(window)->document()->findBlockByNumber(line - 1);
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + block.text().indexOf(word) + 1);
        editor(window)->setTextCursor(cursor);
    };
    putCursorOn("Point", 4);
    QTest::keyClick(editor(window), Qt::Key_F2);
    // The definition is in another file, which the editor opens by itself in a tab of its own.
    CX_TRY_COMPARE_WITH_TIMEOUT(openPath(window), root + "/shape.h", 30000);
    QCOMPARE(cursorLine(window), 2);
    QTest::keyClick(editor(window), Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(openPath(window), root + "/main.cpp");
    // Going back restores the line as well as the file.
    QCOMPARE(cursorLine(window), 4);

    // Alt+O switches between a header and its source.
    QVERIFY(window.openFile(root + "/shape.cpp"));
    QTest::keyClick(editor(window), Qt::Key_O, Qt::AltModifier);
    CX_TRY_COMPARE_WITH_TIMEOUT(openPath(window), root + "/shape.h", 30000);

    // Find References lists every use in the Search tab; a row opens its place.
    QVERIFY(window.openFile(root + "/main.cpp"));
    // area is used in main.cpp, declared in the header and defined in the source, so at least two
    // rows are expected.
    putCursorOn("area", 5);
    QTest::keyClick(editor(window), Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    CX_TRY_VERIFY_WITH_TIMEOUT(rows(ui(window)->textSearchListView).size() >= 2, 30000);
    const QStringList found = rows(ui(window)->textSearchListView);
    QVERIFY2(found.contains("main.cpp:5: return area(p.x, p.y);"), qPrintable(found.join('\n')));
    QVERIFY2(found.filter(QRegularExpression("^shape\\.(h|cpp):[0-9]+: ")).size() >= 1,
             qPrintable(found.join('\n')));
    // The results share the list of the text search, and that tab has to come to the front to show
    // them.
    QCOMPARE(ui(window)->toolTabs->currentWidget(), ui(window)->searchTab);

    // Completion after "p." lists the members; Return takes the first.
    editor(window)->setFocus();
    window.moveToLine(5);
    QTest::keyClicks(editor(window), "    p.");
    QListView *list = nullptr;
    // The list may be created only when it is first needed, so it is searched for again at each
    // turn. The assignment inside the condition keeps it for the checks that follow.
    CX_TRY_VERIFY_WITH_TIMEOUT((list = window.findChild<QListView *>("completionListView")) &&
                                   list->isVisible() && list->model()->rowCount() >= 2,
                               30000);
    QStringList items;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        items << list->model()->index(row, 0).data().toString();
    QVERIFY2(items.join(' ').contains(" x") || items.join(' ').startsWith("x"),
             qPrintable(items.join('|')));
    QCOMPARE(list->currentIndex().row(), 0);
    // Escape closes the list without inserting anything.
    QTest::keyClick(editor(window), Qt::Key_Escape);
    QVERIFY(!list->isVisible());
}

// Without clangd everything else works, and the user is told once.
void MainWindowTest::withoutClangdTheEditorSaysSoOnce()
{
    CMakeFixture fixture("int main()\n{\n    return 0;\n}\n");
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    // A search path with one empty directory hides an installed clangd from this process.
    qputenv("PATH", QFile::encodeName(empty.path()));
    MainWindow window;
    QStringList messages;
    connect(window.statusBar(), &QStatusBar::messageChanged, this,
            [&messages](const QString &message) {
                if (message.contains("clangd"))
                    messages << message;
            });
    presenter(window)->setProject(projectAt("app", fixture.directory.path()));
    // Put back at once, so only the opening of the project has seen the short path; cmake and
    // others are found again afterwards.
    qputenv("PATH", path);
    // Edits would go to clangd at once from here on, so that whatever an edit sets off has
    // happened once the events it posted are handled.
    presenter(window)->clangdService->setChangeDelay(0);
    QVERIFY(window.openFile(fixture.path("main.cpp")));
    type(window, "// more\n");
    QVERIFY(window.openFile(fixture.path("CMakeLists.txt")));
    QCoreApplication::processEvents();
    // Opening files, editing and changing tabs would each need clangd. They must not repeat the
    // message.
    QCOMPARE(messages.size(), 1);
    QCOMPARE(presenter(window)->clangdService->state(), CXClangdService::State::Unavailable);
    // A command that needs clangd has to be harmless without it, and saving still works after it.
    QTest::keyClick(editor(window), Qt::Key_F2);
    QVERIFY(window.saveAllDocuments());
}

// Makes the main function with an application object and runs the slots above. The class with its
// Q_OBJECT is defined in this source, so the generated code has to be included here, after the
// class.
QTEST_MAIN(MainWindowTest)
#include "tst_app.moc"

#include "mainwindow.h"
#include "cxtrace.h"
#include "ui_mainwindow.h"

#include "buildsettingsdialog.h"
#include "cxdebugsession.h"
#include "cxdocument.h"
#include "cxeditorsession.h"
#include "cxguardedprocess.h"
#include "cxopendocuments.h"
#include "cxpresenter.h"
#include "cxproject.h"
#include "cxprojectbuilderservice.h"
#include "cxprojectfileindex.h"
#include "cxprojectpaths.h"
#include "cxsearchsession.h"
#include "dialogquestions.h"
#include "highlighter.h"
#include "memoryplot.h"
#include "outputpane.h"
#include "pathelidingdelegate.h"
#include "searchresultsmodel.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    ui = new Ui_MainWindow;
    ui->setupUi(this);

    presenter = std::make_shared<CXPresenter>(this, this);
    questions = std::make_unique<DialogQuestions>(this);
    presenter->setQuestions(questions.get());
    sourceTextChanged = false;

    connect(ui->textEdit, &QPlainTextEdit::textChanged, this, &MainWindow::textChanged);
    setUpFindBar();
    setUpDocuments();
    setUpCodeIntelligence();
    outputPane = new OutputPane(ui->output);
    // A compiler message line in the output opens its file at its line.
    connect(outputPane, &OutputPane::locationActivated, this,
            [this](const QString &path, int line) { openFileAtLine(path, line); });

    setUpPresentation();
    setUpSearchPane();
    setUpDebugging();
    setUpBuildAndRun();

    // Issue navigation belongs to no menu: its keys work anywhere in the window.
    connect(addCommand("nextIssueAction", tr("Next Issue"), QKeySequence(Qt::Key_F4)),
            &QAction::triggered, this, [this] { goToNeighbourIssue(1); });
    connect(addCommand("previousIssueAction", tr("Previous Issue"),
                       QKeySequence(Qt::SHIFT + Qt::Key_F4)),
            &QAction::triggered, this, [this] { goToNeighbourIssue(-1); });
}

QAction *MainWindow::addCommand(const char *objectName, const QString &text,
                                const QKeySequence &key)
{
    // The keys work wherever the window has the keyboard, whether or not a menu lists it.
    auto *action = new QAction(text, this);
    action->setObjectName(QLatin1String(objectName));
    action->setShortcut(key);
    // A shortcut takes effect once its action is added to a widget; being a child of the window is
    // not enough.
    addAction(action);
    return action;
}

MainWindow::~MainWindow()
{
    // The editor may still signal while the widget tree goes; this window is gone by then.
    disconnect(ui->textEdit, nullptr, this, nullptr);
    // The documents go with the presenter's editor session, before the widgets: the editor
    // lets go of them first, and nothing they or the session report reaches this window.
    ui->textEdit->showDocument(emptyDocument);
    presenter->editorSession->disconnect(this);
    openDocuments->disconnect(this);
    for (const auto &document : openDocuments->documents()) {
        document->disconnect(this);
        document->textDocument()->disconnect(this);
    }
    delete ui;
    ui = nullptr;
    variableNodes.reset();
    stackNodes.reset();
    diagnosticIssues.reset();
    // The presenter and its services go while the widgets still exist; they stop their
    // processes without reporting to this window any more.
    presenter->delegate = nullptr;
    presenter.reset();
    delete fileSystemModel;
}

void MainWindow::setUpPresentation()
{
    // The call stack and the variables get headings: each list goes into a box with its
    // label, in the list's place.
    const auto headed = [this](QListView *list, const QString &heading, const char *name) {
        auto *box = new QWidget;
        box->setObjectName(QLatin1String(name));
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        auto *label = new QLabel(heading, box);
        label->setObjectName(QLatin1String(name) + QStringLiteral("Heading"));
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        const int index = ui->splitter_2->indexOf(list);
        layout->addWidget(label);
        layout->addWidget(list, 1);
        ui->splitter_2->insertWidget(index, box);
    };
    headed(ui->debuggerStackListView, tr("Call Stack"), "callStackPane");
    headed(ui->debuggerVariablesListView, tr("Variables"), "variablesPane");

    // The panes a user reads at any window size: the left one about 28 % of the width, the
    // ones below about 30 % of the window's height (36 % of the splitter, which the fixed
    // rows of menus, find and input lines leave), and so they stay as the window is resized
    // (the splitters share out a change of size by these factors).
    ui->splitter->setSizes({28, 72});
    ui->splitter->setStretchFactor(0, 28);
    ui->splitter->setStretchFactor(1, 72);
    ui->splitter_3->setSizes({64, 36});
    ui->splitter_3->setStretchFactor(0, 64);
    ui->splitter_3->setStretchFactor(1, 36);
    ui->splitter_2->setSizes({25, 50, 25});
    ui->splitter_2->setStretchFactor(0, 25);
    ui->splitter_2->setStretchFactor(1, 50);
    ui->splitter_2->setStretchFactor(2, 25);
    // The panes as the user leaves them are the project's next time, saved a moment after
    // the last move.
    layoutSaveTimer = new QTimer(this);
    layoutSaveTimer->setSingleShot(true);
    layoutSaveTimer->setInterval(1000);
    connect(layoutSaveTimer, &QTimer::timeout, this,
            [this] { presenter->rememberWindowLayout(windowLayout()); });
    for (QSplitter *splitter : {ui->splitter, ui->splitter_2, ui->splitter_3})
        connect(splitter, &QSplitter::splitterMoved, layoutSaveTimer, qOverload<>(&QTimer::start));

    // Rows are results to open, not text to edit; a long one loses the middle of its path,
    // never its line and text.
    for (QListView *list : {ui->textSearchListView, ui->diagnosticsTabListView,
                            ui->debuggerStackListView, ui->debuggerVariablesListView})
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (QListView *list :
         {ui->textSearchListView, ui->diagnosticsTabListView, ui->debuggerStackListView})
        list->setItemDelegate(new PathElidingDelegate(list));

    // Code lines stay whole; tool output keeps its columns (the compiler's carets).
    ui->textEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    ui->output->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    ui->textSearchLineEdit->setPlaceholderText(tr("Search the project's sources (Return)"));
    ui->textEditSearchLineEdit->setPlaceholderText(tr("Find in this file (Return)"));
    ui->debuggerProcessInputLineEdit->setPlaceholderText(tr("lldb command (Return)"));
    ui->processMonitorLine->setPlaceholderText(tr("Memory of the running program"));

    // The Shift+letter keys of the Debug menu give way to typing in text fields; the
    // function keys that debuggers commonly use work everywhere.
    const QList<QPair<QAction *, QKeySequence>> functionKeys{
        {ui->actionContinue, QKeySequence(Qt::Key_F5)},
        {ui->actionInterrupt, QKeySequence(Qt::Key_F6)},
        {ui->actionToggle_breakpoint, QKeySequence(Qt::Key_F9)},
        {ui->actionStep_Over, QKeySequence(Qt::Key_F10)},
        {ui->actionStep_In, QKeySequence(Qt::Key_F11)},
        {ui->actionStep_Out, QKeySequence(Qt::SHIFT + Qt::Key_F11)}};
    for (const auto &[action, key] : functionKeys)
        action->setShortcuts({action->shortcut(), key});
}

QJsonObject MainWindow::windowLayout() const
{
    QJsonObject layout;
    for (QSplitter *splitter : {ui->splitter, ui->splitter_2, ui->splitter_3}) {
        QJsonArray sizes;
        for (const int size : splitter->sizes())
            sizes.append(size);
        layout.insert(splitter->objectName(), sizes);
    }
    return layout;
}

void MainWindow::restoreWindowLayout(const QJsonObject &layout)
{
    for (QSplitter *splitter : {ui->splitter, ui->splitter_2, ui->splitter_3}) {
        const QJsonArray saved = layout.value(splitter->objectName()).toArray();
        QList<int> sizes;
        for (const QJsonValue &size : saved)
            sizes << qMax(0, size.toInt());
        // Only what fits this window's panes; anything else keeps the defaults.
        if (sizes.size() == splitter->count()) {
            splitter->setSizes(sizes);
            paneHeightsSettled = paneHeightsSettled || splitter == ui->splitter_3;
        }
    }
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (std::exchange(paneHeightsSettled, true))
        return;
    // About 30 % of the window: the fixed rows (menus, find and input lines, status) take
    // their height from the splitter's alone, so a share of the splitter would be too little
    // in a small window.
    const QList<int> sizes = ui->splitter_3->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    const int below = qMin(total / 2, height() * 30 / 100);
    if (total > 0)
        ui->splitter_3->setSizes({total - below, below});
}

void MainWindow::on_actionQuit_triggered()
{
    close();
}

void MainWindow::on_actionNew_Project_triggered()
{
    presenter->newProject();
}

void MainWindow::on_actionOpen_CMAKE_Project_triggered()
{
    presenter->openProject();
}

void MainWindow::openProjectAtPath(const QString &path)
{
    presenter->openProjectAtPath(path);
}

void MainWindow::on_actionAbout_triggered()
{
    presenter->showAboutInformation();
}

void MainWindow::presenterDidProjectUpdate(CXPresenter *presenter,
                                           std::shared_ptr<CXProject> project)
{
    qCDebug(lcTrace) << "presenterDidProjectUpdate call " << static_cast<void *>(presenter);
    cleanOutput();
    if (!project)
        return;
    setWindowTitle(project->name ? QString::fromUtf8(*project->name) : QString());
    updateCurrentPath(project->directoryPath);
    restoreWindowLayout(project->settings.windowLayout());
    // cmake and make run in the project directory: their relative paths start there.
    outputPane->setBaseDirectory(projectDirectory());
    updateDebugMarks();
    // An entry of the previous project is no target for the File menu any more.
    selectedPath.clear();
    // Quick open lists the new project's files in the background, ready for Ctrl+P.
    projectFiles->setDirectory(projectDirectory());
    // clangd starts anew for the project: it is given the open files again.
    presenterDidRestartCodeIntelligence(presenter);
}

void MainWindow::updateCurrentPath(std::shared_ptr<QByteArray> directory)
{
    if (!directory || directory->isEmpty())
        return;
    const QString path = QString::fromUtf8(*directory);
    // The old model is deleted at the end, after the view has switched to the new one, so the view
    // does not point at a deleted model in between.
    QFileSystemModel *previous = fileSystemModel;
    fileSystemModel = new QFileSystemModel;
    fileSystemModel->setRootPath(path);
    ui->fileBrowser->setModel(fileSystemModel);
    ui->fileBrowser->setRootIndex(fileSystemModel->index(path));
    // Columns 1 to 3 of QFileSystemModel are size, type and modification date; the tree shows the
    // names alone.
    for (int column = 1; column <= 3; ++column)
        ui->fileBrowser->hideColumn(column);
    delete previous;
}

void MainWindow::showProblem(const QString &message)
{
    statusBar()->showMessage(message);
}

void MainWindow::presenterDidGetProcessOutput(CXPresenter *, QString output)
{
    outputPane->append(output);
}

void MainWindow::cleanOutput()
{
    outputPane->clear();
}

void MainWindow::on_actionClean_Output_triggered()
{
    cleanOutput();
}

QString MainWindow::creationTarget() const
{
    // The project directory is the browser's root, not an entry one can click: with nothing
    // clicked, new files and directories go there, so a new project can get its first file.
    if (selectedPath.isEmpty() && presenter->project && presenter->project->directoryPath)
        return QString::fromUtf8(*presenter->project->directoryPath);
    return selectedPath;
}

void MainWindow::on_actionCreate_File_triggered()
{
    // Empty when nothing is selected and no project directory is known; the command then does
    // nothing.
    const QString target = creationTarget();
    if (!target.isEmpty())
        presenter->createFile(target);
}

void MainWindow::on_actionCreate_Directory_triggered()
{
    const QString target = creationTarget();
    if (!target.isEmpty())
        presenter->createDirectoryInPath(target);
}

void MainWindow::on_actionRename_triggered()
{
    // Renaming and deleting need a clicked entry. They do not fall back to the project directory
    // as creationTarget() does, since they would then act on the project itself.
    if (!selectedPath.isEmpty())
        presenter->renamePath(selectedPath);
}

void MainWindow::on_actionDelete_triggered()
{
    if (!selectedPath.isEmpty())
        presenter->deletePath(selectedPath);
}

void MainWindow::presenterDidFailWithMessage(CXPresenter *, QString message)
{
    showProblem(message);
}

QString MainWindow::projectDirectory() const
{
    // Empty when no project is open or it has no directory; callers take the empty string to mean
    // that no project is open.
    const std::shared_ptr<CXProject> &project = presenter->project;
    return project && project->directoryPath ? QString::fromUtf8(*project->directoryPath)
                                             : QString();
}

void MainWindow::showRows(QListView *view, const QStringList &rows, const QStringList &toolTips,
                          const QList<int> &pathLengths)
{
    // The view owns its model; the replaced model and its selection go with the change.
    QAbstractItemModel *previous = view->model();
    QItemSelectionModel *previousSelection = view->selectionModel();
    if (toolTips.isEmpty()) {
        view->setModel(new QStringListModel(rows, view));
    } else {
        auto *model = new QStandardItemModel(view);
        for (int row = 0; row < rows.size(); ++row) {
            auto *item = new QStandardItem(rows[row]);
            item->setEditable(false);
            item->setToolTip(toolTips.value(row));
            item->setData(pathLengths.value(row), PathElidingDelegate::pathLengthRole);
            model->appendRow(item);
        }
        view->setModel(model);
    }
    delete previousSelection;
    delete previous;
}

// Build and run. The commands that compile or run the project save every changed file
// first (the presenter's rule), so that they work on what the user sees.

void MainWindow::on_actionClean_triggered()
{
    // Not one of the commands that save first: edits in the open file stay unsaved here.
    presenter->cleanProject();
    cleanOutput();
}

void MainWindow::on_actionBuild_triggered()
{
    presenter->buildProject();
}

void MainWindow::on_actionBuild_Run_triggered()
{
    presenter->buildAndRunProject();
}

void MainWindow::on_actionRun_3_triggered()
{
    presenter->runProcess();
}

void MainWindow::presenterDidWait(CXPresenter *, QString message)
{
    // Stays while the command waits; an older message of another kind is left alone.
    if (!message.isEmpty())
        statusBar()->showMessage(message);
    else if (statusBar()->currentMessage().startsWith(tr("Waiting for")))
        statusBar()->clearMessage();
}

void MainWindow::presenterDidGetProcessMonitorOutput(CXPresenter *, QString output)
{
    // An empty output ends the display. Reading and growth are cleared together, so that no growth
    // figure stays behind without a reading. Other output is stamped with the time it arrived.
    if (output.isEmpty()) {
        monitorReading.clear();
        memoryGrowth.clear();
    } else {
        monitorReading =
            tr("%1 (at %2)").arg(output, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    }
    showMonitorLine();
}

void MainWindow::setUpBuildAndRun()
{
    // The plot takes a second column beside the monitor line; the rows above and below it
    // span both columns.
    auto *grid = qobject_cast<QGridLayout *>(ui->centralWidget->layout());
    memoryPlot = new MemoryPlot(ui->centralWidget);
    memoryPlot->setObjectName(QStringLiteral("memoryPlot"));
    // The cast gives null when the central widget has another kind of layout; the rearranging is
    // then skipped.
    if (grid) {
        // A grid item cannot be widened in place: it is taken out and added again in its own row
        // and row span, now two columns wide. Its position has to be read before removeWidget(),
        // while it still has an index in the grid.
        for (QWidget *wide : {static_cast<QWidget *>(ui->splitter_3),
                              static_cast<QWidget *>(ui->debuggerProcessInputLineEdit)}) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(grid->indexOf(wide), &row, &column, &rows, &columns);
            grid->removeWidget(wide);
            grid->addWidget(wide, row, 0, rows, 2);
        }
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(ui->processMonitorLine), &row, &column, &rows,
                              &columns);
        // Of the four values read, the row alone is used: the plot goes to column 1 of whichever
        // row the form gave the monitor line.
        grid->addWidget(memoryPlot, row, 1);
    }

    buildElapsed = new QLabel(this);
    buildElapsed->setObjectName(QStringLiteral("buildElapsed"));
    buildProgress = new QProgressBar(this);
    buildProgress->setObjectName(QStringLiteral("buildProgress"));
    buildProgress->setMaximumWidth(fontMetrics().averageCharWidth() * 28);
    buildProgress->setFormat(tr("%p%"));
    statusBar()->addPermanentWidget(buildElapsed);
    statusBar()->addPermanentWidget(buildProgress);
    buildElapsed->hide();
    buildProgress->hide();
    buildClock = new QTimer(this);
    // Five ticks a second keep the tenths of the elapsed time moving between two progress reports,
    // which may lie far apart.
    buildClock->setInterval(200);
    connect(buildClock, &QTimer::timeout, this, &MainWindow::updateBuildClock);

    // A first filling, so that the menu has entries before it is opened for the first time.
    fillRunTargetMenu();
}

void MainWindow::presenterDidUpdateBuildProgress(CXPresenter *, bool building,
                                                 std::optional<int> percent)
{
    // Invalidating buildTime records that no build is running; the next report with building set
    // then starts the time from zero.
    if (!building) {
        buildClock->stop();
        buildTime.invalidate();
        buildProgress->hide();
        buildElapsed->hide();
        return;
    }
    // The first report of a build starts the clock. Later ones find it valid and leave it alone,
    // so configuring and compiling count into one time.
    if (!buildTime.isValid()) {
        buildTime.start();
        buildClock->start();
    }
    // No figure while cmake configures: the bar only shows that something is going on.
    if (percent) {
        buildProgress->setRange(0, 100);
        buildProgress->setValue(*percent);
    } else {
        // A range from 0 to 0 makes QProgressBar show a busy bar without a figure.
        // updateBuildClock() tests the same maximum of 0 to choose its wording.
        buildProgress->setRange(0, 0);
    }
    buildProgress->show();
    buildElapsed->show();
    // Sets the text at once instead of waiting up to 200 ms for the next tick. It comes after
    // setRange(), on which the wording depends.
    updateBuildClock();
}

void MainWindow::updateBuildClock()
{
    // 12345 ms become 12.3. The time counts as 0 while the timer is invalid, since QElapsedTimer
    // does not define elapsed() in that state.
    const QString seconds = QString::number(
        static_cast<double>(buildTime.isValid() ? buildTime.elapsed() : 0) / 1000.0, 'f', 1);
    buildElapsed->setText(buildProgress->maximum() == 0 ? tr("Configuring, %1 s").arg(seconds)
                                                        : tr("Building, %1 s").arg(seconds));
}

void MainWindow::presenterDidSampleProcessMemory(CXPresenter *, qint64 milliseconds,
                                                 qint64 residentBytes,
                                                 std::optional<double> growthBytesPerSecond)
{
    memoryPlot->addSample(milliseconds, residentBytes);
    // Cleared first, so that a sample without a growth figure removes the earlier note.
    memoryGrowth.clear();
    if (growthBytesPerSecond) {
        // A megabyte is a million bytes here. From 10 up the figure has no decimals, below that
        // one: 12300000 bytes a second show as 12, and 2340000 as 2.3.
        const double megabytes = *growthBytesPerSecond / 1e6;
        memoryGrowth = tr("memory grows by %1 MB/s")
                           .arg(QString::number(megabytes, 'f', megabytes >= 10 ? 0 : 1));
    }
    showMonitorLine();
}

void MainWindow::showMonitorLine()
{
    // Two callbacks feed this one line: presenterDidGetProcessMonitorOutput() sets the reading and
    // presenterDidSampleProcessMemory() the growth. Whichever comes, the line is put together from
    // both, with the dash only when both are there.
    QString text = monitorReading;
    if (!memoryGrowth.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" \u2014 ")) + memoryGrowth;
    ui->processMonitorLine->setText(text);
}

void MainWindow::on_actionBuild_Settings_triggered()
{
    if (!presenter->project)
        return;
    BuildSettingsDialog dialog(this);
    // The braces fill BuildSettingsDialog::Tools in the order its fields are declared: ninja,
    // ccache, distcc. All three are bool, so a changed order there would swap the tools here
    // without a compile error.
    dialog.setSettings(presenter->project->settings, presenter->runTargets(),
                       {CXProjectBuilderService::ninjaInstalled(),
                        CXProjectBuilderService::ccacheInstalled(),
                        CXProjectBuilderService::distccInstalled()});
    // exec() runs the dialog's own event loop and returns once it closes. The settings are read
    // while the dialog still exists; after Cancel the project's settings are left alone.
    if (dialog.exec() == QDialog::Accepted)
        presenter->updateProjectSettings(dialog.settings());
}

void MainWindow::on_menuRun_Target_aboutToShow()
{
    fillRunTargetMenu();
}

void MainWindow::fillRunTargetMenu()
{
    // The targets of the last configure, read afresh each time the menu opens.
    QMenu *menu = ui->menuRun_Target;
    menu->clear();
    // clear() removes the actions but not the action group, which is a plain child of the menu;
    // without this line one more group would stay behind at each opening.
    qDeleteAll(menu->findChildren<QActionGroup *>(QString(), Qt::FindDirectChildrenOnly));
    if (!presenter->project) {
        menu->addAction(tr("No project is open"))->setEnabled(false);
        return;
    }
    const QString chosen = presenter->project->settings.runTarget();
    // An action group is exclusive by default, so at most one choice carries the tick.
    auto *choices = new QActionGroup(menu);
    // The empty name of the asking entry equals an unset run target, so that entry is ticked when
    // no target was chosen. The inner lambda takes the name by value, as it runs after this
    // function has returned.
    const auto addChoice = [&](const QString &text, const QString &name) {
        QAction *action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(name == chosen);
        action->setData(name);
        choices->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, name] { presenter->chooseRunTarget(name); });
    };
    addChoice(tr("Ask When Running"), QString());
    QList<CXCMakeTarget> targets = presenter->runTargets();
    // Sorts the local list by name. QString compares by character code, so upper case comes before
    // lower case.
    std::sort(targets.begin(), targets.end(),
              [](const CXCMakeTarget &a, const CXCMakeTarget &b) { return a.name < b.name; });
    menu->addSeparator();
    if (targets.isEmpty())
        menu->addAction(tr("No targets yet: build the project first"))->setEnabled(false);
    for (const CXCMakeTarget &target : qAsConst(targets))
        addChoice(target.name, target.name);
}

void MainWindow::on_actionStop_triggered()
{
    presenter->killProcess();
}

// Debugger.

void MainWindow::on_actionStart_triggered()
{
    presenter->debuggerStart();
}

void MainWindow::on_actionRun_2_triggered()
{
    presenter->debuggerRun();
}

void MainWindow::on_actionStep_Over_triggered()
{
    presenter->debuggerStepOver();
}

void MainWindow::on_actionStep_In_triggered()
{
    presenter->debuggerStepIn();
}

void MainWindow::on_actionStep_Out_triggered()
{
    presenter->debuggerStepOut();
}

void MainWindow::on_actionContinue_triggered()
{
    presenter->debuggerContinue();
}

void MainWindow::on_actionToggle_breakpoint_triggered()
{
    const int line = ui->textEdit->textCursor().blockNumber() + 1;
    const QString path = currentOpenedSourceFilePath;
    presenter->toogleBreakpointForFilePathAtLine(path, line);
    qCDebug(lcTrace) << "Set breakpoint for filepath: " << path << "; at line: " << line;
    updateDebugMarks();
}

void MainWindow::on_actionRemove_Breakpoints_triggered()
{
    presenter->removeAllBreakpoints();
    updateDebugMarks();
}

void MainWindow::on_actionPrint_Stack_triggered()
{
    presenter->debuggerPrintStack();
}

void MainWindow::on_actionPrint_Variables_triggered()
{
    presenter->debuggerPrintVariables();
}

void MainWindow::on_debuggerProcessInputLineEdit_returnPressed()
{
    // The command goes out as UTF-8 bytes. The field is not emptied, so Return can send the same
    // command again.
    presenter->debuggerSendCommand(
        std::make_shared<QByteArray>(ui->debuggerProcessInputLineEdit->text().toUtf8()));
}

void MainWindow::presenterDidGetProcessStackNodes(CXPresenter *,
                                                  std::shared_ptr<CXList<CXStackNode>> list)
{
    stackNodes = list;
    // The rows show where each frame is; the tooltip keeps the full path and function.
    auto *model = new QStandardItemModel(ui->debuggerStackListView);
    if (list) {
        for (const auto &node : list->vector) {
            auto *item = new QStandardItem(stackRowText(*node));
            item->setEditable(false);
            if (node->location.isValid())
                item->setData(
                    CXProjectPaths::displayPath(projectDirectory(), node->location.filePath).size(),
                    PathElidingDelegate::pathLengthRole);
            const QString path = node->location.filePath;
            QString tip = path.isEmpty()
                              ? QString()
                              : path + QLatin1Char(':') + QString::number(node->location.line) +
                                    QLatin1Char('\n');
            item->setToolTip(
                tip + (node->functionName.isEmpty() ? node->moduleName : node->functionName));
            model->appendRow(item);
        }
    }
    QAbstractItemModel *previous = ui->debuggerStackListView->model();
    QItemSelectionModel *previousSelection = ui->debuggerStackListView->selectionModel();
    ui->debuggerStackListView->setModel(model);
    delete previousSelection;
    delete previous;
}

QString MainWindow::stackRowText(const CXStackNode &node) const
{
    QString function = node.displayFunctionName();
    // A frame without a valid location shows its function alone, and one with a location but no
    // function shows the place alone. With both, the place comes first and the function follows
    // after two blanks.
    if (!node.location.isValid())
        return function;
    const QString where = CXProjectPaths::displayPath(projectDirectory(), node.location.filePath) +
                          QLatin1Char(':') + QString::number(node.location.line);
    return function.isEmpty() ? where : where + QStringLiteral("  ") + function;
}

void MainWindow::presenterDidGetProcessVariableNodes(CXPresenter *,
                                                     std::shared_ptr<CXList<CXVariableNode>> list)
{
    variableNodes = list;
    // No list at all (an error before any member request): the pane keeps its rows.
    if (!list)
        return;
    QStringList rows;
    // Members stand indented under what holds them.
    for (const auto &node : list->vector)
        rows << QString(qMax(0, node->depth) * 2, QLatin1Char(' ')) +
                    QString::fromUtf8(node->name ? *node->name : QByteArray()) + QLatin1Char(' ') +
                    QString::fromUtf8(node->value ? *node->value : QByteArray());
    showRows(ui->debuggerVariablesListView, rows);
}

void MainWindow::on_debuggerVariablesListView_clicked(const QModelIndex &index)
{
    const std::shared_ptr<CXVariableNode> node =
        variableNodes ? variableNodes->at(index.row()) : nullptr;
    if (node)
        presenter->printVariable(node);
}

void MainWindow::on_debuggerStackListView_clicked(const QModelIndex &index)
{
    const std::shared_ptr<CXStackNode> node = stackNodes ? stackNodes->at(index.row()) : nullptr;
    if (!node)
        return;
    // lldb's current frame first: Print Variables then lists this frame's variables.
    presenter->debuggerSelectFrame(node->frameIndex);
    // Its file opens once the debug session has found it (frameLocated).
    presenter->debugSession->locateFrame(node);
}

void MainWindow::presenterDidStopAtLocation(CXPresenter *, std::shared_ptr<CXStackNode> location)
{
    // The debug session found the project's file of the frame.
    if (!location || !location->location.isValid())
        return;
    const QString path = location->location.filePath;
    if (CXProjectPaths::absolutePath(QString(), currentOpenedSourceFilePath) ==
        CXProjectPaths::absolutePath(QString(), path)) {
        moveToLine(location->lineNumber);
        updateDebugMarks();
    } else {
        openFileAtLine(path, location->lineNumber);
    }
}

void MainWindow::presenterDidResume(CXPresenter *)
{
    updateDebugMarks();
}

void MainWindow::presenterDidChangeBreakpoints(CXPresenter *)
{
    updateDebugMarks();
}

void MainWindow::on_actionInterrupt_triggered()
{
    presenter->debuggerInterrupt();
}

void MainWindow::setUpDebugging()
{
    connect(presenter->debugSession.get(), &CXDebugSession::frameLocated, this,
            [this](const QString &path, int line) { openFileAtLine(path, line); });
    connect(presenter->debugSession.get(), &CXDebugSession::problemReported, this,
            &MainWindow::showProblem);
    ui->programInputLineEdit->setPlaceholderText(
        tr("Program input (Return sends a line, Ctrl+D closes the input)"));
    ui->programInputCloseButton->setToolTip(tr("Close the running program's standard input"));
    auto *endOfInput = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_D), ui->programInputLineEdit);
    endOfInput->setObjectName(QStringLiteral("programInputEndShortcut"));
    endOfInput->setContext(Qt::WidgetShortcut);
    connect(endOfInput, &QShortcut::activated, this,
            &MainWindow::on_programInputCloseButton_clicked);
}

void MainWindow::on_programInputLineEdit_returnPressed()
{
    const QString line = ui->programInputLineEdit->text();
    // After a failure the text stays in the field, so it need not be typed again. An empty line is
    // passed on too, as a bare Return can be an answer to the program.
    if (!presenter->sendProgramInputLine(line)) {
        showProblem(tr("The line was not sent: no running program takes input."));
        return;
    }
    // Shown where the program's output goes, as a terminal shows what is typed.
    outputPane->append(line + QLatin1Char('\n'));
    ui->programInputLineEdit->clear();
}

void MainWindow::on_programInputCloseButton_clicked()
{
    if (!presenter->closeProgramInput())
        showProblem(tr("No running program has its input open."));
    else
        statusBar()->showMessage(tr("The program's input is closed."), 5000);
}

void MainWindow::updateDebugMarks()
{
    // The marks stand on line numbers, as lldb knows them, so they are set anew after every
    // toggle, load and stop rather than moved with the text.
    const CXDebugSession &session = *presenter->debugSession;
    ui->textEdit->setBreakpointLines(currentOpenedSourceFilePath.isEmpty()
                                         ? QSet<int>()
                                         : session.breakpointLines(currentOpenedSourceFilePath));
    const std::optional<CXLocation> stop = session.stopLocation();
    const bool stoppedHere =
        stop && !currentOpenedSourceFilePath.isEmpty() &&
        CXProjectPaths::absolutePath(QString(), stop->filePath) ==
            CXProjectPaths::absolutePath(QString(), currentOpenedSourceFilePath);
    ui->textEdit->setExecutionLine(stoppedHere ? stop->line : 0);
}

// Text search.

void MainWindow::setUpSearchPane()
{
    searchResultsModel =
        new SearchResultsModel(presenter->searchSession.get(), ui->textSearchListView);
    ui->textSearchListView->setModel(searchResultsModel);
    // All rows are one line of text: the view need not measure 100000 of them.
    ui->textSearchListView->setUniformItemSizes(true);
    ui->searchReplaceLineEdit->setPlaceholderText(tr("Replace with"));
    ui->searchReplaceLineEdit->setToolTip(
        tr("Replaces every match in the listed lines. With a regular expression, $1 or ${1} "
           "insert a group and $$ a \"$\"."));
    ui->searchReplaceAllButton->setEnabled(false);
    ui->searchSummaryLabel->setTextFormat(Qt::PlainText);
    // The counts change while a search runs; the pane keeps its width all the same.
    ui->searchSummaryLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The fields take the width; the busy indicator is as small as the option buttons.
    ui->gridLayout->setColumnStretch(0, 1);
    ui->searchBusyIndicator->setMaximumSize(ui->searchRegularExpressionButton->sizeHint().width(),
                                            ui->searchSummaryLabel->sizeHint().height());
    ui->searchBusyIndicator->hide();
    for (QAbstractButton *button :
         {static_cast<QAbstractButton *>(ui->searchCaseSensitiveButton),
          static_cast<QAbstractButton *>(ui->searchWholeWordButton),
          static_cast<QAbstractButton *>(ui->searchRegularExpressionButton)})
        button->setAccessibleName(button->toolTip());
    QFont underlined = ui->searchWholeWordButton->font();
    underlined.setUnderline(true);
    ui->searchWholeWordButton->setFont(underlined);

    // Escape anywhere in the Search pane stops the running search.
    auto *stop = new QShortcut(QKeySequence(Qt::Key_Escape), ui->searchTab);
    stop->setObjectName(QStringLiteral("searchStopShortcut"));
    stop->setContext(Qt::WidgetWithChildrenShortcut);
    connect(stop, &QShortcut::activated, this, [this] { presenter->stopTextSearch(); });

    presenter->setOpenDocumentLookup(
        [this](const QString &path) { return openDocumentForPath(path); });
}

QTextDocument *MainWindow::openDocumentForPath(const QString &path) const
{
    // A file shown read-only is changed on disk and then loaded again; one open in a tab
    // is changed in its document, as one undo step, and saved with it.
    const CXDocument *document = openDocuments->find(path);
    return document && document->isWritable() ? document->textDocument() : nullptr;
}

void MainWindow::on_textSearchLineEdit_returnPressed()
{
    presenter->searchTextInFiles(ui->textSearchLineEdit->text());
}

void MainWindow::searchOptionsChanged()
{
    CXTextSearchOptions options;
    options.caseSensitive = ui->searchCaseSensitiveButton->isChecked();
    options.wholeWord = ui->searchWholeWordButton->isChecked();
    options.regularExpression = ui->searchRegularExpressionButton->isChecked();
    // The options have to be set before the search below starts, as it takes only the text. With
    // an empty search field they just wait for the next search.
    presenter->setTextSearchOptions(options);
    // The listed matches follow the options at once.
    if (!ui->textSearchLineEdit->text().isEmpty())
        presenter->searchTextInFiles(ui->textSearchLineEdit->text());
}

void MainWindow::on_searchCaseSensitiveButton_toggled(bool)
{
    searchOptionsChanged();
}

void MainWindow::on_searchWholeWordButton_toggled(bool)
{
    searchOptionsChanged();
}

void MainWindow::on_searchRegularExpressionButton_toggled(bool)
{
    searchOptionsChanged();
}

void MainWindow::presenterDidStartTextSearch(CXPresenter *, const CXTextSearchSummary &summary)
{
    // What the tool said about the last search is no longer current.
    if (!lastSearchMessage.isEmpty() && statusBar()->currentMessage() == lastSearchMessage)
        statusBar()->clearMessage();
    lastSearchMessage.clear();
    ui->searchReplaceAllButton->setEnabled(false);
    ui->searchBusyIndicator->show();
    showSearchSummary(summary);
}

void MainWindow::presenterDidFindTextSearchMatches(
    CXPresenter *, std::shared_ptr<CXList<CXTextSearchInFilesMatch>>,
    const CXTextSearchSummary &progress)
{
    // The rows come from the search session, which has them already.
    showSearchSummary(progress);
}

void MainWindow::presenterDidFinishTextSearchInFilesWithSearchMatchesList(
    CXPresenter *, std::shared_ptr<CXList<CXTextSearchInFilesMatch>>)
{
    // The pane shows the search session's list, which this is.
}

void MainWindow::presenterDidFinishTextSearch(CXPresenter *, const CXTextSearchSummary &summary)
{
    ui->searchBusyIndicator->hide();
    ui->searchReplaceAllButton->setEnabled(!presenter->searchSession->matches()->vector.empty());
    showSearchSummary(summary);
    if (summary.end == CXTextSearchSummary::End::Stopped)
        statusBar()->showMessage(
            tr("The search was stopped; the list holds what it found until then."), 5000);
    else if (summary.end == CXTextSearchSummary::End::LimitReached)
        statusBar()->showMessage(
            tr("The search stopped after %1 matches; a narrower search shows the rest.")
                .arg(summary.matchCount));
    else if (summary.exitCode == 2 && !summary.toolMessage.isEmpty())
        statusBar()->showMessage(lastSearchMessage = summary.toolMessage);
}

void MainWindow::showSearchSummary(const CXTextSearchSummary &summary)
{
    const QString matches =
        summary.matchCount == 1 ? tr("1 match") : tr("%1 matches").arg(summary.matchCount);
    const QString files =
        summary.fileCount == 1 ? tr("1 file") : tr("%1 files").arg(summary.fileCount);
    // For 12 matches in one file this reads "12 matches in 1 file…" while the search runs and "12
    // matches in 1 file (0.25 s)" when it ended after 250 ms.
    QString text = tr("%1 in %2").arg(matches, files);
    if (summary.running) {
        text += tr("…");
    } else {
        text += tr(" (%1 s)").arg(
            QString::number(static_cast<double>(summary.elapsedMilliseconds) / 1000.0, 'f', 2));
        if (summary.end == CXTextSearchSummary::End::Stopped)
            text += tr(", stopped");
        else if (summary.end == CXTextSearchSummary::End::LimitReached)
            text += tr(", stopped at the limit");
    }
    ui->searchSummaryLabel->setText(text);
    // The label does not widen with its text, so a long summary can be cut off; the tooltip holds
    // it whole.
    ui->searchSummaryLabel->setToolTip(text);
    // While the busy indicator shows at the row's end, the text stops before it.
    const int indicator = summary.running ? ui->searchBusyIndicator->maximumWidth() +
                                                ui->gridLayout->horizontalSpacing()
                                          : 0;
    // Set on every call, so the margin goes back to 0 with the first summary that is no longer
    // running.
    ui->searchSummaryLabel->setContentsMargins(0, 0, indicator, 0);
}

void MainWindow::on_textSearchListView_clicked(const QModelIndex &index)
{
    const std::shared_ptr<CXTextSearchInFilesMatch> match =
        presenter->searchSession->matches()->at(index.row());
    if (!match || !match->filePath)
        return;
    // The name as the system has it, also one that is not UTF-8.
    openFileAtLine(match->location().filePath, match->lineNumber == -1 ? 1 : match->lineNumber);
}

void MainWindow::on_searchReplaceAllButton_clicked()
{
    presenter->replaceInFiles(ui->searchReplaceLineEdit->text());
}

void MainWindow::presenterDidReplaceInFiles(CXPresenter *, const CXTextReplacementResult &result)
{
    statusBar()->showMessage(
        tr("Replaced %1 in %2.")
            .arg(result.replacementCount == 1 ? tr("1 occurrence")
                                              : tr("%1 occurrences").arg(result.replacementCount),
                 result.fileCount() == 1 ? tr("1 file") : tr("%1 files").arg(result.fileCount())));
}

// Diagnostics.

void MainWindow::on_actionPerform_Diagnostics_triggered()
{
    cleanOutput();
    presenter->performDiagnostics();
}

void MainWindow::on_pushButton_clicked()
{
    presenter->fixAllDiagnosticIssues();
}

void MainWindow::presenterDidFinishDiagnosticsDidFinishWithIssuesList(
    CXPresenter *, std::shared_ptr<CXList<CXDiagnosticIssue>> list)
{
    diagnosticIssues = list;
    // "src/node/impl.h:29:5: message": the path relative to the project, so that the
    // message stays in sight and two files of one name can be told apart; the tooltip
    // holds the full path.
    QStringList rows;
    QStringList toolTips;
    QList<int> pathLengths;
    const QString directory = projectDirectory();
    if (list) {
        for (const auto &issue : list->vector) {
            const QString message =
                QString::fromUtf8(issue->message ? *issue->message : QByteArray());
            const QString path =
                QString::fromUtf8(issue->filePath ? *issue->filePath : QByteArray());
            if (path.isEmpty() || !message.startsWith(path)) {
                rows << message;
                toolTips << message;
                pathLengths << 0;
                continue;
            }
            const QString rest = message.mid(path.size());
            const QString shown = CXProjectPaths::displayPath(directory, path);
            rows << shown + rest;
            toolTips << CXProjectPaths::absolutePath(directory, path) + rest;
            pathLengths << shown.size();
        }
    }
    showRows(ui->diagnosticsTabListView, rows, toolTips, pathLengths);
    currentIssueRow = -1;
}

void MainWindow::on_diagnosticsTabListView_clicked(const QModelIndex &index)
{
    goToIssue(index.row());
}

void MainWindow::goToNeighbourIssue(int step)
{
    const int count = diagnosticIssues ? static_cast<int>(diagnosticIssues->vector.size()) : 0;
    if (count == 0) {
        statusBar()->showMessage(tr("There are no diagnostic issues."), 5000);
        return;
    }
    // Round the list, as the last issue leads back to the first.
    const int from = currentIssueRow < 0 ? (step > 0 ? -1 : count) : currentIssueRow;
    // The remainder of a negative number is negative in C++, hence the added count and the second
    // remainder. With 3 issues, a step forward from row 2 gives 0, and a step back from row 0
    // gives -1 and then 2. With none visited, forward starts at -1 and reaches 0, back starts at 3
    // and reaches 2.
    const int row = ((from + step) % count + count) % count;
    ui->toolTabs->setCurrentWidget(ui->diagnosticsTab);
    // Making a row current does not emit clicked(), so goToIssue() has to be called separately.
    ui->diagnosticsTabListView->setCurrentIndex(ui->diagnosticsTabListView->model()->index(row, 0));
    goToIssue(row);
}

void MainWindow::goToIssue(int row)
{
    const std::shared_ptr<CXDiagnosticIssue> issue =
        diagnosticIssues ? diagnosticIssues->at(row) : nullptr;
    if (!issue || !issue->filePath)
        return;
    // Set for a clicked issue as well, so that the next and previous keys go on from there.
    currentIssueRow = row;
    // The compiler names files as it was given them; make runs in the project directory.
    QString path = QString::fromUtf8(*issue->filePath);
    // An absolute path is taken as it is, and so is a relative one while no project is open, since
    // there is no directory to put before it.
    if (QFileInfo(path).isRelative() && !projectDirectory().isEmpty())
        path = QDir(projectDirectory()).absoluteFilePath(path);
    openFileAtLine(path, issue->lineNumber == -1 ? 1 : issue->lineNumber);
}

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "buildsettingsdialog.h"
#include "cxguardedprocess.h"
#include "cxpresenter.h"
#include "cxproject.h"
#include "cxprojectbuilderservice.h"
#include "highlighter.h"
#include "memoryplot.h"
#include "outputpane.h"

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
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QSaveFile>
#include <QStringListModel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTime>
#include <QTimer>

namespace {
// The largest file the editor loads.
constexpr qint64 maximumFileSize = 524288;
const QByteArray byteOrderMark("\xEF\xBB\xBF");

QString normalisedPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    ui = new Ui_MainWindow;
    ui->setupUi(this);

    presenter = std::make_shared<CXPresenter>(this, this);
    sourceTextChanged = false;

    connect(ui->textEdit, &QPlainTextEdit::textChanged, this, &MainWindow::textChanged);
    outputPane = new OutputPane(ui->output);
    // A compiler message line in the output opens its file at its line.
    connect(outputPane, &OutputPane::locationActivated, this,
            [this](const QString &path, int line) { openFileAtLine(path, line); });

    setUpPresentation();
    setUpBuildAndRun();

    // Issue navigation belongs to no menu: its keys work anywhere in the window.
    auto *nextIssue = new QAction(tr("Next Issue"), this);
    nextIssue->setObjectName(QStringLiteral("nextIssueAction"));
    nextIssue->setShortcut(QKeySequence(Qt::Key_F4));
    connect(nextIssue, &QAction::triggered, this, [this] { goToNeighbourIssue(1); });
    addAction(nextIssue);
    auto *previousIssue = new QAction(tr("Previous Issue"), this);
    previousIssue->setObjectName(QStringLiteral("previousIssueAction"));
    previousIssue->setShortcut(QKeySequence(Qt::SHIFT + Qt::Key_F4));
    connect(previousIssue, &QAction::triggered, this, [this] { goToNeighbourIssue(-1); });
    addAction(previousIssue);
}

MainWindow::~MainWindow()
{
    // The editor may still signal while the widget tree goes; this window is gone by then.
    disconnect(ui->textEdit, nullptr, this, nullptr);
    delete ui;
    ui = nullptr;
    variableNodes.reset();
    stackNodes.reset();
    textSearchMatches.reset();
    diagnosticIssues.reset();
    // The presenter and its services go while the widgets still exist; they stop their
    // processes without reporting to this window any more.
    presenter->delegate = nullptr;
    presenter.reset();
    delete fileSystemModel;
}

void MainWindow::setUpPresentation()
{
    // Most of the window for the editor, a third of the height for the panes below.
    ui->splitter->setSizes({270, 600});
    ui->splitter->setStretchFactor(1, 1);
    ui->splitter_3->setSizes({360, 160});
    ui->splitter_3->setStretchFactor(0, 1);
    ui->splitter_2->setSizes({180, 420, 270});
    ui->splitter_2->setStretchFactor(1, 1);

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
        {ui->actionToggle_breakpoint, QKeySequence(Qt::Key_F9)},
        {ui->actionStep_Over, QKeySequence(Qt::Key_F10)},
        {ui->actionStep_In, QKeySequence(Qt::Key_F11)},
        {ui->actionStep_Out, QKeySequence(Qt::SHIFT + Qt::Key_F11)}};
    for (const auto &[action, key] : functionKeys)
        action->setShortcuts({action->shortcut(), key});
}

void MainWindow::textChanged()
{
    // The highlighter's re-colouring signals a text change too; only an edit (and not one
    // undone again) marks the document modified.
    const bool changed = ui->textEdit->document()->isModified();
    if (changed != sourceTextChanged) {
        sourceTextChanged = changed;
        updateEditorTitle();
    }
}

void MainWindow::on_actionQuit_triggered()
{
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!saveCurrentOpenedSourceFilePath()) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, tr("Unsaved Changes"),
            tr("%1\n\nDiscard the changes and close?").arg(statusBar()->currentMessage()),
            QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Discard) {
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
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
    qDebug() << "presenterDidProjectUpdate call " << static_cast<void *>(presenter);
    cleanOutput();
    if (!project)
        return;
    setWindowTitle(project->name ? QString::fromUtf8(*project->name) : QString());
    updateCurrentPath(project->directoryPath);
    // cmake and make run in the project directory: their relative paths start there.
    outputPane->setBaseDirectory(projectDirectory());
    executionFilePath.clear();
    executionLine = 0;
    updateDebugMarks();
    // An entry of the previous project is no target for the File menu any more.
    selectedPath.clear();
}

void MainWindow::updateCurrentPath(std::shared_ptr<QByteArray> directory)
{
    if (!directory || directory->isEmpty())
        return;
    const QString path = QString::fromUtf8(*directory);
    QFileSystemModel *previous = fileSystemModel;
    fileSystemModel = new QFileSystemModel;
    fileSystemModel->setRootPath(path);
    ui->fileBrowser->setModel(fileSystemModel);
    ui->fileBrowser->setRootIndex(fileSystemModel->index(path));
    for (int column = 1; column <= 3; ++column)
        ui->fileBrowser->hideColumn(column);
    delete previous;
}

void MainWindow::on_fileBrowser_clicked(const QModelIndex &index)
{
    qDebug() << "fileBrowserClicked";
    if (!fileSystemModel)
        return;
    const QString path = fileSystemModel->filePath(index);
    qDebug() << path;
    selectedPath = path;
    // A directory is only the target of the File menu's operations.
    if (QFileInfo(path).isDir())
        return;
    openFile(path);
}

void MainWindow::on_actionSave_triggered()
{
    saveCurrentOpenedSourceFilePath();
}

bool MainWindow::openFile(QString path)
{
    if (!saveCurrentOpenedSourceFilePath())
        return false;

    const QFileInfo info(path);
    if (info.isDir()) {
        showProblem(tr("%1 was not opened: it is a directory.").arg(path));
        return false;
    }
    const QString tooLarge =
        tr("%1 was not opened: it is larger than %2 bytes.").arg(path).arg(maximumFileSize);
    if (info.size() > maximumFileSize) {
        showProblem(tooLarge);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showProblem(tr("%1 was not opened: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = file.read(maximumFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        showProblem(tr("%1 was not opened: %2").arg(path, file.errorString()));
        return false;
    }
    file.close();
    if (bytes.size() > maximumFileSize) {
        showProblem(tooLarge);
        return false;
    }

    // The text is the bytes as UTF-8 up to the first NUL byte. The file stays writable only
    // if saving the unchanged text would give back exactly the bytes read.
    QString readOnlyReason;
    const int nul = bytes.indexOf('\0');
    QByteArray content = nul >= 0 ? bytes.left(nul) : bytes;
    const bool hasByteOrderMark = content.startsWith(byteOrderMark);
    if (hasByteOrderMark)
        content.remove(0, byteOrderMark.size());
    const QString text = QString::fromUtf8(content);
    const int crLfCount = text.count(QLatin1String("\r\n"));
    const bool usesCrLf = crLfCount > 0 && crLfCount == text.count(QLatin1Char('\r')) &&
                          crLfCount == text.count(QLatin1Char('\n'));
    if (nul >= 0)
        readOnlyReason = tr("it contains a NUL byte");
    else if (text.toUtf8() != content)
        readOnlyReason = tr("it is not valid UTF-8");

    // The new highlighter goes onto the emptied document, so that it colours the text
    // once, while it is inserted, instead of in a second pass over the whole document.
    delete highlighter;
    ui->textEdit->clear();
    highlighter = new Highlighter(ui->textEdit->document());
    ui->textEdit->setPlainText(text);
    currentOpenedSourceFilePath = path;
    currentFileUsesCrLf = usesCrLf;
    currentFileHasByteOrderMark = hasByteOrderMark;
    if (readOnlyReason.isEmpty() && editorBytes() != bytes)
        readOnlyReason = tr("its line ends or characters would not be saved exactly");
    if (readOnlyReason.isEmpty() && !info.isWritable())
        readOnlyReason = tr("there is no permission to write it");
    currentFileWritable = readOnlyReason.isEmpty();
    ui->textEdit->setReadOnly(!currentFileWritable);
    ui->textEdit->document()->setModified(false);
    sourceTextChanged = false;
    updateEditorTitle();

    updateDebugMarks();

    if (currentFileWritable)
        statusBar()->clearMessage();
    else
        showProblem(tr("%1 is open read-only: %2.").arg(path, readOnlyReason));
    return true;
}

bool MainWindow::openFileAtLine(QString path, int line)
{
    if (!openFile(path))
        return false;
    moveToLine(line);
    return true;
}

void MainWindow::moveToLine(int line)
{
    // By block, not by visual line: a wrapped line must not shift the target.
    QTextDocument *document = ui->textEdit->document();
    const int blockNumber = qBound(0, line - 1, document->blockCount() - 1);
    ui->textEdit->setTextCursor(QTextCursor(document->findBlockByNumber(blockNumber)));
    ui->textEdit->centerCursor();
}

QByteArray MainWindow::editorBytes() const
{
    // Raw text keeps what plain text would change (no-break spaces); paragraph and line
    // separators are the line ends.
    QString text = ui->textEdit->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    if (currentFileUsesCrLf)
        text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    QByteArray bytes = text.toUtf8();
    if (currentFileHasByteOrderMark)
        bytes.prepend(byteOrderMark);
    return bytes;
}

bool MainWindow::saveCurrentOpenedSourceFilePath()
{
    if (currentOpenedSourceFilePath.isEmpty() || !sourceTextChanged || !currentFileWritable)
        return true;
    const QString path = currentOpenedSourceFilePath;
    const QFileInfo info(path);
    if (!info.exists()) {
        // Deleted or moved away outside the editor: writing would bring it back.
        showProblem(tr("The changes to %1 were not saved: the file no longer exists.").arg(path));
        return true;
    }

    const QByteArray bytes = editorBytes();
    // Written next to the file and renamed over it; only where its directory cannot take a
    // new file is the file overwritten in place.
    const QString target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    QSaveFile file(path);
    file.setDirectWriteFallback(!QFileInfo(QFileInfo(target).absolutePath()).isWritable());
    bool saved = file.open(QIODevice::WriteOnly);
    saved = saved && file.write(bytes) == bytes.size();
    saved = saved && file.commit();
    if (!saved) {
        const QString reason = file.errorString();
        if (file.isOpen())
            file.cancelWriting();
        showProblem(tr("Could not save %1: %2").arg(path, reason));
        return false;
    }

    qDebug() << "Changes to file saved " << path;
    ui->textEdit->document()->setModified(false);
    sourceTextChanged = false;
    updateEditorTitle();
    statusBar()->showMessage(tr("Saved %1").arg(path), 5000);
    return true;
}

void MainWindow::updateEditorTitle()
{
    if (currentOpenedSourceFilePath.isEmpty())
        return;
    QString title = QFileInfo(currentOpenedSourceFilePath).fileName();
    if (!currentFileWritable)
        title += tr(" [read-only]");
    else if (sourceTextChanged)
        title += tr(" *");
    ui->textEditorTabs->setTabText(0, title);
    ui->textEditorTabs->setTabToolTip(0, currentOpenedSourceFilePath);
}

void MainWindow::showProblem(const QString &message)
{
    statusBar()->showMessage(message);
}

void MainWindow::on_textEditSearchLineEdit_returnPressed()
{
    qDebug() << "Search text by return button press";
    const QString text = ui->textEditSearchLineEdit->text();
    QTextDocument *document = ui->textEdit->document();
    QTextCursor found = document->find(text, ui->textEdit->textCursor());
    if (found.isNull())
        found = document->find(text, 0);
    if (!found.isNull()) {
        ui->textEdit->setTextCursor(found);
        qDebug() << "foundCursor";
    }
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
    if (!selectedPath.isEmpty())
        presenter->renamePath(selectedPath);
}

void MainWindow::on_actionDelete_triggered()
{
    if (!selectedPath.isEmpty())
        presenter->deletePath(selectedPath);
}

void MainWindow::presenterDidRenamePath(CXPresenter *, QString oldPath, QString newPath)
{
    // Later saves go to where the file is now.
    const QString from = normalisedPath(oldPath);
    const QString to = normalisedPath(newPath);
    auto follow = [&](QString &path) {
        if (path.isEmpty())
            return;
        const QString current = normalisedPath(path);
        if (current == from)
            path = to;
        else if (current.startsWith(from + QLatin1Char('/')))
            path = to + current.mid(from.size());
    };
    follow(currentOpenedSourceFilePath);
    follow(selectedPath);
    updateEditorTitle();
    // The browser re-sorts; its highlight must stay on the entry the File menu works on.
    if (fileSystemModel)
        ui->fileBrowser->setCurrentIndex(fileSystemModel->index(selectedPath));
}

void MainWindow::presenterDidFailWithMessage(CXPresenter *, QString message)
{
    showProblem(message);
}

QString MainWindow::projectDirectory() const
{
    const std::shared_ptr<CXProject> &project = presenter->project;
    return project && project->directoryPath ? QString::fromUtf8(*project->directoryPath)
                                             : QString();
}

void MainWindow::showRows(QListView *view, const QStringList &rows)
{
    // The view owns its model; the replaced model and its selection go with the change.
    QAbstractItemModel *previous = view->model();
    QItemSelectionModel *previousSelection = view->selectionModel();
    view->setModel(new QStringListModel(rows, view));
    delete previousSelection;
    delete previous;
}

// Build and run. The commands that compile or run the project save the editor's file
// first, so that they work on what the user sees; a failed save stops them.

void MainWindow::on_actionClean_triggered()
{
    presenter->cleanProject();
    cleanOutput();
}

void MainWindow::on_actionBuild_triggered()
{
    if (saveCurrentOpenedSourceFilePath())
        presenter->buildProject();
}

void MainWindow::on_actionBuild_Run_triggered()
{
    if (saveCurrentOpenedSourceFilePath())
        presenter->buildAndRunProject();
}

void MainWindow::on_actionRun_3_triggered()
{
    if (saveCurrentOpenedSourceFilePath())
        presenter->runProcess();
}

void MainWindow::presenterDidGetProcessMonitorOutput(CXPresenter *, QString output)
{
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
    if (grid) {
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
    buildClock->setInterval(200);
    connect(buildClock, &QTimer::timeout, this, &MainWindow::updateBuildClock);

    fillRunTargetMenu();
}

void MainWindow::presenterDidUpdateBuildProgress(CXPresenter *, bool building,
                                                 std::optional<int> percent)
{
    if (!building) {
        buildClock->stop();
        buildTime.invalidate();
        buildProgress->hide();
        buildElapsed->hide();
        return;
    }
    if (!buildTime.isValid()) {
        buildTime.start();
        buildClock->start();
    }
    // No figure while cmake configures: the bar only shows that something is going on.
    if (percent) {
        buildProgress->setRange(0, 100);
        buildProgress->setValue(*percent);
    } else {
        buildProgress->setRange(0, 0);
    }
    buildProgress->show();
    buildElapsed->show();
    updateBuildClock();
}

void MainWindow::updateBuildClock()
{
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
    memoryGrowth.clear();
    if (growthBytesPerSecond) {
        const double megabytes = *growthBytesPerSecond / 1e6;
        memoryGrowth = tr("memory grows by %1 MB/s")
                           .arg(QString::number(megabytes, 'f', megabytes >= 10 ? 0 : 1));
    }
    showMonitorLine();
}

void MainWindow::showMonitorLine()
{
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
    dialog.setSettings(presenter->project->settings, presenter->runTargets(),
                       {CXProjectBuilderService::ninjaInstalled(),
                        CXProjectBuilderService::ccacheInstalled(),
                        CXProjectBuilderService::distccInstalled()});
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
    qDeleteAll(menu->findChildren<QActionGroup *>(QString(), Qt::FindDirectChildrenOnly));
    if (!presenter->project) {
        menu->addAction(tr("No project is open"))->setEnabled(false);
        return;
    }
    const QString chosen = presenter->project->settings.runTarget();
    auto *choices = new QActionGroup(menu);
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
    const QString directory = projectDirectory();
    // Breakpoints are kept relative to the project, so only its own files can carry one.
    if (directory.isEmpty()) {
        showProblem(tr("No breakpoint was set: no project is open."));
        return;
    }
    if (path.isEmpty()) {
        showProblem(tr("No breakpoint was set: no file is open."));
        return;
    }
    if (!path.startsWith(directory + QLatin1Char('/'))) {
        showProblem(tr("No breakpoint was set: %1 is not inside the project.").arg(path));
        return;
    }
    presenter->toogleBreakpointForFilePathAtLine(path, line);
    qDebug() << "Set breakpoint for filepath: " << path << "; at line: " << line;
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
    presenter->debuggerSendCommand(
        std::make_shared<QByteArray>(ui->debuggerProcessInputLineEdit->text().toUtf8()));
}

void MainWindow::presenterDidGetProcessStackNodes(CXPresenter *,
                                                  std::shared_ptr<CXList<CXStackNode>> list)
{
    stackNodes = list;
    QStringList rows;
    if (list) {
        for (const auto &node : list->vector)
            rows << QString::fromUtf8(node->filePath ? *node->filePath : QByteArray()) +
                        QLatin1Char(':') + QString::number(node->lineNumber);
    }
    showRows(ui->debuggerStackListView, rows);
}

void MainWindow::presenterDidGetProcessVariableNodes(CXPresenter *,
                                                     std::shared_ptr<CXList<CXVariableNode>> list)
{
    variableNodes = list;
    // No list at all (an error before any member request): the pane keeps its rows.
    if (!list)
        return;
    QStringList rows;
    for (const auto &node : list->vector)
        rows << QString::fromUtf8(node->name ? *node->name : QByteArray()) + QLatin1Char(' ') +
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
    if (projectDirectory().isEmpty()) {
        showProblem(tr("The frame's file cannot be looked up: no project is open."));
        return;
    }
    const QString path = projectFileForLocation(*node);
    if (path.isEmpty()) {
        showProblem(tr("%1 was not found in the project.")
                        .arg(QString::fromUtf8(node->filePath ? *node->filePath : QByteArray())));
        return;
    }
    openFileAtLine(path, node->lineNumber);
}

QString MainWindow::projectFileForLocation(const CXStackNode &location)
{
    const QString directory = projectDirectory();
    if (directory.isEmpty())
        return QString();
    if (location.absoluteFilePath) {
        // lldb named the very file: no need to guess among files of the same name.
        QString absolute = QString::fromUtf8(*location.absoluteFilePath);
        if (absolute.startsWith(directory + QLatin1Char('/')) && QFileInfo(absolute).isFile())
            return absolute;
    }
    return location.filePath ? findFileInProject(QString::fromUtf8(*location.filePath)) : QString();
}

QString MainWindow::findFileInProject(const QString &fileName)
{
    const QString directory = projectDirectory();
    if (directory.isEmpty() || fileName.isEmpty())
        return QString();
    CXGuardedProcess find;
    find.setWorkingDirectory(directory);
    // Arguments, not a command line: the directory may hold blanks.
    find.startGuarded(QStringLiteral("find"), {directory, QStringLiteral("-name"), fileName});
    if (!find.waitForFinished(30000)) {
        find.stopTreeAndWait();
        return QString();
    }
    QByteArray found = find.readAllStandardOutput();
    const int nul = found.indexOf('\0');
    if (nul >= 0)
        found.truncate(nul);
    const QString text = QString::fromUtf8(found);
    qDebug() << text;
    // Several files of that name: the first one found.
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
}

void MainWindow::presenterDidStopAtLocation(CXPresenter *, std::shared_ptr<CXStackNode> location)
{
    if (!location)
        return;
    const QString path = projectFileForLocation(*location);
    if (path.isEmpty()) {
        statusBar()->showMessage(
            tr("Stopped at %1:%2, outside the project.")
                .arg(QString::fromUtf8(location->filePath ? *location->filePath : QByteArray()))
                .arg(location->lineNumber));
        return;
    }
    executionFilePath = path;
    executionLine = location->lineNumber;
    if (normalisedPath(currentOpenedSourceFilePath) == normalisedPath(path)) {
        moveToLine(executionLine);
        updateDebugMarks();
    } else {
        openFileAtLine(path, executionLine);
    }
}

void MainWindow::presenterDidResume(CXPresenter *)
{
    executionFilePath.clear();
    executionLine = 0;
    updateDebugMarks();
}

void MainWindow::updateDebugMarks()
{
    // The marks stand on line numbers, as lldb knows them, so they are set anew after every
    // toggle, load and stop rather than moved with the text.
    QSet<int> lines;
    const QString directory = projectDirectory();
    const std::shared_ptr<CXProject> &project = presenter->project;
    if (project && !currentOpenedSourceFilePath.isEmpty() &&
        currentOpenedSourceFilePath.startsWith(directory + QLatin1Char('/'))) {
        const QByteArray key =
            (QLatin1Char('.') + currentOpenedSourceFilePath.mid(directory.size())).toUtf8();
        if (const std::shared_ptr<CXFile> file = project->files.value(key)) {
            for (auto it = file->breakpoints.cbegin(); it != file->breakpoints.cend(); ++it)
                lines.insert(it.key());
        }
    }
    ui->textEdit->setBreakpointLines(lines);

    const bool stoppedHere =
        !executionFilePath.isEmpty() && !currentOpenedSourceFilePath.isEmpty() &&
        normalisedPath(executionFilePath) == normalisedPath(currentOpenedSourceFilePath);
    ui->textEdit->setExecutionLine(stoppedHere ? executionLine : 0);
}

// Text search.

void MainWindow::on_textSearchLineEdit_returnPressed()
{
    presenter->searchTextInFiles(ui->textSearchLineEdit->text());
}

void MainWindow::presenterDidFinishTextSearchInFilesWithSearchMatchesList(
    CXPresenter *, std::shared_ptr<CXList<CXTextSearchInFilesMatch>> list)
{
    textSearchMatches = list;
    QStringList rows;
    if (list) {
        for (const auto &match : list->vector)
            rows << QString::fromUtf8(match->displayText ? *match->displayText : QByteArray());
    }
    showRows(ui->textSearchListView, rows);
}

void MainWindow::on_textSearchListView_clicked(const QModelIndex &index)
{
    const std::shared_ptr<CXTextSearchInFilesMatch> match =
        textSearchMatches ? textSearchMatches->at(index.row()) : nullptr;
    if (!match || !match->filePath)
        return;
    openFileAtLine(QString::fromUtf8(*match->filePath),
                   match->lineNumber == -1 ? 1 : match->lineNumber);
}

// Diagnostics.

void MainWindow::on_actionPerform_Diagnostics_triggered()
{
    if (!saveCurrentOpenedSourceFilePath())
        return;
    cleanOutput();
    presenter->performDiagnostics();
}

void MainWindow::on_pushButton_clicked()
{
    if (saveCurrentOpenedSourceFilePath())
        presenter->fixAllDiagnosticIssues();
}

void MainWindow::presenterDidFinishDiagnosticsDidFinishWithIssuesList(
    CXPresenter *, std::shared_ptr<CXList<CXDiagnosticIssue>> list)
{
    diagnosticIssues = list;
    QStringList rows;
    if (list) {
        for (const auto &issue : list->vector)
            rows << QString::fromUtf8(issue->message ? *issue->message : QByteArray());
    }
    showRows(ui->diagnosticsTabListView, rows);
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
    const int row = ((from + step) % count + count) % count;
    ui->toolTabs->setCurrentWidget(ui->diagnosticsTab);
    ui->diagnosticsTabListView->setCurrentIndex(ui->diagnosticsTabListView->model()->index(row, 0));
    goToIssue(row);
}

void MainWindow::goToIssue(int row)
{
    const std::shared_ptr<CXDiagnosticIssue> issue =
        diagnosticIssues ? diagnosticIssues->at(row) : nullptr;
    if (!issue || !issue->filePath)
        return;
    currentIssueRow = row;
    // The compiler names files as it was given them; make runs in the project directory.
    QString path = QString::fromUtf8(*issue->filePath);
    if (QFileInfo(path).isRelative() && !projectDirectory().isEmpty())
        path = QDir(projectDirectory()).absoluteFilePath(path);
    openFileAtLine(path, issue->lineNumber == -1 ? 1 : issue->lineNumber);
}

void MainWindow::presenterDidChangeFile(CXPresenter *, QString path)
{
    if (currentOpenedSourceFilePath.isEmpty() ||
        normalisedPath(currentOpenedSourceFilePath) != normalisedPath(path))
        return;
    // The editor must show the fixed text; saving the old text would undo the fix.
    if (sourceTextChanged) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, tr("File Changed"),
            tr("%1 was changed by a fix while it has unsaved edits here.\n\nLoad the fixed "
               "file and drop the edits?")
                .arg(path),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer != QMessageBox::Yes)
            return;
        ui->textEdit->document()->setModified(false);
        sourceTextChanged = false;
    }
    const int line = ui->textEdit->textCursor().blockNumber() + 1;
    if (openFile(currentOpenedSourceFilePath))
        moveToLine(line);
}

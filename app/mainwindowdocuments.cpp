// The window's open files: one tab per document above the one editor, saving, and what
// happens when another program changes, replaces or deletes an open file.
#include "cxtrace.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "cxdocument.h"
#include "cxeditorsession.h"
#include "cxnativepath.h"
#include "cxopendocuments.h"
#include "cxpresenter.h"
#include "cxproject.h"
#include "cxprojectpaths.h"
#include "dialogquestions.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTabBar>
#include <QTextBlock>
#include <QTextDocument>

void MainWindow::setUpDocuments()
{
    // The open files are the editor session's; the window shows them in its tabs.
    CXEditorSession *session = presenter->editorSession.get();
    openDocuments = session->openDocuments();
    connect(openDocuments, &CXOpenDocuments::documentChangedOnDisk, this,
            &MainWindow::documentChangedOnDisk);
    connect(openDocuments, &CXOpenDocuments::documentMissingOnDisk, this,
            &MainWindow::documentMissingOnDisk);
    connect(openDocuments, &CXOpenDocuments::documentAboutToClose, this, &MainWindow::removeTabOf);
    connect(openDocuments, &CXOpenDocuments::documentClosed, this, &MainWindow::updateEditorTitle);
    // The window's fields follow the session's current file.
    connect(session, &CXEditorSession::currentDocumentChanged, this, [this](CXDocument *document) {
        currentOpenedSourceFilePath = document ? document->filePath() : QString();
        sourceTextChanged = document && document->isModified();
    });
    connect(session, &CXEditorSession::documentSaved, this,
            [this](CXDocument *, const QString &message) {
                updateEditorTitle();
                statusBar()->showMessage(message, 5000);
            });
    // A reloaded file keeps the cursor's line.
    connect(session, &CXEditorSession::documentAboutToReload, this, [this](CXDocument *document) {
        reloadedLine =
            document == shownDocument() ? ui->textEdit->textCursor().blockNumber() + 1 : 0;
    });
    connect(session, &CXEditorSession::documentReloaded, this, &MainWindow::showReloaded);
    connect(session, &CXEditorSession::problemReported, this, &MainWindow::showProblem);

    // The first page is the editor's until a file is opened in it; the editor's own
    // document stands for "no file".
    emptyDocument = ui->textEdit->document();
    ui->textEdit->setPlaceholderText(
        tr("No file is open: choose one in Files, or press Ctrl+P to open one by name."));
    // Qt draws a placeholder given after the editor's document was set only once that
    // document's text changes: setting its empty text again shows it.
    emptyDocument->setPlainText(QString());
    ui->textEdit->setReadOnly(true);
    QTabWidget *tabs = ui->textEditorTabs;
    tabs->setTabsClosable(true);
    tabs->setMovable(true);
    tabs->setDocumentMode(true);
    tabs->tabBar()->installEventFilter(this);
    showCloseButtons();
    connect(tabs, &QTabWidget::currentChanged, this, &MainWindow::showCurrentTab);
    connect(tabs, &QTabWidget::tabCloseRequested, this, [this](int index) { closeTab(index); });

    connect(addCommand("closeTabAction", tr("Close Tab"), QKeySequence(Qt::CTRL + Qt::Key_W)),
            &QAction::triggered, this, [this] { closeTab(ui->textEditorTabs->currentIndex()); });
    connect(addCommand("nextTabAction", tr("Next Tab"), QKeySequence(Qt::CTRL + Qt::Key_Tab)),
            &QAction::triggered, this, [this] { stepTab(1); });
    connect(addCommand("previousTabAction", tr("Previous Tab"),
                       QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Tab)),
            &QAction::triggered, this, [this] { stepTab(-1); });

    // Save All goes under Save in the File menu.
    ui->actionSave_All->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S));
    const QList<QAction *> fileActions = ui->menuFile->actions();
    const int save = fileActions.indexOf(ui->actionSave);
    ui->menuFile->insertAction(save >= 0 ? fileActions.value(save + 1) : nullptr,
                               ui->actionSave_All);
    connect(ui->actionSave_All, &QAction::triggered, this, [this] { saveAllDocuments(); });
}

// One filter serves the tab bar, the find field and the quick open field. Key presses go to
// handleEditingKey first, which looks at the watched object itself; what neither part consumes
// goes on to QMainWindow.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress &&
        handleEditingKey(watched, static_cast<QKeyEvent *>(event)))
        return true;
    // A middle click on a tab closes it, as in any tabbed program.
    if (watched == ui->textEditorTabs->tabBar() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::MiddleButton) {
            // tabAt gives -1 for the free space beside the tabs, and such a click is passed on.
            const int index = ui->textEditorTabs->tabBar()->tabAt(mouse->pos());
            if (index >= 0) {
                closeTab(index);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Documents are looked up by page widget and not by index, because tabs can be dragged to another
// place. An index of -1 gives a null page and so a null document, the same answer as for the empty
// tab.
CXDocument *MainWindow::documentAt(int index) const
{
    return tabDocuments.value(ui->textEditorTabs->widget(index));
}

// Gives -1 when no tab holds the document. It compares pointers and never follows them, so it can
// be asked about a document that may have been closed while a question was open.
int MainWindow::tabOf(const CXDocument *document) const
{
    for (int index = 0; index < ui->textEditorTabs->count(); ++index) {
        if (documentAt(index) == document)
            return index;
    }
    return -1;
}

CXDocument *MainWindow::currentDocument() const
{
    return documentAt(ui->textEditorTabs->currentIndex());
}

void MainWindow::textChanged()
{
    // The highlighter's re-colouring signals a text change too; only an edit (and not one
    // undone again) marks the document modified.
    const bool changed = ui->textEdit->document()->isModified();
    // Titles are rebuilt when the state flips, not on each keystroke.
    if (changed != sourceTextChanged) {
        sourceTextChanged = changed;
        updateEditorTitle();
    }
}

CXDocument *MainWindow::shownDocument() const
{
    return presenter->editorSession->currentDocument();
}

void MainWindow::rememberView()
{
    CXDocument *shown = shownDocument();
    if (!shown)
        return;
    ViewState &view = viewStates[shown];
    const QTextCursor cursor = ui->textEdit->textCursor();
    view.anchor = cursor.anchor();
    view.position = cursor.position();
    view.vertical = ui->textEdit->verticalScrollBar()->value();
    view.horizontal = ui->textEdit->horizontalScrollBar()->value();
}

void MainWindow::showCurrentTab()
{
    rememberView();
    QWidget *page = ui->textEditorTabs->currentWidget();
    if (!page)
        return;
    moveEditorTo(page);

    CXDocument *document = tabDocuments.value(page);
    presenter->editorSession->setCurrentDocument(document);
    ui->textEdit->showDocument(document ? document->textDocument() : emptyDocument);
    ui->textEdit->setIndentStyle(document ? document->indentStyle() : CXIndentStyle());
    // Without a file there is nothing to type into: text there could never be saved.
    ui->textEdit->setReadOnly(!document || !document->isWritable());
    if (document) {
        const ViewState view = viewStates.value(document);
        QTextCursor cursor(document->textDocument());
        const int end = document->textDocument()->characterCount() - 1;
        cursor.setPosition(qBound(0, view.anchor, end));
        cursor.setPosition(qBound(0, view.position, end), QTextCursor::KeepAnchor);
        ui->textEdit->setTextCursor(cursor);
        ui->textEdit->verticalScrollBar()->setValue(view.vertical);
        ui->textEdit->horizontalScrollBar()->setValue(view.horizontal);
    }
    updateDebugMarks();
    refreshFindMatches();
    showCodeDiagnostics();
    if (document && !document->isWritable())
        showProblem(
            tr("%1 is open read-only: %2.").arg(document->filePath(), document->readOnlyReason()));
}

void MainWindow::moveEditorTo(QWidget *page)
{
    // The one editor and its find bar move into the page of the tab shown; every page is
    // laid out as the form's first one.
    if (ui->textEdit->parentWidget() == page)
        return;
    // A page made by openFile has no layout until its first visit. It then copies margins and
    // spacing from the form's page, so the editor does not jump between tabs.
    auto *layout = qobject_cast<QGridLayout *>(page->layout());
    if (!layout) {
        layout = new QGridLayout(page);
        layout->setContentsMargins(ui->gridLayout_9->contentsMargins());
        layout->setSpacing(ui->gridLayout_9->spacing());
    }
    // Adding a widget to the layout also makes it a child of the page. discardDocument has to move
    // the editor away before it deletes a page for this reason.
    layout->addWidget(ui->textEdit, 0, 0);
    layout->addWidget(findBar, 1, 0);
}

void MainWindow::showCloseButtons()
{
    // The empty first tab has nothing to close.
    QTabBar *bar = ui->textEditorTabs->tabBar();
    for (int index = 0; index < bar->count(); ++index) {
        if (QWidget *button = bar->tabButton(index, QTabBar::RightSide))
            button->setVisible(documentAt(index) != nullptr);
    }
}

// Moves round at both ends. Adding count keeps the sum from going negative: with 3 tabs, stepping
// back from index 0 gives (0 - 1 + 3) % 3 = 2.
void MainWindow::stepTab(int step)
{
    const int count = ui->textEditorTabs->count();
    if (count < 2)
        return;
    ui->textEditorTabs->setCurrentIndex((ui->textEditorTabs->currentIndex() + step + count) %
                                        count);
}

QString MainWindow::tabTitle(const CXDocument *document) const
{
    // The file name, and its folders in front as far as needed to tell it from another
    // open file of the same name: node/impl.h, detail/impl.h.
    const QStringList parts = QDir::cleanPath(document->filePath()).split(QLatin1Char('/'));
    int depth = 1;
    for (const auto &other : openDocuments->documents()) {
        if (other.get() == document || other->fileName() != document->fileName())
            continue;
        const QStringList otherParts = QDir::cleanPath(other->filePath()).split(QLatin1Char('/'));
        int shared = 1;
        while (shared < parts.size() && shared < otherParts.size() &&
               parts.at(parts.size() - 1 - shared) == otherParts.at(otherParts.size() - 1 - shared))
            ++shared;
        depth = qMax(depth, qMin(shared + 1, int(parts.size())));
    }
    // A name that is not UTF-8 shows its odd bytes as replacement characters.
    QString title =
        CXNativePath::displayText(parts.mid(parts.size() - depth).join(QLatin1Char('/')));
    if (!document->isWritable())
        title += tr(" [read-only]");
    if (document->lastDiskState() == CXDocument::DiskState::Missing)
        title += tr(" [deleted]");
    if (document->isModified())
        title += tr(" *");
    return title;
}

void MainWindow::updateEditorTitle()
{
    showCloseButtons();
    QTabWidget *tabs = ui->textEditorTabs;
    for (int index = 0; index < tabs->count(); ++index) {
        const CXDocument *document = documentAt(index);
        if (!document)
            continue;
        tabs->setTabText(index, tabTitle(document));
        tabs->setTabToolTip(index, CXNativePath::displayText(document->filePath()));
    }
}

// Returns true when the file is shown, whether it was already open or is opened now. A path that
// is already open just gets its tab selected, so there is one document and one modificationChanged
// connection per file.
bool MainWindow::openFile(QString path)
{
    if (CXDocument *open = openDocuments->find(path)) {
        ui->textEditorTabs->setCurrentIndex(tabOf(open));
        return true;
    }
    QString problem;
    CXDocument *document = openDocuments->open(path, &problem);
    if (!document) {
        showProblem(problem);
        return false;
    }
    // The signal can come from a tab in the background, for example during Save All.
    // sourceTextChanged is therefore taken from the current document and not from the sender.
    connect(document, &CXDocument::modificationChanged, this, [this] {
        sourceTextChanged = currentDocument() && currentDocument()->isModified();
        updateEditorTitle();
    });

    QTabWidget *tabs = ui->textEditorTabs;
    QWidget *page = tabs->currentWidget();
    // The empty first page takes the first file; later files get pages of their own.
    if (!page || tabDocuments.contains(page)) {
        page = new QWidget;
        // The new tab goes right after the current one. With no tab at all, currentIndex is -1 and
        // the page is inserted at 0.
        tabs->insertTab(tabs->currentIndex() + 1, page, QString());
    }
    // The page has to be known here before the tab is shown, since showCurrentTab finds the
    // document through this map.
    tabDocuments.insert(page, document);
    const int index = tabs->indexOf(page);
    updateEditorTitle();
    // The reused empty page is already current, so no currentChanged would come and the editor
    // would keep showing the empty document.
    if (tabs->currentIndex() == index)
        showCurrentTab();
    else
        tabs->setCurrentIndex(index);
    // showCurrentTab has just reported a read-only file, so the status bar is cleared for writable
    // files alone.
    if (document->isWritable())
        statusBar()->clearMessage();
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
    // line counts from 1 and blocks from 0. Values outside the file go to its nearest end: in a
    // file of 20 lines, 0 gives the first block and 500 gives block 19, the last.
    const int blockNumber = qBound(0, line - 1, document->blockCount() - 1);
    ui->textEdit->setTextCursor(QTextCursor(document->findBlockByNumber(blockNumber)));
    ui->textEdit->centerCursor();
}

void MainWindow::on_fileBrowser_clicked(const QModelIndex &index)
{
    qCDebug(lcTrace) << "fileBrowserClicked";
    if (!fileSystemModel)
        return;
    const QString path = fileSystemModel->filePath(index);
    qCDebug(lcTrace) << path;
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

bool MainWindow::saveCurrentOpenedSourceFilePath()
{
    return presenter->editorSession->save(currentDocument());
}

bool MainWindow::saveAllDocuments()
{
    return presenter->editorSession->saveAll();
}

bool MainWindow::closeTab(int index)
{
    CXDocument *document = documentAt(index);
    if (!document)
        return true;
    if (document->isModified() && document->isWritable()) {
        CXQuestion question;
        question.title = tr("Unsaved Changes");
        question.text =
            tr("%1 has unsaved changes.\n\nSave them before closing it?").arg(document->filePath());
        question.answers = {{CXQuestion::Answer::Save, tr("Save")},
                            {CXQuestion::Answer::Discard, tr("Discard")},
                            {CXQuestion::Answer::Cancel, tr("Cancel")}};
        question.defaultAnswer = CXQuestion::Answer::Save;
        const CXQuestion::Answer answer = questions->ask(question);
        if (answer == CXQuestion::Answer::Cancel || answer == CXQuestion::Answer::None)
            return false;
        if (answer == CXQuestion::Answer::Save && !presenter->editorSession->save(document))
            return false;
        // Saving may have found the file gone and discarded the document.
        if (tabOf(document) < 0)
            return true;
    }
    openDocuments->close(document);
    return true;
}

void MainWindow::removeTabOf(CXDocument *document)
{
    const int index = tabOf(document);
    if (index < 0)
        return;
    QTabWidget *tabs = ui->textEditorTabs;
    QWidget *page = tabs->widget(index);
    if (ui->textEdit->document() == document->textDocument()) {
        // The editor leaves the page before it goes, showing no file meanwhile.
        ui->textEdit->showDocument(emptyDocument);
    }
    viewStates.remove(document);
    tabDocuments.remove(page);
    if (tabs->count() == 1) {
        // The last tab stays, empty, as at the start.
        tabs->setTabText(0, tr("Tab 1"));
        tabs->setTabToolTip(0, QString());
    } else {
        if (ui->textEdit->parentWidget() == page) {
            const int next = index + 1 < tabs->count() ? index + 1 : index - 1;
            QSignalBlocker blocker(tabs);
            tabs->setCurrentIndex(next);
            moveEditorTo(tabs->widget(next));
        }
        tabs->removeTab(tabs->indexOf(page));
        delete page;
    }
    // The session let go of the closing document first: nothing of it is remembered.
    showCurrentTab();
}

void MainWindow::showReloaded(CXDocument *document)
{
    if (document == shownDocument()) {
        ui->textEdit->setReadOnly(!document->isWritable());
        moveToLine(reloadedLine);
        updateDebugMarks();
    } else {
        viewStates.remove(document);
    }
    updateEditorTitle();
}

void MainWindow::documentChangedOnDisk(CXDocument *document)
{
    const QString path = document->filePath();
    if (!document->isModified()) {
        presenter->editorSession->reload(document);
        statusBar()->showMessage(tr("%1 was changed on disk and has been reloaded.").arg(path),
                                 5000);
        return;
    }
    // One question at a time: another notification while it is open is for the same file
    // or waits for the next change.
    if (askingAboutDisk)
        return;
    askingAboutDisk = true;
    CXQuestion question;
    question.title = tr("File Changed on Disk");
    question.text =
        tr("%1 was changed on disk by another program.\n\nReload it (your unsaved edits "
           "are lost) or keep your edits (the next save overwrites the file)?")
            .arg(path);
    question.answers = {{CXQuestion::Answer::Yes, tr("Reload")},
                        {CXQuestion::Answer::No, tr("Keep My Edits")}};
    question.defaultAnswer = CXQuestion::Answer::No;
    const CXQuestion::Answer answer = questions->ask(question);
    askingAboutDisk = false;
    if (tabOf(document) < 0)
        return;
    if (answer == CXQuestion::Answer::Yes)
        presenter->editorSession->reload(document);
    else
        document->keepEditsOverDisk();
}

void MainWindow::documentMissingOnDisk(CXDocument *document)
{
    const QString path = document->filePath();
    if (!document->isModified()) {
        openDocuments->close(document);
        statusBar()->showMessage(
            tr("%1 was deleted or moved away on disk; it has been closed.").arg(path));
        return;
    }
    updateEditorTitle();
    showProblem(
        tr("%1 was deleted or moved away on disk; your unsaved edits are kept here.").arg(path));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QStringList unsaved;
    for (CXDocument *document : openDocuments->modifiedDocuments()) {
        if (document->isWritable())
            unsaved << CXProjectPaths::displayPath(projectDirectory(), document->filePath());
    }
    if (!unsaved.isEmpty()) {
        CXQuestion question;
        question.title = tr("Unsaved Changes");
        question.text = tr("These files have unsaved changes:\n\n%1\n\nSave them before closing?")
                            .arg(unsaved.join(QLatin1Char('\n')));
        question.answers = {{CXQuestion::Answer::Save, tr("Save All")},
                            {CXQuestion::Answer::Discard, tr("Discard")},
                            {CXQuestion::Answer::Cancel, tr("Cancel")}};
        question.defaultAnswer = CXQuestion::Answer::Save;
        const CXQuestion::Answer answer = questions->ask(question);
        if (answer == CXQuestion::Answer::Cancel || answer == CXQuestion::Answer::None ||
            (answer == CXQuestion::Answer::Save && !saveAllDocuments())) {
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::presenterDidRenamePath(CXPresenter *, QString oldPath, QString newPath)
{
    // Later saves go to where the file is now.
    const QString from = CXProjectPaths::absolutePath(QString(), oldPath);
    const QString to = CXProjectPaths::absolutePath(QString(), newPath);
    auto follow = [&](QString path) {
        if (path.isEmpty())
            return path;
        const QString current = CXProjectPaths::absolutePath(QString(), path);
        if (current == from)
            return QString(to);
        if (current.startsWith(from + QLatin1Char('/')))
            return to + current.mid(from.size());
        return path;
    };
    for (const auto &document : openDocuments->documents())
        document->setFilePath(follow(document->filePath()));
    currentOpenedSourceFilePath = presenter->editorSession->currentFilePath();
    selectedPath = follow(selectedPath);
    updateEditorTitle();
    // The browser re-sorts; its highlight must stay on the entry the File menu works on.
    if (fileSystemModel)
        ui->fileBrowser->setCurrentIndex(fileSystemModel->index(selectedPath));
}

void MainWindow::presenterDidChangeFile(CXPresenter *, QString path)
{
    CXDocument *document = openDocuments->find(path);
    if (!document)
        return;
    // The editor must show the fixed text; saving the old text would undo the fix.
    if (document->isModified()) {
        CXQuestion question;
        question.title = tr("File Changed");
        question.text = tr("%1 was changed by a fix while it has unsaved edits here.\n\nLoad the "
                           "fixed file and drop the edits?")
                            .arg(path);
        question.answers = {{CXQuestion::Answer::Yes, QString()},
                            {CXQuestion::Answer::No, QString()}};
        question.defaultAnswer = CXQuestion::Answer::Yes;
        if (questions->ask(question) != CXQuestion::Answer::Yes) {
            document->checkDisk();
            document->keepEditsOverDisk();
            return;
        }
    }
    presenter->editorSession->reload(document);
}

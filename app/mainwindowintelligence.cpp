// Code intelligence in the window: the open files go to clangd through the presenter, and
// its answers come back as underlines, tooltips, the completion list and jumps.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "codeeditor.h"
#include "cxdocument.h"
#include "cxeditorsession.h"
#include "cxopendocuments.h"
#include "cxpresenter.h"
#include "cxprojectpaths.h"
#include "cxsearchsession.h"
#include "searchresultsmodel.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>

namespace {
// The text of a line of a file that is not open, for a reference's row.
QString lineOfFile(const QString &path, int line, QHash<QString, QStringList> *cache)
{
    // The cache keeps each file's split lines for one batch of references, so ten hits in one file
    // read it once. A file that can't be opened is cached too, as an empty list, and isn't tried
    // again.
    auto found = cache->find(path);
    if (found == cache->end()) {
        QStringList lines;
        QFile file(path);
        if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(file.read(CXDocument::maximumFileSize)).split('\n');
        found = cache->insert(path, lines);
    }
    // The line number is one-based and the list zero-based. value() gives an empty string for an
    // index out of range, so a line past the end, or past the part of the file that was read,
    // yields an empty text.
    QString text = found->value(line - 1);
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}
} // namespace

void MainWindow::setUpCodeIntelligence()
{
    // The open files reach clangd through the presenter, which keeps them in step; the window
    // asks about the current one.
    CodeEditor *editor = ui->textEdit;
    connect(editor, &CodeEditor::completionRequested, this, [this](int line, int column) {
        if (!flushCurrentCodeDocument())
            return;
        // The answer carries just the request's number, so the place is kept beside it:
        // presenterDidGetCompletions shows the list at this line and column, wherever the cursor
        // is by then.
        completionRequest = {
            presenter->requestCompletion(currentOpenedSourceFilePath, line, column), line, column};
    });
    connect(editor, &CodeEditor::hoverRequested, this, [this](int line, int column) {
        if (!flushCurrentCodeDocument())
            return;
        hoverRequest = {presenter->requestHover(currentOpenedSourceFilePath, line, column), line,
                        column};
    });
    // The editor passes a position of its own here, while the action below passes the cursor's;
    // both end in goToDefinitionAt, and so share one pending request.
    connect(editor, &CodeEditor::definitionRequested, this,
            [this](int line, int column) { goToDefinitionAt(line, column); });

    QAction *definition =
        addCommand("goToDefinitionAction", tr("Go to Definition"), QKeySequence(Qt::Key_F2));
    connect(definition, &QAction::triggered, this,
            [this] { goToDefinitionAt(ui->textEdit->cursorLine(), ui->textEdit->cursorColumn()); });
    QAction *references = addCommand("findReferencesAction", tr("Find References"),
                                     QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_U));
    connect(references, &QAction::triggered, this, &MainWindow::findReferencesAtCursor);
    QAction *counterpart = addCommand("switchHeaderSourceAction", tr("Switch Header/Source"),
                                      QKeySequence(Qt::ALT + Qt::Key_O));
    connect(counterpart, &QAction::triggered, this, [this] {
        // This request needs a path but no position or text, so it checks the path alone and not
        // the document.
        if (currentOpenedSourceFilePath.isEmpty())
            return;
        switchRequest = presenter->requestSwitchSourceHeader(currentOpenedSourceFilePath);
    });
    QAction *back =
        addCommand("navigateBackAction", tr("Back"), QKeySequence(Qt::ALT + Qt::Key_Left));
    connect(back, &QAction::triggered, this, &MainWindow::navigateBack);
    editor->setContextActions({definition, references, counterpart, back});
}

void MainWindow::presenterDidRestartCodeIntelligence(CXPresenter *)
{
    showCodeDiagnostics();
}

// False means that no document is current; callers must then send no request, since there is no
// file to ask about.
bool MainWindow::flushCurrentCodeDocument()
{
    // The presenter hands the document's edits to clangd before each request.
    return currentDocument() != nullptr;
}

void MainWindow::showCodeDiagnostics()
{
    // Pulls the diagnostics the presenter holds, whereas presenterDidGetCodeDiagnostics is handed
    // new ones. With no current document an empty list is set, which takes the previous file's
    // underlines away.
    const CXDocument *document = currentDocument();
    ui->textEdit->setDiagnostics(document ? presenter->codeDiagnostics(document->filePath())
                                          : QList<CXCodeDiagnostic>());
}

void MainWindow::presenterDidGetCodeDiagnostics(CXPresenter *, QString filePath,
                                                QList<CXCodeDiagnostic> diagnostics)
{
    // Diagnostics can come for a file that is open but not in front. They are not drawn then,
    // because their lines and columns would land on another file's text.
    const CXDocument *document = openDocuments->find(filePath);
    if (document && document == currentDocument())
        ui->textEdit->setDiagnostics(diagnostics);
}

void MainWindow::goToDefinitionAt(int line, int column)
{
    if (!flushCurrentCodeDocument())
        return;
    // A new request overwrites the number of the one before, so a late answer to the earlier one
    // no longer matches and is dropped.
    definitionRequest = presenter->requestDefinition(currentOpenedSourceFilePath, line, column);
}

void MainWindow::findReferencesAtCursor()
{
    if (!flushCurrentCodeDocument())
        return;
    referencesRequest = presenter->requestReferences(
        currentOpenedSourceFilePath, ui->textEdit->cursorLine(), ui->textEdit->cursorColumn());
}

// Returns whether a place was stored, so that a caller whose file then fails to open knows whether
// there is one to take back.
bool MainWindow::rememberPlace()
{
    if (currentOpenedSourceFilePath.isEmpty())
        return false;
    presenter->editorSession->rememberPlace(
        {currentOpenedSourceFilePath, ui->textEdit->cursorLine(), ui->textEdit->cursorColumn()});
    return true;
}

bool MainWindow::jumpTo(const QString &path, int line, int column)
{
    // The place must be stored before openFile, which changes the current path and cursor. If the
    // file doesn't open, the entry is removed again; otherwise Back would first lead to where the
    // user already is.
    const bool remembered = rememberPlace();
    if (!openFile(path)) {
        if (remembered)
            presenter->editorSession->forgetLastPlace();
        return false;
    }
    ui->textEdit->moveCursorTo(line, column);
    ui->textEdit->setFocus();
    return true;
}

void MainWindow::navigateBack()
{
    // Places are taken newest first, and one whose file no longer opens is dropped for good. With
    // A and then B stored and B deleted, a single Back passes over B and lands in A. The place
    // being left is not stored, so going back never adds to the list.
    while (const std::optional<CXLocation> place = presenter->editorSession->takeLastPlace()) {
        if (openFile(place->filePath)) {
            ui->textEdit->moveCursorTo(place->line, place->column);
            ui->textEdit->setFocus();
            return;
        }
    }
    statusBar()->showMessage(tr("There is no earlier place to go back to."), 5000);
}

void MainWindow::presenterDidFindDefinition(CXPresenter *, int requestId,
                                            QList<CXLocation> locations)
{
    if (requestId != definitionRequest)
        return;
    // Resetting the number marks the request as answered, so a repeated answer or a later failure
    // under that number is ignored.
    definitionRequest = 0;
    if (locations.isEmpty()) {
        statusBar()->showMessage(tr("No definition was found there."), 5000);
        return;
    }
    // Of several definitions the first is taken. A column below 1 is raised to 1, the start of the
    // line, as columns count from one.
    const CXLocation &target = locations.first();
    jumpTo(target.filePath, target.line, qMax(1, target.column));
}

void MainWindow::presenterDidFindReferences(CXPresenter *, int requestId,
                                            QList<CXLocation> locations)
{
    if (requestId != referencesRequest)
        return;
    referencesRequest = 0;
    // Rows like the search's: "src/shape.h:12: the line", opened by a click.
    auto list = std::make_shared<CXList<CXTextSearchInFilesMatch>>();
    QHash<QString, QStringList> files;
    const QString directory = projectDirectory();
    // A line that uses the name twice is one row.
    QSet<QPair<QString, int>> listed;
    for (const CXLocation &location : qAsConst(locations)) {
        if (listed.contains({location.filePath, location.line}))
            continue;
        listed.insert({location.filePath, location.line});
        QString text;
        // An open file is read from its editor document, so the row shows unsaved edits. Blocks
        // count from zero, hence the minus one; a line beyond the end gives an invalid block and
        // an empty text.
        if (const CXDocument *open = openDocuments->find(location.filePath))
            text = open->textDocument()->findBlockByNumber(location.line - 1).text();
        else
            text = lineOfFile(location.filePath, location.line, &files);
        const QString shown = CXProjectPaths::displayPath(directory, location.filePath) +
                              QLatin1Char(':') + QString::number(location.line) +
                              QStringLiteral(": ") + text.trimmed();
        auto match = std::make_shared<CXTextSearchInFilesMatch>(
            std::make_shared<QByteArray>(location.filePath.toUtf8()),
            std::make_shared<QByteArray>(text.toUtf8()),
            std::make_shared<QByteArray>(shown.toUtf8()));
        match->lineNumber = location.line;
        list->vector.push_back(std::move(match));
    }
    presenter->searchSession->showReferences(list);
    ui->toolTabs->setCurrentWidget(ui->searchTab);
    ui->searchSummaryLabel->setText(
        locations.size() == 1 ? tr("1 reference") : tr("%1 references").arg(locations.size()));
    // The list is no search's: Replace All has nothing to work on.
    ui->searchReplaceAllButton->setEnabled(false);
}

void MainWindow::presenterDidGetHover(CXPresenter *, int requestId, QString text)
{
    // Unlike a definition's, this number isn't reset after the answer; the next hover request
    // replaces it.
    if (requestId != hoverRequest.id)
        return;
    ui->textEdit->showHover(hoverRequest.line, hoverRequest.column, text);
}

void MainWindow::presenterDidGetCompletions(CXPresenter *, int requestId,
                                            QList<CXCompletionItem> items, bool incomplete)
{
    // Only the latest request's list: an earlier one is for another place.
    if (requestId != completionRequest.id)
        return;
    ui->textEdit->showCompletions(completionRequest.line, completionRequest.column, items,
                                  incomplete);
}

void MainWindow::presenterDidSwitchSourceHeader(CXPresenter *, int requestId, QString filePath)
{
    if (requestId != switchRequest)
        return;
    switchRequest = 0;
    if (filePath.isEmpty()) {
        statusBar()->showMessage(tr("This file has no header or source to switch to."), 5000);
        return;
    }
    // The same store and take back as in jumpTo, but the cursor stays where openFile leaves it,
    // since the answer names a file without a line.
    const bool remembered = rememberPlace();
    if (!openFile(filePath) && remembered)
        presenter->editorSession->forgetLastPlace();
}

void MainWindow::presenterDidFailRequest(CXPresenter *, int requestId, QString reason)
{
    // Only what the user asked for explicitly is worth a word; hovers come and go.
    if (requestId == definitionRequest || requestId == referencesRequest ||
        requestId == switchRequest)
        statusBar()->showMessage(reason, 5000);
}

void MainWindow::presenterDidGetStatusMessage(CXPresenter *, QString message)
{
    statusBar()->showMessage(message, 10000);
}

// Find and replace in the editor's file, go to line, and quick open.
#include "cxtrace.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "codeeditor.h"
#include "cxdocument.h"
#include "cxfuzzymatcher.h"
#include "cxproject.h"
#include "cxprojectfileindex.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QStringListModel>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

namespace {
// Beyond this many matches the rest are found by Return but not all highlighted.
constexpr int maximumHighlightedMatches = 10000;
// Quick open lists at most this many of the best files.
constexpr int quickOpenRows = 200;

QToolButton *toggleButton(QWidget *parent, const QString &objectName, const QString &text,
                          const QString &toolTip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolTip(toolTip);
    // findOptions reads the pressed state through isChecked and setUpFindBar connects to toggled,
    // and both need a checkable button.
    button->setCheckable(true);
    button->setAutoRaise(true);
    return button;
}
} // namespace

// Builds the find bar around the form's search field and wires it up, then adds the Find, Go to
// Line and Quick Open commands. Calls setUpQuickOpen at its end, so one call prepares both
// features.
void MainWindow::setUpFindBar()
{
    // The find field of the form, with its options and the replace field beside it, goes
    // with the editor from tab to tab.
    findBar = new QWidget;
    findBar->setObjectName(QStringLiteral("findBar"));
    auto *layout = new QHBoxLayout(findBar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // Adding the field to this layout also moves it from its place in the form to findBar. It
    // stays reachable through ui, which the rest of the code relies on.
    layout->addWidget(ui->textEditSearchLineEdit, 3);
    findCaseSensitiveButton = toggleButton(findBar, QStringLiteral("findCaseSensitiveButton"),
                                           tr("Aa"), tr("Match case"));
    // The same labels and tips as the Search tab's options.
    findWholeWordButton = toggleButton(findBar, QStringLiteral("findWholeWordButton"), tr("ab"),
                                       tr("Whole words only"));
    QFont underlined = findWholeWordButton->font();
    underlined.setUnderline(true);
    findWholeWordButton->setFont(underlined);
    findRegularExpressionButton = toggleButton(
        findBar, QStringLiteral("findRegularExpressionButton"), tr(".*"), tr("Regular expression"));
    layout->addWidget(findCaseSensitiveButton);
    layout->addWidget(findWholeWordButton);
    layout->addWidget(findRegularExpressionButton);
    replaceLineEdit = new QLineEdit(findBar);
    replaceLineEdit->setObjectName(QStringLiteral("replaceLineEdit"));
    replaceLineEdit->setPlaceholderText(tr("Replace with"));
    layout->addWidget(replaceLineEdit, 2);
    replaceButton = new QToolButton(findBar);
    replaceButton->setObjectName(QStringLiteral("replaceButton"));
    replaceButton->setText(tr("Replace"));
    replaceAllButton = new QToolButton(findBar);
    replaceAllButton->setObjectName(QStringLiteral("replaceAllButton"));
    replaceAllButton->setText(tr("Replace All"));
    layout->addWidget(replaceButton);
    layout->addWidget(replaceAllButton);
    // findBar was made without a parent; the grid layout gives it one, which then owns it and
    // deletes it.
    ui->gridLayout_9->addWidget(findBar, 1, 0);

    // Shift+Return finds the previous match; Return (the form's slot) the next.
    ui->textEditSearchLineEdit->installEventFilter(this);
    // An option or a new search text changes what matches, so these refresh at once; only edits of
    // the document go through the delayed timer below.
    for (QToolButton *option :
         {findCaseSensitiveButton, findWholeWordButton, findRegularExpressionButton})
        connect(option, &QToolButton::toggled, this, &MainWindow::refreshFindMatches);
    connect(ui->textEditSearchLineEdit, &QLineEdit::textChanged, this,
            &MainWindow::refreshFindMatches);
    connect(replaceLineEdit, &QLineEdit::returnPressed, this, &MainWindow::replaceCurrentMatch);
    connect(replaceButton, &QToolButton::clicked, this, &MainWindow::replaceCurrentMatch);
    connect(replaceAllButton, &QToolButton::clicked, this, &MainWindow::replaceAllMatches);

    // Matches follow the text as it is edited, a moment after the last keystroke.
    findMatchTimer = new QTimer(this);
    findMatchTimer->setSingleShot(true);
    findMatchTimer->setInterval(150);
    connect(findMatchTimer, &QTimer::timeout, this, &MainWindow::refreshFindMatches);
    // start() on a running timer begins the 150 ms again, so keys typed 100 ms apart lead to one
    // refresh, 150 ms after the last. With an empty search field there is nothing to highlight and
    // the document isn't scanned.
    connect(ui->textEdit, &QPlainTextEdit::textChanged, this, [this] {
        if (!ui->textEditSearchLineEdit->text().isEmpty())
            findMatchTimer->start();
    });

    connect(addCommand("findAction", tr("Find"), QKeySequence::Find), &QAction::triggered, this,
            [this] {
                // The selection, when it is one line, is what the user wants to find.
                const QString selected = ui->textEdit->textCursor().selectedText();
                // selectedText() gives line breaks as U+2029, not as a newline, so this is the
                // character that tells a selection over several lines. Such a selection, or none,
                // leaves the earlier search text in place.
                if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
                    ui->textEditSearchLineEdit->setText(selected);
                ui->textEditSearchLineEdit->setFocus();
                ui->textEditSearchLineEdit->selectAll();
            });

    QAction *goToLineAction =
        addCommand("actionGo_to_Line", tr("&Go to Line..."), QKeySequence(Qt::CTRL + Qt::Key_L));
    connect(goToLineAction, &QAction::triggered, this, &MainWindow::goToLine);
    QAction *quickOpenAction =
        addCommand("actionQuick_Open", tr("&Quick Open..."), QKeySequence(Qt::CTRL + Qt::Key_P));
    connect(quickOpenAction, &QAction::triggered, this, &MainWindow::showQuickOpen);

    // In the File menu, a group of their own after the saving commands.
    QAction *firstSeparator = nullptr;
    for (QAction *action : ui->menuFile->actions()) {
        if (action->isSeparator()) {
            firstSeparator = action;
            break;
        }
    }
    // Each insertion goes directly before the menu's first separator, which gives new separator,
    // Quick Open, Go to Line, old separator. If the menu has no separator the pointer is null, and
    // Qt then appends all three at the end in the same order.
    ui->menuFile->insertSeparator(firstSeparator);
    ui->menuFile->insertAction(firstSeparator, quickOpenAction);
    ui->menuFile->insertAction(firstSeparator, goToLineAction);

    setUpQuickOpen();
}

// Turns the search field and the three option buttons into one expression, shared by highlighting,
// finding and replacing so that they agree on the pattern. False with problem left untouched means
// an empty field; false with problem filled means a bad pattern. Callers tell the two apart that
// way, so they must pass in an empty string, or null if they don't need the reason.
bool MainWindow::findOptions(QRegularExpression *expression, QString *problem) const
{
    const QString text = ui->textEditSearchLineEdit->text();
    if (text.isEmpty())
        return false;
    QString pattern =
        findRegularExpressionButton->isChecked() ? text : QRegularExpression::escape(text);
    // The group keeps the word boundaries around the whole pattern. With "cat|dog", "\bcat|dog\b"
    // would also match the start of "category"; "\b(?:cat|dog)\b" doesn't. It captures nothing, so
    // the user's groups keep their numbers.
    if (findWholeWordButton->isChecked())
        pattern = QStringLiteral("\\b(?:%1)\\b").arg(pattern);
    // Makes \w, \d and \b go by Unicode properties, so an accented letter counts as part of a word
    // for the whole words option too.
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!findCaseSensitiveButton->isChecked())
        options |= QRegularExpression::CaseInsensitiveOption;
    *expression = QRegularExpression(pattern, options);
    if (!expression->isValid()) {
        if (problem)
            *problem = tr("Invalid regular expression: %1").arg(expression->errorString());
        return false;
    }
    return true;
}

// Collects matches in document order from a single copy of the text, up to limit. Empty matches,
// such as those of "x*" between other characters, are dropped and don't count towards the limit:
// there is nothing in them to highlight or replace.
QList<QRegularExpressionMatch> MainWindow::findMatches(const QRegularExpression &expression,
                                                       int limit) const
{
    QList<QRegularExpressionMatch> matches;
    // Document positions are those of the plain text: a block break is one character.
    const QString text = ui->textEdit->document()->toPlainText();
    QRegularExpressionMatchIterator it = expression.globalMatch(text);
    while (it.hasNext() && matches.size() < limit) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedLength() > 0)
            matches.append(match);
    }
    return matches;
}

// Rebuilds the whole highlight layer each time. With an empty or invalid pattern the list stays
// empty, and setting it takes away the highlights of the previous search.
void MainWindow::refreshFindMatches()
{
    if (!findBar)
        return;
    QRegularExpression expression;
    QString problem;
    const bool valid = findOptions(&expression, &problem);
    if (!valid && !problem.isEmpty())
        showProblem(problem);
    // A pattern put right takes its old complaint with it.
    if (valid && statusBar()->currentMessage().startsWith(tr("Invalid regular expression")))
        statusBar()->clearMessage();
    QList<QTextEdit::ExtraSelection> selections;
    if (valid) {
        QTextCharFormat format;
        format.setBackground(QColor(0xFF, 0xE8, 0x80));
        QTextDocument *document = ui->textEdit->document();
        for (const QRegularExpressionMatch &match :
             findMatches(expression, maximumHighlightedMatches)) {
            QTextEdit::ExtraSelection selection;
            selection.format = format;
            selection.cursor = QTextCursor(document);
            selection.cursor.setPosition(int(match.capturedStart()));
            selection.cursor.setPosition(int(match.capturedEnd()), QTextCursor::KeepAnchor);
            selections.append(selection);
        }
    }
    ui->textEdit->setSelectionLayer(CodeEditor::Layer::FindMatches, selections);
}

// Selects the next or previous match relative to the cursor and returns whether there was one. The
// whole words option needs no find flag here, as findOptions has already put it into the pattern.
bool MainWindow::findNext(bool backwards)
{
    QRegularExpression expression;
    QString problem;
    if (!findOptions(&expression, &problem)) {
        if (!problem.isEmpty())
            showProblem(problem);
        return false;
    }
    QTextDocument *document = ui->textEdit->document();
    // The document's search ignores case unless told, whatever the expression says.
    QTextDocument::FindFlags flags;
    if (backwards)
        flags |= QTextDocument::FindBackward;
    if (findCaseSensitiveButton->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    // When the cursor has a selection, the search starts after it, or before it when going
    // backwards. As each match found becomes the selection, repeated calls step from match to
    // match.
    QTextCursor from = ui->textEdit->textCursor();
    QTextCursor found = document->find(expression, from, flags);
    // Round the end (or the start) to the other side.
    if (found.isNull()) {
        // A new cursor stands at the start of the document, which is right for a forward search; a
        // backward one has to begin from the end. A sole match that is already selected is found
        // again this way.
        QTextCursor wrap(document);
        if (backwards)
            wrap.movePosition(QTextCursor::End);
        found = document->find(expression, wrap, flags);
    }
    if (found.isNull() || !found.hasSelection()) {
        // Nothing stays selected that could pass for a match.
        QTextCursor cursor = ui->textEdit->textCursor();
        cursor.clearSelection();
        ui->textEdit->setTextCursor(cursor);
        statusBar()->showMessage(
            tr("No match for \"%1\" in this file.").arg(ui->textEditSearchLineEdit->text()), 5000);
        return false;
    }
    ui->textEdit->setTextCursor(found);
    // A match at the very edge of the view is hard to see: it goes to the middle.
    const QRect view = ui->textEdit->viewport()->rect();
    const QRect at = ui->textEdit->cursorRect();
    if (at.top() < at.height() * 2 || at.bottom() > view.bottom() - at.height() * 2)
        ui->textEdit->centerCursor();
    qCDebug(lcTrace) << "foundCursor";
    return true;
}

void MainWindow::on_textEditSearchLineEdit_returnPressed()
{
    qCDebug(lcTrace) << "Search text by return button press";
    findNext(false);
}

// Tells whether the selection is exactly one match of the current search, and hands out that match
// so that its groups can be used in the replacement. A selection the user made by hand counts as
// well if it fits.
bool MainWindow::selectionIsMatch(QRegularExpressionMatch *match) const
{
    QRegularExpression expression;
    if (!findOptions(&expression, nullptr))
        return false;
    const QTextCursor cursor = ui->textEdit->textCursor();
    if (!cursor.hasSelection())
        return false;
    const QString text = ui->textEdit->document()->toPlainText();
    // The match runs on the whole text from the selection's start, not on the selected text alone,
    // so that \b and lookbehinds see the characters before and after. Anchoring stops it from
    // moving on to a later match.
    const QRegularExpressionMatch found =
        expression.match(text, cursor.selectionStart(), QRegularExpression::NormalMatch,
                         QRegularExpression::AnchoredMatchOption);
    // The end must agree too: with the pattern "foo\w*" and only "foo" selected in "foobar", the
    // match ends after "foobar" and the selection is refused.
    if (!found.hasMatch() || found.capturedStart() != cursor.selectionStart() ||
        found.capturedEnd() != cursor.selectionEnd())
        return false;
    if (match)
        *match = found;
    return true;
}

// Without the regular expression option the replacement is taken literally, backslashes included.
QString MainWindow::replacementFor(const QRegularExpressionMatch &match) const
{
    QString replacement = replaceLineEdit->text();
    if (!findRegularExpressionButton->isChecked())
        return replacement;
    // \1 to \9 stand for the groups, \\ for a backslash.
    QString result;
    for (int at = 0; at < replacement.size(); ++at) {
        const QChar c = replacement.at(at);
        if (c == QLatin1Char('\\') && at + 1 < replacement.size()) {
            const QChar next = replacement.at(at + 1);
            // Takes one digit only, so "\12" is group 1 followed by the character 2. "\0" gives
            // the whole match, and a group that doesn't exist or took no part gives an empty text.
            if (next.isDigit()) {
                result += match.captured(next.digitValue());
                ++at;
                continue;
            }
            if (next == QLatin1Char('\\')) {
                result += next;
                ++at;
                continue;
            }
        }
        // Reached by ordinary characters, and also by a backslash at the very end or before
        // something other than a digit or backslash: "\n" stays as those two characters.
        result += c;
    }
    return result;
}

// Replaces only if the selection is a match, then moves on in either case. The first call may
// therefore just select a match, and the next one replaces it.
void MainWindow::replaceCurrentMatch()
{
    if (ui->textEdit->isReadOnly())
        return;
    QRegularExpressionMatch match;
    if (selectionIsMatch(&match))
        ui->textEdit->textCursor().insertText(replacementFor(match));
    // The cursor now stands behind the inserted text, so replacing "a" with "aa" goes on after the
    // new text instead of matching inside it at once.
    findNext(false);
}

void MainWindow::replaceAllMatches()
{
    if (ui->textEdit->isReadOnly())
        return;
    QRegularExpression expression;
    QString problem;
    if (!findOptions(&expression, &problem)) {
        if (!problem.isEmpty())
            showProblem(problem);
        return;
    }
    // All matches are found before the first edit, so replacement text is never searched again. No
    // highlighting limit applies here.
    const QList<QRegularExpressionMatch> matches =
        findMatches(expression, std::numeric_limits<int>::max());
    if (matches.isEmpty()) {
        statusBar()->showMessage(tr("Nothing to replace."), 5000);
        return;
    }
    // One undo step for all of them; from the end, so that earlier positions stay right.
    QTextCursor cursor(ui->textEdit->document());
    cursor.beginEditBlock();
    // For matches at 0 and 5 of one character each, replaced by three, the one at 5 goes first and
    // 0 still holds. In forward order the second would have moved to 7. Each match keeps the text
    // it was found in, so its groups can be read after the edits.
    for (auto match = matches.crbegin(); match != matches.crend(); ++match) {
        cursor.setPosition(int(match->capturedStart()));
        cursor.setPosition(int(match->capturedEnd()), QTextCursor::KeepAnchor);
        cursor.insertText(replacementFor(*match));
    }
    cursor.endEditBlock();
    statusBar()->showMessage(matches.size() == 1 ? tr("Replaced 1 match.")
                                                 : tr("Replaced %1 matches.").arg(matches.size()),
                             5000);
    refreshFindMatches();
}

void MainWindow::goToLine()
{
    QTextDocument *document = ui->textEdit->document();
    bool accepted = false;
    // Block numbers start at 0 and the lines shown to the user at 1, hence the 1 added. The dialog
    // keeps the value between 1 and the number of blocks.
    const int line = QInputDialog::getInt(
        this, tr("Go to Line"), tr("Line (1 to %1):").arg(document->blockCount()),
        ui->textEdit->textCursor().blockNumber() + 1, 1, document->blockCount(), 1, &accepted);
    // A cancelled dialog still returns a number, so only the flag tells whether to move.
    if (!accepted)
        return;
    moveToLine(line);
    ui->textEdit->setFocus();
}

// Quick open.

void MainWindow::setUpQuickOpen()
{
    projectFiles = new CXProjectFileIndex(this);
    quickOpen = new QWidget(this, Qt::Popup);
    quickOpen->setObjectName(QStringLiteral("quickOpen"));
    auto *layout = new QVBoxLayout(quickOpen);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    quickOpenLineEdit = new QLineEdit(quickOpen);
    quickOpenLineEdit->setObjectName(QStringLiteral("quickOpenLineEdit"));
    quickOpenLineEdit->setPlaceholderText(tr("File name (Return opens, Escape closes)"));
    quickOpenListView = new QListView(quickOpen);
    quickOpenListView->setObjectName(QStringLiteral("quickOpenListView"));
    // A view doesn't take ownership of its model; the list view is made the model's parent so that
    // they are deleted together.
    quickOpenListView->setModel(new QStringListModel(quickOpenListView));
    quickOpenListView->setUniformItemSizes(true);
    // The items of a QStringListModel are editable, so without this a double click could start
    // editing a file name instead of just choosing it.
    quickOpenListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(quickOpenLineEdit);
    layout->addWidget(quickOpenListView);
    quickOpenLineEdit->installEventFilter(this);
    connect(quickOpenLineEdit, &QLineEdit::textChanged, this, &MainWindow::filterQuickOpen);
    connect(quickOpenLineEdit, &QLineEdit::returnPressed, this, &MainWindow::openQuickOpenChoice);
    connect(quickOpenListView, &QListView::activated, this, &MainWindow::openQuickOpenChoice);
    // The index can report new files while the popup is open, and the list is then ranked again
    // for the text typed so far. While it is hidden this is skipped, as showQuickOpen filters
    // before showing.
    connect(projectFiles, &CXProjectFileIndex::filesChanged, this, [this] {
        if (quickOpen->isVisible())
            filterQuickOpen();
    });
}

void MainWindow::showQuickOpen()
{
    const QString directory = projectDirectory();
    if (directory.isEmpty()) {
        showProblem(tr("Quick open needs an open project."));
        return;
    }
    if (projectFiles->directory() != directory)
        projectFiles->setDirectory(directory);
    else
        projectFiles->refresh(); // the cached list shows at once; a fresh one follows
    // Over the editor, as wide as it and a third of its height.
    const QRect area(ui->textEditorTabs->mapToGlobal(QPoint(0, 0)), ui->textEditorTabs->size());
    // In an area 1200 wide and 900 high the popup is 800 by 450, with 200 free on each side. The
    // minimums of 320 and 200 keep it usable over a small editor.
    const int width = qMax(320, area.width() * 2 / 3);
    quickOpen->setGeometry(area.left() + (area.width() - width) / 2, area.top() + 24, width,
                           qMax(200, area.height() / 2));
    quickOpenLineEdit->clear();
    // clear() emits textChanged only if there was text, so the list is filled here explicitly for
    // a field that was already empty.
    filterQuickOpen();
    quickOpen->show();
    quickOpenLineEdit->setFocus();
}

void MainWindow::filterQuickOpen()
{
    const QStringList ranked =
        CXFuzzyMatcher::rank(quickOpenLineEdit->text(), projectFiles->files(), quickOpenRows);
    // The cast is unchecked and relies on setUpQuickOpen having installed a QStringListModel; a
    // proxy model put in between would break it.
    auto *model = static_cast<QStringListModel *>(quickOpenListView->model());
    model->setStringList(ranked);
    // Replacing the list resets the model and loses the current row. Making the first one current
    // lets Return open the top ranked file; with no result there is no current row, and
    // openQuickOpenChoice does nothing.
    if (!ranked.isEmpty())
        quickOpenListView->setCurrentIndex(model->index(0, 0));
}

void MainWindow::openQuickOpenChoice()
{
    const QModelIndex current = quickOpenListView->currentIndex();
    if (!current.isValid())
        return;
    // The name is copied out before the popup closes and the file opens, so later changes to the
    // list don't affect it. It is relative to the index's directory, which is put back in front
    // below.
    const QString relative = current.data().toString();
    quickOpen->hide();
    openFile(QDir(projectFiles->directory()).filePath(relative));
    ui->textEdit->setFocus();
}

// Handles the special keys of the search field and the quick open field. True means the key is
// used up; false leaves it to the field, so typing and plain Return work as usual.
bool MainWindow::handleEditingKey(QObject *watched, QKeyEvent *key)
{
    if (watched == ui->textEditSearchLineEdit) {
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ShiftModifier)) {
            findNext(true);
            // Using up the key keeps the field from emitting returnPressed, whose slot would
            // search forwards again right after the backward search.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            ui->textEdit->setFocus();
            return true;
        }
        return false;
    }
    if (watched == quickOpenLineEdit) {
        // The list follows the arrow keys while the field keeps the typing.
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
        case Qt::Key_PageDown:
        case Qt::Key_PageUp:
            // The list view gets the same event and moves its current row by its own rules, while
            // the focus stays in the field. openQuickOpenChoice later reads that row.
            QCoreApplication::sendEvent(quickOpenListView, key);
            return true;
        case Qt::Key_Escape:
            quickOpen->hide();
            ui->textEdit->setFocus();
            return true;
        // Return comes through here too: the field then emits returnPressed, which opens the
        // chosen file.
        default:
            return false;
        }
    }
    return false;
}

#include "codeeditor.h"

#include "completionpopup.h"

#include "highlighter.h"
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <memory>
#include <typeinfo>
#include <utility>

namespace {
const QColor gutterBackground(0xF2, 0xF2, 0xF2);
const QColor currentLineBackground(0xF2, 0xFC, 0xFF);
// Light enough that the black line number on top stays readable.
const QColor breakpointMark(0xF0, 0x50, 0x50);
const QColor executionLineBackground(0xFF, 0xF0, 0xA0);
const QColor executionMark(0xFF, 0xC0, 0x20);
const QColor executionMarkOutline(0x90, 0x60, 0x00);
// Darker than the breakpoint's mark, so that an error's mark shows on top of it.
const QColor diagnosticError(0xC8, 0x10, 0x10);
const QColor diagnosticWarning(0xE0, 0x90, 0x00);
// The left margin of the gutter (its formula's 3 pixels), where no number reaches.
const int diagnosticMarkWidth = 3;
// Which diagnostic a selection shows: its severity, and whether its range was a bare
// position on an empty line (then the selection is empty but still marks the line).
const int severityProperty = QTextFormat::UserProperty + 1;
const int bareProperty = QTextFormat::UserProperty + 2;

bool isIdentifierCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}
// How many documents shown before the current one keep their line layouts.
constexpr int documentsKeepingLayouts = 2;
} // namespace

CodeEditor::CodeEditor(QWidget *parent) : QPlainTextEdit(parent)
{
    // The first document belongs to the editor rather than to its text control, which
    // would delete it as soon as another document is shown, before the extra selections on
    // it (the execution line, diagnostics) are replaced, and then read them.
    auto *ownDocument = new QTextDocument(this);
    ownDocument->setDocumentLayout(new QPlainTextDocumentLayout(ownDocument));
    ownDocument->setDefaultFont(font());
    setDocument(ownDocument);

    lineNumberArea = new LineNumberArea(this);
    layoutDropTimer.setSingleShot(true);
    layoutDropTimer.setInterval(0);
    connect(&layoutDropTimer, &QTimer::timeout, this, &CodeEditor::dropOldLayouts);

    connect(this, SIGNAL(blockCountChanged(int)), this, SLOT(updateLineNumberAreaWidth(int)));
    connect(this, SIGNAL(updateRequest(QRect, int)), this, SLOT(updateLineNumberArea(QRect, int)));
    connect(this, SIGNAL(cursorPositionChanged()), this, SLOT(highlightCurrentLine()));

    updateLineNumberAreaWidth(0);
    highlightCurrentLine();

    // Mouse moves tell when a hover answer comes too late to be shown.
    viewport()->setMouseTracking(true);

    // Three average characters per tab.
    setTabStopDistance(3 * QFontMetricsF(currentCharFormat().font()).averageCharWidth());
}

int CodeEditor::lineNumberAreaWidth() const
{
    int n = qMax(1, blockCount());
    int digits = 1;
    while (n > 9) {
        n /= 10;
        ++digits;
    }
    return 3 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

void CodeEditor::updateLineNumberAreaWidth(int /* newBlockCount */)
{
    setViewportMargins(lineNumberAreaWidth(), 0, 0, 0);
}

void CodeEditor::updateLineNumberArea(const QRect &rect, int dy)
{
    if (dy)
        lineNumberArea->scroll(0, dy);
    else
        lineNumberArea->update(0, rect.y(), lineNumberArea->width(), rect.height());

    if (rect.contains(viewport()->rect()))
        updateLineNumberAreaWidth(0);
}

void CodeEditor::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);

    const QRect cr = contentsRect();
    lineNumberArea->setGeometry(QRect(cr.left(), cr.top(), lineNumberAreaWidth(), cr.height()));
}

void CodeEditor::setBreakpointLines(const QSet<int> &lines)
{
    if (lines == breakpoints)
        return;
    breakpoints = lines;
    lineNumberArea->update();
}

QSet<int> CodeEditor::breakpointLines() const
{
    return breakpoints;
}

void CodeEditor::setExecutionLine(int line)
{
    line = qMax(0, line);
    if (line == stoppedLine)
        return;
    stoppedLine = line;
    highlightCurrentLine();
    lineNumberArea->update();
}

int CodeEditor::executionLine() const
{
    return stoppedLine;
}

void CodeEditor::setContextActions(const QList<QAction *> &actions)
{
    contextActions = actions;
}

void CodeEditor::contextMenuEvent(QContextMenuEvent *event)
{
    // A right click on a name moves the cursor there first, so that the commands work on
    // what was clicked, unless it falls inside the selection.
    const QTextCursor clicked = cursorForPosition(event->pos());
    const QTextCursor current = textCursor();
    if (event->reason() == QContextMenuEvent::Mouse &&
        (clicked.position() < current.selectionStart() ||
         clicked.position() > current.selectionEnd()))
        setTextCursor(clicked);
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    // Undo and Redo of the menu keep the place as the keys do.
    for (QAction *action : menu->actions()) {
        const bool undoing = action->objectName() == QLatin1String("edit-undo");
        if (!undoing && action->objectName() != QLatin1String("edit-redo"))
            continue;
        action->disconnect(SIGNAL(triggered()));
        action->disconnect(SIGNAL(triggered(bool)));
        connect(action, &QAction::triggered, this,
                [this, undoing] { undoOrRedoInPlace(undoing ? Undo : Redo); });
    }
    if (!contextActions.isEmpty()) {
        menu->addSeparator();
        menu->addActions(contextActions);
    }
    menu->exec(event->globalPos());
}

void CodeEditor::showDocument(QTextDocument *document)
{
    if (!document || document == this->document())
        return;
    breakpoints.clear();
    stoppedLine = 0;
    layers.clear();
    diagnosticMarks.clear();
    hideCompletions();
    // The tab width and the font live in the document's options; the editor's are kept.
    // Setting them lays out the whole document again, so only when they differ.
    const qreal tabDistance = tabStopDistance();
    if (document->defaultFont() != font())
        document->setDefaultFont(font());
    const QPointer<QTextDocument> previous = this->document();
    setDocument(document);
    setTabStopDistance(tabDistance);

    recentDocuments.removeAll(document);
    recentDocuments.removeAll(nullptr);
    if (previous)
        recentDocuments.prepend(previous);
    // Dropping the line layouts of a large document takes a moment; it waits until the new
    // one is painted. Shown one after the other without a turn between, the documents drop
    // them at once, so that no more than one keeps them meanwhile.
    if (!layoutsToDrop.isEmpty())
        dropOldLayouts();
    while (recentDocuments.size() > documentsKeepingLayouts)
        layoutsToDrop.append(recentDocuments.takeLast());
    if (!layoutsToDrop.isEmpty())
        layoutDropTimer.start();

    if (Highlighter *colours = Highlighter::of(document)) {
        colours->setEditor(this);
        colours->colourShownLines(this);
    }
    updateLineNumberAreaWidth(0);
    highlightCurrentLine();
    lineNumberArea->update();
}

void CodeEditor::dropOldLayouts()
{
    const QList<QPointer<QTextDocument>> documents = std::exchange(layoutsToDrop, {});
    for (QTextDocument *older : documents) {
        // Shown again meanwhile, or gone; a layout of another kind may lay out differently.
        if (!older || older == document() || recentDocuments.contains(older))
            continue;
        const QAbstractTextDocumentLayout &layout = *older->documentLayout();
        if (typeid(layout) == typeid(QPlainTextDocumentLayout))
            older->setDocumentLayout(new QPlainTextDocumentLayout(older));
    }
}

void CodeEditor::paintEvent(QPaintEvent *event)
{
    // Lines coming into view get their colours before they are drawn; lines near the view
    // too, so that scrolling on finds them coloured.
    if (Highlighter *colours = Highlighter::of(document()))
        colours->colourShownLines(this, event->rect().contains(viewport()->rect()));
    QPlainTextEdit::paintEvent(event);
}

void CodeEditor::setSelectionLayer(Layer layer, const QList<QTextEdit::ExtraSelection> &selections)
{
    if (selections.isEmpty() && !layers.contains(layer))
        return;
    if (selections.isEmpty())
        layers.remove(layer);
    else
        layers.insert(layer, selections);
    highlightCurrentLine();
}

QList<QTextEdit::ExtraSelection> CodeEditor::selectionLayer(Layer layer) const
{
    return layers.value(layer);
}

void CodeEditor::highlightCurrentLine()
{
    QList<QTextEdit::ExtraSelection> extraSelections;

    if (!isReadOnly()) {
        QTextEdit::ExtraSelection selection;
        selection.format.setBackground(currentLineBackground);
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        selection.cursor = textCursor();
        selection.cursor.clearSelection();
        extraSelections.append(selection);
    }
    for (const QList<QTextEdit::ExtraSelection> &layer : qAsConst(layers))
        extraSelections += layer;

    // After the current line, so that it wins where both fall on one line; shown in a
    // read-only editor too, which is how a file the debugger stopped in may be open.
    const QTextBlock stopped = document()->findBlockByNumber(stoppedLine - 1);
    if (stoppedLine > 0 && stopped.isValid()) {
        QTextEdit::ExtraSelection selection;
        selection.format.setBackground(executionLineBackground);
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        // Every row of a wrapped line: its text, which fills all rows but the last to the
        // right edge, and a bare position on the last row, which fills that row.
        selection.cursor = QTextCursor(stopped);
        selection.cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        if (selection.cursor.hasSelection())
            extraSelections.append(selection);
        selection.cursor.clearSelection();
        extraSelections.append(selection);
    }

    // Diagnostics last: their underlines lie over either background. Selections of another
    // document (the editor was given a new one) are not this document's.
    for (const QTextEdit::ExtraSelection &selection : qAsConst(diagnosticMarks)) {
        if (selection.cursor.document() == document() && selection.cursor.hasSelection())
            extraSelections.append(selection);
    }

    setExtraSelections(extraSelections);
}

void CodeEditor::paintMarks(QPainter &painter, const QRectF &row, int line) const
{
    const bool breakpoint = breakpoints.contains(line);
    const bool stopped = line == stoppedLine;
    if (!breakpoint && !stopped)
        return;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Marks fill the number's cell, so that the number stays where it always is, on top.
    const QRectF cell = row.adjusted(0.5, 1, -0.5, -1);
    if (breakpoint) {
        const qreal radius = qMin(cell.width(), cell.height()) / 3;
        painter.setPen(Qt::NoPen);
        painter.setBrush(breakpointMark);
        painter.drawRoundedRect(cell, radius, radius);
    }
    if (stopped) {
        // An arrow pointing at the text; inside a breakpoint's mark, which stays visible
        // around it.
        const qreal inset = breakpoint ? cell.height() / 5 : 0;
        const QRectF body = cell.adjusted(breakpoint ? 1.5 : 0, inset, 0, -inset);
        const qreal tip = qMin(body.height() / 2, body.width() / 2);
        QPainterPath arrow;
        arrow.moveTo(body.left(), body.top());
        arrow.lineTo(body.right() - tip, body.top());
        arrow.lineTo(body.right(), body.center().y());
        arrow.lineTo(body.right() - tip, body.bottom());
        arrow.lineTo(body.left(), body.bottom());
        arrow.closeSubpath();
        painter.setPen(QPen(executionMarkOutline, 1));
        painter.setBrush(executionMark);
        painter.drawPath(arrow);
    }
    painter.restore();
}

void CodeEditor::lineNumberAreaPaintEvent(QPaintEvent *event)
{
    QPainter painter(lineNumberArea);
    painter.fillRect(event->rect(), gutterBackground);

    QTextBlock block = firstVisibleBlock();
    int blockNumber = block.blockNumber();
    int top = static_cast<int>(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + static_cast<int>(blockBoundingRect(block).height());
    const QHash<int, CXCodeDiagnostic::Severity> diagnosed = diagnosticLines();

    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            paintMarks(painter, QRectF(0, top, lineNumberArea->width(), fontMetrics().height()),
                       blockNumber + 1);
            const auto severity = diagnosed.constFind(blockNumber + 1);
            if (severity != diagnosed.cend())
                paintDiagnosticMark(painter,
                                    QRectF(0, top, lineNumberArea->width(), fontMetrics().height()),
                                    *severity);
            painter.setPen(Qt::black);
            painter.drawText(0, top, lineNumberArea->width(), fontMetrics().height(),
                             Qt::AlignRight, QString::number(blockNumber + 1));
        }

        block = block.next();
        top = bottom;
        bottom = top + static_cast<int>(blockBoundingRect(block).height());
        ++blockNumber;
    }
}

LineNumberArea::LineNumberArea(CodeEditor *editor) : QWidget(editor), codeEditor(editor) {}

QSize LineNumberArea::sizeHint() const
{
    return QSize(codeEditor->lineNumberAreaWidth(), 0);
}

void LineNumberArea::paintEvent(QPaintEvent *event)
{
    codeEditor->lineNumberAreaPaintEvent(event);
}

bool LineNumberArea::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = codeEditor->lineNumberAreaToolTip(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        return true;
    }
    return QWidget::event(event);
}

// Code intelligence.

void CodeEditor::setDiagnostics(const QList<CXCodeDiagnostic> &diagnostics)
{
    diagnosticMarks.clear();
    for (const CXCodeDiagnostic &diagnostic : diagnostics) {
        const bool error = diagnostic.severity == CXCodeDiagnostic::Severity::Error;
        if ((!error && diagnostic.severity != CXCodeDiagnostic::Severity::Warning) ||
            !diagnostic.range.isValid() || diagnostic.range.startLine > blockCount())
            continue;
        int from = cursorAt(diagnostic.range.startLine, diagnostic.range.startColumn).position();
        int to = cursorAt(diagnostic.range.endLine, diagnostic.range.endColumn).position();
        bool bare = false;
        if (to <= from) {
            // A bare position: the character there, or the one before it at a line's end.
            const QTextBlock block = document()->findBlock(from);
            const int lineEnd = block.position() + block.length() - 1;
            if (from < lineEnd) {
                to = from + 1;
            } else if (from > block.position()) {
                to = from;
                --from;
            } else {
                to = from;
                bare = true;
            }
        }
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(document());
        selection.cursor.setPosition(from);
        selection.cursor.setPosition(to, QTextCursor::KeepAnchor);
        selection.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        selection.format.setUnderlineColor(error ? diagnosticError : diagnosticWarning);
        selection.format.setToolTip(diagnostic.message);
        selection.format.setProperty(severityProperty, static_cast<int>(diagnostic.severity));
        selection.format.setProperty(bareProperty, bare);
        diagnosticMarks.append(selection);
    }
    highlightCurrentLine();
    lineNumberArea->update();
}

QList<QTextEdit::ExtraSelection> CodeEditor::diagnosticSelections() const
{
    QList<QTextEdit::ExtraSelection> shown;
    for (const QTextEdit::ExtraSelection &selection : diagnosticMarks) {
        if (selection.cursor.document() == document() && selection.cursor.hasSelection())
            shown.append(selection);
    }
    return shown;
}

QHash<int, CXCodeDiagnostic::Severity> CodeEditor::diagnosticLines() const
{
    QHash<int, CXCodeDiagnostic::Severity> lines;
    for (const QTextEdit::ExtraSelection &selection : diagnosticMarks) {
        if (selection.cursor.document() != document() ||
            (!selection.cursor.hasSelection() && !selection.format.boolProperty(bareProperty)))
            continue;
        const int line = document()->findBlock(selection.cursor.selectionStart()).blockNumber() + 1;
        const auto severity =
            static_cast<CXCodeDiagnostic::Severity>(selection.format.intProperty(severityProperty));
        const auto known = lines.find(line);
        if (known == lines.end())
            lines.insert(line, severity);
        else if (static_cast<int>(severity) < static_cast<int>(*known))
            *known = severity;
    }
    return lines;
}

QString CodeEditor::diagnosticMessagesAtLine(int line) const
{
    QStringList messages;
    for (const QTextEdit::ExtraSelection &selection : diagnosticMarks) {
        if (selection.cursor.document() != document() ||
            (!selection.cursor.hasSelection() && !selection.format.boolProperty(bareProperty)))
            continue;
        if (document()->findBlock(selection.cursor.selectionStart()).blockNumber() + 1 == line)
            messages << selection.format.toolTip();
    }
    return messages.join(QLatin1Char('\n'));
}

QString CodeEditor::lineNumberAreaToolTip(const QPoint &position) const
{
    const QTextCursor cursor = cursorForPosition(QPoint(0, position.y()));
    const QRect row = cursorRect(cursor);
    if (position.y() < row.top() || position.y() > row.bottom())
        return QString();
    return diagnosticMessagesAtLine(cursor.blockNumber() + 1);
}

void CodeEditor::paintDiagnosticMark(QPainter &painter, const QRectF &row,
                                     CXCodeDiagnostic::Severity severity) const
{
    painter.fillRect(QRectF(row.left(), row.top() + 1, diagnosticMarkWidth, row.height() - 2),
                     severity == CXCodeDiagnostic::Severity::Error ? diagnosticError
                                                                   : diagnosticWarning);
}

int CodeEditor::cursorLine() const
{
    return textCursor().blockNumber() + 1;
}

int CodeEditor::cursorColumn() const
{
    return textCursor().positionInBlock() + 1;
}

QTextCursor CodeEditor::cursorAt(int line, int column) const
{
    const QTextBlock block = document()->findBlockByNumber(qBound(0, line - 1, blockCount() - 1));
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + qBound(0, column - 1, block.length() - 1));
    return cursor;
}

void CodeEditor::moveCursorTo(int line, int column)
{
    setTextCursor(cursorAt(line, column));
    centerCursor();
}

bool CodeEditor::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        if (!showToolTipAt(help->pos(), help->globalPos())) {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    case QEvent::MouseMove:
        if (hover.line > 0 && !hover.area.contains(static_cast<QMouseEvent *>(event)->pos()))
            hover = HoverPlace();
        break;
    case QEvent::Leave:
        hover = HoverPlace();
        break;
    default:
        break;
    }
    return QPlainTextEdit::viewportEvent(event);
}

bool CodeEditor::showToolTipAt(const QPoint &position, const QPoint &globalPosition)
{
    hover = HoverPlace();
    // The character under the mouse, not the gap between characters nearest to it.
    const QTextCursor nearest = cursorForPosition(position);
    int at = nearest.position();
    if (cursorRect(nearest).left() > position.x() && nearest.positionInBlock() > 0)
        --at;
    QTextCursor character(document());
    character.setPosition(at);
    const QTextBlock block = character.block();
    if (at >= block.position() + block.length() - 1)
        return false;
    QTextCursor next(document());
    next.setPosition(at + 1);
    const QRect left = cursorRect(character);
    const QRect right = cursorRect(next);
    const int rightEdge =
        right.top() == left.top() ? right.left() : left.left() + left.height() / 2;
    const QRect area(QPoint(left.left(), left.top()),
                     QPoint(qMax(left.left(), rightEdge), left.bottom()));
    if (!area.adjusted(-1, 0, 1, 0).contains(position))
        return false;

    QStringList messages;
    for (const QTextEdit::ExtraSelection &selection : qAsConst(diagnosticMarks)) {
        if (selection.cursor.document() == document() && selection.cursor.selectionStart() <= at &&
            at < selection.cursor.selectionEnd())
            messages << selection.format.toolTip();
    }
    hover.line = block.blockNumber() + 1;
    hover.column = at - block.position() + 1;
    hover.globalPosition = globalPosition;
    hover.area = area;
    hover.diagnostics = messages.join(QLatin1Char('\n'));
    if (!hover.diagnostics.isEmpty())
        QToolTip::showText(globalPosition, hover.diagnostics, viewport(), area);
    else
        QToolTip::hideText();
    const bool word = isIdentifierCharacter(document()->characterAt(at));
    if (word)
        emit hoverRequested(hover.line, hover.column);
    return word || !hover.diagnostics.isEmpty();
}

void CodeEditor::showHover(int line, int column, const QString &text)
{
    if (hover.line <= 0 || hover.line != line || hover.column != column || text.isEmpty())
        return;
    const QString shown =
        hover.diagnostics.isEmpty() ? text : hover.diagnostics + QStringLiteral("\n\n") + text;
    // As plain text: a type such as "vector<int>" is no markup.
    QToolTip::showText(hover.globalPosition, Qt::convertFromPlainText(shown, Qt::WhiteSpaceNormal),
                       viewport(), hover.area);
}

void CodeEditor::mousePressEvent(QMouseEvent *event)
{
    hideCompletions();
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        setTextCursor(cursorForPosition(event->pos()));
        event->accept();
        emit definitionRequested(cursorLine(), cursorColumn());
        return;
    }
    QPlainTextEdit::mousePressEvent(event);
}

void CodeEditor::focusOutEvent(QFocusEvent *event)
{
    hideCompletions();
    QPlainTextEdit::focusOutEvent(event);
}

void CodeEditor::keyPressEvent(QKeyEvent *event)
{
    hover = HoverPlace();
    if (isCompletionVisible()) {
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            completionList->moveCurrent(event->key());
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            if (const auto item = completionList->currentItem()) {
                applyCompletion(*item);
                event->accept();
                return;
            }
            break;
        case Qt::Key_Escape:
            hideCompletions();
            event->accept();
            return;
        default:
            break;
        }
    }
    if (event->key() == Qt::Key_Space && (event->modifiers() & Qt::ControlModifier)) {
        event->accept();
        emit completionRequested(cursorLine(), cursorColumn());
        return;
    }

    if (!isReadOnly() && (event == QKeySequence::Undo || event == QKeySequence::Redo)) {
        undoOrRedoInPlace(event == QKeySequence::Undo ? Undo : Redo);
        event->accept();
        return;
    }
    if (!isReadOnly() && indentOnKey(event)) {
        event->accept();
        return;
    }

    QPlainTextEdit::keyPressEvent(event);
    const QString typed = event->text();
    if (isCompletionVisible()) {
        // Also after keys that only move the cursor: leaving the word closes the list.
        updateCompletion();
        if (isCompletionVisible()) {
            // A list that lacks items asks again with every letter.
            if (completionIncomplete && !typed.isEmpty() && isIdentifierCharacter(typed.back()))
                emit completionRequested(cursorLine(), cursorColumn());
            return;
        }
    }
    if (typed.isEmpty() || isReadOnly())
        return;

    // ".", "->" and "::" open the list of members, except after a number ("1.").
    const QTextCursor cursor = textCursor();
    const QString before = cursor.block().text().left(cursor.positionInBlock());
    bool trigger = (typed == QLatin1String(".") && before.endsWith(QLatin1Char('.'))) ||
                   (typed == QLatin1String(">") && before.endsWith(QLatin1String("->"))) ||
                   (typed == QLatin1String(":") && before.endsWith(QLatin1String("::")));
    if (trigger && typed == QLatin1String(".")) {
        int start = before.size() - 1;
        while (start > 0 && (isIdentifierCharacter(before.at(start - 1)) ||
                             before.at(start - 1) == QLatin1Char('.')))
            --start;
        if (start < before.size() - 1 && before.at(start).isDigit())
            trigger = false;
    }
    if (trigger)
        emit completionRequested(cursorLine(), cursorColumn());
}

void CodeEditor::undoOrRedoInPlace(UndoStep step)
{
    // Qt puts the cursor where the step's first command was, which for one made of many
    // edits (Replace All) is the start of the document. The cursor goes to the first change
    // instead, and the view stays where it was while that is in it.
    const int vertical = verticalScrollBar()->value();
    const int horizontal = horizontalScrollBar()->value();
    int first = -1;
    int last = -1;
    const QMetaObject::Connection watch =
        connect(document(), &QTextDocument::contentsChange, this,
                [&first, &last](int position, int, int added) {
                    first = first < 0 ? position : std::min(first, position);
                    last = std::max(last, position + added);
                });
    if (step == Undo)
        undo();
    else
        redo();
    disconnect(watch);
    if (first < 0)
        return;
    const int position = textCursor().position();
    if (position < first || position > last) {
        QTextCursor cursor(document());
        cursor.setPosition(std::min(first, document()->characterCount() - 1));
        setTextCursor(cursor);
    }
    verticalScrollBar()->setValue(vertical);
    horizontalScrollBar()->setValue(horizontal);
    ensureCursorVisible();
}

void CodeEditor::setIndentStyle(const CXIndentStyle &style)
{
    indent = style;
    const qreal distance =
        style.tabWidth * QFontMetricsF(currentCharFormat().font()).averageCharWidth();
    if (!qFuzzyCompare(distance, tabStopDistance()))
        setTabStopDistance(distance);
}

namespace {
QString leadingWhitespace(const QString &line)
{
    int end = 0;
    while (end < line.size() &&
           (line.at(end) == QLatin1Char(' ') || line.at(end) == QLatin1Char('\t')))
        ++end;
    return line.left(end);
}
} // namespace

bool CodeEditor::indentOnKey(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (modifiers != Qt::NoModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        insertLineBreak();
        return true;
    case Qt::Key_Tab: {
        const QTextCursor cursor = textCursor();
        QTextCursor start(document());
        start.setPosition(cursor.selectionStart());
        QTextCursor end(document());
        end.setPosition(cursor.selectionEnd());
        if (cursor.hasSelection() && start.blockNumber() != end.blockNumber())
            shiftSelectedLines(1);
        else
            insertIndentation();
        return true;
    }
    case Qt::Key_Backtab:
        shiftSelectedLines(-1);
        return true;
    default:
        break;
    }
    if (event->text() == QLatin1String("}")) {
        const QTextCursor cursor = textCursor();
        const QString before = cursor.block().text().left(cursor.positionInBlock());
        if (!cursor.hasSelection() && !before.isEmpty() && before.trimmed().isEmpty()) {
            closeBraceAtLineStart();
            return true;
        }
    }
    return false;
}

void CodeEditor::insertLineBreak()
{
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const QString line = cursor.block().text();
    const int at = cursor.positionInBlock();
    const QString before = line.left(at);
    const QString after = line.mid(at);
    if (before.trimmed().isEmpty() && !after.trimmed().isEmpty()) {
        // In a line's indentation: the line moves down as it is, below an empty one.
        cursor.movePosition(QTextCursor::StartOfBlock);
        cursor.insertBlock();
        cursor.setPosition(cursor.block().position() + at);
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        return;
    }
    const QString base = leadingWhitespace(before);
    int columns = indent.columnsOf(base);
    const bool opens = before.trimmed().endsWith(QLatin1Char('{'));
    if (opens)
        columns += indent.indentWidth;
    // A line of nothing but the indentation is left empty, not with trailing blanks.
    if (before.trimmed().isEmpty() && !before.isEmpty()) {
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    // The blanks the cursor stood before would only push the new line's text on.
    const QString afterBlanks = leadingWhitespace(after);
    if (!afterBlanks.isEmpty()) {
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor,
                            afterBlanks.size());
        cursor.removeSelectedText();
    }
    cursor.insertBlock();
    cursor.insertText(indent.whitespaceFor(columns));
    if (opens && after.trimmed().startsWith(QLatin1Char('}'))) {
        // Between a pair of braces: the closing one goes on a line of its own below.
        const int inside = cursor.position();
        cursor.insertBlock();
        cursor.insertText(base);
        cursor.setPosition(inside);
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void CodeEditor::closeBraceAtLineStart()
{
    QTextCursor cursor = textCursor();
    const QString line = cursor.block().text();
    const QString before = line.left(cursor.positionInBlock());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(indent.whitespaceFor(indent.levelBelow(indent.columnsOf(before))) +
                      QLatin1Char('}'));
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void CodeEditor::insertIndentation()
{
    QTextCursor cursor = textCursor();
    const QString line = cursor.block().text();
    const int at = cursor.positionInBlock();
    const QString before = line.left(at);
    const int columns = indent.columnsOf(before);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    if (before.trimmed().isEmpty()) {
        // In the indentation: the whole of it becomes the next level, in the file's style.
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(indent.whitespaceFor(indent.levelAbove(columns)));
    } else if (indent.usesTabs) {
        cursor.insertText(QStringLiteral("\t"));
    } else {
        cursor.insertText(QString(indent.levelAbove(columns) - columns, QLatin1Char(' ')));
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void CodeEditor::shiftSelectedLines(int levels)
{
    QTextCursor cursor = textCursor();
    const int anchor = cursor.anchor();
    const int position = cursor.position();
    QTextCursor first(document());
    first.setPosition(cursor.selectionStart());
    QTextCursor last(document());
    last.setPosition(cursor.selectionEnd());
    int lastBlock = last.blockNumber();
    // A selection that ends at the start of a line leaves that line alone.
    if (cursor.hasSelection() && last.positionInBlock() == 0 && lastBlock > first.blockNumber())
        --lastBlock;
    QTextCursor edit(document());
    edit.beginEditBlock();
    int shiftAtAnchor = 0;
    int shiftAtPosition = 0;
    int shiftSoFar = 0;
    for (QTextBlock block = first.block(); block.isValid() && block.blockNumber() <= lastBlock;
         block = block.next()) {
        // Where the line started before the edits above it.
        const int start = block.position() - shiftSoFar;
        const QString text = block.text();
        const QString blanks = leadingWhitespace(text);
        // Empty lines stay empty.
        if (levels > 0 && blanks.size() == text.size())
            continue;
        const int columns = indent.columnsOf(blanks);
        const QString replacement = indent.whitespaceFor(levels > 0 ? indent.levelAbove(columns)
                                                                    : indent.levelBelow(columns));
        if (replacement == blanks)
            continue;
        const int delta = int(replacement.size()) - int(blanks.size());
        if (start + blanks.size() <= anchor && start < anchor)
            shiftAtAnchor += delta;
        if (start + blanks.size() <= position && start < position)
            shiftAtPosition += delta;
        shiftSoFar += delta;
        edit.setPosition(block.position());
        edit.setPosition(block.position() + blanks.size(), QTextCursor::KeepAnchor);
        edit.insertText(replacement);
    }
    edit.endEditBlock();
    // The selection keeps the same lines and text.
    cursor.setPosition(std::max(0, anchor + shiftAtAnchor));
    cursor.setPosition(std::max(0, position + shiftAtPosition), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void CodeEditor::showCompletions(int line, int column, const QList<CXCompletionItem> &items,
                                 bool incomplete)
{
    const QTextCursor cursor = textCursor();
    if (items.isEmpty() || isReadOnly() || cursor.blockNumber() != line - 1) {
        hideCompletions();
        return;
    }
    const QString text = cursor.block().text();
    // Where the word being completed starts: where the server's edits start, else at the
    // start of the word before the place asked for.
    int start = -1;
    for (const CXCompletionItem &item : items) {
        if (item.textEdit && item.textEdit->range.startLine == line &&
            item.textEdit->range.endLine == line &&
            (start < 0 || item.textEdit->range.startColumn < start))
            start = item.textEdit->range.startColumn;
    }
    if (start < 0) {
        start = qBound(1, column, text.size() + 1);
        while (start > 1 && isIdentifierCharacter(text.at(start - 2)))
            --start;
    }
    const int typedEnd = cursor.positionInBlock();
    if (start - 1 > typedEnd || start > text.size() + 1) {
        hideCompletions();
        return;
    }
    const QString typed = text.mid(start - 1, typedEnd - (start - 1));
    if (!std::all_of(typed.cbegin(), typed.cend(), isIdentifierCharacter)) {
        hideCompletions();
        return;
    }

    if (!completionList) {
        completionList = new CompletionPopup(this);
        connect(completionList, &CompletionPopup::itemChosen, this, &CodeEditor::applyCompletion);
    }
    completionStart = cursorAt(line, start);
    // Typing at the very start of the word must not move the start.
    completionStart.setKeepPositionOnInsert(true);
    completionIncomplete = incomplete;
    if (completionList->setItems(items, typed) == 0) {
        hideCompletions();
        return;
    }
    placeCompletionPopup();
    completionList->show();
    completionList->raise();
}

void CodeEditor::updateCompletion()
{
    const QTextCursor cursor = textCursor();
    if (completionStart.isNull() || cursor.block() != completionStart.block() ||
        cursor.position() < completionStart.position()) {
        hideCompletions();
        return;
    }
    const QString typed = cursor.block().text().mid(completionStart.positionInBlock(),
                                                    cursor.position() - completionStart.position());
    if (!std::all_of(typed.cbegin(), typed.cend(), isIdentifierCharacter) ||
        completionList->setPrefix(typed) == 0) {
        hideCompletions();
        return;
    }
    placeCompletionPopup();
}

void CodeEditor::placeCompletionPopup()
{
    const QRect at = cursorRect(completionStart.isNull() ? textCursor() : completionStart);
    // As wide as its longest row, up to half the editor.
    const QSize size = completionList->preferredSize(width() / 2);
    const QPoint below = viewport()->mapTo(this, at.bottomLeft());
    const QPoint above = viewport()->mapTo(this, at.topLeft());
    const int x = qBound(0, below.x(), qMax(0, width() - size.width()));
    int y = below.y() + 1;
    if (y + size.height() > height() && above.y() - size.height() >= 0)
        y = above.y() - size.height();
    completionList->setGeometry(x, y, qMin(size.width(), width()), size.height());
}

void CodeEditor::hideCompletions()
{
    if (completionList)
        completionList->hide();
    completionStart = QTextCursor();
    completionIncomplete = false;
}

bool CodeEditor::isCompletionVisible() const
{
    return completionList && !completionList->isHidden();
}

void CodeEditor::applyCompletion(const CXCompletionItem &item)
{
    struct Edit
    {
        int from;
        int to;
        QString text;
        bool main;
    };
    const int cursorPosition = textCursor().position();
    const auto position = [this](int line, int column) {
        return cursorAt(line, column).position();
    };

    // The main edit replaces the typed word up to the cursor, also what was typed after the
    // list was asked for.
    Edit main{cursorPosition, cursorPosition, item.effectiveInsertText(), true};
    if (item.textEdit && item.textEdit->range.isValid()) {
        const CXTextRange &range = item.textEdit->range;
        main.from = position(range.startLine, range.startColumn);
        main.to = position(range.endLine, range.endColumn);
        if (document()->findBlock(main.to) == textCursor().block())
            main.to = qMax(main.to, cursorPosition);
        main.text = item.textEdit->newText;
    } else if (!completionStart.isNull() && completionStart.block() == textCursor().block() &&
               completionStart.position() <= cursorPosition) {
        main.from = completionStart.position();
    }
    if (main.from > main.to)
        std::swap(main.from, main.to);

    std::vector<Edit> edits{main};
    for (const CXTextEdit &extra : item.additionalTextEdits) {
        if (!extra.range.isValid())
            continue;
        const Edit edit{position(extra.range.startLine, extra.range.startColumn),
                        position(extra.range.endLine, extra.range.endColumn), extra.newText, false};
        // Edits that overlap another are left out rather than mangle the text.
        const bool overlaps = std::any_of(edits.cbegin(), edits.cend(), [&edit](const Edit &other) {
            return edit.from < other.to && other.from < edit.to;
        });
        if (!overlaps && edit.from <= edit.to)
            edits.push_back(edit);
    }
    // From the end backwards, so that every edit's place is still where it was computed.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit &a, const Edit &b) { return a.from > b.from; });

    hideCompletions();
    QTextCursor editor(document());
    QTextCursor after;
    editor.beginEditBlock();
    for (const Edit &edit : edits) {
        editor.setPosition(edit.from);
        editor.setPosition(edit.to, QTextCursor::KeepAnchor);
        editor.insertText(edit.text);
        if (edit.main)
            after = editor;
    }
    editor.endEditBlock();
    setTextCursor(after);
}

#include "codeeditor.h"

#include "highlighter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTimer>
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
// How many documents shown before the current one keep their line layouts.
constexpr int documentsKeepingLayouts = 2;
} // namespace

CodeEditor::CodeEditor(QWidget *parent) : QPlainTextEdit(parent)
{
    lineNumberArea = new LineNumberArea(this);
    layoutDropTimer.setSingleShot(true);
    layoutDropTimer.setInterval(0);
    connect(&layoutDropTimer, &QTimer::timeout, this, &CodeEditor::dropOldLayouts);

    connect(this, SIGNAL(blockCountChanged(int)), this, SLOT(updateLineNumberAreaWidth(int)));
    connect(this, SIGNAL(updateRequest(QRect, int)), this, SLOT(updateLineNumberArea(QRect, int)));
    connect(this, SIGNAL(cursorPositionChanged()), this, SLOT(highlightCurrentLine()));

    updateLineNumberAreaWidth(0);
    highlightCurrentLine();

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

void CodeEditor::showDocument(QTextDocument *document)
{
    if (!document || document == this->document())
        return;
    breakpoints.clear();
    stoppedLine = 0;
    layers.clear();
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

    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            paintMarks(painter, QRectF(0, top, lineNumberArea->width(), fontMetrics().height()),
                       blockNumber + 1);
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

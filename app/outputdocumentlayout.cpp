/*
 * Lays out a document as one unwrapped line of equal height per block, so a block's vertical place
 * follows from its number and only blocks that are painted or asked about need shaping.
 * documentChanged marks the touched blocks as stale and estimates their width; laidOutBlock shapes
 * a stale block on demand and records in its user state whether it is a link. Painting, hit
 * testing and link lookup all go through laidOutBlock before they read a line. The widest line
 * seen sets the document's width, and a change in size is announced by signal.
 */
#include "outputdocumentlayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QtMath>

namespace {
// A block's user state tells whether its text layout is current and whether the line is a
// link (the output document has no highlighter, so the state is free for this).
constexpr int notLaidOut = -1;
constexpr int laidOut = 1;
constexpr int laidOutAsLink = 2;
// Wide enough that no line ever wraps.
constexpr qreal unboundedLineWidth = 1e7;
} // namespace

OutputDocumentLayout::OutputDocumentLayout(QTextDocument *document)
    : QAbstractTextDocumentLayout(document)
{
    updateFontMetrics();
    pageSize = document->pageSize();
    updateDocumentSize();
}

qreal OutputDocumentLayout::lineHeight() const
{
    return height;
}

void OutputDocumentLayout::updateFontMetrics()
{
    font = document()->defaultFont();
    const QFontMetricsF metrics(font, paintDevice());
    height = qCeil(metrics.height());
    // The height is a divisor wherever a y coordinate is turned into a block number, so it must
    // never be 0.
    if (height <= 0)
        height = 1;
    averageCharacterWidth = metrics.averageCharWidth();
    underlinePosition = metrics.underlinePos();
    underlineWidth = qMax<qreal>(1, metrics.lineWidth());
}

// The link decision is stored in each block's state, so a new test has to mark the blocks as
// stale; each is judged again when next needed. An empty test makes no line a link.
void OutputDocumentLayout::setLinkTest(std::function<bool(const QString &)> test)
{
    linkTest = std::move(test);
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        if (block.userState() != notLaidOut)
            block.setUserState(notLaidOut);
    emit update();
}

bool OutputDocumentLayout::isLink(const QTextBlock &block) const
{
    if (!block.isValid())
        return false;
    // The state tells link from plain only once the block is laid out, so this has to come before
    // the comparison.
    laidOutBlock(block);
    return block.userState() == laidOutAsLink;
}

// With a margin of 4 and a height of 16, y = 40 gives 36 / 16, rounded down to 2, the third block.
// Only the text itself counts: a point in the margin or to the right of the line's end finds no
// link.
QTextBlock OutputDocumentLayout::linkAt(const QPointF &point) const
{
    const qreal margin = document()->documentMargin();
    const int number = qFloor((point.y() - margin) / height);
    if (number < 0 || number >= document()->blockCount())
        return QTextBlock();
    const QTextBlock block = document()->findBlockByNumber(number);
    if (!isLink(block))
        return QTextBlock();
    const QTextLine line = block.layout()->lineAt(0);
    const qreal x = point.x() - margin;
    if (!line.isValid() || x < 0 || x > line.naturalTextWidth())
        return QTextBlock();
    return block;
}

void OutputDocumentLayout::updateDocumentSize()
{
    const qreal margin = document()->documentMargin();
    const QSizeF newSize(widestLine + 2 * margin, document()->blockCount() * height + 2 * margin);
    // The signal goes out only for a real change, so calling this after every edit or paint is
    // cheap.
    if (newSize != size) {
        size = newSize;
        emit documentSizeChanged(size);
    }
}

QTextLayout *OutputDocumentLayout::laidOutBlock(const QTextBlock &block) const
{
    QTextLayout *layout = block.layout();
    const int state = block.userState();
    // Qt starts a block's user state at -1, which equals notLaidOut, so new blocks are shaped on
    // first use. The line count is checked too, because a layout can lose its line while the state
    // stays.
    if ((state == laidOut || state == laidOutAsLink) && layout->lineCount() == 1)
        return layout;

    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(unboundedLineWidth);
        line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    if (line.isValid())
        widestLine = qMax(widestLine, line.naturalTextWidth());
    // A block's length includes its separator, so an empty line has length 1 and is never put to
    // the link test.
    const bool link = linkTest && block.length() > 1 && linkTest(block.text());
    // The block is a const reference and setUserState is not const; the copy is a handle to the
    // same block, so the state still reaches the document.
    QTextBlock(block).setUserState(link ? laidOutAsLink : laidOut);
    return layout;
}

void OutputDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    QTextDocument *doc = document();
    const bool fontChanged = doc->defaultFont() != font;
    // A new page size shows up as a change from 0 that removes nothing and adds every character.
    // Recognising it keeps a window resize from discarding every shaped line.
    const bool pageSizeOnly = !fontChanged && doc->pageSize() != pageSize && from == 0 &&
                              charsRemoved == 0 && charsAdded == doc->characterCount();
    pageSize = doc->pageSize();

    // A new font makes every shaped line and the widest width wrong, so the change is extended to
    // the whole document.
    if (fontChanged) {
        updateFontMetrics();
        widestLine = 0;
        from = 0;
        charsAdded = doc->characterCount();
    }
    // Apart from a font change, this is the only place where the width shrinks; removing a long
    // line from a document that keeps other text leaves it as it was.
    if (doc->isEmpty())
        widestLine = 0;

    // Lines do not wrap, so a new page width changes nothing that is laid out.
    if (!pageSizeOnly) {
        const int end = from + charsAdded;
        for (QTextBlock block = doc->findBlock(from); block.isValid(); block = block.next()) {
            // A block that starts exactly at the end is still included. For 5 characters added at
            // 10 the end is 15: a block at 15 is marked stale, one at 16 stops the loop.
            if (block.position() > end)
                break;
            if (block.userState() != notLaidOut) {
                block.layout()->clearLayout();
                block.setUserState(notLaidOut);
            }
            // An estimate until the line is shaped, so that the horizontal scroll range
            // covers new lines before they are painted.
            widestLine = qMax(widestLine, (block.length() - 1) * averageCharacterWidth);
        }
    }

    updateDocumentSize();
    emit update();
}

void OutputDocumentLayout::draw(QPainter *painter, const PaintContext &context)
{
    QTextDocument *doc = document();
    const qreal margin = doc->documentMargin();
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(QPointF(0, 0), size);
    // Only blocks that meet the clip are shaped and drawn. With a margin of 4 and a height of 16,
    // a clip from 100 to 180 covers blocks 6 to 11, however long the document is.
    const int first = qMax(0, qFloor((clip.top() - margin) / height));
    const int last = qFloor((clip.bottom() - margin) / height);
    const qreal widestBefore = widestLine;

    painter->save();
    painter->setPen(context.palette.color(QPalette::Text));
    QTextBlock block = doc->findBlockByNumber(first);
    for (int number = first; block.isValid() && number <= last; ++number, block = block.next()) {
        QTextLayout *layout = laidOutBlock(block);
        const int start = block.position();
        const int length = block.length();

        QVector<QTextLayout::FormatRange> selections;
        for (const Selection &selection : context.selections) {
            // Selections are in document positions and the layout wants them relative to the
            // block. For a block at 100 of length 21, a selection from 90 to 110 becomes -10 to
            // 10, cut to start 0 and length 10.
            const int selectionStart = selection.cursor.selectionStart() - start;
            const int selectionEnd = selection.cursor.selectionEnd() - start;
            if (selectionStart < length && selectionEnd > 0 && selectionStart < selectionEnd) {
                QTextLayout::FormatRange range;
                range.start = qMax(0, selectionStart);
                range.length = qMin(length, selectionEnd) - range.start;
                range.format = selection.format;
                selections.append(range);
            }
        }

        const QPointF position(margin, margin + number * height);
        layout->draw(painter, position, selections, clip);
        if (block.userState() == laidOutAsLink)
            drawUnderline(painter, block, position, context.palette.color(QPalette::Text));
        if (context.cursorPosition >= start && context.cursorPosition < start + length)
            layout->drawCursor(painter, position, context.cursorPosition - start);
    }
    painter->restore();

    // Shaping lines in the loop may have found one wider than its estimate. The new size is
    // announced only after the painter is restored.
    if (widestLine > widestBefore)
        updateDocumentSize();
}

void OutputDocumentLayout::drawUnderline(QPainter *painter, const QTextBlock &block,
                                         const QPointF &position, const QColor &plain) const
{
    const QTextLine line = block.layout()->lineAt(0);
    if (!line.isValid())
        return;
    // A line has one colour throughout: its first character's.
    const QTextCharFormat format = block.begin().fragment().charFormat();
    const QColor colour =
        format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : plain;
    // The offset runs from the line's top down to the baseline by the ascent, then on to the
    // font's underline position.
    painter->fillRect(QRectF(position.x(), position.y() + line.ascent() + underlinePosition,
                             line.naturalTextWidth(), underlineWidth),
                      colour);
}

int OutputDocumentLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    const QTextDocument *doc = document();
    const qreal margin = doc->documentMargin();
    const int count = doc->blockCount();
    int number = qFloor((point.y() - margin) / height);
    // An exact hit outside the lines is a miss, while a fuzzy one moves to the nearest block, so
    // dragging below the text reaches the last line.
    if (number < 0 || number >= count) {
        if (accuracy == Qt::ExactHit)
            return -1;
        number = qBound(0, number, count - 1);
    }
    const QTextBlock block = doc->findBlockByNumber(number);
    const QTextLine line = laidOutBlock(block)->lineAt(0);
    if (!line.isValid())
        return block.position();
    const qreal x = point.x() - margin;
    if (accuracy == Qt::ExactHit && (x < 0 || x > line.naturalTextWidth()))
        return -1;
    return block.position() + line.xToCursor(x);
}

// The document is one continuous page, whatever page size is set.
int OutputDocumentLayout::pageCount() const
{
    return 1;
}

QSizeF OutputDocumentLayout::documentSize() const
{
    return size;
}

QRectF OutputDocumentLayout::frameBoundingRect(QTextFrame *) const
{
    return QRectF(QPointF(0, 0), size);
}

QRectF OutputDocumentLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (!block.isValid())
        return QRectF();
    // Cursor movement reads the block's lines after asking for its rectangle.
    const QTextLine line = laidOutBlock(block)->lineAt(0);
    const qreal margin = document()->documentMargin();
    const qreal width = line.isValid() ? line.naturalTextWidth() : 0;
    return QRectF(margin, margin + block.blockNumber() * height, width, height);
}

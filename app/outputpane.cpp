/*
 * Turns chunks of process output into coloured, clickable lines in a text browser without blocking
 * the event loop. append cuts the text into finished lines and one open line, and a single-shot
 * timer then runs writeSlice, which moves them into the document until its time or character
 * budget is spent and schedules itself again while output is pending. Two sets of counters run
 * side by side, one for the queued text and one for the text shown, and both are held to the same
 * line and character limits. Mouse events on the viewport are watched to show a hand over links
 * and to emit a location on a click.
 */
#include "outputpane.h"

#include "outputdocumentlayout.h"

#include "cxtoollineparser.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

namespace {
// One slice of writing keeps the event loop free for input and painting.
constexpr qint64 sliceBudgetNanoseconds = 8'000'000;
// While output keeps coming, writing takes at most a third of the time.
constexpr qint64 pauseFactor = 2;
// The time budget is checked between insertions, not within one, so the size of a batch decides
// how far a slice can overrun it.
constexpr int linesPerInsertion = 256;
// Inserting and later removing text costs by its length: long lines go in fewer at a time.
constexpr int charactersPerInsertion = 16384;
// Checked before each batch, so a slice may end somewhat above it, by less than one batch.
constexpr int charactersPerSlice = 65536;
} // namespace

OutputPane::OutputPane(QTextBrowser *browser)
    : QObject(browser), browser(browser), viewport(browser->viewport()),
      layout(new OutputDocumentLayout(browser->document()))
{
    QTextDocument *document = browser->document();
    // With undo on, the document would keep the text of lines already dropped, and the limits
    // would no longer bound memory.
    document->setUndoRedoEnabled(false);
    document->setDocumentLayout(layout);
    layout->setLinkTest([](const QString &line) { return locationInLine(line); });
    // Without tracking, move events arrive only while a button is held, and the cursor could not
    // change on hovering.
    browser->viewport()->setMouseTracking(true);
    browser->viewport()->installEventFilter(this);
    // The lazy layout keeps every line on one row.
    browser->setLineWrapMode(QTextEdit::NoWrap);

    errorFormat.setForeground(QColor(Qt::red));
    warningFormat.setForeground(QColor(Qt::darkGray));
    plainFormat.setForeground(QColor(Qt::black));

    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &OutputPane::writeSlice);
    clock.start();
}

QColor OutputPane::colorForLine(const QString &line)
{
    // The error test comes first, so a line with both words is red. formatForLine repeats these
    // tests and must be changed along with them.
    if (line.contains(QLatin1String("error:")))
        return QColor(Qt::red);
    if (line.contains(QLatin1String("warning:")))
        return QColor(Qt::darkGray);
    return QColor(Qt::black);
}

void OutputPane::setBaseDirectory(const QString &directory)
{
    base = directory;
}

QString OutputPane::baseDirectory() const
{
    return base;
}

bool OutputPane::locationInLine(const QString &line, QString *path, int *lineNumber)
{
    const std::optional<CXLocation> location = locationOfLine(line);
    if (!location)
        return false;
    if (path)
        *path = location->filePath;
    if (lineNumber)
        *lineNumber = location->line;
    return true;
}

std::optional<CXLocation> OutputPane::locationOfLine(const QString &line)
{
    const std::optional<CXToolLine> read = CXToolLineParser::read(line);
    if (!read)
        return std::nullopt;
    return read->location;
}

bool OutputPane::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport as it was when the pane was made: while the browser is being
    // destroyed it can no longer be asked for it.
    if (watched != viewport)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove:
        pointAt(static_cast<QMouseEvent *>(event)->pos());
        break;
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        pressedOnLink = mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier &&
                        linkAt(mouse->pos()).isValid();
        pressPosition = mouse->pos();
        break;
    }
    case QEvent::MouseButtonDblClick:
        // A double click selects a word; it does not open the file a second time.
        pressedOnLink = false;
        break;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // A drag selects text instead.
        if (pressedOnLink && mouse->button() == Qt::LeftButton &&
            (mouse->pos() - pressPosition).manhattanLength() < QApplication::startDragDistance())
            activate(mouse->pos());
        pressedOnLink = false;
        break;
    }
    case QEvent::Leave:
        // A point outside the viewport can't be on a link, so this restores the viewport's own
        // cursor.
        pointAt(QPoint(-1, -1));
        break;
    default:
        break;
    }
    // False lets the browser handle the event as well, which keeps selecting and scrolling
    // working.
    return false;
}

QTextBlock OutputPane::linkAt(const QPoint &viewportPosition) const
{
    if (!browser->viewport()->rect().contains(viewportPosition))
        return QTextBlock();
    // The layout works in document coordinates, so the scroll position is added to the viewport's.
    const QPoint offset(browser->horizontalScrollBar()->value(),
                        browser->verticalScrollBar()->value());
    return layout->linkAt(viewportPosition + offset);
}

void OutputPane::pointAt(const QPoint &viewportPosition)
{
    const bool overLink = linkAt(viewportPosition).isValid();
    // Besides saving work, this keeps viewportCursor intact: saving it again while over a link
    // would store the pointing hand as the cursor to restore.
    if (overLink == pointingAtLink)
        return;
    QWidget *viewport = browser->viewport();
    if (overLink) {
        viewportCursor = viewport->cursor();
        viewport->setCursor(Qt::PointingHandCursor);
    } else {
        viewport->setCursor(viewportCursor);
    }
    pointingAtLink = overLink;
}

void OutputPane::activate(const QPoint &viewportPosition)
{
    QString path;
    int line = 0;
    if (!locationInLine(linkAt(viewportPosition).text(), &path, &line))
        return;
    if (QDir::isRelativePath(path)) {
        // Without a directory the tools ran in, a relative path names no known file.
        if (base.isEmpty())
            return;
        // With base "/p/build", "../src/a.c" becomes "/p/build/../src/a.c", which cleanPath below
        // turns into "/p/src/a.c".
        path = QDir(base).filePath(path);
    }
    emit locationActivated(QDir::cleanPath(path), line);
}

const QTextCharFormat &OutputPane::formatForLine(const QString &line) const
{
    if (line.contains(QLatin1String("error:")))
        return errorFormat;
    if (line.contains(QLatin1String("warning:")))
        return warningFormat;
    return plainFormat;
}

void OutputPane::append(const QString &text)
{
    // A carriage return alone (a progress line redrawn in place) ends a line too; with the
    // line feed after it, even in the next chunk, it is one line end.
    const QChar *data = text.constData();
    const int size = text.size();
    int start = 0;
    // For the chunks "50%\r" and "\nDone\n", the first finishes "50%" and sets the flag; the
    // second skips its line feed here, so no empty line appears before "Done".
    if (pendingCarriageReturn && size > 0 && data[0] == QLatin1Char('\n'))
        start = 1;
    pendingCarriageReturn = false;
    for (int at = start; at < size; ++at) {
        const QChar c = data[at];
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        appendToOpenLine(data + start, at - start);
        finishOpenLine();
        if (c == QLatin1Char('\r')) {
            if (at + 1 == size)
                pendingCarriageReturn = true;
            else if (data[at + 1] == QLatin1Char('\n'))
                ++at;
        }
        start = at + 1;
    }
    appendToOpenLine(data + start, size - start);
    inputSinceLastSlice = true;
    schedule();
}

void OutputPane::appendToOpenLine(const QChar *text, int length)
{
    // With 4000 characters open and 200 arriving, 96 fill the line to 4096, it is finished, and
    // 104 start the next. A line of exactly 4096 stays open, as its line end may follow.
    while (openLine.size() + length > maximumLineLength) {
        const int room = maximumLineLength - openLine.size();
        openLine.append(text, room);
        finishOpenLine();
        text += room;
        length -= room;
    }
    if (length <= 0)
        return;
    if (openLine.isEmpty())
        openLine = QString(text, length);
    else
        openLine.append(text, length);
    openLineChanged = true;
}

void OutputPane::finishOpenLine()
{
    finishedCharacters += openLine.size();
    finishedLines.push_back(std::move(openLine));
    openLine = QString();
    openLineChanged = true;
    // Drops the oldest queued lines over either limit but keeps at least the newest. If the
    // dropped line was the continuation of the open tail, the clearing it asks for also resets the
    // tail.
    while (static_cast<int>(finishedLines.size()) > maximumLineCount ||
           (finishedCharacters > maximumCharacterCount && finishedLines.size() > 1)) {
        // Everything shown so far is older than the lines kept now.
        finishedCharacters -= finishedLines.front().size();
        finishedLines.pop_front();
        clearBeforeWriting = true;
    }
}

void OutputPane::noteShownLine(int length)
{
    shownLineLengths.push_back(length);
    shownCharacters += length;
}

void OutputPane::forgetShownLines()
{
    shownLines = 0;
    shownLineLengths.clear();
    shownCharacters = 0;
    tailOpen = false;
    tailShownLength = 0;
    tailFormat = nullptr;
}

bool OutputPane::hasPendingOutput() const
{
    return !finishedLines.empty() || openLineChanged || clearBeforeWriting;
}

void OutputPane::clear()
{
    timer.stop();
    finishedLines.clear();
    finishedCharacters = 0;
    pendingCarriageReturn = false;
    openLine.clear();
    openLineChanged = false;
    clearBeforeWriting = false;
    browser->clear();
    forgetShownLines();
}

void OutputPane::schedule()
{
    if (timer.isActive())
        return;
    const qint64 wait = nextSliceNotBefore - clock.nsecsElapsed();
    // Rounded up to whole milliseconds so that the slice never starts early: 2,500,000 ns gives 3
    // ms. Zero runs it once the event loop is free.
    timer.start(wait > 0 ? static_cast<int>((wait + 999'999) / 1'000'000) : 0);
}

void OutputPane::extendTail(QTextCursor &cursor, const QString &line)
{
    // The line must begin with the text already shown. If "src/a.c:3: " (11 characters) is shown
    // in black and the line grows to "src/a.c:3: error: x" (19), the shown part turns red and the
    // last 8 characters are inserted. Formats are compared by address, which works because
    // formatForLine returns references to the three members.
    const QTextCharFormat &format = formatForLine(line);
    if (&format != tailFormat) {
        // The new text decides the colour of the whole line.
        QTextCursor tail(browser->document()->lastBlock());
        tail.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        tail.setCharFormat(format);
        tailFormat = &format;
    }
    cursor.insertText(line.mid(tailShownLength), format);
    shownCharacters += line.size() - tailShownLength;
    shownLineLengths.back() = line.size();
    tailShownLength = line.size();
}

void OutputPane::writeSlice()
{
    const qint64 started = clock.nsecsElapsed();
    const bool busy = inputSinceLastSlice;
    inputSinceLastSlice = false;

    QTextDocument *document = browser->document();
    if (clearBeforeWriting) {
        document->clear();
        forgetShownLines();
        clearBeforeWriting = false;
    }

    // One edit block joins the insertions and the removal below, so the layout is told of the
    // change once.
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();

    // The next text continues the unfinished line the pane shows last.
    if (tailOpen) {
        // While the tail is open, the oldest finished line is its continuation. It is already
        // counted in shownLines, so only its lengths change.
        if (!finishedLines.empty()) {
            extendTail(cursor, finishedLines.front());
            finishedCharacters -= finishedLines.front().size();
            finishedLines.pop_front();
            tailOpen = false;
        } else if (openLineChanged) {
            extendTail(cursor, openLine);
            openLineChanged = false;
        }
    }

    // Runs of lines of one colour go in with one insertion.
    QString batch;
    int sliceCharacters = 0;
    while (!finishedLines.empty() && clock.nsecsElapsed() - started < sliceBudgetNanoseconds &&
           sliceCharacters < charactersPerSlice) {
        const QTextCharFormat &format = formatForLine(finishedLines.front());
        batch.clear();
        int count = 0;
        while (count < linesPerInsertion && !finishedLines.empty() &&
               batch.size() < charactersPerInsertion) {
            const QString &line = finishedLines.front();
            if (count > 0 && &formatForLine(line) != &format)
                break;
            // An empty document already has one block, so the very first line gets no line feed
            // before it. That keeps one block per shown line, which the removal below relies on.
            if (shownLines + count > 0)
                batch += QLatin1Char('\n');
            batch += line;
            noteShownLine(line.size());
            finishedCharacters -= line.size();
            finishedLines.pop_front();
            ++count;
        }
        cursor.insertText(batch, format);
        sliceCharacters += batch.size();
        shownLines += count;
    }

    // The unfinished line is shown as soon as everything before it is.
    if (finishedLines.empty() && openLineChanged) {
        if (!openLine.isEmpty()) {
            const QTextCharFormat &format = formatForLine(openLine);
            cursor.insertText(shownLines > 0 ? QLatin1Char('\n') + openLine : openLine, format);
            ++shownLines;
            noteShownLine(openLine.size());
            tailOpen = true;
            tailShownLength = openLine.size();
            tailFormat = &format;
        }
        openLineChanged = false;
    }

    int dropped = 0;
    while (shownLines - dropped > 1 &&
           (shownLines - dropped > maximumLineCount || shownCharacters > maximumCharacterCount)) {
        shownCharacters -= shownLineLengths.front();
        shownLineLengths.pop_front();
        ++dropped;
    }
    if (dropped > 0) {
        QTextCursor oldest(document);
        // The cursor starts at the top and selects up to the start of the first line kept, so the
        // line breaks go too. With 100,300 lines shown and the characters within their limit, 300
        // are removed.
        oldest.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, dropped);
        oldest.removeSelectedText();
        shownLines -= dropped;
    }
    cursor.endEditBlock();

    QScrollBar *bar = browser->verticalScrollBar();
    bar->setValue(bar->maximum());

    const qint64 finished = clock.nsecsElapsed();
    // After a slice of 6 ms with new input, the next waits at least 12 ms, leaving two thirds of
    // the time to the window. Without new input the backlog is written with no pause.
    nextSliceNotBefore = busy ? finished + pauseFactor * (finished - started) : finished;
    if (hasPendingOutput())
        schedule();
}

#ifndef OUTPUTPANE_H
#define OUTPUTPANE_H

#include <QColor>
#include <QCursor>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTimer>
#include <deque>
#include <optional>

#include "cxlocation.h"

class OutputDocumentLayout;
class QTextBrowser;
class QTextCursor;

// Feeds process output into the output browser line by line. Output arrives in chunks
// that need not end at a line end, so text is collected into lines, each line coloured
// by what it contains. Writing to the browser is deferred to the event loop and done in
// short slices, and only the newest lines are kept, so that a tool that floods its output
// never freezes the window.
//
// Compiler message lines ("file:line:column: error: ...") and crash-trace lines are links:
// a click on one emits locationActivated with the file's absolute path. Relative paths are taken
// from the base directory, where the tools run.
class OutputPane : public QObject
{
    Q_OBJECT

public:
    static constexpr int maximumLineCount = 100000;
    // Longer lines are broken into display lines, which bounds the cost of shaping one.
    static constexpr int maximumLineLength = 4096;
    // The newest text kept, whatever its lines look like: as much as the line limit keeps
    // of typical tool output, so that output without line ends is bounded the same way.
    static constexpr qint64 maximumCharacterCount = 10'000'000;

    explicit OutputPane(QTextBrowser *browser);

    void append(const QString &text);
    void clear();
    bool hasPendingOutput() const;

    static QColor colorForLine(const QString &line);

    void setBaseDirectory(const QString &directory);
    QString baseDirectory() const;
    // The file and the one-based line a line of output points at, as written there;
    // false for a line that points nowhere. Compiler and make messages count, and so do
    // the lines of a crash: sanitizer stack frames, failed assertions and lldb's frames.
    // locationOfLine gives the column too (0: none); both read as CXToolLineParser does.
    static bool locationInLine(const QString &line, QString *path = nullptr,
                               int *lineNumber = nullptr);
    static std::optional<CXLocation> locationOfLine(const QString &line);

signals:
    void locationActivated(const QString &absolutePath, int line);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void pointAt(const QPoint &viewportPosition);
    void activate(const QPoint &viewportPosition);
    QTextBlock linkAt(const QPoint &viewportPosition) const;

    void appendToOpenLine(const QChar *text, int length);
    void finishOpenLine();
    void schedule();
    void writeSlice();
    void extendTail(QTextCursor &cursor, const QString &line);
    void noteShownLine(int length);
    void forgetShownLines();
    const QTextCharFormat &formatForLine(const QString &line) const;

    QTextBrowser *browser;
    QWidget *viewport;
    OutputDocumentLayout *layout;
    QTimer timer;
    QString base;

    // The mouse: over a link (then the viewport shows a pointing hand instead of its own
    // cursor), and where a click on a link began.
    bool pointingAtLink = false;
    QCursor viewportCursor;
    bool pressedOnLink = false;
    QPoint pressPosition;

    // Not yet written: finished lines, oldest first, and the unfinished last line.
    std::deque<QString> finishedLines;
    qint64 finishedCharacters = 0;
    QString openLine;
    bool openLineChanged = false;
    bool pendingCarriageReturn = false;
    // Set when more lines arrived than are kept: everything shown is older than them.
    bool clearBeforeWriting = false;

    // The browser's side: how many lines it shows, and whether its last line is still
    // unfinished (then the next text to write continues it).
    int shownLines = 0;
    // The length of every line shown, oldest first, to drop the oldest when over budget.
    std::deque<int> shownLineLengths;
    qint64 shownCharacters = 0;
    bool tailOpen = false;
    int tailShownLength = 0;
    const QTextCharFormat *tailFormat = nullptr;

    QElapsedTimer clock;
    qint64 nextSliceNotBefore = 0;
    bool inputSinceLastSlice = false;

    QTextCharFormat errorFormat;
    QTextCharFormat warningFormat;
    QTextCharFormat plainFormat;
};

#endif // OUTPUTPANE_H

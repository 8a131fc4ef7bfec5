#ifndef HIGHLIGHTER_H
#define HIGHLIGHTER_H

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTimer>
#include <QVector>
#include <utility>
#include <vector>

class QPlainTextEdit;
class QTextBlock;
class QTextDocument;

// Colours C++ source as the compiler reads it: comments, string and character literals (raw
// strings too), numbers, preprocessor lines, keywords, Qt class names and function names.
//
// Each line is lexed from left to right, every construct starting where the one before it
// ended, so that a "/*" inside a string opens no comment and a quote inside a comment starts
// no string. What a line leaves open for the next one (a block comment, a raw string, a
// directive, comment or literal continued by a backslash) is its block state, which every
// line has.
//
// Colours cost Qt a line layout for each line that has them, so only lines an editor shows
// get them: when the editor shows them, or when an edit or a later lexing step changes them
// while shown. A line once coloured keeps its colours right from then on; a line never shown
// has none. The editor that shows the document asks for the colours of its lines before it
// paints them (CodeEditor does; see colourShownLines()).
//
// An edit lexes the lines it changed at once. When it also changes how the following lines
// start (typing "/*" opens a comment to the end of the file), the lines after it are lexed
// over later event-loop turns, a few milliseconds at a time, so that typing never waits for
// the rest of a large file. A highlighter put on a document that has text already lexes it
// the same way.
//
// This is no QSyntaxHighlighter: that class gives every line it passes a layout of its own
// and passes every line of a document it is put on.
class Highlighter : public QObject
{
    Q_OBJECT

public:
    explicit Highlighter(QTextDocument *parent);
    ~Highlighter() override;

    // The highlighter of a document, if it has one.
    static Highlighter *of(const QTextDocument *document);

    QTextDocument *document() const;

    // The editor that shows this document, if any: the lines it shows are coloured as they
    // change. Held weakly; an editor that shows another document is ignored. Without one,
    // an editor that owns the document is used.
    void setEditor(QPlainTextEdit *editor);
    QPlainTextEdit *editor() const;

    // Colours the lines the view shows, and those near them, that have no colours yet, as
    // the view is about to paint them; does nothing if the view shows another document.
    // When the view is about to paint all it shows, it is not asked to repaint for them.
    void colourShownLines(QPlainTextEdit *view, bool wholeViewPainted = false);

    // Lexes every line now, and re-colours the coloured ones and those in view.
    void rehighlight();

    // The colours of a line, from its text and the state the line before it ends in, as
    // ranges of its characters (plain text has none).
    QVector<QTextLayout::FormatRange> formatsOf(const QTextBlock &block) const;

    // Whether the line ends inside a block comment (or a line comment continued by a
    // backslash), as far as it has been lexed.
    static bool endsInsideComment(const QTextBlock &block);

    // False while lines after an edit still wait to be lexed.
    bool isUpToDate() const;

signals:
    void upToDateChanged(bool upToDate);

private:
    // What colours one character.
    enum Kind : unsigned char {
        Plain,
        Keyword,
        ClassName,
        Number,
        Preprocessor,
        LineComment,
        Quotation,
        FunctionName,
        BlockComment
    };

    // Positions [from, to) of the blocks near a view, and [viewFrom, viewTo) of those in it.
    struct Span
    {
        int from = -1;
        int to = -1;
        int viewFrom = -1;
        int viewTo = -1;
        bool contains(int position) const { return position >= from && position < to; }
        bool inView(int position) const { return position >= viewFrom && position < viewTo; }
    };

    void documentEdited(int from, int removed, int added);
    void layoutReplaced();
    void catchUp();
    void markStale(int from, int to);
    void moveStale(int from, int removed, int added);
    void advance(qint64 budget, const Span &shown);
    int lexBlock(QTextBlock &block, const Span &shown);
    int lexBlock(QTextBlock &block, int position, const ushort *text, int length, int entry,
                 const Span &shown);
    void applyFormats(QTextBlock &block, bool shown);
    void flushRecoloured(bool wholeViewPainted);
    void finishWork();
    Span shownSpan(const QPlainTextEdit *view) const;
    const QTextCharFormat &formatOf(Kind kind) const;
    template <typename Use>
    void forEachRange(const std::vector<Kind> &lineKinds, Use use) const;
    void setUpToDate(bool upToDate);

    QTextCharFormat keywordFormat;
    QTextCharFormat classFormat;
    QTextCharFormat singleLineCommentFormat;
    QTextCharFormat multiLineCommentFormat;
    QTextCharFormat quotationFormat;
    QTextCharFormat functionFormat;
    QTextCharFormat numberFormat;
    QTextCharFormat preprocessorFormat;
    // For each kind, the first kind that looks the same (comments of both kinds are red).
    unsigned char sameLook[BlockComment + 1] = {};

    QPointer<QTextDocument> doc;
    QPointer<QPlainTextEdit> shownIn;
    // Per-character kinds of the line being coloured; kept to avoid an allocation per line.
    std::vector<Kind> kinds;
    // Blocks that must be lexed again, as sorted, disjoint position ranges: a block that
    // starts in one is lexed whatever the state before it; after a range, lexing goes on
    // while the states it finds differ from those the blocks had.
    std::vector<std::pair<int, int>> stale;
    // The blocks whose colours changed and that the document's layout has not been told of
    // (-1: none), and whether one of them is in view.
    int recolouredFrom = -1;
    int recolouredTo = 0;
    bool recolouredInView = false;
    // The next change of the contents may be the one the document reports for a new layout.
    bool layoutJustReplaced = false;
    bool upToDate = true;
    // Time an edit, and a later step, may spend lexing (0: no limit).
    qint64 editBudgetNanoseconds;
    qint64 stepBudgetNanoseconds;
    QTimer catchUpTimer;

    friend class EditorTest;
};

#endif // HIGHLIGHTER_H

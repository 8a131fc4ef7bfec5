#ifndef HIGHLIGHTER_H
#define HIGHLIGHTER_H

#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTimer>
#include <QVector>
#include <utility>
#include <vector>

class QPlainTextEdit;

// Colours C++ source: keywords, Qt class names, numbers, preprocessor lines, line comments,
// string literals, function names and block comments, one block (line) at a time.
//
// The rules are a table of regular expressions applied in order, a later rule's format
// winning where matches overlap, and block comments last. A block comment left open and a
// directive continued with a trailing backslash carry over to the next line through the
// block state. Matching a hundred expressions on every line is slow for large files, so
// highlightBlock computes the same result with one scan of the line; the tests hold that
// scan to the table, character by character.
//
// An edit colours the lines it changed at once. When it also changes how the following
// lines start (typing "/*" opens a comment to the end of the file), the lines after it are
// re-coloured over later event-loop turns, a few milliseconds at a time, so that typing
// never waits for the rest of a large file; the lines the editor shows come first. A
// highlighter put on a document that has text already colours it the same way; one put on
// an empty document colours text loaded into it at once, as part of the loading.
class Highlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    explicit Highlighter(QTextDocument *parent);
    ~Highlighter() override;

    // The editor that shows this document, if any: while it does, its visible lines are
    // brought up to date before the others. Held weakly; an editor that shows another
    // document is ignored. Without one, an editor that owns the document is used.
    void setEditor(QPlainTextEdit *editor);
    QPlainTextEdit *editor() const;

    // False while lines after an edit still wait for their new colours.
    bool isUpToDate() const;

signals:
    void upToDateChanged(bool upToDate);

protected:
    void highlightBlock(const QString &text) override;

private:
    struct HighlightingRule
    {
        QRegularExpression pattern;
        QTextCharFormat format;
    };

    // What colours one character; later kinds win over earlier ones.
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

    // Lines after an edit whose colours are not yet known to be right. Positions are
    // character positions, moved along by later edits.
    struct Backlog
    {
        // Start of the first block that may be wrong; every block before it is right.
        // -1: nothing is waiting.
        int firstStale = -1;
        // Blocks starting before this need new formats whatever their entry state.
        int dirtyEnd = 0;
        // The blocks from firstStale up to here carry their final state (but perhaps not
        // their final formats yet).
        int statesEnd = 0;
        // The block just before statesEnd got a state other than the one it had, so the
        // block at statesEnd needs new formats too.
        bool lastStateChanged = false;
        bool statesDone = false;
        // Block numbers coloured ahead of firstStale because an editor showed them.
        QSet<int> colouredAhead;
    };

    int classify(const QString &text, int entryState);
    void classifyByScan(const QString &text, int entryState);
    bool classifyBlockComments(const QString &text, int entryState);
    const QTextCharFormat &formatOf(Kind kind) const;
    template <typename Use>
    void forEachRange(Use use) const;
    int applyRulesLiterally(const QString &text, int entryState, bool colour);
    int stateAfter(const QString &text, int entryState);

    void colourOverTurns();
    bool deferCurrentBlock();
    void beforeRecolouring(int from, int removed, int added);
    void afterRecolouring();
    void catchUp();
    void advanceStates();
    void recolour(QTextBlock block);
    void reportRecoloured();
    std::pair<QTextBlock, QTextBlock> visibleBlocks() const;
    void setUpToDate(bool upToDate);

    QVector<HighlightingRule> highlightingRules;
    QRegularExpression commentStartExpression;
    QRegularExpression commentEndExpression;
    QTextCharFormat keywordFormat;
    QTextCharFormat classFormat;
    QTextCharFormat singleLineCommentFormat;
    QTextCharFormat multiLineCommentFormat;
    QTextCharFormat quotationFormat;
    QTextCharFormat functionFormat;
    QTextCharFormat numberFormat;
    QTextCharFormat preprocessorFormat;
    int preprocessorRule = -1;
    // For each kind, the first kind that looks the same (comments of both kinds are red).
    unsigned char sameLook[BlockComment + 1] = {};

    // Per-character kinds of the block being highlighted; kept to avoid an allocation per
    // line.
    std::vector<Kind> kinds;
    std::vector<int> functionNameSpans;
    std::vector<int> numberSpans;
    int firstCommentStart = -1;

    // While an edit or a catch-up step re-colours, blocks from deferFrom on wait for a later
    // turn once the clock passes the budget (0: no budget).
    QElapsedTimer budgetClock;
    qint64 budgetNanoseconds = 0;
    int deferFrom = 0;
    bool catchingUp = false;
    bool allWait = false;
    bool upToDate = true;
    Backlog backlog;
    // The blocks a catch-up step gave new formats, not yet reported to the document.
    int recolouredFrom = -1;
    int recolouredEnd = 0;
    QTimer catchUpTimer;
    QPointer<QPlainTextEdit> shownIn;

    friend class EditorTest;
};

#endif // HIGHLIGHTER_H

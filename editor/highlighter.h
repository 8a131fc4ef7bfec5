#ifndef HIGHLIGHTER_H
#define HIGHLIGHTER_H

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QVector>
#include <vector>

// Colours C++ source: keywords, Qt class names, line comments, string literals, function
// names and block comments, one block (line) at a time.
//
// The rules are a table of regular expressions applied in order, a later rule's format
// winning where matches overlap, and block comments last. Matching 34 expressions on every
// line is slow for large files, so highlightBlock computes the same result with one scan
// of the line; the tests hold that scan to the table, character by character.
class Highlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    explicit Highlighter(QTextDocument *parent);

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
        LineComment,
        Quotation,
        FunctionName,
        BlockComment
    };

    void classifyByScan(const QString &text);
    void classifyBlockComments(const QString &text);
    void applyKinds();
    void applyRulesLiterally(const QString &text);

    QVector<HighlightingRule> highlightingRules;
    QRegularExpression commentStartExpression;
    QRegularExpression commentEndExpression;
    QTextCharFormat keywordFormat;
    QTextCharFormat classFormat;
    QTextCharFormat singleLineCommentFormat;
    QTextCharFormat multiLineCommentFormat;
    QTextCharFormat quotationFormat;
    QTextCharFormat functionFormat;

    // Per-character kinds of the block being highlighted; kept to avoid an allocation per
    // line.
    std::vector<Kind> kinds;
    std::vector<int> functionNameSpans;
    int firstCommentStart = -1;

    friend class EditorTest;
};

#endif // HIGHLIGHTER_H

#include "highlighter.h"

#include <QFont>
#include <QStringList>
#include <algorithm>
#include <cstring>

namespace {
const char *const keywords[] = {
    "char",    "class",    "const",     "double",   "enum",     "explicit",  "friend",  "inline",
    "int",     "long",     "namespace", "operator", "private",  "protected", "public",  "short",
    "signals", "signed",   "slots",     "static",   "struct",   "template",  "typedef", "typename",
    "union",   "unsigned", "virtual",   "void",     "volatile", "bool"};

constexpr int longestKeyword = 9;

// Word characters as the expressions see them: \b and [A-Za-z0-9_] know only ASCII.
inline bool isWordCharacter(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool isLetter(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The keywords grouped by length, for a lookup without string scans.
class KeywordTable
{
public:
    KeywordTable()
    {
        for (const char *keyword : keywords)
            byLength[std::strlen(keyword)].push_back(keyword);
    }

    bool contains(const ushort *word, int length) const
    {
        if (length > longestKeyword)
            return false;
        for (const char *keyword : byLength[static_cast<std::size_t>(length)]) {
            int i = 0;
            while (i < length && word[i] == static_cast<ushort>(keyword[i]))
                ++i;
            if (i == length)
                return true;
        }
        return false;
    }

private:
    std::vector<const char *> byLength[longestKeyword + 1];
};

const KeywordTable keywordTable;

// The expression engine refuses text that is not valid UTF-16 and then matches nothing;
// such a line goes through the expressions themselves so that it is coloured the same.
bool hasLoneSurrogate(const QString &text)
{
    const int length = text.size();
    const QChar *data = text.constData();
    for (int i = 0; i < length; ++i) {
        if (data[i].isHighSurrogate()) {
            if (i + 1 >= length || !data[i + 1].isLowSurrogate())
                return true;
            ++i;
        } else if (data[i].isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

template <typename T>
void fill(std::vector<T> &vector, int from, int to, T value)
{
    std::fill(vector.begin() + from, vector.begin() + to, value);
}
} // namespace

Highlighter::Highlighter(QTextDocument *parent) : QSyntaxHighlighter(parent)
{
    keywordFormat.setForeground(Qt::darkBlue);
    keywordFormat.setFontWeight(QFont::Bold);
    for (const char *keyword : keywords) {
        const QString pattern = QStringLiteral("\\b%1\\b").arg(QLatin1String(keyword));
        highlightingRules.append({QRegularExpression(pattern), keywordFormat});
    }

    classFormat.setForeground(Qt::darkMagenta);
    classFormat.setFontWeight(QFont::Bold);
    highlightingRules.append({QRegularExpression(QStringLiteral("\\bQ[A-Za-z]+\\b")), classFormat});

    singleLineCommentFormat.setForeground(Qt::red);
    highlightingRules.append(
        {QRegularExpression(QStringLiteral("//[^\n]*")), singleLineCommentFormat});

    quotationFormat.setForeground(Qt::darkGreen);
    highlightingRules.append({QRegularExpression(QStringLiteral("\".*\"")), quotationFormat});

    functionFormat.setForeground(Qt::blue);
    functionFormat.setFontItalic(true);
    highlightingRules.append(
        {QRegularExpression(QStringLiteral("\\b[A-Za-z0-9_]+(?=\\()")), functionFormat});

    multiLineCommentFormat.setForeground(Qt::red);
    commentStartExpression = QRegularExpression(QStringLiteral("/\\*"));
    commentEndExpression = QRegularExpression(QStringLiteral("\\*/"));
}

void Highlighter::highlightBlock(const QString &text)
{
    if (hasLoneSurrogate(text)) {
        applyRulesLiterally(text);
        return;
    }
    kinds.assign(static_cast<std::size_t>(text.size()), Plain);
    classifyByScan(text);
    classifyBlockComments(text);
    applyKinds();
}

// Rules 1 to 34 in one pass. Each rule's matches are whole ASCII words or fixed spans, so
// they can be found directly:
// - a keyword or a Qt class name is a maximal word: \b rules out matches inside words;
// - a function name is a maximal word directly followed by "(";
// - a line comment runs from each "//" to the next line feed;
// - a string runs from the first to the last double quote of each line-feed-free stretch.
// Kinds are written in rule order, so a later rule overwrites an earlier one.
void Highlighter::classifyByScan(const QString &text)
{
    const int length = text.size();
    const ushort *data = text.utf16();
    functionNameSpans.clear();
    int firstQuote = -1;
    int lastQuote = -1;
    int firstLineComment = -1;
    bool hasLineFeed = false;
    firstCommentStart = -1;

    for (int i = 0; i < length;) {
        const ushort c = data[i];
        if (!isWordCharacter(c)) {
            if (c == '"') {
                if (firstQuote < 0)
                    firstQuote = i;
                lastQuote = i;
            } else if (c == '/' && i + 1 < length) {
                if (data[i + 1] == '/' && firstLineComment < 0)
                    firstLineComment = i;
                else if (data[i + 1] == '*' && firstCommentStart < 0)
                    firstCommentStart = i;
            } else if (c == '\n') {
                hasLineFeed = true;
            }
            ++i;
            continue;
        }
        const int start = i;
        while (i < length && isWordCharacter(data[i]))
            ++i;
        const int wordLength = i - start;
        if (keywordTable.contains(data + start, wordLength)) {
            fill(kinds, start, i, Keyword);
        } else if (data[start] == 'Q' && wordLength > 1 &&
                   std::all_of(data + start + 1, data + i, isLetter)) {
            fill(kinds, start, i, ClassName);
        }
        if (i < length && data[i] == '(') {
            functionNameSpans.push_back(start);
            functionNameSpans.push_back(i);
        }
    }

    if (!hasLineFeed) {
        // One stretch: at most one comment match and one string match.
        if (firstLineComment >= 0)
            fill(kinds, firstLineComment, length, LineComment);
        if (lastQuote > firstQuote)
            fill(kinds, firstQuote, lastQuote + 1, Quotation);
    } else {
        const QLatin1String commentMarker("//");
        for (int from = 0; (from = text.indexOf(commentMarker, from)) >= 0;) {
            int end = text.indexOf(QLatin1Char('\n'), from);
            if (end < 0)
                end = length;
            fill(kinds, from, end, LineComment);
            from = end;
        }
        for (int stretch = 0; stretch < length;) {
            int stretchEnd = text.indexOf(QLatin1Char('\n'), stretch);
            if (stretchEnd < 0)
                stretchEnd = length;
            const int first = text.indexOf(QLatin1Char('"'), stretch);
            if (first >= 0 && first < stretchEnd) {
                const int last = text.lastIndexOf(QLatin1Char('"'), stretchEnd - 1);
                if (last > first)
                    fill(kinds, first, last + 1, Quotation);
            }
            stretch = stretchEnd + 1;
        }
    }

    for (std::size_t i = 0; i < functionNameSpans.size(); i += 2)
        fill(kinds, functionNameSpans[i], functionNameSpans[i + 1], FunctionName);
}

void Highlighter::classifyBlockComments(const QString &text)
{
    const QLatin1String start("/*");
    const QLatin1String end("*/");
    setCurrentBlockState(0);

    // The scan found the first "/*" already.
    int startIndex = previousBlockState() == 1 ? 0 : firstCommentStart;

    while (startIndex >= 0) {
        // The search for the end includes the opening "/*", so "/*/" is a whole comment.
        const int endIndex = text.indexOf(end, startIndex);
        int commentLength;
        if (endIndex == -1) {
            setCurrentBlockState(1);
            commentLength = text.length() - startIndex;
        } else {
            commentLength = endIndex - startIndex + end.size();
        }
        fill(kinds, startIndex, startIndex + commentLength, BlockComment);
        startIndex = text.indexOf(start, startIndex + commentLength);
    }
}

void Highlighter::applyKinds()
{
    const QTextCharFormat *formats[] = {
        nullptr,          &keywordFormat,  &classFormat,           &singleLineCommentFormat,
        &quotationFormat, &functionFormat, &multiLineCommentFormat};
    const int length = static_cast<int>(kinds.size());
    for (int i = 0; i < length;) {
        const Kind kind = kinds[static_cast<std::size_t>(i)];
        const int start = i;
        while (i < length && kinds[static_cast<std::size_t>(i)] == kind)
            ++i;
        if (kind != Plain)
            setFormat(start, i - start, *formats[kind]);
    }
}

void Highlighter::applyRulesLiterally(const QString &text)
{
    for (const HighlightingRule &rule : qAsConst(highlightingRules)) {
        QRegularExpressionMatchIterator matches = rule.pattern.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            setFormat(match.capturedStart(), match.capturedLength(), rule.format);
        }
    }

    setCurrentBlockState(0);
    int startIndex = 0;
    if (previousBlockState() != 1)
        startIndex = text.indexOf(commentStartExpression);

    while (startIndex >= 0) {
        const QRegularExpressionMatch match = commentEndExpression.match(text, startIndex);
        const int endIndex = match.capturedStart();
        int commentLength;
        if (endIndex == -1) {
            setCurrentBlockState(1);
            commentLength = text.length() - startIndex;
        } else {
            commentLength = endIndex - startIndex + match.capturedLength();
        }
        setFormat(startIndex, commentLength, multiLineCommentFormat);
        startIndex = text.indexOf(commentStartExpression, startIndex + commentLength);
    }
}

#include "highlighter.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QStringList>
#include <QTextLayout>
#include <algorithm>

namespace {
// Every C++20 keyword and alternative operator spelling, Qt's signals and slots, and the
// two identifiers with a meaning of their own after a declaration (override, final), in
// the order of the keyword rules.
const char keywordList[] =
    "char class const double enum explicit friend inline int long namespace operator private "
    "protected public short signals signed slots static struct template typedef typename union "
    "unsigned virtual void volatile bool "
    "return if else for while do switch case default break continue goto auto nullptr true "
    "false this new delete sizeof alignof decltype noexcept constexpr consteval constinit "
    "static_assert try catch throw using override final float char8_t char16_t char32_t "
    "wchar_t mutable thread_local export concept requires co_await co_yield co_return "
    "static_cast dynamic_cast const_cast reinterpret_cast "
    "alignas asm extern register typeid and and_eq bitand bitor compl not not_eq or or_eq xor "
    "xor_eq";

const QList<QByteArray> &keywords()
{
    static const QList<QByteArray> list = QByteArray(keywordList).split(' ');
    return list;
}

constexpr int longestKeyword = 16;

// Block states: bits, so that a block can end both inside a comment and in a continued
// directive. Qt's -1 (no state yet) counts as 0.
constexpr int insideBlockComment = 1;
constexpr int directiveContinues = 2;

// Budgets per event-loop turn: what an edit may spend on lines after the ones it changed,
// and what one later catch-up step may spend. Together with Qt's own work for a key press
// and a repaint they stay well under a 60 Hz frame.
constexpr qint64 editBudgetNanoseconds = 4'000'000;
constexpr qint64 stepBudgetNanoseconds = 6'000'000;

int entryStateOf(int previousBlockState)
{
    return previousBlockState < 0 ? 0 : previousBlockState;
}

// Word characters as the expressions see them: \b and [A-Za-z0-9_] know only ASCII.
inline bool isWordCharacter(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool isLetter(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isDigit(ushort c)
{
    return c >= '0' && c <= '9';
}

// The keywords grouped by length and first letter (all start with a lower-case letter),
// for a lookup without string scans.
class KeywordTable
{
public:
    KeywordTable()
    {
        for (const QByteArray &keyword : keywords())
            buckets[keyword.size()][keyword[0] - 'a'].push_back(keyword.constData());
    }

    bool contains(const ushort *word, int length) const
    {
        if (length > longestKeyword || word[0] < 'a' || word[0] > 'z')
            return false;
        for (const char *keyword :
             buckets[static_cast<std::size_t>(length)][static_cast<std::size_t>(word[0] - 'a')]) {
            int i = 1;
            while (i < length && word[i] == static_cast<ushort>(keyword[i]))
                ++i;
            if (i == length)
                return true;
        }
        return false;
    }

private:
    std::vector<const char *> buckets[longestKeyword + 1][26];
};

const KeywordTable keywordTable;

// The end of a numeric literal whose first one or two characters end before i, as the
// compiler's preprocessor reads one: digits, letters, '_', '.', an exponent's sign after
// e, E, p or P, and a digit separator before a letter or digit. 0x1F, 1'000, 1.5e-3f and
// 10ULL are one literal each.
int endOfNumber(const ushort *data, int length, int i)
{
    while (i < length) {
        const ushort c = data[i];
        const ushort next = i + 1 < length ? data[i + 1] : 0;
        const bool exponentSign =
            (c == 'e' || c == 'E' || c == 'p' || c == 'P') && (next == '+' || next == '-');
        const bool separator = c == '\'' && isWordCharacter(next);
        if (exponentSign || separator)
            i += 2;
        else if (isWordCharacter(c) || c == '.')
            ++i;
        else
            break;
    }
    return i;
}

// Where the preprocessor format ends on this line (it starts at 0), or -1 if the line is no
// directive: a line whose first character after blanks is '#', or any line continuing one.
int directiveEnd(const QString &text, int entryState)
{
    const int length = text.size();
    if (!(entryState & directiveContinues)) {
        const QChar *data = text.constData();
        int i = 0;
        while (i < length && (data[i] == QLatin1Char(' ') || data[i] == QLatin1Char('\t')))
            ++i;
        if (i == length || data[i] != QLatin1Char('#'))
            return -1;
    }
    const int lineFeed = text.indexOf(QLatin1Char('\n'));
    return lineFeed < 0 ? length : lineFeed;
}

// A directive whose line ends in a backslash goes on in the next line.
bool continuesDirective(const QString &text, int end)
{
    return end > 0 && end == text.size() && text.at(end - 1) == QLatin1Char('\\');
}

// Calls mark(start, end) for each block comment of the line and returns whether the line
// ends inside one. The search for the end includes the opening "/*", so "/*/" is a whole
// comment.
template <typename Mark>
bool forEachBlockComment(const QString &text, int firstStart, bool startsInside, Mark mark)
{
    const QLatin1String start("/*");
    const QLatin1String end("*/");
    int startIndex = startsInside ? 0 : firstStart;
    while (startIndex >= 0) {
        const int endIndex = text.indexOf(end, startIndex);
        if (endIndex == -1) {
            mark(startIndex, text.size());
            return true;
        }
        mark(startIndex, endIndex + end.size());
        startIndex = text.indexOf(start, endIndex + end.size());
    }
    return false;
}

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

Highlighter::Highlighter(QTextDocument *parent)
    // Attached below, once the edit hook is connected ahead of the base class's own.
    : QSyntaxHighlighter(static_cast<QObject *>(parent))
{
    keywordFormat.setForeground(Qt::darkBlue);
    keywordFormat.setFontWeight(QFont::Bold);
    QStringList keywordAlternatives;
    for (const QByteArray &keyword : keywords()) {
        const QString pattern = QStringLiteral("\\b%1\\b").arg(QLatin1String(keyword));
        highlightingRules.append({QRegularExpression(pattern), keywordFormat});
        keywordAlternatives << QLatin1String(keyword);
    }

    classFormat.setForeground(Qt::darkMagenta);
    classFormat.setFontWeight(QFont::Bold);
    highlightingRules.append({QRegularExpression(QStringLiteral("\\bQ[A-Za-z]+\\b")), classFormat});

    // A literal starts with a digit that does not continue a word, or with '.' and a digit.
    numberFormat.setForeground(Qt::darkCyan);
    highlightingRules.append(
        {QRegularExpression(QStringLiteral(
             "(?:(?<![A-Za-z0-9_])[0-9]|\\.[0-9])(?:[eEpP][+-]|'[A-Za-z0-9_]|[A-Za-z0-9_.])*")),
         numberFormat});

    preprocessorFormat.setForeground(Qt::darkYellow);
    preprocessorRule = highlightingRules.size();
    highlightingRules.append(
        {QRegularExpression(QStringLiteral("^[ \\t]*#[^\n]*")), preprocessorFormat});

    singleLineCommentFormat.setForeground(Qt::red);
    highlightingRules.append(
        {QRegularExpression(QStringLiteral("//[^\n]*")), singleLineCommentFormat});

    quotationFormat.setForeground(Qt::darkGreen);
    highlightingRules.append({QRegularExpression(QStringLiteral("\".*\"")), quotationFormat});

    // A word directly followed by "(", unless it is a keyword ("if (" is no call) or a
    // number.
    functionFormat.setForeground(Qt::blue);
    functionFormat.setFontItalic(true);
    highlightingRules.append(
        {QRegularExpression(QStringLiteral("\\b(?!(?:%1)\\b)[A-Za-z_][A-Za-z0-9_]*(?=\\()")
                                .arg(keywordAlternatives.join(QLatin1Char('|')))),
         functionFormat});

    multiLineCommentFormat.setForeground(Qt::red);
    commentStartExpression = QRegularExpression(QStringLiteral("/\\*"));
    commentEndExpression = QRegularExpression(QStringLiteral("\\*/"));

    for (int kind = Plain; kind <= BlockComment; ++kind) {
        int first = Plain;
        while (formatOf(static_cast<Kind>(first)) != formatOf(static_cast<Kind>(kind)))
            ++first;
        sameLook[kind] = static_cast<unsigned char>(first);
    }

    catchUpTimer.setSingleShot(true);
    catchUpTimer.setInterval(0);
    connect(&catchUpTimer, &QTimer::timeout, this, &Highlighter::catchUp);

    if (parent) {
        // Qt re-colours an edit's lines in its own handler of this signal; the hooks around
        // it learn what changed and bound how long that takes.
        connect(parent, &QTextDocument::contentsChange, this, &Highlighter::beforeRecolouring);
        setDocument(parent);
        connect(parent, &QTextDocument::contentsChange, this, &Highlighter::afterRecolouring);
        if (!parent->isEmpty())
            colourOverTurns();
    }
}

// Qt colours a document that has text already in one pass on the next turn, which takes
// long for a large file. Instead Qt's pass runs now, with every block waiting (which ends
// it quickly), and catch-up steps colour the blocks, the visible ones first.
void Highlighter::colourOverTurns()
{
    {
        QScopedValueRollback<bool> waiting(allWait, true);
        rehighlight();
    }
    backlog.firstStale = 0;
    backlog.statesEnd = 0;
    backlog.dirtyEnd = document()->characterCount();
    upToDate = false;
    catchUpTimer.start();
}

Highlighter::~Highlighter()
{
    // The base class clears the formats on its way out, which the document reports as a
    // change; the hooks above must not hear it once this part is gone.
    if (QTextDocument *doc = document())
        disconnect(doc, &QTextDocument::contentsChange, this, nullptr);
}

void Highlighter::setEditor(QPlainTextEdit *editor)
{
    shownIn = editor;
}

QPlainTextEdit *Highlighter::editor() const
{
    QTextDocument *doc = document();
    if (!doc)
        return nullptr;
    if (shownIn && shownIn->document() == doc)
        return shownIn;
    // An editor's own document is created under it.
    for (QObject *object = doc->parent(); object; object = object->parent()) {
        if (auto *owner = qobject_cast<QPlainTextEdit *>(object))
            return owner->document() == doc ? owner : nullptr;
    }
    return nullptr;
}

bool Highlighter::isUpToDate() const
{
    return upToDate;
}

void Highlighter::highlightBlock(const QString &text)
{
    if (deferCurrentBlock())
        return;
    const int entryState = entryStateOf(previousBlockState());
    if (hasLoneSurrogate(text)) {
        setCurrentBlockState(applyRulesLiterally(text, entryState, true));
        return;
    }
    setCurrentBlockState(classify(text, entryState));
    forEachRange([this](int start, int length, const QTextCharFormat &format) {
        setFormat(start, length, format);
    });
}

// Fills kinds for a line without lone surrogates and returns its state.
int Highlighter::classify(const QString &text, int entryState)
{
    kinds.assign(static_cast<std::size_t>(text.size()), Plain);
    classifyByScan(text, entryState);
    const bool endsInComment = classifyBlockComments(text, entryState);
    const bool continues = continuesDirective(text, directiveEnd(text, entryState));
    return (endsInComment ? insideBlockComment : 0) | (continues ? directiveContinues : 0);
}

// The rules up to the function names in one pass. Each rule's matches are whole ASCII
// words or fixed spans, so they can be found directly:
// - a keyword or a Qt class name is a maximal word: \b rules out matches inside words;
// - a number starts at a word that starts with a digit, or at '.' before a digit, and
//   takes in the words, dots, signs and separators that follow;
// - a preprocessor line is coloured from its start to the first line feed;
// - a line comment runs from each "//" to the next line feed;
// - a string runs from the first to the last double quote of each line-feed-free stretch;
// - a function name is a maximal word directly followed by "(" that is no keyword and does
//   not start with a digit.
// Kinds are written in rule order, so a later rule overwrites an earlier one.
void Highlighter::classifyByScan(const QString &text, int entryState)
{
    const int length = text.size();
    const ushort *data = text.utf16();
    functionNameSpans.clear();
    numberSpans.clear();
    int numberEnd = 0;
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
            } else if (c == '.' && i >= numberEnd && i + 1 < length && isDigit(data[i + 1])) {
                numberEnd = endOfNumber(data, length, i + 2);
                numberSpans.push_back(i);
                numberSpans.push_back(numberEnd);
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
        const bool keyword = keywordTable.contains(data + start, wordLength);
        if (keyword) {
            fill(kinds, start, i, Keyword);
        } else if (data[start] == 'Q' && wordLength > 1 &&
                   std::all_of(data + start + 1, data + i, isLetter)) {
            fill(kinds, start, i, ClassName);
        }
        if (isDigit(data[start])) {
            if (start >= numberEnd) {
                numberEnd = endOfNumber(data, length, start + 1);
                numberSpans.push_back(start);
                numberSpans.push_back(numberEnd);
            }
        } else if (!keyword && i < length && data[i] == '(') {
            functionNameSpans.push_back(start);
            functionNameSpans.push_back(i);
        }
    }

    for (std::size_t i = 0; i < numberSpans.size(); i += 2)
        fill(kinds, numberSpans[i], numberSpans[i + 1], Number);

    const int preprocessorEnd = directiveEnd(text, entryState);
    if (preprocessorEnd > 0)
        fill(kinds, 0, preprocessorEnd, Preprocessor);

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

bool Highlighter::classifyBlockComments(const QString &text, int entryState)
{
    // The scan found the first "/*" already.
    return forEachBlockComment(
        text, firstCommentStart, entryState & insideBlockComment,
        [this](int start, int end) { fill(kinds, start, end, BlockComment); });
}

const QTextCharFormat &Highlighter::formatOf(Kind kind) const
{
    static const QTextCharFormat plain;
    const QTextCharFormat *formats[] = {
        &plain,           &keywordFormat,      &classFormat,
        &numberFormat,    &preprocessorFormat, &singleLineCommentFormat,
        &quotationFormat, &functionFormat,     &multiLineCommentFormat};
    return *formats[kind];
}

// The kinds as format ranges: runs of equal formats, plain text left out, as the base class
// makes them of the formats set on a block.
template <typename Use>
void Highlighter::forEachRange(Use use) const
{
    const int length = static_cast<int>(kinds.size());
    for (int i = 0; i < length;) {
        const unsigned char look = sameLook[kinds[static_cast<std::size_t>(i)]];
        const int start = i;
        while (i < length && sameLook[kinds[static_cast<std::size_t>(i)]] == look)
            ++i;
        if (look != sameLook[Plain])
            use(start, i - start, formatOf(static_cast<Kind>(look)));
    }
}

// The table applied expression by expression; returns the block's state. With colour
// false it only works out the state.
int Highlighter::applyRulesLiterally(const QString &text, int entryState, bool colour)
{
    int preprocessorEnd = -1;
    for (int r = 0; r < highlightingRules.size(); ++r) {
        const HighlightingRule &rule = highlightingRules.at(r);
        if (r == preprocessorRule && (entryState & directiveContinues)) {
            const int lineFeed = text.indexOf(QLatin1Char('\n'));
            preprocessorEnd = lineFeed < 0 ? text.size() : lineFeed;
            if (colour)
                setFormat(0, preprocessorEnd, rule.format);
            continue;
        }
        if (!colour && r != preprocessorRule)
            continue;
        QRegularExpressionMatchIterator matches = rule.pattern.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            if (r == preprocessorRule)
                preprocessorEnd = match.capturedEnd();
            if (colour)
                setFormat(match.capturedStart(), match.capturedLength(), rule.format);
        }
    }

    bool endsInComment = false;
    int startIndex = 0;
    if (!(entryState & insideBlockComment))
        startIndex = text.indexOf(commentStartExpression);

    while (startIndex >= 0) {
        const QRegularExpressionMatch match = commentEndExpression.match(text, startIndex);
        const int endIndex = match.capturedStart();
        int commentLength;
        if (endIndex == -1) {
            endsInComment = true;
            commentLength = text.length() - startIndex;
        } else {
            commentLength = endIndex - startIndex + match.capturedLength();
        }
        if (colour)
            setFormat(startIndex, commentLength, multiLineCommentFormat);
        startIndex = text.indexOf(commentStartExpression, startIndex + commentLength);
    }
    return (endsInComment ? insideBlockComment : 0) |
           (continuesDirective(text, preprocessorEnd) ? directiveContinues : 0);
}

// The state highlightBlock gives a block with this text and entry state, without colouring.
int Highlighter::stateAfter(const QString &text, int entryState)
{
    if (hasLoneSurrogate(text))
        return applyRulesLiterally(text, entryState, false);
    const bool endsInComment = forEachBlockComment(
        text, text.indexOf(QLatin1String("/*")), entryState & insideBlockComment, [](int, int) {});
    return (endsInComment ? insideBlockComment : 0) |
           (continuesDirective(text, directiveEnd(text, entryState)) ? directiveContinues : 0);
}

// Re-colouring under a budget: once it is spent, a block Qt passes on only because the
// previous block's state changed keeps its formats and state, which ends Qt's pass, and
// waits for a catch-up step.
bool Highlighter::deferCurrentBlock()
{
    if (allWait)
        return true;
    if (budgetNanoseconds == 0 || budgetClock.nsecsElapsed() < budgetNanoseconds)
        return false;
    const QTextBlock block = currentBlock();
    if (block.position() < deferFrom)
        return false;
    for (const QTextLayout::FormatRange &range : block.layout()->formats())
        setFormat(range.start, range.length, range.format);
    if (backlog.firstStale < 0 || block.position() < backlog.firstStale) {
        // The blocks whose states were settled so far still need their formats.
        if (backlog.firstStale >= 0)
            backlog.dirtyEnd = std::max(backlog.dirtyEnd, backlog.statesEnd + 1);
        backlog.firstStale = block.position();
        backlog.statesEnd = block.position();
        backlog.lastStateChanged = false;
        backlog.statesDone = false;
        backlog.colouredAhead.clear();
    }
    backlog.dirtyEnd = std::max(backlog.dirtyEnd, block.position() + 1);
    return true;
}

// Runs before Qt re-colours the edited lines: the waiting positions move with the edit, and
// the budget starts.
void Highlighter::beforeRecolouring(int from, int removed, int added)
{
    QTextDocument *doc = document();
    if (catchingUp || !doc)
        return;
    if (backlog.firstStale >= 0) {
        // Blocks whose states were settled may now start differently: they all get new
        // formats. Positions inside the removed text go to where it was.
        backlog.dirtyEnd = std::max(backlog.dirtyEnd, backlog.statesEnd + 1);
        const auto move = [&](int position) {
            if (position <= from)
                return position;
            if (position >= from + removed)
                return position + added - removed;
            return from;
        };
        backlog.dirtyEnd = move(backlog.dirtyEnd);
        const QTextBlock stale = doc->findBlock(move(backlog.firstStale));
        backlog.firstStale = stale.isValid() ? stale.position() : doc->lastBlock().position();
        backlog.statesEnd = backlog.firstStale;
        backlog.lastStateChanged = false;
        backlog.statesDone = false;
        backlog.colouredAhead.clear();
    }

    // Qt colours the blocks the edit touched, then goes on while states change.
    const QTextBlock last = doc->findBlock(from + added + (removed > 0 ? 1 : 0));
    const QTextBlock end = last.isValid() ? last : doc->lastBlock();
    deferFrom = end.position() + end.length();
    // Nothing can wait when the edit reaches the end, as when a file is loaded; and what
    // waited from the edit on is coloured now.
    const bool reachesEnd = deferFrom >= doc->characterCount();
    if (reachesEnd && backlog.firstStale >= doc->findBlock(from).position())
        backlog = Backlog();
    budgetNanoseconds = reachesEnd ? 0 : editBudgetNanoseconds;
    budgetClock.start();
}

void Highlighter::afterRecolouring()
{
    if (catchingUp)
        return;
    budgetNanoseconds = 0;
    if (backlog.firstStale >= 0)
        catchUpTimer.start();
    setUpToDate(backlog.firstStale < 0);
}

// One catch-up step: settles the states of the waiting blocks (cheap: no formats), colours
// the visible ones, then the others in document order, until the step's budget is spent.
void Highlighter::catchUp()
{
    QTextDocument *doc = document();
    if (!doc || backlog.firstStale < 0)
        return;
    QScopedValueRollback<bool> stepping(catchingUp, true);
    budgetClock.start();
    budgetNanoseconds = stepBudgetNanoseconds;
    const auto timeLeft = [this] { return budgetClock.nsecsElapsed() < stepBudgetNanoseconds; };

    const auto [firstVisible, lastVisible] = visibleBlocks();
    if (lastVisible.isValid() && lastVisible.position() > backlog.firstStale) {
        while (!backlog.statesDone && backlog.statesEnd <= lastVisible.position() && timeLeft())
            advanceStates();
        QTextBlock block = firstVisible.position() > backlog.firstStale
                               ? firstVisible
                               : doc->findBlock(backlog.firstStale).next();
        for (; block.isValid() && block.position() <= lastVisible.position() &&
               block.position() < backlog.statesEnd && timeLeft();
             block = block.next()) {
            if (!backlog.colouredAhead.contains(block.blockNumber())) {
                recolour(block);
                backlog.colouredAhead.insert(block.blockNumber());
            }
        }
        reportRecoloured();
    }

    while (backlog.firstStale >= 0 && timeLeft()) {
        if (backlog.firstStale < backlog.statesEnd) {
            const QTextBlock block = doc->findBlock(backlog.firstStale);
            if (!backlog.colouredAhead.remove(block.blockNumber()))
                recolour(block);
            const QTextBlock next = block.next();
            backlog.firstStale = next.isValid() ? next.position() : doc->characterCount();
        } else if (!backlog.statesDone) {
            advanceStates();
        } else {
            backlog = Backlog();
        }
    }
    reportRecoloured();
    budgetNanoseconds = 0;

    if (backlog.firstStale >= 0)
        catchUpTimer.start();
    else
        setUpToDate(true);
}

// Settles the state of the block at statesEnd from the state before it, and notes whether
// the block after it needs new formats. Stops at the first block that needs none: from
// there on every block was coloured from the state its predecessor still has.
void Highlighter::advanceStates()
{
    QTextBlock block = document()->findBlock(backlog.statesEnd);
    if (backlog.statesEnd >= document()->characterCount() || !block.isValid() ||
        (block.position() >= backlog.dirtyEnd && !backlog.lastStateChanged)) {
        backlog.statesDone = true;
        return;
    }
    const QTextBlock previous = block.previous();
    const int entryState = previous.isValid() ? entryStateOf(previous.userState()) : 0;
    const int state = stateAfter(block.text(), entryState);
    backlog.lastStateChanged = state != block.userState();
    block.setUserState(state);
    const QTextBlock next = block.next();
    backlog.statesEnd = next.isValid() ? next.position() : document()->characterCount();
}

// Colours a block whose entry state is settled. The formats go onto the block's layout
// directly: through the base class, the document's layout would lay out every such block
// at once, visible or not, which costs many times the colouring.
void Highlighter::recolour(QTextBlock block)
{
    QTextLayout *layout = block.layout();
    const QString text = block.text();
    if (!layout->preeditAreaText().isEmpty() || hasLoneSurrogate(text)) {
        // Text being composed in an input method shifts the formats, and the expressions
        // colour the other kind of line: the base class does both. Qt stops after the block
        // since its state is settled; should it not, the budget ends the pass.
        deferFrom = block.position() + block.length();
        rehighlightBlock(block);
        return;
    }
    const QTextBlock previous = block.previous();
    block.setUserState(classify(text, previous.isValid() ? entryStateOf(previous.userState()) : 0));
    QVector<QTextLayout::FormatRange> ranges;
    forEachRange([&ranges](int start, int length, const QTextCharFormat &format) {
        ranges.append({start, length, format});
    });
    if (ranges == layout->formats())
        return;
    layout->setFormats(ranges);
    if (recolouredFrom < 0)
        recolouredFrom = block.position();
    recolouredFrom = std::min(recolouredFrom, block.position());
    recolouredEnd = std::max(recolouredEnd, block.position() + block.length());
}

// Tells the document's layout once about the blocks recoloured since the last time, which
// then lays out only those it shows.
void Highlighter::reportRecoloured()
{
    if (recolouredFrom < 0)
        return;
    document()->markContentsDirty(recolouredFrom, recolouredEnd - recolouredFrom);
    recolouredFrom = -1;
    recolouredEnd = 0;
}

std::pair<QTextBlock, QTextBlock> Highlighter::visibleBlocks() const
{
    QPlainTextEdit *view = editor();
    if (!view)
        return {};
    const QTextBlock first = view->cursorForPosition(QPoint(0, 0)).block();
    const QTextBlock last =
        view->cursorForPosition(QPoint(0, std::max(0, view->viewport()->height() - 1))).block();
    if (!first.isValid() || !last.isValid() || last.position() < first.position())
        return {};
    return {first, last};
}

void Highlighter::setUpToDate(bool value)
{
    if (upToDate == value)
        return;
    upToDate = value;
    emit upToDateChanged(upToDate);
}

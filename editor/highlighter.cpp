#include "highlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <cstring>

namespace {
// Every C++20 keyword and alternative operator spelling, Qt's signals and slots, and the
// two identifiers with a meaning of their own after a declaration (override, final).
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

constexpr int longestKeyword = 16;

// Block states: bits for what a line leaves open, so that a line can end both inside a
// comment and in a continued directive. Qt's -1 (not lexed yet) counts as 0.
constexpr int insideBlockComment = 1;
constexpr int directiveContinues = 2;
// A line comment, string or character literal reaching the end of a line that ends in a
// backslash goes on in the next line.
constexpr int lineCommentContinues = 4;
constexpr int stringContinues = 8;
constexpr int characterContinues = 16;
// A raw string left open carries the length of its delimiter and a hash of it, to recognise
// its end on a later line.
constexpr int insideRawString = 32;
constexpr int delimiterLengthShift = 6;
constexpr int delimiterLengthMask = 31;
constexpr int delimiterHashShift = 11;
constexpr int delimiterHashMask = (1 << 17) - 1;
constexpr int maximumDelimiterLength = 16;
constexpr int opensInside = insideBlockComment | lineCommentContinues | stringContinues |
                            characterContinues | insideRawString;
constexpr int stateMask = (1 << 28) - 1;
// Not part of the state: the line has colours, which are kept right.
constexpr int colouredFlag = 1 << 29;

// Budgets per event-loop turn: what an edit may spend lexing, and what one later step may.
// Together with Qt's own work for a key press and a repaint they stay well under a 60 Hz
// frame.
constexpr qint64 editBudget = 4'000'000;
constexpr qint64 stepBudget = 6'000'000;

int stateOf(int userState)
{
    return userState < 0 ? -1 : userState & stateMask;
}

int entryStateOf(const QTextBlock &previous)
{
    if (!previous.isValid())
        return 0;
    const int state = stateOf(previous.userState());
    return state < 0 ? 0 : state;
}

bool isColoured(const QTextBlock &block)
{
    const int state = block.userState();
    return state >= 0 && (state & colouredFlag);
}

inline bool isAsciiWord(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool isAsciiLetter(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isDigit(ushort c)
{
    return c >= '0' && c <= '9';
}

inline bool isBlank(ushort c)
{
    return c == ' ' || c == '\t';
}

// How many code units at i continue an identifier (0: none): ASCII letters, digits and
// '_', and the letters, digits and marks of any script.
inline int identifierUnits(const ushort *data, int length, int i)
{
    const ushort c = data[i];
    if (c < 0x80)
        return isAsciiWord(c) ? 1 : 0;
    if (QChar::isHighSurrogate(c)) {
        if (i + 1 >= length || !QChar::isLowSurrogate(data[i + 1]))
            return 0;
        const uint codePoint = QChar::surrogateToUcs4(c, data[i + 1]);
        return QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint) ? 2 : 0;
    }
    if (QChar::isLowSurrogate(c))
        return 0;
    return QChar::isLetterOrNumber(c) || QChar::isMark(c) ? 1 : 0;
}

// Likewise for the start of an identifier: no ASCII digit.
inline int identifierStartUnits(const ushort *data, int length, int i)
{
    return isDigit(data[i]) ? 0 : identifierUnits(data, length, i);
}

int endOfIdentifier(const ushort *data, int length, int i)
{
    for (int units; i < length && (units = identifierUnits(data, length, i)) > 0;)
        i += units;
    return i;
}

// The keywords grouped by length and first letter (all start with a lower-case letter),
// for a lookup without string scans.
class KeywordTable
{
public:
    KeywordTable()
    {
        for (const QByteArray &keyword : QByteArray(keywordList).split(' '))
            words.push_back(keyword);
        for (const QByteArray &keyword : words)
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
    std::vector<QByteArray> words;
    std::vector<const char *> buckets[longestKeyword + 1][26];
};

const KeywordTable &keywordTable()
{
    static const KeywordTable table;
    return table;
}

bool spells(const ushort *data, int from, int to, const char *word)
{
    const int length = static_cast<int>(std::strlen(word));
    if (to - from != length)
        return false;
    for (int i = 0; i < length; ++i) {
        if (data[from + i] != static_cast<ushort>(word[i]))
            return false;
    }
    return true;
}

bool isEncodingPrefix(const ushort *data, int from, int to)
{
    return spells(data, from, to, "u8") || spells(data, from, to, "u") ||
           spells(data, from, to, "U") || spells(data, from, to, "L");
}

bool isRawPrefix(const ushort *data, int from, int to)
{
    return to > from && data[to - 1] == 'R' &&
           (to - from == 1 || isEncodingPrefix(data, from, to - 1));
}

// A raw string's delimiter may hold printable ASCII but for parentheses and backslash.
inline bool isDelimiterCharacter(ushort c)
{
    return c > ' ' && c < 0x7F && c != '(' && c != ')' && c != '\\';
}

int delimiterHash(const ushort *delimiter, int length)
{
    quint32 hash = 2166136261U;
    for (int i = 0; i < length; ++i)
        hash = (hash ^ delimiter[i]) * 16777619U;
    return static_cast<int>((hash ^ (hash >> 17)) & delimiterHashMask);
}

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
        const bool separator = c == '\'' && isAsciiWord(next);
        if (exponentSign || separator)
            i += 2;
        else if (isAsciiWord(c) || c == '.')
            ++i;
        else
            break;
    }
    return i;
}

// Lexes one line from the state the line before it ends in, and returns the state this line
// ends in. With Colour, kinds (one per character) receives what colours each character.
//
// Splicing comes first, as in the compiler: a line that ends in a backslash goes on in the
// next one, which matters to a directive, a line comment and a string or character literal
// reaching the end of the line. A block comment or raw string goes on in any case; one
// inside a directive continues the directive.
template <bool Colour, typename Kind>
class LineLexer
{
public:
    LineLexer(const ushort *data, int length, Kind *kinds)
        : data(data), length(length), kinds(kinds), spliced(length > 0 && data[length - 1] == '\\')
    {
    }

    int lex(int entry)
    {
        directive = entry & directiveContinues;
        int i = 0;
        bool startsDirective = false;
        if (!(entry & opensInside) && !directive) {
            while (i < length && isBlank(data[i]))
                ++i;
            startsDirective = directive = i < length && data[i] == '#';
        }
        if (Colour)
            mark(0, length, directive ? Kind::Preprocessor : Kind::Plain);

        if (entry & insideRawString) {
            const int delimiterLength = (entry >> delimiterLengthShift) & delimiterLengthMask;
            i = rawStringRest(0, 0, nullptr, delimiterLength,
                              (entry >> delimiterHashShift) & delimiterHashMask);
        } else if (entry & insideBlockComment) {
            i = blockCommentRest(0, 0);
        } else if (entry & lineCommentContinues) {
            i = lineComment(0);
        } else if (entry & (stringContinues | characterContinues)) {
            i = quotedRest(0, 0, entry & stringContinues ? '"' : '\'');
        } else if (startsDirective) {
            i = afterDirectiveName(i + 1);
        } else {
            i = 0;
        }

        while (i < length) {
            const ushort c = data[i];
            const ushort next = i + 1 < length ? data[i + 1] : 0;
            if (c == '/' && next == '/') {
                i = lineComment(i);
            } else if (c == '/' && next == '*') {
                i = blockCommentRest(i, i + 2);
            } else if (c == '"' || c == '\'') {
                i = quotedRest(i, i + 1, c);
            } else if (isDigit(c) || (c == '.' && isDigit(next))) {
                const int end = endOfNumber(data, length, i + (c == '.' ? 2 : 1));
                if (!directive)
                    mark(i, end, Kind::Number);
                i = end;
            } else if (identifierStartUnits(data, length, i) > 0) {
                i = identifier(i);
            } else {
                ++i;
            }
        }
        if (directive && (spliced || (state & (insideBlockComment | insideRawString))))
            state |= directiveContinues;
        return state;
    }

private:
    void mark(int from, int to, Kind kind)
    {
        if (Colour)
            std::fill(kinds + from, kinds + to, kind);
    }

    int lineComment(int from)
    {
        mark(from, length, Kind::LineComment);
        if (spliced)
            state |= lineCommentContinues;
        return length;
    }

    // A block comment from start whose end is searched from i; "/*/" opens one.
    int blockCommentRest(int start, int i)
    {
        for (; i + 1 < length; ++i) {
            if (data[i] == '*' && data[i + 1] == '/') {
                mark(start, i + 2, Kind::BlockComment);
                return i + 2;
            }
        }
        mark(start, length, Kind::BlockComment);
        state |= insideBlockComment;
        return length;
    }

    // A literal's user-defined suffix ("s" in "abc"s) belongs to it.
    int suffixEnd(int i) const
    {
        return i < length && identifierStartUnits(data, length, i) > 0
                   ? endOfIdentifier(data, length, i)
                   : i;
    }

    // A string or character literal from start (its prefix, if any) whose characters are
    // read from i; a backslash escapes the character after it.
    int quotedRest(int start, int i, ushort quote)
    {
        while (i < length) {
            const ushort c = data[i];
            if (c == '\\') {
                i += 2;
            } else if (c == quote) {
                const int end = suffixEnd(i + 1);
                mark(start, end, Kind::Quotation);
                return end;
            } else {
                ++i;
            }
        }
        mark(start, length, Kind::Quotation);
        if (spliced)
            state |= quote == '"' ? stringContinues : characterContinues;
        return length;
    }

    // A raw string from start whose characters are read from i, up to a ')', the delimiter
    // and '"'. The delimiter is given, or known by its length and hash.
    int rawStringRest(int start, int i, const ushort *delimiter, int delimiterLength, int hash)
    {
        for (; i + delimiterLength + 1 < length; ++i) {
            if (data[i] != ')' || data[i + delimiterLength + 1] != '"')
                continue;
            const ushort *candidate = data + i + 1;
            const bool matches = delimiter
                                     ? std::equal(delimiter, delimiter + delimiterLength, candidate)
                                     : delimiterHash(candidate, delimiterLength) == hash;
            if (matches) {
                const int end = suffixEnd(i + delimiterLength + 2);
                mark(start, end, Kind::Quotation);
                return end;
            }
        }
        mark(start, length, Kind::Quotation);
        state |= insideRawString | (delimiterLength << delimiterLengthShift) |
                 (hash << delimiterHashShift);
        return length;
    }

    // A raw string whose opening quote is at quote: R"delimiter( ... )delimiter". Returns -1
    // if no valid delimiter follows, which leaves an identifier and an ordinary string.
    int rawString(int start, int quote)
    {
        int i = quote + 1;
        while (i < length && i - quote - 1 <= maximumDelimiterLength &&
               isDelimiterCharacter(data[i]))
            ++i;
        const int delimiterLength = i - quote - 1;
        if (i >= length || data[i] != '(' || delimiterLength > maximumDelimiterLength)
            return -1;
        const ushort *delimiter = data + quote + 1;
        return rawStringRest(start, i + 1, delimiter, delimiterLength,
                             delimiterHash(delimiter, delimiterLength));
    }

    int identifier(int start)
    {
        const int end = endOfIdentifier(data, length, start);
        if (end < length && (data[end] == '"' || data[end] == '\'')) {
            if (data[end] == '"' && isRawPrefix(data, start, end)) {
                const int rawEnd = rawString(start, end);
                if (rawEnd >= 0)
                    return rawEnd;
            } else if (isEncodingPrefix(data, start, end)) {
                return quotedRest(start, end + 1, data[end]);
            }
        }
        if (!Colour)
            return end;
        const bool ascii = std::all_of(data + start, data + end, [](ushort c) { return c < 0x80; });
        const bool keyword = ascii && keywordTable().contains(data + start, end - start);
        if (!directive) {
            if (keyword)
                mark(start, end, Kind::Keyword);
            else if (ascii && data[start] == 'Q' && end - start > 1 &&
                     std::all_of(data + start + 1, data + end, isAsciiLetter))
                mark(start, end, Kind::ClassName);
        }
        if (!keyword && end < length && data[end] == '(')
            mark(start, end, Kind::FunctionName);
        return end;
    }

    // After "#": in an include, the header name between angle brackets is no code, but a
    // name.
    int afterDirectiveName(int i)
    {
        while (i < length && isBlank(data[i]))
            ++i;
        if (i >= length || identifierStartUnits(data, length, i) == 0)
            return i;
        const int nameEnd = endOfIdentifier(data, length, i);
        if (!spells(data, i, nameEnd, "include") && !spells(data, i, nameEnd, "include_next") &&
            !spells(data, i, nameEnd, "import"))
            return i;
        int j = nameEnd;
        while (j < length && isBlank(data[j]))
            ++j;
        if (j >= length || data[j] != '<')
            return nameEnd;
        // The header's name reads as a string, as a quoted one does; the directive around it
        // stays a preprocessor line.
        const int nameStart = j;
        while (j < length && data[j] != '>')
            ++j;
        const int headerEnd = j < length ? j + 1 : length;
        if (Colour)
            mark(nameStart, headerEnd, Kind::Quotation);
        return headerEnd;
    }

    const ushort *data;
    const int length;
    Kind *kinds;
    const bool spliced;
    bool directive = false;
    int state = 0;
};
} // namespace

Highlighter::Highlighter(QTextDocument *parent)
    : QObject(parent), doc(parent), editBudgetNanoseconds(editBudget),
      stepBudgetNanoseconds(stepBudget)
{
    keywordFormat.setForeground(Qt::darkBlue);
    keywordFormat.setFontWeight(QFont::Bold);
    classFormat.setForeground(Qt::darkMagenta);
    classFormat.setFontWeight(QFont::Bold);
    numberFormat.setForeground(Qt::darkCyan);
    preprocessorFormat.setForeground(Qt::darkYellow);
    singleLineCommentFormat.setForeground(Qt::red);
    quotationFormat.setForeground(Qt::darkGreen);
    functionFormat.setForeground(Qt::blue);
    functionFormat.setFontItalic(true);
    multiLineCommentFormat.setForeground(Qt::red);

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
        connect(parent, &QTextDocument::contentsChange, this, &Highlighter::documentEdited);
        connect(parent, &QTextDocument::documentLayoutChanged, this, &Highlighter::layoutReplaced);
        if (!parent->isEmpty()) {
            markStale(0, parent->characterCount());
            finishWork();
        }
    }
}

Highlighter::~Highlighter()
{
    // The colours go with the highlighter.
    if (!doc)
        return;
    disconnect(doc, nullptr, this, nullptr);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (!isColoured(block))
            continue;
        block.setUserState(block.userState() & ~colouredFlag);
        if (!block.layout()->formats().isEmpty()) {
            block.layout()->clearFormats();
            recolouredFrom = recolouredFrom < 0 ? block.position() : recolouredFrom;
            recolouredTo = block.position() + block.length();
        }
    }
    flushRecoloured(false);
}

Highlighter *Highlighter::of(const QTextDocument *document)
{
    return document ? document->findChild<Highlighter *>(QString(), Qt::FindDirectChildrenOnly)
                    : nullptr;
}

QTextDocument *Highlighter::document() const
{
    return doc;
}

void Highlighter::setEditor(QPlainTextEdit *editor)
{
    shownIn = editor;
}

QPlainTextEdit *Highlighter::editor() const
{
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

bool Highlighter::endsInsideComment(const QTextBlock &block)
{
    const int state = block.isValid() ? stateOf(block.userState()) : -1;
    return state > 0 && (state & (insideBlockComment | lineCommentContinues));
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

// The kinds as format ranges: runs of equal formats, plain text left out.
template <typename Use>
void Highlighter::forEachRange(const std::vector<Kind> &lineKinds, Use use) const
{
    const int length = static_cast<int>(lineKinds.size());
    for (int i = 0; i < length;) {
        const unsigned char look = sameLook[lineKinds[static_cast<std::size_t>(i)]];
        const int start = i;
        while (i < length && sameLook[lineKinds[static_cast<std::size_t>(i)]] == look)
            ++i;
        if (look != sameLook[Plain])
            use(start, i - start, formatOf(static_cast<Kind>(look)));
    }
}

QVector<QTextLayout::FormatRange> Highlighter::formatsOf(const QTextBlock &block) const
{
    QVector<QTextLayout::FormatRange> ranges;
    if (!block.isValid())
        return ranges;
    const QString text = block.text();
    std::vector<Kind> lineKinds(static_cast<std::size_t>(text.size()), Plain);
    LineLexer<true, Kind>(text.utf16(), text.size(), lineKinds.data())
        .lex(entryStateOf(block.previous()));
    forEachRange(lineKinds, [&ranges](int start, int length, const QTextCharFormat &format) {
        ranges.append({start, length, format});
    });
    return ranges;
}

void Highlighter::documentEdited(int from, int removed, int added)
{
    if (!doc)
        return;
    if (layoutJustReplaced) {
        // A new layout reports the whole text as new; it is not.
        layoutJustReplaced = false;
        if (from == 0 && removed == 0 && added == doc->characterCount())
            return;
    }
    moveStale(from, removed, added);
    QTextBlock first = doc->findBlock(from);
    if (!first.isValid())
        first = doc->firstBlock();
    QTextBlock last = doc->findBlock(from + added);
    if (!last.isValid())
        last = doc->lastBlock();
    const Span shown = shownSpan(editor());
    // Lines still waiting above would hold up the edited ones: those in view are lexed
    // now, from the states they find, and again in their turn.
    if (!stale.empty() && stale.front().first < first.position() && shown.from >= 0) {
        QTextBlock block = shown.from > first.position() ? doc->findBlock(shown.from) : first;
        for (;
             block.isValid() && block.position() <= last.position() && block.position() < shown.to;
             block = block.next())
            lexBlock(block, shown);
    }
    markStale(first.position(), last.position() + last.length());
    // Inside the document's report of the edit, the layout hears of the new colours with
    // the edit itself.
    advance(editBudgetNanoseconds, shown);
    flushRecoloured(false);
    finishWork();
}

// A new document layout drops the line layouts, and the colours with them.
void Highlighter::layoutReplaced()
{
    if (!doc)
        return;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (isColoured(block))
            block.setUserState(block.userState() & ~colouredFlag);
    }
    layoutJustReplaced = true;
}

void Highlighter::catchUp()
{
    if (!doc)
        return;
    const Span shown = shownSpan(editor());
    advance(stepBudgetNanoseconds, shown);
    flushRecoloured(false);
    finishWork();
}

void Highlighter::rehighlight()
{
    if (!doc)
        return;
    stale.clear();
    markStale(0, doc->characterCount());
    advance(0, shownSpan(editor()));
    flushRecoloured(false);
    finishWork();
}

void Highlighter::colourShownLines(QPlainTextEdit *view, bool wholeViewPainted)
{
    const Span shown = shownSpan(view);
    if (shown.from < 0)
        return;
    for (QTextBlock block = doc->findBlock(shown.from);
         block.isValid() && block.position() < shown.to; block = block.next()) {
        if (isColoured(block))
            continue;
        const int before = stateOf(block.userState());
        const int after = lexBlock(block, shown);
        if (after != before) {
            const int next = block.position() + block.length();
            if (next < doc->characterCount())
                markStale(next, next + 1);
        }
    }
    flushRecoloured(wholeViewPainted);
    finishWork();
}

// Adds [from, to) to the blocks to lex, from the start of the block holding from.
void Highlighter::markStale(int from, int to)
{
    const QTextBlock block = doc->findBlock(from);
    from = block.isValid() ? block.position() : from;
    to = std::max(to, from + 1);
    auto at = std::lower_bound(stale.begin(), stale.end(), std::pair(from, to));
    at = stale.insert(at, {from, to});
    // Merge with the neighbours it meets.
    if (at != stale.begin() && std::prev(at)->second >= at->first) {
        std::prev(at)->second = std::max(std::prev(at)->second, at->second);
        at = std::prev(stale.erase(at));
    }
    while (std::next(at) != stale.end() && std::next(at)->first <= at->second) {
        at->second = std::max(at->second, std::next(at)->second);
        stale.erase(std::next(at));
    }
}

// The waiting positions move with an edit; those inside the removed text go to where it was.
void Highlighter::moveStale(int from, int removed, int added)
{
    if (stale.empty())
        return;
    const auto move = [&](int position) {
        if (position <= from)
            return position;
        if (position >= from + removed)
            return position + added - removed;
        return from;
    };
    std::vector<std::pair<int, int>> moved;
    moved.swap(stale);
    for (const auto &[start, end] : moved)
        markStale(move(start), std::max(move(end), move(start) + 1));
}

// Lexes stale blocks in document order until none is left or the budget is spent.
void Highlighter::advance(qint64 budget, const Span &shown)
{
    QElapsedTimer clock;
    clock.start();
    int lexed = 0;
    // A long run reads the lines from one copy of the text: each block's own text costs an
    // allocation and a walk over its fragments.
    QString text;
    while (!stale.empty()) {
        QTextBlock block = doc->findBlock(stale.front().first);
        if (!block.isValid()) {
            stale.clear();
            break;
        }
        int position = block.position();
        int entry = entryStateOf(block.previous());
        for (int run = 0;; ++run) {
            const int next = position + block.length();
            // (In a document of plain text, it holds the blocks at their positions.)
            if (text.isNull() && run == 32) {
                text = doc->toRawText();
                if (text.size() != doc->characterCount() - 1)
                    text = QString(QLatin1String(""));
            }
            const int before = stateOf(block.userState());
            int after;
            if (!text.isEmpty() && next - 1 <= text.size()) {
                after = lexBlock(block, position, text.utf16() + position, next - 1 - position,
                                 entry, shown);
            } else {
                const QString line = block.text();
                after = lexBlock(block, position, line.utf16(), line.size(), entry, shown);
            }
            std::pair<int, int> &front = stale.front();
            // A new state changes how the next block starts.
            if (after != before)
                front.second = std::max(front.second, next + 1);
            front.first = next;
            while (stale.size() > 1 && stale[1].first <= front.second) {
                front.second = std::max(front.second, stale[1].second);
                stale.erase(stale.begin() + 1);
            }
            block = block.next();
            if (front.first >= front.second || !block.isValid()) {
                stale.erase(stale.begin());
                break;
            }
            position = next;
            entry = after;
            if (budget > 0 && (++lexed % 8) == 0 && clock.nsecsElapsed() >= budget)
                return;
        }
        if (budget > 0 && clock.nsecsElapsed() >= budget)
            return;
    }
}

int Highlighter::lexBlock(QTextBlock &block, const Span &shown)
{
    const QString text = block.text();
    return lexBlock(block, block.position(), text.utf16(), text.size(),
                    entryStateOf(block.previous()), shown);
}

// Lexes a block, at position and with this text, from the state the block before it ends
// in, colouring it if it has colours or is near the view; returns its new state.
int Highlighter::lexBlock(QTextBlock &block, int position, const ushort *text, int length,
                          int entry, const Span &shown)
{
    int state;
    if (isColoured(block) || shown.contains(position)) {
        kinds.assign(static_cast<std::size_t>(length), Plain);
        state = LineLexer<true, Kind>(text, length, kinds.data()).lex(entry);
        block.setUserState(state | colouredFlag);
        applyFormats(block, shown.inView(position));
    } else {
        state = LineLexer<false, Kind>(text, length, nullptr).lex(entry);
        block.setUserState(state);
    }
    return state;
}

// Puts the kinds of the block onto its layout, where they differ from its formats.
void Highlighter::applyFormats(QTextBlock &block, bool shown)
{
    QTextLayout *layout = block.layout();
    QVector<QTextLayout::FormatRange> ranges;
    // Text being composed in an input method is no part of the block's text: its own
    // formats stay, and the colours after it move along.
    const int preeditStart = layout->preeditAreaPosition();
    const int preeditLength = layout->preeditAreaText().length();
    if (preeditLength > 0) {
        for (const QTextLayout::FormatRange &range : layout->formats()) {
            if (range.start >= preeditStart &&
                range.start + range.length <= preeditStart + preeditLength)
                ranges.append(range);
        }
    }
    forEachRange(kinds, [&](int start, int length, const QTextCharFormat &format) {
        if (preeditLength > 0) {
            if (start >= preeditStart)
                start += preeditLength;
            else if (start + length >= preeditStart)
                length += preeditLength;
        }
        ranges.append({start, length, format});
    });
    if (ranges == layout->formats())
        return;
    layout->setFormats(ranges);
    const int from = block.position();
    const int to = from + block.length();
    recolouredFrom = recolouredFrom < 0 ? from : std::min(recolouredFrom, from);
    recolouredTo = std::max(recolouredTo, to);
    recolouredInView = recolouredInView || shown;
}

// Tells the document's layout about the blocks whose colours changed, which then lays out
// again those it shows. The view is asked to repaint only if lines in view changed and it
// does not paint all of them anyway.
void Highlighter::flushRecoloured(bool wholeViewPainted)
{
    if (recolouredFrom < 0)
        return;
    const int from = recolouredFrom;
    const int to = std::min(recolouredTo, doc->characterCount());
    const bool quietly = wholeViewPainted || !recolouredInView;
    recolouredFrom = -1;
    recolouredTo = 0;
    recolouredInView = false;
    // For a change within one block the layout lays the block out at once and may report a
    // new size, which must be heard; for more it only drops their lines, and a quiet report
    // loses nothing. (It takes a change as that many characters removed and added.)
    const bool oneBlock = doc->findBlock(from) == doc->findBlock(std::max(from, 2 * to - from - 1));
    QSignalBlocker blocker(quietly && !oneBlock ? doc->documentLayout() : nullptr);
    doc->markContentsDirty(from, to - from);
}

void Highlighter::finishWork()
{
    if (!stale.empty())
        catchUpTimer.start();
    else
        catchUpTimer.stop();
    setUpToDate(stale.empty());
}

// The blocks a view shows, at least: one per line of its height, from the first shown; and
// as many before and after them, which scrolling brings into view next.
Highlighter::Span Highlighter::shownSpan(const QPlainTextEdit *view) const
{
    if (!doc || !view || view->document() != doc)
        return {};
    // The scroll bar counts lines of the view from the top, as the document does.
    const QTextBlock first = doc->findBlockByLineNumber(view->verticalScrollBar()->value());
    if (!first.isValid())
        return {};
    const qreal lineHeight =
        std::max<qreal>(1, std::min(QFontMetricsF(doc->defaultFont()).lineSpacing(),
                                    QFontMetricsF(view->font()).lineSpacing()));
    const int lines = static_cast<int>(view->viewport()->height() / lineHeight) + 2;
    QTextBlock last = first;
    for (int i = 1; i < lines && last.next().isValid(); ++i)
        last = last.next();
    Span span;
    span.viewFrom = first.position();
    span.viewTo = last.position() + last.length();
    QTextBlock before = first;
    for (int i = 0; i < lines && before.previous().isValid(); ++i)
        before = before.previous();
    for (int i = 0; i < lines && last.next().isValid(); ++i)
        last = last.next();
    span.from = before.position();
    span.to = last.position() + last.length();
    return span;
}

void Highlighter::setUpToDate(bool value)
{
    if (upToDate == value)
        return;
    upToDate = value;
    emit upToDateChanged(upToDate);
}

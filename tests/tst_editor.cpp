#include "codeeditor.h"
#include "highlighter.h"

#include <QPlainTextDocumentLayout>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>
#include <random>

class EditorTest : public QObject
{
    Q_OBJECT

private slots:
    void gutterWidthFollowsLineCount_data();
    void gutterWidthFollowsLineCount();
    void gutterWidensAndNarrowsAtTen();
    void readOnlyRemovesCurrentLineHighlight();
    void tabIsThreeAverageCharacters();
    void gutterPaintsOneBasedNumbers();
    void gutterMarksBreakpointAndExecutionLines();
    void executionLineJoinsTheCurrentLineHighlight();
    void executionLineCoversTheWholeLine();

    void highlighterHoldsTheRuleTable();
    void highlighterColours_data();
    void highlighterColours();
    void highlighterMatchesLiteralRulesOnFuzzedText();
    void highlighterMatchesLiteralRulesOnRealSourcesAndEdits();
    void deferredRecolouringMatchesSynchronous_data();
    void deferredRecolouringMatchesSynchronous();
    void visibleLinesAreRecolouredFirst_data();
    void visibleLinesAreRecolouredFirst();
    void typingWhileCatchingUpIsOneEdit();
    void aFilledDocumentIsColouredOverTurns();
    void catchingUpEndsWithTheHighlighterOrItsDocument();
};

namespace {
QString lines(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("line %1").arg(i + 1);
    return list.join(QLatin1Char('\n'));
}

// The left viewport margin, which the gutter occupies.
int gutterMargin(const CodeEditor &editor)
{
    return editor.viewport()->geometry().left() - editor.contentsRect().left();
}

int nineAdvance(const QWidget &widget)
{
    return widget.fontMetrics().horizontalAdvance(QLatin1Char('9'));
}
} // namespace

void EditorTest::gutterWidthFollowsLineCount_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("digits");

    QTest::newRow("empty document") << 0 << 1;
    QTest::newRow("9 lines") << 9 << 1;
    QTest::newRow("10 lines") << 10 << 2;
    QTest::newRow("99 lines") << 99 << 2;
    QTest::newRow("100 lines") << 100 << 3;
    QTest::newRow("1000 lines") << 1000 << 4;
}

void EditorTest::gutterWidthFollowsLineCount()
{
    QFETCH(int, lineCount);
    QFETCH(int, digits);

    CodeEditor editor;
    editor.setPlainText(lines(lineCount));
    QCOMPARE(editor.lineNumberAreaWidth(), 3 + digits * nineAdvance(editor));
    QCOMPARE(gutterMargin(editor), editor.lineNumberAreaWidth());
}

void EditorTest::gutterWidensAndNarrowsAtTen()
{
    CodeEditor editor;
    editor.setPlainText(lines(9));
    const int nine = gutterMargin(editor);

    QTextCursor cursor(editor.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\nline 10"));
    QCOMPARE(gutterMargin(editor), nine + nineAdvance(editor));

    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    QCOMPARE(editor.blockCount(), 9);
    QCOMPARE(gutterMargin(editor), nine);
}

void EditorTest::readOnlyRemovesCurrentLineHighlight()
{
    CodeEditor editor;
    editor.setPlainText(lines(3));
    QCOMPARE(editor.extraSelections().size(), 1);
    const QTextEdit::ExtraSelection selection = editor.extraSelections().first();
    QCOMPARE(selection.format.background().color(), QColor(0xF2, 0xFC, 0xFF));
    QVERIFY(selection.format.property(QTextFormat::FullWidthSelection).toBool());
    QVERIFY(!selection.cursor.hasSelection());

    editor.setReadOnly(true);
    editor.moveCursor(QTextCursor::End);
    QVERIFY(editor.extraSelections().isEmpty());
}

void EditorTest::tabIsThreeAverageCharacters()
{
    CodeEditor editor;
    const QFontMetricsF metrics(editor.currentCharFormat().font());
    QCOMPARE(editor.tabStopDistance(), 3 * metrics.averageCharWidth());
}

void EditorTest::gutterPaintsOneBasedNumbers()
{
    // The gutter of an empty document shows "1": compare it against the same text drawn
    // the way the gutter draws it.
    CodeEditor editor;
    editor.resize(300, 200);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    QWidget *gutter = nullptr;
    for (QWidget *child : editor.findChildren<QWidget *>()) {
        if (child->parentWidget() == &editor && child->width() == editor.lineNumberAreaWidth()) {
            gutter = child;
            break;
        }
    }
    QVERIFY(gutter);
    const QImage painted = gutter->grab().toImage();
    QCOMPARE(painted.pixelColor(0, painted.height() - 1), QColor(0xF2, 0xF2, 0xF2));

    bool hasInk = false;
    for (int y = 0; y < editor.fontMetrics().height() && !hasInk; ++y)
        for (int x = 0; x < painted.width() && !hasInk; ++x)
            hasInk = painted.pixelColor(x, y).value() < 0x80;
    QVERIFY2(hasInk, "the first line's number is drawn");
}

namespace {
LineNumberArea *gutterOf(const CodeEditor &editor)
{
    for (QWidget *child : editor.findChildren<QWidget *>())
        if (auto *gutter = dynamic_cast<LineNumberArea *>(child))
            return gutter;
    return nullptr;
}

bool isBreakpointRed(const QColor &pixel)
{
    return pixel.red() > 200 && pixel.green() < 120 && pixel.blue() < 120;
}

bool isExecutionAmber(const QColor &pixel)
{
    return pixel.red() > 200 && pixel.green() > 150 && pixel.green() < 230 && pixel.blue() < 100;
}

// For each 1-based line of the editor, whether the gutter's row for it has pixels that
// pass test; taken from the screen, so that it also shows whether the gutter was repainted.
QList<int> gutterRowsWith(CodeEditor &editor, bool (*test)(const QColor &))
{
    LineNumberArea *gutter = gutterOf(editor);
    const QImage image =
        editor.window()->windowHandle()->screen()->grabWindow(editor.window()->winId()).toImage();
    const QPoint origin = gutter->mapTo(editor.window(), QPoint(0, 0));
    QList<int> rows;
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
        const QRect row = editor.cursorRect(QTextCursor(block));
        if (row.bottom() < 0 || row.top() >= gutter->height())
            continue;
        bool found = false;
        for (int y = row.top(); y <= row.bottom() && !found; ++y)
            for (int x = 0; x < gutter->width() && !found; ++x)
                found = test(image.pixelColor(origin + QPoint(x, y)));
        if (found)
            rows << block.blockNumber() + 1;
    }
    return rows;
}

// The block numbers (0-based) that full-width extra selections with the given background
// cover.
QList<int> selectedBlocks(const CodeEditor &editor, const QColor &background)
{
    QList<int> blocks;
    for (const QTextEdit::ExtraSelection &selection : editor.extraSelections()) {
        if (selection.format.background().color() != background ||
            !selection.format.property(QTextFormat::FullWidthSelection).toBool())
            continue;
        const QTextDocument *document = editor.document();
        const int first = document->findBlock(selection.cursor.selectionStart()).blockNumber();
        const int last = document->findBlock(selection.cursor.selectionEnd()).blockNumber();
        for (int block = first; block <= last; ++block)
            if (!blocks.contains(block))
                blocks << block;
    }
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

const QColor currentLine(0xF2, 0xFC, 0xFF);
const QColor executionLine(0xFF, 0xF0, 0xA0);
} // namespace

void EditorTest::gutterMarksBreakpointAndExecutionLines()
{
    // Two-digit numbers, and one-digit numbers in a two-digit gutter.
    CodeEditor editor;
    editor.setPlainText(lines(12));
    editor.resize(300, 400);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QCOMPARE(gutterRowsWith(editor, isBreakpointRed), QList<int>{});

    // Line 40 is past the end and shows nothing.
    editor.setBreakpointLines({2, 11, 40});
    QTRY_COMPARE(gutterRowsWith(editor, isBreakpointRed), (QList<int>{2, 11}));
    QCOMPARE(gutterRowsWith(editor, isExecutionAmber), QList<int>{});

    // The execution arrow, alone and inside a breakpoint's mark, which stays visible.
    editor.setExecutionLine(5);
    QTRY_COMPARE(gutterRowsWith(editor, isExecutionAmber), QList<int>{5});
    editor.setExecutionLine(11);
    QTRY_COMPARE(gutterRowsWith(editor, isExecutionAmber), QList<int>{11});
    QCOMPARE(gutterRowsWith(editor, isBreakpointRed), (QList<int>{2, 11}));

    // The numbers stay readable: the marked rows still carry dark ink.
    const QImage gutter = gutterOf(editor)->grab().toImage();
    for (int line : {2, 11}) {
        const QRect row =
            editor.cursorRect(QTextCursor(editor.document()->findBlockByNumber(line - 1)));
        int ink = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = 0; x < gutter.width(); ++x)
                ink += gutter.pixelColor(x, y).value() < 0x60;
        QVERIFY2(ink > 5, qPrintable(QStringLiteral("number of line %1 is drawn").arg(line)));
    }

    // Nothing stays behind.
    editor.setBreakpointLines({});
    editor.setExecutionLine(0);
    QTRY_COMPARE(gutterRowsWith(editor, isBreakpointRed), QList<int>{});
    QTRY_COMPARE(gutterRowsWith(editor, isExecutionAmber), QList<int>{});
    QCOMPARE(editor.lineNumberAreaWidth(), 3 + 2 * nineAdvance(editor));
}

void EditorTest::executionLineJoinsTheCurrentLineHighlight()
{
    CodeEditor editor;
    editor.setPlainText(lines(5));
    editor.setExecutionLine(3);
    QCOMPARE(editor.executionLine(), 3);
    QCOMPARE(selectedBlocks(editor, currentLine), QList<int>{0});
    QCOMPARE(selectedBlocks(editor, executionLine), QList<int>{2});

    // Moving the cursor rebuilds the highlight and keeps the execution line, also when the
    // cursor is on it.
    editor.moveCursor(QTextCursor::End);
    QCOMPARE(selectedBlocks(editor, currentLine), QList<int>{4});
    QCOMPARE(selectedBlocks(editor, executionLine), QList<int>{2});
    editor.setTextCursor(QTextCursor(editor.document()->findBlockByNumber(2)));
    QCOMPARE(selectedBlocks(editor, currentLine), QList<int>{2});
    QCOMPARE(selectedBlocks(editor, executionLine), QList<int>{2});
    // On that line the execution background is the one painted, after the current line's.
    QCOMPARE(editor.extraSelections().last().format.background().color(), executionLine);

    // Read-only: only the current-line highlight goes.
    editor.setReadOnly(true);
    editor.moveCursor(QTextCursor::Start);
    QCOMPARE(selectedBlocks(editor, currentLine), QList<int>{});
    QCOMPARE(selectedBlocks(editor, executionLine), QList<int>{2});

    // New text: the mark is on line 3 of it, not where the old text's cursors collapse.
    editor.setPlainText(lines(4));
    QCOMPARE(selectedBlocks(editor, executionLine), QList<int>{2});

    // Past the end, and cleared.
    editor.setExecutionLine(9);
    QCOMPARE(selectedBlocks(editor, executionLine), QList<int>{});
    editor.setExecutionLine(2);
    QCOMPARE(selectedBlocks(editor, executionLine), QList<int>{1});
    editor.setExecutionLine(-1);
    QCOMPARE(editor.executionLine(), 0);
    QVERIFY(editor.extraSelections().isEmpty());
}

void EditorTest::executionLineCoversTheWholeLine()
{
    // A long line wraps into several rows; every row is marked up to the right edge, and
    // so is a short line, the last line and an empty line.
    CodeEditor editor;
    const QString longLine = QStringLiteral("word ").repeated(60);
    editor.setPlainText(QStringLiteral("a\n") + longLine + QStringLiteral("\nb\n\nlast"));
    editor.resize(300, 400);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    for (int line : {2, 3, 4, 5}) {
        editor.setExecutionLine(line);
        const QTextBlock block = editor.document()->findBlockByNumber(line - 1);
        const QImage image = editor.viewport()->grab().toImage();
        const QRect first = editor.cursorRect(QTextCursor(block));
        QTextCursor end(block);
        end.movePosition(QTextCursor::EndOfBlock);
        const QRect last = editor.cursorRect(end);
        if (line == 2)
            QVERIFY2(last.top() > first.top(), "the long line wraps");
        // Inside the document's margin on the right.
        const int right = image.width() - 8;
        for (int y = first.center().y(); y <= last.center().y(); y += first.height()) {
            const QColor rightEdge = image.pixelColor(right, y);
            QVERIFY2(
                rightEdge == executionLine,
                qPrintable(
                    QStringLiteral("line %1 at y %2: %3").arg(line).arg(y).arg(rightEdge.name())));
        }
        const QRect below = last.translated(0, last.height() + 2);
        if (below.center().y() < image.height())
            QVERIFY(image.pixelColor(right, below.center().y()) != executionLine);
    }
}

namespace {
// The keyword rule's words: every C++20 keyword and alternative operator spelling, Qt's
// signals and slots, override and final.
const QStringList cppKeywords{"char",
                              "class",
                              "const",
                              "double",
                              "enum",
                              "explicit",
                              "friend",
                              "inline",
                              "int",
                              "long",
                              "namespace",
                              "operator",
                              "private",
                              "protected",
                              "public",
                              "short",
                              "signals",
                              "signed",
                              "slots",
                              "static",
                              "struct",
                              "template",
                              "typedef",
                              "typename",
                              "union",
                              "unsigned",
                              "virtual",
                              "void",
                              "volatile",
                              "bool",
                              "return",
                              "if",
                              "else",
                              "for",
                              "while",
                              "do",
                              "switch",
                              "case",
                              "default",
                              "break",
                              "continue",
                              "goto",
                              "auto",
                              "nullptr",
                              "true",
                              "false",
                              "this",
                              "new",
                              "delete",
                              "sizeof",
                              "alignof",
                              "decltype",
                              "noexcept",
                              "constexpr",
                              "consteval",
                              "constinit",
                              "static_assert",
                              "try",
                              "catch",
                              "throw",
                              "using",
                              "override",
                              "final",
                              "float",
                              "char8_t",
                              "char16_t",
                              "char32_t",
                              "wchar_t",
                              "mutable",
                              "thread_local",
                              "export",
                              "concept",
                              "requires",
                              "co_await",
                              "co_yield",
                              "co_return",
                              "static_cast",
                              "dynamic_cast",
                              "const_cast",
                              "reinterpret_cast",
                              "alignas",
                              "asm",
                              "extern",
                              "register",
                              "typeid",
                              "and",
                              "and_eq",
                              "bitand",
                              "bitor",
                              "compl",
                              "not",
                              "not_eq",
                              "or",
                              "or_eq",
                              "xor",
                              "xor_eq"};

const QString numberPattern = QStringLiteral(
    "(?:(?<![A-Za-z0-9_])[0-9]|\\.[0-9])(?:[eEpP][+-]|'[A-Za-z0-9_]|[A-Za-z0-9_.])*");
const QString preprocessorPattern = QStringLiteral("^[ \\t]*#[^\n]*");
const QString functionPattern =
    QStringLiteral("\\b(?!(?:%1)\\b)[A-Za-z_][A-Za-z0-9_]*(?=\\()").arg(cppKeywords.join('|'));

// The rule table applied literally, one expression after the other, as a yardstick for the
// editor's highlighter. Block state bit 1: the line ends inside a block comment; bit 2: it
// ends in a directive continued with a backslash, which then covers the next line.
class ReferenceHighlighter : public QSyntaxHighlighter
{
public:
    explicit ReferenceHighlighter(QTextDocument *document) : QSyntaxHighlighter(document)
    {
        QTextCharFormat keyword;
        keyword.setForeground(QColor(0, 0, 128));
        keyword.setFontWeight(75);
        for (const QString &word : cppKeywords)
            rules.append({QRegularExpression("\\b" + word + "\\b"), keyword});

        QTextCharFormat className;
        className.setForeground(QColor(128, 0, 128));
        className.setFontWeight(75);
        rules.append({QRegularExpression(QStringLiteral("\\bQ[A-Za-z]+\\b")), className});

        QTextCharFormat number;
        number.setForeground(QColor(0, 128, 128));
        rules.append({QRegularExpression(numberPattern), number});

        preprocessor.setForeground(QColor(128, 128, 0));
        preprocessorRule = rules.size();
        rules.append({QRegularExpression(preprocessorPattern), preprocessor});

        QTextCharFormat lineComment;
        lineComment.setForeground(QColor(255, 0, 0));
        rules.append({QRegularExpression(QStringLiteral("//[^\n]*")), lineComment});

        QTextCharFormat quotation;
        quotation.setForeground(QColor(0, 128, 0));
        rules.append({QRegularExpression(QStringLiteral("\".*\"")), quotation});

        QTextCharFormat function;
        function.setForeground(QColor(0, 0, 255));
        function.setFontItalic(true);
        rules.append({QRegularExpression(functionPattern), function});

        blockComment.setForeground(QColor(255, 0, 0));
    }

protected:
    void highlightBlock(const QString &text) override
    {
        const int entry = qMax(0, previousBlockState());
        int directiveEnd = -1;
        for (int r = 0; r < rules.size(); ++r) {
            if (r == preprocessorRule && (entry & 2)) {
                const int lineFeed = text.indexOf(QLatin1Char('\n'));
                directiveEnd = lineFeed < 0 ? text.size() : lineFeed;
                setFormat(0, directiveEnd, preprocessor);
                continue;
            }
            auto matches = rules[r].first.globalMatch(text);
            while (matches.hasNext()) {
                const auto match = matches.next();
                if (r == preprocessorRule)
                    directiveEnd = match.capturedEnd();
                setFormat(match.capturedStart(), match.capturedLength(), rules[r].second);
            }
        }
        int state = 0;
        const QRegularExpression start(QStringLiteral("/\\*"));
        const QRegularExpression end(QStringLiteral("\\*/"));
        int startIndex = 0;
        if (!(entry & 1))
            startIndex = text.indexOf(start);
        while (startIndex >= 0) {
            const auto match = end.match(text, startIndex);
            const int endIndex = match.capturedStart();
            int length;
            if (endIndex == -1) {
                state = 1;
                length = text.length() - startIndex;
            } else {
                length = endIndex - startIndex + match.capturedLength();
            }
            setFormat(startIndex, length, blockComment);
            startIndex = text.indexOf(start, startIndex + length);
        }
        if (directiveEnd > 0 && directiveEnd == text.size() && text.endsWith(QLatin1Char('\\')))
            state |= 2;
        setCurrentBlockState(state);
    }

private:
    QVector<QPair<QRegularExpression, QTextCharFormat>> rules;
    QTextCharFormat preprocessor;
    QTextCharFormat blockComment;
    int preprocessorRule = -1;
};

QString describe(const QVector<QTextLayout::FormatRange> &ranges)
{
    QStringList parts;
    for (const auto &range : ranges)
        parts << QStringLiteral("%1+%2:%3%4%5")
                     .arg(range.start)
                     .arg(range.length)
                     .arg(range.format.foreground().color().name())
                     .arg(range.format.fontWeight() == 75 ? "b" : "")
                     .arg(range.format.fontItalic() ? "i" : "");
    return parts.join(QLatin1Char(' '));
}

// The first block whose formats or state differ between the two documents, described.
QString firstDifference(const QTextDocument &actual, const QTextDocument &expected)
{
    if (actual.blockCount() != expected.blockCount())
        return QStringLiteral("block counts differ");
    QTextBlock a = actual.begin();
    QTextBlock e = expected.begin();
    for (; a.isValid(); a = a.next(), e = e.next()) {
        if (a.text() != e.text())
            return QStringLiteral("texts differ in block %1").arg(a.blockNumber());
        if (a.layout()->formats() != e.layout()->formats() || a.userState() != e.userState())
            return QStringLiteral("block %1 \"%2\"\n  actual   %3 state %4\n  "
                                  "expected %5 state %6")
                .arg(a.blockNumber())
                .arg(a.text().left(200))
                .arg(describe(a.layout()->formats()))
                .arg(a.userState())
                .arg(describe(e.layout()->formats()))
                .arg(e.userState());
    }
    return QString();
}

// Handles events until the highlighter has brought every line up to date.
bool waitUntilUpToDate(const Highlighter &highlighter)
{
    QElapsedTimer clock;
    clock.start();
    while (!highlighter.isUpToDate() && clock.elapsed() < 60000)
        QCoreApplication::processEvents();
    return highlighter.isUpToDate();
}

// Highlights the text with both highlighters and reports the first block that differs.
// Edits, if given, are applied to both documents afterwards (position, removed, inserted),
// so that re-highlighting and the block-comment state across lines are compared too.
QString compareWithReference(const QString &text,
                             const QVector<std::tuple<int, int, QString>> &edits = {})
{
    // Documents as an editor shows them: without a layout, a document reports no edits,
    // and nothing would be re-coloured.
    QTextDocument actualDocument;
    QTextDocument expectedDocument;
    actualDocument.setDocumentLayout(new QPlainTextDocumentLayout(&actualDocument));
    expectedDocument.setDocumentLayout(new QPlainTextDocumentLayout(&expectedDocument));
    actualDocument.setPlainText(text);
    expectedDocument.setPlainText(text);
    auto *actual = new Highlighter(&actualDocument);
    auto *expected = new ReferenceHighlighter(&expectedDocument);
    actual->rehighlight();
    expected->rehighlight();

    QString difference = firstDifference(actualDocument, expectedDocument);
    if (!difference.isEmpty())
        return QStringLiteral("after loading, ") + difference;
    for (const auto &edit : edits) {
        for (QTextDocument *document : {&actualDocument, &expectedDocument}) {
            QTextCursor cursor(document);
            cursor.setPosition(qMin(std::get<0>(edit), document->characterCount() - 1));
            cursor.setPosition(
                qMin(cursor.position() + std::get<1>(edit), document->characterCount() - 1),
                QTextCursor::KeepAnchor);
            cursor.insertText(std::get<2>(edit));
        }
        // A large file's lines after the edit may be re-coloured on later turns.
        if (!waitUntilUpToDate(*actual))
            return QStringLiteral("the highlighter does not catch up");
        difference = firstDifference(actualDocument, expectedDocument);
        if (!difference.isEmpty())
            return QStringLiteral("after editing at %1, ").arg(std::get<0>(edit)) + difference;
    }
    return QString();
}

// How the text looks after one synchronous highlighting pass from scratch, against how the
// document looks.
QString differenceFromSynchronous(const QTextDocument &document)
{
    QTextDocument expected;
    expected.setPlainText(document.toPlainText());
    Highlighter highlighter(&expected);
    highlighter.rehighlight();
    return firstDifference(document, expected);
}

QTextCharFormat formatAt(const QTextDocument &document, int blockNumber, int position)
{
    const QTextBlock block = document.findBlockByNumber(blockNumber);
    for (const auto &range : block.layout()->formats())
        if (position >= range.start && position < range.start + range.length)
            return range.format;
    return QTextCharFormat();
}

// Whether the whole line is coloured as a block comment.
bool colouredAsComment(const QTextBlock &block)
{
    const auto formats = block.layout()->formats();
    return formats.size() == 1 && formats[0].start == 0 &&
           formats[0].length == block.text().size() &&
           formats[0].format.foreground().color() == QColor(255, 0, 0);
}

// At least this many lines of real C++ (Qt's headers) with line comments for block
// comments, so that a comment opened at the top runs to the end. The first line is code:
// "/*" typed before a "//" would make "/*/", a whole comment.
QString largeSourceWithoutBlockComments(int lineCount)
{
    QString text = QStringLiteral("int first;\n");
    int lines = 0;
    const QDir directory(QLibraryInfo::location(QLibraryInfo::HeadersPath) +
                         QStringLiteral("/QtCore"));
    const QStringList names =
        directory.entryList({QStringLiteral("q*.h")}, QDir::Files, QDir::Name);
    while (lines < lineCount && !names.isEmpty()) {
        for (const QString &name : names) {
            QFile file(directory.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString content = QString::fromUtf8(file.readAll());
            text += content;
            lines += content.count(QLatin1Char('\n'));
            if (lines >= lineCount)
                break;
        }
    }
    // Each replacement may make a new pair out of its neighbours.
    while (text.contains(QLatin1String("/*")) || text.contains(QLatin1String("*/"))) {
        text.replace(QLatin1String("/*"), QLatin1String("//"));
        text.replace(QLatin1String("*/"), QLatin1String("  "));
    }
    return text;
}

// One edit of a script: at a line and column, remove some characters and insert text, then
// let the event loop turn a number of times (-1: until the highlighter has caught up).
struct ScriptedEdit
{
    int line;
    int column;
    int removed;
    QString inserted;
    int turns;
};

void apply(QTextDocument &document, const ScriptedEdit &edit)
{
    const QTextBlock block = document.findBlockByNumber(qMin(edit.line, document.blockCount() - 1));
    QTextCursor cursor(&document);
    cursor.setPosition(block.position() + qMin(edit.column, block.length() - 1));
    cursor.setPosition(qMin(cursor.position() + edit.removed, document.characterCount() - 1),
                       QTextCursor::KeepAnchor);
    cursor.insertText(edit.inserted);
}
} // namespace

Q_DECLARE_METATYPE(QVector<ScriptedEdit>)

void EditorTest::highlighterHoldsTheRuleTable()
{
    QTextDocument document;
    Highlighter highlighter(&document);
    QStringList expected;
    for (const QString &keyword : cppKeywords)
        expected << QStringLiteral("\\b") + keyword + QStringLiteral("\\b");
    expected << QStringLiteral("\\bQ[A-Za-z]+\\b") << numberPattern << preprocessorPattern
             << QStringLiteral("//[^\n]*") << QStringLiteral("\".*\"") << functionPattern;

    QStringList actual;
    for (const auto &rule : highlighter.highlightingRules) {
        actual << rule.pattern.pattern();
        QVERIFY2(rule.pattern.isValid(), qPrintable(rule.pattern.errorString()));
        QCOMPARE(rule.pattern.patternOptions(), QRegularExpression::NoPatternOption);
    }
    QCOMPARE(actual, expected);
    QCOMPARE(highlighter.commentStartExpression.pattern(), QStringLiteral("/\\*"));
    QCOMPARE(highlighter.commentEndExpression.pattern(), QStringLiteral("\\*/"));

    const int keywords = cppKeywords.size();
    for (int i = 0; i < keywords; ++i)
        QCOMPARE(highlighter.highlightingRules[i].format, highlighter.keywordFormat);
    QCOMPARE(highlighter.highlightingRules[keywords].format, highlighter.classFormat);
    QCOMPARE(highlighter.highlightingRules[keywords + 1].format, highlighter.numberFormat);
    QCOMPARE(highlighter.highlightingRules[keywords + 2].format, highlighter.preprocessorFormat);
    QCOMPARE(highlighter.highlightingRules[keywords + 3].format,
             highlighter.singleLineCommentFormat);
    QCOMPARE(highlighter.highlightingRules[keywords + 4].format, highlighter.quotationFormat);
    QCOMPARE(highlighter.highlightingRules[keywords + 5].format, highlighter.functionFormat);

    auto check = [](const QTextCharFormat &format, const QColor &colour, bool bold, bool italic) {
        QCOMPARE(format.foreground().color(), colour);
        QCOMPARE(format.hasProperty(QTextFormat::FontWeight), bold);
        if (bold)
            QCOMPARE(format.fontWeight(), 75);
        QCOMPARE(format.fontItalic(), italic);
    };
    check(highlighter.keywordFormat, QColor(0, 0, 128), true, false);
    check(highlighter.classFormat, QColor(128, 0, 128), true, false);
    check(highlighter.numberFormat, QColor(0, 128, 128), false, false);
    check(highlighter.preprocessorFormat, QColor(128, 128, 0), false, false);
    check(highlighter.singleLineCommentFormat, QColor(255, 0, 0), false, false);
    check(highlighter.multiLineCommentFormat, QColor(255, 0, 0), false, false);
    check(highlighter.quotationFormat, QColor(0, 128, 0), false, false);
    check(highlighter.functionFormat, QColor(0, 0, 255), false, true);

    // Numbers and directives look like nothing else.
    const QList<QTextCharFormat> others{
        QTextCharFormat(),           highlighter.keywordFormat,
        highlighter.classFormat,     highlighter.singleLineCommentFormat,
        highlighter.quotationFormat, highlighter.functionFormat};
    for (const QTextCharFormat &other : others) {
        QVERIFY(highlighter.numberFormat != other);
        QVERIFY(highlighter.preprocessorFormat != other);
    }
    QVERIFY(highlighter.numberFormat != highlighter.preprocessorFormat);
}

namespace {
// "0:position:kind" for the first occurrence of the piece in a one-line text (after the
// given number of characters), and for its last character.
QStringList at(const QString &text, const QString &piece, const QString &kind, int from = 0)
{
    const int position = text.indexOf(piece, from);
    Q_ASSERT(position >= 0);
    return {QStringLiteral("0:%1:%2").arg(position).arg(kind),
            QStringLiteral("0:%1:%2").arg(position + piece.size() - 1).arg(kind)};
}

// A row whose words all are keywords, checked at their first and last characters.
void keywordRow(const char *name, const QStringList &words)
{
    const QString text = words.join(QLatin1Char(' '));
    QStringList checks;
    int from = 0;
    for (const QString &word : words) {
        checks << at(text, word, QStringLiteral("keyword"), from);
        from += word.size() + 1;
    }
    QTest::newRow(name) << text << checks << QList<int>{0};
}

// A row of one line and its checks, each a piece of the line and the kind it must have.
void pieceRow(const char *name, const QString &text, const QVector<QPair<QString, QString>> &pieces)
{
    QStringList checks;
    int from = 0;
    for (const auto &[piece, kind] : pieces) {
        checks << at(text, piece, kind, from);
        from = text.indexOf(piece, from) + piece.size();
    }
    QTest::newRow(name) << text << checks << QList<int>{0};
}
} // namespace

void EditorTest::highlighterColours_data()
{
    QTest::addColumn<QString>("text");
    // Each check is "block:position:kind" with kind one of keyword, class, number,
    // preprocessor, comment, string, function or plain.
    QTest::addColumn<QStringList>("checks");
    QTest::addColumn<QList<int>>("states");

    QTest::newRow("keyword") << "int x;" << QStringList{"0:0:keyword", "0:2:keyword", "0:4:plain"}
                             << QList<int>{0};
    QTest::newRow("keyword inside a word")
        << "print intx _int" << QStringList{"0:2:plain", "0:6:plain", "0:12:plain"}
        << QList<int>{0};
    keywordRow("statement keywords", {"return", "if", "else", "for", "while", "do", "switch",
                                      "case", "default", "break", "continue", "goto"});
    keywordRow("expression keywords",
               {"auto", "nullptr", "true", "false", "this", "new", "delete", "sizeof", "alignof",
                "decltype", "noexcept", "typeid", "and", "or", "not", "xor", "bitand", "compl"});
    keywordRow("declaration keywords",
               {"constexpr", "consteval", "constinit", "static_assert", "try",          "catch",
                "throw",     "using",     "override",  "final",         "float",        "char8_t",
                "char16_t",  "char32_t",  "wchar_t",   "mutable",       "thread_local", "export",
                "concept",   "requires",  "co_await",  "co_yield",      "co_return",    "alignas",
                "asm",       "extern",    "register"});
    keywordRow("casts", {"static_cast", "dynamic_cast", "const_cast", "reinterpret_cast"});
    pieceRow("keywords before a parenthesis are no calls",
             "if (a) while(b) sizeof(int) for(;;) switch(c) return(d) catch(e) decltype(f) "
             "static_cast<int>(g) noexcept(h) call(i)",
             {{"if", "keyword"},
              {"a", "plain"},
              {"while", "keyword"},
              {"sizeof", "keyword"},
              {"int", "keyword"},
              {"for", "keyword"},
              {"switch", "keyword"},
              {"return", "keyword"},
              {"catch", "keyword"},
              {"decltype", "keyword"},
              {"static_cast", "keyword"},
              {"noexcept", "keyword"},
              {"call", "function"}});
    QTest::newRow("class name") << "QString s;"
                                << QStringList{"0:0:class", "0:6:class", "0:8:plain"}
                                << QList<int>{0};
    QTest::newRow("lone Q") << "Q s; Q1 QFoo_ x"
                            << QStringList{"0:0:plain", "0:5:plain", "0:8:plain"} << QList<int>{0};
    QTest::newRow("function") << "foo(1);"
                              << QStringList{"0:0:function", "0:2:function", "0:3:plain",
                                             "0:4:number", "0:5:plain"}
                              << QList<int>{0};
    QTest::newRow("no function before a blank")
        << "foo (1);" << QStringList{"0:0:plain"} << QList<int>{0};
    pieceRow("function names with digits and underscores, none starting with a digit",
             "_g(1); h3(2); obj.m(3); ns::call(4); 9x(5)",
             {{"_g", "function"},
              {"1", "number"},
              {"h3", "function"},
              {"m", "function"},
              {"call", "function"},
              {"9x", "number"}});

    pieceRow("decimal, hexadecimal, binary and octal integers",
             "42 + 0x1F + 0XffULL + 0b1010 + 0B1 + 0777 + 0;",
             {{"42", "number"},
              {"+", "plain"},
              {"0x1F", "number"},
              {"0XffULL", "number"},
              {"0b1010", "number"},
              {"0B1", "number"},
              {"0777", "number"},
              {"0", "number"},
              {";", "plain"}});
    pieceRow("floating-point literals",
             "f = 1.5 + 1.5e-3f + 2E+10 + .5 + 1. + 0x1.8p+3 + 6.02e23L;",
             {{"1.5", "number"},
              {"1.5e-3f", "number"},
              {"2E+10", "number"},
              {".5", "number"},
              {"1.", "number"},
              {"0x1.8p+3", "number"},
              {"6.02e23L", "number"}});
    pieceRow("digit separators and suffixes", "n = 1'000'000 + 0xFF'FF + 10ULL + 3u + 100_km;",
             {{"1'000'000", "number"},
              {"0xFF'FF", "number"},
              {"10ULL", "number"},
              {"3u", "number"},
              {"100_km", "number"}});
    pieceRow("digits inside names are no numbers", "x1 = vec3 + _2 + a1b + QVector3D + obj.x2;",
             {{"x1", "plain"},
              {"vec3", "plain"},
              {"_2", "plain"},
              {"a1b", "plain"},
              {"QVector3D", "plain"},
              {"x2", "plain"}});
    pieceRow("numbers between operators", "a=1+2*3-4;",
             {{"a", "plain"},
              {"1", "number"},
              {"+", "plain"},
              {"2", "number"},
              {"3", "number"},
              {"-", "plain"},
              {"4", "number"}});
    pieceRow("numbers inside strings and comments", "s = \"42\"; // 7 0x1F",
             {{"42", "string"}, {"7", "comment"}, {"0x1F", "comment"}});

    pieceRow("directive", "#include <QString>",
             {{"#include", "preprocessor"}, {"QString>", "preprocessor"}});
    pieceRow("directive after blanks, with a macro's parameters and a comment",
             "  #  define MAX(a, b) ((a) > (b)) // larger",
             {{"#  define", "preprocessor"},
              {"MAX", "function"},
              {"a, b) ((a) > (b))", "preprocessor"},
              {"// larger", "comment"}});
    pieceRow("quoted include", "#include \"local.h\"",
             {{"#include ", "preprocessor"}, {"\"local.h\"", "string"}});
    pieceRow("keywords and numbers inside a directive", "#if 0 && !defined(int)",
             {{"#if 0 && !", "preprocessor"}, {"defined", "function"}, {"int", "preprocessor"}});
    pieceRow("a hash after code is no directive", "x = a # b; // #pragma",
             {{"x", "plain"}, {"#", "plain"}, {"#pragma", "comment"}});
    QTest::newRow("directive continued over lines")
        << "#define TWICE(x) \\\n    ((x) + \\\n     (x))\nint y = 2;"
        << QStringList{"0:0:preprocessor", "0:17:preprocessor", "1:0:preprocessor",
                       "1:8:preprocessor", "2:6:preprocessor",  "3:0:keyword",
                       "3:8:number"}
        << QList<int>{2, 2, 0, 0};
    QTest::newRow("directive continued inside a block comment")
        << "#define A /* note \\\n still */ 1\nint b;"
        << QStringList{"0:0:preprocessor", "0:10:comment", "1:1:comment", "1:10:preprocessor",
                       "2:0:keyword"}
        << QList<int>{3, 0, 0};
    QTest::newRow("a backslash after code continues nothing")
        << "x = 1; \\\nint y;" << QStringList{"0:4:number", "1:0:keyword"} << QList<int>{0, 0};

    QTest::newRow("strings from first to last quote")
        << "a \"b\" c \"d\" e"
        << QStringList{"0:0:plain", "0:2:string", "0:6:string", "0:10:string", "0:12:plain"}
        << QList<int>{0};
    QTest::newRow("keywords inside comments and strings")
        << "x = \"int QString\"; // int QWidget"
        << QStringList{"0:5:string", "0:9:string", "0:23:comment", "0:27:comment"} << QList<int>{0};
    QTest::newRow("function inside comment and string")
        << "// call(x) \"run(y)\""
        << QStringList{"0:0:comment", "0:3:function", "0:7:comment", "0:12:function"}
        << QList<int>{0};
    QTest::newRow("line comment inside a string")
        << "s = \"a // b\"; c"
        << QStringList{"0:4:string", "0:7:string", "0:11:string", "0:12:comment", "0:14:comment"}
        << QList<int>{0};
    QTest::newRow("slash star slash is a whole comment")
        << "/*/ int" << QStringList{"0:0:comment", "0:2:comment", "0:4:keyword"} << QList<int>{0};
    // The "//" inside the comment still colours the rest of the line.
    QTest::newRow("block comment overrides everything")
        << "a /* int \"s\" f(x) // */ int /* b"
        << QStringList{"0:0:plain",    "0:5:comment",  "0:9:comment",  "0:13:comment",
                       "0:19:comment", "0:25:comment", "0:29:comment", "0:31:comment"}
        << QList<int>{1};
    QTest::newRow("text after a block comment")
        << "/* a */ int f(x) /* b */ QString"
        << QStringList{"0:3:comment", "0:8:keyword", "0:12:function", "0:18:comment", "0:25:class"}
        << QList<int>{0};
    QTest::newRow("block comment across four lines")
        << "x /* start\nint a;\nQString b;\nend */ int c;"
        << QStringList{"0:0:plain",   "0:2:comment", "1:0:comment",
                       "2:0:comment", "3:4:comment", "3:7:keyword"}
        << QList<int>{1, 1, 1, 0};
    QTest::newRow("directive and number inside a block comment")
        << "/*\n#include <x>\n42 */ 7"
        << QStringList{"1:0:comment", "1:11:comment", "2:0:comment", "2:6:number"}
        << QList<int>{1, 1, 0};
}

void EditorTest::highlighterColours()
{
    QFETCH(QString, text);
    QFETCH(QStringList, checks);
    QFETCH(QList<int>, states);

    QTextDocument document;
    document.setPlainText(text);
    Highlighter highlighter(&document);
    highlighter.rehighlight();

    QMap<QString, QTextCharFormat> kinds;
    kinds["keyword"] = highlighter.keywordFormat;
    kinds["class"] = highlighter.classFormat;
    kinds["number"] = highlighter.numberFormat;
    kinds["preprocessor"] = highlighter.preprocessorFormat;
    kinds["comment"] = highlighter.singleLineCommentFormat; // same as the block comment's
    kinds["string"] = highlighter.quotationFormat;
    kinds["function"] = highlighter.functionFormat;
    kinds["plain"] = QTextCharFormat();

    for (const QString &check : checks) {
        const QStringList parts = check.split(QLatin1Char(':'));
        QVERIFY2(kinds.contains(parts[2]), qPrintable(check));
        const QTextCharFormat actual = formatAt(document, parts[0].toInt(), parts[1].toInt());
        QVERIFY2(actual == kinds.value(parts[2]), qPrintable(check));
    }
    QList<int> actualStates;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        actualStates << block.userState();
    QCOMPARE(actualStates, states);
}

void EditorTest::highlighterMatchesLiteralRulesOnFuzzedText()
{
    // Random lines built from the pieces the rules care about, so that matches overlap in
    // every order, plus characters outside ASCII (which are not word characters), a
    // surrogate pair and, rarely, a lone surrogate. Some lines start as a directive or end
    // in a backslash.
    const QStringList pieces{"int",      "char",
                             "bool",     "void",
                             "class",    "namespace",
                             "QString",  "Q",
                             "QA",       "Qt",
                             "QFoo1",    "Q_x",
                             "qInt",     "intx",
                             "_int",     "9int",
                             "int9",     "foo",
                             "bar_2",    "x",
                             "if",       "while",
                             "sizeof",   "static_cast",
                             "nullptr",  "co_await",
                             "iff",      "(",
                             ")",        " ",
                             " ",        "\t",
                             "\"",       "\"",
                             "'",        "//",
                             "/",        "*",
                             "/*",       "*/",
                             "/*/",      "**",
                             ";",        "::",
                             "<",        ">",
                             "{",        "}",
                             "#include", "#",
                             "\\",       "return",
                             "0x1F",     "0",
                             "7",        "42",
                             ".",        "..",
                             ".5",       "1.5e",
                             "e",        "E",
                             "p",        "+",
                             "-",        "1'0",
                             "ULL",      "\u00e9",
                             "\u00b5",   "\u00fc",
                             "\u00a0",   "\u2028",
                             "\r",       QString::fromUtf8("\xF0\x9F\x98\x80")};
    std::mt19937 random(20240607);
    auto pick = [&](int bound) {
        return static_cast<int>(random() % static_cast<unsigned>(bound));
    };

    for (int documentIndex = 0; documentIndex < 300; ++documentIndex) {
        QStringList lines;
        const int lineCount = 1 + pick(25);
        for (int l = 0; l < lineCount; ++l) {
            QString line;
            if (pick(4) == 0)
                line += QStringList{"#", " #", "\t# ", "#define "}[pick(4)];
            const int pieceCount = pick(14);
            for (int p = 0; p < pieceCount; ++p)
                line += pieces[pick(pieces.size())];
            if (pick(4) == 0)
                line += QLatin1Char('\\');
            if (pick(200) == 0)
                line.insert(pick(line.size() + 1), QChar(0xD800));
            lines << line;
        }
        const QString text = lines.join(QLatin1Char('\n'));
        QVector<std::tuple<int, int, QString>> edits;
        for (int e = 0; e < 3; ++e)
            edits.append({pick(text.size() + 1), pick(3), pieces[pick(pieces.size())]});
        const QString difference = compareWithReference(text, edits);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
}

void EditorTest::highlighterMatchesLiteralRulesOnRealSourcesAndEdits()
{
    // Real C++: this program's own sources and a few of Qt's headers.
    QStringList files{QStringLiteral(CORVEX_SOURCE_DIR "/editor/highlighter.cpp"),
                      QStringLiteral(CORVEX_SOURCE_DIR "/editor/codeeditor.cpp"),
                      QStringLiteral(CORVEX_SOURCE_DIR "/tests/tst_editor.cpp")};
    const QString headers = QLibraryInfo::location(QLibraryInfo::HeadersPath);
    for (const char *header :
         {"/QtCore/qstring.h", "/QtCore/qobject.h", "/QtGui/qtextformat.h", "/QtCore/qglobal.h"})
        files << headers + QLatin1String(header);

    int compared = 0;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        // Opening and closing comments in the middle re-colour everything after them.
        const int middle = text.size() / 2;
        const QString difference = compareWithReference(
            text, {{middle, 0, "/*"}, {middle / 2, 0, "*/ \"x\" f("}, {middle, 2, QString()}});
        QVERIFY2(difference.isEmpty(), qPrintable(path + QLatin1String(": ") + difference));
        ++compared;
    }
    QVERIFY(compared >= 3);
}

void EditorTest::deferredRecolouringMatchesSynchronous_data()
{
    QTest::addColumn<QVector<ScriptedEdit>>("edits");

    QTest::newRow("comment opened at the top") << QVector<ScriptedEdit>{{0, 0, 0, "/*", -1}};
    QTest::newRow("comment opened and removed again")
        << QVector<ScriptedEdit>{{0, 0, 0, "/*", -1}, {0, 0, 2, "", -1}};
    QTest::newRow("comment removed while catching up")
        << QVector<ScriptedEdit>{{0, 0, 0, "/*", 1}, {0, 0, 2, "", -1}};
    QTest::newRow("comment closed further down while catching up")
        << QVector<ScriptedEdit>{{0, 0, 0, "/*", 1}, {12000, 0, 0, "*/", 2}, {0, 2, 0, " x", 0}};
    QTest::newRow("edits before, inside and after the waiting lines") << QVector<ScriptedEdit>{
        {0, 0, 0, "/*", 1},           {20000, 0, 0, "/*", 1}, {100, 0, 0, "*/", 1},
        {19990, 0, 0, "int a;\n", 0}, {5000, 0, 400, "", 1},  {2, 0, 0, "\n\n", 0},
        {23000, 3, 0, "*/ x /*", 1}};
    QTest::newRow("text removed across the first waiting line")
        << QVector<ScriptedEdit>{{0, 0, 0, "/*", 0}, {1, 0, 200000, "", -1}};
    QTest::newRow("a directive continued over the edit")
        << QVector<ScriptedEdit>{{0, 0, 0, "#define X \\", -1}, {0, 0, 0, "/*", 1}};

    // Random edits at random lines, with the event loop turning now and then.
    std::mt19937 random(4711);
    auto pick = [&](int bound) {
        return static_cast<int>(random() % static_cast<unsigned>(bound));
    };
    const QStringList insertions{"/*", "*/", "\n", "x", "#define \\", "\\", "\"", "// /*", ""};
    QVector<ScriptedEdit> edits;
    for (int e = 0; e < 40; ++e)
        edits.append(
            {pick(25000), pick(10), pick(4), insertions[pick(insertions.size())], pick(3)});
    QTest::newRow("random edits") << edits;
}

void EditorTest::deferredRecolouringMatchesSynchronous()
{
    QFETCH(QVector<ScriptedEdit>, edits);

    QTextDocument document;
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    auto *highlighter = new Highlighter(&document);
    document.setPlainText(largeSourceWithoutBlockComments(25000));
    QVERIFY(highlighter->isUpToDate());
    QSignalSpy changes(highlighter, &Highlighter::upToDateChanged);

    bool first = true;
    for (const ScriptedEdit &edit : qAsConst(edits)) {
        apply(document, edit);
        if (first && edit.inserted == QLatin1String("/*") && edit.line == 0) {
            // Too much to re-colour at once: the rest follows on later turns.
            QVERIFY(!highlighter->isUpToDate());
            QCOMPARE(changes.count(), 1);
            QCOMPARE(changes.first().first().toBool(), false);
        }
        first = false;
        if (edit.turns < 0)
            QVERIFY(waitUntilUpToDate(*highlighter));
        for (int turn = 0; turn < edit.turns; ++turn)
            QCoreApplication::processEvents();
    }
    QVERIFY(waitUntilUpToDate(*highlighter));
    if (!changes.isEmpty())
        QCOMPARE(changes.last().first().toBool(), true);

    const QString difference = differenceFromSynchronous(document);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    if (edits.size() == 1)
        QCOMPARE(document.lastBlock().userState(), 1); // the comment reaches the end
}

void EditorTest::visibleLinesAreRecolouredFirst_data()
{
    QTest::addColumn<bool>("editorsOwnDocument");
    QTest::newRow("a document the editor was given") << false;
    QTest::newRow("the editor's own document") << true;
}

void EditorTest::visibleLinesAreRecolouredFirst()
{
    QFETCH(bool, editorsOwnDocument);

    QTextDocument given;
    given.setDocumentLayout(new QPlainTextDocumentLayout(&given));
    QTextDocument other;
    other.setDocumentLayout(new QPlainTextDocumentLayout(&other));
    CodeEditor editor;
    if (!editorsOwnDocument)
        editor.setDocument(&given);
    QTextDocument &document = *editor.document();
    auto *highlighter = new Highlighter(&document);
    if (!editorsOwnDocument)
        highlighter->setEditor(&editor);
    QCOMPARE(highlighter->editor(), &editor);
    document.setPlainText(largeSourceWithoutBlockComments(30000));
    editor.resize(400, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.verticalScrollBar()->setValue(24000);
    QCoreApplication::processEvents();
    const QTextBlock firstVisible = editor.cursorForPosition(QPoint(0, 0)).block();
    QVERIFY(firstVisible.blockNumber() >= 23000);

    // An edit far above the view: the lines in view get their colours before the ones in
    // between.
    QTextCursor(&document).insertText(QStringLiteral("/*"));
    QVERIFY(!highlighter->isUpToDate());
    QElapsedTimer clock;
    clock.start();
    while (!colouredAsComment(firstVisible) && clock.elapsed() < 60000)
        QCoreApplication::processEvents();
    QVERIFY(colouredAsComment(firstVisible));
    QVERIFY(!highlighter->isUpToDate());
    QTextBlock between = document.findBlockByNumber(firstVisible.blockNumber() - 1000);
    while (between.text().trimmed().isEmpty())
        between = between.next();
    QVERIFY2(!colouredAsComment(between), qPrintable(between.text()));

    // Shown no more, the document is still brought up to date.
    if (!editorsOwnDocument) {
        editor.setDocument(&other);
        QCOMPARE(highlighter->editor(), nullptr);
    }
    QVERIFY(waitUntilUpToDate(*highlighter));
    QVERIFY(colouredAsComment(between));
    const QString difference = differenceFromSynchronous(document);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void EditorTest::typingWhileCatchingUpIsOneEdit()
{
    // Keys typed into the editor while the lines below still wait: the colouring is no
    // edit, so the typing stays one undo step and undoing it leaves the file unmodified.
    CodeEditor editor;
    auto *highlighter = new Highlighter(editor.document());
    const QString text = largeSourceWithoutBlockComments(25000);
    editor.setPlainText(text);
    editor.resize(400, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.moveCursor(QTextCursor::Start);

    QTest::keyClicks(&editor, QStringLiteral("/*"));
    QVERIFY(!highlighter->isUpToDate());
    for (const QChar c : QStringLiteral(" note")) {
        QCoreApplication::processEvents();
        QTest::keyClicks(&editor, QString(c));
    }
    QVERIFY(waitUntilUpToDate(*highlighter));
    QCOMPARE(editor.document()->lastBlock().userState(), 1);
    QString difference = differenceFromSynchronous(*editor.document());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(editor.document()->isModified());

    editor.undo();
    QCOMPARE(editor.toPlainText(), text);
    QVERIFY(!editor.document()->isModified());
    QVERIFY(waitUntilUpToDate(*highlighter));
    difference = differenceFromSynchronous(*editor.document());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void EditorTest::aFilledDocumentIsColouredOverTurns()
{
    // A highlighter put on a document that has text already, as when a file is loaded
    // before it gets one.
    QTextDocument document;
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    document.setPlainText(largeSourceWithoutBlockComments(25000));
    auto *highlighter = new Highlighter(&document);
    QVERIFY(!highlighter->isUpToDate());
    QVERIFY(waitUntilUpToDate(*highlighter));
    const QString difference = differenceFromSynchronous(document);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    // A small one too, and an empty one needs nothing.
    QTextDocument small;
    small.setPlainText(QStringLiteral("int x = 0x1F; // hex"));
    Highlighter smallHighlighter(&small);
    QVERIFY(waitUntilUpToDate(smallHighlighter));
    QCOMPARE(formatAt(small, 0, 0), smallHighlighter.keywordFormat);
    QCOMPARE(formatAt(small, 0, 8), smallHighlighter.numberFormat);
    QTextDocument empty;
    QVERIFY(Highlighter(&empty).isUpToDate());
}

void EditorTest::catchingUpEndsWithTheHighlighterOrItsDocument()
{
    const QString text = largeSourceWithoutBlockComments(25000);

    // The highlighter goes first: its colours go with it, and edits afterwards are plain.
    auto *document = new QTextDocument;
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    auto *highlighter = new Highlighter(document);
    document->setPlainText(text);
    QTextCursor(document).insertText(QStringLiteral("/*"));
    QVERIFY(!highlighter->isUpToDate());
    delete highlighter;
    QCoreApplication::processEvents();
    QVERIFY(document->firstBlock().layout()->formats().isEmpty());
    QTextCursor(document).insertText(QStringLiteral("int "));
    QCoreApplication::processEvents();
    QVERIFY(document->firstBlock().layout()->formats().isEmpty());
    delete document;

    // The document goes first and takes its highlighter along.
    document = new QTextDocument;
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    QPointer<Highlighter> watched = new Highlighter(document);
    document->setPlainText(text);
    QTextCursor(document).insertText(QStringLiteral("/*"));
    QVERIFY(!watched->isUpToDate());
    delete document;
    QVERIFY(watched.isNull());
    QCoreApplication::processEvents();
}

QTEST_MAIN(EditorTest)
#include "tst_editor.moc"

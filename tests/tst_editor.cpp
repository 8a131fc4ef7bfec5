#include "codeeditor.h"
#include "highlighter.h"

#include <QScreen>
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
// The rule table applied literally, one expression after the other, as a yardstick for the
// editor's highlighter.
class ReferenceHighlighter : public QSyntaxHighlighter
{
public:
    explicit ReferenceHighlighter(QTextDocument *document) : QSyntaxHighlighter(document)
    {
        QTextCharFormat keyword;
        keyword.setForeground(QColor(0, 0, 128));
        keyword.setFontWeight(75);
        const char *keywords[] = {
            "\\bchar\\b",      "\\bclass\\b",    "\\bconst\\b",   "\\bdouble\\b",    "\\benum\\b",
            "\\bexplicit\\b",  "\\bfriend\\b",   "\\binline\\b",  "\\bint\\b",       "\\blong\\b",
            "\\bnamespace\\b", "\\boperator\\b", "\\bprivate\\b", "\\bprotected\\b", "\\bpublic\\b",
            "\\bshort\\b",     "\\bsignals\\b",  "\\bsigned\\b",  "\\bslots\\b",     "\\bstatic\\b",
            "\\bstruct\\b",    "\\btemplate\\b", "\\btypedef\\b", "\\btypename\\b",  "\\bunion\\b",
            "\\bunsigned\\b",  "\\bvirtual\\b",  "\\bvoid\\b",    "\\bvolatile\\b",  "\\bbool\\b"};
        for (const char *pattern : keywords)
            rules.append({QRegularExpression(QLatin1String(pattern)), keyword});

        QTextCharFormat className;
        className.setForeground(QColor(128, 0, 128));
        className.setFontWeight(75);
        rules.append({QRegularExpression(QStringLiteral("\\bQ[A-Za-z]+\\b")), className});

        QTextCharFormat lineComment;
        lineComment.setForeground(QColor(255, 0, 0));
        rules.append({QRegularExpression(QStringLiteral("//[^\n]*")), lineComment});

        QTextCharFormat quotation;
        quotation.setForeground(QColor(0, 128, 0));
        rules.append({QRegularExpression(QStringLiteral("\".*\"")), quotation});

        QTextCharFormat function;
        function.setForeground(QColor(0, 0, 255));
        function.setFontItalic(true);
        rules.append({QRegularExpression(QStringLiteral("\\b[A-Za-z0-9_]+(?=\\()")), function});

        blockComment.setForeground(QColor(255, 0, 0));
    }

protected:
    void highlightBlock(const QString &text) override
    {
        for (const auto &rule : qAsConst(rules)) {
            auto matches = rule.first.globalMatch(text);
            while (matches.hasNext()) {
                const auto match = matches.next();
                setFormat(match.capturedStart(), match.capturedLength(), rule.second);
            }
        }
        setCurrentBlockState(0);
        const QRegularExpression start(QStringLiteral("/\\*"));
        const QRegularExpression end(QStringLiteral("\\*/"));
        int startIndex = 0;
        if (previousBlockState() != 1)
            startIndex = text.indexOf(start);
        while (startIndex >= 0) {
            const auto match = end.match(text, startIndex);
            const int endIndex = match.capturedStart();
            int length;
            if (endIndex == -1) {
                setCurrentBlockState(1);
                length = text.length() - startIndex;
            } else {
                length = endIndex - startIndex + match.capturedLength();
            }
            setFormat(startIndex, length, blockComment);
            startIndex = text.indexOf(start, startIndex + length);
        }
    }

private:
    QVector<QPair<QRegularExpression, QTextCharFormat>> rules;
    QTextCharFormat blockComment;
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

// Highlights the text with both highlighters and reports the first block that differs.
// Edits, if given, are applied to both documents afterwards (position, removed, inserted),
// so that re-highlighting and the block-comment state across lines are compared too.
QString compareWithReference(const QString &text,
                             const QVector<std::tuple<int, int, QString>> &edits = {})
{
    QTextDocument actualDocument;
    QTextDocument expectedDocument;
    actualDocument.setPlainText(text);
    expectedDocument.setPlainText(text);
    auto *actual = new Highlighter(&actualDocument);
    auto *expected = new ReferenceHighlighter(&expectedDocument);
    actual->rehighlight();
    expected->rehighlight();

    auto firstDifference = [&](const QString &when) -> QString {
        if (actualDocument.blockCount() != expectedDocument.blockCount())
            return when + QStringLiteral(": block counts differ");
        QTextBlock a = actualDocument.begin();
        QTextBlock e = expectedDocument.begin();
        for (; a.isValid(); a = a.next(), e = e.next()) {
            if (a.layout()->formats() != e.layout()->formats() || a.userState() != e.userState())
                return QStringLiteral("%1, block %2 \"%3\"\n  actual   %4 state %5\n  "
                                      "expected %6 state %7")
                    .arg(when)
                    .arg(a.blockNumber())
                    .arg(a.text())
                    .arg(describe(a.layout()->formats()))
                    .arg(a.userState())
                    .arg(describe(e.layout()->formats()))
                    .arg(e.userState());
        }
        return QString();
    };

    QString difference = firstDifference(QStringLiteral("after loading"));
    for (const auto &edit : edits) {
        if (!difference.isEmpty())
            break;
        for (QTextDocument *document : {&actualDocument, &expectedDocument}) {
            QTextCursor cursor(document);
            cursor.setPosition(qMin(std::get<0>(edit), document->characterCount() - 1));
            cursor.setPosition(
                qMin(cursor.position() + std::get<1>(edit), document->characterCount() - 1),
                QTextCursor::KeepAnchor);
            cursor.insertText(std::get<2>(edit));
        }
        difference = firstDifference(QStringLiteral("after editing at %1").arg(std::get<0>(edit)));
    }
    return difference;
}

QTextCharFormat formatAt(const QTextDocument &document, int blockNumber, int position)
{
    const QTextBlock block = document.findBlockByNumber(blockNumber);
    for (const auto &range : block.layout()->formats())
        if (position >= range.start && position < range.start + range.length)
            return range.format;
    return QTextCharFormat();
}
} // namespace

void EditorTest::highlighterHoldsTheRuleTable()
{
    QTextDocument document;
    Highlighter highlighter(&document);
    const QStringList keywords{"char",      "class",    "const",   "double",    "enum",
                               "explicit",  "friend",   "inline",  "int",       "long",
                               "namespace", "operator", "private", "protected", "public",
                               "short",     "signals",  "signed",  "slots",     "static",
                               "struct",    "template", "typedef", "typename",  "union",
                               "unsigned",  "virtual",  "void",    "volatile",  "bool"};
    QStringList expected;
    for (const QString &keyword : keywords)
        expected << QStringLiteral("\\b") + keyword + QStringLiteral("\\b");
    expected << QStringLiteral("\\bQ[A-Za-z]+\\b") << QStringLiteral("//[^\n]*")
             << QStringLiteral("\".*\"") << QStringLiteral("\\b[A-Za-z0-9_]+(?=\\()");

    QStringList actual;
    for (const auto &rule : highlighter.highlightingRules) {
        actual << rule.pattern.pattern();
        QCOMPARE(rule.pattern.patternOptions(), QRegularExpression::NoPatternOption);
    }
    QCOMPARE(actual, expected);
    QCOMPARE(highlighter.commentStartExpression.pattern(), QStringLiteral("/\\*"));
    QCOMPARE(highlighter.commentEndExpression.pattern(), QStringLiteral("\\*/"));

    for (int i = 0; i < 30; ++i)
        QCOMPARE(highlighter.highlightingRules[i].format, highlighter.keywordFormat);
    QCOMPARE(highlighter.highlightingRules[30].format, highlighter.classFormat);
    QCOMPARE(highlighter.highlightingRules[31].format, highlighter.singleLineCommentFormat);
    QCOMPARE(highlighter.highlightingRules[32].format, highlighter.quotationFormat);
    QCOMPARE(highlighter.highlightingRules[33].format, highlighter.functionFormat);

    auto check = [](const QTextCharFormat &format, const QColor &colour, bool bold, bool italic) {
        QCOMPARE(format.foreground().color(), colour);
        QCOMPARE(format.hasProperty(QTextFormat::FontWeight), bold);
        if (bold)
            QCOMPARE(format.fontWeight(), 75);
        QCOMPARE(format.fontItalic(), italic);
    };
    check(highlighter.keywordFormat, QColor(0, 0, 128), true, false);
    check(highlighter.classFormat, QColor(128, 0, 128), true, false);
    check(highlighter.singleLineCommentFormat, QColor(255, 0, 0), false, false);
    check(highlighter.multiLineCommentFormat, QColor(255, 0, 0), false, false);
    check(highlighter.quotationFormat, QColor(0, 128, 0), false, false);
    check(highlighter.functionFormat, QColor(0, 0, 255), false, true);
}

void EditorTest::highlighterColours_data()
{
    QTest::addColumn<QString>("text");
    // Each check is "block:position:kind" with kind one of keyword, class, comment,
    // string, function or plain.
    QTest::addColumn<QStringList>("checks");
    QTest::addColumn<QList<int>>("states");

    QTest::newRow("keyword") << "int x;" << QStringList{"0:0:keyword", "0:2:keyword", "0:4:plain"}
                             << QList<int>{0};
    QTest::newRow("keyword inside a word")
        << "print intx _int" << QStringList{"0:2:plain", "0:6:plain", "0:12:plain"}
        << QList<int>{0};
    QTest::newRow("class name") << "QString s;"
                                << QStringList{"0:0:class", "0:6:class", "0:8:plain"}
                                << QList<int>{0};
    QTest::newRow("lone Q") << "Q s; Q1 QFoo_ x"
                            << QStringList{"0:0:plain", "0:5:plain", "0:8:plain"} << QList<int>{0};
    QTest::newRow("function") << "foo(1);"
                              << QStringList{"0:0:function", "0:2:function", "0:3:plain"}
                              << QList<int>{0};
    QTest::newRow("no function before a blank")
        << "foo (1);" << QStringList{"0:0:plain"} << QList<int>{0};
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
    kinds["comment"] = highlighter.singleLineCommentFormat; // same as the block comment's
    kinds["string"] = highlighter.quotationFormat;
    kinds["function"] = highlighter.functionFormat;
    kinds["plain"] = QTextCharFormat();

    for (const QString &check : checks) {
        const QStringList parts = check.split(QLatin1Char(':'));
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
    // surrogate pair and, rarely, a lone surrogate.
    const QStringList pieces{"int",     "char",   "bool",
                             "void",    "class",  "namespace",
                             "QString", "Q",      "QA",
                             "Qt",      "QFoo1",  "Q_x",
                             "qInt",    "intx",   "_int",
                             "9int",    "int9",   "foo",
                             "bar_2",   "x",      "(",
                             ")",       " ",      " ",
                             "\t",      "\"",     "\"",
                             "'",       "//",     "/",
                             "*",       "/*",     "*/",
                             "/*/",     "**",     ";",
                             "::",      "<",      ">",
                             "{",       "}",      "#include",
                             "return",  "0x1F",   "\u00e9",
                             "\u00b5",  "\u00fc", "\u00a0",
                             "\u2028",  "\r",     QString::fromUtf8("\xF0\x9F\x98\x80")};
    std::mt19937 random(20240607);
    auto pick = [&](int bound) {
        return static_cast<int>(random() % static_cast<unsigned>(bound));
    };

    for (int documentIndex = 0; documentIndex < 300; ++documentIndex) {
        QStringList lines;
        const int lineCount = 1 + pick(25);
        for (int l = 0; l < lineCount; ++l) {
            QString line;
            const int pieceCount = pick(14);
            for (int p = 0; p < pieceCount; ++p)
                line += pieces[pick(pieces.size())];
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
    for (const char *header : {"/QtCore/qstring.h", "/QtCore/qobject.h", "/QtGui/qtextformat.h"})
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

QTEST_MAIN(EditorTest)
#include "tst_editor.moc"

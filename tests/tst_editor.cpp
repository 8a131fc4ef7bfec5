/*
 * Exercises an editor widget, its line-number gutter and its C++ colouring through Qt Test. Editor
 * tests drive a real CodeEditor with key events, cursors and grabbed pixels, then compare text,
 * extra selections and colours. Highlighter tests compare block states and formats with two
 * yardsticks: a separate lexer that reads the whole text at once, and a fresh synchronous pass
 * over a copy of the text. Because lexing is spread over event loop turns, a test either waits
 * until the highlighter reports that it is up to date or deliberately looks while lines still
 * wait. Small time budgets make that waiting state reachable on large texts, which are built from
 * Qt's own headers.
 */
#include "codeeditor.h"
#include "highlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextDocumentLayout>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QtTest>
#include <random>

// Qt Test keeps the cells of a data table by meta-type, so a type used with addColumn and QFETCH
// has to be declared to the meta-type system first.
Q_DECLARE_METATYPE(CXIndentStyle)

class EditorTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
    // _data is no test: it fills the table for the slot of the same name without that ending,
    // which then runs once per row.
    void gutterWidthFollowsLineCount_data();
    void gutterWidthFollowsLineCount();
    void gutterWidensAndNarrowsAtTen();
    void readOnlyRemovesCurrentLineHighlight();
    void tabIsThreeAverageCharacters();
    void typingFollowsTheIndentation_data();
    void typingFollowsTheIndentation();
    void anIndentationIsUndoneInOneStep();
    void tabWidthFollowsTheStyle();
    void gutterPaintsOneBasedNumbers();
    void gutterMarksBreakpointAndExecutionLines();
    void executionLineJoinsTheCurrentLineHighlight();
    void executionLineCoversTheWholeLine();

    void highlighterFormats();
    void highlighterColours_data();
    void highlighterColours();
    void highlighterMatchesTheReferenceOnFuzzedText();
    void highlighterMatchesTheReferenceOnRealSourcesAndEdits();
    void deferredRecolouringMatchesSynchronous_data();
    void deferredRecolouringMatchesSynchronous();
    void onlyShownLinesGetColours();
    void linesColouredInAPartialPaintAreRepainted();
    void editorKeepsLineLayoutsOfRecentDocumentsOnly();
    void visibleLinesAreRecolouredFirst_data();
    void visibleLinesAreRecolouredFirst();
    void anEditInViewIsColouredWhileLinesAboveWait();
    void typingWhileCatchingUpIsOneEdit();
    void aFilledDocumentIsLexedOverTurns();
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
    // The viewport's geometry and the contents rectangle are both in the editor's coordinates, and
    // the contents rectangle leaves out the frame. The difference is therefore the margin alone,
    // whatever frame the style draws.
    return editor.viewport()->geometry().left() - editor.contentsRect().left();
}

// The unit in which the gutter grows: its width is expected to be 3 pixels plus this advance for
// each digit of the highest line number.
int nineAdvance(const QWidget &widget)
{
    return widget.fontMetrics().horizontalAdvance(QLatin1Char('9'));
}
} // namespace

void EditorTest::gutterWidthFollowsLineCount_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("digits");

    // Zero lines still need one digit, because an empty document has one block, numbered 1. The
    // other rows stand on both sides of the steps from one to two and from two to three digits.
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
    // For 100 lines this is 3 pixels plus three times the width of a 9. The second comparison
    // checks that the viewport was really moved aside by that much, and not just that the editor
    // calculates the right number.
    QCOMPARE(editor.lineNumberAreaWidth(), 3 + digits * nineAdvance(editor));
    QCOMPARE(gutterMargin(editor), editor.lineNumberAreaWidth());
}

// Crosses the step from one digit to two by edits of the document, in both directions, where the
// test before it loads whole texts. The margin has to follow at once, since no event loop turn
// lies between an edit and its check.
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
    // The selection so far covers the text of the tenth line. Taking in one character more, the
    // block separator before it, makes the removal join the line to the ninth; without this an
    // empty tenth block would remain and the gutter would rightly stay two digits wide.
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
    // The highlight is one extra selection with the full-width property. Its cursor selects
    // nothing, because with that property the position alone is enough for the line to be painted
    // across the viewport.
    QCOMPARE(selection.format.background().color(), QColor(0xF2, 0xFC, 0xFF));
    QVERIFY(selection.format.property(QTextFormat::FullWidthSelection).toBool());
    QVERIFY(!selection.cursor.hasSelection());

    editor.setReadOnly(true);
    // The cursor move makes the editor go through its cursor handling once more while read-only,
    // so the check also covers that a later move does not bring the highlight back.
    editor.moveCursor(QTextCursor::End);
    QVERIFY(editor.extraSelections().isEmpty());
}

void EditorTest::tabIsThreeAverageCharacters()
{
    CodeEditor editor;
    // The expected distance comes from the font of the current character format, and from
    // floating-point metrics, so that no rounding to whole pixels enters the comparison.
    const QFontMetricsF metrics(editor.currentCharFormat().font());
    QCOMPARE(editor.tabStopDistance(), 3 * metrics.averageCharWidth());
}

namespace {
// An indentation level made of blanks. tabWidth keeps the default of the style, so a test that
// cares about the width of a tab has to set it itself, as tabWidthFollowsTheStyle does.
CXIndentStyle spaces(int width)
{
    CXIndentStyle style;
    style.usesTabs = false;
    style.indentWidth = width;
    return style;
}

// Level and tab get the same width, so that one level is exactly one tab character. The expected
// texts of the rows in tabs count on that.
CXIndentStyle tabs(int width)
{
    CXIndentStyle style;
    style.usesTabs = true;
    style.indentWidth = width;
    style.tabWidth = width;
    return style;
}

// Text with the cursor at "|" and, where a selection is meant, its anchor at "^".
void placeText(CodeEditor &editor, QString text)
{
    // The anchor mark is taken out first, so the index of the cursor mark already fits the text
    // without it. The anchor's index needs no such correction as long as "^" stands before "|".
    // For "^a\n\nb|" the anchor is 0 and the cursor 4. A text has to contain a "|".
    const int anchorAt = text.indexOf(QLatin1Char('^'));
    if (anchorAt >= 0)
        text.remove(anchorAt, 1);
    const int cursorAt = text.indexOf(QLatin1Char('|'));
    text.remove(cursorAt, 1);
    editor.setPlainText(text);
    QTextCursor cursor(editor.document());
    // The first call puts anchor and position together, the second moves the position alone. The
    // cursor thus ends up at "|" as the moving end of the selection, and with no "^" both calls
    // use the same place and select nothing.
    cursor.setPosition(anchorAt >= 0 ? anchorAt : cursorAt);
    cursor.setPosition(cursorAt, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

// The reverse of placeText, so that a test can state text, cursor and selection in one string.
QString textWithCursor(const CodeEditor &editor)
{
    QString text = editor.toPlainText();
    const QTextCursor cursor = editor.textCursor();
    text.insert(cursor.position(), QLatin1Char('|'));
    // The "|" is already in the text here. It pushes everything after it along by one, so an
    // anchor behind the cursor needs one added, while an anchor before the cursor is still at its
    // old index. Cursor 4 and anchor 0 in "a\n\nb" give "^a\n\nb|".
    if (cursor.hasSelection())
        text.insert(cursor.anchor() + (cursor.anchor() > cursor.position() ? 1 : 0),
                    QLatin1Char('^'));
    return text;
}

// Types keys: a line feed is Return, a tab Tab and "<" Shift+Tab; other characters as
// themselves.
void typeKeys(CodeEditor &editor, const QString &keys)
{
    // Goes through real key events, one per character, so that the editor's own key handling does
    // the indenting. Shift+Tab is sent as Key_Backtab with the Shift modifier, which is the form
    // in which Qt delivers it. Since "<" stands for that key, a row cannot type the character
    // itself.
    for (const QChar key : keys) {
        if (key == QLatin1Char('\n'))
            QTest::keyClick(&editor, Qt::Key_Return);
        else if (key == QLatin1Char('\t'))
            QTest::keyClick(&editor, Qt::Key_Tab);
        else if (key == QLatin1Char('<'))
            QTest::keyClick(&editor, Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::keyClicks(&editor, QString(key));
    }
}
} // namespace

// Each row gives a style, a text with its cursor, the keys to type and the text with its cursor
// afterwards. Cursor marks are part of the expectation, so a row fails when the text is right but
// the cursor stands elsewhere.
void EditorTest::typingFollowsTheIndentation_data()
{
    QTest::addColumn<CXIndentStyle>("style");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("after");

    QTest::newRow("return keeps the indentation") << spaces(4) << "    int a;|"
                                                  << "\n"
                                                  << "    int a;\n    |";
    // The line is indented by 4 and ends in an open brace, so the new line gets 4 + 4 = 8 blanks.
    QTest::newRow("return after a brace adds a level") << spaces(4) << "    if (x) {|"
                                                       << "\n"
                                                       << "    if (x) {\n        |";
    // The blank after the brace does not hide the brace, and it stays where it is: only the text
    // after the cursor is moved or trimmed by Return.
    QTest::newRow("return after a brace and a blank") << spaces(2) << "struct S { |"
                                                      << "\n"
                                                      << "struct S { \n  |";
    // One key makes two lines here: an empty one a level deeper, where the cursor stays, and one
    // for the closing brace at the indentation of the line that opened the block.
    QTest::newRow("return between braces puts the closing one below") << spaces(4) << "void f() {|}"
                                                                      << "\n"
                                                                      << "void f() {\n    |\n}";
    QTest::newRow("return in tabs") << tabs(3) << "\tif (x) {|"
                                    << "\n"
                                    << "\tif (x) {\n\t\t|";
    // The three blanks after the cursor go, and the new line gets the 4 blanks of the line it came
    // from. Kept, they would add up to 7 and the rest of the line would stand out of step.
    QTest::newRow("return splitting a line drops the blanks it stood before")
        << spaces(4) << "    a = 1;|   b = 2;"
        << "\n"
        << "    a = 1;\n    |b = 2;";
    // With the cursor right after the indentation, an empty line is put above and the line keeps
    // its 4 blanks. The line left behind has none, so no trailing blanks arise.
    QTest::newRow("return in the indentation moves the line down") << spaces(4) << "    |foo();"
                                                                   << "\n"
                                                                   << "\n    |foo();";
    QTest::newRow("a line of only indentation is left empty") << spaces(4) << "{\n    |"
                                                              << "\n"
                                                              << "{\n\n    |";
    // The brace is the first character on a line of 8 blanks, so the indentation goes back one
    // level to 4 before the brace is placed. The next row shows the limit: with text before the
    // brace, nothing is taken back.
    QTest::newRow("a closing brace first on a line goes back a level")
        << spaces(4) << "    if (x) {\n        |"
        << "}"
        << "    if (x) {\n    }|";
    QTest::newRow("a closing brace after the text stays") << spaces(4) << "    x = {|"
                                                          << "}"
                                                          << "    x = {}|";
    QTest::newRow("a closing brace in tabs") << tabs(3) << "\t{\n\t\t|"
                                             << "}"
                                             << "\t{\n\t}|";
    // Covers the rules in one go: Return after the brace adds 4 blanks, Return after the statement
    // keeps them, and the closing brace takes them back to 0.
    QTest::newRow("a block typed whole") << spaces(4) << "int f()|"
                                         << " {\nreturn 0;\n}"
                                         << "int f() {\n    return 0;\n}|";
    // Tab fills up to the next multiple of the level instead of adding a full one: from column 2
    // it adds two blanks to reach 4. The row after it expects the same after text, from column 2
    // behind "ab".
    QTest::newRow("tab in the indentation goes to the next level") << spaces(4) << "  |x"
                                                                   << "\t"
                                                                   << "    |x";
    QTest::newRow("tab after text goes to the next stop") << spaces(4) << "ab|"
                                                          << "\t"
                                                          << "ab  |";
    QTest::newRow("tab in tabs is a tab") << tabs(3) << "ab|"
                                          << "\t"
                                          << "ab\t|";
    // With a selection over lines, Tab shifts them instead of replacing the selected text. The
    // empty line between gets no blanks, and the anchor stays at the start of its line, before the
    // inserted blanks, so that the selection still covers whole lines.
    QTest::newRow("tab on lines shifts them, empty lines stay empty") << spaces(2) << "^a\n\nb|"
                                                                      << "\t"
                                                                      << "^  a\n\n  b|";
    // Lines go back to the level below and not by a fixed amount: 6 blanks become 4, 2 become 0,
    // and a line without indentation stays as it is.
    QTest::newRow("shift tab takes a level back, not past the margin")
        << spaces(4) << "^      a\n  b\nc|"
        << "<"
        << "^    a\nb\nc|";
    // The cursor stands behind the text, not in the indentation, and is expected to keep its place
    // in the text as the blanks before it shrink from 8 to 4.
    QTest::newRow("shift tab on a line without a selection") << spaces(4) << "        a|"
                                                             << "<"
                                                             << "    a|";
}

void EditorTest::typingFollowsTheIndentation()
{
    QFETCH(CXIndentStyle, style);
    QFETCH(QString, before);
    QFETCH(QString, keys);
    QFETCH(QString, after);

    CodeEditor editor;
    // The style is set before the text is placed and before any key is sent, since the keys are
    // what it acts on; the text itself is loaded as given, without being indented again.
    editor.setIndentStyle(style);
    placeText(editor, before);
    typeKeys(editor, keys);
    QCOMPARE(textWithCursor(editor), after);
}

void EditorTest::anIndentationIsUndoneInOneStep()
{
    CodeEditor editor;
    editor.setIndentStyle(spaces(4));
    placeText(editor, "|");
    QTest::keyClicks(&editor, "int f() {");
    QTest::keyClick(&editor, Qt::Key_Return);
    QCOMPARE(textWithCursor(editor), QString("int f() {\n    |"));
    // Return inserted a line break and four blanks. One undo has to take back both and leave the
    // typed characters before them alone.
    editor.undo();
    QCOMPARE(textWithCursor(editor), QString("int f() {|"));
    editor.redo();
    // After the redo the cursor is on a line of nothing but indentation, so this Return leaves
    // that line empty and carries the 4 blanks down. The brace then removes them, which gives "int
    // f() {", an empty line and "}".
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, "}");
    QCOMPARE(textWithCursor(editor), QString("int f() {\n\n}|"));
    // The brace and the level it took back go together.
    editor.undo();
    QCOMPARE(textWithCursor(editor), QString("int f() {\n\n    |"));
}

void EditorTest::tabWidthFollowsTheStyle()
{
    CodeEditor editor;
    const QFontMetricsF metrics(editor.currentCharFormat().font());
    // The two widths are chosen to differ, so that a tab stop taken from the level (2) instead of
    // the tab width (8) would show up.
    CXIndentStyle style = spaces(2);
    style.tabWidth = 8;
    editor.setIndentStyle(style);
    QCOMPARE(editor.tabStopDistance(), 8 * metrics.averageCharWidth());
    // Another document keeps it.
    QTextDocument other;
    // QPlainTextEdit accepts only documents whose layout is a QPlainTextDocumentLayout, so a
    // document made by hand needs one before an editor can show it.
    other.setDocumentLayout(new QPlainTextDocumentLayout(&other));
    editor.showDocument(&other);
    QCOMPARE(editor.tabStopDistance(), 8 * metrics.averageCharWidth());
}

void EditorTest::gutterPaintsOneBasedNumbers()
{
    // The gutter of an empty document shows "1": compare it against the same text drawn
    // the way the gutter draws it.
    CodeEditor editor;
    editor.resize(300, 200);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    // The gutter is looked for by its place and size: a direct child of the editor that is as wide
    // as the editor says its line number area is. The window is shown and exposed first so that
    // the child has its final geometry.
    QWidget *gutter = nullptr;
    for (QWidget *child : editor.findChildren<QWidget *>()) {
        if (child->parentWidget() == &editor && child->width() == editor.lineNumberAreaWidth()) {
            gutter = child;
            break;
        }
    }
    QVERIFY(gutter);
    const QImage painted = gutter->grab().toImage();
    // The lowest row of pixels lies far below the single line of an empty document, so it shows
    // the plain background of the gutter.
    QCOMPARE(painted.pixelColor(0, painted.height() - 1), QColor(0xF2, 0xF2, 0xF2));

    bool hasInk = false;
    // The number of the first line has to be within the first text height. A pixel whose HSV value
    // is below 0x80 counts as ink; the background, at 0xF2, is far above that. Both loops stop at
    // the first hit.
    for (int y = 0; y < editor.fontMetrics().height() && !hasInk; ++y)
        for (int x = 0; x < painted.width() && !hasInk; ++x)
            hasInk = painted.pixelColor(x, y).value() < 0x80;
    QVERIFY2(hasInk, "the first line's number is drawn");
}

namespace {
// Finds the gutter by its C++ type, independent of its width. The result is null when the editor
// has no such child; the callers below use it without a check, because an editor they build has
// one.
LineNumberArea *gutterOf(const CodeEditor &editor)
{
    for (QWidget *child : editor.findChildren<QWidget *>())
        if (auto *gutter = dynamic_cast<LineNumberArea *>(child))
            return gutter;
    return nullptr;
}

// Generous limits, so that smoothed edges and slightly different shades still count. This test
// wants green below 120 and the one for amber wants it above 150, so no pixel passes both and a
// row with both marks is told apart correctly.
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
    // The grab is of the whole window, so gutter coordinates are moved by the gutter's origin in
    // it. Pixels of the image are taken as window coordinates one to one, which holds at a device
    // pixel ratio of 1.
    LineNumberArea *gutter = gutterOf(editor);
    const QImage image =
        editor.window()->windowHandle()->screen()->grabWindow(editor.window()->winId()).toImage();
    const QPoint origin = gutter->mapTo(editor.window(), QPoint(0, 0));
    QList<int> rows;
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
        // The rectangle is in viewport coordinates and is that of the first row of the block; its
        // vertical range is used for the gutter as well, as the two lie side by side. Blocks above
        // or below the gutter's height are left out, so a mark out of view is not reported.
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
    // An extra selection with an empty cursor has equal start and end and gives the one block it
    // stands in. Blocks covered twice are listed once, and the list is sorted, so that a test can
    // compare it with a literal whatever the order of the selections.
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

// The backgrounds the editor is expected to use, written out here so that a changed colour makes a
// test fail. They also tell the two kinds of highlight apart in selectedBlocks, so they have to
// stay different from each other.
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
    // The rows are clean before any mark is set. Without this check a red pixel from something
    // else, such as the text colour, would pass for a breakpoint later.
    QCOMPARE(gutterRowsWith(editor, isBreakpointRed), QList<int>{});

    // Line 40 is past the end and shows nothing.
    editor.setBreakpointLines({2, 11, 40});
    // The screen changes when the gutter has been painted, which takes some turns of the event
    // loop after the setter, so the comparison is repeated until it holds or times out.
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
        // Counts pixels darker than 0x60 in HSV value. The red and amber of the marks have a red
        // channel above 200 and so do not count; more than 5 dark pixels are taken as a drawn
        // number.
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
    // Twelve lines need two digits. The marks come and go without changing the width, so the text
    // does not shift sideways when a breakpoint is set.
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
    // Moves the cursor while read-only, so that the highlight is rebuilt in that state: the
    // current line's part must stay away and the execution line's part must survive the rebuild.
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
    // A negative line is stored as 0, which stands for no execution line. The editor is still
    // read-only here, so no current-line highlight remains either and the list is entirely empty.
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
        // The rectangles of the cursor at the start and at the end of the block give its first and
        // last row. For a line that does not wrap they lie on the same row, and the loop over y
        // then runs once.
        const QRect first = editor.cursorRect(QTextCursor(block));
        QTextCursor end(block);
        end.movePosition(QTextCursor::EndOfBlock);
        const QRect last = editor.cursorRect(end);
        if (line == 2)
            QVERIFY2(last.top() > first.top(), "the long line wraps");
        // Inside the document's margin on the right.
        const int right = image.width() - 8;
        // Steps from the middle of one row to the middle of the next, by the height of a row. A
        // mark that covered just the first or the last row of a wrapped line would miss one of
        // these samples.
        for (int y = first.center().y(); y <= last.center().y(); y += first.height()) {
            const QColor rightEdge = image.pixelColor(right, y);
            QVERIFY2(
                rightEdge == executionLine,
                qPrintable(
                    QStringLiteral("line %1 at y %2: %3").arg(line).arg(y).arg(rightEdge.name())));
        }
        // A point in the row after the marked line, to show that the mark ends there. For the last
        // lines it may lie outside the grabbed image, and then there is nothing to look at.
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

// Block states as the highlighter keeps them: what a line leaves open for the next. Higher
// bits carry a raw string's delimiter.
constexpr int openBlockComment = 1;
// Set both for a directive continued by a backslash and, together with the bit of the token, for a
// comment or literal that runs over the line end inside a directive.
constexpr int openDirective = 2;
constexpr int openLineComment = 4;
constexpr int openString = 8;
constexpr int openCharacter = 16;
constexpr int openRawString = 32;
// The sum of the six bits above, 1 + 2 + 4 + 8 + 16 + 32, used as a mask to drop what the
// highlighter keeps in the higher bits. Several bits can be set at once: a block comment left open
// inside a directive gives 1 + 2 = 3.
constexpr int openBits = 63;

// Weight and slant are set only when asked for. Formats compare by the properties they have, so a
// format with an explicit normal weight would differ from one without any. 75 is the value of
// QFont::Bold in Qt 5.
QTextCharFormat colouredAs(const QColor &colour, bool bold = false, bool italic = false)
{
    QTextCharFormat format;
    format.setForeground(colour);
    if (bold)
        format.setFontWeight(75);
    if (italic)
        format.setFontItalic(true);
    return format;
}

// A C++ lexer over the whole text at once, as a yardstick for the highlighter, which lexes
// line by line: one expression per kind of token, tried in order where the token before
// ended. A backslash at the end of a line joins it with the next for a directive, a line
// comment and a string or character literal; block comments and raw strings span lines
// anyway, and one inside a directive continues it. A directive is a line whose first
// character after blanks is '#', unless the line starts inside a token.
class ReferenceLexer
{
public:
    // Plain is what has no colour of its own. It is the value the kinds are filled with, and
    // formatsOf leaves out the ranges that have it.
    enum Kind { Plain, Keyword, ClassName, Number, Preprocessor, Comment, Quotation, Function };

    explicit ReferenceLexer(const QTextDocument &document)
    {
        // Each block gets a line feed after it, the last one too, so the text is not empty even
        // for an empty document and each line ends in a break that can carry its state. Blocks
        // "ab" and "c" give "ab\nc\n" with line starts 0 and 3.
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            lineStarts << text.size();
            text += block.text() + QLatin1Char('\n');
        }
        // The expression engine takes valid UTF-16 only; a lone surrogate is no letter.
        for (int i = 0; i < text.size(); ++i) {
            // A proper pair is stepped over as a whole. A lone half is replaced by one other code
            // unit, so the length stays the same and positions still match those of the block it
            // came from.
            const QChar c = text.at(i);
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                text[i] = QChar(0xFFFD);
        }
        // One entry per character for the kinds and the directive flags, one per line for the
        // states. lex() relies on these sizes, as it writes by index and appends nothing.
        kinds.fill(Plain, text.size());
        inDirective.fill(false, text.size());
        states.fill(0, lineStarts.size());
        lex();
    }

    int stateOf(int line) const { return states.at(line); }

    // Turns the kinds of the characters into ranges relative to the start of the line, without its
    // line feed. Neighbours of the same kind become one range even when they are separate tokens,
    // which is why the comparison asks the highlighter for ranges merged in the same way.
    QVector<QTextLayout::FormatRange> formatsOf(int line) const
    {
        const int start = lineStarts.at(line);
        const int end =
            line + 1 < lineStarts.size() ? lineStarts.at(line + 1) - 1 : text.size() - 1;
        QVector<QTextLayout::FormatRange> ranges;
        for (int i = start; i < end;) {
            // Asks kindAt and not the raw kinds, so that the rule for directives is applied before
            // ranges are merged: in "#if 0" the blank and the number join the rest of the
            // directive in one range.
            const Kind kind = kindAt(i);
            int j = i;
            while (j < end && kindAt(j) == kind)
                ++j;
            if (kind != Plain)
                ranges.append({i - start, j - i, formatOf(kind)});
            i = j;
        }
        return ranges;
    }

    // The colours are spelled out here and not read from the highlighter, so that a changed format
    // there makes the comparison fail instead of changing the yardstick with it.
    static QTextCharFormat formatOf(Kind kind)
    {
        switch (kind) {
        case Keyword:
            return colouredAs(QColor(0, 0, 128), true);
        case ClassName:
            return colouredAs(QColor(128, 0, 128), true);
        case Number:
            return colouredAs(QColor(0, 128, 128));
        case Preprocessor:
            return colouredAs(QColor(128, 128, 0));
        case Comment:
            return colouredAs(QColor(255, 0, 0));
        case Quotation:
            return colouredAs(QColor(0, 128, 0));
        case Function:
            return colouredAs(QColor(0, 0, 255), false, true);
        case Plain:
            break;
        }
        return QTextCharFormat();
    }

private:
    // An expression is matched at one position, the kind colours what it matched, and openBit goes
    // into the state of each line whose break lies inside the match. It is 0 for tokens that
    // cannot contain a break.
    struct Token
    {
        QRegularExpression expression;
        Kind kind;
        int openBit; // what a line break inside it leaves open
    };

    // Inside a directive, comments, strings and function names keep their kind and the rest looks
    // like the directive, blanks included. In "#if 0 && !defined(int)" the name "defined" stays a
    // function while 0 and "int" become preprocessor text.
    Kind kindAt(int i) const
    {
        const Kind kind = kinds.at(i);
        if (!inDirective.at(i) || kind == Comment || kind == Quotation || kind == Function)
            return kind;
        return Preprocessor;
    }

    // The first entry that matches wins, so the order matters. Raw and quoted literals have to
    // come before the identifiers: tried first, an identifier would take the u8 of u8"a" or the R
    // of a raw string as a name and leave the quote to start an ordinary string.
    static const QVector<Token> &tokens()
    {
        // What a name may start with: an ASCII letter or underscore, or a letter, number or mark
        // outside ASCII. The next expression, for the characters that follow, adds the ASCII
        // digits. lex() recognises the identifier entry by the first characters of this pattern,
        // so the two must change together.
        const QString start = QStringLiteral("(?:[A-Za-z_]|(?![\\x00-\\x7F])[\\p{L}\\p{N}\\p{M}])");
        const QString part =
            QStringLiteral("(?:[A-Za-z0-9_]|(?![\\x00-\\x7F])[\\p{L}\\p{N}\\p{M}])");
        const QString suffix = QStringLiteral("(?:%1%2*)?").arg(start, part);
        // Filled in with the quote character and the suffix. The body takes an escaped character,
        // a backslash at the line end, an ordinary character, or a line feed with a backslash
        // right before it. The closing quote is optional, so an unterminated literal ends with its
        // line, and one whose line ends in a backslash goes on in the next.
        const QString quoted = QStringLiteral(
            "(?:u8|[uUL])?%1(?:\\\\[^\\n]|\\\\(?=\\n|\\z)|[^%1\\\\\\n]|(?<=\\\\)\\n)*(?:%1%2)?");
        // Built on the first call and kept, so the expressions are compiled once for all texts
        // compared. The closing part of comments and raw strings may also be the end of the text,
        // which lets an unclosed one run to the last line and mark it as open.
        static const QVector<Token> list{
            {QRegularExpression(QStringLiteral("/\\*[\\s\\S]*?(?:\\*/|\\z)")), Comment,
             openBlockComment},
            {QRegularExpression(QStringLiteral("//(?:[^\\n]|(?<=\\\\)\\n)*")), Comment,
             openLineComment},
            {QRegularExpression(
                 QStringLiteral(
                     "(?:u8|[uUL])?R\"([!-'*-\\[\\]-~]{0,16})\\([\\s\\S]*?(?:\\)\\1\"%1|\\z)")
                     .arg(suffix)),
             Quotation, openRawString},
            {QRegularExpression(quoted.arg(QStringLiteral("\""), suffix)), Quotation, openString},
            {QRegularExpression(quoted.arg(QStringLiteral("'"), suffix)), Quotation, openCharacter},
            {QRegularExpression(
                 QStringLiteral("\\.?[0-9](?:[eEpP][+-]|'[A-Za-z0-9_]|[A-Za-z0-9_.])*")),
             Number, 0},
            {QRegularExpression(start + part + QLatin1Char('*')), Plain, 0},
        };
        return list;
    }

    // Matches from '#' through a header name in angle brackets. The lookahead refuses a longer
    // word that merely begins with "include", and the closing bracket is optional, so an
    // unfinished name runs to the line end. A quoted header name does not match here; it is lexed
    // as the string it looks like.
    static const QRegularExpression &headerName()
    {
        static const QRegularExpression expression(
            QStringLiteral("#[ \\t]*(?:include_next|include|import)(?!(?:[A-Za-z0-9_]|(?![\\x00-"
                           "\\x7F])[\\p{L}\\p{N}\\p{M}]))[ \\t]*(<[^>\\n]*>?)"));
        return expression;
    }

    // The expression's match at position, as an offset from it. The engine checks the
    // whole subject before each match, so it gets a window of the text, and the rest of it
    // only when a match reaches that window's end.
    QRegularExpressionMatch matchAt(const QRegularExpression &expression, int position) const
    {
        const int rest = text.size() - position;
        // Most tokens are short, so 4096 characters usually do. The end of the window looks like
        // the end of the text to an expression, so a block comment not closed within it matches up
        // to character 4096, which is past 4096 - 64 = 4032 and leads to the second match over the
        // rest of the text.
        const int window = std::min(rest, 4096);
        QRegularExpressionMatch match =
            expression.match(text.midRef(position, window), 0, QRegularExpression::NormalMatch,
                             QRegularExpression::AnchoredMatchOption);
        if (window < rest && match.hasMatch() && match.capturedEnd() > window - 64)
            match = expression.match(text.midRef(position), 0, QRegularExpression::NormalMatch,
                                     QRegularExpression::AnchoredMatchOption);
        return match;
    }

    int lineOf(int position) const
    {
        return int(std::upper_bound(lineStarts.begin(), lineStarts.end(), position) -
                   lineStarts.begin()) -
               1;
    }

    // Walks the text token by token. lineStart holds while just blanks were seen on a line that
    // did not begin inside a token or a continued directive, directive says whether the current
    // characters belong to one, and lineBegin is where the current line starts.
    void lex()
    {
        bool lineStart = true;
        bool directive = false;
        int lineBegin = 0;
        for (int position = 0; position < text.size();) {
            const QChar c = text.at(position);
            if (c == QLatin1Char('\n')) {
                // A break met here is outside of tokens. A backslash right before it keeps a
                // directive going and is noted in the state of the line it ends; otherwise the
                // directive is over. lineStart stays false on a continued line, so a '#' there
                // starts no new directive.
                if (directive && position > 0 && text.at(position - 1) == QLatin1Char('\\'))
                    states[lineOf(position)] |= openDirective;
                else
                    directive = false;
                lineStart = !directive;
                lineBegin = ++position;
                continue;
            }
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
                // Blanks leave lineStart as it is, so that a '#' after them still counts as the
                // first character of the line.
                inDirective[position] = directive;
                ++position;
                continue;
            }
            if (lineStart && c == QLatin1Char('#')) {
                directive = true;
                lineStart = false;
                // That this line is a directive is known only now, so the blanks already passed
                // before the '#' are marked after the fact. In "  #  define" the coloured range
                // therefore starts at column 0.
                std::fill(inDirective.begin() + lineBegin, inDirective.begin() + position, true);
                const QRegularExpressionMatch header = matchAt(headerName(), position);
                // With a header name in brackets, lexing goes on behind it, so that its characters
                // are never seen as code: the "//" in <a//b'c.h> would otherwise start a comment.
                // Without one, just the '#' is taken and the directive's word is lexed as an
                // ordinary name.
                const int end = header.hasMatch() ? position + header.capturedEnd() : position + 1;
                std::fill(inDirective.begin() + position, inDirective.begin() + end, true);
                // The header's name is a string, as a quoted one is.
                if (header.hasMatch())
                    std::fill(kinds.begin() + position + header.capturedStart(1),
                              kinds.begin() + end, Quotation);
                position = end;
                continue;
            }
            lineStart = false;
            // Stays -1 when no entry matches, which is the case for operators, brackets and other
            // single characters.
            int end = -1;
            for (const Token &token : tokens()) {
                const QRegularExpressionMatch match = matchAt(token.expression, position);
                if (!match.hasMatch())
                    continue;
                end = position + match.capturedEnd();
                Kind kind = token.kind;
                // The table gives names the kind Plain; what a name really is depends on the word
                // and on the character after it, so it is decided here.
                if (token.expression.pattern().startsWith(QLatin1String("(?:[A-Za-z_]")))
                    kind = identifierKind(position, end);
                // Marks the token's characters and notes at each break inside it what stays open.
                // For a comment over a line end within a directive that is 1 | 2 = 3. An unclosed
                // comment also takes the line feed added after the last line, so the last line is
                // marked as open too.
                for (int i = position; i < end; ++i) {
                    kinds[i] = kind;
                    inDirective[i] = directive;
                    if (text.at(i) == QLatin1Char('\n'))
                        states[lineOf(i)] |= token.openBit | (directive ? openDirective : 0);
                }
                break;
            }
            if (end < 0) {
                // Any other character, a surrogate pair as one.
                end = position + (c.isHighSurrogate() ? 2 : 1);
                for (int i = position; i < end; ++i)
                    inDirective[i] = directive;
            }
            // A token that took in line breaks ends on a later line, which no directive
            // starts.
            if (text.lastIndexOf(QLatin1Char('\n'), end - 1) >= position)
                lineBegin = -1;
            position = end;
        }
    }

    // The order decides: a keyword stays one before a parenthesis, as in "if(", and any other name
    // directly followed by '(' is a function, even one like QString. A class name is Q and at
    // least one more letter, with nothing but ASCII letters, so "Q", "Q1" and "QFoo_" are plain.
    Kind identifierKind(int start, int end) const
    {
        const QString word = text.mid(start, end - start);
        const bool keyword = cppKeywords.contains(word);
        if (!keyword && end < text.size() && text.at(end) == QLatin1Char('('))
            return Function;
        if (keyword)
            return Keyword;
        static const QRegularExpression className(QStringLiteral("^Q[A-Za-z]+$"));
        return className.match(word).hasMatch() ? ClassName : Plain;
    }

    // The blocks' text with a line feed after each. The kinds and directive flags have one entry
    // per character of it, the line starts and states one per block, and all of them are filled
    // once by the constructor.
    QString text;
    QVector<int> lineStarts;
    QVector<Kind> kinds;
    QVector<bool> inDirective;
    QVector<int> states;
};

// Writes ranges for failure messages, as start, length, colour and b or i for bold and italic. The
// keyword "int" at the start of a line reads "0+3:#000080b".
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

// The first block whose state or colours differ from the reference's, described.
QString differenceFromReference(const QTextDocument &document, const Highlighter &highlighter)
{
    // Lexes the document as it stands now, so it has to be called again after each edit. Taking
    // the blocks of the document, and not the string it was filled from, also gives both sides the
    // same division into lines.
    const ReferenceLexer reference(document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int line = block.blockNumber();
        // A block not lexed yet has the state -1, in which all bits are set; masked, it would look
        // like 63 open things, so it is kept as -1. For the rest the higher bits are dropped, as
        // the reference has nothing to compare with them.
        const int state = block.userState() < 0 ? -1 : block.userState() & openBits;
        // Asked from the highlighter and not read from the block's layout, because the documents
        // compared here need not be shown in an editor, and a line that is not shown may have no
        // colours in its layout.
        const auto actual = highlighter.formatsOf(block);
        const auto expected = reference.formatsOf(line);
        if (actual != expected || state != reference.stateOf(line))
            return QStringLiteral("block %1 \"%2\"\n  actual   %3 state %4\n  "
                                  "expected %5 state %6")
                .arg(line)
                .arg(block.text().left(200))
                .arg(describe(actual))
                .arg(state)
                .arg(describe(expected))
                .arg(reference.stateOf(line));
    }
    return QString();
}

// Handles events until the highlighter says it has lexed every line (it says so as the
// last step ends, or it was up to date when the edit before returned).
bool waitUntilUpToDate(const Highlighter &highlighter)
{
    // The spy exists before the first look at the highlighter, so no signal falls between the two.
    // The signal is sent for both directions, hence the loop that asks again after each one. False
    // means that a whole minute went by without a signal.
    QSignalSpy changes(&highlighter, &Highlighter::upToDateChanged);
    while (!highlighter.isUpToDate()) {
        if (!changes.wait(60000))
            return false;
    }
    return true;
}

// Lexes the text and compares every line with the reference. Edits, if given, are applied
// afterwards (position, removed, inserted), so that lexing again and the states carried
// across lines are compared too.
QString compareWithReference(const QString &text,
                             const QVector<std::tuple<int, int, QString>> &edits = {})
{
    // A document as an editor shows it: without a layout, a document reports no edits.
    QTextDocument document;
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    // The highlighter belongs to the document and goes with it at the end of the function. It is
    // there before the text, so the text reaches it as an edit.
    auto *highlighter = new Highlighter(&document);
    document.setPlainText(text);
    if (!waitUntilUpToDate(*highlighter))
        return QStringLiteral("the highlighter does not catch up");
    QString difference = differenceFromReference(document, *highlighter);
    if (!difference.isEmpty())
        return QStringLiteral("after loading, ") + difference;
    for (const auto &edit : edits) {
        QTextCursor cursor(&document);
        // Positions are cut to characterCount() - 1, the last one a cursor can have, because the
        // count includes the final block separator: an empty document has a count of 1 and the
        // single position 0. Edits build on each other, so a position refers to the text as the
        // earlier edits left it.
        cursor.setPosition(qMin(std::get<0>(edit), document.characterCount() - 1));
        cursor.setPosition(
            qMin(cursor.position() + std::get<1>(edit), document.characterCount() - 1),
            QTextCursor::KeepAnchor);
        cursor.insertText(std::get<2>(edit));
        if (!waitUntilUpToDate(*highlighter))
            return QStringLiteral("the highlighter does not catch up");
        difference = differenceFromReference(document, *highlighter);
        if (!difference.isEmpty())
            return QStringLiteral("after editing at %1, ").arg(std::get<0>(edit)) + difference;
    }
    return QString();
}

// Bit 29 of the state tells that the block's layout has its colours. The check for a negative
// state has to come first, since -1, the state of a block not lexed yet, has that bit set as well.
bool hasColours(const QTextBlock &block)
{
    return block.userState() >= 0 && (block.userState() & (1 << 29));
}

// How the document looks against one synchronous pass from scratch: every state, and the
// colours of the lines that have them; lines without have none at all.
QString differenceFromSynchronous(const QTextDocument &document)
{
    // A copy of the text in a document of its own, lexed in one go by rehighlight(). No editor
    // shows it, so what it holds does not depend on views, budgets or turns of the event loop.
    QTextDocument expected;
    expected.setPlainText(document.toPlainText());
    Highlighter highlighter(&expected);
    highlighter.rehighlight();
    if (document.blockCount() != expected.blockCount())
        return QStringLiteral("block counts differ");
    QTextBlock a = document.begin();
    QTextBlock e = expected.begin();
    for (; a.isValid(); a = a.next(), e = e.next()) {
        // Keeps the bits 0 to 27 and so drops the colour flag in bit 29, which depends on what was
        // shown. The delimiter of an open raw string stays in the comparison, unlike in
        // differenceFromReference. The copy's state is compared as it is.
        const int actualState = a.userState() < 0 ? -1 : a.userState() & ((1 << 28) - 1);
        // Read from the layout, because that is what gets painted. A line without the colour flag
        // is expected to have no formats at all, so leftovers of an earlier state are found too;
        // mid(0, 0) is just an empty list of the same type.
        const auto actual = a.layout()->formats();
        const auto wanted = hasColours(a) ? highlighter.formatsOf(e) : actual.mid(0, 0);
        if (actual != wanted || actualState != e.userState())
            return QStringLiteral("block %1 \"%2\" (%3 colours)\n  actual   %4 state %5\n  "
                                  "expected %6 state %7")
                .arg(a.blockNumber())
                .arg(a.text().left(200))
                .arg(hasColours(a) ? "with" : "without")
                .arg(describe(actual))
                .arg(actualState)
                .arg(describe(wanted))
                .arg(e.userState());
    }
    return QString();
}

// Ranges include their start and not their end. A position in no range gives a default format,
// which is what the tests compare with for plain text.
QTextCharFormat formatAt(const QVector<QTextLayout::FormatRange> &ranges, int position)
{
    for (const auto &range : ranges)
        if (position >= range.start && position < range.start + range.length)
            return range.format;
    return QTextCharFormat();
}

// Whether the whole line is coloured as a comment.
bool colouredAsComment(const QTextBlock &block)
{
    // Demands a single range from the first to the last character, so a line of which just a part
    // is a comment does not pass. It reads the layout, and thus what is painted, not what the
    // highlighter would answer.
    const auto formats = block.layout()->formats();
    return formats.size() == 1 && formats[0].start == 0 &&
           formats[0].length == block.text().size() &&
           formats[0].format.foreground().color() == QColor(255, 0, 0);
}

// The blocks an editor shows, by their numbers.
QPair<int, int> shownBlocks(const QPlainTextEdit &editor)
{
    // Asks for the blocks at the upper and the lower edge of the viewport. Below the end of a
    // short text the cursor falls on the last block, so the result stays within the document.
    const int first = editor.cursorForPosition(QPoint(0, 0)).blockNumber();
    const int last =
        editor.cursorForPosition(QPoint(0, editor.viewport()->height() - 1)).blockNumber();
    return {first, last};
}

// Whether every block the editor shows has its colours, and they are right.
QString shownBlocksColoured(const QPlainTextEdit &editor, const Highlighter &highlighter)
{
    const auto [first, last] = shownBlocks(editor);
    for (int number = first; number <= last; ++number) {
        const QTextBlock block = editor.document()->findBlockByNumber(number);
        if (!hasColours(block))
            return QStringLiteral("block %1 in view has no colours").arg(number);
        // Having colours is not enough: they must be the ones the highlighter gives for the line
        // now, which catches a line coloured from an outdated state above it.
        if (block.layout()->formats() != highlighter.formatsOf(block))
            return QStringLiteral("block %1 in view: %2, not %3")
                .arg(number)
                .arg(describe(block.layout()->formats()), describe(highlighter.formatsOf(block)));
    }
    return QString();
}

int colouredBlockCount(const QTextDocument &document)
{
    int count = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        count += hasColours(block);
    return count;
}

// At least this many lines of real C++ (Qt's headers) with line comments for block
// comments, so that a comment opened at the top runs to the end. The first line is code.
QString largeSourceWithoutBlockComments(int lineCount)
{
    QString text = QStringLiteral("int first;\n");
    int lines = 0;
    const QDir directory(QLibraryInfo::location(QLibraryInfo::HeadersPath) +
                         QStringLiteral("/QtCore"));
    const QStringList names =
        directory.entryList({QStringLiteral("q*.h")}, QDir::Files, QDir::Name);
    // Goes through the headers again from the first one while the text is still too short. Whole
    // files are added, so the result usually has more lines than asked for. Without a single
    // header found, the text is the first line alone.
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

// Without a parent the document belongs to the caller, who has to delete it. The layout is what
// lets a plain text editor show it and, as compareWithReference notes, what makes it report edits.
QTextDocument *newPlainTextDocument(QObject *parent = nullptr)
{
    auto *document = new QTextDocument(parent);
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    return document;
}

// One edit of a script: at a line and column, remove some characters and insert text, then
// let the event loop turn a number of times (-1: until the highlighter has caught up); and
// before that, if given, scroll the editor to a line.
struct ScriptedEdit
{
    // Line and column count from 0. Both are cut to what the document has, so a script may name
    // places that earlier edits have removed.
    int line;
    int column;
    int removed;
    QString inserted;
    int turns;
    // -1 leaves the view where it is. The test scrolls after the edit and before it lets the event
    // loop turn.
    int scrollTo = -1;
};

void apply(QTextDocument &document, const ScriptedEdit &edit)
{
    const QTextBlock block = document.findBlockByNumber(qMin(edit.line, document.blockCount() - 1));
    QTextCursor cursor(&document);
    // A block's length includes its separator, so length - 1 is the end of the line and a column
    // cannot slip into the next one. The removal has no such limit: it may run over many lines,
    // and stops at the end of the document.
    cursor.setPosition(block.position() + qMin(edit.column, block.length() - 1));
    cursor.setPosition(qMin(cursor.position() + edit.removed, document.characterCount() - 1),
                       QTextCursor::KeepAnchor);
    cursor.insertText(edit.inserted);
}
} // namespace

Q_DECLARE_METATYPE(QVector<ScriptedEdit>)

void EditorTest::highlighterFormats()
{
    QTextDocument document;
    Highlighter highlighter(&document);
    auto check = [](const QTextCharFormat &format, const QColor &colour, bool bold, bool italic) {
        QCOMPARE(format.foreground().color(), colour);
        // Looks for the property itself, not for its value, because a weight set to normal would
        // already make the format differ from one that has none.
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
        // If two of these formats were equal, the table in highlighterColours could not tell the
        // kinds apart and its checks would pass for the wrong one.
        QVERIFY(highlighter.numberFormat != other);
        QVERIFY(highlighter.preprocessorFormat != other);
    }
    QVERIFY(highlighter.numberFormat != highlighter.preprocessorFormat);

    // Every keyword looks as "class" does.
    document.setPlainText(cppKeywords.join(QLatin1Char(' ')));
    highlighter.rehighlight();
    const auto ranges = highlighter.formatsOf(document.firstBlock());
    // The words stand in one line with plain blanks between them, so each gives a range of its own
    // and range i belongs to word i. The count is compared first, because a word that is not
    // recognised would shift the pairs after it and the loop would index past the shorter list.
    QCOMPARE(ranges.size(), cppKeywords.size());
    for (int i = 0; i < ranges.size(); ++i) {
        QCOMPARE(ranges[i].length, cppKeywords[i].size());
        QCOMPARE(ranges[i].format, highlighter.keywordFormat);
    }
}

namespace {
// "0:position:kind" for the first occurrence of the piece in a one-line text (after the
// given number of characters), and for its last character.
QStringList at(const QString &text, const QString &piece, const QString &kind, int from = 0)
{
    // Checking the first and the last character catches a range that starts late or ends early.
    // For "int" in "int x;" the result is "0:0:keyword" and "0:2:keyword". A piece that is not in
    // the text is a mistake in the table and stops the run in a debug build.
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
        // Moves past the word and the blank after it, so the next search begins exactly at the
        // next word and cannot find it inside an earlier one.
        from += word.size() + 1;
    }
    QTest::newRow(name) << text << checks << QList<int>{0};
}

// A row of one line and its checks, each a piece of the line and the kind it must have.
void pieceRow(const char *name, const QString &text, const QVector<QPair<QString, QString>> &pieces)
{
    // The pieces have to be listed in the order in which they stand in the text, as the search for
    // one starts behind the one before. That way a short piece like "a" or "0" means the intended
    // place. The row expects a single line that leaves nothing open.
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
    // What each line leaves open (the bits of the block state that say so).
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
    // One row for each way to miss being a class name: no letter after the Q, a digit, and an
    // underscore. The positions 0, 5 and 8 are the starts of the three words.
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
    pieceRow("names in any script", QStringLiteral("caf\u00e9(x); int\u00b5 = \u00e99;"),
             {{QStringLiteral("caf\u00e9"), "function"},
              {QStringLiteral("int\u00b5"), "plain"},
              {QStringLiteral("\u00e99"), "plain"}});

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
    // Covers what makes these literals hard to cut: a sign after e or p belongs to the number, as
    // in 2E+10 and 0x1.8p+3, while the plus signs between them do not, and a point may come first
    // or last.
    pieceRow("floating-point literals",
             "f = 1.5 + 1.5e-3f + 2E+10 + .5 + 1. + 0x1.8p+3 + 6.02e23L;",
             {{"1.5", "number"},
              {"1.5e-3f", "number"},
              {"2E+10", "number"},
              {".5", "number"},
              {"1.", "number"},
              {"0x1.8p+3", "number"},
              {"6.02e23L", "number"}});
    // The quote inside a number must not open a character literal. If it did, the rest of the line
    // would be coloured as a string.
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
             {{"#include ", "preprocessor"}, {"<QString>", "string"}});
    pieceRow("header name with a folder", "#include <mylib/widget.h>",
             {{"#include ", "preprocessor"}, {"<mylib/widget.h>", "string"}});
    pieceRow("quoted header name with a folder", "#  include \"mylib/widget.h\"",
             {{"#  include ", "preprocessor"}, {"\"mylib/widget.h\"", "string"}});
    pieceRow("directive after blanks, with a macro's parameters and a comment",
             "  #  define MAX(a, b) ((a) > (b)) // larger",
             {{"#  define", "preprocessor"},
              {"MAX", "function"},
              {"a, b) ((a) > (b))", "preprocessor"},
              {"// larger", "comment"}});
    pieceRow("quoted include", "#include \"local.h\"",
             {{"#include ", "preprocessor"}, {"\"local.h\"", "string"}});
    pieceRow("a header name is no code", "#include <a//b'c.h> // why",
             {{"#include ", "preprocessor"}, {"<a//b'c.h>", "string"}, {"// why", "comment"}});
    pieceRow("keywords and numbers inside a directive", "#if 0 && !defined(int)",
             {{"#if 0 && !", "preprocessor"}, {"defined", "function"}, {"int", "preprocessor"}});
    pieceRow("a hash after code is no directive", "x = a # b; // #pragma",
             {{"x", "plain"}, {"#", "plain"}, {"#pragma", "comment"}});
    // The state is 2 for both lines that end in a backslash and 0 for the one that ends the
    // definition, so the last line is ordinary code again.
    QTest::newRow("directive continued over lines")
        << "#define TWICE(x) \\\n    ((x) + \\\n     (x))\nint y = 2;"
        << QStringList{"0:0:preprocessor", "0:17:preprocessor", "1:0:preprocessor",
                       "1:8:preprocessor", "2:6:preprocessor",  "3:0:keyword",
                       "3:8:number"}
        << QList<int>{2, 2, 0, 0};
    // The first line leaves both the comment and the directive open, 1 + 2 = 3. After the comment
    // closes, the 1 at column 10 is still part of the directive, which ends with that line.
    QTest::newRow("directive continued inside a block comment")
        << "#define A /* note \\\n still */ 1\nint b;"
        << QStringList{"0:0:preprocessor", "0:10:comment", "1:1:comment", "1:10:preprocessor",
                       "2:0:keyword"}
        << QList<int>{3, 0, 0};
    // The comment stands for a blank: the directive goes on after it.
    QTest::newRow("a block comment over lines continues a directive")
        << "#define A /* note\n still */ 1\nint b;"
        << QStringList{"0:0:preprocessor", "0:10:comment", "1:1:comment", "1:10:preprocessor",
                       "2:0:keyword"}
        << QList<int>{3, 0, 0};
    // Within a comment neither the '#' nor the backslash means anything, so the second line leaves
    // open just the comment, with the state 1 and not 3, and the text behind the comment is code.
    QTest::newRow("a directive inside a block comment is none")
        << "/*\n#define X \\\n*/ int y;"
        << QStringList{"1:0:comment", "1:10:comment", "2:3:keyword", "2:7:plain"}
        << QList<int>{1, 1, 0};
    QTest::newRow("a backslash after code continues nothing")
        << "x = 1; \\\nint y;" << QStringList{"0:4:number", "1:0:keyword"} << QList<int>{0, 0};

    QTest::newRow("each string on its own")
        << "a \"b\" c \"d\" e"
        << QStringList{"0:0:plain",  "0:2:string",  "0:4:string", "0:6:plain",
                       "0:8:string", "0:10:string", "0:12:plain"}
        << QList<int>{0};
    // The text is "a\"b\\" as C++ source would have it: the quote after the first backslash is
    // escaped, while the pair before the last quote is an escaped backslash, so that last quote
    // does end the string.
    pieceRow("escapes inside a string", "s = \"a\\\"b\\\\\" + x;",
             {{"\"a\\\"b\\\\\"", "string"}, {"+ x;", "plain"}});
    pieceRow("character literals", "c = '\"'; d = '\\''; e = 'x'; int f; n = 1'000 + 'a';",
             {{"'\"'", "string"},
              {"; d = ", "plain"},
              {"'\\''", "string"},
              {"'x'", "string"},
              {"int", "keyword"},
              {"1'000", "number"},
              {"'a'", "string"}});
    // A prefix counts only when it is the whole word before the quote. In the last piece the word
    // is xu8, an ordinary name, so the colour of the string starts at the quote.
    pieceRow("prefixes and suffixes belong to a literal",
             "u8\"a\" L'b' U\"c\" u'd' \"e\"s 'f'_g xu8\"h\"",
             {{"u8\"a\"", "string"},
              {"L'b'", "string"},
              {"U\"c\"", "string"},
              {"u'd'", "string"},
              {"\"e\"s", "string"},
              {"'f'_g", "string"},
              {"xu8", "plain"},
              {"\"h\"", "string"}});
    // The counterpart of the next row: without a backslash at its end, the line closes the string
    // it left unfinished, and the line after it is code with nothing carried over.
    QTest::newRow("an unterminated string ends with its line")
        << "s = \"abc\nint x;" << QStringList{"0:4:string", "0:7:string", "1:0:keyword"}
        << QList<int>{0, 0};
    QTest::newRow("a string continued by a backslash")
        << "s = \"abc\\\ndef\" int x;"
        << QStringList{"0:4:string", "0:8:string", "1:0:string", "1:3:string", "1:5:keyword"}
        << QList<int>{openString, 0};
    pieceRow("raw string", "s = R\"(a \"b\" /* c \\)\" + x;",
             {{"R\"(a \"b\" /* c \\)\"", "string"}, {"+ x;", "plain"}});
    pieceRow("raw string with a delimiter", "s = u8R\"xy(a )\" b)xy\"_s + x;",
             {{"u8R\"xy(a )\" b)xy\"_s", "string"}, {"+ x;", "plain"}});
    // A blank is not allowed in a delimiter, so this is no raw string: the R is a plain name and
    // an ordinary string follows, which ends at its second quote.
    pieceRow("an invalid delimiter leaves an ordinary string", "R\"a b(x)a b\" + x",
             {{"R", "plain"}, {"\"a b(x)a b\"", "string"}, {"+ x", "plain"}});
    // The second line has a parenthesis with a quote, but without the delimiter "--" between them,
    // so the raw string goes on. This works only if the delimiter is carried from line to line
    // with the state.
    QTest::newRow("raw string over lines")
        << "s = R\"--(first /*\nint second )\" // \n)--\" int third;"
        << QStringList{"0:3:plain",   "0:4:string", "0:16:string", "1:0:string",
                       "1:15:string", "2:0:string", "2:3:string",  "2:5:keyword"}
        << QList<int>{openRawString, openRawString, 0};

    QTest::newRow("keywords inside comments and strings")
        << "x = \"int QString\"; // int QWidget"
        << QStringList{"0:5:string", "0:9:string", "0:23:comment", "0:27:comment"} << QList<int>{0};
    QTest::newRow("no function inside a comment or string")
        << "x = \"run(y)\"; // call(z)"
        << QStringList{"0:5:string", "0:8:string", "0:17:comment", "0:21:comment"} << QList<int>{0};
    QTest::newRow("a line comment inside a string")
        << "s = \"a // b\"; c"
        << QStringList{"0:4:string", "0:7:string", "0:11:string", "0:12:plain", "0:14:plain"}
        << QList<int>{0};
    QTest::newRow("a comment start inside a string")
        << "s = \"/*\"; int x;\nint y; // \"*/\""
        << QStringList{"0:4:string",  "0:7:string",  "0:10:keyword",
                       "1:0:keyword", "1:7:comment", "1:13:comment"}
        << QList<int>{0, 0};
    QTest::newRow("a comment start inside a line comment")
        << "// see /* here\nint x;" << QStringList{"0:8:comment", "1:0:keyword"}
        << QList<int>{0, 0};
    QTest::newRow("quotes inside comments")
        << "// it's \"quoted\nint x; /* don't \" */ char c;"
        << QStringList{"0:5:comment", "0:8:comment", "1:0:keyword", "1:10:comment", "1:21:keyword"}
        << QList<int>{0, 0};
    // The backslash carries the comment over exactly one line: the second line is a comment but
    // does not end in a backslash itself, so the third is code.
    QTest::newRow("a line comment continued by a backslash")
        << "// note \\\nint x;\nint y;" << QStringList{"0:0:comment", "1:0:comment", "2:0:keyword"}
        << QList<int>{openLineComment, 0, 0};
    // The star that opens the comment cannot also close it with the slash behind it, so the
    // comment stays open at the end of the line.
    QTest::newRow("slash star slash opens a comment")
        << "/*/ int" << QStringList{"0:0:comment", "0:2:comment", "0:4:comment"} << QList<int>{1};
    QTest::newRow("a block comment ends at the first star slash")
        << "a /* int \"s\" f(x) // */ int /* b"
        << QStringList{"0:0:plain",    "0:5:comment",  "0:9:comment",  "0:13:comment",
                       "0:19:comment", "0:22:comment", "0:24:keyword", "0:26:keyword",
                       "0:28:comment", "0:31:comment"}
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
    // The text is there before the highlighter, and rehighlight() lexes it at once, so these rows
    // need neither an event loop nor an editor.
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
        // Looking up an unknown kind would give a default format, the same as for plain text, so a
        // misspelt kind in the table could pass unnoticed without this check.
        QVERIFY2(kinds.contains(parts[2]), qPrintable(check));
        const QTextBlock block = document.findBlockByNumber(parts[0].toInt());
        const QTextCharFormat actual = formatAt(highlighter.formatsOf(block), parts[1].toInt());
        QVERIFY2(actual == kinds.value(parts[2]),
                 qPrintable(check + QLatin1String(": ") + describe(highlighter.formatsOf(block))));
    }
    QList<int> actualStates;
    // A block that was not lexed has the state -1, which masked gives 63. No row expects that, so
    // such a block fails the comparison.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        actualStates << (block.userState() & openBits);
    QCOMPARE(actualStates, states);
    // The same as the reference lexer.
    const QString difference = differenceFromReference(document, highlighter);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void EditorTest::highlighterMatchesTheReferenceOnFuzzedText()
{
    // Random lines built from the pieces the lexer cares about, so that tokens meet in every
    // order, plus characters outside ASCII (letters and others), a surrogate pair and,
    // rarely, a lone surrogate. Some lines start as a directive or end in a backslash.
    const QStringList pieces{"int",
                             "char",
                             "bool",
                             "void",
                             "class",
                             "namespace",
                             "QString",
                             "Q",
                             "QA",
                             "Qt",
                             "QFoo1",
                             "Q_x",
                             "qInt",
                             "intx",
                             "_int",
                             "9int",
                             "int9",
                             "foo",
                             "bar_2",
                             "x",
                             "if",
                             "while",
                             "sizeof",
                             "static_cast",
                             "nullptr",
                             "co_await",
                             "iff",
                             "(",
                             ")",
                             " ",
                             " ",
                             "\t",
                             "\"",
                             "\"",
                             "'",
                             "'",
                             "//",
                             "/",
                             "*",
                             "/*",
                             "*/",
                             "/*/",
                             "**",
                             ";",
                             "::",
                             "<",
                             ">",
                             "{",
                             "}",
                             "#include",
                             "#",
                             "\\",
                             "\\",
                             "return",
                             "0x1F",
                             "0",
                             "7",
                             "42",
                             ".",
                             "..",
                             ".5",
                             "1.5e",
                             "e",
                             "E",
                             "p",
                             "+",
                             "-",
                             "1'0",
                             "ULL",
                             "R\"(",
                             ")\"",
                             "R\"ab(",
                             ")ab\"",
                             "u8",
                             "L",
                             "U'",
                             "'\\''",
                             "\\\"",
                             "R",
                             "include",
                             "_s",
                             "\u00e9",
                             "\u00b5",
                             "\u00fc",
                             "\u00a0",
                             "\u2028",
                             "\r",
                             QString::fromUtf8("\xF0\x9F\x98\x80"),
                             QString::fromUtf8("\xF0\x9D\x90\x80")};
    // A fixed seed makes the same texts on each run, so a failure can be repeated. The numbers are
    // reduced with % instead of a distribution class, whose results differ between standard
    // libraries. The bound must be positive.
    std::mt19937 random(20240607);
    auto pick = [&](int bound) {
        return static_cast<int>(random() % static_cast<unsigned>(bound));
    };

    for (int documentIndex = 0; documentIndex < 300; ++documentIndex) {
        QStringList lines;
        const int lineCount = 1 + pick(25);
        for (int l = 0; l < lineCount; ++l) {
            QString line;
            // About a quarter of the lines begin like a directive and, further down, a quarter end
            // in a backslash. Left to the random pieces alone, both would be rare at exactly those
            // places. A line has 0 to 13 pieces, so empty lines occur too.
            if (pick(4) == 0)
                line += QStringList{"#", " #", "\t# ", "#define ", "#include <"}[pick(5)];
            const int pieceCount = pick(14);
            for (int p = 0; p < pieceCount; ++p)
                line += pieces[pick(pieces.size())];
            if (pick(4) == 0)
                line += QLatin1Char('\\');
            // Roughly one line in 200 gets a high surrogate without its partner, at any place from
            // its start to its end, where it can also land inside a token or split a pair.
            if (pick(200) == 0)
                line.insert(pick(line.size() + 1), QChar(0xD800));
            lines << line;
        }
        const QString text = lines.join(QLatin1Char('\n'));
        QVector<std::tuple<int, int, QString>> edits;
        // Positions are drawn for the text as generated; after an earlier edit they may lie past
        // the end, and compareWithReference cuts them. Up to two characters are removed and one
        // piece is inserted, enough to open or close a token for the lines that follow.
        for (int e = 0; e < 3; ++e)
            edits.append({pick(text.size() + 1), pick(3), pieces[pick(pieces.size())]});
        const QString difference = compareWithReference(text, edits);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
}

void EditorTest::highlighterMatchesTheReferenceOnRealSourcesAndEdits()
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
        // A file that cannot be read is skipped, because the sources or Qt's headers may not be
        // installed where the test runs. The count at the end requires at least three, so that the
        // test cannot pass by comparing nothing.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        // Opening and closing comments and a raw string in the middle lex everything after
        // them again.
        const int middle = text.size() / 2;
        // Each edit is compared before the next is made. The last two belong together: the raw
        // string opening is 4 characters long with its line feed, and the last edit removes just
        // those 4 at the same position, which returns the lines after it to what they were.
        const QString difference = compareWithReference(text, {{middle, 0, "/*"},
                                                               {middle / 2, 0, "*/ \"x\" f("},
                                                               {middle, 2, QString()},
                                                               {middle / 3, 0, "R\"(\n"},
                                                               {middle / 3, 4, QString()}});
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
    // After a single turn most lines still wait with the old state when the comment is removed
    // again. The work in progress is then for a text that no longer exists, and the result must be
    // that of the original text.
    QTest::newRow("comment removed while catching up")
        << QVector<ScriptedEdit>{{0, 0, 0, "/*", 1}, {0, 0, 2, "", -1}};
    QTest::newRow("comment closed further down while catching up")
        << QVector<ScriptedEdit>{{0, 0, 0, "/*", 1}, {12000, 0, 0, "*/", 2}, {0, 2, 0, " x", 0}};
    QTest::newRow("scrolled while catching up")
        << QVector<ScriptedEdit>{{0, 0, 0, "/*", 1, 15000},
                                 {0, 0, 0, " ", 2, 14000},
                                 {0, 0, 0, "x", 0, 0},
                                 {14990, 0, 0, "*/", 1, 15000}};
    QTest::newRow("edits before, inside and after the waiting lines") << QVector<ScriptedEdit>{
        {0, 0, 0, "/*", 1},           {20000, 0, 0, "/*", 1}, {100, 0, 0, "*/", 1},
        {19990, 0, 0, "int a;\n", 0}, {5000, 0, 400, "", 1},  {2, 0, 0, "\n\n", 0},
        {23000, 3, 0, "*/ x /*", 1}};
    // Removes 200000 characters right after the comment was opened, with no turn between. The
    // lines that were next to be lexed disappear, so a remembered place must move with the edit or
    // be dropped.
    QTest::newRow("text removed across the first waiting line")
        << QVector<ScriptedEdit>{{0, 0, 0, "/*", 0}, {1, 0, 200000, "", -1}};
    QTest::newRow("a directive continued over the edit")
        << QVector<ScriptedEdit>{{0, 0, 0, "#define X \\", -1}, {0, 0, 0, "/*", 1}};
    QTest::newRow("a raw string opened and closed")
        << QVector<ScriptedEdit>{{10, 0, 0, "R\"x(", 1}, {9000, 0, 0, ")x\"", -1}};

    // Random edits at random lines, with the event loop turning now and then, and the view
    // moving.
    std::mt19937 random(4711);
    // Up to two turns follow each of the 40 edits, so most of them meet a highlighter that has not
    // caught up. One edit in three also scrolls. The fixed seed keeps the row the same from run to
    // run.
    auto pick = [&](int bound) {
        return static_cast<int>(random() % static_cast<unsigned>(bound));
    };
    const QStringList insertions{"/*",    "*/",   "\n",  "x", "#define \\", "\\", "\"",
                                 "// /*", "R\"(", ")\"", ""};
    QVector<ScriptedEdit> edits;
    for (int e = 0; e < 40; ++e)
        edits.append({pick(25000), pick(10), pick(4), insertions[pick(insertions.size())], pick(3),
                      pick(3) == 0 ? pick(25000) : -1});
    QTest::newRow("random edits") << edits;
}

void EditorTest::deferredRecolouringMatchesSynchronous()
{
    QFETCH(QVector<ScriptedEdit>, edits);

    QObject scope; // outlives the editor
    QTextDocument &document = *newPlainTextDocument(&scope);
    auto *highlighter = new Highlighter(&document);
    // Small steps, so that lines wait on any machine.
    highlighter->editBudgetNanoseconds = 500'000;
    highlighter->stepBudgetNanoseconds = 1'000'000;
    document.setPlainText(largeSourceWithoutBlockComments(25000));
    // The loading is finished before the spy is created further down, so the first signal it
    // records is one caused by the edits.
    QVERIFY(waitUntilUpToDate(*highlighter));
    CodeEditor editor;
    editor.resize(400, 300);
    editor.showDocument(&document);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QSignalSpy changes(highlighter, &Highlighter::upToDateChanged);

    bool first = true;
    for (const ScriptedEdit &edit : qAsConst(edits)) {
        apply(document, edit);
        // Opening a comment at the very top changes the state of all lines below, since the text
        // has no comment end. That cannot fit in half a millisecond, so the highlighter must say
        // once, with false, that it is behind.
        if (first && edit.inserted == QLatin1String("/*") && edit.line == 0) {
            // Too much to lex at once: the rest follows on later turns.
            QVERIFY(!highlighter->isUpToDate());
            QCOMPARE(changes.count(), 1);
            QCOMPARE(changes.first().first().toBool(), false);
        }
        first = false;
        if (edit.scrollTo >= 0)
            editor.verticalScrollBar()->setValue(edit.scrollTo);
        // A negative number waits for the end; otherwise the given number of turns is made, and 0
        // goes straight on to the next edit.
        if (edit.turns < 0)
            QVERIFY(waitUntilUpToDate(*highlighter));
        for (int turn = 0; turn < edit.turns; ++turn)
            QCoreApplication::processEvents();
    }
    QVERIFY(waitUntilUpToDate(*highlighter));
    QCoreApplication::processEvents();
    // Rows whose edits were lexed at once may have sent no signal. If there were signals, the last
    // one must say that the highlighter is up to date, or a listener would wait for good.
    if (!changes.isEmpty())
        QCOMPARE(changes.last().first().toBool(), true);

    QString difference = differenceFromSynchronous(document);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    difference = shownBlocksColoured(editor, *highlighter);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The single-edit row opens a comment at the top and never closes it, so the last line must be
    // inside it. This would notice a comparison that passes because both sides stopped early.
    if (edits.size() == 1)
        QVERIFY(Highlighter::endsInsideComment(document.lastBlock()));
}

void EditorTest::onlyShownLinesGetColours()
{
    QObject scope; // outlives the editor
    CodeEditor editor;
    editor.resize(400, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    // Loaded as a file is: the highlighter first, then the text. Nobody shows it: every
    // line is lexed, none coloured.
    QTextDocument &document = *newPlainTextDocument(&scope);
    auto *highlighter = new Highlighter(&document);
    document.setPlainText(largeSourceWithoutBlockComments(6000));
    QVERIFY(waitUntilUpToDate(*highlighter));
    // Lexed and coloured are two things: after waiting, the last block has a state, but without an
    // editor no block has formats in its layout. The colours of a large file are thus not kept for
    // lines nobody sees.
    QCOMPARE(colouredBlockCount(document), 0);
    QVERIFY(document.lastBlock().userState() >= 0);

    // Shown: the lines in view and a screenful before and after them, no others.
    editor.showDocument(&document);
    QCOMPARE(highlighter->editor(), &editor);
    QCoreApplication::processEvents();
    QString difference = shownBlocksColoured(editor, *highlighter);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // At most a block per line of the view's height, and two more (a line may wrap), three
    // times.
    const int screen = editor.viewport()->height() / editor.fontMetrics().lineSpacing() + 3;
    // The limit is three screens of blocks: the view and one before and after it. At the top of
    // the document there is nothing before the view, so the real number is lower.
    QVERIFY(colouredBlockCount(document) <= 3 * screen);

    // Scrolled to the middle, those lines come in; the ones in between never were shown.
    editor.verticalScrollBar()->setValue(3000);
    QCoreApplication::processEvents();
    difference = shownBlocksColoured(editor, *highlighter);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(colouredBlockCount(document) <= 6 * screen);
    // Half a screen below the last visible line is already coloured, so a short scroll meets
    // finished lines. Block 1500, halfway along the jump, was in neither view and must have no
    // colours.
    QVERIFY(hasColours(document.findBlockByNumber(shownBlocks(editor).second + screen / 2)));
    QVERIFY(!hasColours(document.findBlockByNumber(1500)));

    // An edit keeps the colours of every coloured line right, in view or not.
    QTextCursor(&document).insertText(QStringLiteral("/*"));
    QVERIFY(waitUntilUpToDate(*highlighter));
    QCoreApplication::processEvents();
    QVERIFY(hasColours(document.firstBlock()));
    QVERIFY(colouredAsComment(document.findBlockByNumber(1)));
    difference = differenceFromSynchronous(document);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void EditorTest::linesColouredInAPartialPaintAreRepainted()
{
    CodeEditor editor;
    editor.setPlainText(QStringLiteral("int a;\n").repeated(40));
    editor.resize(400, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // Uses up the paints still pending from showing the window. Otherwise one of them could
    // repaint the whole view later and hide a missing update.
    QCoreApplication::processEvents();
    const QTextBlock last =
        editor.cursorForPosition(QPoint(0, editor.viewport()->height() - 1)).block();
    QVERIFY(last.blockNumber() > 5);

    // Before the highlighter's first turn, a paint of one corner colours every line in view;
    // the rest of the view is painted again for them.
    new Highlighter(editor.document());
    // Paints immediately, without a turn of the event loop, and just 4 by 4 pixels. The last
    // visible line gets its formats during this paint although its own pixels are not part of it,
    // so it needs another paint to show them.
    editor.viewport()->repaint(QRect(0, 0, 4, 4));
    QVERIFY(hasColours(last));
    const auto keywordOnScreen = [&] {
        const QImage image = editor.window()
                                 ->windowHandle()
                                 ->screen()
                                 ->grabWindow(editor.window()->winId())
                                 .toImage();
        const QRect row = editor.cursorRect(QTextCursor(last))
                              .translated(editor.viewport()->mapTo(editor.window(), QPoint(0, 0)));
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left(); x < row.left() + 40; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Accepts the dark blue of keywords, (0, 0, 128), and not black text, whose blue
                // is too low. The screen is grabbed instead of the widget, because grabbing the
                // widget would paint it and so hide the very thing the test looks for.
                if (pixel.blue() > 90 && pixel.red() < 60 && pixel.green() < 60)
                    return true;
            }
        }
        return false;
    };
    QTRY_VERIFY(keywordOnScreen());
}

void EditorTest::editorKeepsLineLayoutsOfRecentDocumentsOnly()
{
    QObject scope; // outlives the editor
    CodeEditor editor;
    editor.resize(400, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    const QString text = largeSourceWithoutBlockComments(300);
    QVector<QTextDocument *> documents;
    QVector<Highlighter *> highlighters;
    for (int i = 0; i < 4; ++i) {
        documents << newPlainTextDocument(&scope);
        highlighters << new Highlighter(documents.last());
        documents.last()->setPlainText(text);
        // Starts each document as unmodified, so that isModified() further down reflects the
        // inserted line and undoing that one edit can bring it back to unmodified.
        documents.last()->setModified(false);
        QVERIFY(waitUntilUpToDate(*highlighters.last()));
    }
    // A layout of another kind is the document's own choice.
    class OtherLayout : public QPlainTextDocumentLayout
    {
    public:
        using QPlainTextDocumentLayout::QPlainTextDocumentLayout;
    };
    // The class above has no Q_OBJECT, so its meta-object is that of QPlainTextDocumentLayout and
    // only the C++ type tells the two apart. An editor that replaced layouts by a qobject_cast
    // alone would take this one for its own kind.
    QTextDocument &other = *new QTextDocument(&scope);
    auto *otherLayout = new OtherLayout(&other);
    other.setDocumentLayout(otherLayout);
    other.setPlainText(text);

    QTextDocument &first = *documents[0];
    editor.showDocument(&first);
    QCoreApplication::processEvents();
    QTextCursor(&first).insertText(QStringLiteral("int edited;\n"));
    QVERIFY(first.isModified());
    QVERIFY(hasColours(first.firstBlock()));
    const QAbstractTextDocumentLayout *firstLayout = first.documentLayout();

    // Two documents shown since: the first keeps its layout and its colours.
    editor.showDocument(&other);
    editor.showDocument(documents[1]);
    QCOMPARE(first.documentLayout(), firstLayout);
    QVERIFY(hasColours(first.firstBlock()));

    // Three: it gets a new one once the new document is painted, and its lines lose their
    // layouts and colours, nothing else.
    editor.showDocument(documents[2]);
    // Still the old layout right after the switch: the release waits for the event loop, so that
    // the new document can be painted first. The turn that follows carries it out.
    QCOMPARE(first.documentLayout(), firstLayout);
    QCoreApplication::processEvents();
    QVERIFY(first.documentLayout() != firstLayout);
    QVERIFY(qobject_cast<QPlainTextDocumentLayout *>(first.documentLayout()));
    QCOMPARE(colouredBlockCount(first), 0);
    QVERIFY(first.firstBlock().layout()->formats().isEmpty());
    // Changing the layout is no edit. The modified flag, the undo history, the text and the lexed
    // states all have to survive it, and only what can be made again is given up.
    QVERIFY(first.isModified());
    QVERIFY(first.isUndoAvailable());
    QVERIFY(highlighters[0]->isUpToDate());
    QCOMPARE(first.toPlainText(), QStringLiteral("int edited;\n") + text);
    editor.showDocument(documents[3]);
    QCoreApplication::processEvents();
    // Three documents have been shown since this one as well, so it would be due to lose its
    // layout. It keeps it because the layout is not of the kind the editor creates.
    QCOMPARE(other.documentLayout(), otherLayout);

    // Shown again, its lines in view get their colours back. A document shown again before
    // it lost its layout keeps it; one more switch without a turn between drops the layouts
    // waiting to go at once.
    editor.showDocument(&first);
    // Traces the two special cases. Showing the first document makes documents[1] due, as three
    // others came after it, but it is shown again before a turn and is spared. That makes
    // documents[2] due, and the next switch drops its layout at once.
    const QAbstractTextDocumentLayout *secondLayout = documents[1]->documentLayout();
    const QAbstractTextDocumentLayout *thirdLayout = documents[2]->documentLayout();
    editor.showDocument(documents[1]);
    QCOMPARE(documents[2]->documentLayout(), thirdLayout);
    editor.showDocument(&first);
    QVERIFY(documents[2]->documentLayout() != thirdLayout);
    QCoreApplication::processEvents();
    QCOMPARE(documents[1]->documentLayout(), secondLayout);
    const QString difference = shownBlocksColoured(editor, *highlighters[0]);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(formatAt(first.firstBlock().layout()->formats(), 0), highlighters[0]->keywordFormat);
    first.undo();
    QVERIFY(!first.isModified());
    QCOMPARE(first.toPlainText(), text);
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

    // Both documents are declared before the editor and are therefore destroyed after it, so the
    // editor does not outlive a document it shows.
    QTextDocument given;
    given.setDocumentLayout(new QPlainTextDocumentLayout(&given));
    QTextDocument other;
    other.setDocumentLayout(new QPlainTextDocumentLayout(&other));
    CodeEditor editor;
    if (!editorsOwnDocument)
        editor.setDocument(&given);
    QTextDocument &document = *editor.document();
    auto *highlighter = new Highlighter(&document);
    highlighter->editBudgetNanoseconds = 300'000;
    highlighter->stepBudgetNanoseconds = 300'000;
    // setDocument() is the plain Qt call and tells the highlighter nothing, so the test names the
    // editor itself. For the editor's own document the highlighter has to find the editor without
    // help, which the next line checks for both rows.
    if (!editorsOwnDocument)
        highlighter->setEditor(&editor);
    QCOMPARE(highlighter->editor(), &editor);
    document.setPlainText(largeSourceWithoutBlockComments(30000));
    QVERIFY(waitUntilUpToDate(*highlighter));
    editor.resize(400, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.verticalScrollBar()->setValue(24000);
    QCoreApplication::processEvents();
    const QTextBlock firstVisible = editor.cursorForPosition(QPoint(0, 0)).block();
    // The scroll bar counts rows of wrapped text, while blocks are counted here, so the first
    // visible block may have a lower number than 24000; the check leaves room for that.
    QVERIFY(firstVisible.blockNumber() >= 23000);
    QVERIFY(hasColours(firstVisible));

    // An edit far above the view: the lines in view get their colours as soon as they are
    // lexed, while the lines after them still wait; the lines in between get none.
    QTextCursor(&document).insertText(QStringLiteral("/*"));
    QVERIFY(!highlighter->isUpToDate());
    // Turn by turn (a turn is one step of at least a few lines), until the lines in view
    // have their colours or, failing that, the highlighter has caught up.
    for (int turn = 0; turn < document.blockCount() && !colouredAsComment(firstVisible) &&
                       !highlighter->isUpToDate();
         ++turn)
        QCoreApplication::processEvents();
    // The visible line is a comment now although the highlighter is still behind. Together these
    // two show that the colours came before the end of the work and not with it.
    QVERIFY(colouredAsComment(firstVisible));
    QVERIFY(!highlighter->isUpToDate());
    // A line between the edit and the view: its state already says that it ends inside the
    // comment, since the lines in view could not be lexed without it, yet it has no colours
    // because it was not in view.
    QTextBlock between = document.findBlockByNumber(firstVisible.blockNumber() - 1000);
    QVERIFY(Highlighter::endsInsideComment(between));
    QVERIFY(!hasColours(between));

    // Shown no more, the document is still brought up to date.
    if (!editorsOwnDocument) {
        editor.setDocument(&other);
        // The highlighter drops the editor as soon as that shows another document. What is left to
        // lex is then finished with no view to give first place to.
        QCOMPARE(highlighter->editor(), nullptr);
    }
    QVERIFY(waitUntilUpToDate(*highlighter));
    QVERIFY(Highlighter::endsInsideComment(document.lastBlock()));
    const QString difference = differenceFromSynchronous(document);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    if (!editorsOwnDocument)
        return;

    // The lines in between come into view coloured.
    editor.verticalScrollBar()->setValue(between.firstLineNumber());
    QCoreApplication::processEvents();
    QVERIFY(colouredAsComment(between));
}

void EditorTest::anEditInViewIsColouredWhileLinesAboveWait()
{
    CodeEditor editor;
    auto *highlighter = new Highlighter(editor.document());
    // The smallest budgets in this file: the line near 20000 must still be unlexed when the text
    // is typed into it, right after the edit at the top.
    highlighter->editBudgetNanoseconds = 100'000;
    highlighter->stepBudgetNanoseconds = 100'000;
    editor.setPlainText(largeSourceWithoutBlockComments(30000));
    editor.resize(400, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QVERIFY(waitUntilUpToDate(*highlighter));
    editor.verticalScrollBar()->setValue(20000);
    QCoreApplication::processEvents();

    QTextCursor(editor.document()).insertText(QStringLiteral("/*"));
    QVERIFY(!highlighter->isUpToDate());
    // Typed in view before the lines above are lexed: coloured at once, as the state above
    // it stands, and as a comment once that is known.
    QTextBlock typed = editor.cursorForPosition(QPoint(0, 0)).block().next();
    QTextCursor(typed).insertText(QStringLiteral("float f; "));
    QVERIFY(!highlighter->isUpToDate());
    // Checked with no turn of the event loop in between, so the colour was set by the edit itself.
    // "float" is a keyword by the old state above the line; once the comment from the top has
    // arrived there, the same line must be red as a whole.
    QCOMPARE(formatAt(typed.layout()->formats(), 0), highlighter->keywordFormat);
    QVERIFY(waitUntilUpToDate(*highlighter));
    QCoreApplication::processEvents();
    QVERIFY(colouredAsComment(typed));
    const QString difference = differenceFromSynchronous(*editor.document());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void EditorTest::typingWhileCatchingUpIsOneEdit()
{
    // Keys typed into the editor while the lines below still wait: the colouring is no
    // edit, so the typing stays one undo step and undoing it leaves the file unmodified.
    CodeEditor editor;
    auto *highlighter = new Highlighter(editor.document());
    highlighter->editBudgetNanoseconds = 300'000;
    const QString text = largeSourceWithoutBlockComments(25000);
    editor.setPlainText(text);
    editor.resize(400, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.moveCursor(QTextCursor::Start);
    QVERIFY(waitUntilUpToDate(*highlighter));

    QTest::keyClicks(&editor, QStringLiteral("/*"));
    QVERIFY(!highlighter->isUpToDate());
    for (const QChar c : QStringLiteral(" note")) {
        // One turn between the keys lets the highlighter set formats while the typing is under
        // way. If that counted as a document change, it would split the undo step or mark the
        // document as modified.
        QCoreApplication::processEvents();
        QTest::keyClicks(&editor, QString(c));
    }
    QVERIFY(waitUntilUpToDate(*highlighter));
    QVERIFY(Highlighter::endsInsideComment(editor.document()->lastBlock()));
    QString difference = differenceFromSynchronous(*editor.document());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(colouredAsComment(editor.document()->firstBlock()));
    QVERIFY(editor.document()->isModified());

    editor.undo();
    QCOMPARE(editor.toPlainText(), text);
    QVERIFY(!editor.document()->isModified());
    QVERIFY(waitUntilUpToDate(*highlighter));
    difference = differenceFromSynchronous(*editor.document());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void EditorTest::aFilledDocumentIsLexedOverTurns()
{
    // A highlighter put on a document that has text already, as when a file is loaded
    // before it gets one.
    QTextDocument document;
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    document.setPlainText(largeSourceWithoutBlockComments(25000));
    auto *highlighter = new Highlighter(&document);
    // The constructor does not lex the text itself, so putting a highlighter on a large document
    // does not block. It reports at once that it is behind.
    QVERIFY(!highlighter->isUpToDate());
    QVERIFY(waitUntilUpToDate(*highlighter));
    const QString difference = differenceFromSynchronous(document);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    // A small one too, and an empty one needs nothing.
    QTextDocument small;
    small.setPlainText(QStringLiteral("int x = 0x1F; // hex"));
    Highlighter smallHighlighter(&small);
    QVERIFY(waitUntilUpToDate(smallHighlighter));
    const auto ranges = smallHighlighter.formatsOf(small.firstBlock());
    // Column 0 is the keyword "int" and column 8 the start of 0x1F. The line comment ends with the
    // line, so nothing is left open and the state is 0, not -1.
    QCOMPARE(formatAt(ranges, 0), smallHighlighter.keywordFormat);
    QCOMPARE(formatAt(ranges, 8), smallHighlighter.numberFormat);
    QCOMPARE(small.firstBlock().userState(), 0);
    QTextDocument empty;
    QVERIFY(Highlighter(&empty).isUpToDate());
}

void EditorTest::catchingUpEndsWithTheHighlighterOrItsDocument()
{
    const QString text = largeSourceWithoutBlockComments(25000);
    CodeEditor editor;
    editor.resize(400, 300);

    // The highlighter goes first: its colours go with it, and edits afterwards are plain.
    auto *document = newPlainTextDocument();
    auto *highlighter = new Highlighter(document);
    highlighter->editBudgetNanoseconds = 300'000;
    document->setPlainText(text);
    editor.showDocument(document);
    // Right after showDocument(), without a turn, the first line already has its colours, so the
    // check that they disappear later has something to start from.
    QVERIFY(!document->firstBlock().layout()->formats().isEmpty());
    QTextCursor(document).insertText(QStringLiteral("/*"));
    QVERIFY(!highlighter->isUpToDate());
    // Deleted while lines still wait. The turn after it would run a step that was queued earlier,
    // and the formats in the layouts and the colour flags in the states must both be gone.
    delete highlighter;
    QCOMPARE(Highlighter::of(document), nullptr);
    QCoreApplication::processEvents();
    QVERIFY(document->firstBlock().layout()->formats().isEmpty());
    QCOMPARE(colouredBlockCount(*document), 0);
    QTextCursor(document).insertText(QStringLiteral("int "));
    QCoreApplication::processEvents();
    QVERIFY(document->firstBlock().layout()->formats().isEmpty());
    // The editor has to let go of the document before that is deleted. The replacement belongs to
    // the editor and is deleted with it.
    editor.showDocument(newPlainTextDocument(&editor));
    delete document;

    // The document goes first and takes its highlighter along.
    document = newPlainTextDocument();
    // A QPointer becomes null when its object is destroyed, which is how the test sees that
    // deleting the document deleted the highlighter too. The turn at the end gives a step still
    // queued for it the chance to show up.
    QPointer<Highlighter> watched = new Highlighter(document);
    watched->editBudgetNanoseconds = 300'000;
    document->setPlainText(text);
    QTextCursor(document).insertText(QStringLiteral("/*"));
    QVERIFY(!watched->isUpToDate());
    delete document;
    QVERIFY(watched.isNull());
    QCoreApplication::processEvents();
}

// Supplies main() with a QApplication, which widgets need. The moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(EditorTest)
#include "tst_editor.moc"

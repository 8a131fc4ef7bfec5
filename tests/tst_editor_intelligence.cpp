// The editor's side of code intelligence: diagnostics, hover, go to definition and the
// completion list, driven as the window drives them and as a user types.
#include "codeeditor.h"
#include "completionpopup.h"

#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTextBlock>
#include <QToolTip>
#include <QWindow>
#include <QtTest>

// Drives a CodeEditor without a language server: the tests hand it diagnostics, hover texts and
// completion lists directly, and QSignalSpy objects catch the requests it sends out. Results are
// read back from extra selections, tooltips, the document's text and, for the gutter, the pixels
// on screen. Lines and columns count from 1, and a range's end column lies just past its last
// character, so {3, 13, 3, 14} is one character. Tests that need real geometry or painting show
// the editor and wait for its exposure first; the others work on an editor that is not shown.
Q_DECLARE_METATYPE(CXCodeDiagnostic::Severity)

namespace {
// Compared for exact equality with underline colours or grabbed pixels, so a change of shade in
// the editor has to be made here too.
const QColor errorRed(0xC8, 0x10, 0x10);
const QColor warningAmber(0xE0, 0x90, 0x00);
const QColor breakpointPink(0xF0, 0x50, 0x50);

// The path is the same for all diagnostics, as they go straight to one editor and no test here
// reads it back.
CXCodeDiagnostic diagnostic(CXTextRange range, CXCodeDiagnostic::Severity severity,
                            const QString &message)
{
    CXCodeDiagnostic result;
    result.filePath = QStringLiteral("/p/main.cpp");
    result.range = range;
    result.severity = severity;
    result.message = message;
    return result;
}

// filterText is set to the text that will be inserted, not to the label, so "length() const" goes
// in with "length" as the word to match against typing.
CXCompletionItem item(CXCompletionItem::Kind kind, const QString &label, const QString &detail,
                      const QString &newText, CXTextRange range)
{
    CXCompletionItem result;
    result.kind = kind;
    result.label = label;
    result.detail = detail;
    result.filterText = newText;
    result.textEdit = CXTextEdit{range, newText};
    return result;
}

// Asks for plain QWidget children and picks the gutter out with dynamic_cast, which needs no
// Q_OBJECT in LineNumberArea. Null when the editor has no such child.
LineNumberArea *gutterOf(const CodeEditor &editor)
{
    for (QWidget *child : editor.findChildren<QWidget *>())
        if (auto *gutter = dynamic_cast<LineNumberArea *>(child))
            return gutter;
    return nullptr;
}

// The lines whose gutter row shows colour in the mark's strip at the gutter's left edge
// (or, with a wider strip, in the columns from that edge).
QList<int> markedRows(CodeEditor &editor, const QColor &colour, int columns = 3)
{
    // The picture comes from the screen, not from a fresh render, so the window must be exposed
    // and a change is seen only after its repaint. Callers therefore poll with QTRY_COMPARE after
    // changing marks.
    LineNumberArea *gutter = gutterOf(editor);
    const QImage image =
        editor.window()->windowHandle()->screen()->grabWindow(editor.window()->winId()).toImage();
    // The image covers the whole window, so the gutter's corner is mapped into it. Rows take their
    // y from cursorRect, which is in viewport coordinates; this relies on the gutter and the
    // viewport starting at the same height.
    const QPoint origin = gutter->mapTo(editor.window(), QPoint(0, 0));
    QList<int> rows;
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
        const QRect row = editor.cursorRect(QTextCursor(block));
        bool found = false;
        // One pixel of exactly this colour is enough to mark the row; a blended edge pixel does
        // not count.
        for (int y = row.top(); y <= row.bottom() && !found; ++y)
            for (int x = 0; x < columns && !found; ++x)
                found = image.pixelColor(origin + QPoint(x, y)) == colour;
        if (found)
            rows << block.blockNumber() + 1;
    }
    return rows;
}

// The middle of the character at line and column, in viewport coordinates.
QPoint pointAt(const CodeEditor &editor, int line, int column)
{
    // A character spans from its own cursor position to the next one, so column + 1 must still
    // exist on the line. For the last character that is the line's end: column 9 for the ";" at
    // column 8 of "Point p;".
    const QRect left = editor.cursorRect(editor.cursorAt(line, column));
    const QRect right = editor.cursorRect(editor.cursorAt(line, column + 1));
    return {(left.left() + right.left()) / 2, left.center().y()};
}

// Sends the tooltip event itself instead of moving the pointer and waiting for Qt's delay.
// sendEvent returns after the editor has handled it, so signals raised in the handler are already
// in the spies.
void restMouse(CodeEditor &editor, const QPoint &point)
{
    QHelpEvent event(QEvent::ToolTip, point, editor.viewport()->mapToGlobal(point));
    QApplication::sendEvent(editor.viewport(), &event);
}

QString shownToolTip()
{
    // A hidden tip counts as no text, so callers can compare the text without a separate
    // visibility check.
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

void placeCursor(CodeEditor &editor, int line, int column)
{
    editor.setTextCursor(editor.cursorAt(line, column));
}
} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the rows for
// the slot of the same name, which then runs once for each row; initTestCase runs once at the
// start, and cleanup after every test function or row, also after a failed one.
class EditorIntelligenceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void diagnosticsUnderlineTheirRange_data();
    void diagnosticsUnderlineTheirRange();
    void diagnosticsFollowEditsButNotAnotherDocument();
    void diagnosticsMarkTheGutter();
    void restingOnADiagnosticShowsItsMessage();
    void hoverAsksAndShowsTheAnswerWhereTheMouseRests();
    void ctrlClickAsksForTheDefinition();

    void completionTriggers_data();
    void completionTriggers();
    void completionListShowsFiltersAndInserts_data();
    void completionListShowsFiltersAndInserts();
    void completionListClosesAndMoves();
    void completionAppliesAdditionalEditsAsOneStep();
    void completionIgnoresAnAnswerForAnotherPlace();
    void completionAsksAgainWhileTheListIsIncomplete();
    void completionRanksPrefixMatchesFirst();
};

void EditorIntelligenceTest::initTestCase()
{
    // A tooltip shows as it is asked for, not at the end of a fade or a scroll: whether one
    // was shown is then known when the call that would show it returns.
    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, false);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
}

void EditorIntelligenceTest::cleanup()
{
    // The tooltip belongs to the application, not to one editor, so one left up by a test could be
    // taken for the next test's result.
    QToolTip::hideText();
}

void EditorIntelligenceTest::diagnosticsUnderlineTheirRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<CXCodeDiagnostic>("given");
    // The text expected under the wave; an empty string means that no underline may appear.
    QTest::addColumn<QString>("underlined");

    using Severity = CXCodeDiagnostic::Severity;
    const QString plain = QStringLiteral("int main()\n{\n    int x = ;\n}\n");
    QTest::newRow("an error") << plain
                              << diagnostic({3, 13, 3, 14}, Severity::Error, "Expected expression")
                              << QStringLiteral(";");
    QTest::newRow("a warning over a word")
        << plain << diagnostic({3, 9, 3, 10}, Severity::Warning, "Unused variable 'x'")
        << QStringLiteral("x");
    // "é" is one UTF-16 unit, the emoji two; the ";" is at column 32 of the line.
    QTest::newRow("after an accented letter and an emoji")
        << QStringLiteral("const char *s = \"é😀\"; int x = ;\n")
        << diagnostic({1, 32, 1, 33}, Severity::Error, "Expected expression")
        << QStringLiteral(";");
    // Start and end are equal here, which would select nothing, so the editor has to widen the
    // range to the "x" at column 9.
    QTest::newRow("a bare position: the character there")
        << plain << diagnostic({3, 9, 3, 9}, Severity::Error, "here") << QStringLiteral("x");
    // "int main()" has ten characters, so column 11 is the line's end with nothing to its right,
    // and the range widens backwards to the ")" at column 10.
    QTest::newRow("a bare position at a line's end: the character before")
        << plain << diagnostic({1, 11, 1, 11}, Severity::Error, "expected ';'")
        << QStringLiteral(")");
    QTest::newRow("over two lines") << plain << diagnostic({2, 1, 3, 8}, Severity::Error, "two")
                                    << QStringLiteral("{\u2029    int");
    QTest::newRow("information is not shown")
        << plain << diagnostic({3, 9, 3, 10}, Severity::Information, "note") << QString();
    QTest::newRow("a hint is not shown")
        << plain << diagnostic({3, 9, 3, 10}, Severity::Hint, "hint") << QString();
    QTest::newRow("past the end of the text")
        << plain << diagnostic({40, 1, 40, 2}, Severity::Error, "gone") << QString();
}

void EditorIntelligenceTest::diagnosticsUnderlineTheirRange()
{
    QFETCH(QString, text);
    QFETCH(CXCodeDiagnostic, given);
    QFETCH(QString, underlined);

    CodeEditor editor;
    editor.setPlainText(text);
    editor.setDiagnostics({given});
    const QList<QTextEdit::ExtraSelection> selections = editor.diagnosticSelections();
    if (underlined.isEmpty()) {
        QVERIFY(selections.isEmpty());
        return;
    }
    QCOMPARE(selections.size(), 1);
    const QTextEdit::ExtraSelection &selection = selections.first();
    QCOMPARE(selection.cursor.selectedText(), underlined);
    QCOMPARE(selection.format.underlineStyle(), QTextCharFormat::WaveUnderline);
    QCOMPARE(selection.format.underlineColor(),
             given.severity == CXCodeDiagnostic::Severity::Error ? errorRed : warningAmber);
    QCOMPARE(selection.format.toolTip(), given.message);
    // They are the editor's extra selections, next to the current line's.
    const QList<QTextEdit::ExtraSelection> all = editor.extraSelections();
    // QTextCursor's equality compares positions, so the wave underline is checked as well to tell
    // this selection from the current line's highlight.
    QVERIFY(std::any_of(all.cbegin(), all.cend(), [&](const QTextEdit::ExtraSelection &shown) {
        return shown.cursor == selection.cursor &&
               shown.format.underlineStyle() == QTextCharFormat::WaveUnderline;
    }));
}

void EditorIntelligenceTest::diagnosticsFollowEditsButNotAnotherDocument()
{
    CodeEditor editor;
    editor.setPlainText(QStringLiteral("int a;\nint b = ;\n"));
    editor.setDiagnostics(
        {diagnostic({2, 9, 2, 10}, CXCodeDiagnostic::Severity::Error, "Expected expression")});
    QCOMPARE(editor.diagnosticMessagesAtLine(2), QStringLiteral("Expected expression"));

    // Typing above moves the underline with its text.
    QTextCursor top(editor.document());
    top.insertText(QStringLiteral("// comment\n"));
    QCOMPARE(editor.diagnosticSelections().first().cursor.block().blockNumber(), 2);
    QCOMPARE(editor.diagnosticSelections().first().cursor.selectedText(), QStringLiteral(";"));
    QCOMPARE(editor.diagnosticMessagesAtLine(3), QStringLiteral("Expected expression"));
    QVERIFY(editor.diagnosticMessagesAtLine(2).isEmpty());

    // Another document shown in the editor carries none of them; showing it leaves the
    // first one, with its underlines and execution line, intact.
    editor.setExecutionLine(2);
    QTextDocument other;
    // QPlainTextEdit needs a document with this layout and does not accept one with the default
    // layout.
    other.setDocumentLayout(new QPlainTextDocumentLayout(&other));
    other.setPlainText(QStringLiteral("int c;\nint d;\nint e;\n"));
    // A QPointer turns null when its object is deleted, so the later QVERIFY(first) proves that
    // switching documents left the first one alive.
    QPointer<QTextDocument> first = editor.document();
    editor.setDocument(&other);
    QVERIFY(editor.diagnosticSelections().isEmpty());
    QVERIFY(editor.diagnosticMessagesAtLine(3).isEmpty());
    const QList<QTextEdit::ExtraSelection> shown = editor.extraSelections();
    QVERIFY(std::none_of(shown.cbegin(), shown.cend(), [](const QTextEdit::ExtraSelection &s) {
        return s.format.underlineStyle() == QTextCharFormat::WaveUnderline;
    }));
    QVERIFY(first);
    // The underline must come back without a new setDiagnostics call. Going back also means the
    // editor no longer shows "other", which is destroyed before it at the end of the test.
    editor.setDocument(first);
    QCOMPARE(editor.diagnosticSelections().size(), 1);
}

void EditorIntelligenceTest::diagnosticsMarkTheGutter()
{
    CodeEditor editor;
    QStringList lines;
    for (int i = 1; i <= 12; ++i)
        lines << QStringLiteral("int v%1 = %1;").arg(i);
    editor.setPlainText(lines.join('\n'));
    editor.resize(300, 400);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // Taken before there are marks, to compare with the width once errors, warnings and a
    // breakpoint are shown.
    const int width = editor.lineNumberAreaWidth();

    using Severity = CXCodeDiagnostic::Severity;
    editor.setDiagnostics({diagnostic({2, 5, 2, 7}, Severity::Error, "e"),
                           diagnostic({5, 5, 5, 7}, Severity::Warning, "w"),
                           diagnostic({11, 5, 11, 7}, Severity::Warning, "w"),
                           diagnostic({11, 9, 11, 10}, Severity::Error, "e")});
    // Painting happens in the event loop, so the first check polls. Once red has been seen the
    // marks are painted, and amber is checked without waiting.
    QTRY_COMPARE(markedRows(editor, errorRed), (QList<int>{2, 11}));
    QCOMPARE(markedRows(editor, warningAmber), QList<int>{5});
    // On a breakpoint's mark too, once the gutter shows that mark.
    editor.setBreakpointLines({2});
    // The whole gutter width is searched, as the breakpoint's mark is not bound to the narrow
    // strip at the edge. Waiting for pink first makes sure the red check that follows looks at the
    // repainted gutter.
    QTRY_COMPARE(markedRows(editor, breakpointPink, gutterOf(editor)->width()), QList<int>{2});
    QCOMPARE(markedRows(editor, errorRed), (QList<int>{2, 11}));
    // The gutter keeps its width.
    QCOMPARE(editor.lineNumberAreaWidth(), width);

    editor.setDiagnostics({});
    QTRY_COMPARE(markedRows(editor, errorRed), QList<int>{});
    QCOMPARE(markedRows(editor, warningAmber), QList<int>{});
}

void EditorIntelligenceTest::restingOnADiagnosticShowsItsMessage()
{
    CodeEditor editor;
    editor.setPlainText(QStringLiteral("int main()\n{\n    int x = ;\n}\n"));
    editor.resize(400, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.setDiagnostics(
        {diagnostic({3, 13, 3, 14}, CXCodeDiagnostic::Severity::Error, "Expected expression")});

    restMouse(editor, pointAt(editor, 3, 13));
    QTRY_VERIFY(shownToolTip().contains("Expected expression"));
    QToolTip::hideText();
    // hideText() may take the tip down after a short delay, so the test waits until it is gone;
    // otherwise the next check could read the old text.
    QTRY_VERIFY(!QToolTip::isVisible());

    // Off the underline: nothing. The editor answers a rest at once (a tooltip shows as it
    // is handled), and asks for the word's hover there as it finishes.
    QSignalSpy asked(&editor, &CodeEditor::hoverRequested);
    restMouse(editor, pointAt(editor, 3, 5));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first(), (QVariantList{3, 5}));
    QVERIFY(!shownToolTip().contains("Expected expression"));

    // The gutter's mark says the same.
    LineNumberArea *gutter = gutterOf(editor);
    const QPoint row(1, editor.cursorRect(editor.cursorAt(3, 1)).center().y());
    QHelpEvent event(QEvent::ToolTip, row, gutter->mapToGlobal(row));
    QApplication::sendEvent(gutter, &event);
    QTRY_COMPARE(shownToolTip(), QStringLiteral("Expected expression"));
}

void EditorIntelligenceTest::hoverAsksAndShowsTheAnswerWhereTheMouseRests()
{
    CodeEditor editor;
    editor.setPlainText(QStringLiteral("Point p;\nint x = p.length();\n"));
    editor.resize(400, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QSignalSpy asked(&editor, &CodeEditor::hoverRequested);

    restMouse(editor, pointAt(editor, 1, 7));
    QCOMPARE(asked.size(), 1);
    // The position asked for is the one under the mouse. Below, resting on the "e" of "length"
    // gives column 12, not the word's start at 11.
    QCOMPARE(asked.first(), (QVariantList{1, 7}));
    editor.showHover(1, 7, QStringLiteral("variable p\n\nType: Point<int>"));
    // The answer is plain text but the tip is rich text, so "<" and ">" must arrive escaped;
    // unescaped, "<int>" would be read as a tag and vanish.
    QTRY_VERIFY(shownToolTip().contains("Type: Point&lt;int&gt;"));
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());

    // An answer for a place the mouse no longer rests on is not shown: an answer shows, or
    // not, as it is given (see initTestCase).
    restMouse(editor, pointAt(editor, 2, 12));
    QCOMPARE(asked.last(), (QVariantList{2, 12}));
    editor.showHover(1, 7, QStringLiteral("variable p"));
    QVERIFY(!QToolTip::isVisible());
    // The move ends the rest at 2, 12. The answer that follows matches the last request, yet it
    // must be dropped because the mouse has left.
    QMouseEvent away(QEvent::MouseMove, pointAt(editor, 1, 1), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &away);
    editor.showHover(2, 12, QStringLiteral("int length() const"));
    QVERIFY(!QToolTip::isVisible());
    // The same answer for where the mouse rests shows at once.
    restMouse(editor, pointAt(editor, 2, 12));
    editor.showHover(2, 12, QStringLiteral("int length() const"));
    QVERIFY(QToolTip::isVisible());
    QVERIFY(shownToolTip().contains("int length() const"));
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());

    // Past the end of a line, and on punctuation, nothing is asked.
    const int before = static_cast<int>(asked.size());
    // Column 9 is the end of "Point p;", and 40 pixels further right is clear of any character.
    const QRect end = editor.cursorRect(editor.cursorAt(1, 9));
    restMouse(editor, QPoint(end.right() + 40, end.center().y()));
    restMouse(editor, pointAt(editor, 1, 8));
    QCOMPARE(asked.size(), before);
}

void EditorIntelligenceTest::ctrlClickAsksForTheDefinition()
{
    CodeEditor editor;
    editor.setPlainText(QStringLiteral("Point p;\nint x = p.length();\n"));
    editor.resize(400, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QSignalSpy asked(&editor, &CodeEditor::definitionRequested);

    // A plain click on the same word must ask nothing; this sets the Ctrl click apart.
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(editor, 2, 13));
    QCOMPARE(asked.size(), 0);
    // Clicks one pixel inside the character's left edge, not in its middle. A click puts the text
    // cursor at the nearer side of a character, and from the middle that could be column 14
    // instead of 13.
    const QRect at = editor.cursorRect(editor.cursorAt(2, 13));
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(at.left() + 1, at.center().y()));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first(), (QVariantList{2, 13}));
    QCOMPARE(editor.cursorLine(), 2);
    QCOMPARE(editor.cursorColumn(), 13);
    QVERIFY(!editor.textCursor().hasSelection());
}

void EditorIntelligenceTest::completionTriggers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("asks");

    QTest::newRow("member") << QStringLiteral("p.") << true;
    // keyClicks sends one key at a time, so the single request expected also shows that the "-"
    // before the ">" asked nothing. The same goes for the first colon of "std::".
    QTest::newRow("member through a pointer") << QStringLiteral("p->") << true;
    QTest::newRow("scope") << QStringLiteral("std::") << true;
    QTest::newRow("minus") << QStringLiteral("a-") << false;
    QTest::newRow("greater") << QStringLiteral("a>") << false;
    QTest::newRow("one colon") << QStringLiteral("case 1:") << false;
    // The dot after a number is a decimal point. The next row has a digit before the dot too, but
    // there it ends a name, so the whole word must be looked at and not just the last character.
    QTest::newRow("a number") << QStringLiteral("x = 1.") << false;
    QTest::newRow("a name ending in a digit") << QStringLiteral("v1.") << true;
    QTest::newRow("a word") << QStringLiteral("int") << false;
}

void EditorIntelligenceTest::completionTriggers()
{
    QFETCH(QString, typed);
    QFETCH(bool, asks);

    CodeEditor editor;
    editor.setPlainText(QStringLiteral("void f()\n{\n    \n}\n"));
    placeCursor(editor, 3, 5);
    QSignalSpy asked(&editor, &CodeEditor::completionRequested);
    QTest::keyClicks(&editor, typed);
    QCOMPARE(asked.size(), asks ? 1 : 0);
    if (asks)
        QCOMPARE(asked.first(), (QVariantList{3, 5 + typed.size()}));

    // Ctrl+Space asks anywhere, and types nothing.
    QTest::keyClick(&editor, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(asked.last(), (QVariantList{3, 5 + typed.size()}));
    QCOMPARE(editor.document()->findBlockByNumber(2).text(), QStringLiteral("    ") + typed);
}

void EditorIntelligenceTest::completionListShowsFiltersAndInserts_data()
{
    // The key travels as an int and is cast back to Qt::Key where it is pressed.
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Tab") << int(Qt::Key_Tab);
}

void EditorIntelligenceTest::completionListShowsFiltersAndInserts()
{
    QFETCH(int, key);

    CodeEditor editor;
    editor.setPlainText(QStringLiteral("void f(Point p)\n{\n    p.\n}\n"));
    editor.resize(500, 400);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    placeCursor(editor, 3, 7);
    using Kind = CXCompletionItem::Kind;
    // An empty range at the cursor: as given, each edit is a pure insertion at column 7.
    const CXTextRange here{3, 7, 3, 7};
    editor.showCompletions(3, 7,
                           {item(Kind::Field, "x", "int", "x", here),
                            item(Kind::Method, "length() const", "int", "length", here),
                            item(Kind::Field, "y", "int", "y", here),
                            item(Kind::Method, "lerp(double t)", "Point", "lerp", here)});

    auto *list = editor.findChild<QListView *>(QStringLiteral("completionListView"));
    QVERIFY(list);
    QVERIFY(list->isVisible());
    QVERIFY(editor.isCompletionVisible());
    // The order given, the first item current; each row has kind, label and detail.
    QAbstractItemModel *model = list->model();
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(list->currentIndex().row(), 0);
    QCOMPARE(model->index(0, 0).data(CompletionModel::LabelRole).toString(), QStringLiteral("x"));
    QCOMPARE(model->index(0, 0).data(CompletionModel::KindRole).toString(),
             QStringLiteral("field"));
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("method length() const int"));
    QCOMPARE(model->index(3, 0).data(CompletionModel::DetailRole).toString(),
             QStringLiteral("Point"));
    // Below the cursor, inside the editor, over the text.
    const QRect cursor = editor.cursorRect();
    // cursorRect() is in viewport coordinates and is mapped to the editor's before it is compared
    // with the list's geometry.
    QVERIFY(list->geometry().top() >= editor.viewport()->mapTo(&editor, cursor.bottomLeft()).y());
    QVERIFY(editor.rect().contains(list->geometry()));

    // Typing filters; the first match is current again.
    QTest::keyClick(&editor, Qt::Key_L);
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(list->currentIndex().row(), 0);
    QTest::keyClick(&editor, Qt::Key_E);
    QTest::keyClick(&editor, Qt::Key_N);
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->index(0, 0).data(CompletionModel::LabelRole).toString(),
             QStringLiteral("length() const"));
    // The keys must keep going to the editor. The second half lets the check pass where the window
    // system gives the window no focus at all.
    QVERIFY(editor.hasFocus() || !list->hasFocus());

    // The server's edit replaces the word typed so far.
    QTest::keyClick(&editor, Qt::Key(key));
    QVERIFY(!list->isVisible());
    // The item's range was empty at column 7, but "len" has been typed since. The edit must
    // stretch over those three letters, or they would stay beside the inserted word. The cursor
    // ends at 7 + 6 = 13.
    QCOMPARE(editor.document()->findBlockByNumber(2).text(), QStringLiteral("    p.length"));
    QCOMPARE(editor.cursorLine(), 3);
    QCOMPARE(editor.cursorColumn(), 13);
    // Still five blocks: the key that accepted the item was used up by the list and added no line
    // break.
    QCOMPARE(editor.document()->blockCount(), 5);
}

void EditorIntelligenceTest::completionListClosesAndMoves()
{
    CodeEditor editor;
    editor.setPlainText(QStringLiteral("void f(Point p)\n{\n    p.\n}\n"));
    editor.resize(500, 400);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    using Kind = CXCompletionItem::Kind;
    const CXTextRange here{3, 7, 3, 7};
    const QList<CXCompletionItem> items{item(Kind::Field, "x", "int", "x", here),
                                        item(Kind::Field, "y", "int", "y", here)};
    const QString original = editor.toPlainText();

    placeCursor(editor, 3, 7);
    editor.showCompletions(3, 7, items);
    QVERIFY(editor.isCompletionVisible());
    QTest::keyClick(&editor, Qt::Key_Escape);
    QVERIFY(!editor.isCompletionVisible());
    QCOMPARE(editor.toPlainText(), original);

    // Up and Down move in the list, not in the text.
    editor.showCompletions(3, 7, items);
    QTest::keyClick(&editor, Qt::Key_Down);
    QCOMPARE(editor.completionPopup()->currentIndex().row(), 1);
    QCOMPARE(editor.cursorLine(), 3);
    // From row 1 the first Up goes to row 0 and the second wraps round to the last row, 1. Return
    // then inserts "y".
    QTest::keyClick(&editor, Qt::Key_Up);
    QTest::keyClick(&editor, Qt::Key_Up);
    QCOMPARE(editor.completionPopup()->currentIndex().row(), 1);
    QTest::keyClick(&editor, Qt::Key_Return);
    QCOMPARE(editor.document()->findBlockByNumber(2).text(), QStringLiteral("    p.y"));

    // Typing what no item matches, a character that ends the word, or going back before the
    // word closes the list, and the key does what it always does.
    placeCursor(editor, 3, 8);
    editor.showCompletions(3, 7, items);
    QVERIFY(editor.isCompletionVisible());
    QTest::keyClick(&editor, Qt::Key_Q);
    QVERIFY(!editor.isCompletionVisible());
    QCOMPARE(editor.document()->findBlockByNumber(2).text(), QStringLiteral("    p.yq"));
    placeCursor(editor, 3, 7);
    editor.showCompletions(3, 7, items);
    QTest::keyClick(&editor, Qt::Key_ParenLeft);
    QVERIFY(!editor.isCompletionVisible());
    // Column 7 is where the word starts, so one step left leaves it.
    placeCursor(editor, 3, 7);
    editor.showCompletions(3, 7, items);
    QTest::keyClick(&editor, Qt::Key_Left);
    QVERIFY(!editor.isCompletionVisible());
    // A click in the text closes it too; a click on an item chooses that item.
    placeCursor(editor, 3, 7);
    editor.showCompletions(3, 7, items);
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(editor, 1, 2));
    QVERIFY(!editor.isCompletionVisible());
    placeCursor(editor, 4, 1);
    QTest::keyClicks(&editor, QStringLiteral("p."));
    editor.showCompletions(4, 3,
                           {item(Kind::Field, "x", "int", "x", {4, 3, 4, 3}),
                            item(Kind::Field, "y", "int", "y", {4, 3, 4, 3})});
    QListView *list = editor.completionPopup();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(list->model()->index(1, 0)).center());
    QCOMPARE(editor.document()->findBlockByNumber(3).text(), QStringLiteral("p.y}"));
}

void EditorIntelligenceTest::completionAppliesAdditionalEditsAsOneStep()
{
    CodeEditor editor;
    const QString original =
        QStringLiteral("#include \"a.h\"\n\nint main()\n{\n    return sq\n}\n");
    editor.setPlainText(original);
    // Column 14 is the end of "    return sq"; the item's range, columns 12 to 14, covers the "sq"
    // that is to be replaced.
    placeCursor(editor, 5, 14);
    CXCompletionItem sqrt =
        item(CXCompletionItem::Kind::Function, "sqrt(double x)", "double", "sqrt", {5, 12, 5, 14});
    // An insertion above the main edit. Both positions refer to the text before either edit, so
    // the new line must not shift where "sqrt" goes.
    sqrt.additionalTextEdits = {{{2, 1, 2, 1}, QStringLiteral("#include <cmath>\n")}};
    editor.showCompletions(5, 14, {sqrt});
    // The editor is not shown in this test, yet the list counts as visible, so
    // isCompletionVisible() cannot depend on the window being on screen.
    QVERIFY(editor.isCompletionVisible());
    QTest::keyClick(&editor, Qt::Key_Return);
    QCOMPARE(editor.toPlainText(),
             QStringLiteral(
                 "#include \"a.h\"\n#include <cmath>\n\nint main()\n{\n    return sqrt\n}\n"));
    QCOMPARE(editor.cursorLine(), 6);
    QCOMPARE(editor.cursorColumn(), 16);
    // One undo must take back both the include and the word; edits recorded as separate steps
    // would leave one of them behind.
    editor.undo();
    QCOMPARE(editor.toPlainText(), original);
}

void EditorIntelligenceTest::completionIgnoresAnAnswerForAnotherPlace()
{
    CodeEditor editor;
    editor.setPlainText(QStringLiteral("p.\nq.\n"));
    const QList<CXCompletionItem> items{
        item(CXCompletionItem::Kind::Field, "x", "int", "x", {1, 3, 1, 3})};
    placeCursor(editor, 2, 3);
    editor.showCompletions(1, 3, items);
    QVERIFY(!editor.isCompletionVisible());
    // Before the word's start, on its line.
    placeCursor(editor, 1, 1);
    editor.showCompletions(1, 3, items);
    QVERIFY(!editor.isCompletionVisible());
    placeCursor(editor, 1, 3);
    // The place is right, but an empty answer opens no list.
    editor.showCompletions(1, 3, {});
    QVERIFY(!editor.isCompletionVisible());
    // A read-only editor takes no completion.
    editor.setReadOnly(true);
    // The cursor is still at 1, 3, where the answer belongs, so being read-only is what keeps the
    // list closed.
    editor.showCompletions(1, 3, items);
    QVERIFY(!editor.isCompletionVisible());
}

void EditorIntelligenceTest::completionAsksAgainWhileTheListIsIncomplete()
{
    CodeEditor editor;
    editor.setPlainText(QStringLiteral("p.\n"));
    placeCursor(editor, 1, 3);
    const QList<CXCompletionItem> items{
        item(CXCompletionItem::Kind::Field, "xa", "int", "xa", {1, 3, 1, 3}),
        item(CXCompletionItem::Kind::Field, "xb", "int", "xb", {1, 3, 1, 3})};
    QSignalSpy asked(&editor, &CodeEditor::completionRequested);
    // The last argument says whether the list is incomplete. With false, typing "x" is filtered
    // from the items at hand and no request goes out.
    editor.showCompletions(1, 3, items, false);
    QTest::keyClick(&editor, Qt::Key_X);
    QCOMPARE(asked.size(), 0);
    // The answer's column is where the cursor stood when asking, 4, while the items' ranges still
    // begin at the word's start, column 3.
    editor.showCompletions(1, 4, items, true);
    QVERIFY(editor.isCompletionVisible());
    QTest::keyClick(&editor, Qt::Key_A);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first(), (QVariantList{1, 5}));
    // The old list stays up while the new answer is awaited; "xa" still matches one of its items.
    QVERIFY(editor.isCompletionVisible());
}

void EditorIntelligenceTest::completionRanksPrefixMatchesFirst()
{
    CompletionModel model;
    QList<CXCompletionItem> items;
    // Only the label is set, so matching has to work without a filterText.
    for (const char *name : {"isEmpty", "size", "setSize", "Size", "resize"}) {
        CXCompletionItem entry;
        entry.label = QString::fromLatin1(name);
        items << entry;
    }
    model.setItems(items);
    QCOMPARE(model.setPrefix(QStringLiteral("s")), 5);
    QStringList order;
    for (int row = 0; row < model.rowCount(); ++row)
        order << model.itemAt(row)->label;
    // Names starting with "s" in the same case come first, then "Size", which differs in case,
    // then those with an "s" further in. Within each group the given order holds: "size" before
    // "setSize", "isEmpty" before "resize".
    QCOMPARE(order, (QStringList{"size", "setSize", "Size", "isEmpty", "resize"}));
    // The letters need not be adjacent, just in order: "sz" finds "size", "setSize", "Size" and
    // "resize", but not "isEmpty", which has no "z".
    QCOMPARE(model.setPrefix(QStringLiteral("sz")), 4);
    QCOMPARE(model.setPrefix(QStringLiteral("qq")), 0);
}

// Supplies main() with the application object and runs the test class. The .moc include after it
// is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(EditorIntelligenceTest)

#include "tst_editor_intelligence.moc"

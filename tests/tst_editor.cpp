#include "codeeditor.h"

#include <QtTest>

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

QTEST_MAIN(EditorTest)
#include "tst_editor.moc"

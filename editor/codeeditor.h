#ifndef CODEEDITOR_H
#define CODEEDITOR_H

#include <QMap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QTimer>

class LineNumberArea;
class QPainter;

// The source editor: a plain-text editor with a line-number gutter on its left and
// a highlight on the line that holds the cursor. For the debugger it also marks the lines
// that carry a breakpoint (in the gutter) and the line where the program stopped (in the
// gutter and across the text).
class CodeEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit CodeEditor(QWidget *parent = nullptr);

    void lineNumberAreaPaintEvent(QPaintEvent *event);
    int lineNumberAreaWidth() const;

    // One-based line numbers, as the breakpoints and the debugger's stops carry them. The
    // marks stay on their numbers while the text is edited, since that is where the
    // debugger stops; numbers past the end of the document show nothing.
    void setBreakpointLines(const QSet<int> &lines);
    QSet<int> breakpointLines() const;
    // 0 or less: the program is not stopped.
    void setExecutionLine(int line);
    int executionLine() const;

    // Shows another document (with a QPlainTextDocumentLayout), in the editor's font and
    // tab width. The marks and the layers belong to the document shown before and go.
    //
    // Qt gives every line of a document a layout of its own when an editor shows it, which
    // costs about as much memory as the text. The documents shown last keep theirs, so that
    // going back to them is quick; an older one gets a new, empty document layout, which
    // drops them (on the next event-loop turn). Such a document must not be shown in another
    // editor meanwhile.
    void showDocument(QTextDocument *document);

    // Extra selections of the editor's users (find matches, diagnostics), each kind in a
    // layer of its own; layers are drawn over the current line, the execution line over all.
    enum class Layer { FindMatches, Diagnostics };
    void setSelectionLayer(Layer layer, const QList<QTextEdit::ExtraSelection> &selections);
    QList<QTextEdit::ExtraSelection> selectionLayer(Layer layer) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void updateLineNumberAreaWidth(int newBlockCount);
    void highlightCurrentLine();
    void updateLineNumberArea(const QRect &rect, int dy);

private:
    void paintMarks(QPainter &painter, const QRectF &row, int line) const;
    void dropOldLayouts();

    LineNumberArea *lineNumberArea;
    QSet<int> breakpoints;
    int stoppedLine = 0;
    QMap<Layer, QList<QTextEdit::ExtraSelection>> layers;
    // The documents shown before the current one, the last first, that keep their line
    // layouts; and those that lose them on the next turn.
    QList<QPointer<QTextDocument>> recentDocuments;
    QList<QPointer<QTextDocument>> layoutsToDrop;
    QTimer layoutDropTimer;
};

class LineNumberArea : public QWidget
{
public:
    explicit LineNumberArea(CodeEditor *editor);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CodeEditor *codeEditor;
};

#endif // CODEEDITOR_H

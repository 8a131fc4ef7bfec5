#ifndef CODEEDITOR_H
#define CODEEDITOR_H

#include "cxcodediagnostic.h"
#include "cxcompletionitem.h"
#include "cxindentstyle.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QTextCursor>
#include <QTimer>

class CompletionPopup;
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

    // How the document shown is indented: what Return, Tab, Shift+Tab and a closing brace
    // insert, and how wide a tab is drawn. Each edit they make is one undo step.
    void setIndentStyle(const CXIndentStyle &style);
    CXIndentStyle indentStyle() const { return indent; }

    // Undo or Redo (as Ctrl+Z and Ctrl+Shift+Z do), with the cursor at the first change and
    // the view kept while that change is in it.
    enum UndoStep { Undo, Redo };
    void undoOrRedoInPlace(UndoStep step);

    // Extra selections of the editor's users (find matches), each kind in a layer of its
    // own; layers are drawn over the current line, the execution line over them.
    enum class Layer { FindMatches };
    void setSelectionLayer(Layer layer, const QList<QTextEdit::ExtraSelection> &selections);
    QList<QTextEdit::ExtraSelection> selectionLayer(Layer layer) const;
    // Code intelligence. Places are one-based lines and one-based columns counted in
    // UTF-16 code units (QTextBlock::positionInBlock() + 1), as CXTextRange has them.

    // Errors and warnings of the shown document: wavy underlines (red, amber) whose format
    // carries the message as its tooltip, and marks in the gutter. They follow the text
    // while it is edited, until the next list replaces them. Information and hints are not
    // shown.
    void setDiagnostics(const QList<CXCodeDiagnostic> &diagnostics);
    QList<QTextEdit::ExtraSelection> diagnosticSelections() const;
    // The messages of the diagnostics on a line, one per line of text; empty when none.
    QString diagnosticMessagesAtLine(int line) const;

    int cursorLine() const;
    int cursorColumn() const;
    // A cursor at line and column, kept inside the document.
    QTextCursor cursorAt(int line, int column) const;
    // Moves the text cursor there and scrolls it into view.
    void moveCursorTo(int line, int column);

    // The completion list (completionListView) for a completionRequested at line and
    // column, filtered by what was typed since; nothing happens when the cursor has left
    // that place. incomplete: the list lacks items, so typing on asks again.
    void showCompletions(int line, int column, const QList<CXCompletionItem> &items,
                         bool incomplete = false);
    void hideCompletions();
    bool isCompletionVisible() const;
    CompletionPopup *completionPopup() const { return completionList; }
    // Applies the item's edits, as choosing it in the list does.
    void applyCompletion(const CXCompletionItem &item);

    // The answer to hoverRequested: shown as a tooltip while the mouse still rests there.
    void showHover(int line, int column, const QString &text);

    // Commands of the editor's users (go to definition and the like), listed in its context
    // menu after the editing ones.
    void setContextActions(const QList<QAction *> &actions);

signals:
    // Ctrl+Space, or ".", "->" or "::" typed.
    void completionRequested(int line, int column);
    // The mouse rests on a character of the text.
    void hoverRequested(int line, int column);
    // Ctrl+click on the text.
    void definitionRequested(int line, int column);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void updateLineNumberAreaWidth(int newBlockCount);
    void highlightCurrentLine();
    void updateLineNumberArea(const QRect &rect, int dy);

private:
    void paintMarks(QPainter &painter, const QRectF &row, int line) const;
    void dropOldLayouts();
    // The typing rules of the indentation; false when the key is not theirs.
    bool indentOnKey(QKeyEvent *event);
    void insertLineBreak();
    void closeBraceAtLineStart();
    void insertIndentation();
    void shiftSelectedLines(int levels);

    // Code intelligence.
    struct HoverPlace
    {
        int line = 0;
        int column = 0;
        QPoint globalPosition;
        // The character's rectangle in the viewport; the tooltip goes when the mouse leaves.
        QRect area;
        QString diagnostics;
    };
    // Severity by one-based line, the most serious per line, for the gutter.
    QHash<int, CXCodeDiagnostic::Severity> diagnosticLines() const;
    void paintDiagnosticMark(QPainter &painter, const QRectF &row,
                             CXCodeDiagnostic::Severity severity) const;
    bool showToolTipAt(const QPoint &position, const QPoint &globalPosition);
    void updateCompletion();
    void placeCompletionPopup();
    QString lineNumberAreaToolTip(const QPoint &position) const;

    QList<QTextEdit::ExtraSelection> diagnosticMarks;
    CompletionPopup *completionList = nullptr;
    // Where the word being completed starts; it follows the text as it is edited.
    QTextCursor completionStart;
    bool completionIncomplete = false;
    HoverPlace hover;

    LineNumberArea *lineNumberArea;
    QSet<int> breakpoints;
    int stoppedLine = 0;
    QList<QAction *> contextActions;
    QMap<Layer, QList<QTextEdit::ExtraSelection>> layers;

    friend class LineNumberArea;
    // The documents shown before the current one, the last first, that keep their line
    // layouts; and those that lose them on the next turn.
    QList<QPointer<QTextDocument>> recentDocuments;
    QList<QPointer<QTextDocument>> layoutsToDrop;
    QTimer layoutDropTimer;
    CXIndentStyle indent;
};

class LineNumberArea : public QWidget
{
public:
    explicit LineNumberArea(CodeEditor *editor);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    CodeEditor *codeEditor;
};

#endif // CODEEDITOR_H

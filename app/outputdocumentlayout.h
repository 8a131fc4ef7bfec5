#ifndef OUTPUTDOCUMENTLAYOUT_H
#define OUTPUTDOCUMENTLAYOUT_H

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QSizeF>
#include <functional>

// Lays out the output pane's document as one unwrapped line per block, all of the same
// height, and shapes a block only when it is painted or hit. Qt's own document layout
// re-walks every block on each change, which a pane of a hundred thousand build lines
// cannot afford; here a change costs only the blocks it touches.
//
// Lines can be links (underlined, in their own colour). Which ones is decided by a test on
// the line's text, run only when the line is shaped, so that a flood of output costs no
// more than before.
class OutputDocumentLayout : public QAbstractTextDocumentLayout
{
    Q_OBJECT

public:
    explicit OutputDocumentLayout(QTextDocument *document);

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override;
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;

    qreal lineHeight() const;

    void setLinkTest(std::function<bool(const QString &)> test);
    bool isLink(const QTextBlock &block) const;
    // The link line whose text is at point (in document coordinates), or an invalid block.
    QTextBlock linkAt(const QPointF &point) const;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    QTextLayout *laidOutBlock(const QTextBlock &block) const;
    void drawUnderline(QPainter *painter, const QTextBlock &block, const QPointF &position,
                       const QColor &plain) const;
    void updateFontMetrics();
    void updateDocumentSize();

    std::function<bool(const QString &)> linkTest;
    QFont font;
    qreal height = 0;
    qreal underlinePosition = 0;
    qreal underlineWidth = 1;
    qreal averageCharacterWidth = 0;
    mutable qreal widestLine = 0;
    QSizeF size;
    QSizeF pageSize;
};

#endif // OUTPUTDOCUMENTLAYOUT_H

/*
 * Filters, ranks and draws the proposals of the completion list. The model keeps the full item
 * list apart from the list of row indices shown, so a new prefix rebuilds only the indices. The
 * view hands items and prefix to the model, then makes the first match current, because each model
 * reset loses the selection. The delegate reads a row through the model's own roles and paints
 * kind, label and detail itself. The list takes no focus, so arrow and page keys have to come in
 * through moveCurrent().
 */
#include "completionpopup.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {
const int visibleRows = 10;
const QColor secondaryText(0x70, 0x70, 0x70);

// A row: the kind in small grey letters, the label, and the detail in grey at the right.
class CompletionDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style paints the background and selection first, and the three texts go on top from left
    // to right. The label gets its full width where possible and the detail only what is left.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // With the text left in, the style would draw the display text underneath the three
        // columns.
        background.text.clear();
        QStyle *style = background.widget ? background.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, background.widget);

        const bool selected = option.state & QStyle::State_Selected;
        const QColor primary =
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QColor secondary = selected ? primary : secondaryText;
        const QRect area = option.rect.adjusted(4, 0, -4, 0);
        const QFontMetrics metrics(option.font);
        // preferredSize() uses the same formula for this column, so the two must change together.
        const int kindWidth = metrics.horizontalAdvance(QStringLiteral("constructor")) * 3 / 4;

        painter->save();
        QFont small = option.font;
        small.setPointSizeF(option.font.pointSizeF() * 0.8);
        painter->setFont(small);
        painter->setPen(secondary);
        painter->drawText(
            QRect(area.left(), area.top(), kindWidth, area.height()),
            Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(small).elidedText(index.data(CompletionModel::KindRole).toString(),
                                           Qt::ElideRight, kindWidth));
        painter->setFont(option.font);
        const QString label = index.data(CompletionModel::LabelRole).toString();
        const int labelLeft = area.left() + kindWidth + 4;
        // Example: with labelLeft 90 and area.right() 300, a label of 150 pixels keeps its 150.
        // The detail then starts at 90 + 150 + 12 = 252 and has 48 pixels, while a label of 250 is
        // cut to 210 and leaves no room for a detail.
        const int labelWidth = qMin(metrics.horizontalAdvance(label), area.right() - labelLeft);
        painter->setPen(primary);
        painter->drawText(QRect(labelLeft, area.top(), labelWidth, area.height()),
                          Qt::AlignVCenter | Qt::AlignLeft,
                          metrics.elidedText(label, Qt::ElideRight, labelWidth));
        const int detailLeft = labelLeft + labelWidth + 12;
        if (detailLeft < area.right()) {
            painter->setPen(secondary);
            painter->drawText(
                QRect(detailLeft, area.top(), area.right() - detailLeft, area.height()),
                Qt::AlignVCenter | Qt::AlignRight,
                metrics.elidedText(index.data(CompletionModel::DetailRole).toString(),
                                   Qt::ElideLeft, area.right() - detailLeft));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {200, QFontMetrics(option.font).height() + 4};
    }
};
} // namespace

CompletionModel::CompletionModel(QObject *parent) : QAbstractListModel(parent) {}

// Starts with every item shown in the given order and an empty prefix. Pointers obtained from
// itemAt() before this call must not be used afterwards.
void CompletionModel::setItems(const QList<CXCompletionItem> &items)
{
    beginResetModel();
    allItems = items;
    shown.clear();
    typed.clear();
    shown.reserve(allItems.size());
    for (int i = 0; i < allItems.size(); ++i)
        shown.append(i);
    endResetModel();
}

// The third rank looks for the characters one after another. With the prefix "sp", "setPrefix"
// matches at 0 and 3 and gets rank 2; with "ps" the p is found at 3 but no s follows it, so there
// is no match.
std::optional<int> CompletionModel::matchRank(const QString &text, const QString &prefix)
{
    if (prefix.isEmpty() || text.startsWith(prefix))
        return 0;
    if (text.startsWith(prefix, Qt::CaseInsensitive))
        return 1;
    int at = 0;
    for (const QChar c : prefix) {
        at = text.indexOf(c, at, Qt::CaseInsensitive);
        if (at < 0)
            return std::nullopt;
        // Searching on behind the match makes a doubled letter need two occurrences: "tt" does not
        // match "set".
        ++at;
    }
    return 2;
}

// Filters the full list each time, not the rows shown before, so deleting a typed character brings
// items back.
int CompletionModel::setPrefix(const QString &prefix)
{
    beginResetModel();
    typed = prefix;
    // One bucket per rank keeps the given order within a rank. For the filter texts "Foo", "foo"
    // and "f_oo" and the prefix "foo", the ranks are 1, 0 and 2, and the rows shown are items 1,
    // 0, 2.
    QVector<int> ranked[3];
    for (int i = 0; i < allItems.size(); ++i) {
        if (const auto rank = matchRank(allItems.at(i).effectiveFilterText(), prefix))
            ranked[*rank].append(i);
    }
    shown = ranked[0] + ranked[1] + ranked[2];
    endResetModel();
    return static_cast<int>(shown.size());
}

// Maps a row to its item through the index list. An invalid model index has row -1 and gives
// nullptr here, which lets callers pass its row unchecked.
const CXCompletionItem *CompletionModel::itemAt(int row) const
{
    if (row < 0 || row >= shown.size())
        return nullptr;
    return &allItems.at(shown.at(row));
}

int CompletionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(shown.size());
}

QVariant CompletionModel::data(const QModelIndex &index, int role) const
{
    const CXCompletionItem *item = itemAt(index.row());
    if (!item || index.column() != 0)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        QStringList parts{CXCompletionItem::kindName(item->kind), item->label, item->detail};
        // Dropping empty parts avoids doubled or trailing spaces in the joined text.
        parts.removeAll(QString());
        return parts.join(QLatin1Char(' '));
    }
    case Qt::ToolTipRole:
        return item->detail.isEmpty() ? QVariant() : QVariant(item->detail);
    case KindRole:
        return CXCompletionItem::kindName(item->kind);
    case LabelRole:
        return item->label;
    case DetailRole:
        return item->detail;
    default:
        return QVariant();
    }
}

CompletionPopup::CompletionPopup(QWidget *parent)
    : QListView(parent), model(new CompletionModel(this))
{
    setObjectName(QStringLiteral("completionListView"));
    setModel(model);
    setItemDelegate(new CompletionDelegate(this));
    setFocusPolicy(Qt::NoFocus);
    // The viewport receives the clicks, so it has to refuse the focus as well as the list.
    viewport()->setFocusPolicy(Qt::NoFocus);
    // Holds because the delegate's size hint ignores the index; rows of differing heights would
    // break it.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::Box);
    hide();
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (const CXCompletionItem *item = model->itemAt(index.row()))
            emit itemChosen(*item);
    });
}

// The items go in first, since setting them clears the model's prefix.
int CompletionPopup::setItems(const QList<CXCompletionItem> &items, const QString &prefix)
{
    model->setItems(items);
    return setPrefix(prefix);
}

int CompletionPopup::setPrefix(const QString &prefix)
{
    const int count = model->setPrefix(prefix);
    selectFirst();
    return count;
}

void CompletionPopup::selectFirst()
{
    if (model->rowCount() > 0) {
        setCurrentIndex(model->index(0));
        scrollToTop();
    }
}

// Returns a copy, which stays valid when the list is filled again.
std::optional<CXCompletionItem> CompletionPopup::currentItem() const
{
    if (const CXCompletionItem *item = model->itemAt(currentIndex().row()))
        return *item;
    return std::nullopt;
}

// Up and Down wrap around at the ends, while the page keys stop there. An empty list also returns
// false.
bool CompletionPopup::moveCurrent(int key)
{
    const int count = model->rowCount();
    if (count == 0)
        return false;
    const int row = currentIndex().isValid() ? currentIndex().row() : 0;
    int next = row;
    switch (key) {
    case Qt::Key_Up:
        next = row > 0 ? row - 1 : count - 1;
        break;
    case Qt::Key_Down:
        next = row + 1 < count ? row + 1 : 0;
        break;
    case Qt::Key_PageUp:
        // Moves one row less than a full page, so that a row of the old page stays in view. From
        // row 20 of 25, Page Up goes to 11 and Page Down to 24.
        next = qMax(0, row - (visibleRows - 1));
        break;
    case Qt::Key_PageDown:
        next = qMin(count - 1, row + (visibleRows - 1));
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = count - 1;
        break;
    default:
        return false;
    }
    setCurrentIndex(model->index(next));
    return true;
}

QSize CompletionPopup::preferredSize(int maximumWidth) const
{
    const int rows = qBound(1, model->rowCount(), visibleRows);
    // Without rows there is no size hint, so the fallback repeats the delegate's row height. At
    // least one row's height is reserved even then.
    const int rowHeight = sizeHintForRow(0) > 0 ? sizeHintForRow(0) : fontMetrics().height() + 4;
    const int frame = 2 * frameWidth();
    const int scrollBar =
        model->rowCount() > visibleRows ? verticalScrollBar()->sizeHint().width() : 0;
    // As wide as the widest row needs (kind, label, gap, detail), up to the maximum; the
    // first few hundred rows are measured, which is all one scrolls through.
    const QFontMetrics metrics = fontMetrics();
    const int kindWidth = metrics.horizontalAdvance(QStringLiteral("constructor")) * 3 / 4;
    int widest = 0;
    for (int row = 0; row < qMin(model->rowCount(), 300); ++row) {
        const QModelIndex index = model->index(row);
        widest =
            qMax(widest,
                 metrics.horizontalAdvance(index.data(CompletionModel::LabelRole).toString()) +
                     metrics.horizontalAdvance(index.data(CompletionModel::DetailRole).toString()));
    }
    // The constants match the painting: 4 between kind and label, 12 before the detail, and 4 at
    // each side of the row.
    const int wanted = kindWidth + widest + 4 + 12 + 8;
    const int smallest = qMin(320, maximumWidth);
    // With a maximum of 600, a wanted width of 200 becomes 320 and one of 700 becomes 600. A
    // maximum of 250 also lowers the minimum to 250, which keeps the bounds in order.
    const int width = qBound(smallest, wanted, qMax(smallest, maximumWidth));
    return {width + scrollBar + frame, rows * rowHeight + frame};
}

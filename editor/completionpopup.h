#ifndef COMPLETIONPOPUP_H
#define COMPLETIONPOPUP_H

#include "cxcompletionitem.h"

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QString>
#include <QVector>
#include <optional>

// The proposals of one completion list that match what was typed, best first: the order
// the items were given in, with the items whose filter text starts with the typed text
// (exactly, then ignoring case) ahead of those that merely contain its letters in order.
class CompletionModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { KindRole = Qt::UserRole + 1, DetailRole, LabelRole };

    explicit CompletionModel(QObject *parent = nullptr);

    void setItems(const QList<CXCompletionItem> &items);
    const QList<CXCompletionItem> &items() const { return allItems; }
    // Returns how many items match.
    int setPrefix(const QString &prefix);
    QString prefix() const { return typed; }
    // The item shown at row; nullptr when there is none.
    const CXCompletionItem *itemAt(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Where text matches the typed prefix: 0 starts with it, 1 starts with it ignoring case,
    // 2 holds its characters in order ignoring case; empty when it does not match.
    static std::optional<int> matchRank(const QString &text, const QString &prefix);

private:
    QList<CXCompletionItem> allItems;
    // Indices into allItems of the matching items, in the order shown.
    QVector<int> shown;
    QString typed;
};

// The completion list under the cursor. It never takes the focus: the editor keeps it and
// forwards the keys that move in the list; a click on an item chooses it.
class CompletionPopup : public QListView
{
    Q_OBJECT

public:
    explicit CompletionPopup(QWidget *parent = nullptr);

    CompletionModel *completionModel() const { return model; }
    // Shows the matches of prefix with the first one current; returns how many there are.
    int setItems(const QList<CXCompletionItem> &items, const QString &prefix);
    int setPrefix(const QString &prefix);
    std::optional<CXCompletionItem> currentItem() const;
    // Up, Down, Page Up, Page Down, Home, End; false for any other key.
    bool moveCurrent(int key);
    // The size for the current matches: up to ten rows.
    // The list's size for its rows, at most maximumWidth wide (its rows are elided beyond).
    QSize preferredSize(int maximumWidth) const;

signals:
    void itemChosen(const CXCompletionItem &item);

private:
    void selectFirst();

    CompletionModel *model;
};

#endif // COMPLETIONPOPUP_H

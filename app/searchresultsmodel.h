#ifndef SEARCHRESULTSMODEL_H
#define SEARCHRESULTSMODEL_H

#include <QAbstractListModel>

class CXSearchSession;

// The rows of the Search pane: row i shows element i of the search session's list. A row
// is the match's "path:line:text" with the text's indentation left out.
class SearchResultsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    SearchResultsModel(const CXSearchSession *session, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    const CXSearchSession *session;
};

#endif // SEARCHRESULTSMODEL_H

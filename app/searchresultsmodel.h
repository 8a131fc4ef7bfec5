#ifndef SEARCHRESULTSMODEL_H
#define SEARCHRESULTSMODEL_H

#include "cxlist.h"
#include "cxtextsearchinfilesmatch.h"

#include <QAbstractListModel>
#include <memory>

// The rows of the Search pane: row i shows element i of the match list, which grows
// while a search streams its matches in and is never copied. A row is the match's
// "path:line:text" with the text's indentation left out.
class SearchResultsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit SearchResultsModel(QObject *parent = nullptr);

    std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches() const { return list; }
    // Shows list; a list with the very elements shown already is taken over quietly, so
    // that the view keeps its place and selection.
    void setMatches(std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches);
    // Appends the batch's matches to the shown list, as new rows at the end.
    void appendMatches(const CXList<CXTextSearchInFilesMatch> &batch);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<CXList<CXTextSearchInFilesMatch>> list;
};

#endif // SEARCHRESULTSMODEL_H

/*
 * Serves a shared list of search matches to a view as one flat column, building each row's text
 * and tooltip on request. The list is held by pointer, so appendMatches also grows it for every
 * other holder. Growth has to come through appendMatches, since setMatches finds a list equal to
 * itself and signals nothing.
 */
#include "searchresultsmodel.h"

SearchResultsModel::SearchResultsModel(QObject *parent)
    : QAbstractListModel(parent), list(std::make_shared<CXList<CXTextSearchInFilesMatch>>())
{
}

void SearchResultsModel::setMatches(std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches)
{
    if (!matches)
        matches = std::make_shared<CXList<CXTextSearchInFilesMatch>>();
    // Equal elements mean equal rows, so the pointer can change without a reset. A null argument
    // has become an empty list by now.
    if (matches->vector == list->vector) {
        list = std::move(matches);
        return;
    }
    beginResetModel();
    list = std::move(matches);
    endResetModel();
}

void SearchResultsModel::appendMatches(const CXList<CXTextSearchInFilesMatch> &batch)
{
    if (batch.vector.empty())
        return;
    const int first = static_cast<int>(list->vector.size());
    // The last row is inclusive: 3 matches after 10 rows announce rows 10 to 12.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(batch.vector.size()) - 1);
    list->vector.insert(list->vector.end(), batch.vector.begin(), batch.vector.end());
    endInsertRows();
}

int SearchResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(list->vector.size());
}

QVariant SearchResultsModel::data(const QModelIndex &index, int role) const
{
    const std::shared_ptr<CXTextSearchInFilesMatch> match = list->at(index.row());
    if (!match || index.column() != 0)
        return QVariant();
    if (role == Qt::DisplayRole) {
        // "path:line:" and the line without its indentation, which would push the text out
        // of a narrow pane; a list row has no tab stops, so a tab in the text is a blank.
        const QByteArray display = match->displayText ? *match->displayText : QByteArray();
        const QByteArray line = match->lineText ? *match->lineText : QByteArray();
        // The indentation can be cut only where the line's text ends the display text; "a.cpp:7:"
        // before four blanks and "x = 1;" becomes "a.cpp:7:x = 1;".
        if (!display.endsWith(line))
            return QString::fromUtf8(display);
        int indentation = 0;
        while (indentation < line.size() && (line[indentation] == ' ' || line[indentation] == '\t'))
            ++indentation;
        return QString::fromUtf8(display.left(display.size() - line.size()) + line.mid(indentation))
            .replace(QLatin1Char('\t'), QLatin1Char(' '));
    }
    if (role == Qt::ToolTipRole)
        return QString::fromUtf8(match->filePath ? *match->filePath : QByteArray()) +
               QLatin1Char(':') + QString::number(match->lineNumber);
    return QVariant();
}

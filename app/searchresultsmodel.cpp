#include "searchresultsmodel.h"

#include "cxsearchsession.h"
#include "pathelidingdelegate.h"

SearchResultsModel::SearchResultsModel(const CXSearchSession *session, QObject *parent)
    : QAbstractListModel(parent), session(session)
{
    connect(session, &CXSearchSession::matchesAboutToReset, this,
            &SearchResultsModel::beginResetModel);
    connect(session, &CXSearchSession::matchesReset, this, &SearchResultsModel::endResetModel);
    connect(
        session, &CXSearchSession::matchesAboutToBeAppended, this,
        [this](int first, int count) { beginInsertRows(QModelIndex(), first, first + count - 1); });
    connect(session, &CXSearchSession::matchesAppended, this, &SearchResultsModel::endInsertRows);
}

int SearchResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(session->matches()->vector.size());
}

namespace {
// "path:line:" of a row, as the tool's record gives it; empty when the row is not of that
// form.
QByteArray headOf(const CXTextSearchInFilesMatch &match)
{
    const QByteArray display = match.displayText ? *match.displayText : QByteArray();
    const QByteArray line = match.lineText ? *match.lineText : QByteArray();
    return display.endsWith(line) ? display.left(display.size() - line.size()) : QByteArray();
}
} // namespace

QVariant SearchResultsModel::data(const QModelIndex &index, int role) const
{
    const std::shared_ptr<CXTextSearchInFilesMatch> match = session->matches()->at(index.row());
    if (!match || index.column() != 0)
        return QVariant();
    if (role == Qt::DisplayRole) {
        // "path:line:" and the line without its indentation, which would push the text out
        // of a narrow pane; a list row has no tab stops, so a tab in the text is a blank.
        const QByteArray display = match->displayText ? *match->displayText : QByteArray();
        const QByteArray line = match->lineText ? *match->lineText : QByteArray();
        if (!display.endsWith(line))
            return QString::fromUtf8(display);
        int indentation = 0;
        while (indentation < line.size() && (line[indentation] == ' ' || line[indentation] == '\t'))
            ++indentation;
        return QString::fromUtf8(headOf(*match) + line.mid(indentation))
            .replace(QLatin1Char('\t'), QLatin1Char(' '));
    }
    if (role == Qt::ToolTipRole)
        return QString::fromUtf8(match->filePath ? *match->filePath : QByteArray()) +
               QLatin1Char(':') + QString::number(match->lineNumber);
    if (role == PathElidingDelegate::pathLengthRole) {
        // "path:line:": the path ends before the line number, which a path may hold too
        // (b:7:c.cpp), so it is found from the end.
        const QString head = QString::fromUtf8(headOf(*match));
        const QString number =
            QLatin1Char(':') + QString::number(match->lineNumber) + QLatin1Char(':');
        return head.endsWith(number) ? int(head.size() - number.size()) : 0;
    }
    return QVariant();
}

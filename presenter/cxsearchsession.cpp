/*
 * Keeps the Search pane's rows and announces each visible change with a signal before and after
 * it, so that a view can follow as a Qt model expects.
 */
#include "cxsearchsession.h"

CXSearchSession::CXSearchSession(QObject *parent)
    : QObject(parent), list(std::make_shared<CXList<CXTextSearchInFilesMatch>>())
{
}

void CXSearchSession::reset(std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches)
{
    if (!matches)
        matches = std::make_shared<CXList<CXTextSearchInFilesMatch>>();
    // The very elements shown already: taken over quietly, so that the pane keeps its place.
    if (matches->vector == list->vector) {
        list = std::move(matches);
        return;
    }
    emit matchesAboutToReset();
    list = std::move(matches);
    emit matchesReset();
}

void CXSearchSession::searchStarted()
{
    // Cleared before reset() emits, so a slot that asks for finishedSearch() meanwhile gets
    // nothing.
    finished.reset();
    reset(std::make_shared<CXList<CXTextSearchInFilesMatch>>());
}

void CXSearchSession::matchesFound(const CXList<CXTextSearchInFilesMatch> &batch)
{
    if (batch.vector.empty())
        return;
    // With 40 rows and a batch of 5, first is 40 and the new rows are 40 to 44.
    const int first = static_cast<int>(list->vector.size());
    emit matchesAboutToBeAppended(first, static_cast<int>(batch.vector.size()));
    list->vector.insert(list->vector.end(), batch.vector.begin(), batch.vector.end());
    emit matchesAppended();
}

void CXSearchSession::searchFinished(std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches)
{
    reset(std::move(matches));
}

void CXSearchSession::searchEnded(const CXTextSearchSummary &summary)
{
    // Set last, after the final list is in place.
    finished = summary;
}

void CXSearchSession::showReferences(std::shared_ptr<CXList<CXTextSearchInFilesMatch>> references)
{
    finished.reset();
    reset(std::move(references));
}

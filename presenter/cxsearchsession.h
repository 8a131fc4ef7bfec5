#ifndef CXSEARCHSESSION_H
#define CXSEARCHSESSION_H

#include "cxlist.h"
#include "cxtextsearchinfilesmatch.h"
#include "cxtextsearchsummary.h"

#include <QObject>
#include <memory>
#include <optional>

// The rows of the Search pane, in one place: the matches of the search that runs or ran
// last, or the references found last. Row i of the pane is element i of matches(); the
// list grows while a search streams in and is handed on, never copied.
class CXSearchSession : public QObject
{
    Q_OBJECT

public:
    explicit CXSearchSession(QObject *parent = nullptr);

    std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches() const { return list; }
    // The search whose matches the list holds, once it has ended: what Replace in Files
    // works on. Nothing while a search runs or the list holds references.
    std::optional<CXTextSearchSummary> finishedSearch() const { return finished; }

    void searchStarted();
    void matchesFound(const CXList<CXTextSearchInFilesMatch> &batch);
    // The search's whole list (the same matches as found so far), then how it ended.
    void searchFinished(std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches);
    void searchEnded(const CXTextSearchSummary &summary);
    void showReferences(std::shared_ptr<CXList<CXTextSearchInFilesMatch>> references);

signals:
    // The list is about to be another one, and is.
    void matchesAboutToReset();
    void matchesReset();
    // count matches are about to be appended, from index first on, and were.
    void matchesAboutToBeAppended(int first, int count);
    void matchesAppended();

private:
    void reset(std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches);

    std::shared_ptr<CXList<CXTextSearchInFilesMatch>> list;
    std::optional<CXTextSearchSummary> finished;
};

#endif // CXSEARCHSESSION_H

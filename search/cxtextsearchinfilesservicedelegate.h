#ifndef CXTEXTSEARCHINFILESSERVICEDELEGATE_H
#define CXTEXTSEARCHINFILESSERVICEDELEGATE_H

#include "cxlist.h"
#include "cxtextsearchsummary.h"

#include <QString>
#include <memory>

class CXTextSearchInFilesService;
class CXTextSearchInFilesMatch;

// What a search reports, in this order: its start; its output and, batched, its matches
// while it runs; then, once it has ended, all its matches in one list and its summary.
// A search that a new one replaces ends without a report. Every body does nothing.
class CXTextSearchInFilesServiceDelegate
{
public:
    // One chunk of the tool's output, as it arrives: its records as "path:line:text" lines,
    // and its error messages.
    virtual void textSearchInFilesServiceDidGetProcessOutput(CXTextSearchInFilesService *service,
                                                             QString output);
    // All matches of a search that ended: finished, stopped or at the match limit.
    virtual void textSearchInFilesServiceDidFinishWithSearchMatchesList(
        CXTextSearchInFilesService *service,
        std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches);

    // A search started; the matches of an earlier one are no longer its results.
    virtual void textSearchInFilesServiceDidStartSearch(CXTextSearchInFilesService *service,
                                                        const CXTextSearchSummary &summary);
    // Matches found since the last batch, at most one batch every 50 ms; progress counts
    // all matches so far. The batches of a search together are its list, in its order.
    virtual void textSearchInFilesServiceDidFindSearchMatches(
        CXTextSearchInFilesService *service,
        std::shared_ptr<CXList<CXTextSearchInFilesMatch>> batch,
        const CXTextSearchSummary &progress);
    // The search ended; comes right after its list.
    virtual void textSearchInFilesServiceDidFinishSearch(CXTextSearchInFilesService *service,
                                                         const CXTextSearchSummary &summary);

protected:
    ~CXTextSearchInFilesServiceDelegate() = default;
};

#endif // CXTEXTSEARCHINFILESSERVICEDELEGATE_H

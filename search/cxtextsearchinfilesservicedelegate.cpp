/*
 * Gives each notification an empty body, so that a receiver overrides just those it needs while
 * the service calls them without asking which are handled.
 */
#include "cxtextsearchinfilesservicedelegate.h"

void CXTextSearchInFilesServiceDelegate::textSearchInFilesServiceDidGetProcessOutput(
    CXTextSearchInFilesService *, QString)
{
}

// Its matches have already gone out in batches, so a receiver that collects those can do without
// it.
void CXTextSearchInFilesServiceDelegate::textSearchInFilesServiceDidFinishWithSearchMatchesList(
    CXTextSearchInFilesService *, std::shared_ptr<CXList<CXTextSearchInFilesMatch>>)
{
}

void CXTextSearchInFilesServiceDelegate::textSearchInFilesServiceDidStartSearch(
    CXTextSearchInFilesService *, const CXTextSearchSummary &)
{
}

void CXTextSearchInFilesServiceDelegate::textSearchInFilesServiceDidFindSearchMatches(
    CXTextSearchInFilesService *, std::shared_ptr<CXList<CXTextSearchInFilesMatch>>,
    const CXTextSearchSummary &)
{
}

void CXTextSearchInFilesServiceDelegate::textSearchInFilesServiceDidFinishSearch(
    CXTextSearchInFilesService *, const CXTextSearchSummary &)
{
}

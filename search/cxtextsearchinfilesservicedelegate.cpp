#include "cxtextsearchinfilesservicedelegate.h"

void CXTextSearchInFilesServiceDelegate::textSearchInFilesServiceDidGetProcessOutput(
    CXTextSearchInFilesService *, QString)
{
}

void CXTextSearchInFilesServiceDelegate::textSearchInFilesServiceDidFinishWithSearchMatchesList(
    CXTextSearchInFilesService *, std::shared_ptr<CXList<CXTextSearchInFilesMatch>>)
{
}

void CXTextSearchInFilesServiceDelegate::textSearchInFilesServiceDidStartSearch(
    CXTextSearchInFilesService *, CXTextSearchSummary)
{
}

void CXTextSearchInFilesServiceDelegate::textSearchInFilesServiceDidFindSearchMatches(
    CXTextSearchInFilesService *, std::shared_ptr<CXList<CXTextSearchInFilesMatch>>,
    CXTextSearchSummary)
{
}

void CXTextSearchInFilesServiceDelegate::textSearchInFilesServiceDidFinishSearch(
    CXTextSearchInFilesService *, CXTextSearchSummary)
{
}

#include "cxtextsearchinfilesservicedelegate.h"

void CXTextSearchInFilesServiceDelegate::textSearchInFilesServiceDidGetProcessOutput(
    CXTextSearchInFilesService *, QString)
{
}

void CXTextSearchInFilesServiceDelegate::textSearchInFilesServiceDidFinishWithSearchMatchesList(
    CXTextSearchInFilesService *, std::shared_ptr<CXList<CXTextSearchInFilesMatch>>)
{
}

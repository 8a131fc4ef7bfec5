#ifndef CXTEXTSEARCHINFILESSERVICEDELEGATE_H
#define CXTEXTSEARCHINFILESSERVICEDELEGATE_H

#include "cxlist.h"

#include <QString>
#include <memory>

class CXTextSearchInFilesService;
class CXTextSearchInFilesMatch;

class CXTextSearchInFilesServiceDelegate
{
public:
    // One chunk of grep's output, as it arrives.
    virtual void textSearchInFilesServiceDidGetProcessOutput(CXTextSearchInFilesService *service,
                                                             QString output);
    // The matches of a finished search; empty when nothing was found.
    virtual void textSearchInFilesServiceDidFinishWithSearchMatchesList(
        CXTextSearchInFilesService *service,
        std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches);

protected:
    ~CXTextSearchInFilesServiceDelegate() = default;
};

#endif // CXTEXTSEARCHINFILESSERVICEDELEGATE_H

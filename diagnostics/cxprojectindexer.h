#ifndef CXPROJECTINDEXER_H
#define CXPROJECTINDEXER_H

#include "cxprojectindexerdelegate.h"
#include "cxtextsearchinfilesservicedelegate.h"

#include <QByteArray>
#include <map>
#include <memory>

class CXFile;
class CXProject;
class CXTextSearchInFilesService;

// Indexes the project's classes by name: which file declares each one.
class CXProjectIndexer final : public CXTextSearchInFilesServiceDelegate
{
public:
    CXProjectIndexer();
    ~CXProjectIndexer();
    CXProjectIndexer(const CXProjectIndexer &) = delete;
    CXProjectIndexer &operator=(const CXProjectIndexer &) = delete;

    // Starts rebuilding the index and returns at once; the delegate hears of the finish.
    void index();
    // The file recorded for exactly this name (case-sensitive), or empty.
    std::shared_ptr<CXFile> fileFromClassName(std::shared_ptr<QByteArray> className) const;

    void textSearchInFilesServiceDidFinishWithSearchMatchesList(
        CXTextSearchInFilesService *service,
        std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches) override;

    CXProjectIndexerDelegate *delegate = nullptr;
    std::shared_ptr<CXProject> project;
    std::map<QByteArray, std::shared_ptr<CXFile>> classNameToFile;
    std::unique_ptr<CXTextSearchInFilesService> textSearchInFilesService;
};

#endif // CXPROJECTINDEXER_H

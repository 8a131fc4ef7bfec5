#ifndef CXPROJECTINDEXERDELEGATE_H
#define CXPROJECTINDEXERDELEGATE_H

class CXProjectIndexer;

class CXProjectIndexerDelegate
{
public:
    // The index has been rebuilt (it is empty when no class was found).
    virtual void projectIndexerDidFinishIndexing(CXProjectIndexer *indexer);

protected:
    ~CXProjectIndexerDelegate() = default;
};

#endif // CXPROJECTINDEXERDELEGATE_H

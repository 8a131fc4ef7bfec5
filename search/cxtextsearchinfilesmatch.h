#ifndef CXTEXTSEARCHINFILESMATCH_H
#define CXTEXTSEARCHINFILESMATCH_H

#include <QByteArray>
#include <memory>

// One line that a search in files found.
class CXTextSearchInFilesMatch
{
public:
    CXTextSearchInFilesMatch(std::shared_ptr<QByteArray> filePath,
                             std::shared_ptr<QByteArray> lineText,
                             std::shared_ptr<QByteArray> displayText);

    qint32 lineNumber = -1; // -1: no line
    std::shared_ptr<QByteArray> filePath;
    std::shared_ptr<QByteArray> lineText;
    std::shared_ptr<QByteArray> displayText;
};

#endif // CXTEXTSEARCHINFILESMATCH_H

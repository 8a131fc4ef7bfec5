#ifndef CXTEXTSEARCHINFILESMATCH_H
#define CXTEXTSEARCHINFILESMATCH_H

#include "cxlocation.h"

#include <QByteArray>
#include <memory>

// One line that a search in files found.
class CXTextSearchInFilesMatch
{
public:
    CXTextSearchInFilesMatch(std::shared_ptr<QByteArray> filePath,
                             std::shared_ptr<QByteArray> lineText,
                             std::shared_ptr<QByteArray> displayText);

    // The file and the line (column 0).
    CXLocation location() const;

    qint32 lineNumber = -1; // -1: no line
    // The project directory, "/" and the path relative to it. The records of one search
    // that are in the same file share this pointer.
    std::shared_ptr<QByteArray> filePath;
    // The line without its line end.
    std::shared_ptr<QByteArray> lineText;
    // The path relative to the project, ":", the line number, ":" and the line text.
    std::shared_ptr<QByteArray> displayText;
};

#endif // CXTEXTSEARCHINFILESMATCH_H

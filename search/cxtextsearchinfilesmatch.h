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

    // The file (as CXNativePath::fromNative has its bytes) and the line (column 0).
    CXLocation location() const;

    qint32 lineNumber = -1; // -1: no line
    // The project directory, "/" and the path relative to it, the name's bytes as the
    // system has them (also when they are not UTF-8). The records of one search that are
    // in the same file share this pointer.
    std::shared_ptr<QByteArray> filePath;
    // The line without its line end, UTF-8; a line longer than
    // CXTextSearchOutputParser::maximumLineTextLength characters is cut there and ends
    // in "…".
    std::shared_ptr<QByteArray> lineText;
    // The path relative to the project (U+FFFD for the bytes of a name that are not
    // UTF-8), ":", the line number, ":" and the line text.
    std::shared_ptr<QByteArray> displayText;
};

#endif // CXTEXTSEARCHINFILESMATCH_H

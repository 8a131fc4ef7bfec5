/*
 * Carries one matching line as shared strings, which the constructor takes over without copying
 * their bytes, and turns its path and line number into a CXLocation.
 */
#include "cxtextsearchinfilesmatch.h"

CXTextSearchInFilesMatch::CXTextSearchInFilesMatch(std::shared_ptr<QByteArray> filePath,
                                                   std::shared_ptr<QByteArray> lineText,
                                                   std::shared_ptr<QByteArray> displayText)
    : filePath(std::move(filePath)), lineText(std::move(lineText)),
      displayText(std::move(displayText))
{
}

CXLocation CXTextSearchInFilesMatch::location() const
{
    CXLocation location;
    // A null path becomes an empty one.
    location.filePath = filePath ? QString::fromUtf8(*filePath) : QString();
    location.line = lineNumber;
    return location;
}

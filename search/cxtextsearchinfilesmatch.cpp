/*
 * Keeps one found line in shared byte arrays and builds a CXLocation from its path and line number
 * on request.
 */
#include "cxtextsearchinfilesmatch.h"

#include "cxnativepath.h"

// The line number is not a parameter: it stays -1 until the caller sets it.
CXTextSearchInFilesMatch::CXTextSearchInFilesMatch(std::shared_ptr<QByteArray> filePath,
                                                   std::shared_ptr<QByteArray> lineText,
                                                   std::shared_ptr<QByteArray> displayText)
    : filePath(std::move(filePath)), lineText(std::move(lineText)),
      displayText(std::move(displayText))
{
}

// A null filePath gives an empty path; the line number is still copied.
CXLocation CXTextSearchInFilesMatch::location() const
{
    CXLocation location;
    // Lossless: a name that is not UTF-8 reaches the system again through toNative().
    location.filePath = filePath ? CXNativePath::fromNative(*filePath) : QString();
    location.line = lineNumber;
    return location;
}

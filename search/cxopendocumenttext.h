#ifndef CXOPENDOCUMENTTEXT_H
#define CXOPENDOCUMENTTEXT_H

#include <QString>

// The text of a file as the editor shows it, for a search that must find what the user
// sees rather than what the disk holds.
struct CXOpenDocumentText
{
    // Absolute and clean; a name that is not UTF-8 as CXNativePath::fromNative has it.
    QString filePath;
    // The document's whole text, its lines ended by "\n".
    QString text;
};

#endif // CXOPENDOCUMENTTEXT_H

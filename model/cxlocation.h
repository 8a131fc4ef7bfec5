#ifndef CXLOCATION_H
#define CXLOCATION_H

#include <QString>

// A place in a source file: the path as the tool named it (absolute or relative), a
// one-based line and a one-based column (0: none). Every parser that reads "file:line"
// from a tool's output reports one of these.
struct CXLocation
{
    QString filePath;
    int line = 0;
    int column = 0;

    bool isValid() const { return !filePath.isEmpty() && line > 0; }
    bool operator==(const CXLocation &other) const
    {
        return filePath == other.filePath && line == other.line && column == other.column;
    }
    bool operator!=(const CXLocation &other) const { return !(*this == other); }
};

#endif // CXLOCATION_H

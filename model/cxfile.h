#ifndef CXFILE_H
#define CXFILE_H

#include "cxbreakpoint.h"

#include <QByteArray>
#include <QHash>
#include <memory>

class CXFile
{
public:
    CXFile();

    // Adds a breakpoint at the line, or removes the one that is there.
    void toggleBreakpointAtLine(qint32 line);
    void removeAllBreakpoints();

    std::shared_ptr<QByteArray> path;
    QHash<qint32, std::shared_ptr<CXBreakpoint>> breakpoints;
};

#endif // CXFILE_H

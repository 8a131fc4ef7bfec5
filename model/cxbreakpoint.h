#ifndef CXBREAKPOINT_H
#define CXBREAKPOINT_H

#include <QtGlobal>

class CXBreakpoint
{
public:
    explicit CXBreakpoint(qint32 line);

    // One-based, as the editor reports it.
    qint32 line;
};

#endif // CXBREAKPOINT_H

/*
 * Keeps breakpoints in a hash keyed by line, so a line holds at most one.
 */
#include "cxfile.h"

CXFile::CXFile() = default;

void CXFile::toggleBreakpointAtLine(qint32 line)
{
    if (breakpoints.remove(line) > 0)
        return;
    breakpoints.insert(line, std::make_shared<CXBreakpoint>(line));
}

void CXFile::removeAllBreakpoints()
{
    breakpoints.clear();
}

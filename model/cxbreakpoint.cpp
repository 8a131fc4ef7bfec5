/*
 * Stores the line a breakpoint is set on, taking any value unchecked.
 */
#include "cxbreakpoint.h"

CXBreakpoint::CXBreakpoint(qint32 line) : line(line) {}

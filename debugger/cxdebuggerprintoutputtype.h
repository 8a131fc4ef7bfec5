#ifndef CXDEBUGGERPRINTOUTPUTTYPE_H
#define CXDEBUGGERPRINTOUTPUTTYPE_H

#include <QtGlobal>

// Which parser the debugger's following output chunks go to.
enum class CXDebuggerPrintOutputType : qint32 {
    none = 0,
    stack = 1,
    variables = 2,
    variable = 3,
};

#endif // CXDEBUGGERPRINTOUTPUTTYPE_H

#ifndef CXSTANDARDOUTPUT_H
#define CXSTANDARDOUTPUT_H

#include <QByteArray>

// The program's second log channel: whole lines on the process's standard output.
class CXStandardOutput
{
public:
    // Writes text and a line end, and flushes, so the line shows at once in a terminal.
    static void writeLine(const QByteArray &text);
};

#endif // CXSTANDARDOUTPUT_H

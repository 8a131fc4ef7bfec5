/*
 * Writes a line by its byte count, so embedded NULs survive.
 */
#include "cxstandardoutput.h"

#include <cstdio>

void CXStandardOutput::writeLine(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

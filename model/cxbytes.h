#ifndef CXBYTES_H
#define CXBYTES_H

#include <QByteArray>

// Bytes read from a child or a file are text up to their first NUL byte.
class CXBytes
{
public:
    static QByteArray beforeFirstNul(const QByteArray &bytes)
    {
        const int nul = bytes.indexOf('\0');
        return nul < 0 ? bytes : bytes.left(nul);
    }
};

#endif // CXBYTES_H

#ifndef CXSOURCECODE_H
#define CXSOURCECODE_H

#include <QByteArray>
#include <QString>

// Small readings of C and C++ source text, line by line and on the bytes as stored.
class CXSourceCode
{
public:
    CXSourceCode() = delete;

    // Bytes of non-ASCII characters count as identifier bytes, so that a name is never cut
    // out of a longer identifier.
    static bool isIdentifierByte(char c);
    // line without its comments (each replaced by a blank) and with the contents of its
    // string and character literals removed; inBlockComment carries an open /* comment
    // from one line to the next.
    static QByteArray codeOfLine(const QByteArray &line, bool *inBlockComment);
    // A file compiled on its own (.cpp, .cc, .c, ...) rather than a header to include.
    static bool isSourceFilePath(const QString &path);
};

#endif // CXSOURCECODE_H

/*
 * Scans C++ text byte by byte, without parsing it: comments become blanks or vanish, and literals
 * shrink to their quotes. The caller owns the block-comment flag and must pass a file's lines in
 * order with the same flag, since a comment may span several.
 */
#include "cxsourcecode.h"

#include <QFileInfo>

bool CXSourceCode::isIdentifierByte(char c)
{
    // Where char is signed, the bytes of a non-ASCII UTF-8 letter are negative and would fail the
    // 0x80 test.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u >= 0x80;
}

QByteArray CXSourceCode::codeOfLine(const QByteArray &line, bool *inBlockComment)
{
    QByteArray code;
    code.reserve(line.size());
    int at = 0;
    const int size = line.size();
    while (at < size) {
        if (*inBlockComment) {
            const int end = line.indexOf("*/", at);
            if (end < 0)
                return code;
            *inBlockComment = false;
            at = end + 2;
            code += ' ';
            continue;
        }
        const char c = line[at];
        if (c == '/' && at + 1 < size && line[at + 1] == '/')
            break;
        if (c == '/' && at + 1 < size && line[at + 1] == '*') {
            *inBlockComment = true;
            at += 2;
            continue;
        }
        // A quote after a digit or a letter is a digit separator (1'000), not a literal.
        if (c == '"' || (c == '\'' && (at == 0 || !isIdentifierByte(line[at - 1])))) {
            code += c;
            ++at;
            // A backslash skips the next byte too, so "a\"b" ends at its last quote; the skip may
            // pass the line's end, hence the check below.
            while (at < size && line[at] != c)
                at += line[at] == '\\' ? 2 : 1;
            if (at < size) {
                code += c;
                ++at;
            }
            continue;
        }
        code += c;
        ++at;
    }
    return code;
}

bool CXSourceCode::isSourceFilePath(const QString &path)
{
    static const QString sourceSuffixes[] = {QStringLiteral("c"), QStringLiteral("cc"),
                                             QStringLiteral("cpp"), QStringLiteral("cxx"),
                                             QStringLiteral("c++")};
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const QString &sourceSuffix : sourceSuffixes) {
        if (suffix == sourceSuffix)
            return true;
    }
    return false;
}

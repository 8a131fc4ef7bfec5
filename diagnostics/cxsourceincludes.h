#ifndef CXSOURCEINCLUDES_H
#define CXSOURCEINCLUDES_H

#include <QByteArray>
#include <vector>

// One #include line of a source file.
struct CXIncludeDirective
{
    QByteArray spelling; // what stands between the quotes or the angle brackets
    bool angled = false; // <...> rather than "..."
    int lineIndex = 0;   // 0-based
};

// The #include lines of a C or C++ file and where one more belongs, read line by line
// from the file's bytes, so that adding a line leaves everything else (encoding, byte
// order mark, line endings) exactly as it was.
class CXSourceIncludes
{
public:
    explicit CXSourceIncludes(QByteArray content);

    // In the order of the file; lines inside comments are not directives.
    const std::vector<CXIncludeDirective> &includes() const { return directives; }
    // The content with the line #include "spelling" added after the last #include above
    // beforeLine (1-based; 0: anywhere), and after the conditional block around that
    // include, if any; without such an include, at the top after the leading comment,
    // #pragma once and include guard. The new line ends as the file's lines do.
    QByteArray withInclude(const QByteArray &spelling, int beforeLine = 0) const;

private:
    struct Line
    {
        int start = 0;   // first byte
        int end = 0;     // one past the last byte before the line break
        int next = 0;    // first byte of the following line
        QByteArray code; // the line without comments and literals' contents
        QByteArray name; // the preprocessor directive's name, empty for other lines
        bool endsInComment = false;
        bool continues = false; // ends with a backslash
    };

    int insertionLine(int beforeLine) const;
    int lineAfterLeadingPart() const;

    QByteArray content;
    int bodyStart = 0; // after a UTF-8 byte order mark
    std::vector<Line> lines;
    std::vector<CXIncludeDirective> directives;
};

#endif // CXSOURCEINCLUDES_H

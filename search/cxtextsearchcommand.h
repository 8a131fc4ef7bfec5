#ifndef CXTEXTSEARCHCOMMAND_H
#define CXTEXTSEARCHCOMMAND_H

#include "cxtextsearchoptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The command line of one search: which program, its arguments and the environment it
// needs, for ripgrep and for grep alike. Both search the working directory for the same
// files and print every matching line as "path NUL line-number : text":
// - the C++ sources and headers (*.cpp, *.h; names compared with their case);
// - hidden files too, but not hidden folders, CMakeFiles or build directories
//   (cmake-build-*), and not binary files (a NUL byte);
// - no ignore files: .gitignore and .ignore are not honoured, and no configuration file or
//   environment variable of the tool changes what is searched;
// - bytes as they are: case is ignored for ASCII letters only, a word is made of ASCII
//   letters, digits and "_", and a file in another encoding is searched all the same.
//   grep runs in the C locale for this, and ripgrep without its Unicode mode, with any
//   non-ASCII byte of the text written as a \xHH escape.
// A text with line ends is several patterns, one per line, as grep reads it.
class CXTextSearchCommand
{
public:
    QString program;
    QStringList arguments;
    // NAME=value entries to set in the child's environment.
    QStringList environment;

    // tool must be Ripgrep or Grep.
    static CXTextSearchCommand forSearch(CXTextSearchTool tool, const QByteArray &text,
                                         const CXTextSearchOptions &options);
    // The tool a search started now runs: Automatic is ripgrep when it is on the PATH.
    static CXTextSearchTool resolve(CXTextSearchTool tool);
    static QString programName(CXTextSearchTool tool);

    // The text as ripgrep's byte-mode regular expression: non-ASCII bytes as \xHH, and for
    // a literal text every ASCII character that the syntax reserves escaped.
    static QByteArray ripgrepPattern(const QByteArray &pattern, bool regularExpression);
};

#endif // CXTEXTSEARCHCOMMAND_H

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
// - text as UTF-8: case is ignored for every letter (Unicode's simple case folding), a
//   word is made of letters, digits and "_" of any script, and "." and a class match
//   one character. grep runs in the C.UTF-8 locale for this, and ripgrep in its Unicode
//   mode with the POSIX classes grep reads for every letter ([:alpha:], [:alnum:],
//   [:upper:], [:lower:], [:space:]) written as its Unicode classes;
// - a line that is not UTF-8 text (in a Latin-1 file, say) is no match: grep leaves such
//   lines out, and CXTextSearchOutputParser drops ripgrep's records of them. A binary
//   file gives no records: both tools skip a file with a NUL byte in what they read
//   first, and of a file in which ripgrep finds one later the parser drops the records.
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

    // A regular expression in the tools' common syntax as ripgrep reads it the way grep
    // does: a backslash before a non-ASCII character goes, and the POSIX classes inside
    // brackets become ripgrep's Unicode classes.
    static QByteArray ripgrepPattern(const QByteArray &pattern);
};

#endif // CXTEXTSEARCHCOMMAND_H

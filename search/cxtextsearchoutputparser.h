#ifndef CXTEXTSEARCHOUTPUTPARSER_H
#define CXTEXTSEARCHOUTPUTPARSER_H

#include "cxlineassembler.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

class CXTextSearchInFilesMatch;

// Turns a search tool's records, "path NUL line-number : text" one per line, into matches.
// The NUL ends the path, so colons, digits and dots in a path or in the text cannot move
// the split; a path that holds a line end is put together again from its pieces. Lines
// of another form (the tool's remarks) give no match.
class CXTextSearchOutputParser
{
public:
    // directoryPath: the searched directory, as the tool's relative paths start there.
    explicit CXTextSearchOutputParser(const QByteArray &directoryPath);

    // Parses a chunk of the tool's output. The matches of the lines it completes are
    // appended to matches, and the lines themselves, readable as "path:line:text" with a
    // line end each, to readable when it is given.
    void appendBytes(const QByteArray &bytes,
                     std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &matches,
                     QString *readable = nullptr);
    // The end of the output: a last line without a line end is parsed too.
    void finish(std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &matches,
                QString *readable = nullptr);

private:
    void parseLine(const QString &line,
                   std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &matches,
                   QString *readable);

    CXLineAssembler lines;
    QString projectDirectory;
    QByteArray pathPrefix;
    // The pieces of a path with line ends in it, until the line that holds its NUL.
    QString pendingPath;
    bool hasPendingPath = false;
    // The last record's file, with its full path and the shown form, for the next record
    // of the same file.
    QString lastRelativePath;
    std::shared_ptr<QByteArray> lastFilePath;
    QByteArray lastDisplayPath;
};

#endif // CXTEXTSEARCHOUTPUTPARSER_H

#ifndef CXTEXTSEARCHOUTPUTPARSER_H
#define CXTEXTSEARCHOUTPUTPARSER_H

#include "cxutf8check.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

class CXTextSearchInFilesMatch;

// Turns a search tool's records, "path NUL line-number : text" one per line, into matches.
// The records are split as bytes: the NUL ends the path, so colons, digits and dots in a
// path or in the text cannot move the split, and a file name that is not UTF-8 keeps its
// bytes. A path that holds a line end is put together again from its pieces. Lines of
// another form (the tool's remarks) give no match.
//
// Bounded for any input: a line longer than the parser keeps (a minified file, megabytes
// without a line end) costs time in proportion to its length and no more memory; its text
// is cut at maximumLineTextLength characters and marked with "…", its path and number
// still count. A record whose line is not UTF-8 text (a Latin-1 file) gives no match, as
// grep in a UTF-8 locale leaves such lines out.
class CXTextSearchOutputParser
{
public:
    // Characters of a matched line kept (the output pane breaks lines at this length).
    static constexpr int maximumLineTextLength = 4096;

    // directoryPath: the searched directory, as the tool's relative paths start there.
    explicit CXTextSearchOutputParser(const QByteArray &directoryPath);

    // Records of these files (full paths, as the matches' filePath has them) are dropped.
    void setSkippedFiles(const QSet<QByteArray> &filePaths);
    // Holds the records of the file the tool is in until it moves on, so that ripgrep's
    // remark that a file it already matched in is binary drops that file's records: a
    // binary file is not listed. ripgrep writes each file's records at once, so this
    // delays nothing; a file's first 1000 records are held at most.
    void setHoldsFileRecords(bool hold);

    // Parses a chunk of the tool's output. The matches of the lines it completes are
    // appended to matches, and the lines themselves, readable as "path:line:text" with a
    // line end each, to readable when it is given.
    void appendBytes(const QByteArray &bytes,
                     std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &matches,
                     QString *readable = nullptr);
    // The end of the output: a last line without a line end is parsed too.
    void finish(std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &matches,
                QString *readable = nullptr);

    // UTF-8 text as a record keeps it: cut at maximumLineTextLength characters, then "…".
    static void cutLineText(QByteArray &text);

    // Records dropped because their line is not UTF-8 text.
    int nonUtf8LineCount() const { return nonUtf8Lines; }

private:
    void appendToLine(const char *data, int size);
    void startCheckingText();
    void parseLine(std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &matches,
                   QString *readable);
    void parseRemark(const QByteArray &remark, bool cut,
                     std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &matches,
                     QString *readable);
    void release(std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &matches,
                 QString *readable);
    bool exists(const QByteArray &relativePath) const;

    QByteArray projectDirectory;
    QByteArray pathPrefix;
    QSet<QByteArray> skippedFiles;
    bool holdsFileRecords = false;
    // Whether the records of the current file are still held.
    bool holdingFile = false;

    // The line being read: its first bytes, up to the most a record needs, and whether
    // more followed. Where the text of a record starts in it (-1: not known yet), and the
    // check of the text's bytes, kept up to date once bytes go past what is kept.
    QByteArray line;
    bool lineCut = false;
    int textStart = -1;
    CXUtf8Check textCheck;
    bool checkingText = false;

    // The pieces of a path with line ends in it, until the line that holds its NUL.
    QByteArray pendingPath;
    bool hasPendingPath = false;
    // The last record's file, with its full path and the shown form, for the next record
    // of the same file.
    QByteArray lastRelativePath;
    std::shared_ptr<QByteArray> lastFilePath;
    QByteArray lastDisplayPath;
    // The held records of that file, and their readable lines.
    std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> held;
    QString heldReadable;
    int nonUtf8Lines = 0;
};

#endif // CXTEXTSEARCHOUTPUTPARSER_H

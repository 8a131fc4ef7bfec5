/*
 * Works out what a replacement would do to the lines a search found, then carries that plan out.
 * plan() groups the matches by file and records the changed lines, from the open document when the
 * lookup returns one and otherwise from the bytes on disk; files it must leave alone get a reason.
 * apply() repeats the checks on place and content, then edits the document or writes the bytes the
 * plan prepared. The lookup is the only state kept between the two, so the plan itself carries
 * what apply() compares against.
 */
#include "cxtextreplaceinfiles.h"

#include "cxfilewriter.h"
#include "cxnativepath.h"
#include "cxprojectpaths.h"
#include "cxtextsearchinfilesmatch.h"
#include "cxtextsearchpattern.h"
#include "cxutf8check.h"

#include <QDir>
#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray byteOrderMark("\xEF\xBB\xBF");

struct LineRange
{
    int start = 0;
    int length = 0; // without the line end
};

// The lines of a file as the search tools count them: ended by "\n", a "\r" before it
// belonging to the line end.
QVector<LineRange> linesOf(const QByteArray &bytes, int from)
{
    // Trace for "a\r\nb" from 0: the first range is {0, 1}, the "\r" being dropped, and the second
    // {3, 1}. A final "\n" starts no further line, since start then equals the size, and an empty
    // file has no lines. A last line without "\n" keeps a trailing "\r" as text.
    QVector<LineRange> lines;
    int start = from;
    while (start < bytes.size()) {
        int end = bytes.indexOf('\n', start);
        const bool ended = end >= 0;
        if (!ended)
            end = bytes.size();
        int length = end - start;
        if (ended && length > 0 && bytes[end - 1] == '\r')
            --length;
        lines.append({start, length});
        start = end + 1;
    }
    return lines;
}

// Paths are held as CXNativePath has them, so that a name that is not UTF-8 reaches the
// system again as its bytes: the files are read, checked and written with the system
// calls, which Qt's file classes cannot do for such a name.
QString absoluteCleanPath(const QString &path)
{
    // A relative path is taken from the process's current directory, not from the project's.
    // Cleaning makes "src/./a.cpp" and "src/a.cpp" one path, which plan() needs to group matches.
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().filePath(path));
}

QByteArray nativeFolderOf(const QByteArray &native)
{
    // Gives "/src" for "/src/a.cpp", "/" for "/a.cpp" and "." for a bare "a.cpp", so the result
    // can go to stat() as it is.
    const int slash = native.lastIndexOf('/');
    return slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : native.left(slash);
}

bool isWritableMode(const struct stat &status)
{
    // Looks for a write bit of anyone, because access() alone grants root writing even where the
    // mode has none.
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Why the file at path may not be rewritten, or nothing: read-only as for every writer, and a
// folder that cannot take the new file the replacement is written to.
QString writeProblem(const QString &path)
{
    const QByteArray native = CXNativePath::toNative(path);
    struct stat status;
    if (::stat(native.constData(), &status) != 0)
        return QStringLiteral("it no longer exists");
    if (QString problem = CXFileWriter::writeProblem(path); !problem.isEmpty())
        return problem;
    // The rename changes the folder's entry and not the old file, so the folder needs a check of
    // its own; from here on status no longer describes the file.
    const QByteArray folder = nativeFolderOf(native);
    if (::stat(folder.constData(), &status) != 0 || ::access(folder.constData(), W_OK) != 0 ||
        !isWritableMode(status))
        return QStringLiteral("its folder is read-only, so it cannot be replaced safely");
    return QString();
}

// Why path is no file this may change, or nothing.
QString placeProblem(const QString &projectDirectory, const QString &path)
{
    // A link is never rewritten, wherever it leads; a file is only the project's own.
    const QByteArray native = CXNativePath::toNative(path);
    // lstat() describes the link itself, where stat() would describe its target. The outcome is
    // kept in exists, so that a missing path outside the project is still reported as outside.
    struct stat status;
    const bool exists = ::lstat(native.constData(), &status) == 0;
    if (exists && S_ISLNK(status.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!CXProjectPaths::isInside(projectDirectory, path))
        return QStringLiteral("it is outside the project");
    if (!exists)
        return QStringLiteral("it no longer exists");
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("it is not a regular file");
    return QString();
}

QString readProblem(const QString &path, QByteArray *bytes, CXFileStamp *stamp)
{
    // Never blocks: a name that became a FIFO since the check is refused, not waited on.
    QString problem;
    if (CXFileWriter::readRegularFile(path, CXTextReplaceInFiles::maximumFileSize, bytes, &problem,
                                      stamp))
        return QString();
    // Reasons are phrases that can follow a file's name: one that already begins with "it " passes
    // unchanged, another is wrapped to fit.
    return problem.startsWith(QLatin1String("it "))
               ? problem
               : QStringLiteral("it could not be read: %1").arg(problem);
}

// The line, replaced, when the replacement changes it and leaves it UTF-8 text; the
// problem otherwise (empty when the line is simply not changed).
bool replaceLine(const CXTextSearchPattern &pattern, const QByteArray &replacement,
                 QByteArray &line, int *count, QString *problem)
{
    // Works on a copy, so line is untouched unless true is returned. Replacing "a" by "a" gives a
    // count above zero but equal bytes, which is no change and no problem.
    QByteArray replaced = line;
    *count = pattern.replaceAll(replaced, replacement);
    if (*count == 0 || replaced == line)
        return false;
    if (!CXUtf8Check::isValid(replaced)) {
        *problem = QStringLiteral("the replacement would leave it without valid UTF-8 text");
        return false;
    }
    line = replaced;
    return true;
}
} // namespace

int CXTextReplacementPlan::replacementCount() const
{
    // Adds up matches and not lines: a line with two replaced matches adds 2 here and 1 in
    // lineCount().
    int count = 0;
    for (const CXTextFileChange &file : files)
        count += file.replacementCount;
    return count;
}

int CXTextReplacementPlan::lineCount() const
{
    int count = 0;
    for (const CXTextFileChange &file : files)
        count += file.lines.size();
    return count;
}

void CXTextReplaceInFiles::setOpenDocumentLookup(OpenDocumentLookup lookup)
{
    // Both plan() and apply() call the lookup, so what it captures must stay valid until apply()
    // has returned. Without one, apply() skips files that were planned as open documents.
    openDocument = std::move(lookup);
}

CXTextReplacementPlan CXTextReplaceInFiles::plan(const QString &projectDirectory,
                                                 const CXList<CXTextSearchInFilesMatch> &matches,
                                                 const QByteArray &searchText,
                                                 const CXTextSearchOptions &options,
                                                 const QString &replacement) const
{
    CXTextReplacementPlan plan;
    plan.projectDirectory = projectDirectory;
    const CXTextSearchPattern pattern(searchText, options);
    if (!pattern.isValid()) {
        plan.errorMessage = QStringLiteral("The search text cannot be used for replacing: %1.")
                                .arg(pattern.errorString());
        return plan;
    }
    const QByteArray replacementBytes = replacement.toUtf8();
    QString replacementProblem;
    if (!pattern.checkReplacement(replacementBytes, &replacementProblem)) {
        plan.errorMessage =
            QStringLiteral("The replacement cannot be used: %1.").arg(replacementProblem);
        return plan;
    }

    // The listed lines of each file, the files in the order of the list.
    QStringList order;
    QHash<QString, std::vector<int>> linesOfFile;
    for (const auto &match : matches.vector) {
        if (!match || !match->filePath || match->lineNumber < 1)
            continue;
        const QString path = absoluteCleanPath(CXNativePath::fromNative(*match->filePath));
        auto found = linesOfFile.find(path);
        if (found == linesOfFile.end()) {
            order << path;
            found = linesOfFile.insert(path, {});
        }
        found->push_back(match->lineNumber);
    }

    for (const QString &path : qAsConst(order)) {
        // A line with two matches may be listed twice, so {7, 3, 7} becomes {3, 7}. The steps
        // below rely on both: ascending order lets them stop at the first line past the end and
        // copy forwards, and a repeated number would replace the same line twice.
        std::vector<int> lineNumbers = linesOfFile.value(path);
        std::sort(lineNumbers.begin(), lineNumbers.end());
        lineNumbers.erase(std::unique(lineNumbers.begin(), lineNumbers.end()), lineNumbers.end());

        CXTextFileChange change;
        change.filePath = path;
        change.displayPath =
            CXNativePath::displayText(CXProjectPaths::displayPath(projectDirectory, path));
        auto skip = [&](const QString &reason) {
            plan.skippedFiles.append({path, change.displayPath, reason});
        };
        const QString place = placeProblem(projectDirectory, path);
        if (!place.isEmpty()) {
            skip(place);
            continue;
        }

        QString problem;
        // The lookup is tested first because calling an empty std::function throws. With a
        // document found the disk is not read, so unsaved text is what gets changed.
        if (QTextDocument *document = openDocument ? openDocument(path) : nullptr) {
            change.inOpenDocument = true;
            // Turned back from the bytes checkReplacement() accepted, so that both routes insert
            // the same text.
            const QString replacementText = QString::fromUtf8(replacementBytes);
            for (const int lineNumber : lineNumbers) {
                const QTextBlock block = document->findBlockByNumber(lineNumber - 1);
                if (!block.isValid())
                    break;
                const QString before = block.text();
                QString line = before;
                const int count = pattern.replaceAll(line, replacementText);
                if (count == 0 || line == before)
                    continue;
                change.lines.append({lineNumber, before, line, count});
                change.replacementCount += count;
            }
        } else {
            QByteArray bytes;
            CXFileStamp stamp;
            problem = readProblem(path, &bytes, &stamp);
            // The first problem found is kept. The zero byte is looked for before the UTF-8 check,
            // because it is valid UTF-8 itself.
            if (problem.isEmpty() && bytes.contains('\0'))
                problem = QStringLiteral("it is a binary file");
            if (problem.isEmpty() && !CXUtf8Check::isValid(bytes))
                problem = QStringLiteral("it is not UTF-8 text");
            if (problem.isEmpty())
                problem = writeProblem(path);
            if (problem.isEmpty()) {
                // The mark stays out of the first line's range, so that a pattern anchored at the
                // line start meets the first real character.
                const int from = bytes.startsWith(byteOrderMark) ? byteOrderMark.size() : 0;
                const QVector<LineRange> lines = linesOf(bytes, from);
                // Only the changed lines are new bytes; everything else is copied.
                QByteArray replaced;
                replaced.reserve(bytes.size());
                int copied = 0;
                for (const int lineNumber : lineNumbers) {
                    if (lineNumber > lines.size())
                        break;
                    const LineRange range = lines[lineNumber - 1];
                    QByteArray line = bytes.mid(range.start, range.length);
                    int count = 0;
                    if (!replaceLine(pattern, replacementBytes, line, &count, &problem)) {
                        // One line that would end up invalid gives up the whole file: problem
                        // leads to skip() below, and lines already recorded are dropped with
                        // change.
                        if (!problem.isEmpty())
                            break;
                        continue;
                    }
                    change.lines.append({lineNumber,
                                         QString::fromUtf8(bytes.mid(range.start, range.length)),
                                         QString::fromUtf8(line), count});
                    change.replacementCount += count;
                    replaced.append(bytes.constData() + copied, range.start - copied);
                    replaced.append(line);
                    copied = range.start + range.length;
                }
                replaced.append(bytes.constData() + copied, bytes.size() - copied);
                change.originalBytes = bytes;
                change.replacedBytes = replaced;
            }
        }
        if (!problem.isEmpty()) {
            skip(problem);
            continue;
        }
        // A file whose listed lines all stay as they are appears neither here nor among the
        // skipped ones.
        if (!change.lines.isEmpty())
            plan.files.append(change);
    }
    return plan;
}

CXTextReplacementResult CXTextReplaceInFiles::apply(const CXTextReplacementPlan &plan) const
{
    CXTextReplacementResult result;
    result.skippedFiles = plan.skippedFiles;
    for (const CXTextFileChange &change : plan.files) {
        auto skip = [&](const QString &reason) {
            result.skippedFiles.append({change.filePath, change.displayPath, reason});
        };
        const QString place = placeProblem(plan.projectDirectory, change.filePath);
        if (!place.isEmpty()) {
            skip(place);
            continue;
        }

        if (change.inOpenDocument) {
            QTextDocument *document = openDocument ? openDocument(change.filePath) : nullptr;
            if (!document) {
                skip(QStringLiteral("it was closed in the editor after the preview"));
                continue;
            }
            // The planned lines are all compared before one is edited, so the document gets the
            // whole change or none. An edit on another line is accepted, but one that shifts a
            // planned line normally puts different text at its number and fails the comparison.
            const bool unchanged = std::all_of(
                change.lines.begin(), change.lines.end(), [document](const CXTextLineChange &line) {
                    const QTextBlock block = document->findBlockByNumber(line.lineNumber - 1);
                    return block.isValid() && block.text() == line.before;
                });
            if (!unchanged) {
                skip(QStringLiteral("it changed after the preview"));
                continue;
            }
            applyToDocument(document, change.lines);
            result.changedDocuments << change.filePath;
            result.replacementCount += change.replacementCount;
            continue;
        }

        QByteArray bytes;
        CXFileStamp stamp;
        QString problem = readProblem(change.filePath, &bytes, &stamp);
        // The whole file is compared here, unlike a document, because replacedBytes holds all of
        // it and would undo an edit on another line.
        if (problem.isEmpty() && bytes != change.originalBytes)
            problem = QStringLiteral("it changed after the preview");
        if (problem.isEmpty())
            problem = writeProblem(change.filePath);
        if (!problem.isEmpty()) {
            skip(problem);
            continue;
        }
        // Written only over the version just compared with the preview's.
        const CXFileWriter::Result written =
            CXFileWriter::write(change.filePath, change.replacedBytes, stamp);
        if (!written.ok()) {
            skip(written.outcome == CXFileWriter::Outcome::Changed
                     ? QStringLiteral("it changed after the preview")
                     : QStringLiteral("it could not be written: %1").arg(written.reason));
            continue;
        }
        result.writtenFiles << change.filePath;
        result.replacementCount += change.replacementCount;
    }
    return result;
}

void CXTextReplaceInFiles::applyToDocument(QTextDocument *document,
                                           const QVector<CXTextLineChange> &lines)
{
    QVector<CXTextLineChange> ordered = lines;
    // From the last line up, so that a line end in a replacement cannot move the lines
    // still to change.
    std::sort(ordered.begin(), ordered.end(),
              [](const CXTextLineChange &a, const CXTextLineChange &b) {
                  return a.lineNumber > b.lineNumber;
              });
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (const CXTextLineChange &line : qAsConst(ordered)) {
        const QTextBlock block = document->findBlockByNumber(line.lineNumber - 1);
        if (!block.isValid())
            continue;
        const QString before = block.text();
        const QString &after = line.after;
        // Leaves out what both texts share at their ends: "int foo;" to "int bar;" gives prefix 4
        // and suffix 1, so only "foo" is selected and replaced.
        int prefix = 0;
        const int shorter = std::min(before.size(), after.size());
        while (prefix < shorter && before[prefix] == after[prefix])
            ++prefix;
        // Limited to what the prefix left over, or the two could overlap: for "aa" to "aaa" prefix
        // is 2 and suffix must stay 0, so a single "a" is inserted at the end.
        int suffix = 0;
        while (suffix < shorter - prefix &&
               before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
            ++suffix;
        cursor.setPosition(block.position() + prefix);
        cursor.setPosition(block.position() + before.size() - suffix, QTextCursor::KeepAnchor);
        cursor.insertText(after.mid(prefix, after.size() - prefix - suffix));
    }
    cursor.endEditBlock();
}

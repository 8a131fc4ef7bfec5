/*
 * Carries a replacement through in two passes: plan() works out the new text of the listed lines
 * without changing anything, and apply() carries the plan out later. Matches are grouped by file,
 * and a file goes one of two ways: through its open document, line by line, or through its bytes
 * on disk, for which the complete new content is built. A problem travels as a text that is empty
 * when all is well, and it skips the whole file. Since files can change between the passes,
 * apply() repeats the checks on the place and compares the present text with the planned one
 * first.
 */
#include "cxtextreplaceinfiles.h"

#include "cxprojectpaths.h"
#include "cxtextsearchinfilesmatch.h"
#include "cxtextsearchpattern.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray byteOrderMark("\xEF\xBB\xBF");

// Counts in bytes from the beginning of the file, a byte-order mark included, so a range can be
// cut straight out of the bytes that were read.
struct LineRange
{
    int start = 0;
    int length = 0; // without the line end
};

// The lines of a file as the search tools count them: ended by "\n", a "\r" before it
// belonging to the line end.
QVector<LineRange> linesOf(const QByteArray &bytes, int from)
{
    QVector<LineRange> lines;
    int start = from;
    // A line end as the last byte opens no further line: "a\n" is one line, and an empty file has
    // none.
    while (start < bytes.size()) {
        int end = bytes.indexOf('\n', start);
        const bool ended = end >= 0;
        if (!ended)
            end = bytes.size();
        int length = end - start;
        // "a\r\nb" gives {0, 1} and {3, 1}. A "\r" at the end of a last line that has no "\n"
        // stays part of that line.
        if (ended && length > 0 && bytes[end - 1] == '\r')
            --length;
        lines.append({start, length});
        start = end + 1;
    }
    return lines;
}

// Strict: no overlong forms, no surrogates, nothing beyond U+10FFFF, no cut sequence. A
// byte-order mark is a character like any other here.
bool isUtf8(const QByteArray &bytes)
{
    // Unsigned, so that bytes from 0x80 up compare as numbers and not as negative values.
    const auto *byte = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *end = byte + bytes.size();
    while (byte < end) {
        const unsigned char lead = *byte;
        if (lead < 0x80) {
            ++byte;
            continue;
        }
        // The lead byte decides three things: the length of the sequence, the lowest code that
        // needs this length, and the first bits of the code.
        int length = 0;
        unsigned int lowest = 0;
        unsigned int code = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            lowest = 0x80;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            lowest = 0x800;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            lowest = 0x10000;
            code = lead & 0x07;
        } else {
            // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot begin a character.
            return false;
        }
        // Must come before the loop, which reads length - 1 bytes past the lead without looking at
        // the end.
        if (end - byte < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((byte[i] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (byte[i] & 0x3F);
        }
        // C0 80 decodes to 0, below the 0x80 that two bytes are for, and F4 90 80 80 decodes to
        // 0x110000; both are refused here.
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        byte += length;
    }
    return true;
}

// One spelling for each path: "src/../a.cpp" and "a.cpp" become the same key, so their matches
// land in one file entry. A relative path is taken from the process's current directory. Symbolic
// links are not resolved here; placeProblem() deals with them.
QString absoluteCleanPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Why the file at path may not be rewritten, or nothing. The permission bits count even
// for the superuser, whom the system would let write anything: a read-only file stays so.
QString writeProblem(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status;
    if (::stat(native.constData(), &status) != 0)
        return QStringLiteral("it no longer exists");
    // access() asks for this user, the mode bits for anyone: with mode 0444 the superuser passes
    // the first test and is stopped by the second.
    if (::access(native.constData(), W_OK) != 0 ||
        (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return QStringLiteral("there is no permission to write it");
    // The folder counts too, because apply() writes a new file beside the old one and renames it,
    // which needs write permission there.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::stat(folder.constData(), &status) != 0 || ::access(folder.constData(), W_OK) != 0 ||
        (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return QStringLiteral("its folder is read-only, so it cannot be replaced safely");
    return QString();
}

// Why path is no file this may change, or nothing.
QString placeProblem(const QString &projectDirectory, const QString &path)
{
    if (!CXProjectPaths::isInside(projectDirectory, path))
        return QStringLiteral("it is outside the project");
    const QFileInfo info(path);
    // Asked before exists(), which follows links: a link whose target is gone would otherwise be
    // reported as a missing file. Renaming over a link would also replace the link and leave its
    // target as it was.
    if (info.isSymLink())
        return QStringLiteral("it is a symbolic link");
    if (!info.exists())
        return QStringLiteral("it no longer exists");
    if (!info.isFile())
        return QStringLiteral("it is not a regular file");
    // Also through the real folders: a linked folder must not lead out of the project.
    const QString root = QFileInfo(projectDirectory).canonicalFilePath();
    // The canonical path of a root that does not exist is empty, and nothing can be inside that,
    // so the file is refused.
    if (root.isEmpty() || !CXProjectPaths::isInside(root, info.canonicalFilePath()))
        return QStringLiteral("it is outside the project");
    return QString();
}

// Reads the whole file into bytes, or returns why not. The size is tested twice: before opening,
// to spare the reading, and on what was read, as the file may have grown since. Reading one byte
// more than the limit is enough to notice that. When a problem is returned, bytes may hold a part
// of the file and must not be used.
QString readProblem(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (QFileInfo(path).size() > CXTextReplaceInFiles::maximumFileSize)
        return QStringLiteral("it is larger than %1 bytes")
            .arg(CXTextReplaceInFiles::maximumFileSize);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("it could not be read: %1").arg(file.errorString());
    *bytes = file.read(CXTextReplaceInFiles::maximumFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("it could not be read: %1").arg(file.errorString());
    if (bytes->size() > CXTextReplaceInFiles::maximumFileSize)
        return QStringLiteral("it is larger than %1 bytes")
            .arg(CXTextReplaceInFiles::maximumFileSize);
    return QString();
}

// The line, replaced, when the replacement changes it and leaves it UTF-8 text; the
// problem otherwise (empty when the line is simply not changed).
bool replaceLine(const CXTextSearchPattern &pattern, const QByteArray &replacement,
                 QByteArray &line, int *count, QString *problem)
{
    QByteArray replaced = line;
    *count = pattern.replaceAll(replaced, replacement);
    // Matches alone are not enough: replacing "a" with "a" counts them but leaves the line equal,
    // and such a line must not appear as a change.
    if (*count == 0 || replaced == line)
        return false;
    // The replacement works on bytes, so its result is tested before it is turned into a QString,
    // where invalid bytes would be lost.
    if (!isUtf8(replaced)) {
        *problem = QStringLiteral("the replacement would leave it without valid UTF-8 text");
        return false;
    }
    line = replaced;
    return true;
}
} // namespace

// Adds up the planned files only; what was skipped counts for nothing.
int CXTextReplacementPlan::replacementCount() const
{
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

// plan() and apply() both ask the lookup, each at its own time, and neither keeps the document it
// returns beyond its own run.
void CXTextReplaceInFiles::setOpenDocumentLookup(OpenDocumentLookup lookup)
{
    openDocument = std::move(lookup);
}

// Builds the preview. An unusable pattern or replacement ends it with errorMessage set and no
// files; a problem with one file only moves that file to skippedFiles. A listed line that no
// longer matches, or no longer exists, is passed over silently, and a file without any changed
// line is in neither list.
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
    // The hash has no order of its own, so the list beside it keeps the order in which the files
    // first appeared.
    QHash<QString, std::vector<int>> linesOfFile;
    for (const auto &match : matches.vector) {
        // Line numbers are 1-based and become an index by subtracting 1, so anything below 1 must
        // not get through.
        if (!match || !match->filePath || match->lineNumber < 1)
            continue;
        const QString path = absoluteCleanPath(QString::fromUtf8(*match->filePath));
        auto found = linesOfFile.find(path);
        if (found == linesOfFile.end()) {
            order << path;
            found = linesOfFile.insert(path, {});
        }
        found->push_back(match->lineNumber);
    }

    for (const QString &path : qAsConst(order)) {
        std::vector<int> lineNumbers = linesOfFile.value(path);
        // Ascending and without duplicates: 7, 3, 7 becomes 3, 7. Several matches on one line list
        // it more than once, but replaceLine() handles all of them in one go. The copying below
        // also relies on it, as it only moves forward through the bytes.
        std::sort(lineNumbers.begin(), lineNumbers.end());
        lineNumbers.erase(std::unique(lineNumbers.begin(), lineNumbers.end()), lineNumbers.end());

        CXTextFileChange change;
        change.filePath = path;
        change.displayPath = CXProjectPaths::displayPath(projectDirectory, path);
        auto skip = [&](const QString &reason) {
            plan.skippedFiles.append({path, change.displayPath, reason});
        };
        const QString place = placeProblem(projectDirectory, path);
        if (!place.isEmpty()) {
            skip(place);
            continue;
        }

        QString problem;
        // Without a lookup the function object is empty, and calling it would throw.
        if (QTextDocument *document = openDocument ? openDocument(path) : nullptr) {
            change.inOpenDocument = true;
            for (const int lineNumber : lineNumbers) {
                const QTextBlock block = document->findBlockByNumber(lineNumber - 1);
                // The numbers ascend, so after the first one past the end no later one can exist
                // either.
                if (!block.isValid())
                    break;
                QByteArray line = block.text().toUtf8();
                int count = 0;
                const QString before = block.text();
                if (!replaceLine(pattern, replacementBytes, line, &count, &problem)) {
                    // A problem ends the whole file, including the lines already changed; an empty
                    // one means only that this line stays as it is.
                    if (!problem.isEmpty())
                        break;
                    continue;
                }
                change.lines.append({lineNumber, before, QString::fromUtf8(line), count});
                change.replacementCount += count;
            }
        } else {
            QByteArray bytes;
            problem = readProblem(path, &bytes);
            // Asked before the UTF-8 test, which lets a zero byte pass as an ordinary character.
            if (problem.isEmpty() && bytes.contains('\0'))
                problem = QStringLiteral("it is a binary file");
            if (problem.isEmpty() && !isUtf8(bytes))
                problem = QStringLiteral("it is not UTF-8 text");
            if (problem.isEmpty())
                problem = writeProblem(path);
            if (problem.isEmpty()) {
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
        if (!change.lines.isEmpty())
            plan.files.append(change);
    }
    return plan;
}

// Takes the files one by one. A file that cannot be changed is added to those the plan had skipped
// and does not hold up the rest; files already changed stay changed.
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
            // Checks every planned line before the first edit, so the document is changed
            // completely or not at all. Other lines may differ from the preview, as long as these
            // still have their numbers and text.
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
        QString problem = readProblem(change.filePath, &bytes);
        // Compares the whole file, since replacedBytes is a whole file too and would undo any
        // change made elsewhere in it.
        if (problem.isEmpty() && bytes != change.originalBytes)
            problem = QStringLiteral("it changed after the preview");
        if (problem.isEmpty())
            problem = writeProblem(change.filePath);
        if (!problem.isEmpty()) {
            skip(problem);
            continue;
        }
        const QFileDevice::Permissions permissions = QFileInfo(change.filePath).permissions();
        QSaveFile file(change.filePath);
        // Until commit() renames it, the new content is in a temporary file, so a failure at any
        // step leaves the old file in place. The permissions are set on that temporary file
        // because it becomes the file.
        bool written = file.open(QIODevice::WriteOnly);
        written = written && file.setPermissions(permissions);
        written = written && file.write(change.replacedBytes) == change.replacedBytes.size();
        // Kept from before commit(), for the case that the file has no message left afterwards.
        const QString error = file.errorString();
        written = written && file.commit();
        if (!written) {
            if (file.isOpen())
                file.cancelWriting();
            skip(QStringLiteral("it could not be written: %1")
                     .arg(file.errorString().isEmpty() ? error : file.errorString()));
            continue;
        }
        result.writtenFiles << change.filePath;
        result.replacementCount += change.replacementCount;
    }
    return result;
}

// Expects each line number at most once and before equal to the present text; apply() checks the
// text first.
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
        // Finds the part that really differs: for "int foo;" to "int bar;" the prefix is 4 and the
        // suffix 1, so only "foo" is replaced.
        int prefix = 0;
        const int shorter = std::min(before.size(), after.size());
        while (prefix < shorter && before[prefix] == after[prefix])
            ++prefix;
        int suffix = 0;
        // The suffix may not reach into the prefix. From "aa" to "aaa" the prefix is 2, which
        // leaves 0 for the suffix, and one "a" is inserted at the end.
        while (suffix < shorter - prefix &&
               before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
            ++suffix;
        cursor.setPosition(block.position() + prefix);
        // Selects the differing part, which insertText() then replaces; with nothing selected it
        // only inserts.
        cursor.setPosition(block.position() + before.size() - suffix, QTextCursor::KeepAnchor);
        cursor.insertText(after.mid(prefix, after.size() - prefix - suffix));
    }
    cursor.endEditBlock();
}

#include "cxtextsearchoutputparser.h"

#include "cxnativepath.h"
#include "cxprojectpaths.h"
#include "cxtextsearchinfilesmatch.h"

#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace {
// The longest path the system takes, and room for the line number after it.
constexpr int maximumPathBytes = 4096;
constexpr int maximumNumberBytes = 32;
// What a line keeps: a record's path, number and text up to its most characters (four
// bytes each at most). The rest of a longer line is only checked, not kept.
constexpr int keptLineBytes =
    maximumPathBytes + maximumNumberBytes + 4 * CXTextSearchOutputParser::maximumLineTextLength;
const QByteArray cutMark("\xE2\x80\xA6"); // "…"
// Records of one file held at most: a file with more matches before a NUL byte is rare,
// and its matches stream on rather than wait (and fill the memory) until its end.
constexpr std::size_t maximumHeldRecords = 1000;
// ripgrep's remark after the records of a file in which it then found a NUL byte.
const QByteArray binaryRemark(": WARNING: stopped searching binary file after match");

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A run of digits; a number too large for 32 bits reads as 0, like no number.
int numberFromDigits(const char *digits, int size)
{
    if (size > 10)
        return 0;
    qint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = value * 10 + (digits[i] - '0');
    return value > std::numeric_limits<qint32>::max() ? 0 : static_cast<int>(value);
}

// Where the text of a record "path NUL digits :" starts in line, or -1.
int textStartOf(const QByteArray &line)
{
    const int nul = line.indexOf('\0');
    if (nul < 0)
        return -1;
    int digitsEnd = nul + 1;
    while (digitsEnd < line.size() && isDigit(line[digitsEnd]))
        ++digitsEnd;
    if (digitsEnd == line.size() || line[digitsEnd] != ':')
        return -1;
    return digitsEnd + 1;
}

// The tools print paths relative to the searched directory without "." or ".."
// components; for those, the path relative to the project is the printed path itself.
bool isPlainRelativePath(const QByteArray &path)
{
    if (path.isEmpty() || path.startsWith('/') || path.endsWith('/') || path.contains("//"))
        return false;
    for (const QByteArray &component : path.split('/')) {
        if (component == "." || component == "..")
            return false;
    }
    return true;
}

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length of the sequence a lead byte starts (1 for a byte that is none).
int sequenceLength(char c)
{
    const auto lead = static_cast<unsigned char>(c);
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Valid UTF-8 text cut at no more than maximum characters, and never inside one.
void cutText(QByteArray &text, int maximum)
{
    if (text.size() > maximum) {
        int characters = 0;
        for (int i = 0; i < text.size(); ++i) {
            if (isContinuation(text[i]))
                continue;
            if (characters == maximum) {
                text.truncate(i);
                return;
            }
            ++characters;
        }
    }
    int lead = text.size() - 1;
    while (lead >= 0 && isContinuation(text[lead]))
        --lead;
    if (lead >= 0 && lead + sequenceLength(text[lead]) > text.size())
        text.truncate(lead);
}
} // namespace

CXTextSearchOutputParser::CXTextSearchOutputParser(const QByteArray &directoryPath)
    : projectDirectory(directoryPath), pathPrefix(directoryPath + '/')
{
}

void CXTextSearchOutputParser::cutLineText(QByteArray &text)
{
    if (text.size() <= maximumLineTextLength)
        return;
    const int size = text.size();
    cutText(text, maximumLineTextLength);
    if (text.size() < size)
        text += cutMark;
}

void CXTextSearchOutputParser::setSkippedFiles(const QSet<QByteArray> &filePaths)
{
    skippedFiles = filePaths;
}

void CXTextSearchOutputParser::setHoldsFileRecords(bool hold)
{
    holdsFileRecords = hold;
}

void CXTextSearchOutputParser::appendBytes(
    const QByteArray &bytes, std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &matches,
    QString *readable)
{
    const char *data = bytes.constData();
    const int size = bytes.size();
    int at = 0;
    while (at < size) {
        const auto *end =
            static_cast<const char *>(std::memchr(data + at, '\n', size_t(size - at)));
        const int lineEnd = end ? static_cast<int>(end - data) : size;
        appendToLine(data + at, lineEnd - at);
        at = lineEnd;
        if (end) {
            parseLine(matches, readable);
            ++at;
        }
    }
}

void CXTextSearchOutputParser::finish(
    std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &matches, QString *readable)
{
    if (!line.isEmpty() || lineCut)
        parseLine(matches, readable);
    release(matches, readable);
    pendingPath.clear();
    hasPendingPath = false;
}

void CXTextSearchOutputParser::appendToLine(const char *data, int size)
{
    const int room = std::max<int>(0, keptLineBytes - line.size());
    if (size <= room) {
        line.append(data, size);
        return;
    }
    line.append(data, room);
    if (!lineCut) {
        lineCut = true;
        startCheckingText();
    }
    if (checkingText)
        textCheck.feed(data + room, size - room);
}

void CXTextSearchOutputParser::startCheckingText()
{
    textStart = textStartOf(line);
    checkingText = textStart >= 0;
    textCheck = CXUtf8Check();
    if (checkingText)
        textCheck.feed(line.constData() + textStart, line.size() - textStart);
}

void CXTextSearchOutputParser::parseLine(
    std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &matches, QString *readable)
{
    QByteArray current = std::move(line);
    const bool cut = lineCut;
    const bool checkedText = checkingText;
    const CXUtf8Check check = textCheck;
    line = QByteArray();
    lineCut = false;
    checkingText = false;
    textStart = -1;
    if (!cut && current.endsWith('\r'))
        current.chop(1);

    const int nul = current.indexOf('\0');
    if (nul < 0) {
        parseRemark(current, cut, matches, readable);
        return;
    }
    const int start = textStartOf(current);
    if (start < 0) {
        // A NUL without a line number after it: no record, shown as it came.
        release(matches, readable);
        if (readable) {
            QByteArray shown = current;
            shown.replace('\0', ':');
            readable->append(QString::fromUtf8(shown));
            readable->append(QLatin1Char('\n'));
        }
        return;
    }

    QByteArray path = current.left(nul);
    if (hasPendingPath) {
        const QByteArray joined = pendingPath + '\n' + path;
        if (exists(joined))
            path = joined;
        pendingPath.clear();
        hasPendingPath = false;
    }

    // The records of one file come together: its paths are made once.
    if (!lastFilePath || path != lastRelativePath) {
        release(matches, readable);
        holdingFile = holdsFileRecords;
        lastRelativePath = path;
        lastFilePath = std::make_shared<QByteArray>(pathPrefix + lastRelativePath);
        if (isPlainRelativePath(lastRelativePath) && CXUtf8Check::isValid(lastRelativePath)) {
            lastDisplayPath = lastRelativePath;
        } else {
            const QString shown =
                isPlainRelativePath(lastRelativePath)
                    ? CXNativePath::fromNative(lastRelativePath)
                    : CXProjectPaths::displayPath(CXNativePath::fromNative(projectDirectory),
                                                  CXNativePath::fromNative(*lastFilePath));
            lastDisplayPath = CXNativePath::displayText(shown).toUtf8();
        }
    }
    if (!skippedFiles.isEmpty() && skippedFiles.contains(*lastFilePath))
        return;

    QByteArray text = current.mid(start);
    // The whole text counts, also the part of a long line that is not kept.
    const bool valid = cut ? checkedText && check.isComplete() : CXUtf8Check::isValid(text);
    if (!valid) {
        ++nonUtf8Lines;
        return;
    }
    if (cut) {
        cutText(text, maximumLineTextLength);
        text += cutMark;
    } else {
        cutLineText(text);
    }

    const int lineNumber = numberFromDigits(current.constData() + nul + 1, start - 1 - (nul + 1));
    const QByteArray number = QByteArray::number(lineNumber);
    QByteArray displayText;
    displayText.reserve(lastDisplayPath.size() + number.size() + text.size() + 2);
    displayText.append(lastDisplayPath);
    displayText.append(':');
    displayText.append(number);
    displayText.append(':');
    displayText.append(text);

    if (holdingFile && held.size() >= maximumHeldRecords) {
        release(matches, readable);
        holdingFile = false;
    }
    QString *lines = holdingFile ? &heldReadable : readable;
    if (lines) {
        lines->append(QString::fromUtf8(displayText));
        lines->append(QLatin1Char('\n'));
    }
    // The records of one file share its path.
    auto match = std::make_shared<CXTextSearchInFilesMatch>(
        lastFilePath, std::make_shared<QByteArray>(std::move(text)),
        std::make_shared<QByteArray>(std::move(displayText)));
    match->lineNumber = lineNumber;
    (holdingFile ? held : matches).push_back(std::move(match));
}

void CXTextSearchOutputParser::parseRemark(
    const QByteArray &remark, bool cut,
    std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &matches, QString *readable)
{
    // Either a piece of a path with a line end in it, or a remark of the tool (ripgrep
    // notes a binary file it stopped reading); the next record tells which.
    const QByteArray joined = hasPendingPath ? pendingPath + '\n' + remark : remark;
    bool pathPiece = !cut && joined.size() <= maximumPathBytes;
    if (!held.empty()) {
        if (joined.startsWith(lastRelativePath + binaryRemark)) {
            held.clear();
            heldReadable.clear();
            pathPiece = false;
        } else if (!(lastRelativePath + '\n').startsWith(joined + '\n')) {
            // Not the start of the held file's own name, so not its remark either.
            release(matches, readable);
        }
    }
    if (readable) {
        readable->append(QString::fromUtf8(remark));
        if (cut)
            readable->append(QString::fromUtf8(cutMark));
        readable->append(QLatin1Char('\n'));
    }
    if (pathPiece) {
        pendingPath = joined;
        hasPendingPath = true;
    } else {
        pendingPath.clear();
        hasPendingPath = false;
    }
}

void CXTextSearchOutputParser::release(
    std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &matches, QString *readable)
{
    if (held.empty())
        return;
    for (auto &match : held)
        matches.push_back(std::move(match));
    held.clear();
    if (readable)
        readable->append(heldReadable);
    heldReadable.clear();
}

bool CXTextSearchOutputParser::exists(const QByteArray &relativePath) const
{
    struct stat status;
    return ::lstat((pathPrefix + relativePath).constData(), &status) == 0;
}

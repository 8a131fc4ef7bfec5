#include "cxtextsearchoutputparser.h"

#include "cxprojectpaths.h"
#include "cxtextsearchinfilesmatch.h"

#include <QFileInfo>

#include <limits>

namespace {
// A run of digits; a number too large for 32 bits reads as 0, like no number.
int numberFromDigits(QStringView digits)
{
    if (digits.size() > 10)
        return 0;
    qint64 value = 0;
    for (const QChar digit : digits)
        value = value * 10 + (digit.unicode() - '0');
    return value > std::numeric_limits<qint32>::max() ? 0 : static_cast<int>(value);
}

// The tools print paths relative to the searched directory without "." or ".."
// components; for those, the path relative to the project is the printed path itself.
bool isPlainRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('/')) ||
        path.contains(QLatin1String("//")))
        return false;
    for (const QStringView component : QStringView(path).split(QLatin1Char('/'))) {
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
    }
    return true;
}
} // namespace

CXTextSearchOutputParser::CXTextSearchOutputParser(const QByteArray &directoryPath)
    : projectDirectory(QString::fromUtf8(directoryPath)), pathPrefix(directoryPath + '/')
{
}

namespace {
// "path NUL digits : text" into its parts; false for a line of another form.
bool splitRecord(QStringView line, QStringView *path, int *lineNumber, QStringView *text)
{
    const qsizetype nul = line.indexOf(QChar(0));
    if (nul < 0)
        return false;
    qsizetype digitsEnd = nul + 1;
    while (digitsEnd < line.size() && line[digitsEnd].unicode() >= '0' &&
           line[digitsEnd].unicode() <= '9')
        ++digitsEnd;
    if (digitsEnd == line.size() || line[digitsEnd] != QLatin1Char(':'))
        return false;
    *path = line.left(nul);
    *lineNumber = numberFromDigits(line.mid(nul + 1, digitsEnd - nul - 1));
    *text = line.mid(digitsEnd + 1);
    return true;
}
} // namespace

void CXTextSearchOutputParser::appendBytes(
    const QByteArray &bytes, std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &matches,
    QString *readable)
{
    for (const QString &line : lines.appendBytes(bytes))
        parseLine(line, matches, readable);
}

void CXTextSearchOutputParser::finish(
    std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &matches, QString *readable)
{
    if (lines.hasPendingLine())
        parseLine(lines.takePendingLine(), matches, readable);
}

void CXTextSearchOutputParser::parseLine(
    const QString &line, std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &matches,
    QString *readable)
{
    if (readable) {
        const int nul = line.indexOf(QChar(0));
        if (nul < 0) {
            readable->append(line);
        } else {
            readable->append(QStringView(line).left(nul));
            readable->append(QLatin1Char(':'));
            readable->append(QStringView(line).mid(nul + 1));
        }
        readable->append(QLatin1Char('\n'));
    }

    QStringView path;
    int lineNumber = 0;
    QStringView text;
    if (!splitRecord(line, &path, &lineNumber, &text)) {
        // Either a piece of a path with a line end in it, or a remark of the tool (ripgrep
        // notes a binary file it stopped reading); the next record tells which.
        if (line.indexOf(QChar(0)) < 0) {
            pendingPath = hasPendingPath ? pendingPath + QLatin1Char('\n') + line : line;
            hasPendingPath = true;
        }
        return;
    }
    QString joined;
    if (hasPendingPath) {
        joined = pendingPath + QLatin1Char('\n') + path.toString();
        if (QFileInfo::exists(projectDirectory + QLatin1Char('/') + joined))
            path = joined;
        pendingPath.clear();
        hasPendingPath = false;
    }

    // The records of one file come together: its paths are made once.
    if (!lastFilePath || path != lastRelativePath) {
        lastRelativePath = path.toString();
        lastFilePath = std::make_shared<QByteArray>(pathPrefix + lastRelativePath.toUtf8());
        lastDisplayPath =
            isPlainRelativePath(lastRelativePath)
                ? lastRelativePath.toUtf8()
                : CXProjectPaths::displayPath(projectDirectory, QString::fromUtf8(*lastFilePath))
                      .toUtf8();
    }

    auto lineText = std::make_shared<QByteArray>(text.toUtf8());
    QByteArray displayText;
    const QByteArray number = QByteArray::number(lineNumber);
    displayText.reserve(lastDisplayPath.size() + number.size() + lineText->size() + 2);
    displayText.append(lastDisplayPath);
    displayText.append(':');
    displayText.append(number);
    displayText.append(':');
    displayText.append(*lineText);

    // The records of one file share its path.
    auto match = std::make_shared<CXTextSearchInFilesMatch>(
        lastFilePath, std::move(lineText), std::make_shared<QByteArray>(std::move(displayText)));
    match->lineNumber = lineNumber;
    matches.push_back(std::move(match));
}

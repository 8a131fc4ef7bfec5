/*
 * Turns a search text and its options into one QRegularExpression and uses it to test lines,
 * replace in them and check replacements. Patterns, lines and replacements are first mapped from
 * bytes to characters one for one, so that offsets and character classes work per byte, and a
 * changed line is mapped back to bytes at the end. The constructor settles the expression; matches
 * and replaceAll do nothing while it is invalid. Replacement references are read by forEachPiece,
 * which both the expansion and the check use, so the two agree on what counts as a group.
 */
#include "cxtextsearchpattern.h"

#include <QList>

namespace {
// Bytes as characters: ASCII stays, every other byte becomes a private-use character
// without case and outside every class of letters, digits and blanks.
constexpr ushort highByteBase = 0xE000;

// Bytes below 0x80 keep their value and the others are moved up by 0xE000: byte 0xC3 becomes
// U+E0C3. A two-byte UTF-8 letter thus counts as two characters.
QString charactersFromBytes(const QByteArray &bytes)
{
    QString characters(bytes.size(), Qt::Uninitialized);
    QChar *out = characters.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = QChar(static_cast<ushort>(byte < 0x80 ? byte : highByteBase + byte));
    }
    return characters;
}

// Undoes charactersFromBytes: U+E0C3 gives byte 0xC3 again. A character outside both ranges is
// written as its UTF-8 bytes.
QByteArray bytesFromCharacters(QStringView characters)
{
    QByteArray bytes;
    bytes.reserve(static_cast<int>(characters.size()));
    for (const QChar character : characters) {
        const ushort code = character.unicode();
        if (code < 0x80)
            bytes += static_cast<char>(code);
        else if (code >= highByteBase + 0x80 && code <= highByteBase + 0xFF)
            bytes += static_cast<char>(code - highByteBase);
        else
            bytes += QString(character).toUtf8();
    }
    return bytes;
}

bool isNameCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Walks the group references of a replacement: text pieces go to literal, each reference
// to group (a number or a name). Returns false at a reference that is not closed.
template <typename Literal, typename Group>
void forEachPiece(const QString &replacement, Literal literal, Group group)
{
    int i = 0;
    const int size = replacement.size();
    while (i < size) {
        const QChar c = replacement[i];
        // A dollar sign at the very end cannot start a reference and stays text.
        if (c != QLatin1Char('$') || i + 1 == size) {
            literal(QStringView(replacement).mid(i, 1));
            ++i;
            continue;
        }
        const QChar next = replacement[i + 1];
        if (next == QLatin1Char('$')) {
            literal(QStringView(replacement).mid(i, 1));
            i += 2;
        } else if (isDigit(next)) {
            // Takes the longest run of digits, so $12 is group 12 and not group 1 followed by a 2.
            int end = i + 1;
            while (end < size && isDigit(replacement[end]))
                ++end;
            group(replacement.mid(i + 1, end - i - 1));
            i = end;
        } else if (next == QLatin1Char('{')) {
            const int close = replacement.indexOf(QLatin1Char('}'), i + 2);
            int end = i + 2;
            while (end < size && isNameCharacter(replacement[end]))
                ++end;
            // The name must be non-empty and run right up to the brace. With ${a-b} or ${} the
            // dollar sign alone is passed on as text and the scan goes on behind it.
            if (close == end && end > i + 2) {
                group(replacement.mid(i + 2, end - i - 2));
                i = close + 1;
            } else {
                literal(QStringView(replacement).mid(i, 1));
                ++i;
            }
        } else {
            literal(QStringView(replacement).mid(i, 1));
            ++i;
        }
    }
}
} // namespace

CXTextSearchPattern::CXTextSearchPattern(const QByteArray &text, const CXTextSearchOptions &options)
    : regularExpression(options.regularExpression)
{
    QStringList pieces;
    // Two lines a and b become (?:a)|(?:b).
    for (const QByteArray &piece : text.split('\n')) {
        const QString characters = charactersFromBytes(piece);
        pieces << (options.regularExpression ? characters : QRegularExpression::escape(characters));
    }
    QString pattern =
        pieces.size() == 1
            ? pieces.first()
            : QStringLiteral("(?:") + pieces.join(QStringLiteral(")|(?:")) + QLatin1Char(')');
    // The inner group is needed: without it the look-behind would bind to the first alternative
    // and the look-ahead to the last.
    if (options.wholeWord)
        pattern = QStringLiteral("(?<!\\w)(?:") + pattern + QStringLiteral(")(?!\\w)");
    QRegularExpression::PatternOptions patternOptions = QRegularExpression::NoPatternOption;
    if (!options.caseSensitive)
        patternOptions |= QRegularExpression::CaseInsensitiveOption;
    expression = QRegularExpression(pattern, patternOptions);
    expression.optimize();
}

bool CXTextSearchPattern::isValid() const
{
    return expression.isValid();
}

QString CXTextSearchPattern::errorString() const
{
    if (expression.isValid())
        return QString();
    return QStringLiteral("%1 at offset %2")
        .arg(expression.errorString())
        .arg(expression.patternErrorOffset());
}

bool CXTextSearchPattern::matches(const QByteArray &line) const
{
    return expression.isValid() && expression.match(charactersFromBytes(line)).hasMatch();
}

// A literal search returns the replacement untouched, dollar signs included. A group that took no
// part in the match adds nothing.
QString CXTextSearchPattern::expandedReplacement(const QRegularExpressionMatch &match,
                                                 const QString &replacement) const
{
    if (!regularExpression)
        return replacement;
    QString expanded;
    forEachPiece(
        replacement, [&](QStringView piece) { expanded += piece; },
        [&](const QString &group) {
            bool number = false;
            const int index = group.toInt(&number);
            expanded += number ? match.captured(index) : match.captured(group);
        });
    return expanded;
}

// Copies the text between the matches and the expanded replacements into a new string: for aXbX
// with - in place of X the pieces are a, -, b, -. The line is assigned once, at the end, and stays
// untouched with a result of 0 when nothing matches.
int CXTextSearchPattern::replaceAll(QByteArray &line, const QByteArray &replacement) const
{
    if (!expression.isValid())
        return 0;
    const QString subject = charactersFromBytes(line);
    const QString characters = charactersFromBytes(replacement);
    QString result;
    int count = 0;
    int copied = 0;
    QRegularExpressionMatchIterator found = expression.globalMatch(subject);
    while (found.hasNext()) {
        const QRegularExpressionMatch match = found.next();
        result += QStringView(subject).mid(copied, match.capturedStart() - copied);
        result += expandedReplacement(match, characters);
        copied = match.capturedEnd();
        ++count;
    }
    if (count == 0)
        return 0;
    result += QStringView(subject).mid(copied);
    line = bytesFromCharacters(result);
    return count;
}

// Reports the first group that does not exist. A literal search has no references and passes at
// once; error may be null.
bool CXTextSearchPattern::checkReplacement(const QByteArray &replacement, QString *error) const
{
    if (!regularExpression)
        return true;
    const QStringList names = expression.namedCaptureGroups();
    const int groups = expression.captureCount();
    QString missing;
    forEachPiece(
        charactersFromBytes(replacement), [](QStringView) {},
        [&](const QString &group) {
            bool number = false;
            const int index = group.toInt(&number);
            // Group 0, the whole match, passes as well, since captureCount does not include it.
            const bool exists = number ? index <= groups : names.contains(group);
            if (!exists && missing.isEmpty())
                missing = group;
        });
    if (missing.isEmpty())
        return true;
    if (error)
        *error = QStringLiteral("the pattern has no group %1").arg(missing);
    return false;
}

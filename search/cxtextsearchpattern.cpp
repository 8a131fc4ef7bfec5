/*
 * Builds one regular expression from a search text and its options, then tests lines against it
 * and replaces what it finds. The constructor does all the building; the other members are const
 * and only read the result. An invalid pattern is kept, and then matches nothing and replaces
 * nothing. Byte lines are checked as UTF-8 and decoded first, and byte replacement goes on to the
 * QString version. Expanding a replacement and checking it both walk its "$" references through
 * forEachPiece, so they agree on what counts as one.
 */
#include "cxtextsearchpattern.h"

#include "cxutf8check.h"

#include <QList>

namespace {
// A lone surrogate is a byte that is not UTF-8 (CXNativePath keeps such bytes so): the
// line is no text, as the tools see it.
bool isText(QStringView line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (!c.isSurrogate())
            continue;
        // A pair is a high half directly followed by a low one. A low half met first, or a high
        // half at the end of the line, stands alone.
        if (c.isLowSurrogate() || i + 1 == line.size() || !line[i + 1].isLowSurrogate())
            return false;
        ++i;
    }
    return true;
}

// grep's [:digit:] is 0 to 9 in every locale; PCRE2's with Unicode properties is every
// decimal digit.
QString withAsciiDigits(const QString &pattern)
{
    QString out = pattern;
    // Only the inner name is replaced and the brackets around it stay: "[[:digit:]_]" becomes
    // "[0-9_]".
    out.replace(QLatin1String("[:digit:]"), QLatin1String("0-9"));
    return out;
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
            // The longest run of digits is taken: "$12" is group 12, while "${1}2" is group 1
            // followed by the character 2.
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
            // The name must not be empty and must run right up to the brace. In "${}" or "${a-b}"
            // only the "$" is passed on here, and the rest follows as ordinary text.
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
    for (const QByteArray &piece : text.split('\n')) {
        const QString characters = QString::fromUtf8(piece);
        pieces << (options.regularExpression ? withAsciiDigits(characters)
                                             : QRegularExpression::escape(characters));
    }
    // These groups do not capture, so they leave the numbers of the pattern's own groups alone.
    // The literal lines "a.b" and "c" become "(?:a\.b)|(?:c)".
    QString pattern =
        pieces.size() == 1
            ? pieces.first()
            : QStringLiteral("(?:") + pieces.join(QStringLiteral(")|(?:")) + QLatin1Char(')');
    // The lookarounds consume nothing, so the neighbouring characters are not replaced with the
    // match. The inner group puts both conditions on every alternative. "cat" is found in "cat."
    // but not in "cats" or "cat_1".
    if (options.wholeWord)
        pattern = QStringLiteral("(?<!\\w)(?:") + pattern + QStringLiteral(")(?!\\w)");
    // Letters, words and classes of every script, as the tools read them in UTF-8.
    QRegularExpression::PatternOptions patternOptions =
        QRegularExpression::UseUnicodePropertiesOption;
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
    // The check comes before decoding: fromUtf8 turns bad bytes into replacement characters, which
    // a pattern such as "." would match.
    return expression.isValid() && CXUtf8Check::isValid(line) &&
           expression.match(QString::fromUtf8(line)).hasMatch();
}

bool CXTextSearchPattern::matches(QStringView line) const
{
    return expression.isValid() && isText(line) && expression.match(line).hasMatch();
}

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
            // A group that took no part in the match adds nothing, so with "(a)|(b)" the
            // replacement "$1$2" gives whichever one matched.
            expanded += number ? match.captured(index) : match.captured(group);
        });
    return expanded;
}

int CXTextSearchPattern::replaceAll(QByteArray &line, const QByteArray &replacement) const
{
    if (!CXUtf8Check::isValid(line))
        return 0;
    QString text = QString::fromUtf8(line);
    const int count = replaceAll(text, QString::fromUtf8(replacement));
    // Written back only after a replacement, so a line without a match keeps its bytes untouched.
    if (count > 0)
        line = text.toUtf8();
    return count;
}

int CXTextSearchPattern::replaceAll(QString &line, const QString &replacement) const
{
    if (!expression.isValid() || !isText(line))
        return 0;
    QString result;
    int count = 0;
    int copied = 0;
    QRegularExpressionMatchIterator found = expression.globalMatch(line);
    while (found.hasNext()) {
        const QRegularExpressionMatch match = found.next();
        // Offsets refer to the original line, which therefore stays unchanged until the loop ends;
        // inserted text is never searched. Replacing "\d" by "x" in "a1b2" adds "a", "x", "b",
        // "x", with copied going from 0 to 2 to 4.
        result += QStringView(line).mid(copied, match.capturedStart() - copied);
        result += expandedReplacement(match, replacement);
        copied = match.capturedEnd();
        ++count;
    }
    if (count == 0)
        return 0;
    result += QStringView(line).mid(copied);
    line = result;
    return count;
}

bool CXTextSearchPattern::checkReplacement(const QByteArray &replacement, QString *error) const
{
    if (!regularExpression)
        return true;
    const QStringList names = expression.namedCaptureGroups();
    const int groups = expression.captureCount();
    QString missing;
    forEachPiece(
        QString::fromUtf8(replacement), [](QStringView) {},
        [&](const QString &group) {
            bool number = false;
            const int index = group.toInt(&number);
            // Group 0, the whole match, passes for any valid pattern. An invalid one has a capture
            // count of -1, so no number passes.
            const bool exists = number ? index <= groups : names.contains(group);
            if (!exists && missing.isEmpty())
                missing = group;
        });
    // References are never empty strings, so an empty missing means that all were found. Otherwise
    // it holds the first one that was not.
    if (missing.isEmpty())
        return true;
    if (error)
        *error = QStringLiteral("the pattern has no group %1").arg(missing);
    return false;
}

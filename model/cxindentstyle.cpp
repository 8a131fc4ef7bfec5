#include "cxindentstyle.h"

#include "cxfilewriter.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <map>

namespace {
// Settings files are a few lines; a bigger one is not one.
constexpr qint64 settingsFileLimit = qint64(256) * 1024;
// Enough lines to tell a file's indentation.
constexpr int linesToLookAt = 4000;

std::optional<QString> readSettingsFile(const QString &path)
{
    // A missing, unreadable or oversized file gives nothing, so the callers just go on to the next
    // folder.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QByteArray bytes;
    QString problem;
    CXFileStamp stamp;
    if (!CXFileWriter::readRegularFile(path, settingsFileLimit, &bytes, &problem, &stamp))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

std::optional<int> positiveNumber(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // Words, an empty text, 0 and numbers above 32 all give nothing, and the caller's fallback
    // applies. The lower bound also keeps a tab width read from settings from being 0, by which
    // columnsOf would divide.
    if (!ok || value < 1 || value > 32)
        return std::nullopt;
    return value;
}

// The regular expression for an .editorconfig glob, from position at up to one of the
// characters in stop at brace depth zero (the end of an alternative).
QString globPattern(const QString &glob, int &at, const QString &stop)
{
    // The position is shared with the nested calls for braces. On a stop character it is left on
    // that character, so the caller can see which one ended the alternative. As an example,
    // *.{h,cpp} becomes [^/]*\.(?:h|cpp).
    QString pattern;
    while (at < glob.size()) {
        const QChar c = glob.at(at);
        if (stop.contains(c))
            return pattern;
        ++at;
        if (c == QLatin1Char('*')) {
            // Two stars cross folders, while one stays within a path part.
            if (at < glob.size() && glob.at(at) == QLatin1Char('*')) {
                ++at;
                pattern += QStringLiteral(".*");
            } else {
                pattern += QStringLiteral("[^/]*");
            }
        } else if (c == QLatin1Char('?')) {
            pattern += QStringLiteral("[^/]");
        } else if (c == QLatin1Char('[')) {
            const int close = glob.indexOf(QLatin1Char(']'), at);
            // A bracket that is never closed stands for itself, and reading goes on right after
            // it.
            if (close < 0) {
                pattern += QStringLiteral("\\[");
                continue;
            }
            QString set = glob.mid(at, close - at);
            at = close + 1;
            const bool negated = set.startsWith(QLatin1Char('!'));
            if (negated)
                set.remove(0, 1);
            QString escaped;
            // A hyphen stays bare so that a-z remains a range; other members are escaped, so that
            // ^ or a backslash has no special meaning in the set.
            for (const QChar member : set)
                escaped += member == QLatin1Char('-') ? QStringLiteral("-")
                                                      : QRegularExpression::escape(member);
            pattern += (negated ? QStringLiteral("[^") : QStringLiteral("[")) + escaped +
                       QStringLiteral("]");
        } else if (c == QLatin1Char('{')) {
            // {a,b} is one of the alternatives; braces without a comma are themselves.
            const int start = at;
            QStringList alternatives;
            bool closed = false;
            // Left through the breaks: at the closing brace, or at the end of the glob with closed
            // still false. An empty alternative counts, so {,x} becomes (?:|x).
            while (at <= glob.size()) {
                alternatives << globPattern(glob, at, QStringLiteral(",}"));
                if (at >= glob.size())
                    break;
                const QChar end = glob.at(at++);
                if (end == QLatin1Char('}')) {
                    closed = true;
                    break;
                }
            }
            if (closed && alternatives.size() > 1) {
                pattern += QStringLiteral("(?:") + alternatives.join(QLatin1Char('|')) +
                           QStringLiteral(")");
            } else {
                // Goes back to just after the brace and reads the content again as ordinary text,
                // so {abc} on its own becomes \{abc\}.
                at = start;
                pattern += QStringLiteral("\\{");
            }
        } else if (c == QLatin1Char('/')) {
            pattern += c;
        } else if (c == QLatin1Char('\\') && at < glob.size()) {
            // The escaped character is consumed here and never tested against stop, so \, does not
            // end an alternative. A backslash at the very end falls through and stands for itself.
            pattern += QRegularExpression::escape(glob.at(at++));
        } else {
            pattern += QRegularExpression::escape(c);
        }
    }
    return pattern;
}

// The top-level keys of the YAML document of a .clang-format that applies to C++.
std::optional<QHash<QString, QString>> clangFormatKeys(const QString &text)
{
    std::optional<QHash<QString, QString>> withoutLanguage;
    QHash<QString, QString> keys;
    // Ends one document. A C++ one returns true before the clear, so keys still holds it; the
    // first one without a Language is put aside as the fallback, and one for another language is
    // dropped.
    auto finish = [&]() -> bool {
        const QString language = keys.value(QStringLiteral("Language"));
        if (language == QLatin1String("Cpp"))
            return true;
        if (language.isEmpty() && !withoutLanguage && !keys.isEmpty())
            withoutLanguage = keys;
        keys.clear();
        return false;
    };
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // The marker that opens the file ends an empty document, which changes nothing.
        if (line.startsWith(QLatin1String("---")) || line.startsWith(QLatin1String("..."))) {
            if (finish())
                return keys;
            continue;
        }
        // Nested keys (lists, maps) are indented and are not ours.
        if (line.isEmpty() || line.at(0).isSpace() || line.startsWith(QLatin1Char('#')))
            continue;
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        QString value = line.mid(colon + 1);
        // The blank before # is required, so a # inside a value does not cut it off.
        const int comment = value.indexOf(QLatin1String(" #"));
        if (comment >= 0)
            value.truncate(comment);
        // Also takes off the carriage return of a file with CRLF line ends.
        value = value.trimmed();
        if (value.size() >= 2 &&
            (value.startsWith(QLatin1Char('\'')) || value.startsWith(QLatin1Char('"'))))
            value = value.mid(1, value.size() - 2);
        keys.insert(line.left(colon).trimmed(), value);
    }
    // The last document usually has no marker after it, so it is ended here.
    if (finish())
        return keys;
    return withoutLanguage;
}
} // namespace

int CXIndentStyle::levelAbove(int columns) const
{
    // The width may be 0 when fromEditorConfig could not tell it; 1 avoids dividing by zero. With
    // a width of 4, column 5 goes to 8 and column 8 to 12.
    const int level = std::max(indentWidth, 1);
    return columns - columns % level + level;
}

int CXIndentStyle::levelBelow(int columns) const
{
    const int level = std::max(indentWidth, 1);
    // A column on a level drops a whole level and one between two levels drops to the lower: with
    // a width of 4, 8 and 6 both give 4. Column 0 stays at 0.
    return std::max(0, columns % level == 0 ? columns - level : columns - columns % level);
}

int CXIndentStyle::columnsOf(const QString &whitespace) const
{
    int columns = 0;
    for (const QChar c : whitespace) {
        // A tab reaches to the next tab stop, so its width depends on what comes before it: with
        // tabs of 4, a space and a tab make 4 columns, not 5. tabWidth must not be 0.
        if (c == QLatin1Char('\t'))
            columns += tabWidth - columns % tabWidth;
        else
            ++columns;
    }
    return columns;
}

QString CXIndentStyle::whitespaceFor(int columns) const
{
    columns = std::max(columns, 0);
    if (!usesTabs)
        return QString(columns, QLatin1Char(' '));
    // Tabs first and spaces for the rest: 10 columns with tabs of 4 are two tabs and two spaces.
    return QString(columns / tabWidth, QLatin1Char('\t')) +
           QString(columns % tabWidth, QLatin1Char(' '));
}

bool CXIndentStyle::editorConfigGlobMatches(const QString &glob, const QString &relativePath)
{
    QString anchored = glob;
    // A glob without a slash matches in every folder, while one with a slash counts from the
    // folder of its .editorconfig; a leading slash does nothing but mark this.
    if (anchored.startsWith(QLatin1Char('/')))
        anchored.remove(0, 1);
    else if (!anchored.contains(QLatin1Char('/')))
        anchored.prepend(QStringLiteral("**/"));
    int at = 0;
    QString pattern = globPattern(anchored, at, QString());
    // **/ also matches no folder at all.
    if (pattern.startsWith(QLatin1String(".*/")))
        pattern = QStringLiteral("(?:.*/)?") + pattern.mid(3);
    // The whole relative path has to match, not a part of it. A glob that gives an invalid
    // expression matches nothing.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    return expression.isValid() && expression.match(relativePath).hasMatch();
}

std::optional<CXIndentStyle> CXIndentStyle::fromEditorConfig(const QString &filePath)
{
    // The files from the file's folder up to one that says root = true; the nearer ones
    // are read last and win.
    const QFileInfo file(filePath);
    QDir folder = file.absoluteDir();
    std::map<QString, QString> values;
    QList<std::pair<QString, QString>> configs; // folder, text; nearest first
    for (;;) {
        if (const std::optional<QString> text =
                readSettingsFile(folder.filePath(QStringLiteral(".editorconfig")))) {
            // Added before the test for root, so the file that says root = true still applies and
            // only those above it are left out.
            configs.append({folder.absolutePath(), *text});
            static const QRegularExpression rootLine(
                QStringLiteral("^\\s*root\\s*[=:]\\s*true\\s*$"),
                QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
            static const QRegularExpression sectionLine(QStringLiteral("^\\s*\\["),
                                                        QRegularExpression::MultilineOption);
            // Only in the preamble, before the first section.
            const int firstSection = text->indexOf(sectionLine);
            const QString preamble = firstSection < 0 ? *text : text->left(firstSection);
            if (rootLine.match(preamble).hasMatch())
                break;
        }
        if (!folder.cdUp())
            break;
    }
    if (configs.isEmpty())
        return std::nullopt;
    // Runs from the farthest file to the nearest, and a later value overwrites an earlier one:
    // indent_size = 2 in the project folder gives way to 4 in its src folder. Within one file,
    // later sections win in the same way.
    for (int i = configs.size() - 1; i >= 0; --i) {
        const QString relative =
            QDir(configs.at(i).first).relativeFilePath(file.absoluteFilePath());
        bool inSection = false;
        bool sectionApplies = false;
        const QStringList lines = configs.at(i).second.split(QLatin1Char('\n'));
        for (QString line : lines) {
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
                line.startsWith(QLatin1Char(';')))
                continue;
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                inSection = true;
                // Each header decides anew, so a section that does not match switches off the one
                // before it.
                sectionApplies = editorConfigGlobMatches(line.mid(1, line.size() - 2), relative);
                continue;
            }
            if (!inSection || !sectionApplies)
                continue;
            static const QRegularExpression separator(QStringLiteral("[=:]"));
            const int equals = line.indexOf(separator);
            if (equals <= 0)
                continue;
            // Lower case on both sides, as the comparisons below are with lower-case words.
            values[line.left(equals).trimmed().toLower()] =
                line.mid(equals + 1).trimmed().toLower();
        }
    }
    auto value = [&](const char *key) {
        const auto found = values.find(QString::fromLatin1(key));
        // A nearer file can say unset to cancel a farther one's value, which then counts as never
        // given.
        if (found == values.end() || found->second == QLatin1String("unset"))
            return QString();
        return found->second;
    };
    const QString style = value("indent_style");
    const QString size = value("indent_size");
    const std::optional<int> tabWidth = positiveNumber(value("tab_width"));
    const std::optional<int> indentSize = positiveNumber(size);
    // A tab width alone, or keys that have nothing to do with indentation, do not decide a style,
    // so the next source is asked.
    if (style != QLatin1String("tab") && style != QLatin1String("space") && !indentSize &&
        size != QLatin1String("tab"))
        return std::nullopt;

    CXIndentStyle result;
    result.source = Source::EditorConfig;
    // An explicit style wins. Without one, indent_size = tab means tabs and a number means spaces.
    if (style == QLatin1String("tab") || style == QLatin1String("space"))
        result.usesTabs = style == QLatin1String("tab");
    else
        result.usesTabs = size == QLatin1String("tab");
    // A missing tab width follows the indent size: indent_style = tab with indent_size = 4 gives
    // tabs 4 columns wide.
    result.tabWidth = tabWidth.value_or(indentSize.value_or(result.tabWidth));
    if (size == QLatin1String("tab") || (!indentSize && result.usesTabs))
        result.indentWidth = result.tabWidth;
    else if (indentSize)
        result.indentWidth = *indentSize;
    else
        result.indentWidth = 0; // indent_style = space alone: the width comes from elsewhere
    return result;
}

std::optional<CXIndentStyle> CXIndentStyle::fromClangFormat(const QString &filePath)
{
    // The nearest file, as clang-format finds it; one based on InheritParentConfig takes
    // what it leaves out from the next one up.
    QDir folder = QFileInfo(filePath).absoluteDir();
    QHash<QString, QString> keys;
    bool found = false;
    for (;;) {
        std::optional<QString> text =
            readSettingsFile(folder.filePath(QStringLiteral(".clang-format")));
        // The second name is looked for only when the first gave no text in this folder.
        if (!text)
            text = readSettingsFile(folder.filePath(QStringLiteral("_clang-format")));
        if (text) {
            // A file with no document for C++ does not end the search; the next folder up is
            // tried.
            if (const auto documentKeys = clangFormatKeys(*text)) {
                found = true;
                // Keys already present came from a nearer file and are kept.
                for (auto it = documentKeys->constBegin(); it != documentKeys->constEnd(); ++it) {
                    if (!keys.contains(it.key()))
                        keys.insert(it.key(), it.value());
                }
                if (documentKeys->value(QStringLiteral("BasedOnStyle")) !=
                    QLatin1String("InheritParentConfig"))
                    break;
                // Taken out so that the parent's own BasedOnStyle can be recorded; if it stayed,
                // the parent's would be skipped as already present, and the defaults below would
                // miss the real base style.
                keys.remove(QStringLiteral("BasedOnStyle"));
            }
        }
        if (!folder.cdUp())
            break;
    }
    if (!found)
        return std::nullopt;

    const QString basedOn = keys.value(QStringLiteral("BasedOnStyle")).toLower();
    const bool fourWide =
        basedOn == QLatin1String("webkit") || basedOn == QLatin1String("microsoft");
    CXIndentStyle result;
    result.source = Source::ClangFormat;
    // A width that is missing or out of range comes from the base style: 4 for the two named
    // above, 2 for all others, also when no base is given.
    result.indentWidth =
        positiveNumber(keys.value(QStringLiteral("IndentWidth"))).value_or(fourWide ? 4 : 2);
    result.tabWidth = positiveNumber(keys.value(QStringLiteral("TabWidth")))
                          .value_or(basedOn == QLatin1String("microsoft") ? 4 : 8);
    const QString useTab = keys.value(QStringLiteral("UseTab")).toLower();
    // Every value other than never and false counts as tabs; a missing key means spaces.
    result.usesTabs =
        !useTab.isEmpty() && useTab != QLatin1String("never") && useTab != QLatin1String("false");
    return result;
}

std::optional<CXIndentStyle> CXIndentStyle::fromText(const QString &text)
{
    int tabLines = 0;
    int spaceLines = 0;
    // Ordered by step, so that with equal counts the smaller step is met first and wins below.
    std::map<int, int> steps; // a rise in spaces from one line to the next: how often
    // -1 means that there is no line to measure a rise from.
    int previousSpaces = -1;
    int smallest = 0;
    int from = 0;
    for (int line = 0; line < linesToLookAt && from < text.size(); ++line) {
        int end = text.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            end = text.size();
        int spaces = 0;
        int at = from;
        while (at < end && text.at(at) == QLatin1Char(' '))
            ++at;
        spaces = at - from;
        const bool tab = at < end && text.at(at) == QLatin1Char('\t');
        const bool blank = text.mid(at, end - at).trimmed().isEmpty();
        // A block comment's " * " lines are aligned, not indented.
        const bool commentLine =
            !blank && text.mid(at, end - at).trimmed().startsWith(QLatin1Char('*'));
        if (!blank && !commentLine) {
            // A tab after leading spaces is counted as a space line. A tab line forgets the
            // previous count, so no rise is measured across it.
            if (tab && spaces == 0) {
                ++tabLines;
                previousSpaces = -1;
            } else {
                // A single space does not count as indentation.
                if (spaces >= 2) {
                    ++spaceLines;
                    smallest = smallest == 0 ? spaces : std::min(smallest, spaces);
                }
                // Only rises count, as a fall may close several levels at once: lines at 0, 4, 8
                // and 0 give the step 4 twice. Steps of 1 or above 8 are left out, so text aligned
                // far to the right does not distort the result.
                if (previousSpaces >= 0 && spaces > previousSpaces) {
                    const int step = spaces - previousSpaces;
                    if (step >= 2 && step <= 8)
                        ++steps[step];
                }
                // Blank lines and comment lines do not come here, so the next rise is measured
                // from the last line of code.
                previousSpaces = spaces;
            }
        }
        from = end + 1;
    }
    if (tabLines == 0 && spaceLines == 0)
        return std::nullopt;
    CXIndentStyle result;
    result.source = Source::Text;
    // A tie goes to spaces. The text cannot tell how wide a tab is shown, so the default width is
    // used for both.
    if (tabLines > spaceLines) {
        result.usesTabs = true;
        result.indentWidth = result.tabWidth;
        return result;
    }
    result.usesTabs = false;
    int best = 0;
    int bestCount = 0;
    for (const auto &[step, count] : steps) {
        if (count > bestCount) {
            best = step;
            bestCount = count;
        }
    }
    // No usable rise, as in a piece whose lines all start at column 4: the smallest indentation
    // seen stands in for the step, or 4 when that is out of range too.
    if (best == 0)
        best = smallest >= 2 && smallest <= 8 ? smallest : 4;
    result.indentWidth = best;
    return result;
}

CXIndentStyle CXIndentStyle::forFile(const QString &filePath, const QString &text)
{
    if (std::optional<CXIndentStyle> style = fromEditorConfig(filePath)) {
        // This happens when .editorconfig asks for spaces without a width. A text indented with
        // tabs cannot supply one, so 4 is used then.
        if (style->indentWidth == 0) {
            const std::optional<CXIndentStyle> fromFile = fromText(text);
            style->indentWidth = fromFile && !fromFile->usesTabs ? fromFile->indentWidth : 4;
        }
        return *style;
    }
    if (const std::optional<CXIndentStyle> style = fromClangFormat(filePath))
        return *style;
    if (const std::optional<CXIndentStyle> style = fromText(text))
        return *style;
    return CXIndentStyle();
}

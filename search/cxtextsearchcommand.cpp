/*
 * Builds the command line of a search for ripgrep or grep, with matching file filters and one
 * output form. forSearch() settles on the tool through resolve(), splits the text into one pattern
 * per line and adds the options. A regular expression is read as grep's syntax, so
 * ripgrepPattern() rewrites it for ripgrep, while grep gets it as it stands. Nothing is started
 * here: the result is a program name, its arguments and, for grep, an environment entry.
 */
#include "cxtextsearchcommand.h"

#include "cxguardedprocess.h"
#include "cxprojectpaths.h"

#include <QList>

namespace {
QList<QByteArray> patternsOf(const QByteArray &text)
{
    // Each line of the text is a pattern of its own, so "foo\nbar" finds lines with either; a
    // trailing "\n" leaves an empty last pattern.
    return text.split('\n');
}

void appendPatterns(QStringList &arguments, const QList<QByteArray> &patterns)
{
    // Each after -e, so that a pattern that begins with "-" is no option.
    for (const QByteArray &pattern : patterns)
        arguments << QStringLiteral("-e") << QString::fromUtf8(pattern);
}

// The character classes that grep reads for every letter in a UTF-8 locale and ripgrep
// for ASCII only, as ripgrep's Unicode classes (inside brackets). Digits stay ASCII, as
// grep has them.
QByteArray unicodeClass(const QByteArray &name)
{
    // The result has no brackets, as it goes inside an existing pair: "[[:alpha:]_]" becomes
    // "[\p{L}_]". For a name not listed here the empty result makes ripgrepPattern() copy the
    // class unchanged.
    if (name == "alpha")
        return QByteArrayLiteral("\\p{L}");
    if (name == "alnum")
        return QByteArrayLiteral("\\p{L}\\p{N}");
    if (name == "upper")
        return QByteArrayLiteral("\\p{Lu}");
    if (name == "lower")
        return QByteArrayLiteral("\\p{Ll}");
    if (name == "space")
        return QByteArrayLiteral("\\s");
    return QByteArray();
}
} // namespace

QByteArray CXTextSearchCommand::ripgrepPattern(const QByteArray &pattern)
{
    QByteArray out;
    out.reserve(pattern.size() + 16);
    bool inBrackets = false;
    const int size = pattern.size();
    for (int i = 0; i < size; ++i) {
        const char c = pattern[i];
        if (inBrackets) {
            if (c == '[' && i + 1 < size && pattern[i + 1] == ':') {
                const int close = pattern.indexOf(":]", i + 2);
                const QByteArray replacement =
                    close < 0 ? QByteArray() : unicodeClass(pattern.mid(i + 2, close - i - 2));
                if (!replacement.isEmpty()) {
                    out += replacement;
                    // close is at the ":" of ":]", so this lands on the "]" and the loop's ++i
                    // steps past the class.
                    i = close + 1;
                    continue;
                }
            } else if (c == ']') {
                inBrackets = false;
            }
            out += c;
            continue;
        }
        // An escape is taken as a pair, so that "\[" does not open brackets. Of a character with
        // several bytes only the first is taken here and the rest follow as plain bytes; a lone
        // "\" at the end is copied below.
        if (c == '\\' && i + 1 < size) {
            // "\ü" is the character itself in grep's syntax, an unknown escape in ripgrep's.
            if (static_cast<unsigned char>(pattern[i + 1]) < 0x80)
                out += c;
            out += pattern[++i];
            continue;
        }
        out += c;
        if (c == '[') {
            inBrackets = true;
            // A "]" first (after a "^") is a member, not the end.
            if (i + 1 < size && pattern[i + 1] == '^')
                out += pattern[++i];
            if (i + 1 < size && pattern[i + 1] == ']')
                out += pattern[++i];
        }
    }
    return out;
}

CXTextSearchTool CXTextSearchCommand::resolve(CXTextSearchTool tool)
{
    // Only Automatic looks for a program; a tool asked for by name is returned even when it is not
    // installed. The name has no slash, so it is sought on the PATH and the empty working
    // directory plays no part.
    if (tool != CXTextSearchTool::Automatic)
        return tool;
    return CXGuardedProcess::resolveProgram(programName(CXTextSearchTool::Ripgrep), QString())
                   .isEmpty()
               ? CXTextSearchTool::Grep
               : CXTextSearchTool::Ripgrep;
}

QString CXTextSearchCommand::programName(CXTextSearchTool tool)
{
    // Automatic would give "grep" here, so resolve() has to come first.
    return tool == CXTextSearchTool::Ripgrep ? QStringLiteral("rg") : QStringLiteral("grep");
}

CXTextSearchCommand CXTextSearchCommand::forSearch(CXTextSearchTool tool, const QByteArray &text,
                                                   const CXTextSearchOptions &options)
{
    CXTextSearchCommand command;
    const QString buildDirectories = CXProjectPaths::buildDirectoryGlob();
    const QList<QByteArray> patterns = patternsOf(text);

    if (resolve(tool) == CXTextSearchTool::Ripgrep) {
        command.program = programName(CXTextSearchTool::Ripgrep);
        // The first flags switch off the user's configuration and ripgrep's ignore and hidden-file
        // rules, so that the globs choose the files as grep's options do. The excluding globs
        // follow the including ones because the last that matches wins. With --null a zero byte
        // ends the file name, so a ":" in a name cannot be taken for the separator.
        command.arguments =
            QStringList{QStringLiteral("--no-config"),
                        QStringLiteral("--no-ignore"),
                        QStringLiteral("--hidden"),
                        QStringLiteral("--encoding=none"),
                        QStringLiteral("--glob=*.cpp"),
                        QStringLiteral("--glob=*.h"),
                        QStringLiteral("--glob=!.*/"),
                        QStringLiteral("--glob=!CMakeFiles/"),
                        QStringLiteral("--glob=!") + buildDirectories + QLatin1Char('/'),
                        QStringLiteral("--null"),
                        QStringLiteral("--line-number"),
                        QStringLiteral("--with-filename"),
                        QStringLiteral("--no-heading"),
                        QStringLiteral("--color=never")};
        command.arguments << (options.caseSensitive ? QStringLiteral("--case-sensitive")
                                                    : QStringLiteral("--ignore-case"));
        if (options.wholeWord)
            command.arguments << QStringLiteral("--word-regexp");
        QList<QByteArray> toolPatterns;
        // A fixed string must not be converted: ripgrepPattern() would take the backslash out of a
        // literal "\ü".
        if (!options.regularExpression) {
            command.arguments << QStringLiteral("--fixed-strings");
            toolPatterns = patterns;
        } else {
            for (const QByteArray &pattern : patterns)
                toolPatterns << ripgrepPattern(pattern);
        }
        appendPatterns(command.arguments, toolPatterns);
        return command;
    }

    command.program = programName(CXTextSearchTool::Grep);
    // LC_ALL outranks LANG and the other LC_ variables, so case folding and character classes
    // cover letters beyond ASCII whatever the user's locale.
    command.environment << QStringLiteral("LC_ALL=C.UTF-8");
    command.arguments = QStringList{QStringLiteral("--binary-files=without-match"),
                                    QStringLiteral("--include=*.cpp"),
                                    QStringLiteral("--include=*.h"),
                                    QStringLiteral("--exclude-dir=.*"),
                                    QStringLiteral("--exclude-dir=CMakeFiles"),
                                    QStringLiteral("--exclude-dir=") + buildDirectories,
                                    QStringLiteral("--recursive"),
                                    QStringLiteral("--null"),
                                    QStringLiteral("--line-number"),
                                    QStringLiteral("--with-filename"),
                                    QStringLiteral("--color=never")};
    command.arguments << (options.caseSensitive ? QStringLiteral("--no-ignore-case")
                                                : QStringLiteral("--ignore-case"));
    if (options.wholeWord)
        command.arguments << QStringLiteral("--word-regexp");
    // In the extended syntax "+", "|" and "(" are operators without a backslash, as they are in
    // ripgrep.
    command.arguments << (options.regularExpression ? QStringLiteral("--extended-regexp")
                                                    : QStringLiteral("--fixed-strings"));
    appendPatterns(command.arguments, patterns);
    return command;
}

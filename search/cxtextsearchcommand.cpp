/*
 * Turns a search text and its options into the program, arguments and environment of a ripgrep or
 * grep call. forSearch() picks the tool through resolve() and then builds one of two argument
 * lists, which are matched so that both tools look at the same kinds of files, compare bytes and
 * print their results in the same form. Each line of the text is a pattern of its own. For ripgrep
 * the patterns may first have to be rewritten by ripgrepPattern(); grep gets them as they are.
 */
#include "cxtextsearchcommand.h"

#include "cxguardedprocess.h"
#include "cxprojectpaths.h"

#include <QList>

namespace {
const char hexDigits[] = "0123456789ABCDEF";

// Writes one byte as four characters, 0xC3 as \xC3. The parameter is unsigned because a negative
// char would give an index outside the digits.
void appendByteEscape(QByteArray &out, unsigned char byte)
{
    out += "\\x";
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 0xF];
}

// Characters that get a backslash when a literal text is written as a regular expression: "a+b"
// becomes "a\+b".
bool isRegexSyntaxCharacter(char c)
{
    static const QByteArray reserved("\\.+*?()|[]{}^$#&-~");
    return reserved.contains(c);
}

bool isAscii(const QByteArray &text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// "foo\nbar" gives two patterns, and a line that matches either one is found. An empty text still
// gives one pattern, the empty one.
QList<QByteArray> patternsOf(const QByteArray &text)
{
    return text.split('\n');
}

void appendPatterns(QStringList &arguments, const QList<QByteArray> &patterns)
{
    // Each after -e, so that a pattern that begins with "-" is no option.
    for (const QByteArray &pattern : patterns)
        arguments << QStringLiteral("-e") << QString::fromUtf8(pattern);
}
} // namespace

// Writes a pattern so that ripgrep without Unicode reads it as meant. Non-ASCII bytes become
// escapes, "é" for example \xC3\xA9. In a literal text the syntax characters are escaped as well;
// in a regular expression they keep their meaning.
QByteArray CXTextSearchCommand::ripgrepPattern(const QByteArray &pattern, bool regularExpression)
{
    QByteArray out;
    out.reserve(pattern.size() * 2);
    bool escaped = false;
    for (const char c : pattern) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // "\ü" is the character itself in grep's syntax: the backslash goes, the
            // byte escape stands for it.
            appendByteEscape(out, byte);
            escaped = false;
            continue;
        }
        // Reached only in a regular expression: the backslash was held back until its next
        // character was known, and an ASCII one gets it back unchanged.
        if (escaped) {
            out += '\\';
            out += c;
            escaped = false;
            continue;
        }
        if (!regularExpression) {
            if (isRegexSyntaxCharacter(c))
                out += '\\';
            out += c;
            continue;
        }
        if (c == '\\')
            escaped = true;
        else
            out += c;
    }
    if (escaped)
        out += '\\'; // a trailing backslash stays for the tool to refuse
    return out;
}

// Automatic means ripgrep when it is found on the PATH, otherwise grep, whose presence is not
// tested. A tool named outright is returned without a search.
CXTextSearchTool CXTextSearchCommand::resolve(CXTextSearchTool tool)
{
    if (tool != CXTextSearchTool::Automatic)
        return tool;
    return CXGuardedProcess::resolveProgram(programName(CXTextSearchTool::Ripgrep), QString())
                   .isEmpty()
               ? CXTextSearchTool::Grep
               : CXTextSearchTool::Ripgrep;
}

// Anything but Ripgrep gives "grep", Automatic too, so resolve() has to come first.
QString CXTextSearchCommand::programName(CXTextSearchTool tool)
{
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
        // With --no-config and --no-ignore, neither the user's settings nor ignore files change
        // what is found. --hidden lets dot files in, and a later glob excludes dot directories
        // again; the exclusions stand last because the last matching glob decides. --null ends the
        // file name with a zero byte, so a colon in a name cannot be mistaken for a separator.
        command.arguments =
            QStringList{QStringLiteral("--no-config"),
                        QStringLiteral("--no-ignore"),
                        QStringLiteral("--hidden"),
                        QStringLiteral("--no-unicode"),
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
        bool literal = !options.regularExpression;
        QList<QByteArray> toolPatterns;
        // Tests the whole text, not each pattern, because --fixed-strings applies to all of them:
        // with "a.b" and "é" both are sent as regular expressions, as a\.b and \xC3\xA9.
        if (literal && isAscii(text)) {
            command.arguments << QStringLiteral("--fixed-strings");
            toolPatterns = patterns;
        } else {
            // Without Unicode, ripgrep takes a non-ASCII byte only as an escape.
            for (const QByteArray &pattern : patterns)
                toolPatterns << ripgrepPattern(pattern, options.regularExpression);
        }
        appendPatterns(command.arguments, toolPatterns);
        return command;
    }

    command.program = programName(CXTextSearchTool::Grep);
    // The C locale makes grep compare bytes, as --no-unicode and --encoding=none do for ripgrep.
    command.environment << QStringLiteral("LC_ALL=C");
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
    // The case option is given either way, so the choice is always spelled out in the call.
    command.arguments << (options.caseSensitive ? QStringLiteral("--no-ignore-case")
                                                : QStringLiteral("--ignore-case"));
    if (options.wholeWord)
        command.arguments << QStringLiteral("--word-regexp");
    command.arguments << (options.regularExpression ? QStringLiteral("--extended-regexp")
                                                    : QStringLiteral("--fixed-strings"));
    appendPatterns(command.arguments, patterns);
    return command;
}

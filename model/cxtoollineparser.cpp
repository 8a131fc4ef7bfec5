#include "cxtoollineparser.h"

#include <QLatin1String>
#include <QRegularExpression>

#include <utility>

namespace {
using Kind = CXToolLine::Kind;

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool isAsciiLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// The end of a number of one to nine digits that starts at `at`, or -1. A longer one is
// refused, not cut: no real file has that many lines, and it would overflow.
qsizetype numberEnd(QStringView text, qsizetype at)
{
    qsizetype end = at;
    while (end < text.size() && isAsciiDigit(text[end]))
        ++end;
    return end > at && end - at <= 9 ? end : -1;
}

int numberBetween(QStringView text, qsizetype start, qsizetype end)
{
    return text.mid(start, end - start).toInt();
}

// Whether ": " stands at `at`, as after the numbers of a place in a message.
bool isSeparatorAt(QStringView text, qsizetype at)
{
    return at + 1 < text.size() && text[at] == QLatin1Char(':') && text[at + 1] == QLatin1Char(' ');
}

// A path does not start with a blank (continuation lines and source excerpts do) nor with
// '<' ("<command-line>", "<built-in>").
bool canStartPath(QStringView text)
{
    return !text.isEmpty() && !text[0].isSpace() && text[0] != QLatin1Char('<');
}

// A path is more than numbers, as in "12:30:05: started".
bool isOnlyNumbers(QStringView path)
{
    for (const QChar c : path) {
        if (!isAsciiDigit(c) && c != QLatin1Char(':'))
            return false;
    }
    return true;
}

// A line of a form, with its place when the numbers make one (a line from 1 on, a path
// that is more than numbers); without, the line points nowhere.
CXToolLine located(Kind kind, QStringView path, int line, int column, QStringView text)
{
    CXToolLine read;
    read.kind = kind;
    if (line >= 1 && !isOnlyNumbers(path)) {
        read.location = CXLocation{path.toString(), line, column};
        read.text = text.toString();
    }
    return read;
}

CXToolLine nowhere(Kind kind)
{
    CXToolLine read;
    read.kind = kind;
    return read;
}

// The severity that starts a compiler message's text: one word of letters, or GCC's
// "fatal error" for a missing header. Text without one is context ("  required from here").
std::pair<Kind, QStringView> readSeverity(QStringView text)
{
    const QLatin1String fatalError("fatal error: ");
    if (text.startsWith(fatalError))
        return {Kind::FatalError, text.mid(fatalError.size())};
    qsizetype end = 0;
    while (end < text.size() && isAsciiLetter(text[end]))
        ++end;
    if (end == 0 || !isSeparatorAt(text, end))
        return {Kind::Context, text.trimmed()};
    const QStringView word = text.left(end);
    Kind kind = Kind::Remark;
    if (word == QLatin1String("error"))
        kind = Kind::Error;
    else if (word == QLatin1String("warning"))
        kind = Kind::Warning;
    else if (word == QLatin1String("note"))
        kind = Kind::Note;
    return {kind, text.mid(end + 2)};
}

// The severities a compiler writes, for the forms that take a path with blanks only before
// one of them.
bool startsWithSeverity(QStringView text)
{
    for (const QLatin1String severity : {QLatin1String("error: "), QLatin1String("warning: "),
                                         QLatin1String("note: "), QLatin1String("fatal error: ")}) {
        if (text.startsWith(severity))
            return true;
    }
    return false;
}

// --- lldb --------------------------------------------------------------------------------

// The start of a frame line: "  * frame #12: 0x00005555555562c8".
const QRegularExpression &frameStartExpression()
{
    static const QRegularExpression expression(
        QStringLiteral(R"(^\s*(?:\*\s+)?frame #([0-9]+): 0x[0-9A-Fa-f]+)"));
    return expression;
}

// The same start, checked without an expression for the lines of every other tool.
bool startsLikeFrameLine(QStringView line)
{
    qsizetype at = 0;
    while (at < line.size() && line[at].isSpace())
        ++at;
    if (at < line.size() && line[at] == QLatin1Char('*')) {
        const qsizetype star = at++;
        while (at < line.size() && line[at].isSpace())
            ++at;
        if (at == star + 1)
            return false;
    }
    return line.mid(at).startsWith(QLatin1String("frame #"));
}

// Where a frame's location begins: the first " at " outside the function's argument list,
// so that neither an argument ("main=(prog`main at a.cpp:6:1)") nor a blank or an "at" in
// the path moves it. -1 when the frame has no location.
qsizetype frameLocationStart(QStringView text)
{
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            quote = c;
        else if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')') && depth > 0)
            --depth;
        else if (depth == 0 && c == QLatin1Char(' ') && text.mid(i, 4) == QLatin1String(" at "))
            return i;
    }
    return -1;
}

// A frame's "path:line:column" or "path:line"; the path may hold blanks and colons.
bool readFrameLocation(QStringView text, CXLocation *location)
{
    static const QRegularExpression withColumn(QStringLiteral(R"(^(.+?):([0-9]+):([0-9]+)$)"));
    static const QRegularExpression withoutColumn(QStringLiteral(R"(^(.+):([0-9]+)$)"));
    QRegularExpressionMatch match = withColumn.match(text);
    const bool hasColumn = match.hasMatch();
    if (!hasColumn)
        match = withoutColumn.match(text);
    if (!match.hasMatch())
        return false;
    bool lineFits = false;
    bool columnFits = true;
    location->filePath = match.captured(1);
    location->line = match.capturedView(2).toInt(&lineFits);
    location->column = hasColumn ? match.capturedView(3).toInt(&columnFits) : 0;
    return lineFits && columnFits;
}

// A line that starts as a frame line is one, even when its place does not read.
std::optional<CXToolLine> debuggerFrame(QStringView line)
{
    if (!startsLikeFrameLine(line))
        return std::nullopt;
    if (std::optional<CXToolLine> frame = CXToolLineParser::readDebuggerFrame(line))
        return frame;
    return nowhere(Kind::DebuggerFrame);
}

// --- Sanitizers --------------------------------------------------------------------------

// Where the file begins after a sanitizer frame's function; 0 when nothing follows it. An
// absolute path starts at the first " /" outside the parameter list. A relative one may
// hold blanks too ("my dir/a.cpp:3" when the build compiled "my dir/a.cpp"): it follows the
// parameter list and its qualifiers, or the one word of a C function ("main",
// "__interceptor_malloc"). The last word is the last resort.
qsizetype sanitizerPathStart(QStringView rest)
{
    int depth = 0;
    qsizetype afterParameters = -1;
    for (qsizetype i = 0; i + 1 < rest.size(); ++i) {
        const QChar c = rest.at(i);
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')') && depth > 0) {
            if (--depth == 0 && afterParameters < 0 && rest.at(i + 1) == QLatin1Char(' '))
                afterParameters = i + 2;
        } else if (depth == 0 && c == QLatin1Char(' ') && rest.at(i + 1) == QLatin1Char('/')) {
            return i + 1;
        }
    }
    if (afterParameters > 0) {
        // "f() const &&", "f(int) [clone .cold]"
        qsizetype at = afterParameters;
        for (bool skipped = true; skipped;) {
            skipped = false;
            for (const QLatin1String qualifier :
                 {QLatin1String("const "), QLatin1String("volatile "), QLatin1String("&& "),
                  QLatin1String("& "), QLatin1String("noexcept ")}) {
                if (rest.mid(at).startsWith(qualifier)) {
                    at += qualifier.size();
                    skipped = true;
                }
            }
            if (rest.mid(at).startsWith(QLatin1Char('['))) {
                const qsizetype close = rest.indexOf(QLatin1String("] "), at);
                if (close > 0) {
                    at = close + 2;
                    skipped = true;
                }
            }
        }
        if (at < rest.size())
            return at;
    }
    const qsizetype firstBlank = rest.indexOf(QLatin1Char(' '));
    if (firstBlank > 0 && !rest.left(firstBlank).contains(QLatin1Char('(')) &&
        !rest.left(firstBlank).contains(QLatin1Char('<')))
        return firstBlank + 1;
    return rest.lastIndexOf(QLatin1Char(' ')) + 1;
}

// A sanitizer's frame: "    #3 0x55d0c1a2b3c4 in foo(int) /src/a.cpp:12:5". A frame without
// source names its module instead ("in _start (/usr/bin/prog+0x10e0)").
std::optional<CXToolLine> sanitizerFrame(QStringView line)
{
    qsizetype first = 0;
    while (first < line.size() && line[first].isSpace())
        ++first;
    if (first == line.size() || line[first] != QLatin1Char('#'))
        return std::nullopt;
    static const QRegularExpression frame(QStringLiteral("^\\s*#[0-9]+ 0x[0-9a-fA-F]+ in (.+)$"));
    static const QRegularExpression place(QStringLiteral("^(.+?):([0-9]{1,9})(?::([0-9]{1,9}))?$"));
    const QRegularExpressionMatch match = frame.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    const QStringView rest = match.capturedView(1);
    const qsizetype start = sanitizerPathStart(rest);
    if (start <= 0)
        return nowhere(Kind::SanitizerFrame);
    const QRegularExpressionMatch placed = place.match(rest.mid(start));
    if (!placed.hasMatch())
        return nowhere(Kind::SanitizerFrame);
    // Without a column, the third group is empty and reads as 0.
    return located(Kind::SanitizerFrame, placed.capturedView(1), placed.capturedView(2).toInt(),
                   placed.capturedView(3).toInt(), rest.left(start).trimmed());
}

// --- assert() ----------------------------------------------------------------------------

// glibc's report of a failed assert(): "prog: a.cpp:7: int main(): Assertion `x' failed.".
// The program's name ends at the first colon; the path may hold blanks.
std::optional<CXToolLine> failedAssertion(QStringView line)
{
    const QLatin1String failed(" failed.");
    const QLatin1String assertion("Assertion ");
    if (!line.endsWith(failed))
        return std::nullopt;
    const qsizetype nameEnd = line.indexOf(QLatin1Char(':'));
    if (nameEnd < 1 || !isSeparatorAt(line, nameEnd))
        return std::nullopt;
    const qsizetype pathStart = nameEnd + 2;
    if (!canStartPath(line.mid(pathStart)))
        return std::nullopt;
    for (qsizetype colon = line.indexOf(QLatin1Char(':'), pathStart + 1); colon >= 0;
         colon = line.indexOf(QLatin1Char(':'), colon + 1)) {
        const qsizetype lineEnd = numberEnd(line, colon + 1);
        if (lineEnd < 0 || !isSeparatorAt(line, lineEnd))
            continue;
        const QStringView text = line.mid(lineEnd + 2);
        if (text.size() < failed.size() || !text.chopped(failed.size()).contains(assertion))
            continue;
        return located(Kind::FailedAssertion, line.mid(pathStart, colon - pathStart),
                       numberBetween(line, colon + 1, lineEnd), 0, text);
    }
    return std::nullopt;
}

// --- Compilers and make ------------------------------------------------------------------

// GCC's include chain: "In file included from /p/a.h:2," and "                 from b.cpp:5:".
std::optional<CXToolLine> includedFrom(QStringView line)
{
    QStringView rest;
    const QLatin1String first("In file included from ");
    if (line.startsWith(first)) {
        rest = line.mid(first.size());
    } else {
        qsizetype at = 0;
        while (at < line.size() && line[at].isSpace())
            ++at;
        if (at == 0 || !line.mid(at).startsWith(QLatin1String("from ")))
            return std::nullopt;
        rest = line.mid(at + 5);
    }
    if (!canStartPath(rest) ||
        (!rest.endsWith(QLatin1Char(',')) && !rest.endsWith(QLatin1Char(':'))))
        return std::nullopt;
    // The place is the end of the line: ":line" or ":line:column" before the ',' or ':'.
    const qsizetype last = rest.size() - 1;
    for (qsizetype colon = rest.indexOf(QLatin1Char(':'), 1); colon >= 0 && colon < last;
         colon = rest.indexOf(QLatin1Char(':'), colon + 1)) {
        const qsizetype lineEnd = numberEnd(rest, colon + 1);
        if (lineEnd < 0)
            continue;
        const int number = numberBetween(rest, colon + 1, lineEnd);
        if (lineEnd == last)
            return located(Kind::IncludedFrom, rest.left(colon), number, 0, QStringView());
        if (rest[lineEnd] != QLatin1Char(':'))
            continue;
        const qsizetype columnEnd = numberEnd(rest, lineEnd + 1);
        if (columnEnd == last)
            return located(Kind::IncludedFrom, rest.left(colon), number,
                           numberBetween(rest, lineEnd + 1, columnEnd), QStringView());
    }
    return std::nullopt;
}

// "path:line:column: severity: text", or "path:line:column: text" for context. The path
// ends at the first such place: a message's text is free and may quote another place,
// while a path that holds ":12:5: " is none that a build makes.
std::optional<CXToolLine> compilerMessage(QStringView line)
{
    if (!canStartPath(line))
        return std::nullopt;
    for (qsizetype colon = line.indexOf(QLatin1Char(':'), 1); colon >= 0;
         colon = line.indexOf(QLatin1Char(':'), colon + 1)) {
        const qsizetype lineEnd = numberEnd(line, colon + 1);
        if (lineEnd < 0 || lineEnd == line.size() || line[lineEnd] != QLatin1Char(':'))
            continue;
        const qsizetype columnEnd = numberEnd(line, lineEnd + 1);
        if (columnEnd < 0 || !isSeparatorAt(line, columnEnd))
            continue;
        const auto [kind, text] = readSeverity(line.mid(columnEnd + 2));
        return located(kind, line.left(colon), numberBetween(line, colon + 1, lineEnd),
                       numberBetween(line, lineEnd + 1, columnEnd), text);
    }
    return std::nullopt;
}

// "path:line: text": make's "Makefile:5: *** missing separator.", and a tool's message
// without a column. With no column to close it, a path with a blank is taken only before a
// severity: "at a.cpp:3: x" is prose.
std::optional<CXToolLine> fileLine(QStringView line)
{
    if (!canStartPath(line))
        return std::nullopt;
    bool blank = false;
    for (qsizetype at = 1; at < line.size(); ++at) {
        const QChar c = line[at];
        if (c.isSpace()) {
            blank = true;
            continue;
        }
        if (c != QLatin1Char(':'))
            continue;
        const qsizetype lineEnd = numberEnd(line, at + 1);
        if (lineEnd < 0 || !isSeparatorAt(line, lineEnd))
            continue;
        const QStringView text = line.mid(lineEnd + 2);
        if (blank && !startsWithSeverity(text))
            continue;
        return located(Kind::FileLine, line.left(at), numberBetween(line, at + 1, lineEnd), 0,
                       text);
    }
    return std::nullopt;
}

// Every form that points somewhere has a colon before a digit ("a.cpp:12"). Most output
// has none, and costs one pass over its characters; a form without one (a linker's
// "a.o:(.text+0x5)") needs its own sign here.
bool mayPointSomewhere(QStringView line)
{
    for (qsizetype at = line.indexOf(QLatin1Char(':')); at >= 0 && at + 1 < line.size();
         at = line.indexOf(QLatin1Char(':'), at + 1)) {
        if (isAsciiDigit(line[at + 1]))
            return true;
    }
    return false;
}

// The forms, the most particular first. Each reads only the lines written in it, and the
// first that knows a line has the last word on it, even when the line points nowhere (as
// "a.cpp:0:1: error: x", which would otherwise read as "a.cpp:0", line 1).
using Form = std::optional<CXToolLine> (*)(QStringView line);
const Form forms[] = {debuggerFrame, sanitizerFrame,  failedAssertion,
                      includedFrom,  compilerMessage, fileLine};
} // namespace

std::optional<CXToolLine> CXToolLineParser::read(QStringView line)
{
    if (!mayPointSomewhere(line))
        return std::nullopt;
    for (const Form form : forms) {
        std::optional<CXToolLine> read = form(line);
        if (!read)
            continue;
        if (!read->location.isValid())
            return std::nullopt;
        return read;
    }
    return std::nullopt;
}

std::optional<CXToolLine> CXToolLineParser::readDebuggerFrame(QStringView line)
{
    const QRegularExpressionMatch start = frameStartExpression().match(line);
    if (!start.hasMatch())
        return std::nullopt;
    bool indexFits = false;
    static_cast<void>(start.capturedView(1).toInt(&indexFits));
    if (!indexFits)
        return std::nullopt;

    QStringView rest = line.mid(start.capturedEnd(0));
    for (const QLatin1String marker : {QLatin1String(" [artificial]"), QLatin1String(" [opt]")}) {
        if (rest.endsWith(marker))
            rest.chop(marker.size());
    }
    if (rest.startsWith(QLatin1Char(' ')))
        rest = rest.mid(1);

    // The location follows the function, never the module before the '`'.
    CXToolLine frame;
    frame.kind = Kind::DebuggerFrame;
    const qsizetype function = rest.indexOf(QLatin1Char('`')) + 1;
    const qsizetype at = frameLocationStart(rest.mid(function));
    if (at >= 0) {
        if (!readFrameLocation(rest.mid(function + at + 4), &frame.location))
            return std::nullopt;
        rest = rest.left(function + at);
    }
    frame.text = rest.toString();
    return frame;
}

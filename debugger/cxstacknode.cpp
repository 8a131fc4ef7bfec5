/*
 * Turns one line of an lldb backtrace into a frame node, and a node into the text of a stack row.
 * fromFrameLine() cuts the line from the left: frame number and address first, then the module up
 * to the backtick, then the function and its location. The helpers above it find and parse that
 * location, and a location that is found but does not parse makes the whole line no frame.
 */
#include "cxstacknode.h"

#include <QRegularExpression>

#include <utility>

namespace {
// The start of a frame line: "  * frame #12: 0x00005555555562c8".
const QRegularExpression &frameStartExpression()
{
    static const QRegularExpression expression(
        QStringLiteral(R"(^\s*(?:\*\s+)?frame #([0-9]+): 0x[0-9A-Fa-f]+)"));
    return expression;
}

// Where the location begins: the first " at " outside the function's argument list, so that
// neither an argument ("main=(prog`main at a.cpp:6:1)") nor a blank or an "at" in the path
// moves it. -1 when the frame has no location.
qsizetype locationStart(QStringView text)
{
    // Both are needed to skip the argument list: depth counts open parentheses, and quote holds
    // the mark that opened a string or character value, inside which parentheses count for
    // nothing.
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            // Steps over the escaped character, so that \" inside a string value does not end it.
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

// "path:line:column" or "path:line"; the path may hold blanks and colons.
bool parseLocation(QStringView text, CXLocation *location)
{
    static const QRegularExpression withColumn(QStringLiteral(R"(^(.+?):([0-9]+):([0-9]+)$)"));
    static const QRegularExpression withoutColumn(QStringLiteral(R"(^(.+):([0-9]+)$)"));
    // The form with a column goes first: the other one also matches "a.cpp:12:5", but would take
    // "a.cpp:12" as the path and 5 as the line.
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
    // Digits beyond the range of int fail here, after the location has been filled in, so a caller
    // must drop it on false.
    return lineFits && columnFits;
}
} // namespace

CXStackNode::CXStackNode(std::shared_ptr<QByteArray> filePath, qint32 lineNumber)
    : filePath(std::move(filePath)), lineNumber(lineNumber)
{
}

std::shared_ptr<CXStackNode> CXStackNode::fromFrameLine(QStringView line)
{
    const QRegularExpressionMatch start = frameStartExpression().match(line);
    if (!start.hasMatch())
        return {};
    bool indexFits = false;
    const int index = start.capturedView(1).toInt(&indexFits);
    if (!indexFits)
        return {};

    QStringView rest = line.mid(start.capturedEnd(0));
    // The order matters: a line ending in " [opt] [artificial]" loses both markers, while testing
    // " [opt]" first would leave it in place.
    for (const QLatin1String marker : {QLatin1String(" [artificial]"), QLatin1String(" [opt]")}) {
        if (rest.endsWith(marker))
            rest.chop(marker.size());
    }
    if (rest.startsWith(QLatin1Char(' ')))
        rest = rest.mid(1);

    QString module;
    QStringView function;
    const qsizetype tick = rest.indexOf(QLatin1Char('`'));
    if (tick >= 0) {
        module = rest.left(tick).toString();
        function = rest.mid(tick + 1);
    } else {
        function = rest;
    }

    CXLocation location;
    const qsizetype at = locationStart(function);
    if (at >= 0) {
        // The 4 skips " at " itself.
        if (!parseLocation(function.mid(at + 4), &location))
            return {};
        function = function.left(at);
    }
    if (tick < 0) {
        // No symbol: only the module (or nothing) stands after the address.
        module = function.toString();
        // With no function name, displayFunctionName() shows the module instead.
        function = QStringView();
    }

    // Without a slash lastIndexOf() gives -1, so mid(0) keeps the whole path; without a location
    // the name is empty.
    const QString fileName =
        location.filePath.mid(location.filePath.lastIndexOf(QLatin1Char('/')) + 1);
    auto node = std::make_shared<CXStackNode>(std::make_shared<QByteArray>(fileName.toUtf8()),
                                              location.line);
    if (location.filePath.startsWith(QLatin1Char('/')))
        node->absoluteFilePath = std::make_shared<QByteArray>(location.filePath.toUtf8());
    node->frameIndex = index;
    node->functionName = function.toString();
    node->moduleName = module;
    node->location = location;
    return node;
}

QString CXStackNode::displayFunctionName(int maximumLength) const
{
    QString name = functionName;
    if (name.isEmpty())
        return moduleName;
    // lldb leaves out an empty parameter list; a function reads as one with it.
    if (!name.contains(QLatin1Char('(')) && !name.contains(QLatin1Char(' ')))
        name += QStringLiteral("()");
    // The "()" added above counts towards the limit. With 60, one place goes to the ellipsis and
    // 59 remain: 29 from the start and 30 from the end. A limit of 1 or less turns shortening off.
    if (maximumLength > 1 && name.size() > maximumLength) {
        const int left = (maximumLength - 1) / 2;
        const int right = maximumLength - 1 - left;
        name = name.left(left) + QChar(0x2026) + name.right(right);
    }
    return name;
}

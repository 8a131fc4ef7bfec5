#include "cxsourceincludes.h"

#include "cxsourcecode.h"

#include <algorithm>
#include <utility>

namespace {
bool isIdentifierByte(char c)
{
    return CXSourceCode::isIdentifierByte(c);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

// The directive's name in a line of code ("include" for "  #  include <x>"), or empty.
QByteArray directiveName(const QByteArray &code)
{
    int at = 0;
    while (at < code.size() && isBlank(code[at]))
        ++at;
    if (at == code.size() || code[at] != '#')
        return QByteArray();
    ++at;
    while (at < code.size() && isBlank(code[at]))
        ++at;
    const int start = at;
    while (at < code.size() && isIdentifierByte(code[at]))
        ++at;
    return code.mid(start, at - start);
}

// The first word after the directive's name: the macro of #ifndef and #define.
QByteArray directiveArgument(const QByteArray &code)
{
    int at = code.indexOf('#') + 1;
    while (at < code.size() && isBlank(code[at]))
        ++at;
    while (at < code.size() && isIdentifierByte(code[at]))
        ++at;
    while (at < code.size() && isBlank(code[at]))
        ++at;
    const int start = at;
    while (at < code.size() && isIdentifierByte(code[at]))
        ++at;
    return code.mid(start, at - start);
}

// What an #include line names; false for a computed include (#include MACRO).
bool readInclude(const QByteArray &line, CXIncludeDirective *directive)
{
    int at = line.indexOf("include", line.indexOf('#')) + 7;
    while (at < line.size() && isBlank(line[at]))
        ++at;
    if (at == line.size() || (line[at] != '"' && line[at] != '<'))
        return false;
    const char close = line[at] == '"' ? '"' : '>';
    const int end = line.indexOf(close, at + 1);
    if (end < 0)
        return false;
    directive->angled = close == '>';
    directive->spelling = line.mid(at + 1, end - at - 1);
    return true;
}
} // namespace

CXSourceIncludes::CXSourceIncludes(QByteArray text) : content(std::move(text))
{
    if (content.startsWith("\xEF\xBB\xBF"))
        bodyStart = 3;
    bool inBlockComment = false;
    bool continuation = false;
    for (int start = bodyStart; start < content.size();) {
        Line line;
        line.start = start;
        int lineBreak = content.indexOf('\n', start);
        line.next = lineBreak < 0 ? content.size() : lineBreak + 1;
        line.end = lineBreak < 0 ? content.size() : lineBreak;
        if (line.end > line.start && content[line.end - 1] == '\r')
            --line.end;
        const QByteArray raw = content.mid(line.start, line.end - line.start);
        line.code = CXSourceCode::codeOfLine(raw, &inBlockComment);
        line.endsInComment = inBlockComment;
        // The rest of a continued line is never a directive of its own.
        if (!continuation)
            line.name = directiveName(line.code);
        const QByteArray trimmed = raw.trimmed();
        line.continues = trimmed.endsWith('\\');
        continuation = line.continues;

        CXIncludeDirective directive;
        directive.lineIndex = static_cast<int>(lines.size());
        if (line.name == "include" && readInclude(raw, &directive))
            directives.push_back(std::move(directive));
        lines.push_back(std::move(line));
        start = lines.back().next;
    }
}

int CXSourceIncludes::insertionLine(int beforeLine) const
{
    // The last include above the first use; an include at the end of the file (a Qt
    // source's "#include "x.moc"") would come too late.
    const CXIncludeDirective *lastInclude = nullptr;
    for (const CXIncludeDirective &directive : directives) {
        if (beforeLine <= 0 || directive.lineIndex + 1 < beforeLine)
            lastInclude = &directive;
    }
    if (!lastInclude)
        return lineAfterLeadingPart();

    const int lineCount = static_cast<int>(lines.size());
    auto depthChange = [this](int index) {
        const QByteArray &name = lines[static_cast<size_t>(index)].name;
        if (name == "if" || name == "ifdef" || name == "ifndef")
            return 1;
        return name == "endif" ? -1 : 0;
    };

    // An include guard wraps the whole file: its #endif is the last directive.
    int guardDepth = 0;
    int firstDirective = -1;
    int lastDirective = -1;
    for (int i = 0; i < lineCount; ++i) {
        if (!lines[static_cast<size_t>(i)].name.isEmpty()) {
            if (firstDirective < 0)
                firstDirective = i;
            lastDirective = i;
        }
    }
    if (firstDirective >= 0 && lines[static_cast<size_t>(firstDirective)].name == "ifndef") {
        int depth = 0;
        for (int i = firstDirective; i < lineCount; ++i) {
            depth += depthChange(i);
            if (depth == 0) {
                guardDepth = i == lastDirective ? 1 : 0;
                break;
            }
        }
    }

    // After the conditional block the last include stands in, so that the new include
    // does not depend on a condition meant for another header.
    int last = lastInclude->lineIndex;
    int depth = 0;
    for (int i = 0; i < last; ++i)
        depth = std::max(0, depth + depthChange(i));
    if (depth > guardDepth) {
        for (int i = last + 1; i < lineCount; ++i) {
            depth = std::max(0, depth + depthChange(i));
            if (depth == guardDepth) {
                last = i;
                break;
            }
        }
    }
    // Never inside a comment or a continued line that the include line starts.
    while (last + 1 < lineCount && (lines[static_cast<size_t>(last)].endsInComment ||
                                    lines[static_cast<size_t>(last)].continues))
        ++last;
    return last + 1;
}

int CXSourceIncludes::lineAfterLeadingPart() const
{
    const int lineCount = static_cast<int>(lines.size());
    int after = 0;
    bool guardSeen = false;
    int lastCommentLine = -1;
    for (int i = 0; i < lineCount; ++i) {
        const Line &line = lines[static_cast<size_t>(i)];
        if (line.code.trimmed().isEmpty()) {
            const bool blank = content.mid(line.start, line.end - line.start).trimmed().isEmpty();
            if (!blank) {
                lastCommentLine = i;
            } else if (lastCommentLine == i - 1 && lastCommentLine >= 0) {
                // A comment apart from the code below it (a file's heading or licence);
                // a comment right above the code belongs to that code.
                after = i;
            }
            continue;
        }
        if (line.name == "pragma" && directiveArgument(line.code) == "once") {
            after = i + 1;
            continue;
        }
        if (line.name == "ifndef" && !guardSeen) {
            int next = i + 1;
            while (next < lineCount && lines[static_cast<size_t>(next)].code.trimmed().isEmpty())
                ++next;
            if (next < lineCount && lines[static_cast<size_t>(next)].name == "define" &&
                directiveArgument(lines[static_cast<size_t>(next)].code) ==
                    directiveArgument(line.code)) {
                guardSeen = true;
                after = next + 1;
                i = next;
                continue;
            }
        }
        break;
    }
    return after;
}

QByteArray CXSourceIncludes::withInclude(const QByteArray &spelling, int beforeLine) const
{
    const QByteArray includeLine = "#include \"" + spelling + '"';
    const int lineCount = static_cast<int>(lines.size());
    if (lineCount == 0)
        return content.left(bodyStart) + includeLine + '\n' + content.mid(bodyStart);

    auto lineBreakOf = [this](const Line &line) {
        return content.mid(line.end, line.next - line.end);
    };
    const int at = insertionLine(beforeLine);
    // The new line ends as its neighbour does, or as the file's first line does.
    QByteArray lineBreak = lineBreakOf(lines[static_cast<size_t>(at > 0 ? at - 1 : 0)]);
    if (lineBreak.isEmpty())
        lineBreak = lineBreakOf(lines.front());
    if (lineBreak.isEmpty())
        lineBreak = "\n";

    if (at < lineCount) {
        const int position = lines[static_cast<size_t>(at)].start;
        return content.left(position) + includeLine + lineBreak + content.mid(position);
    }
    // After the last line; a file without a final line break keeps having none.
    if (lineBreakOf(lines.back()).isEmpty())
        return content + lineBreak + includeLine;
    return content + includeLine + lineBreak;
}

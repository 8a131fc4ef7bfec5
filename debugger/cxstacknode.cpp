#include "cxstacknode.h"

#include "cxtoollineparser.h"

#include <QLatin1String>

#include <utility>

namespace {
// The frame's number: "frame #12:" in a line the parser has read as a frame line.
bool readFrameIndex(QStringView line, int *index)
{
    const QLatin1String marker("frame #");
    const qsizetype start = line.indexOf(marker) + marker.size();
    qsizetype end = start;
    while (end < line.size() && line[end] >= QLatin1Char('0') && line[end] <= QLatin1Char('9'))
        ++end;
    bool fits = false;
    *index = line.mid(start, end - start).toInt(&fits);
    return fits;
}
} // namespace

namespace {
QString fileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}
} // namespace

CXStackNode::CXStackNode(std::shared_ptr<QByteArray> filePath, qint32 lineNumber)
    : lineNumber(lineNumber)
{
    location.filePath = filePath ? QString::fromUtf8(*filePath) : QString();
    location.line = lineNumber;
    this->filePath = std::make_shared<QByteArray>(fileNameOf(location.filePath).toUtf8());
}

CXStackNode::CXStackNode(const CXLocation &location)
    : filePath(std::make_shared<QByteArray>(fileNameOf(location.filePath).toUtf8())),
      lineNumber(location.line), location(location)
{
}

QString CXStackNode::absoluteFilePath() const
{
    return location.filePath.startsWith(QLatin1Char('/')) ? location.filePath : QString();
}

std::shared_ptr<CXStackNode> CXStackNode::fromFrameLine(QStringView line)
{
    // The parser reads where the frame is; the record adds its number, module and function.
    const std::optional<CXToolLine> frame = CXToolLineParser::readDebuggerFrame(line);
    int index = -1;
    if (!frame || !readFrameIndex(line, &index))
        return {};

    // What precedes the location: "module`function(arguments)", or the module alone for a
    // frame without a symbol.
    QString module;
    QString function;
    const int tick = frame->text.indexOf(QLatin1Char('`'));
    if (tick >= 0) {
        module = frame->text.left(tick);
        function = frame->text.mid(tick + 1);
    } else {
        module = frame->text;
    }

    auto node = std::make_shared<CXStackNode>(frame->location);
    node->frameIndex = index;
    node->functionName = function;
    node->moduleName = module;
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

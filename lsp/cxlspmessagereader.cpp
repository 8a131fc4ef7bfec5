#include "cxlspmessagereader.h"

#include "cxlsplogging.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cstring>
#include <limits>

namespace {
const QByteArray headerEnd = QByteArrayLiteral("\r\n\r\n");
const QByteArray lengthName = QByteArrayLiteral("Content-Length");
const int lengthNameSize = static_cast<int>(lengthName.size());
const int previewSize = 60;

bool isTokenCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A length header's value: digits between blanks. Saturates, so that any number of digits
// reads as too large, not wrapped; -1 when it is no number.
qint64 lengthValue(const char *from, const char *to)
{
    while (from < to && isBlank(*from))
        ++from;
    while (to > from && isBlank(to[-1]))
        --to;
    if (from == to)
        return -1;
    qint64 number = 0;
    for (; from < to; ++from) {
        if (*from < '0' || *from > '9')
            return -1;
        const qint64 digit = *from - '0';
        number = number > (std::numeric_limits<qint64>::max() - digit) / 10
                     ? std::numeric_limits<qint64>::max()
                     : number * 10 + digit;
    }
    return number;
}
} // namespace

void CXLspMessageReader::clear()
{
    buffer.clear();
    position = 0;
    blockStart = 0;
    searchFrom = 0;
    bodyLength = -1;
    bufferOffset = 0;
    failedUpTo = 0;
    stretch = Stretch();
    oversized = 0;
    scanned = 0;
    dropped = 0;
    overLimit = false;
}

QByteArray CXLspMessageReader::frame(const QJsonObject &message)
{
    // The length announced is that of the UTF-8 bytes, not of the characters: an "é" counts as 2.
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    QByteArray framed;
    framed.reserve(body.size() + 32);
    framed += "Content-Length: ";
    framed += QByteArray::number(body.size());
    framed += headerEnd;
    framed += body;
    return framed;
}

void CXLspMessageReader::drop(int from, int to, const char *reason)
{
    if (!stretch.open) {
        stretch = Stretch();
        stretch.open = true;
        stretch.reason = reason;
        stretch.preview = buffer.mid(from, qMin(to - from, previewSize));
    }
    stretch.unreported += to - from;
}

void CXLspMessageReader::reportDropped()
{
    if (!stretch.open)
        return;
    if (!stretch.reported) {
        ++dropped;
        stretch.reported = true;
        qCWarning(lcLsp).nospace()
            << "dropped " << stretch.unreported << " bytes of server output: " << stretch.reason
            << " (" << stretch.preview << ")";
    } else if (stretch.unreported > 0) {
        qCDebug(lcLsp).nospace() << "dropped " << stretch.unreported
                                 << " more bytes of server output";
    }
    stretch.unreported = 0;
}

void CXLspMessageReader::endStretch()
{
    reportDropped();
    stretch.open = false;
}

// The earliest header whose block ends at end, where "\r\n\r\n" is. Every "Content-Length"
// from position on may start one, and so may blockStart; the block from there to end must
// consist of "name: value" lines with exactly one length among them. One pass from end back
// to the earliest start that a header of at most maximumHeaderSize bytes can have decides
// for all starts together: what a start needs to know of the lines after its own is
// gathered on the way, so no line is read once for each start before it.
bool CXLspMessageReader::findHeader(int end, Header &header)
{
    const int first = qMax(position, end + static_cast<int>(headerEnd.size()) - maximumHeaderSize);
    const char *const data = buffer.constData();
    scanned += end - first;

    // The lengths that the whole lines after the one being read give; all of them are
    // header lines, else the pass has ended.
    int laterLengths = 0;
    qint64 laterLength = -1;
    // The line being read ends at lineEnd, its CR LF; special is the first byte from i on
    // in it that cannot be in a name, lastColon its last colon and lastValue the length
    // the bytes after that colon make, -1 when they make none.
    int lineEnd = end;
    int special = end;
    int lastColon = -1;
    qint64 lastValue = -1;
    bool found = false;

    for (int i = end - 1; i >= first; --i) {
        const char c = data[i];
        if (c == '\n' && i > first && data[i - 1] == '\r') {
            // The line from i + 1 is a whole line after any start before it.
            const int lineStart = i + 1;
            const bool named = special > lineStart && data[special] == ':';
            const bool isLength = named && special - lineStart == lengthNameSize &&
                                  qstrnicmp(data + lineStart, lengthName.constData(),
                                            static_cast<uint>(lengthNameSize)) == 0;
            if (!named ||
                (isLength && (special != lastColon || lastValue < 0 || ++laterLengths > 1))) {
                // No start before this line can make a header.
                break;
            }
            if (isLength)
                laterLength = lastValue;
            lineEnd = i - 1;
            special = lineEnd;
            lastColon = -1;
            lastValue = -1;
            --i;
            continue;
        }
        if (!isTokenCharacter(c))
            special = i;
        if (c == ':' && lastColon < 0) {
            lastColon = i;
            lastValue = lengthValue(data + i + 1, data + lineEnd);
            scanned += lineEnd - i - 1;
        }
        const bool atName = c == lengthName.at(0) && i + lengthNameSize <= lineEnd &&
                            std::memcmp(data + i, lengthName.constData(),
                                        static_cast<std::size_t>(lengthNameSize)) == 0;
        if (!atName && i != blockStart)
            continue;
        // A header from i: its first line is the rest of this one, its name up to the
        // first colon.
        if (special == i || data[special] != ':')
            continue;
        const bool isLength =
            special - i == lengthNameSize &&
            qstrnicmp(data + i, lengthName.constData(), static_cast<uint>(lengthNameSize)) == 0;
        int lengths = laterLengths;
        qint64 length = laterLength;
        if (isLength) {
            if (special != lastColon || lastValue < 0)
                continue;
            ++lengths;
            length = lastValue;
        }
        if (lengths != 1)
            continue;
        found = true;
        header.start = i;
        header.length = length;
    }
    return found;
}

void CXLspMessageReader::readFailedBody(int length, int parsed, const char *reason)
{
    // A wrong length takes in part of the next message, or leaves part of this one
    // behind; either way the next header is where reading can go on: the first
    // "Content-Length" in the body past what failed bodies were parsed over, else the bytes
    // after it. The body's last bytes may begin a "Content-Length" that the next ones
    // complete.
    const qint64 start = bufferOffset + position;
    const int end = position + length;
    const int from = static_cast<int>(qMax(start + 1, failedUpTo) - bufferOffset);
    int resume = end;
    // The block after the body begins at its end all the same, unless reading goes on
    // inside it.
    int nextBlock = end;
    if (from < end) {
        const QByteArray rest = QByteArray::fromRawData(buffer.constData() + from, end - from);
        const int next = rest.indexOf(lengthName);
        scanned += next >= 0 ? next : rest.size();
        if (next >= 0) {
            resume = from + next;
            nextBlock = resume;
        } else {
            for (int tail = qMin(lengthNameSize - 1, end - from); tail > 0; --tail) {
                if (std::memcmp(buffer.constData() + end - tail, lengthName.constData(),
                                static_cast<std::size_t>(tail)) == 0) {
                    resume = end - tail;
                    break;
                }
            }
        }
    }
    failedUpTo = qMax(failedUpTo, start + parsed);
    // A failed body is a stretch of its own: the one before it ended with its header.
    drop(position, resume, reason);
    endStretch();
    blockStart = nextBlock;
    position = resume;
    searchFrom = position;
}

void CXLspMessageReader::compact()
{
    if (position == buffer.size()) {
        bufferOffset += position;
        blockStart = blockStart < position ? -1 : blockStart - position;
        buffer.clear();
        position = 0;
        searchFrom = 0;
        return;
    }
    // Only once the read part is at least as large as the rest, so that moving the rest
    // costs no more than the bytes read.
    if (position == 0 || position < buffer.size() - position)
        return;
    buffer.remove(0, position);
    bufferOffset += position;
    searchFrom = qMax(0, searchFrom - position);
    blockStart = blockStart < position ? -1 : blockStart - position;
    position = 0;
    // What a large message left behind is given back.
    if (buffer.capacity() > 4 * qMax(static_cast<int>(buffer.size()), maximumHeaderSize))
        buffer.squeeze();
}

QVector<QJsonObject> CXLspMessageReader::append(const QByteArray &bytes)
{
    QVector<QJsonObject> messages;
    if (overLimit)
        return messages;
    buffer += bytes;

    while (true) {
        if (bodyLength < 0) {
            const int from = qMax(searchFrom, position);
            const int end = buffer.indexOf(headerEnd, from);
            scanned += (end < 0 ? buffer.size() : end + headerEnd.size()) - from;
            if (end < 0) {
                searchFrom = qMax(position, static_cast<int>(buffer.size() - headerEnd.size() + 1));
                // A header that starts before keep would end after maximumHeaderSize.
                const int keep = static_cast<int>(buffer.size()) - maximumHeaderSize + 1;
                if (keep > position) {
                    drop(position, keep, "no message header");
                    position = keep;
                    if (blockStart < keep)
                        blockStart = -1;
                }
                break;
            }
            Header header;
            if (!findHeader(end, header)) {
                // Reading goes on after the block, where the next one begins.
                drop(position, end + static_cast<int>(headerEnd.size()), "no valid message header");
                position = end + static_cast<int>(headerEnd.size());
                blockStart = position;
                searchFrom = position;
                continue;
            }
            if (header.start > position)
                drop(position, header.start, "no valid message header");
            endStretch();
            if (header.length > maximumMessageSize) {
                oversized = header.length;
                qCWarning(lcLsp) << "server announced a message of" << oversized
                                 << "bytes, more than the limit of" << maximumMessageSize;
                overLimit = true;
                buffer.clear();
                position = 0;
                return messages;
            }
            bodyLength = header.length;
            position = end + static_cast<int>(headerEnd.size());
        }

        if (buffer.size() - position < bodyLength)
            break;
        const int length = static_cast<int>(bodyLength);
        bodyLength = -1;
        const QByteArray body = QByteArray::fromRawData(buffer.constData() + position, length);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        // The parser stops where the body stops being JSON.
        const int parsed =
            error.error == QJsonParseError::NoError ? length : qBound(0, error.offset + 1, length);
        scanned += parsed;
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            messages.append(document.object());
            position += length;
            blockStart = position;
            searchFrom = position;
            continue;
        }
        readFailedBody(length, parsed,
                       error.error == QJsonParseError::NoError
                           ? "message body is no JSON object"
                           : "message body is no valid JSON (wrong length?)");
    }

    reportDropped();
    compact();
    return messages;
}

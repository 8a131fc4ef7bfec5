/*
 * Reassembles framed messages from chunks of any size with a small state machine over one buffer.
 * While bodyLength is -1, append looks for the empty line that ends a header and lets parseHeader
 * check it and set bodyLength; otherwise it waits for that many bytes and parses them as JSON.
 * Whatever fails either step is reported through drop, and position moves on to a place where a
 * header may start. An announced size over the limit stops all reading until clear is called.
 */
#include "cxlspmessagereader.h"

#include "cxlsplogging.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <limits>

namespace {
const QByteArray headerEnd = QByteArrayLiteral("\r\n\r\n");
const QByteArray lengthName = QByteArrayLiteral("Content-Length");
// Headers are a line or two; more than this without an empty line is no header.
const int maximumHeaderSize = 4096;

bool isTokenCharacter(char c)
{
    // Spaces and line breaks are left out on purpose: they give away stray output that runs into a
    // header, as in "some text\nContent-Length: 5".
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}
} // namespace

void CXLspMessageReader::clear()
{
    buffer.clear();
    position = 0;
    bodyLength = -1;
    oversized = 0;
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
    // Only counts and logs; moving position past the dropped bytes is left to the caller, which
    // must do so afterwards. The log shows at most 60 of the bytes.
    ++dropped;
    qCWarning(lcLsp).nospace() << "dropped " << (to - from) << " bytes of server output: " << reason
                               << " (" << buffer.mid(from, qMin(to - from, 60)) << ")";
}

CXLspMessageReader::HeaderResult CXLspMessageReader::parseHeader(int from, int to)
{
    // Stays -1 until a length header is found, which tells a missing length from a length of 0.
    qint64 length = -1;
    int lineStart = from;
    while (lineStart < to) {
        int lineEnd = buffer.indexOf("\r\n", lineStart);
        if (lineEnd < 0 || lineEnd > to)
            lineEnd = to;
        const int colon = buffer.indexOf(':', lineStart);
        if (colon < 0 || colon >= lineEnd || colon == lineStart)
            return HeaderResult::Invalid;
        for (int i = lineStart; i < colon; ++i) {
            if (!isTokenCharacter(buffer.at(i)))
                return HeaderResult::Invalid;
        }
        const QByteArray name = buffer.mid(lineStart, colon - lineStart);
        if (name.compare(lengthName, Qt::CaseInsensitive) == 0) {
            const QByteArray value = buffer.mid(colon + 1, lineEnd - colon - 1).trimmed();
            // A second length header makes the block invalid, as there is no telling which one is
            // right.
            if (value.isEmpty() || length >= 0)
                return HeaderResult::Invalid;
            qint64 number = 0;
            for (const char c : value) {
                if (c < '0' || c > '9')
                    return HeaderResult::Invalid;
                // Saturates, so that any number of digits reads as too large, not wrapped.
                const qint64 digit = c - '0';
                // The test is made before multiplying, since signed overflow is undefined. With
                // 922337203685477580 read so far, a 7 still fits and gives the maximum,
                // 9223372036854775807, while an 8 saturates. Once there, further digits keep it
                // there.
                number = number > (std::numeric_limits<qint64>::max() - digit) / 10
                             ? std::numeric_limits<qint64>::max()
                             : number * 10 + digit;
            }
            length = number;
        }
        lineStart = lineEnd + 2;
    }
    if (length < 0)
        return HeaderResult::Invalid;
    // A length of exactly the limit, 52428800, is accepted. The limit also ensures that the later
    // cast of bodyLength to int loses nothing.
    if (length > maximumMessageSize) {
        oversized = length;
        return HeaderResult::TooLarge;
    }
    bodyLength = length;
    return HeaderResult::Complete;
}

QVector<QJsonObject> CXLspMessageReader::append(const QByteArray &bytes)
{
    QVector<QJsonObject> messages;
    if (overLimit)
        return messages;
    buffer += bytes;

    while (true) {
        if (bodyLength < 0) {
            const int end = buffer.indexOf(headerEnd, position);
            if (end < 0) {
                if (buffer.size() - position > maximumHeaderSize) {
                    // Keep what may be the start of the next header.
                    const int next = buffer.indexOf(lengthName, position + 1);
                    // The last 14 bytes, the length of "Content-Length", are kept because the name
                    // may be cut off at the end of the chunk. Of 5000 bytes without any header,
                    // 4986 are dropped.
                    const int keep =
                        next >= 0 ? next : buffer.size() - static_cast<int>(lengthName.size());
                    drop(position, keep, "no message header");
                    position = keep;
                }
                break;
            }
            const HeaderResult header = parseHeader(position, end);
            if (header == HeaderResult::TooLarge) {
                qCWarning(lcLsp) << "server announced a message of" << oversized
                                 << "bytes, more than the limit of" << maximumMessageSize;
                overLimit = true;
                buffer.clear();
                position = 0;
                return messages;
            }
            if (header == HeaderResult::Invalid) {
                // Bytes before a real header, or a header that is no use: reading goes on
                // at the next length header inside this block, else after it.
                const int next = buffer.indexOf(lengthName, position + 1);
                // The search began one byte past position, so a broken header that itself starts
                // with the name is not tried again forever.
                const int resume = next >= 0 && next < end ? next : end + headerEnd.size();
                drop(position, resume, "no valid message header");
                position = resume;
                continue;
            }
            position = end + headerEnd.size();
        }

        // bodyLength is kept across calls, so the next chunk goes on with the body and the header
        // is not parsed twice.
        if (buffer.size() - position < bodyLength)
            break;
        const int length = static_cast<int>(bodyLength);
        // Shares the buffer's memory instead of copying it, so buffer must not change while body
        // is in use; the compaction therefore waits until after the loop.
        const QByteArray body = QByteArray::fromRawData(buffer.constData() + position, length);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        bodyLength = -1;
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            messages.append(document.object());
            position += length;
            continue;
        }
        // A wrong length takes in part of the next message, or leaves part of this one
        // behind; either way the next header is where reading can go on.
        const int next = body.indexOf(lengthName, 1);
        const char *reason = error.error == QJsonParseError::NoError
                                 ? "message body is no JSON object"
                                 : "message body is no valid JSON (wrong length?)";
        // If a 40-byte body was announced as 60, the next header is found at offset 40 and that
        // message is read whole. If it was announced as 30, the 10 bytes left over are dropped
        // later as an invalid header.
        drop(position, next > 0 ? position + next : position + length, reason);
        position += next > 0 ? next : length;
    }

    // Compact once per chunk rather than once per message.
    if (position > 0) {
        buffer.remove(0, position);
        position = 0;
    }
    return messages;
}

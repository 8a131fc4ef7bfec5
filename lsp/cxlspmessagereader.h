#ifndef CXLSPMESSAGEREADER_H
#define CXLSPMESSAGEREADER_H

#include <QByteArray>
#include <QJsonObject>
#include <QVector>

// Cuts a language server's output into its JSON-RPC messages. Each message is a header
// block ("Content-Length: <bytes>\r\n", other headers, an empty line) followed by a UTF-8
// JSON body of exactly that many bytes; output arrives in chunks that need not end at a
// message's end.
//
// What cannot be a message (bytes before a header, a header without a usable length, a
// body that is no JSON object, for instance because its length was wrong) is dropped with a
// log line, and reading goes on at the next header, so one bad message costs only itself.
// A message announced larger than maximumMessageSize ends the reading for good: a server
// that sends such a thing is stopped, not waited for.
class CXLspMessageReader
{
public:
    static constexpr qint64 maximumMessageSize = qint64(50) * 1024 * 1024;

    // The messages that bytes completed, oldest first.
    QVector<QJsonObject> append(const QByteArray &bytes);

    bool isOverLimit() const { return overLimit; }
    // The size that went over the limit.
    qint64 oversizedLength() const { return oversized; }
    // Stretches of bytes dropped so far.
    int droppedCount() const { return dropped; }
    void clear();

    // A message as it goes to the server.
    static QByteArray frame(const QJsonObject &message);

private:
    enum class HeaderResult { Complete, Invalid, TooLarge };
    HeaderResult parseHeader(int from, int to);
    void drop(int from, int to, const char *reason);

    QByteArray buffer;
    // Where the unread part of buffer begins.
    int position = 0;
    // The length of the body being read, after its header; -1 while a header is awaited.
    qint64 bodyLength = -1;
    qint64 oversized = 0;
    int dropped = 0;
    bool overLimit = false;
};

#endif // CXLSPMESSAGEREADER_H

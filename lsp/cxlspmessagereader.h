#ifndef CXLSPMESSAGEREADER_H
#define CXLSPMESSAGEREADER_H

#include <QByteArray>
#include <QJsonObject>
#include <QVector>

// Cuts a language server's output into its JSON-RPC messages. Each message is a header
// block ("Content-Length: <bytes>\r\n", other headers, an empty line) followed by a UTF-8
// JSON body of exactly that many bytes; output arrives in chunks that need not end at a
// message's end, and how it is cut into chunks changes nothing of what is read.
//
// What cannot be a message (bytes before a header, a header without a usable length, a
// body that is no JSON object, for instance because its length was wrong) is dropped with a
// log line, and reading goes on at the next header, so one bad message costs only itself.
// A header may start at any "Content-Length" in the output, also one glued to the bytes
// before it; the first one whose block is a valid header is taken. A header block is at
// most maximumHeaderSize bytes, so no more than that is kept while waiting for one. A
// message announced larger than maximumMessageSize ends the reading for good: a server that
// sends such a thing is stopped, not waited for.
//
// Reading takes time linear in the bytes given, however they are cut and whatever they
// hold: no byte is looked at again for each chunk that follows it.
class CXLspMessageReader
{
public:
    static constexpr qint64 maximumMessageSize = qint64(50) * 1024 * 1024;
    // Headers are a line or two; a block longer than this is no header.
    static constexpr int maximumHeaderSize = 4096;

    // The messages that bytes completed, oldest first.
    QVector<QJsonObject> append(const QByteArray &bytes);

    bool isOverLimit() const { return overLimit; }
    // The size that went over the limit.
    qint64 oversizedLength() const { return oversized; }
    // Stretches of bytes dropped so far; bytes dropped one after the other between two
    // things read are one stretch, with one log line.
    int droppedCount() const { return dropped; }
    // The bytes kept for what is not complete yet: a header that may still end within
    // maximumHeaderSize, or a body announced by its header.
    int bufferedSize() const { return static_cast<int>(buffer.size()) - position; }
    // The bytes looked at so far, over all scans: how much work reading took.
    qint64 scannedSize() const { return scanned; }
    void clear();

    // A message as it goes to the server.
    static QByteArray frame(const QJsonObject &message);

private:
    struct Header
    {
        int start = 0;
        qint64 length = 0;
    };
    // The bytes dropped since the last thing read, reported once.
    struct Stretch
    {
        bool open = false;
        bool reported = false;
        qint64 unreported = 0;
        const char *reason = "";
        QByteArray preview;
    };

    bool findHeader(int end, Header &header);
    void readFailedBody(int length, int parsed, const char *reason);
    void drop(int from, int to, const char *reason);
    void reportDropped();
    void endStretch();
    void compact();

    QByteArray buffer;
    // Where the unread part of buffer begins.
    int position = 0;
    // Where a header may begin without a "Content-Length" there: after a message or a
    // block that was no header; -1 when there is no such place from position on.
    int blockStart = 0;
    // Where the search for the end of the next header block goes on.
    int searchFrom = 0;
    // The length of the body being read, after its header; -1 while a header is awaited.
    qint64 bodyLength = -1;
    // The offset in the whole output of buffer's first byte.
    qint64 bufferOffset = 0;
    // How far, in the whole output, the bodies that failed so far were parsed. Reading goes
    // on at a header inside a failed body, but not at one before this: a body of such a
    // header that failed as well would be parsed over the same bytes again, and a run of
    // them over and over.
    qint64 failedUpTo = 0;
    Stretch stretch;
    qint64 oversized = 0;
    qint64 scanned = 0;
    int dropped = 0;
    bool overLimit = false;
};

#endif // CXLSPMESSAGEREADER_H

/*
 * Collects output in pending until a line end or the maximum length completes a line.
 * appendBytes() decodes and passes the text to appendText(), which does the splitting;
 * takePendingLine() hands out the rest once no more output will come.
 */
#include "cxlineassembler.h"

#include <QTextCodec>
#include <QTextDecoder>

CXLineAssembler::CXLineAssembler(int maximumLineLength)
    : maximumLength(maximumLineLength), decoder(QTextCodec::codecForName("UTF-8")->makeDecoder())
{
}

// Defined here because the unique_ptr needs the complete QTextDecoder, which the header only
// declares.
CXLineAssembler::~CXLineAssembler() = default;

QStringList CXLineAssembler::appendBytes(const QByteArray &bytes)
{
    return appendText(decoder->toUnicode(bytes));
}

QStringList CXLineAssembler::appendText(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const bool complete = end >= 0;
        if (!complete)
            end = text.size();
        QStringView piece = text.mid(start, end - start);
        start = end + 1;

        if (maximumLength > 0) {
            // Cut the open line at the maximum: what would go beyond is a line of its own.
            while (pending.size() + piece.size() > maximumLength) {
                // With a maximum of 4, "abcdefghij" gives "abcd" and "efgh" and leaves "ij"
                // pending. A line of exactly 4 is not cut.
                const qsizetype room = maximumLength - pending.size();
                pending.append(piece.left(room));
                piece = piece.mid(room);
                lines.append(pending);
                pending.clear();
            }
        }
        pending.append(piece);
        if (complete) {
            // Tested on pending, not on piece, because the "\r" may have come with the previous
            // chunk.
            if (pending.endsWith(QLatin1Char('\r')))
                pending.chop(1);
            lines.append(pending);
            pending.clear();
        }
    }
    return lines;
}

QString CXLineAssembler::takePendingLine()
{
    QString line = pending;
    pending.clear();
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

void CXLineAssembler::clear()
{
    pending.clear();
    // A new decoder also forgets the bytes of a half-received character, which would otherwise be
    // joined to the next output.
    decoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder());
}

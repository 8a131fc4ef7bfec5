#ifndef CXLINEASSEMBLER_H
#define CXLINEASSEMBLER_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>

class QTextDecoder;

// Turns a child's output, which arrives in chunks that need not end at a line end, into
// whole lines. Bytes are decoded as UTF-8 with a character split between two chunks kept
// whole. Line ends ("\n", "\r\n") are not part of the lines. A line longer than the
// maximum length (0: no maximum) is cut into pieces of that length, so that output without
// line ends cannot grow without bound.
class CXLineAssembler
{
public:
    explicit CXLineAssembler(int maximumLineLength = 0);
    ~CXLineAssembler();
    CXLineAssembler(const CXLineAssembler &) = delete;
    CXLineAssembler &operator=(const CXLineAssembler &) = delete;

    // The lines the chunk completed, oldest first.
    QStringList appendBytes(const QByteArray &bytes);
    QStringList appendText(QStringView text);

    // The unfinished last line, and taking it as a line of its own (at the end of output).
    const QString &pendingLine() const { return pending; }
    bool hasPendingLine() const { return !pending.isEmpty(); }
    QString takePendingLine();
    void clear();

private:
    int maximumLength;
    QString pending;
    std::unique_ptr<QTextDecoder> decoder;
};

#endif // CXLINEASSEMBLER_H

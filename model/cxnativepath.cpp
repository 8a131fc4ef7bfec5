/*
 * Converts file names between raw bytes and QString, copying valid stretches whole and mapping
 * each byte outside them to one UTF-16 unit and back. Names with nothing to escape go straight
 * through Qt's own conversion. toNative(), hasEscapedBytes() and displayText() apply the same test
 * for a kept byte, so the three must change together.
 */
#include "cxnativepath.h"

#include "cxutf8check.h"

namespace {
constexpr char16_t escapeBase = 0xDC00;

bool isEscape(char16_t unit)
{
    // Bytes below 0x80 are complete UTF-8 characters by themselves, so only 0x80 to 0xFF ever need
    // a place here.
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// The length of the valid UTF-8 sequence at bytes[at], or 0 when none starts there.
int validSequenceLength(const char *bytes, int at, int size)
{
    CXUtf8Check check;
    // Both bounds matter: a sequence cut off by the end of the name never completes and gives 0,
    // so its bytes are escaped one by one.
    for (int length = 1; length <= 4 && at + length <= size; ++length) {
        check.feed(bytes + at + length - 1, 1);
        if (check.isBroken())
            return 0;
        if (check.isComplete())
            return length;
    }
    return 0;
}
} // namespace

QString CXNativePath::fromNative(const QByteArray &bytes)
{
    if (CXUtf8Check::isValid(bytes))
        return QString::fromUtf8(bytes);
    const char *data = bytes.constData();
    const int size = bytes.size();
    QString text;
    text.reserve(size);
    int runStart = 0;
    int at = 0;
    while (at < size) {
        const int length = validSequenceLength(data, at, size);
        if (length > 0) {
            at += length;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + runStart, at - runStart);
        // Without the unsigned cast, a signed char 0xE9 would count as -23 and give U+DBE9 instead
        // of U+DCE9.
        text += QChar(static_cast<char16_t>(escapeBase + static_cast<unsigned char>(data[at])));
        ++at;
        runStart = at;
    }
    text += QString::fromUtf8(bytes.constData() + runStart, size - runStart);
    return text;
}

QByteArray CXNativePath::toNative(const QString &path)
{
    if (!hasEscapedBytes(path))
        return path.toUtf8();
    QByteArray bytes;
    bytes.reserve(path.size());
    int runStart = 0;
    for (int at = 0; at < path.size(); ++at) {
        const char16_t unit = path.at(at).unicode();
        // A low surrogate after a high one is half of a real character.
        if (!isEscape(unit) || (at > 0 && path.at(at - 1).isHighSurrogate()))
            continue;
        // The text since the last kept byte is encoded first, which keeps the bytes in order.
        bytes += path.mid(runStart, at - runStart).toUtf8();
        bytes += static_cast<char>(unit - escapeBase);
        runStart = at + 1;
    }
    bytes += path.mid(runStart).toUtf8();
    return bytes;
}

bool CXNativePath::hasEscapedBytes(const QString &path)
{
    for (int at = 0; at < path.size(); ++at) {
        if (isEscape(path.at(at).unicode()) && !(at > 0 && path.at(at - 1).isHighSurrogate()))
            return true;
    }
    return false;
}

QString CXNativePath::displayText(const QString &path)
{
    if (!hasEscapedBytes(path))
        return path;
    QString shown = path;
    for (int at = 0; at < shown.size(); ++at) {
        if (isEscape(shown.at(at).unicode()) && !(at > 0 && shown.at(at - 1).isHighSurrogate()))
            shown[at] = QChar::ReplacementCharacter;
    }
    return shown;
}

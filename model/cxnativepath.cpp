#include "cxnativepath.h"

namespace {
constexpr char16_t escapeBase = 0xDC00;

bool isEscape(char16_t unit)
{
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// The length of the valid UTF-8 sequence at bytes[at], or 0 when none starts there.
int validSequenceLength(const unsigned char *bytes, int at, int size)
{
    const unsigned char lead = bytes[at];
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned int lowest = 0;
    unsigned int code = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        lowest = 0x80;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        lowest = 0x800;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        lowest = 0x10000;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (size - at < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((bytes[at + i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (bytes[at + i] & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}
} // namespace

QString CXNativePath::fromNative(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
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
        text += QChar(static_cast<char16_t>(escapeBase + data[at]));
        ++at;
        runStart = at;
    }
    if (runStart == 0)
        return QString::fromUtf8(bytes);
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

/*
 * Checks UTF-8 with a small state machine whose fields carry a half-read character from one feed()
 * to the next, so callers may cut the input anywhere. A lead byte sets how many continuation bytes
 * are due and the range of the first one. A bad byte sets broken for good, and later input is then
 * ignored.
 */
#include "cxutf8check.h"

#include <cstring>

void CXUtf8Check::feed(const char *data, qsizetype size)
{
    const auto *byte = reinterpret_cast<const unsigned char *>(data);
    const auto *end = byte + size;
    while (byte < end && !broken) {
        if (needed == 0) {
            // ASCII eight bytes at a time: most of a source file is.
            while (end - byte >= 8) {
                quint64 word;
                std::memcpy(&word, byte, sizeof word);
                // One set top bit among the eight bytes means non-ASCII, so the bytes are then
                // taken singly.
                if (word & 0x8080808080808080ULL)
                    break;
                byte += 8;
            }
            if (byte == end)
                break;
            const unsigned char lead = *byte++;
            if (lead < 0x80)
                continue;
            lowest = 0x80;
            highest = 0xBF;
            if (lead >= 0xC2 && lead <= 0xDF) {
                needed = 1;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                needed = 2;
                if (lead == 0xE0)
                    lowest = 0xA0; // overlong below
                else if (lead == 0xED)
                    highest = 0x9F; // surrogates above
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                needed = 3;
                if (lead == 0xF0)
                    lowest = 0x90;
                else if (lead == 0xF4)
                    highest = 0x8F; // beyond U+10FFFF above
            } else {
                broken = true;
            }
            continue;
        }
        const unsigned char next = *byte++;
        if (next < lowest || next > highest) {
            broken = true;
            break;
        }
        // Only the first continuation byte has a narrowed range: after E0 it must be A0 to BF, the
        // next one 80 to BF.
        lowest = 0x80;
        highest = 0xBF;
        --needed;
    }
}

bool CXUtf8Check::isValid(const QByteArray &bytes)
{
    CXUtf8Check check;
    check.feed(bytes.constData(), bytes.size());
    return check.isComplete();
}

#ifndef CXUTF8CHECK_H
#define CXUTF8CHECK_H

#include <QByteArray>
#include <QtGlobal>

// Whether bytes are strict UTF-8 (no overlong forms, no surrogates, nothing beyond
// U+10FFFF), fed in pieces that may split a character.
class CXUtf8Check
{
public:
    void feed(const char *data, qsizetype size);
    // Everything fed so far is valid and no character is cut at its end.
    bool isComplete() const { return !broken && needed == 0; }
    bool isBroken() const { return broken; }

    static bool isValid(const QByteArray &bytes);

private:
    // Continuation bytes still due, and the range the next one must be in.
    int needed = 0;
    unsigned char lowest = 0x80;
    unsigned char highest = 0xBF;
    bool broken = false;
};

#endif // CXUTF8CHECK_H

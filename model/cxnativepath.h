#ifndef CXNATIVEPATH_H
#define CXNATIVEPATH_H

#include <QByteArray>
#include <QString>

// File names as the system has them (bytes) and as the editor holds them (text), without
// loss: a name that is not UTF-8 keeps each byte that is not part of a valid sequence as a
// lone low surrogate (U+DC80 to U+DCFF), which valid UTF-8 never decodes to. Such a name
// reaches the system again only through toNative(); Qt's own file classes would encode it
// lossily, so code that must open it uses the system calls with toNative().
class CXNativePath
{
public:
    static QString fromNative(const QByteArray &bytes);
    static QByteArray toNative(const QString &path);
    // Whether the text holds a byte that fromNative() kept as a surrogate.
    static bool hasEscapedBytes(const QString &path);
    // The text for showing: every kept byte as U+FFFD.
    static QString displayText(const QString &path);
};

#endif // CXNATIVEPATH_H

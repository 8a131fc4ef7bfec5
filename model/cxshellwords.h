#ifndef CXSHELLWORDS_H
#define CXSHELLWORDS_H

#include <QString>
#include <QStringList>
#include <optional>

// Splits a line of arguments into words the way a POSIX shell quotes them, without running
// one: blanks separate words; '…' keeps everything literally; "…" keeps everything except
// that a backslash escapes ", \, $, ` and a line end; outside quotes a backslash escapes
// any character. Nothing is expanded: $NAME, ~ and * stay as they are.
class CXShellWords
{
public:
    // The words, or nothing when the text is not complete; error (if given) then says why.
    static std::optional<QStringList> split(const QString &text, QString *error = nullptr);
};

#endif // CXSHELLWORDS_H

#ifndef CXCODEDIAGNOSTIC_H
#define CXCODEDIAGNOSTIC_H

#include "cxtextrange.h"

#include <QList>
#include <QMetaType>
#include <QString>

// A problem a code model found in a file while it was being edited: where it is, how bad
// it is and what it says.
struct CXCodeDiagnostic
{
    // The values are the language server protocol's.
    enum class Severity { Error = 1, Warning = 2, Information = 3, Hint = 4 };

    QString filePath;
    CXTextRange range;
    Severity severity = Severity::Error;
    QString message;
    // Who found it ("clang", "clang-tidy"); may be empty.
    QString source;

    bool operator==(const CXCodeDiagnostic &other) const
    {
        return filePath == other.filePath && range == other.range && severity == other.severity &&
               message == other.message && source == other.source;
    }
};

Q_DECLARE_METATYPE(CXCodeDiagnostic)

#endif // CXCODEDIAGNOSTIC_H

#ifndef CXDIAGNOSTICSISSUEFACTORY_H
#define CXDIAGNOSTICSISSUEFACTORY_H

#include "cxdiagnosticissue.h"

#include <QByteArray>
#include <memory>

// Classifies one compiler message and builds its issue.
class CXDiagnosticsIssueFactory
{
public:
    CXDiagnosticsIssueFactory() = delete;

    // Never empty; an unrecognised message gives an issue of kind Other.
    static std::shared_ptr<CXDiagnosticIssue> issue(std::shared_ptr<QByteArray> message,
                                                    std::shared_ptr<QByteArray> filePath);
    // The parameter named by GCC's unused-parameter warning in message; empty when the
    // message is no such warning.
    static QString unusedParameterName(const QString &message);
};

#endif // CXDIAGNOSTICSISSUEFACTORY_H

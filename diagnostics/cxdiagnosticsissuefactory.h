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
};

#endif // CXDIAGNOSTICSISSUEFACTORY_H

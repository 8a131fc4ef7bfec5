#ifndef CXDIAGNOSTICSSERVICEDELEGATE_H
#define CXDIAGNOSTICSSERVICEDELEGATE_H

#include "cxlist.h"

#include <QString>
#include <memory>

class CXDiagnosticsService;
class CXDiagnosticIssue;

class CXDiagnosticsServiceDelegate
{
public:
    // One chunk of the clean rebuild's output.
    virtual void diagnosticsServiceDidGetProcessOutput(CXDiagnosticsService *service,
                                                       QString output);
    // The issues of a finished run; empty when the build printed no compiler message.
    virtual void
    diagnosticsServiceDidFinishWithIssuesList(CXDiagnosticsService *service,
                                              std::shared_ptr<CXList<CXDiagnosticIssue>> issues);

protected:
    ~CXDiagnosticsServiceDelegate() = default;
};

#endif // CXDIAGNOSTICSSERVICEDELEGATE_H

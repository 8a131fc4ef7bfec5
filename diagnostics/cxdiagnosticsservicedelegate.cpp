/*
 * Default callbacks that only log a debug trace, so a delegate overrides just those it needs.
 */
#include "cxdiagnosticsservicedelegate.h"
#include "cxtrace.h"

#include <QDebug>

void CXDiagnosticsServiceDelegate::diagnosticsServiceDidGetProcessOutput(CXDiagnosticsService *,
                                                                         QString)
{
    qCDebug(lcTrace) << "CXDiagnosticsServiceDelegate diagnosticsServiceDidGetProcessOutput call";
}

// Ignoring the list loses nothing: CXDiagnosticsService stores it in issues before this call.
void CXDiagnosticsServiceDelegate::diagnosticsServiceDidFinishWithIssuesList(
    CXDiagnosticsService *, std::shared_ptr<CXList<CXDiagnosticIssue>>)
{
    qCDebug(lcTrace)
        << "CXDiagnosticsServiceDelegate diagnosticsServiceDidFinishWithIssuesList call";
}

/*
 * Default bodies that drop their arguments and only log the call to Qt's debug output, so a
 * notification that a delegate doesn't override still leaves a trace.
 */
#include "cxdiagnosticsservicedelegate.h"

#include <QDebug>

void CXDiagnosticsServiceDelegate::diagnosticsServiceDidGetProcessOutput(CXDiagnosticsService *,
                                                                         QString)
{
    qDebug() << "CXDiagnosticsServiceDelegate diagnosticsServiceDidGetProcessOutput call";
}

void CXDiagnosticsServiceDelegate::diagnosticsServiceDidFinishWithIssuesList(
    CXDiagnosticsService *, std::shared_ptr<CXList<CXDiagnosticIssue>>)
{
    qDebug() << "CXDiagnosticsServiceDelegate diagnosticsServiceDidFinishWithIssuesList call";
}

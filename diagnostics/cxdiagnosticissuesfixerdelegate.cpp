/*
 * Empty default bodies for the fixer's notifications, so a delegate overrides just those it wants
 * and the others pass without effect.
 */
#include "cxdiagnosticissuesfixerdelegate.h"

void CXDiagnosticIssuesFixerDelegate::diagnosticIssuesFixerDidGetOutput(CXDiagnosticIssuesFixer *,
                                                                        QString)
{
}

void CXDiagnosticIssuesFixerDelegate::diagnosticIssuesFixerDidChangeFile(
    CXDiagnosticIssuesFixer *, std::shared_ptr<QByteArray>)
{
}

void CXDiagnosticIssuesFixerDelegate::diagnosticIssuesFixerDidFinish(CXDiagnosticIssuesFixer *) {}

#ifndef CXDIAGNOSTICISSUETYPE_H
#define CXDIAGNOSTICISSUETYPE_H

#include <QtGlobal>

// The kind of a diagnostic issue, which decides what the fixer can do with it.
enum CXDiagnosticIssueType : qint32 {
    CXDiagnosticIssueTypeOther = 0,
    CXDiagnosticIssueTypeUnusedParameter = 1,
    CXDiagnosticIssueTypeUndefinedClass = 2,
};

#endif // CXDIAGNOSTICISSUETYPE_H

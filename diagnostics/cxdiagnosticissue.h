#ifndef CXDIAGNOSTICISSUE_H
#define CXDIAGNOSTICISSUE_H

#include "cxdiagnosticissuedataundefinedclass.h"
#include "cxdiagnosticissuetype.h"

#include <QByteArray>
#include <memory>

// One compiler message about one place in a source file.
class CXDiagnosticIssue
{
public:
    CXDiagnosticIssue(std::shared_ptr<QByteArray> message, std::shared_ptr<QByteArray> filePath,
                      CXDiagnosticIssueType type);

    qint32 lineNumber = -1;   // -1: no line
    qint32 columnNumber = -1; // -1: no column
    std::shared_ptr<QByteArray> filePath;
    std::shared_ptr<QByteArray> message;
    CXDiagnosticIssueType type = CXDiagnosticIssueTypeOther;
    std::shared_ptr<CXDiagnosticIssueDataUndefinedClass> data;
};

#endif // CXDIAGNOSTICISSUE_H

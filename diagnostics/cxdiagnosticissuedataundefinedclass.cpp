/*
 * Keeps the caller's pointer to the class name, sharing the bytes.
 */
#include "cxdiagnosticissuedataundefinedclass.h"

CXDiagnosticIssueDataUndefinedClass::CXDiagnosticIssueDataUndefinedClass(
    std::shared_ptr<QByteArray> className)
    : className(std::move(className))
{
}

/*
 * Stores a message with its file and type; line, column and data keep their defaults.
 */
#include "cxdiagnosticissue.h"

CXDiagnosticIssue::CXDiagnosticIssue(std::shared_ptr<QByteArray> message,
                                     std::shared_ptr<QByteArray> filePath,
                                     CXDiagnosticIssueType type)
    : filePath(std::move(filePath)), message(std::move(message)), type(type)
{
}

#ifndef CXDIAGNOSTICISSUEDATAUNDEFINEDCLASS_H
#define CXDIAGNOSTICISSUEDATAUNDEFINEDCLASS_H

#include <QByteArray>
#include <memory>

// What an undefined-class issue knows beyond its message: the class the compiler missed.
class CXDiagnosticIssueDataUndefinedClass
{
public:
    explicit CXDiagnosticIssueDataUndefinedClass(std::shared_ptr<QByteArray> className);

    std::shared_ptr<QByteArray> className;
};

#endif // CXDIAGNOSTICISSUEDATAUNDEFINEDCLASS_H

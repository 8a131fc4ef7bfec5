#ifndef CXDIAGNOSTICISSUESFIXERDELEGATE_H
#define CXDIAGNOSTICISSUESFIXERDELEGATE_H

#include <QByteArray>
#include <QString>
#include <memory>

class CXDiagnosticIssuesFixer;

// What the fixer found and did, for the user's output pane and the editor.
class CXDiagnosticIssuesFixerDelegate
{
public:
    // A finding or a fix in words, one or more whole lines.
    virtual void diagnosticIssuesFixerDidGetOutput(CXDiagnosticIssuesFixer *fixer, QString output);
    // A fix rewrote this file; an editor showing it should load it again.
    virtual void diagnosticIssuesFixerDidChangeFile(CXDiagnosticIssuesFixer *fixer,
                                                    std::shared_ptr<QByteArray> filePath);
    // Every issue of the request has been worked through.
    virtual void diagnosticIssuesFixerDidFinish(CXDiagnosticIssuesFixer *fixer);

protected:
    ~CXDiagnosticIssuesFixerDelegate() = default;
};

#endif // CXDIAGNOSTICISSUESFIXERDELEGATE_H

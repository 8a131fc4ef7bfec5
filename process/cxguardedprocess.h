#ifndef CXGUARDEDPROCESS_H
#define CXGUARDEDPROCESS_H

#include <QLoggingCategory>
#include <QProcess>

Q_DECLARE_LOGGING_CATEGORY(lcProcess)

// A child process that cannot outlive the editor: it is started through corvex-guard, a
// small subreaper of the project's own that ends the program and every descendant (also
// one in a session of its own, also one that ignores SIGTERM) when stopTree() asks, when
// the program ends, and when the editor dies, even by SIGKILL.
//
// Start it with startGuarded(), never with QProcess::start(), and stop it with stopTree(),
// never with QProcess::kill(): killing the guard itself would leave the program's children.
// A program that cannot be found fails to start as with QProcess (FailedToStart).
// processId() is the guard's; programProcessId() is the program's own.
class CXGuardedProcess : public QProcess
{
    Q_OBJECT

public:
    explicit CXGuardedProcess(QObject *parent = nullptr);
    // Stops the tree and waits for it (bounded), so no child outlives the object.
    ~CXGuardedProcess() override;

    void startGuarded(const QString &program, const QStringList &arguments,
                      OpenMode mode = ReadWrite);
    // Ends the program and all its descendants; returns at once, finished() follows.
    void stopTree();
    // stopTree() and a bounded wait for the end; true when the process has ended.
    bool stopTreeAndWait(int milliseconds = 5000);

    // The program as startGuarded() was given it (program() names the guard).
    QString programName() const { return requestedProgram; }
    // The program's own process id (the guard's child); 0 when it does not run, also in
    // the moment between the guard's start and its fork.
    qint64 programProcessId() const;
    // The same for any guard process id; safe on any thread. A pid that is no guard's
    // (an unguarded child) is returned as it is.
    static qint64 programProcessIdOf(qint64 pid);

    // The guard program, or empty when it cannot be found (then children start directly,
    // in a session of their own, and die with the editor only if they end by themselves).
    static QString guardProgram();
    // Where a program name is found as the child would find it: a name without a slash on
    // the PATH, a relative path from workingDirectory. Empty when it is no executable file.
    static QString resolveProgram(const QString &program, const QString &workingDirectory);

protected:
    void setupChildProcess() override;

private:
    bool guarded = false;
    QString requestedProgram;
};

#endif // CXGUARDEDPROCESS_H

#ifndef CXGROUPEDPROCESS_H
#define CXGROUPEDPROCESS_H

#include <QProcess>

// A child process that leads a session (and so a process group) of its own, so that
// stopping it also stops whatever it started: make's compilers, the user's program's
// children. Leaving the editor's session also keeps the child away from its terminal.
class CXGroupedProcess : public QProcess
{
public:
    explicit CXGroupedProcess(QObject *parent = nullptr);

    // Sends SIGKILL to the child's whole group, then to the child itself in case it has
    // not reached its own group yet. Does nothing when no child runs.
    void killGroup();

protected:
    void setupChildProcess() override;
};

#endif // CXGROUPEDPROCESS_H

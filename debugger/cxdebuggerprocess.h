#ifndef CXDEBUGGERPROCESS_H
#define CXDEBUGGERPROCESS_H

#include "cxgroupedprocess.h"

// The lldb child process. lldb runs in a session of its own so that everything it starts
// (lldb-server and the program being debugged, each in a process group of its own) can
// still be found and stopped with it: killing lldb alone leaves a running program behind.
class CXDebuggerProcess final : public CXGroupedProcess
{
    Q_OBJECT

public:
    explicit CXDebuggerProcess(QObject *parent = nullptr);
    ~CXDebuggerProcess() override;

    // Kills lldb and every process of its session or below it, and reaps lldb.
    void killWithSession();

private:
    qint64 sessionId = 0;
};

#endif // CXDEBUGGERPROCESS_H

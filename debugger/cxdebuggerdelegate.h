#ifndef CXDEBUGGERDELEGATE_H
#define CXDEBUGGERDELEGATE_H

#include "cxlist.h"

#include <QString>
#include <memory>

class CXDebugger;
class CXStackNode;
class CXVariableNode;

// What the debugger reports. Every operation has a default body that only logs, so a
// receiver overrides what it needs.
class CXDebuggerDelegate
{
public:
    virtual void debuggerDidGetProcessOutput(CXDebugger *debugger, QString output);
    virtual void debuggerDidGetProcessStackNodes(CXDebugger *debugger,
                                                 std::shared_ptr<CXList<CXStackNode>> stackNodes);
    virtual void
    debuggerDidGetProcessVariableNodes(CXDebugger *debugger,
                                       std::shared_ptr<CXList<CXVariableNode>> variableNodes);
    virtual void
    debbugerDidGetProcessVariableChildNodes(CXDebugger *debugger,
                                            std::shared_ptr<CXVariableNode> variableNode,
                                            std::shared_ptr<CXList<CXVariableNode>> childNodes);
    // The program stopped with its current frame at a source location; a later stop replaces
    // it.
    virtual void debuggerDidStopAtLocation(CXDebugger *debugger,
                                           std::shared_ptr<CXStackNode> location);
    // The program is no longer stopped at the location last reported (it continues, steps,
    // stopped without source, exited or was killed).
    virtual void debuggerDidResume(CXDebugger *debugger);
    // lldb placed a breakpoint on another line than the one asked for (the next one with
    // code), and the project's breakpoints follow it.
    virtual void debuggerDidChangeBreakpoints(CXDebugger *debugger);

protected:
    // The debugger is never deleted through its delegate.
    ~CXDebuggerDelegate() = default;
};

#endif // CXDEBUGGERDELEGATE_H

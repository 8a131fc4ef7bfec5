/*
 * Supplies a default body for each delegate operation: one debug line with the name of the call
 * and its arguments. The bodies keep no state, do not call back into the debugger and need no
 * order of calls, so a receiver that leaves one out gets a log entry and nothing else.
 */
#include "cxdebuggerdelegate.h"

#include "cxdebugger.h"

#include <QDebug>

void CXDebuggerDelegate::debuggerDidGetProcessOutput(CXDebugger *debugger, QString output)
{
    // QDebug quotes a QString and escapes its line breaks, so a chunk of several lines stays one
    // log entry.
    qDebug() << "Unused CXDebuggerDelegate debuggerDidGetProcessOutput call " << debugger << " ; "
             << output;
}

void CXDebuggerDelegate::debuggerDidGetProcessStackNodes(
    CXDebugger *debugger, std::shared_ptr<CXList<CXStackNode>> stackNodes)
{
    // Only the address of the list is logged. Passed as const void *, it needs no complete node
    // type here, and a null list is fine too.
    qDebug() << "Unused CXDebuggerDelegate debuggerDidGetProcessStackNodes call " << debugger
             << " ; " << static_cast<const void *>(stackNodes.get());
}

void CXDebuggerDelegate::debuggerDidGetProcessVariableNodes(
    CXDebugger *debugger, std::shared_ptr<CXList<CXVariableNode>> variableNodes)
{
    qDebug() << "Unused CXDebuggerDelegate debuggerDidGetProcessVariableNodes call " << debugger
             << " ; " << static_cast<const void *>(variableNodes.get());
}

void CXDebuggerDelegate::debbugerDidGetProcessVariableChildNodes(
    CXDebugger *debugger, std::shared_ptr<CXVariableNode> variableNode,
    std::shared_ptr<CXList<CXVariableNode>> childNodes)
{
    qDebug() << "Unused CXDebuggerDelegate debbugerDidGetProcessVariableChildNodes call "
             << debugger << " ; " << static_cast<const void *>(variableNode.get()) << " ; "
             << static_cast<const void *>(childNodes.get());
}

void CXDebuggerDelegate::debuggerDidStopAtLocation(CXDebugger *debugger,
                                                   std::shared_ptr<CXStackNode> location)
{
    qDebug() << "Unused CXDebuggerDelegate debuggerDidStopAtLocation call " << debugger << " ; "
             << static_cast<const void *>(location.get());
}

void CXDebuggerDelegate::debuggerDidResume(CXDebugger *debugger)
{
    qDebug() << "Unused CXDebuggerDelegate debuggerDidResume call " << debugger;
}

void CXDebuggerDelegate::debuggerDidChangeBreakpoints(CXDebugger *debugger)
{
    qDebug() << "Unused CXDebuggerDelegate debuggerDidChangeBreakpoints call " << debugger;
}

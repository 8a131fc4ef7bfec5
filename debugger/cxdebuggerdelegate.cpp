/*
 * Gives each delegate callback a default body that writes its arguments to the lcTrace category
 * and changes nothing, so a receiver that skips a callback loses the report without an error.
 */
#include "cxdebuggerdelegate.h"
#include "cxtrace.h"

#include "cxdebugger.h"

#include <QDebug>

void CXDebuggerDelegate::debuggerDidGetProcessOutput(CXDebugger *debugger, QString output)
{
    // QDebug quotes a QString and escapes its line breaks, so a chunk of several lines stays one
    // log entry.
    qCDebug(lcTrace) << "Unused CXDebuggerDelegate debuggerDidGetProcessOutput call " << debugger
                     << " ; " << output;
}

void CXDebuggerDelegate::debuggerDidGetProcessStackNodes(
    CXDebugger *debugger, std::shared_ptr<CXList<CXStackNode>> stackNodes)
{
    // Only the list's address is logged; nothing is dereferenced, so an empty pointer is harmless
    // here and the node types can stay incomplete.
    qCDebug(lcTrace) << "Unused CXDebuggerDelegate debuggerDidGetProcessStackNodes call "
                     << debugger << " ; " << static_cast<const void *>(stackNodes.get());
}

void CXDebuggerDelegate::debuggerDidGetProcessVariableNodes(
    CXDebugger *debugger, std::shared_ptr<CXList<CXVariableNode>> variableNodes)
{
    qCDebug(lcTrace) << "Unused CXDebuggerDelegate debuggerDidGetProcessVariableNodes call "
                     << debugger << " ; " << static_cast<const void *>(variableNodes.get());
}

void CXDebuggerDelegate::debbugerDidGetProcessVariableChildNodes(
    CXDebugger *debugger, std::shared_ptr<CXVariableNode> variableNode,
    std::shared_ptr<CXList<CXVariableNode>> childNodes)
{
    // The first address is the node, the second the list of its children.
    qCDebug(lcTrace) << "Unused CXDebuggerDelegate debbugerDidGetProcessVariableChildNodes call "
                     << debugger << " ; " << static_cast<const void *>(variableNode.get()) << " ; "
                     << static_cast<const void *>(childNodes.get());
}

void CXDebuggerDelegate::debuggerDidStopAtLocation(CXDebugger *debugger,
                                                   std::shared_ptr<CXStackNode> location)
{
    qCDebug(lcTrace) << "Unused CXDebuggerDelegate debuggerDidStopAtLocation call " << debugger
                     << " ; " << static_cast<const void *>(location.get());
}

void CXDebuggerDelegate::debuggerDidResume(CXDebugger *debugger)
{
    // No location is passed, so an override that marks the stop line must remember which one to
    // clear.
    qCDebug(lcTrace) << "Unused CXDebuggerDelegate debuggerDidResume call " << debugger;
}

void CXDebuggerDelegate::debuggerDidChangeBreakpoints(CXDebugger *debugger)
{
    // The call does not say which breakpoint moved; an override has to read the project's
    // breakpoints again.
    qCDebug(lcTrace) << "Unused CXDebuggerDelegate debuggerDidChangeBreakpoints call " << debugger;
}

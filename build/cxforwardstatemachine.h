#ifndef CXFORWARDSTATEMACHINE_H
#define CXFORWARDSTATEMACHINE_H

#include "cxforwardstatemachinedelegate.h"
#include "cxstate.h"

#include <memory>

// Walks a chain of named states forward, one runNextState() at a time. It does no work
// itself: the delegate does each state's work and calls runNextState() when it succeeded.
// Always owned by a shared pointer, so that it can hand itself to its delegate.
class CXForwardStateMachine : public std::enable_shared_from_this<CXForwardStateMachine>
{
public:
    CXForwardStateMachine(std::shared_ptr<CXState> initialState,
                          CXForwardStateMachineDelegate *delegate);

    void reset();
    void runNextState();

    CXForwardStateMachineDelegate *delegate = nullptr;
    std::shared_ptr<CXState> initialState;
    std::shared_ptr<CXState> currentState;
};

#endif // CXFORWARDSTATEMACHINE_H

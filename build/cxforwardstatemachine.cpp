#include "cxforwardstatemachine.h"

CXForwardStateMachine::CXForwardStateMachine(std::shared_ptr<CXState> initialState,
                                             CXForwardStateMachineDelegate *delegate)
    : delegate(delegate), initialState(std::move(initialState))
{
}

void CXForwardStateMachine::reset()
{
    currentState.reset();
}

void CXForwardStateMachine::runNextState()
{
    if (currentState) {
        if (!currentState->nextState) {
            currentState.reset();
            if (delegate)
                delegate->forwardStateMachineDidFinish(shared_from_this());
            return;
        }
        currentState = currentState->nextState;
    } else {
        currentState = initialState;
    }

    // The state is held here for the call: the delegate may move the machine on
    // (or reset it) from inside the callback.
    const std::shared_ptr<CXState> started = currentState;
    if (delegate)
        delegate->forwardStateMachineDidStartState(shared_from_this(), started);
}

/*
 * Default bodies for the state machine's two callbacks: each prints its own name and the pointers
 * it was given to standard output, and neither moves the machine on, so a chain stops at its first
 * state unless a delegate overrides the start callback.
 */
#include "cxforwardstatemachinedelegate.h"

#include <iostream>

void CXForwardStateMachineDelegate::forwardStateMachineDidStartState(
    std::shared_ptr<CXForwardStateMachine> machine, std::shared_ptr<CXState> state)
{
    std::cout << "Unused CXForwardStateMachineDelegate forwardStateMachineDidStartState call "
              << static_cast<const void *>(machine.get()) << " ; "
              << static_cast<const void *>(state.get());
}

void CXForwardStateMachineDelegate::forwardStateMachineDidFinish(
    std::shared_ptr<CXForwardStateMachine> machine)
{
    std::cout << "Unused CXForwardStateMachineDelegate forwardStateMachineDidFinish call "
              << static_cast<const void *>(machine.get());
}

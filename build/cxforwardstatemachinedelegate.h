/*
 * Declares the callbacks through which a state machine hands a started state, and its own end, to
 * the object that does the work.
 */
#ifndef CXFORWARDSTATEMACHINEDELEGATE_H
#define CXFORWARDSTATEMACHINEDELEGATE_H

#include <memory>

class CXForwardStateMachine;
class CXState;

class CXForwardStateMachineDelegate
{
public:
    virtual void forwardStateMachineDidStartState(std::shared_ptr<CXForwardStateMachine> machine,
                                                  std::shared_ptr<CXState> state);
    virtual void forwardStateMachineDidFinish(std::shared_ptr<CXForwardStateMachine> machine);

protected:
    // Protected and not virtual, so outside code cannot delete a delegate through this base.
    ~CXForwardStateMachineDelegate() = default;
};

#endif // CXFORWARDSTATEMACHINEDELEGATE_H

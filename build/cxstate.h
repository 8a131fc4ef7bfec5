#ifndef CXSTATE_H
#define CXSTATE_H

#include <QByteArray>
#include <memory>

// One named step of a chain; the chain is linked through nextState.
class CXState
{
public:
    explicit CXState(std::shared_ptr<QByteArray> stateName);

    std::shared_ptr<QByteArray> stateName;
    std::shared_ptr<CXState> nextState;
};

#endif // CXSTATE_H

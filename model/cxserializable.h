#ifndef CXSERIALIZABLE_H
#define CXSERIALIZABLE_H

#include <QByteArray>
#include <memory>

// Something that is written to and read from a file at a path (UTF-8 bytes).
class CXSerializable
{
public:
    virtual void serialize(std::shared_ptr<QByteArray> path) = 0;
    virtual void deserialize(std::shared_ptr<QByteArray> path) = 0;

protected:
    // Objects are never deleted through this interface.
    ~CXSerializable() = default;
};

#endif // CXSERIALIZABLE_H

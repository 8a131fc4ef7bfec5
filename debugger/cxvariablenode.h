#ifndef CXVARIABLENODE_H
#define CXVARIABLENODE_H

#include <QByteArray>
#include <memory>
#include <vector>

// One row of the variables pane, parsed from lldb's frame-variable listing. A member
// remembers the node it was listed under, which gives it the expression path that asks
// lldb for its own members.
class CXVariableNode
{
public:
    CXVariableNode(std::shared_ptr<QByteArray> type, std::shared_ptr<QByteArray> name,
                   std::shared_ptr<QByteArray> value, std::shared_ptr<QByteArray> accessor);

    // The lldb expression for this node: the parent's path, the parent's accessor, the name.
    std::shared_ptr<QByteArray> fullPath() const;

    // The row that leads back to the frame's variables.
    static std::shared_ptr<CXVariableNode> makeRootNode();
    // The text that joins a variable of this type to the name of one of its members.
    static std::shared_ptr<QByteArray> accessorForType(const QByteArray &type);

    std::shared_ptr<QByteArray> type;
    std::shared_ptr<QByteArray> name;
    std::shared_ptr<QByteArray> value;
    std::shared_ptr<QByteArray> accessor;
    std::shared_ptr<CXVariableNode> parent;
    std::vector<std::shared_ptr<CXVariableNode>> children;
};

#endif // CXVARIABLENODE_H

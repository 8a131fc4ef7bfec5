#ifndef CXVARIABLENODE_H
#define CXVARIABLENODE_H

#include <QByteArray>
#include <memory>
#include <optional>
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

    // Children lldb did not list (it lists at most so many of a container): the container's
    // expression, the index of the first child not listed, and how many are not listed
    // (-1: not known).
    struct HiddenChildren
    {
        QByteArray containerPath;
        int firstIndex = 0;
        int count = -1;
        // The row above the listing the hidden children belong to; it leads up from theirs.
        std::shared_ptr<CXVariableNode> upNode;
    };
    // The row "… 9744 more" that stands for them; a click on it lists the next ones.
    static std::shared_ptr<CXVariableNode> makeMoreNode(HiddenChildren hidden);
    bool isMoreNode() const { return hiddenChildren.has_value(); }
    // The number of children of a container as lldb summarises it ("size=10000", or the
    // length in an array type "(int[400])"); -1 when it does not say.
    static int childCountOf(const QByteArray &type, const QByteArray &value);
    // The text that joins a variable of this type to the name of one of its members.
    static std::shared_ptr<QByteArray> accessorForType(const QByteArray &type);

    std::shared_ptr<QByteArray> type;
    std::shared_ptr<QByteArray> name;
    std::shared_ptr<QByteArray> value;
    std::shared_ptr<QByteArray> accessor;
    std::shared_ptr<CXVariableNode> parent;
    // How deep in the listing it stands: 0 for a variable of the frame (or the members asked
    // for), 1 for a member lldb listed under it, and so on.
    int depth = 0;
    std::vector<std::shared_ptr<CXVariableNode>> children;
    // Set on a "more" row only.
    std::optional<HiddenChildren> hiddenChildren;
};

#endif // CXVARIABLENODE_H

/*
 * Makes the rows of a variable tree and the expressions that name them to lldb. fullPath() climbs
 * the parent links and joins the names with each parent's accessor, so both must be set before a
 * path is asked for. The root and "more" rows carry fixed texts in place of lldb's, and
 * childCountOf() reads a container's size from its summary or, failing that, its type.
 */
#include "cxvariablenode.h"

#include <QRegularExpression>

#include <utility>

CXVariableNode::CXVariableNode(std::shared_ptr<QByteArray> type, std::shared_ptr<QByteArray> name,
                               std::shared_ptr<QByteArray> value,
                               std::shared_ptr<QByteArray> accessor)
    : type(std::move(type)), name(std::move(name)), value(std::move(value)),
      accessor(std::move(accessor))
{
}

std::shared_ptr<QByteArray> CXVariableNode::fullPath() const
{
    if (!parent)
        return name;
    const std::shared_ptr<QByteArray> parentPath = parent->fullPath();
    if (!parentPath)
        return name;

    // Copied because a topmost parent returns its own name pointer, and appending to that would
    // rename it. A parent "p" with accessor "._M_ptr->" and a member "x" give "p._M_ptr->x".
    auto path = std::make_shared<QByteArray>(*parentPath);
    if (parent->accessor)
        path->append(*parent->accessor);
    if (name)
        path->append(*name);
    return path;
}

std::shared_ptr<CXVariableNode> CXVariableNode::makeRootNode()
{
    return std::make_shared<CXVariableNode>(
        std::make_shared<QByteArray>("root node class identifier"),
        std::make_shared<QByteArray>("/"), std::make_shared<QByteArray>("(go to root)"),
        std::make_shared<QByteArray>("[print root]"));
}

std::shared_ptr<QByteArray> CXVariableNode::accessorForType(const QByteArray &type)
{
    // Containers are browsed by their elements' own names ([0]), so nothing joins them.
    if (type.contains("vector") || type.contains("map"))
        return std::make_shared<QByteArray>();
    // Tested after the containers, so a vector of shared_ptr still gets the empty accessor.
    if (type.contains("shared_ptr"))
        return std::make_shared<QByteArray>("._M_ptr->");
    return std::make_shared<QByteArray>(".");
}

std::shared_ptr<CXVariableNode> CXVariableNode::makeMoreNode(HiddenChildren hidden)
{
    const QByteArray text =
        hidden.count >= 0 ? QByteArray::number(hidden.count) + " more" : QByteArray("more");
    auto node = std::make_shared<CXVariableNode>(
        std::make_shared<QByteArray>("more children class identifier"),
        std::make_shared<QByteArray>("\xE2\x80\xA6"), std::make_shared<QByteArray>(text),
        std::make_shared<QByteArray>());
    node->hiddenChildren = std::move(hidden);
    return node;
}

int CXVariableNode::childCountOf(const QByteArray &type, const QByteArray &value)
{
    // "size=" must start the value or follow a blank, comma or parenthesis, so "resize=3" does not
    // count.
    static const QRegularExpression size(QStringLiteral("(?:^|[ ,(])size=([0-9]+)"));
    // Captures the outermost dimension, whose elements are the children: "(int[3][4])" gives 3.
    static const QRegularExpression array(QStringLiteral("\\[([0-9]+)\\](?:\\[[0-9]+\\])*\\)$"));
    bool fits = false;
    QRegularExpressionMatch match = size.match(QString::fromUtf8(value));
    if (match.hasMatch()) {
        const int count = match.capturedView(1).toInt(&fits);
        // A size too large for int is reported as unknown, without trying the type.
        return fits ? count : -1;
    }
    match = array.match(QString::fromUtf8(type).trimmed());
    if (match.hasMatch()) {
        const int count = match.capturedView(1).toInt(&fits);
        return fits ? count : -1;
    }
    return -1;
}

#include "cxstacknode.h"

#include <utility>

CXStackNode::CXStackNode(std::shared_ptr<QByteArray> filePath, qint32 lineNumber)
    : filePath(std::move(filePath)), lineNumber(lineNumber)
{
}

#ifndef CXSTACKNODE_H
#define CXSTACKNODE_H

#include <QByteArray>
#include <QtGlobal>
#include <memory>

// One frame of a backtrace: the source file name as lldb prints it and the line.
class CXStackNode
{
public:
    CXStackNode(std::shared_ptr<QByteArray> filePath, qint32 lineNumber);

    std::shared_ptr<QByteArray> filePath;
    qint32 lineNumber;
    // The file's absolute path when lldb printed it (stop locations); empty otherwise.
    std::shared_ptr<QByteArray> absoluteFilePath;
};

#endif // CXSTACKNODE_H

#ifndef CXSTACKNODE_H
#define CXSTACKNODE_H

#include "cxlocation.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <memory>

// One frame of a backtrace: the source file name as lldb prints it and the line.
class CXStackNode
{
public:
    CXStackNode(std::shared_ptr<QByteArray> filePath, qint32 lineNumber);

    // The frame of one lldb frame line ("frame #3: 0x… prog`f(x=1) at /src/my dir/a.cpp:12:5"),
    // or empty when the line is none. A frame without source information has an invalid
    // location. A line number beyond 32 bits makes the line no frame.
    static std::shared_ptr<CXStackNode> fromFrameLine(QStringView line);
    // The function as a stack row shows it: its arguments, "()" for a function lldb prints
    // without a parameter list, long names shortened in the middle.
    QString displayFunctionName(int maximumLength = 60) const;

    // The file's name (its last path component) and the line.
    std::shared_ptr<QByteArray> filePath;
    qint32 lineNumber;
    // The file's absolute path when lldb printed it; empty otherwise.
    std::shared_ptr<QByteArray> absoluteFilePath;

    // The frame's number in its backtrace, as "frame select" takes it; -1 when unknown.
    int frameIndex = -1;
    // The function with its arguments, as lldb prints it, and the module it is in.
    QString functionName;
    QString moduleName;
    // The source location with the path exactly as lldb printed it (absolute or relative).
    CXLocation location;
};

#endif // CXSTACKNODE_H

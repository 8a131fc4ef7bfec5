#ifndef CXSTACKNODE_H
#define CXSTACKNODE_H

#include "cxlocation.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <memory>

// One frame of a backtrace: where it is, its number, its function and module.
class CXStackNode
{
public:
    // A frame at a file, as a bare name or a path, and a line.
    CXStackNode(std::shared_ptr<QByteArray> filePath, qint32 lineNumber);
    explicit CXStackNode(const CXLocation &location);

    // The frame of one lldb frame line ("frame #3: 0x… prog`f(x=1) at /src/my dir/a.cpp:12:5"),
    // or empty when the line is none. A frame without source information has an invalid
    // location. A line number beyond 32 bits makes the line no frame.
    static std::shared_ptr<CXStackNode> fromFrameLine(QStringView line);
    // The function as a stack row shows it: its arguments, "()" for a function lldb prints
    // without a parameter list, long names shortened in the middle.
    QString displayFunctionName(int maximumLength = 60) const;
    // The file's path when it is absolute (lldb names the very file); empty otherwise.
    QString absoluteFilePath() const;

    // The file's name (the last part of the location's path) and the line, as the location
    // has them.
    std::shared_ptr<QByteArray> filePath;
    qint32 lineNumber;

    // The frame's number in its backtrace, as "frame select" takes it; -1 when unknown.
    int frameIndex = -1;
    // The function with its arguments, as lldb prints it, and the module it is in.
    QString functionName;
    QString moduleName;
    // Where the frame is, with the path exactly as lldb printed it (absolute or relative);
    // every constructor fills it.
    CXLocation location;
};

#endif // CXSTACKNODE_H

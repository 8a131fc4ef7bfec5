#ifndef CXBUILDPROGRESS_H
#define CXBUILDPROGRESS_H

#include <QStringView>
#include <optional>

// How far a build is, read from the build tool's own status lines.
class CXBuildProgress
{
public:
    // 45 for make's "[ 45%] Building …", 18 for Ninja's "[12/64] Building …"; nothing for
    // any other line.
    static std::optional<int> percentOfLine(QStringView line);
};

#endif // CXBUILDPROGRESS_H

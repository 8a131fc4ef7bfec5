#ifndef CXPROJECTPATHS_H
#define CXPROJECTPATHS_H

#include <QString>

// Where things live in a project directory, and how its paths are shown.
class CXProjectPaths
{
public:
    // The editor's marker inside a build directory its own configure created; a build
    // directory without it belongs to the user and is never emptied.
    static QString buildMarkerFileName();
    // "cmake-build-debug" for "Debug": the build type in lower case.
    static QString buildDirectoryName(const QString &buildType);
    static QString buildDirectoryPath(const QString &projectDirectory, const QString &buildType);
    // A directory that holds build output rather than sources: named cmake-build-* or
    // holding a CMakeCache.txt. Searches, indexes and file lists skip these.
    static bool isBuildDirectory(const QString &directoryPath);
    // The glob of the build directories' names, for tools that skip directories by name.
    static QString buildDirectoryGlob();

    // The one rule of what is inside a project: what path names (made absolute from
    // directory, clean, and with links resolved as far as it exists) lies strictly inside
    // the directory's real place. A link inside that leads out is outside; a path through a
    // link into the project is inside. Names that are not UTF-8 are taken as CXNativePath
    // holds them.
    static bool isInside(const QString &directory, const QString &path);
    // The key breakpoints of a file inside the project are kept under, from where the file
    // really is: "./src/main.cpp"; empty for a file that is not inside it.
    static QByteArray breakpointKey(const QString &projectDirectory, const QString &filePath);
    // The file a breakpoint key stands for.
    static QString breakpointFilePath(const QString &projectDirectory, const QByteArray &key);
    // "src/node/impl.h" for a file inside the project; a file outside keeps its absolute
    // path. Relative paths are taken from the project directory.
    static QString displayPath(const QString &projectDirectory, const QString &path);
    static QString absolutePath(const QString &projectDirectory, const QString &path);
};

#endif // CXPROJECTPATHS_H

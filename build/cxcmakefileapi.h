#ifndef CXCMAKEFILEAPI_H
#define CXCMAKEFILEAPI_H

#include <QList>
#include <QString>

// An executable that the project's CMake input defines.
struct CXCMakeTarget
{
    QString name;
    // The absolute path of the program the build makes.
    QString artifactPath;

    bool operator==(const CXCMakeTarget &other) const
    {
        return name == other.name && artifactPath == other.artifactPath;
    }
};

// The editor's use of CMake's File API: a query for the code model (version 2) written into
// a build directory before cmake configures it, and the executables of cmake's reply.
class CXCMakeFileApi
{
public:
    // Writes the query; false when it cannot be written.
    static bool writeQuery(const QString &buildDirectory);
    static bool hasQuery(const QString &buildDirectory);
    // Whether cmake has answered a query in this directory at all.
    static bool hasReply(const QString &buildDirectory);
    // The executables of the newest reply, in the configuration named buildType (or the only
    // one), in the reply's order. Empty without a readable reply.
    static QList<CXCMakeTarget> executableTargets(const QString &buildDirectory,
                                                  const QString &buildType);
};

#endif // CXCMAKEFILEAPI_H

/*
 * Builds and compares paths as cleaned text, with only isBuildDirectory() looking for a file on
 * disk. displayPath() makes a path absolute with absolutePath() and asks isInside() whether the
 * project directory can be cut off. Links are not resolved, so being inside is a matter of
 * spelling.
 */
#include "cxprojectpaths.h"

#include <QDir>
#include <QFileInfo>

QString CXProjectPaths::buildMarkerFileName()
{
    return QStringLiteral(".corvex-edit-build");
}

QString CXProjectPaths::buildDirectoryName(const QString &buildType)
{
    return QStringLiteral("cmake-build-") +
           (buildType.isEmpty() ? QStringLiteral("debug") : buildType.toLower());
}

QString CXProjectPaths::buildDirectoryPath(const QString &projectDirectory,
                                           const QString &buildType)
{
    return QDir::cleanPath(projectDirectory + QLatin1Char('/') + buildDirectoryName(buildType));
}

bool CXProjectPaths::isBuildDirectory(const QString &directoryPath)
{
    const QFileInfo info(directoryPath);
    return info.fileName().startsWith(QLatin1String("cmake-build-")) ||
           QFileInfo::exists(directoryPath + QStringLiteral("/CMakeCache.txt"));
}

QString CXProjectPaths::buildDirectoryGlob()
{
    return QStringLiteral("cmake-build-*");
}

QString CXProjectPaths::absolutePath(const QString &projectDirectory, const QString &path)
{
    // Without a project directory a relative path is taken from the process's working directory.
    if (QFileInfo(path).isRelative() && !projectDirectory.isEmpty())
        return QDir::cleanPath(projectDirectory + QLatin1Char('/') + path);
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool CXProjectPaths::isInside(const QString &directory, const QString &path)
{
    if (directory.isEmpty() || path.isEmpty())
        return false;
    const QString root = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
    const QString cleaned = absolutePath(root, path);
    // The slash keeps /home/u/demo2 out of /home/u/demo, and directory itself is not inside. With
    // "/" the prefix would be "//", which no clean path has, hence the second test.
    return cleaned.startsWith(root + QLatin1Char('/')) ||
           (root == QLatin1String("/") && cleaned.size() > 1);
}

QString CXProjectPaths::displayPath(const QString &projectDirectory, const QString &path)
{
    if (path.isEmpty())
        return path;
    QString absolute = absolutePath(projectDirectory, path);
    if (!isInside(projectDirectory, absolute))
        return absolute;
    const QString root = QDir::cleanPath(QFileInfo(projectDirectory).absoluteFilePath());
    // The root directory is its own slash, so one character goes instead of size + 1.
    return root == QLatin1String("/") ? absolute.mid(1) : absolute.mid(root.size() + 1);
}

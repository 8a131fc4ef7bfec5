#include "cxprojectpaths.h"

#include "cxnativepath.h"

#include <QDir>
#include <QFileInfo>

#include <climits>
#include <cstdlib>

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

namespace {
bool lexicallyInside(const QString &root, const QString &cleaned)
{
    return cleaned.startsWith(root + QLatin1Char('/')) ||
           (root == QLatin1String("/") && cleaned.size() > 1);
}

// The path with every link resolved, as far as it exists: the real path of its deepest
// existing ancestor, and the rest as written. Empty when not even the root resolves.
QString realPathOf(const QString &cleaned)
{
    QString existing = cleaned;
    QString rest;
    while (true) {
        if (char *resolved = ::realpath(CXNativePath::toNative(existing).constData(), nullptr)) {
            QString real = CXNativePath::fromNative(QByteArray(resolved));
            std::free(resolved);
            if (rest.isEmpty())
                return real;
            return real.endsWith(QLatin1Char('/')) ? real + rest : real + QLatin1Char('/') + rest;
        }
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || existing == QLatin1String("/"))
            return QString();
        const QString part = existing.mid(slash + 1);
        rest = rest.isEmpty() ? part : part + QLatin1Char('/') + rest;
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
}
} // namespace

bool CXProjectPaths::isInside(const QString &directory, const QString &path)
{
    if (directory.isEmpty() || path.isEmpty())
        return false;
    const QString root = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
    // Where it really is decides: a link inside that leads out is outside, a path through a
    // link into the project is inside; ".." is gone once the path is clean.
    const QString realRoot = realPathOf(root);
    const QString real = realPathOf(absolutePath(root, path));
    return !realRoot.isEmpty() && !real.isEmpty() && lexicallyInside(realRoot, real);
}

QByteArray CXProjectPaths::breakpointKey(const QString &projectDirectory, const QString &filePath)
{
    if (!isInside(projectDirectory, filePath))
        return QByteArray();
    // The file as it really is, so that two names of one file carry the same breakpoints.
    const QString realRoot =
        realPathOf(QDir::cleanPath(QFileInfo(projectDirectory).absoluteFilePath()));
    const QString real = realPathOf(absolutePath(projectDirectory, filePath));
    const QString relative =
        realRoot == QLatin1String("/") ? real.mid(1) : real.mid(realRoot.size() + 1);
    return (QStringLiteral("./") + relative).toUtf8();
}

QString CXProjectPaths::breakpointFilePath(const QString &projectDirectory, const QByteArray &key)
{
    return absolutePath(projectDirectory, QString::fromUtf8(key));
}

QString CXProjectPaths::displayPath(const QString &projectDirectory, const QString &path)
{
    if (path.isEmpty())
        return path;
    // How a path is shown, not what may be touched: the path as written decides.
    QString absolute = absolutePath(projectDirectory, path);
    const QString root = projectDirectory.isEmpty()
                             ? QString()
                             : QDir::cleanPath(QFileInfo(projectDirectory).absoluteFilePath());
    if (root.isEmpty() || !lexicallyInside(root, absolute))
        return absolute;
    return root == QLatin1String("/") ? absolute.mid(1) : absolute.mid(root.size() + 1);
}

/*
 * Asks CMake through its file API to describe a build tree, and reads the executables out of the
 * answer. A query file left in the tree is answered by the next cmake run with JSON files in the
 * reply directory; the reader follows them from the newest index to the codemodel and on to one
 * file per target. Nothing is cached, so each call goes back to the disk. Missing or malformed
 * JSON becomes an empty object, which ends in fewer targets or none, not in an error.
 */
#include "cxcmakefileapi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString client = QStringLiteral("client-corvex-edit");
const QString codemodel = QStringLiteral("codemodel-v2");

QString apiDirectory(const QString &buildDirectory)
{
    return buildDirectory + QStringLiteral("/.cmake/api/v1");
}

QString queryPath(const QString &buildDirectory)
{
    return apiDirectory(buildDirectory) + QStringLiteral("/query/") + client + QLatin1Char('/') +
           codemodel;
}

QString replyDirectory(const QString &buildDirectory)
{
    return apiDirectory(buildDirectory) + QStringLiteral("/reply");
}

// Reply files are named by cmake; a name that would leave the reply directory is refused.
QJsonObject readReplyObject(const QString &directory, const QString &fileName)
{
    // An empty name arrives here when there is no index yet or a jsonFile entry is missing.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) ||
        fileName == QLatin1String(".."))
        return QJsonObject();
    QFile file(directory + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The index names sort by the time cmake wrote them; the newest is the last.
QString newestIndex(const QString &directory)
{
    QStringList indexes =
        QDir(directory).entryList({QStringLiteral("index-*.json")}, QDir::Files, QDir::Name);
    return indexes.isEmpty() ? QString() : indexes.last();
}

QJsonObject configurationNamed(const QJsonArray &configurations, const QString &buildType)
{
    // The match is case-sensitive. Without one the first configuration stands in: asked for
    // "Profile" in a tree with Debug and Release, in that order, this returns Debug.
    for (const QJsonValue &configuration : configurations)
        if (configuration.toObject().value(QStringLiteral("name")).toString() == buildType)
            return configuration.toObject();
    return configurations.isEmpty() ? QJsonObject() : configurations.first().toObject();
}
} // namespace

bool CXCMakeFileApi::writeQuery(const QString &buildDirectory)
{
    const QString path = queryPath(buildDirectory);
    // Opening a file for writing does not create its parent directories, so they must exist first.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // The query is the file's name; it stays empty.
    QFile query(path);
    return query.open(QIODevice::WriteOnly);
}

bool CXCMakeFileApi::hasQuery(const QString &buildDirectory)
{
    return QFileInfo(queryPath(buildDirectory)).isFile();
}

bool CXCMakeFileApi::hasReply(const QString &buildDirectory)
{
    // Only the presence of an index counts; its contents are not checked, so executableTargets can
    // still return an empty list.
    return !newestIndex(replyDirectory(buildDirectory)).isEmpty();
}

QList<CXCMakeTarget> CXCMakeFileApi::executableTargets(const QString &buildDirectory,
                                                       const QString &buildType)
{
    QList<CXCMakeTarget> targets;
    const QString directory = replyDirectory(buildDirectory);
    const QJsonObject index = readReplyObject(directory, newestIndex(directory));
    // The index nests its answers by client name and then query name, so both keys must equal the
    // last two parts of queryPath.
    const QString codemodelFile = index.value(QStringLiteral("reply"))
                                      .toObject()
                                      .value(client)
                                      .toObject()
                                      .value(codemodel)
                                      .toObject()
                                      .value(QStringLiteral("jsonFile"))
                                      .toString();
    const QJsonObject model = readReplyObject(directory, codemodelFile);
    const QString top = model.value(QStringLiteral("paths"))
                            .toObject()
                            .value(QStringLiteral("build"))
                            .toString(buildDirectory);
    const QJsonObject configuration =
        configurationNamed(model.value(QStringLiteral("configurations")).toArray(), buildType);

    const QJsonArray entries = configuration.value(QStringLiteral("targets")).toArray();
    for (const QJsonValue &entry : entries) {
        const QJsonObject target = readReplyObject(
            directory, entry.toObject().value(QStringLiteral("jsonFile")).toString());
        if (target.value(QStringLiteral("type")).toString() != QLatin1String("EXECUTABLE"))
            continue;
        const QJsonArray artifacts = target.value(QStringLiteral("artifacts")).toArray();
        const QString artifact =
            artifacts.isEmpty()
                ? QString()
                : artifacts.first().toObject().value(QStringLiteral("path")).toString();
        const QString name = target.value(QStringLiteral("name")).toString();
        if (name.isEmpty() || artifact.isEmpty())
            continue;
        // A relative artifact is resolved against the top build directory, so "bin/app" under
        // "/work/out" becomes "/work/out/bin/app"; an absolute one keeps its location.
        targets.append({name, QDir::cleanPath(QDir(top).absoluteFilePath(artifact))});
    }
    return targets;
}

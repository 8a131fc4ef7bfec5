/*
 * Turns a build's compile_commands.json into lists of include folders that can be looked up by
 * source. Reading loads the file and hands its bytes to the parser, which takes each entry's
 * arguments, extracts the include folders and files them under the source's real path, while
 * counting how many entries use each folder. A lookup resolves its path the same way, so both
 * sides must go through realPath for the keys to match.
 */
#include "cxcompiledatabase.h"

#include "cxfilewriter.h"
#include "cxshellwords.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <map>

namespace {
// A big project's database is some megabytes; beyond this it is no database.
constexpr qint64 databaseLimit = qint64(256) * 1024 * 1024;

QString realPath(const QString &path)
{
    // canonicalFilePath() is empty for a path that does not exist, so a missing file or folder
    // keeps a cleaned form of its name instead of collapsing to an empty key.
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(path) : real;
}

// The entries of a database name the same few folders over and over: each is looked up on
// the disk once.
QString realPath(const QString &path, QHash<QString, QString> &known)
{
    const auto found = known.constFind(path);
    if (found != known.constEnd())
        return *found;
    return *known.insert(path, realPath(path));
}

QStringList includeDirectories(const QStringList &arguments, const QString &directory,
                               QHash<QString, QString> &realPaths)
{
    static const QStringList options{QStringLiteral("-I"), QStringLiteral("-iquote"),
                                     QStringLiteral("-isystem"), QStringLiteral("-idirafter")};
    QStringList found;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        QString value;
        if (argument.startsWith(QLatin1String("--include-directory="))) {
            value = argument.mid(int(qstrlen("--include-directory=")));
        } else {
            for (const QString &option : options) {
                if (argument == option && i + 1 < arguments.size()) {
                    // Advancing i consumes the folder, so it is not read again as an option. An
                    // option that is the last argument has no folder and adds nothing.
                    value = arguments.at(++i);
                    break;
                }
                if (argument.startsWith(option) && argument.size() > option.size()) {
                    value = argument.mid(option.size());
                    break;
                }
            }
        }
        if (value.isEmpty())
            continue;
        // With directory "/p/build", "-I../inc" becomes "/p/build/../inc", which realPath then
        // reduces to "/p/inc" if no links are involved.
        const QString absolute =
            QDir::isAbsolutePath(value) ? value : QDir(directory).filePath(value);
        const QString real = realPath(absolute, realPaths);
        if (!found.contains(real))
            found << real;
    }
    return found;
}
} // namespace

std::optional<CXCompileDatabase> CXCompileDatabase::read(const QString &buildDirectory,
                                                         QString *problem)
{
    const QString path = QDir(buildDirectory).filePath(QStringLiteral("compile_commands.json"));
    if (!QFileInfo::exists(path)) {
        if (problem)
            *problem = QStringLiteral("there is no %1").arg(path);
        return std::nullopt;
    }
    QByteArray bytes;
    QString why;
    CXFileStamp stamp;
    if (!CXFileWriter::readRegularFile(path, databaseLimit, &bytes, &why, &stamp)) {
        if (problem)
            *problem = why;
        return std::nullopt;
    }
    // Text that is not a JSON array gives an empty database here, not nullopt, and problem stays
    // untouched.
    return parse(bytes);
}

CXCompileDatabase CXCompileDatabase::parse(const QByteArray &json)
{
    CXCompileDatabase database;
    std::map<QString, int> uses;
    QHash<QString, QString> realPaths;
    const QJsonArray entries = QJsonDocument::fromJson(json).array();
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        const QString directory = entry.value(QStringLiteral("directory")).toString();
        const QString file = entry.value(QStringLiteral("file")).toString();
        if (file.isEmpty())
            continue;
        QStringList arguments;
        if (entry.contains(QStringLiteral("arguments"))) {
            for (const auto &argument : entry.value(QStringLiteral("arguments")).toArray())
                arguments << argument.toString();
        } else {
            // A command that cannot be split counts as one without arguments; its source is still
            // recorded.
            arguments = CXShellWords::split(entry.value(QStringLiteral("command")).toString())
                            .value_or(QStringList());
        }
        const QStringList directories = includeDirectories(arguments, directory, realPaths);
        const QString source =
            realPath(QDir::isAbsolutePath(file) ? file : QDir(directory).filePath(file));
        // operator[] creates the list even when the entry names no folders, which later tells a
        // known source from an unknown one. Several entries for one source merge, in order of
        // first appearance.
        QStringList &known = database.directoriesOfSource[source];
        for (const QString &folder : directories) {
            if (!known.contains(folder))
                known << folder;
            ++uses[folder];
        }
    }
    std::vector<std::pair<QString, int>> ranked(uses.begin(), uses.end());
    // The map yields folders sorted by path and the stable sort keeps that order among equal
    // counts: a=1, b=3, c=3 gives b, c, a.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    for (const auto &folder : ranked)
        database.everyDirectory << folder.first;
    return database;
}

QStringList CXCompileDatabase::includeDirectoriesOf(const QString &sourcePath) const
{
    const auto found = directoriesOfSource.constFind(realPath(sourcePath));
    // A source whose own list is empty gets that empty list, not the fallback.
    return found != directoriesOfSource.constEnd() ? *found : everyDirectory;
}

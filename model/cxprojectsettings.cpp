/*
 * Reads a project's settings from a JSON file, checks each member by itself and writes them back
 * without losing what it did not understand. read() keeps the whole parsed object and the set of
 * keys whose values were usable; membersToWrite() starts from that object and lays the current
 * values over it. A file that could not be read or parsed as an object leaves the defaults in
 * place and bars write() from replacing it.
 */
#include "cxprojectsettings.h"

#include "cxfilewriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

namespace {
// These keys are the file format. Renaming one makes the member in existing files unknown: it is
// no longer read, only carried along on writing.
const QString buildTypeKey = QStringLiteral("buildType");
const QString cmakeArgumentsKey = QStringLiteral("cmakeArguments");
const QString runTargetKey = QStringLiteral("runTarget");
const QString runArgumentsKey = QStringLiteral("runArguments");
const QString runWorkingDirectoryKey = QStringLiteral("runWorkingDirectory");
const QString runEnvironmentKey = QStringLiteral("runEnvironment");
const QString useNinjaKey = QStringLiteral("useNinja");
const QString useCcacheKey = QStringLiteral("useCcache");
const QString distccHostsKey = QStringLiteral("distccHosts");
const QString windowLayoutKey = QStringLiteral("windowLayout");

QString tr(const char *text)
{
    return QCoreApplication::translate("CXProjectSettings", text);
}

// Gives the spelling of buildTypes() whatever the case of the name, so "release" becomes
// "Release"; no value for an unknown or empty name.
std::optional<QString> matchingBuildType(const QString &name)
{
    for (const QString &type : CXProjectSettings::buildTypes())
        if (type.compare(name, Qt::CaseInsensitive) == 0)
            return type;
    return std::nullopt;
}

QJsonObject environmentObject(const QMap<QString, QString> &variables)
{
    QJsonObject object;
    for (auto variable = variables.cbegin(); variable != variables.cend(); ++variable)
        object.insert(variable.key(), variable.value());
    return object;
}
} // namespace

QStringList CXProjectSettings::buildTypes()
{
    return {QStringLiteral("Debug"), QStringLiteral("Release"), QStringLiteral("RelWithDebInfo"),
            QStringLiteral("MinSizeRel")};
}

QString CXProjectSettings::filePathFor(const QString &projectFilePath)
{
    return projectFilePath + QStringLiteral(".user");
}

void CXProjectSettings::setBuildType(const QString &buildType)
{
    // An unknown name is ignored and the current type stays.
    if (const std::optional<QString> type = matchingBuildType(buildType))
        this->type = *type;
}

CXProjectSettings CXProjectSettings::read(const QString &path, QString *problem)
{
    CXProjectSettings settings;
    if (problem)
        problem->clear();
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so the second test keeps such a link
    // from passing for a missing file. A file that is really missing gives the defaults with no
    // problem reported.
    if (!info.exists() && !info.isSymLink())
        return settings;

    const QString name = info.fileName();
    QByteArray bytes;
    QString reason;
    CXFileStamp stamp;
    if (!CXFileWriter::readRegularFile(path, maximumFileSize, &bytes, &reason, &stamp)) {
        // write() refuses while this is false, so the defaults used for now cannot replace a file
        // whose content is unknown.
        settings.overwritable = false;
        if (problem)
            *problem = tr("The settings in %1 could not be read (%2); the defaults are used.")
                           .arg(name, reason);
        return settings;
    }
    // Checked ahead of the parser, which rejects empty text: a blank file counts as no settings
    // and does not bar saving.
    if (bytes.trimmed().isEmpty())
        return settings;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // A top-level array parses without an error but is no object either, which is why the message
    // below has a text of its own for that case.
    if (!document.isObject()) {
        settings.overwritable = false;
        if (problem)
            *problem = tr("%1 holds no JSON object (%2); the defaults are used.")
                           .arg(name, parseError.error != QJsonParseError::NoError
                                          ? parseError.errorString()
                                          : tr("the top level is not an object"));
        return settings;
    }

    // Kept whole, unknown keys included, as the base of the next write.
    settings.readMembers = document.object();
    const QJsonObject &members = settings.readMembers;
    QStringList wrong;
    // A missing key leaves the default and is recorded nowhere. A usable value is noted in
    // validMembers, which later tells membersToWrite() that it may replace or remove the member; a
    // value of another kind is only named in the problem text.
    const auto readString = [&](const QString &key, QString *field) {
        if (!members.contains(key))
            return;
        if (members.value(key).isString()) {
            *field = members.value(key).toString();
            settings.validMembers.insert(key);
        } else {
            wrong << key;
        }
    };
    const auto readSwitch = [&](const QString &key, std::optional<bool> *field) {
        if (!members.contains(key))
            return;
        if (members.value(key).isBool()) {
            *field = members.value(key).toBool();
            settings.validMembers.insert(key);
        } else {
            wrong << key;
        }
    };

    if (members.contains(buildTypeKey)) {
        // toString() gives an empty text for a value that is no string, and that matches no type.
        // A string that names no known type is reported like a value of the wrong kind.
        const std::optional<QString> type =
            matchingBuildType(members.value(buildTypeKey).toString());
        if (members.value(buildTypeKey).isString() && type) {
            settings.type = *type;
            settings.validMembers.insert(buildTypeKey);
        } else {
            wrong << buildTypeKey;
        }
    }
    readString(cmakeArgumentsKey, &settings.configureArguments);
    readString(runTargetKey, &settings.target);
    readString(runArgumentsKey, &settings.programArguments);
    readString(runWorkingDirectoryKey, &settings.workingDirectory);
    if (members.contains(runEnvironmentKey)) {
        const QJsonValue value = members.value(runEnvironmentKey);
        const QJsonObject variables = value.toObject();
        // toObject() turns a number or a string into an empty object, so without this start value
        // such a member would pass as a valid empty environment.
        bool allStrings = value.isObject();
        QMap<QString, QString> environment;
        for (auto variable = variables.constBegin(); variable != variables.constEnd(); ++variable) {
            // A name must not be empty or hold "=", which separates name and value in an
            // environment entry. The environment is taken whole or not at all: {"A": "1", "B": 2}
            // sets neither variable.
            allStrings = allStrings && variable.value().isString() && !variable.key().isEmpty() &&
                         !variable.key().contains(QLatin1Char('='));
            environment.insert(variable.key(), variable.value().toString());
        }
        if (allStrings) {
            settings.environment = environment;
            settings.validMembers.insert(runEnvironmentKey);
        } else {
            wrong << runEnvironmentKey;
        }
    }
    readSwitch(useNinjaKey, &settings.ninja);
    readSwitch(useCcacheKey, &settings.ccache);
    readString(distccHostsKey, &settings.hosts);
    if (members.contains(windowLayoutKey)) {
        if (members.value(windowLayoutKey).isObject()) {
            settings.layout = members.value(windowLayoutKey).toObject();
            settings.validMembers.insert(windowLayoutKey);
        } else {
            wrong << windowLayoutKey;
        }
    }

    // Wrong members do not bar saving, since their original values are still in readMembers and
    // are written back unless the setting is changed.
    if (!wrong.isEmpty() && problem)
        *problem = tr("In %1, %2 could not be used (a value of the wrong kind); the defaults are "
                      "used for them.")
                       .arg(name, wrong.join(QStringLiteral(", ")));
    return settings;
}

QJsonObject CXProjectSettings::membersToWrite() const
{
    const CXProjectSettings defaults;
    QJsonObject members = readMembers;
    // A member is written when it was read as valid or differs from its default; a member
    // of the wrong kind that was not changed stays as the user wrote it.
    const auto put = [&](const QString &key, bool isDefault, const QJsonValue &value) {
        // A valid member is written even when it is back at its default; otherwise the old value
        // from readMembers would survive. With "runTarget": "app" read and the target then
        // cleared, the file gets an empty string, not "app".
        if (!isDefault || validMembers.contains(key))
            members.insert(key, value);
    };
    put(buildTypeKey, type == defaults.type, type);
    put(cmakeArgumentsKey, configureArguments.isEmpty(), configureArguments);
    put(runTargetKey, target.isEmpty(), target);
    put(runArgumentsKey, programArguments.isEmpty(), programArguments);
    put(runWorkingDirectoryKey, workingDirectory.isEmpty(), workingDirectory);
    put(runEnvironmentKey, environment.isEmpty(), environmentObject(environment));
    const auto putSwitch = [&](const QString &key, const std::optional<bool> &value) {
        // An unset switch has no value to write, so its member is removed instead, but only if it
        // was read as valid: "useNinja": true disappears once the switch is unset, while
        // "useNinja": "yes" stays as written.
        if (value)
            members.insert(key, *value);
        else if (validMembers.contains(key))
            members.remove(key);
    };
    putSwitch(useNinjaKey, ninja);
    putSwitch(useCcacheKey, ccache);
    put(distccHostsKey, hosts.isEmpty(), hosts);
    put(windowLayoutKey, layout.isEmpty(), layout);
    return members;
}

bool CXProjectSettings::write(const QString &path, QString *error) const
{
    const QString name = QFileInfo(path).fileName();
    if (!overwritable) {
        if (error)
            *error = tr("The settings were not saved: %1 could not be read as settings, and "
                        "saving would replace it. Correct or remove it first.")
                         .arg(name);
        return false;
    }
    const QByteArray text = QJsonDocument(membersToWrite()).toJson(QJsonDocument::Indented);
    QSaveFile file(path);
    // Each step runs only if the one before succeeded. QSaveFile writes to a temporary file and
    // replaces the target in commit(), so a failure up to there leaves the old settings file as it
    // was.
    bool written = file.open(QIODevice::WriteOnly);
    written = written && file.write(text) == text.size();
    written = written && file.commit();
    if (!written) {
        if (error)
            *error = tr("The settings could not be saved in %1: %2").arg(name, file.errorString());
        if (file.isOpen())
            file.cancelWriting();
        return false;
    }
    return true;
}

bool CXProjectSettings::operator==(const CXProjectSettings &other) const
{
    // The window layout, the members read and the right to overwrite do not count: settings that
    // differ only in these compare equal.
    return type == other.type && configureArguments == other.configureArguments &&
           target == other.target && programArguments == other.programArguments &&
           workingDirectory == other.workingDirectory && environment == other.environment &&
           ninja == other.ninja && ccache == other.ccache && hosts == other.hosts;
}

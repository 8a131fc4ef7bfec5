#ifndef CXPROJECTSETTINGS_H
#define CXPROJECTSETTINGS_H

#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// One user's build and run settings for a project, kept in a JSON file of their own beside
// the project file, so that the project file stays as it is and can be shared. Every
// member is optional; what is missing has its default.
class CXProjectSettings
{
public:
    // "Debug", "Release", "RelWithDebInfo", "MinSizeRel".
    static QStringList buildTypes();
    // Settings are a few lines; a larger file is refused rather than read whole.
    static constexpr qint64 maximumFileSize = qint64(4) * 1024 * 1024;
    // The settings file of a project file: its path with ".user" added.
    static QString filePathFor(const QString &projectFilePath);

    // A missing or empty file gives the defaults silently. A file that cannot be read or is
    // no JSON object, and members of the wrong type, give the defaults for what could not
    // be read and a problem for the user to see.
    static CXProjectSettings read(const QString &path, QString *problem = nullptr);
    // Writes the settings atomically, with the members it does not know, and those it could
    // not read and that were not changed since, as they were. A file that was no JSON
    // object is never overwritten: error then says so.
    bool write(const QString &path, QString *error = nullptr) const;

    QString buildType() const { return type; }
    // One of buildTypes(), in any case; anything else is ignored.
    void setBuildType(const QString &buildType);
    // Extra arguments for cmake's configure, split like a shell does.
    QString cmakeArguments() const { return configureArguments; }
    void setCMakeArguments(const QString &arguments) { configureArguments = arguments; }
    // The CMake target that Run starts; empty: none chosen.
    QString runTarget() const { return target; }
    void setRunTarget(const QString &name) { target = name; }
    QString runArguments() const { return programArguments; }
    void setRunArguments(const QString &arguments) { programArguments = arguments; }
    // Where the program runs; empty: the build directory.
    QString runWorkingDirectory() const { return workingDirectory; }
    void setRunWorkingDirectory(const QString &directory) { workingDirectory = directory; }
    // Variables set for the program on top of the editor's environment.
    QMap<QString, QString> runEnvironment() const { return environment; }
    void setRunEnvironment(const QMap<QString, QString> &variables) { environment = variables; }
    // Not set: use the tool when it is installed.
    std::optional<bool> useNinja() const { return ninja; }
    void setUseNinja(std::optional<bool> use) { ninja = use; }
    std::optional<bool> useCcache() const { return ccache; }
    void setUseCcache(std::optional<bool> use) { ccache = use; }
    // A DISTCC_HOSTS list; empty: no distributed compiling.
    QString distccHosts() const { return hosts; }
    void setDistccHosts(const QString &list) { hosts = list; }

    // How the user left the window's panes for the project (sizes by splitter name); empty
    // when never saved.
    QJsonObject windowLayout() const { return layout; }
    void setWindowLayout(const QJsonObject &sizes) { layout = sizes; }

    // The build and run settings alone (not the window's layout, nor how they were read).
    bool operator==(const CXProjectSettings &other) const;
    bool operator!=(const CXProjectSettings &other) const { return !(*this == other); }

private:
    QJsonObject membersToWrite() const;

    QString type = QStringLiteral("Debug");
    QString configureArguments;
    QString target;
    QString programArguments;
    QString workingDirectory;
    QMap<QString, QString> environment;
    std::optional<bool> ninja;
    std::optional<bool> ccache;
    QString hosts;
    QJsonObject layout;

    // The file's members as read, written back around the known ones.
    QJsonObject readMembers;
    // The known members that were read as valid values.
    QSet<QString> validMembers;
    bool overwritable = true;
};

#endif // CXPROJECTSETTINGS_H

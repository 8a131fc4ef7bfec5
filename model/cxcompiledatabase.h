#ifndef CXCOMPILEDATABASE_H
#define CXCOMPILEDATABASE_H

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// The include directories of a build's compile_commands.json: for each source, the
// folders its compile command names with -I, -iquote, -isystem or -idirafter, made
// absolute against the entry's directory. Nothing is run; the commands are only read.
class CXCompileDatabase
{
public:
    // The database in buildDirectory, or nothing (with the reason in problem) when there is
    // none or it cannot be read.
    static std::optional<CXCompileDatabase> read(const QString &buildDirectory,
                                                 QString *problem = nullptr);
    // From the text of a database.
    static CXCompileDatabase parse(const QByteArray &json);

    // The include directories of the source (by its real path), in the command's order. A
    // file without an entry of its own (a header) gets those of every entry, most used
    // first.
    QStringList includeDirectoriesOf(const QString &sourcePath) const;

private:
    QHash<QString, QStringList> directoriesOfSource;
    QStringList everyDirectory;
};

#endif // CXCOMPILEDATABASE_H

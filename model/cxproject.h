#ifndef CXPROJECT_H
#define CXPROJECT_H

#include "cxfile.h"
#include "cxprojectsettings.h"
#include "cxserializable.h"

#include <QByteArray>
#include <QHash>
#include <memory>

// The open project: its name, its directory, the program it runs and the files that
// carry breakpoints. Only the name is stored in the project file; the user's build and
// run settings live in a settings file of their own beside it.
class CXProject final : public CXSerializable
{
public:
    // A project file holds a name; anything larger is no project file and is not read.
    static constexpr qint64 maximumFileSize = qint64(4) * 1024 * 1024;

    CXProject(std::shared_ptr<QByteArray> name, std::shared_ptr<QByteArray> directoryPath);

    void serialize(std::shared_ptr<QByteArray> path) override;
    void deserialize(std::shared_ptr<QByteArray> path) override;

    std::shared_ptr<CXFile> fileAtPath(std::shared_ptr<QByteArray> path) const;
    std::shared_ptr<CXFile> makeFileWithPath(std::shared_ptr<QByteArray> path);
    void removeAllBreakpoints();

    std::shared_ptr<QByteArray> name;
    std::shared_ptr<QByteArray> directoryPath;
    std::shared_ptr<QByteArray> executablePath;
    std::shared_ptr<QByteArray> executableDirectoryPath;
    QHash<QByteArray, std::shared_ptr<CXFile>> files;
    CXProjectSettings settings;
    // Where settings are saved; empty: nowhere.
    QString settingsFilePath;
};

#endif // CXPROJECT_H

#include "cxproject.h"

#include "cxfilewriter.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>

CXProject::CXProject(std::shared_ptr<QByteArray> name, std::shared_ptr<QByteArray> directoryPath)
    : name(std::move(name)), directoryPath(std::move(directoryPath))
{
}

void CXProject::serialize(std::shared_ptr<QByteArray> path)
{
    if (!path)
        return;
    QJsonObject object;
    object.insert(QStringLiteral("name"), name ? QString::fromUtf8(*name) : QString());
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);

    // Written to a temporary file and renamed over the old one, so that a crash or a
    // full disk never leaves a half-written project file behind.
    QSaveFile file(QString::fromUtf8(*path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    // After a short write the temporary file is discarded, so the previous project file stays as
    // it was.
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

void CXProject::deserialize(std::shared_ptr<QByteArray> path)
{
    if (!path)
        return;
    const QString filePath = QString::fromUtf8(*path);
    // A regular file of a sensible size only: a FIFO would never end, a huge file is no
    // project file; either reads as no name.
    QByteArray bytes;
    QString problem;
    CXFileStamp stamp;
    if (!CXFileWriter::readRegularFile(filePath, maximumFileSize, &bytes, &problem, &stamp))
        bytes.clear();

    // Anything but an object with a string "name" gives an empty name.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    name = std::make_shared<QByteArray>(object.value(QStringLiteral("name")).toString().toUtf8());
    directoryPath = std::make_shared<QByteArray>(QFileInfo(filePath).absolutePath().toUtf8());
}

std::shared_ptr<CXFile> CXProject::fileAtPath(std::shared_ptr<QByteArray> path) const
{
    if (!path)
        return {};
    return files.value(*path);
}

// Creates a new CXFile each time without looking for an existing one; ask fileAtPath() first to
// keep the breakpoints of a known path.
std::shared_ptr<CXFile> CXProject::makeFileWithPath(std::shared_ptr<QByteArray> path)
{
    if (!path)
        return {};
    auto file = std::make_shared<CXFile>();
    // The path object is shared with the caller, so a later change to its bytes shows in the file
    // too.
    file->path = path;
    files.insert(*path, file);
    return file;
}

void CXProject::removeAllBreakpoints()
{
    // qAsConst keeps the loop from detaching the container, which would copy it if it were shared.
    for (const auto &file : qAsConst(files))
        file->removeAllBreakpoints();
}

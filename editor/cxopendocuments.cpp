#include "cxopendocuments.h"

#include "cxdocument.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {
// Several notifications come for one save by another program (write, rename, attributes);
// they are taken together.
const int settleMilliseconds = 100;
} // namespace

CXOpenDocuments::CXOpenDocuments(QObject *parent) : QObject(parent)
{
    checkTimer.setSingleShot(true);
    checkTimer.setInterval(settleMilliseconds);
    connect(&checkTimer, &QTimer::timeout, this, &CXOpenDocuments::checkNow);
    connect(&watcher, &QFileSystemWatcher::fileChanged, this, &CXOpenDocuments::scheduleCheck);
    // An atomic replacement or a deletion drops the watch on the file; its directory tells
    // when a file of that name comes back.
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, &CXOpenDocuments::scheduleCheck);
}

CXOpenDocuments::~CXOpenDocuments() = default;

CXDocument *CXOpenDocuments::find(const QString &path) const
{
    if (path.isEmpty())
        return nullptr;
    const QString key = CXDocument::canonicalPathOf(path);
    for (const auto &document : all) {
        if (document->canonicalFilePath() == key ||
            QDir::cleanPath(document->filePath()) == QDir::cleanPath(path))
            return document.get();
    }
    return nullptr;
}

CXDocument *CXOpenDocuments::open(const QString &path, QString *problem)
{
    if (CXDocument *existing = find(path))
        return existing;
    std::unique_ptr<CXDocument> loaded = CXDocument::load(path, problem);
    if (!loaded)
        return nullptr;
    CXDocument *document = loaded.get();
    all.push_back(std::move(loaded));
    watch(document);
    connect(document, &CXDocument::filePathChanged, this, [this] { rewatch(); });
    emit documentOpened(document);
    return document;
}

void CXOpenDocuments::close(CXDocument *document)
{
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->get() != document)
            continue;
        emit documentAboutToClose(document);
        const QString path = document->filePath();
        std::unique_ptr<CXDocument> closing = std::move(*it);
        all.erase(it);
        rewatch();
        closing.reset();
        emit documentClosed(path);
        return;
    }
}

std::vector<CXDocument *> CXOpenDocuments::modifiedDocuments() const
{
    std::vector<CXDocument *> modified;
    for (const auto &document : all) {
        if (document->isModified())
            modified.push_back(document.get());
    }
    return modified;
}

void CXOpenDocuments::watch(CXDocument *document)
{
    const QString path = document->filePath();
    const QString directory = QFileInfo(path).absolutePath();
    QStringList paths;
    if (!watcher.files().contains(path) && QFileInfo::exists(path))
        paths << path;
    if (!watcher.directories().contains(directory) && QFileInfo(directory).isDir())
        paths << directory;
    // The link and the file it names both change when the file does.
    const QString target = document->canonicalFilePath();
    if (target != path && !watcher.files().contains(target) && QFileInfo::exists(target))
        paths << target;
    if (!paths.isEmpty())
        watcher.addPaths(paths);
}

void CXOpenDocuments::rewatch()
{
    QSet<QString> wanted;
    for (const auto &document : all) {
        wanted << document->filePath() << QFileInfo(document->filePath()).absolutePath()
               << document->canonicalFilePath();
    }
    QStringList stale;
    for (const QString &path : watcher.files() + watcher.directories()) {
        if (!wanted.contains(path))
            stale << path;
    }
    if (!stale.isEmpty())
        watcher.removePaths(stale);
    for (const auto &document : all)
        watch(document.get());
}

void CXOpenDocuments::scheduleCheck()
{
    checkTimer.start();
}

void CXOpenDocuments::checkNow()
{
    checkTimer.stop();
    // What a report leads to (a question, a reload) may close documents: walk a copy.
    std::vector<CXDocument *> documents;
    for (const auto &document : all)
        documents.push_back(document.get());
    for (CXDocument *document : documents) {
        if (!find(document->filePath()))
            continue;
        const int versionBefore = document->diskVersion();
        const CXDocument::DiskState now = document->checkDisk();
        // A file written anew (the watch went with its old inode) is watched again.
        watch(document);
        // Once per new version on disk, not for every notification about it.
        if (document->diskVersion() == versionBefore)
            continue;
        if (now == CXDocument::DiskState::Changed)
            emit documentChangedOnDisk(document);
        else if (now == CXDocument::DiskState::Missing)
            emit documentMissingOnDisk(document);
    }
}

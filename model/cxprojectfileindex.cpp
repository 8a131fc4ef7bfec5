/*
 * Walks a project directory on a background thread and keeps the relative paths of the files it
 * finds. Setting a directory drops the old list and starts a listing; the worker posts its result
 * to the index's thread, where it counts only if that directory is still the current one. One
 * worker runs at a time: a refresh asked for meanwhile is remembered and started when that worker
 * ends. The worker gets a copy of the path and leaves the members alone, so no lock guards them.
 */
#include "cxprojectfileindex.h"

#include "cxprojectpaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

namespace {
// Far more than any source tree; bounds the time a home directory opened by mistake takes.
constexpr int maximumFiles = 500000;
} // namespace

CXProjectFileIndex::CXProjectFileIndex(QObject *parent) : QObject(parent) {}

CXProjectFileIndex::~CXProjectFileIndex()
{
    // The walk notices the interruption at its next folder, and wait() blocks until the thread has
    // ended.
    if (worker) {
        worker->requestInterruption();
        worker->wait();
        delete worker;
    }
}

QStringList CXProjectFileIndex::listFiles(const QString &directory)
{
    QStringList files;
    if (directory.isEmpty())
        return files;
    // Without a trailing slash the cut below fits: /home/u/demo has 12 characters, so mid(13)
    // turns /home/u/demo/src/a.cpp into src/a.cpp.
    const QString root = QDir::cleanPath(directory);
    QStringList pending{root};
    QThread *thread = QThread::currentThread();
    while (!pending.isEmpty() && files.size() < maximumFiles) {
        if (thread->isInterruptionRequested())
            return QStringList();
        const QString folder = pending.takeLast();
        // Links to folders are not followed: they may lead out of the project or in circles.
        QDirIterator entries(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot |
                                         QDir::Hidden | QDir::System);
        while (entries.hasNext()) {
            entries.next();
            const QFileInfo info = entries.fileInfo();
            const QString name = info.fileName();
            // A link to a folder fits neither branch, so it is not listed either; a link to a file
            // is.
            if (info.isDir() && !info.isSymLink()) {
                if (name.startsWith(QLatin1Char('.')) || name == QLatin1String("CMakeFiles") ||
                    CXProjectPaths::isBuildDirectory(info.filePath()))
                    continue;
                pending << info.filePath();
            } else if (!info.isDir()) {
                files << info.filePath().mid(root.size() + 1);
            }
        }
    }
    // The walk's order is arbitrary; sorted lists let listingDone() see that nothing changed.
    files.sort();
    return files;
}

void CXProjectFileIndex::setDirectory(const QString &directory)
{
    if (directory == root)
        return;
    root = directory;
    list.clear();
    emit filesChanged();
    refresh();
}

void CXProjectFileIndex::refresh()
{
    if (root.isEmpty())
        return;
    if (worker) {
        // However many requests come while a worker runs, one more listing follows.
        refreshAgain = true;
        return;
    }
    const QString directory = root;
    QPointer<CXProjectFileIndex> self(this);
    worker = QThread::create([self, directory] {
        const QStringList files = listFiles(directory);
        if (QThread::currentThread()->isInterruptionRequested())
            return;
        // Handed to the index's own thread; nothing is delivered once the index is gone.
        QMetaObject::invokeMethod(
            self.data(),
            [self, directory, files] {
                if (self)
                    self->listingDone(directory, files);
            },
            Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, this, [this] {
        worker->deleteLater();
        worker = nullptr;
        if (refreshAgain) {
            refreshAgain = false;
            refresh();
        }
    });
    worker->start(QThread::LowPriority);
}

void CXProjectFileIndex::listingDone(const QString &directory, const QStringList &files)
{
    if (directory != root || files == list)
        return;
    list = files;
    emit filesChanged();
}

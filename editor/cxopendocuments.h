#ifndef CXOPENDOCUMENTS_H
#define CXOPENDOCUMENTS_H

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

class CXDocument;

// The files open in the editor, one document each, and the watch on them: when another
// program changes, replaces, moves or deletes an open file, the owner hears of it once per
// change. Two names of one file (a symbolic link) open one document.
class CXOpenDocuments : public QObject
{
    Q_OBJECT

public:
    explicit CXOpenDocuments(QObject *parent = nullptr);
    ~CXOpenDocuments() override;

    // The document of path, loading it when it is not open yet; null with problem set when
    // it cannot be opened.
    CXDocument *open(const QString &path, QString *problem);
    CXDocument *find(const QString &path) const;
    void close(CXDocument *document);
    const std::vector<std::unique_ptr<CXDocument>> &documents() const { return all; }
    std::vector<CXDocument *> modifiedDocuments() const;

    // Looks at every open file now instead of at the next notification.
    void checkNow();

signals:
    void documentOpened(CXDocument *document);
    void documentAboutToClose(CXDocument *document);
    // The document of path is closed and gone.
    void documentClosed(const QString &path);
    // Another program wrote the file (its text differs from what was loaded or saved).
    void documentChangedOnDisk(CXDocument *document);
    // The file was deleted or moved away.
    void documentMissingOnDisk(CXDocument *document);

private:
    void watch(CXDocument *document);
    void scheduleCheck();
    void rewatch();

    std::vector<std::unique_ptr<CXDocument>> all;
    QFileSystemWatcher watcher;
    QTimer checkTimer;
};

#endif // CXOPENDOCUMENTS_H

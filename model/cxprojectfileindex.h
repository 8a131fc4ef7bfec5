#ifndef CXPROJECTFILEINDEX_H
#define CXPROJECTFILEINDEX_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QThread;

// The files of a project, relative to its directory, listed in a background thread and
// kept: the list of the last listing is there at once, a new listing replaces it when it
// is done. Hidden folders, CMakeFiles and build directories are left out.
class CXProjectFileIndex : public QObject
{
    Q_OBJECT

public:
    explicit CXProjectFileIndex(QObject *parent = nullptr);
    ~CXProjectFileIndex() override;

    QString directory() const { return root; }
    // Forgets the old list and lists the new directory.
    void setDirectory(const QString &directory);
    // Lists the directory again; the current list stays until the new one is ready.
    void refresh();
    QStringList files() const { return list; }
    bool isListing() const { return worker != nullptr; }

    // The listing itself, on the calling thread.
    static QStringList listFiles(const QString &directory);

signals:
    void filesChanged();

private:
    void listingDone(const QString &directory, const QStringList &files);

    QString root;
    QStringList list;
    QThread *worker = nullptr;
    bool refreshAgain = false;
};

#endif // CXPROJECTFILEINDEX_H

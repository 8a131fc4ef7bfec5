#ifndef CXFILEWRITER_H
#define CXFILEWRITER_H

#include <QByteArray>
#include <QString>
#include <optional>

// What is known of a file on disk: enough to tell whether it is still the version that was
// read. The times are nanoseconds since the epoch; the status change time moves with every
// write, also one that puts the old modification time back.
struct CXFileStamp
{
    bool exists = false;
    bool regular = false;
    qint64 size = -1;
    qint64 modified = 0;
    qint64 changed = 0;
    quint64 device = 0;
    quint64 inode = 0;
    // The permission bits.
    unsigned int mode = 0;
    // Of the bytes read; empty when only the status was looked at.
    QByteArray hash;

    // The file's status now (no hash), following a link to its file.
    static CXFileStamp of(const QString &path);
    static QByteArray hashOf(const QByteArray &bytes);
    // The same file with the same size and times: nothing wrote it since.
    bool sameStatusAs(const CXFileStamp &other) const;
};

// The one way files are read from and written to in place of the user's files: Save,
// Replace in Files and Fix All.
//
// Reading takes regular files only, never blocking on a FIFO or a device. Writing is atomic:
// the bytes go to a new file beside the file and are renamed over it, with its permissions
// and, where the system lets, its owner. Nothing is ever written in place: where the folder
// cannot take a new file, or the disk is full, the file is left as it was and the reason is
// given. A read-only file is never written. The caller keeps line ends and byte-order mark
// in the bytes it gives.
class CXFileWriter
{
public:
    enum class Outcome {
        Written,
        ReadOnly, // no permission to write it (readOnlyReason())
        Changed,  // not the version expected: another program wrote it
        Missing,  // gone, and expected to be there
        NotAFile, // a directory, a FIFO or a device is there now
        Failed,   // the system refused; the message gives its reason
    };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        // Why, for the user, without the file's name.
        QString reason;
        // The file as written.
        CXFileStamp stamp;
        bool ok() const { return outcome == Outcome::Written; }
    };

    // The same for every writer, so that a read-only file reads the same everywhere.
    static QString readOnlyReason();
    // Why the file at path may not be written, or empty when it may (a missing file may).
    static QString writeProblem(const QString &path);

    // Reads the regular file at path, at most limit bytes (more is refused with problem set),
    // and its stamp with the hash of what was read.
    static bool readRegularFile(const QString &path, qint64 limit, QByteArray *bytes,
                                QString *problem, CXFileStamp *stamp);

    // Writes bytes as the file at path (through a link, the file it names). With expected,
    // the file must still be that version (by its status, or by its bytes when only its
    // status changed) or be missing as expected says; without, whatever is there is
    // replaced. A file that does not exist gets the mode given (the umask applies).
    static Result write(const QString &path, const QByteArray &bytes,
                        const std::optional<CXFileStamp> &expected,
                        unsigned int newFileMode = 0644);
};

#endif // CXFILEWRITER_H

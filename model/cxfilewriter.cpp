/*
 * Reads regular files whole and replaces them by way of a temporary file and a rename, with a
 * stamp that ties the two together. readRegularFile hands out the bytes and a stamp holding their
 * SHA-1; a caller gives that stamp back to write as expected, and a successful write returns a
 * fresh one for the next save. write checks kind, then permission, then version, and creates
 * nothing on disk until all three have passed. Paths become native bytes on entry, and the system
 * calls work on those.
 */
#include "cxfilewriter.h"

#include "cxnativepath.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Larger files whose status changed count as changed, rather than being read whole.
constexpr qint64 contentCheckLimit = qint64(256) * 1024 * 1024;

QString tr(const char *text)
{
    return QCoreApplication::translate("CXFileWriter", text);
}

QString systemReason(int error)
{
    // An error of 0 is reported as EIO, so a failure that left errno unset does not read as a
    // success.
    return QString::fromLocal8Bit(std::strerror(error != 0 ? error : EIO));
}

qint64 nanoseconds(const struct timespec &time)
{
    return static_cast<qint64>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

CXFileStamp stampOf(const struct stat &status)
{
    // The hash stays empty here, since a status says nothing of the bytes; callers that hold the
    // bytes fill it in.
    CXFileStamp stamp;
    stamp.exists = true;
    stamp.regular = S_ISREG(status.st_mode);
    stamp.size = status.st_size;
    stamp.modified = nanoseconds(status.st_mtim);
    stamp.changed = nanoseconds(status.st_ctim);
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    // Keeps the permission, set-ID and sticky bits and drops the file type, which regular already
    // covers.
    stamp.mode = status.st_mode & 07777;
    return stamp;
}

// The permission bits count even for the superuser, whom the system would let write
// anything: a read-only file stays so.
bool isWritable(const QByteArray &native, const struct stat &status)
{
    // access also takes in a file system mounted read-only, which the mode bits do not show.
    return ::access(native.constData(), W_OK) == 0 &&
           (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
}

QString whatIsThere(const struct stat &status)
{
    if (S_ISDIR(status.st_mode))
        return tr("a directory is there now");
    if (S_ISFIFO(status.st_mode))
        return tr("a FIFO is there now");
    if (S_ISSOCK(status.st_mode))
        return tr("a socket is there now");
    return tr("something that is not a regular file is there now");
}

// The file a path names: through links to the file itself, so that the link stays a link.
// A dangling link names the file it would create.
QByteArray targetOf(const QByteArray &native)
{
    QByteArray current = native;
    // The bound ends a circle of links, which would otherwise be followed for ever.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        if (::lstat(current.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return current;
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(current.constData(), buffer, sizeof buffer - 1);
        if (length <= 0)
            return current;
        // readlink adds no terminating zero, so the length it returned has to bound the copy.
        QByteArray target(buffer, static_cast<int>(length));
        // A relative link counts from the folder that holds the link: /a/b/link naming ../c
        // becomes /a/b/../c.
        if (!target.startsWith('/')) {
            const int slash = current.lastIndexOf('/');
            target.prepend(slash >= 0 ? current.left(slash + 1) : QByteArray());
        }
        current = target;
    }
    return current;
}

QByteArray folderOf(const QByteArray &native)
{
    // A bare name x.cpp gives ".", /x.cpp gives "/" and /a/x.cpp gives "/a".
    const int slash = native.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : native.left(slash);
}

bool writeAll(int descriptor, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // One call may take fewer bytes than asked, so the loop goes on from where it stopped. An
        // interrupted call is repeated; after any other error errno is left for the caller to
        // read.
        const ssize_t written = ::write(descriptor, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}
} // namespace

CXFileStamp CXFileStamp::of(const QString &path)
{
    struct stat status;
    // A path that cannot be looked at gives the default stamp, whose exists is false; write
    // compares that against what it finds.
    if (::stat(CXNativePath::toNative(path).constData(), &status) != 0)
        return CXFileStamp();
    return stampOf(status);
}

QByteArray CXFileStamp::hashOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

bool CXFileStamp::sameStatusAs(const CXFileStamp &other) const
{
    // Two stamps of missing files are not the same, as both must exist. The mode is not compared,
    // but a change of mode moves the status change time and so shows up here too.
    return exists && other.exists && regular == other.regular && size == other.size &&
           modified == other.modified && changed == other.changed && device == other.device &&
           inode == other.inode;
}

QString CXFileWriter::readOnlyReason()
{
    return tr("there is no permission to write it");
}

QString CXFileWriter::writeProblem(const QString &path)
{
    const QByteArray native = CXNativePath::toNative(path);
    struct stat status;
    if (::stat(native.constData(), &status) != 0)
        return QString();
    if (!S_ISREG(status.st_mode))
        return whatIsThere(status);
    if (!isWritable(native, status))
        return readOnlyReason();
    return QString();
}

bool CXFileWriter::readRegularFile(const QString &path, qint64 limit, QByteArray *bytes,
                                   QString *problem, CXFileStamp *stamp)
{
    const QByteArray native = CXNativePath::toNative(path);
    struct stat status;
    if (::stat(native.constData(), &status) != 0) {
        *problem = systemReason(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        *problem = tr("it is a directory");
        return false;
    }
    // A FIFO or a device would block the window or never end; it is not a source file.
    if (!S_ISREG(status.st_mode)) {
        *problem = tr("it is not a regular file (a FIFO, socket or device)");
        return false;
    }
    // Refuses early by the reported size; the loop below enforces the limit again, because the
    // file may grow while it is read.
    if (status.st_size > limit) {
        *problem = tr("it is larger than %1 bytes").arg(limit);
        return false;
    }
    // Opened without blocking, and checked again: the name may have changed hands between.
    const int descriptor = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        *problem = systemReason(errno);
        return false;
    }
    // This refills status from the open descriptor, so the size and the stamp used below belong to
    // the file being read and not to whatever the name meant earlier.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        *problem = tr("it is not a regular file (a FIFO, socket or device)");
        return false;
    }
    QByteArray read;
    // One byte more than the size, so the end is found without growing the buffer: 100 bytes get a
    // buffer of 101, the first read may fill 100 and the next returns 0. Sizes are cast to int, so
    // limit has to stay below INT_MAX.
    read.resize(static_cast<int>(qMin<qint64>(limit, status.st_size)) + 1);
    qint64 filled = 0;
    while (true) {
        // A full buffer means the file is longer than its status said. The buffer doubles up to
        // limit + 1 bytes; once even that is full the file is over the limit, and the check after
        // the loop refuses it.
        if (filled == read.size()) {
            if (read.size() > limit)
                break;
            read.resize(static_cast<int>(qMin<qint64>(limit + 1, qint64(read.size()) * 2)));
        }
        const ssize_t got =
            ::read(descriptor, read.data() + filled, static_cast<size_t>(read.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Kept before close, which may set errno itself.
            const int error = errno;
            ::close(descriptor);
            *problem = systemReason(error);
            return false;
        }
        if (got == 0)
            break;
        filled += got;
    }
    ::close(descriptor);
    read.truncate(static_cast<int>(filled));
    if (read.size() > limit) {
        *problem = tr("it is larger than %1 bytes").arg(limit);
        return false;
    }
    *bytes = read;
    // The file as it was read, not as a later look at the name finds it.
    *stamp = stampOf(status);
    // The status was taken before the first read, so a write that came during the reading shows as
    // a difference in a later comparison, and the hash then decides.
    stamp->hash = CXFileStamp::hashOf(read);
    return true;
}

CXFileWriter::Result CXFileWriter::write(const QString &path, const QByteArray &bytes,
                                         const std::optional<CXFileStamp> &expected,
                                         unsigned int newFileMode)
{
    Result result;
    // Resolved first because rename replaces the name it is given: with the link's own path, the
    // link would turn into a plain file.
    const QByteArray target = targetOf(CXNativePath::toNative(path));
    struct stat status;
    const bool exists = ::stat(target.constData(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        result.outcome = Outcome::NotAFile;
        result.reason = whatIsThere(status);
        return result;
    }
    if (exists && !isWritable(target, status)) {
        result.outcome = Outcome::ReadOnly;
        result.reason = readOnlyReason();
        return result;
    }
    // Without an expected stamp no version is checked. When the file is missing and was expected
    // to be, all three tests below let it pass.
    if (expected) {
        if (!exists && expected->exists) {
            result.outcome = Outcome::Missing;
            result.reason = tr("it was deleted or moved away");
            return result;
        }
        if (exists && !expected->exists) {
            result.outcome = Outcome::Changed;
            result.reason = tr("another program created it");
            return result;
        }
        if (exists && !stampOf(status).sameStatusAs(*expected)) {
            // Touched or rewritten: only the bytes tell whether it is another version.
            QByteArray current;
            QString problem;
            CXFileStamp now;
            // Without a hash there is nothing to compare, so a differing status alone counts as a
            // change, and so does a file that cannot be read. A file that was merely touched has
            // the same hash and is written.
            if (expected->hash.isEmpty() ||
                !readRegularFile(CXNativePath::fromNative(target), contentCheckLimit, &current,
                                 &problem, &now) ||
                now.hash != expected->hash) {
                result.outcome = Outcome::Changed;
                result.reason = tr("another program changed it");
                return result;
            }
        }
    }

    // A new file beside it, renamed over it once complete: a crash, a kill or a full disk
    // never leaves a part of it.
    const QByteArray folder = folderOf(target);
    // The temporary file shares the target's folder because a rename cannot cross file systems.
    // Without a slash the index is -1, and mid(0) takes the whole name.
    const int slash = target.lastIndexOf('/');
    QByteArray temporary = folder + "/." + target.mid(slash + 1) + ".corvex-XXXXXX";
    // mkostemp creates the file for its owner alone and puts the chosen name into temporary in
    // place, so the rename and the unlink below use the real name.
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        result.outcome = Outcome::Failed;
        result.reason = error == EACCES || error == EPERM || error == EROFS
                            ? tr("its folder takes no new file (%1), so it cannot be replaced "
                                 "safely; it is unchanged")
                                  .arg(systemReason(error))
                            : tr("no new file could be made beside it (%1); it is unchanged")
                                  .arg(systemReason(error));
        return result;
    }
    // From here on the first failure is kept in error and the steps after it are skipped, while
    // the descriptor is still closed and the temporary file removed in one place.
    int error = 0;
    const mode_t mode = exists ? (status.st_mode & 07777) : static_cast<mode_t>(newFileMode);
    if (!exists) {
        // The mask can only be read by setting another, so it is put back at once. fchmod does not
        // apply it, hence the & ~mask below: 0666 under a mask of 0022 gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(descriptor, mode & ~mask) != 0)
            error = errno;
    } else if (::fchmod(descriptor, mode) != 0) {
        error = errno;
    }
    // The owner stays where the system lets it (the superuser saving a user's file; a
    // group the user belongs to).
    if (error == 0 && exists && (status.st_uid != ::geteuid() || status.st_gid != ::getegid())) {
        // Owner and group are tried together, then the group alone, as -1 leaves the owner as it
        // is.
        if (::fchown(descriptor, status.st_uid, status.st_gid) != 0 &&
            ::fchown(descriptor, static_cast<uid_t>(-1), status.st_gid) != 0) {
            // Not allowed: the file becomes the saver's, as with any editor that renames.
        }
        // A set-user-ID bit does not survive an owner change: put the mode back.
        if (::fchmod(descriptor, mode) != 0)
            error = errno;
    }
    if (error == 0 && !writeAll(descriptor, bytes))
        error = errno;
    // The bytes must reach the disk before the rename does; otherwise a power cut could leave the
    // name on an empty or partial file.
    if (error == 0 && ::fsync(descriptor) != 0)
        error = errno;
    // close can report a write error that came late, but it must not hide an earlier one.
    if (::close(descriptor) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    // The rename is the last step that can set error, so the target is still the old file here.
    if (error != 0) {
        ::unlink(temporary.constData());
        result.outcome = Outcome::Failed;
        result.reason = tr("%1; it is unchanged").arg(systemReason(error));
        return result;
    }
    // The rename itself reaches the disk with the folder.
    const int folderDescriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here is not reported, since the new file already stands under its name.
    if (folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
    result.outcome = Outcome::Written;
    // Taken after the rename, which can move the status change time; a stamp from before it could
    // make the next save see a change. The hash comes from the bytes in memory, so nothing is read
    // back.
    result.stamp = CXFileStamp::of(CXNativePath::fromNative(target));
    result.stamp.hash = CXFileStamp::hashOf(bytes);
    return result;
}

/*
 * Holds one file as an editable text document and keeps track of how it relates to the file on
 * disk. Loading and reloading read the bytes together with a stamp of the file, then adopt() turns
 * them into text and records the stamp. Two stamps carry the state: known is the version the text
 * corresponds to, seen the one found by the last look at the disk. Saving first runs checkDisk()
 * and refuses, unless forced or accepted, when the two differ in content or the file is gone. A
 * text that would not turn back into the same bytes is read-only.
 */
#include "cxdocument.h"

#include "highlighter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPlainTextDocumentLayout>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocument>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Debug messages of this category stay off unless a logging rule turns them on.
Q_LOGGING_CATEGORY(lcDocument, "corvex.document", QtWarningMsg)

namespace {
const QByteArray byteOrderMark("\xEF\xBB\xBF");

QByteArray hashOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

qint64 nanoseconds(const struct timespec &time)
{
    // The cast comes first so that the product is computed in 64 bits; 2 s and 5 ns give
    // 2000000005.
    return static_cast<qint64>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Qt's text for a failure, or the system's own where Qt has none to give.
QString reasonFor(const QString &qtReason, int error)
{
    if (!qtReason.isEmpty() && qtReason != QLatin1String("Unknown error"))
        return qtReason;
    // An errno of 0 would be described as success, so a general input/output error takes its
    // place.
    return QString::fromLocal8Bit(std::strerror(error != 0 ? error : EIO));
}
} // namespace

// Compares metadata only, not the hash. A missing file equals nothing, not even another missing
// one. The inode tells apart a file that was replaced by a rename, even if size and time agree.
bool CXDocument::DiskStamp::sameFileAs(const DiskStamp &other) const
{
    return exists && other.exists && size == other.size && modified == other.modified &&
           device == other.device && inode == other.inode;
}

CXDocument::CXDocument(QObject *parent) : QObject(parent), text(new QTextDocument(this))
{
    // A QPlainTextEdit can only show a document that has this kind of layout.
    text->setDocumentLayout(new QPlainTextDocumentLayout(text));
    connect(text, &QTextDocument::modificationChanged, this, &CXDocument::modificationChanged);
}

CXDocument::~CXDocument() = default;

QString CXDocument::fileName() const
{
    return QFileInfo(path).fileName();
}

bool CXDocument::isModified() const
{
    return text->isModified();
}

QString CXDocument::canonicalPathOf(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The canonical path is empty for a file that does not exist. The fallback then only tidies
    // the name, without resolving links: "/a/b/../c.cpp" becomes "/a/c.cpp".
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

// The hash is left to the caller, because it needs the file's bytes.
CXDocument::DiskStamp CXDocument::stampOf(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return DiskStamp();
    return stampOf(status);
}

CXDocument::DiskStamp CXDocument::stampOf(const struct stat &status)
{
    DiskStamp stamp;
    stamp.exists = true;
    stamp.size = status.st_size;
    stamp.modified = nanoseconds(status.st_mtim);
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    return stamp;
}

// On failure, problem holds a phrase without a full stop, which the callers put into their own
// sentence. Use bytes and stamp only when this returns true.
bool CXDocument::readRegularFile(const QString &path, QByteArray *bytes, QString *problem,
                                 DiskStamp *stamp)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::stat(name.constData(), &status) != 0) {
        *problem = QString::fromLocal8Bit(std::strerror(errno));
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
    if (status.st_size > maximumFileSize) {
        *problem = tr("it is larger than %1 bytes").arg(maximumFileSize);
        return false;
    }
    // Opened without blocking, and checked again: the name may have changed hands between.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        *problem = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Looks at the opened descriptor, not the name, and refills status, so that the stamp made
    // below describes the file actually read.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        *problem = tr("it is not a regular file (a FIFO, socket or device)");
        return false;
    }
    QFile file;
    // Once this succeeds the QFile owns the descriptor and closes it, so only the failure branch
    // closes it by hand.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        *problem = reasonFor(file.errorString(), errno);
        return false;
    }
    *bytes = file.read(maximumFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        *problem = reasonFor(file.errorString(), errno);
        return false;
    }
    // The read asked for one byte more than the limit, so a file that grew after the size check is
    // refused here instead of being cut off.
    if (bytes->size() > maximumFileSize) {
        *problem = tr("it is larger than %1 bytes").arg(maximumFileSize);
        return false;
    }
    // The file as it was read, not as a later look at the name finds it.
    *stamp = stampOf(status);
    stamp->hash = hashOf(*bytes);
    return true;
}

// Needs path to be set already, since the permissions and the write check in setText() are looked
// up by it. The permissions are kept for save(), which restores them on a file that had
// disappeared.
void CXDocument::adopt(const QByteArray &bytes, const DiskStamp &stamp, bool keepUndo)
{
    permissions = QFileInfo(path).permissions();
    setText(bytes, keepUndo);
    known = stamp;
    seen = known;
    diskState = DiskState::Unchanged;
    overwriteAccepted = false;
}

// Fills decoded even when it reports a problem, so that the text can still be shown, up to the
// first NUL byte. It also sets hasByteOrderMark and usesCrLf, from which contentBytes() rebuilds
// the file.
QString CXDocument::decodingProblem(const QByteArray &bytes, QString *decoded)
{
    const int nul = bytes.indexOf('\0');
    QByteArray content = nul >= 0 ? bytes.left(nul) : bytes;
    hasByteOrderMark = content.startsWith(byteOrderMark);
    if (hasByteOrderMark)
        content.remove(0, byteOrderMark.size());
    *decoded = QString::fromUtf8(content);
    // True only if every CR and LF belongs to a pair. "a\r\nb\r\n" has 2 pairs, 2 CR and 2 LF.
    // "a\r\nb\n" has 1 pair but 2 LF, so it counts as LF; its bytes then fail the comparison in
    // setText() and the document becomes read-only.
    const int crLfCount = decoded->count(QLatin1String("\r\n"));
    usesCrLf = crLfCount > 0 && crLfCount == decoded->count(QLatin1Char('\r')) &&
               crLfCount == decoded->count(QLatin1Char('\n'));
    if (nul >= 0)
        return tr("it contains a NUL byte");
    // Decoding puts replacement characters in place of invalid sequences, so encoding the text
    // again gives other bytes.
    if (decoded->toUtf8() != content)
        return tr("it is not valid UTF-8");
    return QString();
}

void CXDocument::setText(const QByteArray &bytes, bool keepUndo)
{
    QString decoded;
    QString reason = decodingProblem(bytes, &decoded);
    if (keepUndo) {
        // Replacing the text in a single edit block makes the change one undo step; setPlainText()
        // in the other branch would clear the undo history.
        QTextCursor cursor(text);
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(decoded);
        cursor.endEditBlock();
    } else {
        // The highlighter goes onto the empty document, so that it colours the text once,
        // while it is inserted, instead of in a second pass over the whole document.
        if (!highlighter)
            highlighter = new Highlighter(text);
        text->setPlainText(decoded);
    }
    // Runs the way to the disk once as a test, so it must come after the text and both format
    // flags are set. The first reason found is the one kept.
    if (reason.isEmpty() && contentBytes() != bytes)
        reason = tr("its line ends or characters would not be saved exactly");
    if (reason.isEmpty() && !QFileInfo(path).isWritable())
        reason = tr("there is no permission to write it");
    const bool wasReadOnly = !readOnlyReasonText.isEmpty();
    readOnlyReasonText = reason;
    // Inserting text can mark the document as modified, so the flag is cleared after it.
    text->setModified(false);
    // Signals only a switch between writable and read-only, not a new reason for the same state.
    if (wasReadOnly != !readOnlyReasonText.isEmpty())
        emit readOnlyChanged(!readOnlyReasonText.isEmpty());
}

std::unique_ptr<CXDocument> CXDocument::load(const QString &path, QString *problem)
{
    QByteArray bytes;
    QString why;
    DiskStamp stamp;
    if (!readRegularFile(path, &bytes, &why, &stamp)) {
        if (problem)
            *problem = tr("%1 was not opened: %2.").arg(path, why);
        return nullptr;
    }
    // The document has no QObject parent; the caller owns it through the returned pointer.
    auto document = std::make_unique<CXDocument>();
    document->path = path;
    document->canonicalPath = canonicalPathOf(path);
    document->adopt(bytes, stamp, false);
    return document;
}

QByteArray CXDocument::contentBytes() const
{
    // Raw text keeps what plain text would change (no-break spaces); paragraph and line
    // separators are the line ends.
    QString content = text->toRawText();
    // Line ends become plain LF first and are widened to CR LF only after that. A file that itself
    // contains one of these separators comes back with LF instead, so setText() finds a difference
    // and makes it read-only.
    content.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    content.replace(QChar::LineSeparator, QLatin1Char('\n'));
    if (usesCrLf)
        content.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    QByteArray bytes = content.toUtf8();
    if (hasByteOrderMark)
        bytes.prepend(byteOrderMark);
    return bytes;
}

// Goes from cheap to costly: the metadata is compared first, and the file is read only when it
// matches neither stamp.
CXDocument::DiskState CXDocument::checkDisk()
{
    DiskStamp now = stampOf(path);
    DiskState state = DiskState::Unchanged;
    if (!now.exists) {
        state = DiskState::Missing;
    } else if (now.sameFileAs(known)) {
        now.hash = known.hash;
    } else if (now.sameFileAs(seen) && !seen.hash.isEmpty()) {
        // This version was already read and hashed by an earlier check, so a changed file is not
        // read again each time.
        now.hash = seen.hash;
        state = now.hash == known.hash ? DiskState::Unchanged : DiskState::Changed;
    } else {
        // Touched or rewritten: only the bytes tell whether it is another text.
        QByteArray bytes;
        QString ignored;
        DiskStamp read;
        // The marker has 10 bytes and an MD5 hash 16, so it never equals a real hash and an
        // unreadable file counts as changed.
        now.hash = readRegularFile(path, &bytes, &ignored, &read) ? read.hash
                                                                  : QByteArrayLiteral("unreadable");
        state = now.hash == known.hash ? DiskState::Unchanged : DiskState::Changed;
        // Same bytes under new metadata, as after a touch: known takes the new stamp, so the next
        // check needs no read.
        if (state == DiskState::Unchanged)
            known = now;
    }
    // A choice to keep the edits was about the version the user saw; a newer one asks again.
    if (overwriteAccepted && (now.exists != accepted.exists || now.hash != accepted.hash))
        overwriteAccepted = false;
    // Counts changes of content or existence, not of metadata alone. It has to run before seen is
    // overwritten.
    if (now.exists != seen.exists || now.hash != seen.hash)
        ++seenVersion;
    seen = now;
    diskState = state;
    qCDebug(lcDocument) << "disk state of" << path << int(state);
    return state;
}

// Accepts the version found by the last check, not whatever is on disk now. If checkDisk() later
// finds another one, the acceptance lapses and save() refuses again.
void CXDocument::keepEditsOverDisk()
{
    overwriteAccepted = true;
    accepted = seen;
}

CXDocument::SaveResult CXDocument::save(bool force)
{
    if (!isModified())
        return {SaveOutcome::NothingToSave, QString()};
    if (!isWritable())
        return {SaveOutcome::ReadOnly,
                tr("%1 is open read-only: %2.").arg(path, readOnlyReasonText)};

    // Runs even when forced, because the state also decides below whether the permissions are
    // restored.
    const DiskState state = checkDisk();
    if (!force && !overwriteAccepted) {
        if (state == DiskState::Changed)
            return {
                SaveOutcome::ChangedOnDisk,
                tr("%1 was not saved: another program changed it since it was opened.").arg(path)};
        if (state == DiskState::Missing)
            return {SaveOutcome::MissingOnDisk,
                    tr("%1 was not saved: the file was deleted or moved away.").arg(path)};
    }

    const QByteArray bytes = contentBytes();
    const QFileInfo info(path);
    // Written next to the file and renamed over it; only where its directory cannot take a
    // new file is the file overwritten in place.
    const QString target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    QSaveFile file(path);
    file.setDirectWriteFallback(!QFileInfo(QFileInfo(target).absolutePath()).isWritable());
    // Cleared so that an error left by an earlier call is not reported, and copied after each step
    // before another call can overwrite it.
    errno = 0;
    bool saved = file.open(QIODevice::WriteOnly);
    int error = errno;
    if (saved) {
        // A short write counts as a failure. The new content takes the file's place only in
        // commit().
        saved = file.write(bytes) == bytes.size();
        error = errno;
    }
    if (saved) {
        saved = file.commit();
        error = errno;
    }
    // The text stays modified and known stays as it was, so the save can be tried again.
    if (!saved) {
        const QString reason = reasonFor(file.errorString(), error);
        if (file.isOpen())
            file.cancelWriting();
        return {SaveOutcome::Failed, tr("Could not save %1: %2").arg(path, reason)};
    }
    // A file brought back gets the permissions it had.
    if (state == DiskState::Missing)
        QFile::setPermissions(path, permissions);

    // The save gave the path new metadata and new content. With the old stamp and hash, the next
    // checkDisk() would report this very save as a change by another program.
    known = stampOf(path);
    known.hash = hashOf(bytes);
    seen = known;
    diskState = DiskState::Unchanged;
    overwriteAccepted = false;
    // Comes after the stamps are updated, since it emits modificationChanged and listeners may ask
    // for the state.
    text->setModified(false);
    qCDebug(lcDocument) << "saved" << path;
    return {SaveOutcome::Saved, tr("Saved %1").arg(path)};
}

// A failed read leaves text, stamps and undo history untouched. A successful one replaces unsaved
// edits too, but as an undoable step.
bool CXDocument::reload(QString *problem)
{
    QByteArray bytes;
    QString why;
    DiskStamp stamp;
    if (!readRegularFile(path, &bytes, &why, &stamp)) {
        if (problem)
            *problem = tr("%1 was not reloaded: %2.").arg(path, why);
        return false;
    }
    adopt(bytes, stamp, true);
    return true;
}

// Moves nothing on disk: it expects the file to be at newPath already. The new stamp lacks a hash,
// so the one of the loaded text is carried over for checkDisk() to compare with.
void CXDocument::setFilePath(const QString &newPath)
{
    if (newPath == path)
        return;
    path = newPath;
    canonicalPath = canonicalPathOf(path);
    // The same file under its new name: what is on disk is still what was loaded.
    const QByteArray hash = known.hash;
    known = stampOf(path);
    known.hash = hash;
    seen = known;
    emit filePathChanged(path);
}

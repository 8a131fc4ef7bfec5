/*
 * Keeps a file's text in memory together with what is needed to write the same bytes back: byte
 * order mark, line ends, file mode and stamps. Loading and reloading both go through adopt() and
 * setText(), which make the document read-only when its bytes would not survive the round trip or
 * the path cannot be written. Two stamps track the disk: known is the version the text belongs to,
 * seen the one found at the last check. Saving checks the disk first and then tells the writer
 * which version to expect there.
 */
#include "cxdocument.h"

#include "cxbytes.h"
#include "highlighter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPlainTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcDocument, "corvex.document", QtWarningMsg)

namespace {
const QByteArray byteOrderMark("\xEF\xBB\xBF");
} // namespace

CXDocument::CXDocument(QObject *parent) : QObject(parent), text(new QTextDocument(this))
{
    // A plain-text editor can only show a document that has this kind of layout.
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

// The canonical path is empty when the file does not exist, so the cleaned absolute path stands
// in, with symbolic links unresolved.
QString CXDocument::canonicalPathOf(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

// Makes the given bytes the version the text belongs to. The path must be set before, because
// setText() uses it for the indentation and the write check.
void CXDocument::adopt(const QByteArray &bytes, const CXFileStamp &stamp, bool keepUndo)
{
    if (stamp.exists)
        fileMode = stamp.mode;
    setText(bytes, keepUndo);
    known = stamp;
    seen = known;
    diskState = DiskState::Unchanged;
    overwriteAccepted = false;
}

// Besides decoding, this records the byte order mark and the line-end style that contentBytes()
// relies on, so it has to run before any comparison with the original bytes. An empty result means
// no problem was found.
QString CXDocument::decodingProblem(const QByteArray &bytes, QString *decoded)
{
    QByteArray content = CXBytes::beforeFirstNul(bytes);
    const bool hasNul = content.size() != bytes.size();
    hasByteOrderMark = content.startsWith(byteOrderMark);
    if (hasByteOrderMark)
        content.remove(0, byteOrderMark.size());
    *decoded = QString::fromUtf8(content);
    const int crLfCount = decoded->count(QLatin1String("\r\n"));
    // True only if every CR and LF belongs to a pair. "a\r\nb\r\n" counts 2, 2 and 2 and
    // qualifies; "a\r\nb\n" has one pair but two LFs, so it does not, and setText() then finds
    // that its bytes would not be reproduced.
    usesCrLf = crLfCount > 0 && crLfCount == decoded->count(QLatin1Char('\r')) &&
               crLfCount == decoded->count(QLatin1Char('\n'));
    if (hasNul)
        return tr("it contains a NUL byte");
    // Invalid bytes decode to the replacement character, which encodes to other bytes than the
    // original ones.
    if (decoded->toUtf8() != content)
        return tr("it is not valid UTF-8");
    return QString();
}

void CXDocument::setText(const QByteArray &bytes, bool keepUndo)
{
    QString decoded;
    QString reason = decodingProblem(bytes, &decoded);
    indent = CXIndentStyle::forFile(path, decoded);
    // Replacing the text through a cursor in one edit block keeps the undo history, so a single
    // undo brings back the text from before the reload.
    if (keepUndo) {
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
    // Compares the real output with the input, so it needs both the inserted text and the flags
    // set while decoding. The first reason found is the one kept.
    if (reason.isEmpty() && contentBytes() != bytes)
        reason = tr("its line ends or characters would not be saved exactly");
    if (reason.isEmpty())
        reason = CXFileWriter::writeProblem(path);
    const bool wasReadOnly = !readOnlyReasonText.isEmpty();
    readOnlyReasonText = reason;
    // The insertion above counts as an edit, although the text now matches the disk.
    text->setModified(false);
    // Signals only a switch between writable and read-only, not a mere change of reason.
    if (wasReadOnly != !readOnlyReasonText.isEmpty())
        emit readOnlyChanged(!readOnlyReasonText.isEmpty());
}

std::unique_ptr<CXDocument> CXDocument::load(const QString &path, QString *problem)
{
    QByteArray bytes;
    QString why;
    CXFileStamp stamp;
    if (!CXFileWriter::readRegularFile(path, maximumFileSize, &bytes, &why, &stamp)) {
        if (problem)
            *problem = tr("%1 was not opened: %2.").arg(path, why);
        return nullptr;
    }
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
    content.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    content.replace(QChar::LineSeparator, QLatin1Char('\n'));
    // Runs after all separators have become LF, so that each line end turns into exactly one CR LF
    // pair.
    if (usesCrLf)
        content.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    QByteArray bytes = content.toUtf8();
    if (hasByteOrderMark)
        bytes.prepend(byteOrderMark);
    return bytes;
}

// Goes from cheap to costly: a status equal to known or seen reuses that stamp's hash, and only an
// unfamiliar status makes it read the file. A file that stays changed is therefore not read again
// at each check.
CXDocument::DiskState CXDocument::checkDisk()
{
    CXFileStamp now = CXFileStamp::of(path);
    DiskState state = DiskState::Unchanged;
    if (!now.exists || !now.regular) {
        // A directory or a FIFO in its place is no version of the file: it is gone.
        state = DiskState::Missing;
        now = CXFileStamp();
    } else if (now.sameStatusAs(known)) {
        now.hash = known.hash;
    } else if (now.sameStatusAs(seen) && !seen.hash.isEmpty()) {
        now.hash = seen.hash;
        state = now.hash == known.hash ? DiskState::Unchanged : DiskState::Changed;
    } else {
        // Touched or rewritten: only the bytes tell whether it is another text.
        QByteArray bytes;
        QString ignored;
        CXFileStamp read;
        // A failed read gets a fixed marker for a hash. It differs from the hash of the loaded
        // text, so the file counts as changed, and repeated failures count as one version.
        now.hash = CXFileWriter::readRegularFile(path, maximumFileSize, &bytes, &ignored, &read)
                       ? read.hash
                       : QByteArrayLiteral("unreadable");
        state = now.hash == known.hash ? DiskState::Unchanged : DiskState::Changed;
        // Only the status differs, so taking it over lets the next check skip the read.
        if (state == DiskState::Unchanged)
            known = now;
    }
    // A choice to keep the edits was about the version the user saw; a newer one asks again.
    if (overwriteAccepted && (now.exists != accepted.exists || now.hash != accepted.hash))
        overwriteAccepted = false;
    // Counts versions, not checks: a file that was touched but holds the same bytes leaves the
    // number alone.
    if (now.exists != seen.exists || now.hash != seen.hash)
        ++seenVersion;
    seen = now;
    diskState = state;
    qCDebug(lcDocument) << "disk state of" << path << int(state);
    return state;
}

// Accepts the version found by the last check, which may be older than what is on disk by now.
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

    // Must come before the test below, because it withdraws an acceptance that was given for
    // another version.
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

    // What is on disk now must be what the user decided about: the version loaded or saved,
    // or the one they chose to write over; a forced save writes over whatever is there.
    std::optional<CXFileStamp> expected;
    if (!force)
        expected = overwriteAccepted ? accepted : known;
    const QByteArray bytes = contentBytes();
    const CXFileWriter::Result written = CXFileWriter::write(path, bytes, expected, fileMode);
    // The file can still change between the check and the write, so the writer's outcome is mapped
    // to the same answers. A forced save reports such outcomes as a plain failure.
    if (!written.ok()) {
        if (written.outcome == CXFileWriter::Outcome::Changed && !force)
            return {
                SaveOutcome::ChangedOnDisk,
                tr("%1 was not saved: another program changed it since it was opened.").arg(path)};
        if (written.outcome == CXFileWriter::Outcome::Missing && !force)
            return {SaveOutcome::MissingOnDisk,
                    tr("%1 was not saved: the file was deleted or moved away.").arg(path)};
        return {SaveOutcome::Failed, tr("Could not save %1: %2").arg(path, written.reason)};
    }

    // The stamp of the written file becomes the new baseline, and it is set before the modified
    // flag is cleared, so listeners to that signal find the new state.
    known = written.stamp;
    seen = known;
    diskState = DiskState::Unchanged;
    overwriteAccepted = false;
    text->setModified(false);
    qCDebug(lcDocument) << "saved" << path;
    return {SaveOutcome::Saved, tr("Saved %1").arg(path)};
}

// On failure the text and stamps stay as they were. On success unsaved edits are replaced but can
// be reached by undo.
bool CXDocument::reload(QString *problem)
{
    QByteArray bytes;
    QString why;
    CXFileStamp stamp;
    if (!CXFileWriter::readRegularFile(path, maximumFileSize, &bytes, &why, &stamp)) {
        if (problem)
            *problem = tr("%1 was not reloaded: %2.").arg(path, why);
        return false;
    }
    adopt(bytes, stamp, true);
    return true;
}

// For a file that has already been moved: its status is taken at the new path, but its bytes are
// not read.
void CXDocument::setFilePath(const QString &newPath)
{
    if (newPath == path)
        return;
    path = newPath;
    canonicalPath = canonicalPathOf(path);
    // The same file under its new name: what is on disk is still what was loaded.
    const QByteArray hash = known.hash;
    known = CXFileStamp::of(path);
    known.hash = hash;
    seen = known;
    // Another folder may have other indentation settings.
    indent = CXIndentStyle::forFile(path, text->toPlainText());
    // Comes last, so that listeners find paths, stamps and indentation already updated.
    emit filePathChanged(path);
}

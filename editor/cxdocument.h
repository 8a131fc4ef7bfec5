#ifndef CXDOCUMENT_H
#define CXDOCUMENT_H

#include "cxfilewriter.h"
#include "cxindentstyle.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class Highlighter;
class QTextDocument;

// One source file open in the editor: its text (with its highlighter and undo history),
// the rules that keep its bytes as they were, and what is known of the file on disk.
//
// Loading takes regular files only (never blocking on a FIFO or a device) up to the size
// limit; a file whose bytes would not survive a save unchanged (a NUL byte, invalid UTF-8,
// mixed line ends) or that may not be written is read-only. Saving writes atomically and
// keeps line ends, byte-order mark and permissions, and never overwrites what another
// program wrote since the load or the last save unless the caller says so.
class CXDocument : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 maximumFileSize = 524288;

    enum class DiskState {
        Unchanged, // the file on disk holds what was loaded or last saved
        Changed,   // another program wrote it since
        Missing,   // deleted or moved away
    };

    enum class SaveOutcome {
        Saved,
        NothingToSave, // no unsaved edits
        ReadOnly,      // never written back (see readOnlyReason())
        ChangedOnDisk, // refused: the file changed on disk since it was loaded
        MissingOnDisk, // refused: the file is gone; saving would bring it back
        Failed,        // the system refused; the message gives its reason
    };

    struct SaveResult
    {
        SaveOutcome outcome = SaveOutcome::Failed;
        QString message;
        bool ok() const
        {
            return outcome == SaveOutcome::Saved || outcome == SaveOutcome::NothingToSave;
        }
    };

    explicit CXDocument(QObject *parent = nullptr);
    ~CXDocument() override;

    // Reads path into a new document. On failure problem tells why, for the user.
    static std::unique_ptr<CXDocument> load(const QString &path, QString *problem);

    QString filePath() const { return path; }
    QString fileName() const;
    // The path the document is known by: symbolic links resolved, so that two names of one
    // file are one document.
    QString canonicalFilePath() const { return canonicalPath; }
    // A path with symbolic links resolved, or only cleaned when the file does not exist.
    static QString canonicalPathOf(const QString &path);
    QTextDocument *textDocument() const { return text; }
    Highlighter *syntaxHighlighter() const { return highlighter; }

    bool isModified() const;
    bool isWritable() const { return readOnlyReasonText.isEmpty(); }
    QString readOnlyReason() const { return readOnlyReasonText; }
    // How the file is indented, from the project's settings or its own text.
    CXIndentStyle indentStyle() const { return indent; }
    // The bytes a save would write.
    QByteArray contentBytes() const;

    // What the file on disk holds compared with what was loaded or last saved. Reads the
    // file only when its size, time or identity changed.
    DiskState checkDisk();
    DiskState lastDiskState() const { return diskState; }
    // Counts the versions of the file seen on disk by checkDisk() (a change of its bytes or
    // of its presence), so that each is reported once.
    int diskVersion() const { return seenVersion; }
    // The user has seen the change on disk (or the file's removal) and keeps the edits: the
    // next save writes them over it, or brings the file back.
    void keepEditsOverDisk();
    bool keepsEditsOverDisk() const { return overwriteAccepted; }

    // Writes the text if it has unsaved edits. Unless force, a file that changed on disk or
    // went missing since it was loaded is not written (ChangedOnDisk, MissingOnDisk).
    SaveResult save(bool force = false);
    // Loads the file again from disk as one undoable step; the document is unmodified
    // afterwards. On failure the text stays as it was and problem says why.
    bool reload(QString *problem);

    // The file was renamed or moved by the editor itself.
    void setFilePath(const QString &newPath);

signals:
    void modificationChanged(bool modified);
    void filePathChanged(const QString &path);
    void readOnlyChanged(bool readOnly);

private:
    // Takes bytes read from the file as the document's text and as what is on disk.
    void adopt(const QByteArray &bytes, const CXFileStamp &stamp, bool keepUndo);
    void setText(const QByteArray &bytes, bool keepUndo);
    QString decodingProblem(const QByteArray &bytes, QString *text);

    QString path;
    QString canonicalPath;
    QTextDocument *text = nullptr;
    Highlighter *highlighter = nullptr;
    QString readOnlyReasonText;
    bool usesCrLf = false;
    bool hasByteOrderMark = false;
    // The file's permission bits, for a file brought back after it went away.
    unsigned int fileMode = 0644;
    // The file as it was loaded or last saved, as last seen on disk, and as it was when the
    // user chose to keep the edits over it.
    CXFileStamp known;
    CXFileStamp seen;
    CXFileStamp accepted;
    DiskState diskState = DiskState::Unchanged;
    int seenVersion = 0;
    bool overwriteAccepted = false;
    CXIndentStyle indent;
};

#endif // CXDOCUMENT_H

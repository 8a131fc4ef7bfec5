#ifndef CXTEXTREPLACEINFILES_H
#define CXTEXTREPLACEINFILES_H

#include "cxlist.h"
#include "cxtextsearchoptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class CXTextSearchInFilesMatch;
class QTextDocument;

// One line a replacement changes.
struct CXTextLineChange
{
    int lineNumber = 0; // 1-based
    QString before;
    QString after;
    int replacementCount = 0;
};

// The changes to one file, on disk or in the editor's open document of it.
struct CXTextFileChange
{
    // Absolute and clean, a name that is not UTF-8 as CXNativePath::fromNative has it;
    // displayPath is relative to the project, with U+FFFD for such a name's bad bytes.
    QString filePath;
    QString displayPath;
    bool inOpenDocument = false;
    QVector<CXTextLineChange> lines;
    int replacementCount = 0;
    // For a file on disk: its bytes when the plan was made, and the bytes it gets.
    QByteArray originalBytes;
    QByteArray replacedBytes;
};

struct CXTextSkippedFile
{
    QString filePath;
    QString displayPath;
    // Why, for the user: "it is a binary file".
    QString reason;
};

// What a replacement would change, for the preview; nothing is changed yet.
struct CXTextReplacementPlan
{
    QString projectDirectory;
    // Set when nothing can be planned: the pattern or the replacement cannot be used.
    QString errorMessage;
    QVector<CXTextFileChange> files;
    QVector<CXTextSkippedFile> skippedFiles;

    int replacementCount() const;
    int lineCount() const;
};

struct CXTextReplacementResult
{
    int replacementCount = 0;
    // Rewritten on disk, and changed in their open documents (not saved).
    QStringList writtenFiles;
    QStringList changedDocuments;
    // Those of the plan and those that could not be changed when it was applied.
    QVector<CXTextSkippedFile> skippedFiles;

    int fileCount() const { return writtenFiles.size() + changedDocuments.size(); }
};

// Replace in files: applies a replacement to the lines a search listed. plan() reads the
// files and shows what would change; apply() changes exactly that, or skips a file that
// changed in between. Only files inside the project are touched. A file on disk is
// rewritten atomically (a new file renamed over it) with its line ends, byte-order mark
// and permissions; a file that may not be written (checked before, as the rename would
// replace it anyway), a binary file and one that is not UTF-8 text are skipped and named.
//
// A file the editor has open is changed in its document instead, as one undo step, so
// that the editor's text and the disk never disagree behind the user's back. Which files
// are open is the caller's to say: the open-document lookup gets the absolute clean path
// of a file and returns its open document, or nullptr when the file is not open (or open
// in a way that must not be edited, such as read-only). Without a lookup every file is
// changed on disk.
class CXTextReplaceInFiles
{
public:
    using OpenDocumentLookup = std::function<QTextDocument *(const QString &filePath)>;

    // Larger files are skipped rather than read whole.
    static constexpr qint64 maximumFileSize = qint64(64) * 1024 * 1024;

    void setOpenDocumentLookup(OpenDocumentLookup lookup);

    // The lines of matches, in the files as they are now, with every match of the search
    // (searchText read with options, as the search tool read it) replaced in them.
    CXTextReplacementPlan plan(const QString &projectDirectory,
                               const CXList<CXTextSearchInFilesMatch> &matches,
                               const QByteArray &searchText, const CXTextSearchOptions &options,
                               const QString &replacement) const;
    CXTextReplacementResult apply(const CXTextReplacementPlan &plan) const;

    // Puts the changed lines into document as one undo step; a line keeps the parts that
    // the change leaves as they are (and the cursor in them).
    static void applyToDocument(QTextDocument *document, const QVector<CXTextLineChange> &lines);

private:
    OpenDocumentLookup openDocument;
};

#endif // CXTEXTREPLACEINFILES_H

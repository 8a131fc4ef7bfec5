/*
 * Keeps the current document, saves and reloads documents, and holds the stack of places for Back.
 * A save is first tried without force; when the disk copy differs or is gone, the user's answer
 * decides between a forced save, the disk's version and giving up. Results travel as signals,
 * while the return value tells the caller whether to go on. saveAll() builds on save(), and the
 * discard branch of save() on reload() or on closing the document.
 */
#include "cxeditorsession.h"
#include "cxtrace.h"

#include "cxdocument.h"
#include "cxopendocuments.h"
#include "cxquestions.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcEditorSession, "corvex.editor.session", QtWarningMsg)

namespace {
// Back keeps the most recent places of a long walk.
constexpr int maximumPlaces = 100;

// The texts are the window's: the questions are asked over it.
QString windowText(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}
} // namespace

CXEditorSession::CXEditorSession(QObject *parent)
    : QObject(parent), documents(new CXOpenDocuments(this))
{
    // Lets go of the document before it closes, so that neither current nor a listener is left
    // with a pointer to a deleted one.
    connect(documents, &CXOpenDocuments::documentAboutToClose, this, [this](CXDocument *closing) {
        if (closing == current)
            setCurrentDocument(nullptr);
    });
}

CXEditorSession::~CXEditorSession() = default;

void CXEditorSession::setCurrentDocument(CXDocument *document)
{
    // Setting the same document again emits nothing, which also ends the loop when a listener
    // calls back with the document it was just given.
    if (document == current)
        return;
    current = document;
    emit currentDocumentChanged(current);
}

QString CXEditorSession::currentFilePath() const
{
    return current ? current->filePath() : QString();
}

bool CXEditorSession::save(CXDocument *document)
{
    if (!document)
        return true;
    // The first try does not force. If the disk copy changed or is missing, it comes back with
    // that outcome, and the question below follows.
    CXDocument::SaveResult result = document->save();
    const QString path = document->filePath();
    switch (result.outcome) {
    // Nothing was written, so there is no documentSaved(), but nothing stands in the caller's way
    // either.
    case CXDocument::SaveOutcome::NothingToSave:
    case CXDocument::SaveOutcome::ReadOnly:
        return true;
    case CXDocument::SaveOutcome::ChangedOnDisk:
    case CXDocument::SaveOutcome::MissingOnDisk: {
        // Save writes over what is on disk (or brings the file back); Discard takes the
        // disk's side: the new text, or no file.
        const bool missing = result.outcome == CXDocument::SaveOutcome::MissingOnDisk;
        CXQuestion question;
        if (missing) {
            question.title = windowText("File Deleted on Disk");
            question.text =
                windowText("%1 was deleted or moved away on disk.\n\nSave it again where it "
                           "was, discard your edits (the file is closed) or cancel?")
                    .arg(path);
            question.answers = {{CXQuestion::Answer::Save, windowText("Save Again")},
                                {CXQuestion::Answer::Discard, windowText("Discard")},
                                {CXQuestion::Answer::Cancel, windowText("Cancel")}};
        } else {
            question.title = windowText("File Changed on Disk");
            question.text =
                windowText("%1 was changed on disk by another program since it was opened."
                           "\n\nOverwrite it with your version, reload it (your unsaved "
                           "edits are lost) or cancel?")
                    .arg(path);
            question.answers = {{CXQuestion::Answer::Save, windowText("Overwrite")},
                                {CXQuestion::Answer::Discard, windowText("Reload")},
                                {CXQuestion::Answer::Cancel, windowText("Cancel")}};
        }
        question.defaultAnswer = CXQuestion::Answer::Cancel;
        // Without an asker the answer is None, which takes the same way as Cancel below: the
        // message is reported and the save refused.
        const CXQuestion::Answer answer = asker ? asker->ask(question) : CXQuestion::Answer::None;
        if (answer == CXQuestion::Answer::Discard) {
            if (missing)
                documents->close(document);
            else
                reload(document);
            return true;
        }
        if (answer != CXQuestion::Answer::Save) {
            emit problemReported(result.message);
            return false;
        }
        // The user agreed to write over the disk's state, so this save is forced. Its result
        // replaces the first one and is judged after the switch.
        result = document->save(true);
        break;
    }
    case CXDocument::SaveOutcome::Saved:
    case CXDocument::SaveOutcome::Failed:
        break;
    }
    // Reached by the plain and the forced save alike; an outcome other than Saved counts as a
    // failure here.
    if (result.outcome != CXDocument::SaveOutcome::Saved) {
        emit problemReported(result.message);
        return false;
    }
    qCDebug(lcTrace) << "Changes to file saved " << path;
    emit documentSaved(document, result.message);
    return true;
}

bool CXEditorSession::saveAll()
{
    for (CXDocument *document : documents->modifiedDocuments()) {
        // Read-only documents are passed over, so one with edits cannot block a build. When a save
        // is refused, the documents written before it stay written.
        if (document->isWritable() && !save(document))
            return false;
    }
    return true;
}

bool CXEditorSession::reload(CXDocument *document)
{
    QString problem;
    // Sent before the text is replaced, while listeners can still read the old state. After a
    // failure only problemReported() follows, so a listener must not count on documentReloaded().
    emit documentAboutToReload(document);
    if (!document->reload(&problem)) {
        emit problemReported(problem);
        return false;
    }
    qCDebug(lcEditorSession) << "reloaded" << document->filePath();
    emit documentReloaded(document);
    return true;
}

void CXEditorSession::rememberPlace(const CXLocation &place)
{
    // An invalid location would make Back jump nowhere.
    if (!place.isValid())
        return;
    places.append(place);
    // The oldest place goes first: adding the 101st leaves places 2 to 101.
    if (places.size() > maximumPlaces)
        places.removeFirst();
}

void CXEditorSession::forgetLastPlace()
{
    if (!places.isEmpty())
        places.removeLast();
}

std::optional<CXLocation> CXEditorSession::takeLastPlace()
{
    // takeLast() must not be called on an empty vector, so an empty history is answered with no
    // value.
    if (places.isEmpty())
        return std::nullopt;
    return places.takeLast();
}

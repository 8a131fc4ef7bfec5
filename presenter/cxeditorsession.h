#ifndef CXEDITORSESSION_H
#define CXEDITORSESSION_H

#include "cxlocation.h"

#include <QObject>
#include <QString>
#include <QVector>
#include <optional>

class CXDocument;
class CXOpenDocuments;
class CXQuestions;

// The files open in the editor and what is done with them outside the window: which one
// is current, saving (one or all, asking when a file changed or went away on disk), and
// where Back goes. The window shows the documents and tells the session which one it
// shows; it keeps no copy of that state.
class CXEditorSession : public QObject
{
    Q_OBJECT

public:
    explicit CXEditorSession(QObject *parent = nullptr);
    ~CXEditorSession() override;

    CXOpenDocuments *openDocuments() const { return documents; }
    // Asks about files changed on disk while saving; without it such a save is refused.
    void setQuestions(CXQuestions *questions) { asker = questions; }

    CXDocument *currentDocument() const { return current; }
    void setCurrentDocument(CXDocument *document);
    // The current file's path; empty while none is open.
    QString currentFilePath() const;

    // Writes the document if it has unsaved edits. When the file changed or went away on
    // disk the user chooses: write over it (or bring it back), take the disk's side (reload,
    // or close the document), or cancel. True when it is safe to go on.
    bool save(CXDocument *document);
    // Every changed document, as Save All does, before a command that reads the files from
    // disk (a build, a run, Perform Diagnostics). False at the first that is not saved.
    bool saveAll();
    // Loads the document again from disk; false (with a problem reported) when it cannot be.
    bool reload(CXDocument *document);

    // Back: the places left by jumps, newest last.
    void rememberPlace(const CXLocation &place);
    void forgetLastPlace();
    std::optional<CXLocation> takeLastPlace();

signals:
    void currentDocumentChanged(CXDocument *document);
    // A save wrote the document (message: for a short note in the status bar).
    void documentSaved(CXDocument *document, const QString &message);
    void documentAboutToReload(CXDocument *document);
    void documentReloaded(CXDocument *document);
    // Something could not be done; the message says what and why.
    void problemReported(const QString &message);

private:
    CXOpenDocuments *documents = nullptr;
    CXDocument *current = nullptr;
    CXQuestions *asker = nullptr;
    QVector<CXLocation> places;
};

#endif // CXEDITORSESSION_H

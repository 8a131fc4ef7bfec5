#ifndef CXCLANGDSERVICE_H
#define CXCLANGDSERVICE_H

#include "cxcodediagnostic.h"
#include "cxcompletionitem.h"
#include "cxlineassembler.h"
#include "cxlocation.h"
#include "cxlspclient.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class CXGuardedProcess;

// Code intelligence for one project from clangd: live diagnostics of the open documents,
// definitions, references, hover texts, completions and clangd's header/source switch.
//
// clangd runs as a guarded child with the project's compile database (the build
// directory's compile_commands.json, as it is) and a background index. Nothing here waits
// for it: requests return an id at once and their outcome comes as a signal, exactly one
// per request (a result, or requestFailed). Requests and documents given while clangd
// starts wait for it. A clangd that ends by itself is started again with the open
// documents, up to four starts within a minute; without clangd everything is off and
// statusMessage says so once.
//
// Positions are one-based lines and one-based columns in UTF-16 code units, which is
// QTextBlock's positionInBlock() + 1 (see CXTextRange).
class CXClangdService : public QObject
{
    Q_OBJECT

public:
    enum class State {
        // No project.
        Off,
        // No clangd on PATH.
        Unavailable,
        // The project has no compile database yet; compileDatabaseReady() goes on.
        WaitingForCompileDatabase,
        Starting,
        Running,
        // clangd failed for good (it kept crashing, could not start, or misbehaved).
        Failed
    };
    Q_ENUM(State)

    static constexpr int defaultChangeDelay = 300;
    static constexpr int restartWindow = 60000;
    static constexpr int maximumStartsInWindow = 4;
    // How long a clangd that was asked to shut down may take before it is stopped. clangd
    // finishes indexing the standard library before it exits, which takes seconds; that
    // wait is in the background, except when the service itself goes.
    static constexpr int shutdownGrace = 5000;
    static constexpr int closingGrace = 1000;

    explicit CXClangdService(QObject *parent = nullptr);
    // Shuts clangd down (bounded by closingGrace), so that none outlives the service.
    ~CXClangdService() override;
    CXClangdService(const CXClangdService &) = delete;
    CXClangdService &operator=(const CXClangdService &) = delete;

    // "clangd-16", else "clangd", as found on PATH; empty when there is neither.
    static QString findClangd();
    // <project>/cmake-build-debug.
    static QString defaultBuildDirectory(const QString &projectDirectory);
    static QString compileDatabasePath(const QString &buildDirectory);
    // C, C++ and Objective-C sources and headers, by suffix.
    static bool isSourceFile(const QString &filePath);
    static QStringList clangdArguments(const QString &buildDirectory);

    // Starts code intelligence for a project, ending that of the previous one. An empty
    // buildDirectory is the default one. Without a compile database the service waits
    // (compileDatabaseMissing) until compileDatabaseReady().
    void start(const QString &projectDirectory, const QString &buildDirectory = QString());
    // The configure step that compileDatabaseMissing asked for has ended, whether or not it
    // made a database (clangd then guesses the flags).
    void compileDatabaseReady();
    // Shuts clangd down in the background and forgets the documents.
    void stop();

    State state() const { return currentState; }
    // Documents and requests are taken (Starting, Running, or waiting for the database).
    bool isActive() const;
    QString projectDirectory() const { return project; }
    QString buildDirectory() const { return build; }
    bool needsCompileDatabase() const;
    // clangd's process id while it runs, else 0.
    qint64 clangdProcessId() const;

    // The text is the editor's, saved or not; it is sent to clangd, never written to disk.
    // openDocument returns false for what is no C/C++ source or while the service is off.
    bool openDocument(const QString &filePath, const QString &text);
    // Sent about changeDelay after the last change (or at once before a request on it).
    void changeDocument(const QString &filePath, const QString &text);
    void closeDocument(const QString &filePath);
    bool isDocumentOpen(const QString &filePath) const;
    QStringList openDocuments() const;
    // The latest diagnostics clangd published for an open document.
    QList<CXCodeDiagnostic> diagnostics(const QString &filePath) const;

    // Each returns the request's id, or 0 when it cannot be made (service off, document not
    // open); the outcome comes as the matching signal or as requestFailed. Requests at a
    // position need the document open. A reply to a definition, references or hover
    // request for a document that changed since is dropped (requestFailed); completion
    // replies are delivered anyway, for the caller to filter by what was typed since.
    int requestDefinition(const QString &filePath, int line, int column);
    int requestReferences(const QString &filePath, int line, int column);
    int requestHover(const QString &filePath, int line, int column);
    int requestCompletion(const QString &filePath, int line, int column);
    int requestSwitchSourceHeader(const QString &filePath);
    // Gives up on a request; no signal follows for it.
    void cancelRequest(int requestId);

    void setChangeDelay(int milliseconds);
    void setRequestTimeout(int milliseconds);
    // How long a clangd asked to shut down may take before it is stopped (shutdownGrace
    // unless set).
    void setShutdownGrace(int milliseconds);
    // The clock that the starts within restartWindow are counted by, in milliseconds; a
    // steady clock from the service's creation unless set (or set to none).
    void setClock(std::function<qint64()> milliseconds);

signals:
    void stateChanged(CXClangdService::State state);
    // For the status bar: clangd is missing, crashed, was restarted or was given up on.
    void statusMessage(const QString &message);
    // The project has no compile_commands.json in buildDirectory; the caller runs the
    // configure step and then calls compileDatabaseReady().
    void compileDatabaseMissing(const QString &buildDirectory);
    void diagnosticsChanged(const QString &filePath, const QList<CXCodeDiagnostic> &diagnostics);
    void definitionFound(int requestId, const QList<CXLocation> &locations);
    void referencesFound(int requestId, const QList<CXLocation> &locations);
    // Plain text; empty when there is nothing to show there.
    void hoverFound(int requestId, const QString &text);
    void completionFound(int requestId, const QList<CXCompletionItem> &items, bool incomplete);
    // Empty when the file has no counterpart.
    void switchSourceHeaderFound(int requestId, const QString &filePath);
    void requestFailed(int requestId, const QString &reason);

private:
    struct Document
    {
        QString text;
        QString languageId;
        // The version of text, and the one clangd has.
        int version = 1;
        int sentVersion = 0;
    };
    using ResultHandler = std::function<void(const CXLspReply &)>;

    void setState(State state);
    void launch();
    void sessionInitialized(const CXLspReply &reply);
    void processFinished(CXGuardedProcess *finished);
    void processFailedToStart(CXGuardedProcess *failed);
    void readStandardError();
    // Asks a clangd to shut down and stops it after the shutdown grace; the process object
    // deletes itself when the tree has ended.
    void retire(CXGuardedProcess *old);
    void endSession();
    void giveUp(const QString &message);
    void clearDiagnostics();
    void flushChanges();
    void flushDocument(const QString &key);
    void sendOpen(const QString &key, Document &document);
    void publishDiagnostics(const std::any &value);
    void overLimit(qint64 size);
    int positionRequest(const QString &method, const QString &filePath, const QJsonObject &params,
                        const CXLspConverter &converter, bool dropWhenStale,
                        ResultHandler onResult);
    static QString documentKey(const QString &filePath);

    CXLspClient client;
    CXGuardedProcess *process = nullptr;
    CXLineAssembler errorLines{4096};
    QString program;
    QString project;
    QString build;
    State currentState = State::Off;
    QHash<QString, Document> documents;
    QHash<QString, QList<CXCodeDiagnostic>> published;
    QTimer changeTimer;
    int grace = shutdownGrace;
    QList<qint64> startTimes;
    QElapsedTimer elapsed;
    std::function<qint64()> clock;
};

#endif // CXCLANGDSERVICE_H

/*
 * Keeps one clangd process per project and speaks the language server protocol with it through the
 * client member. Bytes from the process go into the client, and its replies and notifications come
 * out as signals of the service. Each open document holds its newest text, a version raised by
 * every edit, and the version last sent, where 0 means the present process has yet to be told of
 * it. Edits wait for a timer, but a request sends its document's waiting text first. start() must
 * come before documents are opened. After an unexpected end the process is relaunched and the
 * documents reopened, until too many starts fall within the time window.
 */
#include "cxclangdservice.h"

#include "cxguardedprocess.h"
#include "cxlsplogging.h"
#include "cxlspmessagereader.h"
#include "cxlspprotocol.h"
#include "cxprojectpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>

namespace {
// Order is preference: findClangd() takes the first name that resolves, so plain clangd is used
// only where clangd-16 is absent.
const char *const programNames[] = {"clangd-16", "clangd"};

// The suffix is compared with its case, so "a.c" is C but "a.C" is C++. Headers, "h" included,
// count as C++ too.
QString languageIdFor(const QString &filePath)
{
    const QString suffix = QFileInfo(filePath).suffix();
    if (suffix == QLatin1String("c"))
        return QStringLiteral("c");
    if (suffix == QLatin1String("m"))
        return QStringLiteral("objective-c");
    if (suffix == QLatin1String("mm"))
        return QStringLiteral("objective-cpp");
    return QStringLiteral("cpp");
}

// Gives the reason passed on with requestFailed and by giveUp(). Only an error that clangd itself
// reported gets the "clangd: " prefix; a timeout or a stop passes on the message in the reply.
QString describeFailure(const CXLspReply &reply)
{
    switch (reply.status) {
    case CXLspReply::Status::Result:
        return QString();
    case CXLspReply::Status::Error:
        return QStringLiteral("clangd: ") + reply.errorMessage;
    case CXLspReply::Status::Stale:
        return QStringLiteral("the document changed before clangd answered");
    case CXLspReply::Status::TimedOut:
    case CXLspReply::Status::Stopped:
        return reply.errorMessage;
    }
    // Reached only for a status outside the cases above. Leaving out a default lets the compiler
    // warn when an enumerator is added.
    return reply.errorMessage;
}
} // namespace

CXClangdService::CXClangdService(QObject *parent) : QObject(parent)
{
    elapsed.start();
    // An empty function installs the default clock, which reads the elapsed timer started just
    // above.
    setClock(nullptr);
    changeTimer.setSingleShot(true);
    changeTimer.setInterval(defaultChangeDelay);
    connect(&changeTimer, &QTimer::timeout, this, &CXClangdService::flushChanges);
    // Tests for NotRunning rather than for Running because launch() has the client write its first
    // message while the process may still be starting; QProcess buffers it until then.
    connect(&client, &CXLspClient::bytesToSend, this, [this](const QByteArray &bytes) {
        if (process && process->state() != QProcess::NotRunning)
            process->write(bytes);
    });
    connect(&client, &CXLspClient::notificationReceived, this,
            [this](const QString &method, const std::any &value) {
                if (method == QLatin1String("textDocument/publishDiagnostics"))
                    publishDiagnostics(value);
            });
    connect(&client, &CXLspClient::overLimit, this, &CXClangdService::overLimit);
    // The converter's result travels in a std::any. It must hold the CXLspPublishedDiagnostics
    // that publishDiagnostics() casts to, or the notification is dropped without a word.
    client.setNotificationConverter(QStringLiteral("textDocument/publishDiagnostics"),
                                    [](const QJsonValue &params) -> std::any {
                                        return CXLspProtocol::diagnosticsFromParams(params);
                                    });
}

CXClangdService::~CXClangdService()
{
    // No handler may run into a service that is going.
    client.disconnect(this);
    // Unlike retire(), this waits: once the service is gone, no timer or signal of its own could
    // finish the job.
    if (process) {
        process->disconnect(this);
        if (process->state() == QProcess::Running) {
            // Framed here and written straight to the process, since the client's bytesToSend was
            // disconnected above.
            process->write(CXLspMessageReader::frame(
                CXLspProtocol::request(1, QStringLiteral("shutdown"), QJsonValue())));
            process->write(CXLspMessageReader::frame(
                CXLspProtocol::notification(QStringLiteral("exit"), QJsonValue())));
            process->closeWriteChannel();
            process->waitForFinished(closingGrace);
        }
        // Runs whether or not clangd ended within closingGrace, so the process object is deleted
        // only after its tree has been stopped.
        process->stopTreeAndWait();
        delete process;
        process = nullptr;
    }
    // Processes still retiring are children of the service; their destructors stop them.
}

// An empty result means that no name resolved; start() then ends in the Unavailable state.
QString CXClangdService::findClangd()
{
    for (const char *name : programNames) {
        QString path = CXGuardedProcess::resolveProgram(QLatin1String(name), QString());
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

QString CXClangdService::defaultBuildDirectory(const QString &projectDirectory)
{
    return CXProjectPaths::buildDirectoryPath(projectDirectory, QStringLiteral("Debug"));
}

// clangd looks for a file of exactly this name in the directory given by --compile-commands-dir.
QString CXClangdService::compileDatabasePath(const QString &buildDirectory)
{
    return QDir(buildDirectory).filePath(QStringLiteral("compile_commands.json"));
}

// Case does not matter here: "Main.CPP" has the suffix "CPP", which is looked up as "cpp". A file
// without a suffix is refused.
bool CXClangdService::isSourceFile(const QString &filePath)
{
    static const QSet<QString> suffixes{
        QStringLiteral("c"),   QStringLiteral("cc"),  QStringLiteral("cpp"), QStringLiteral("cxx"),
        QStringLiteral("c++"), QStringLiteral("h"),   QStringLiteral("hh"),  QStringLiteral("hpp"),
        QStringLiteral("hxx"), QStringLiteral("h++"), QStringLiteral("ipp"), QStringLiteral("inl"),
        QStringLiteral("tcc"), QStringLiteral("m"),   QStringLiteral("mm")};
    return suffixes.contains(QFileInfo(filePath).suffix().toLower());
}

QStringList CXClangdService::clangdArguments(const QString &buildDirectory)
{
    return {QStringLiteral("--compile-commands-dir=") + buildDirectory,
            QStringLiteral("--background-index"),
            // Plain labels: no bullet marks an item that brings an #include with it.
            QStringLiteral("--header-insertion-decorators=0"),
            // Preambles in memory: a killed clangd leaves no files behind in /tmp.
            QStringLiteral("--pch-storage=memory"), QStringLiteral("--log=error")};
}

// Waiting and starting count as active, so documents can be opened before clangd answers: their
// messages queue in the client until the session is set up.
bool CXClangdService::isActive() const
{
    return currentState == State::Starting || currentState == State::Running ||
           currentState == State::WaitingForCompileDatabase;
}

// False as well while no build directory is set, which is the case after stop().
bool CXClangdService::needsCompileDatabase() const
{
    return !build.isEmpty() && !QFileInfo::exists(compileDatabasePath(build));
}

qint64 CXClangdService::clangdProcessId() const
{
    return process ? process->programProcessId() : 0;
}

// The one spelling under which documents and published are indexed: "/p/src/../a.cpp" becomes
// "/p/a.cpp". Applying it to a key gives the same key, so public methods accept keys as well as
// paths. Symbolic links are not resolved, so two links to one file are two documents.
QString CXClangdService::documentKey(const QString &filePath)
{
    return QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
}

void CXClangdService::setState(State state)
{
    if (state == currentState)
        return;
    // Stored before the signal, so that a slot asking for the state sees the new one.
    currentState = state;
    emit stateChanged(state);
}

void CXClangdService::start(const QString &projectDirectory, const QString &buildDirectory)
{
    // Must come first, as stop() clears project and build. It also forgets all documents, so
    // callers have to open them again after a start.
    stop();
    project = QDir::cleanPath(QFileInfo(projectDirectory).absoluteFilePath());
    build = QDir::cleanPath(
        QFileInfo(buildDirectory.isEmpty() ? defaultBuildDirectory(project) : buildDirectory)
            .absoluteFilePath());
    // A start asked for by the caller gets the full allowance of restarts; earlier ends do not
    // count against it.
    startTimes.clear();
    program = findClangd();
    if (program.isEmpty()) {
        qCWarning(lcLsp) << "neither clangd-16 nor clangd is on PATH";
        setState(State::Unavailable);
        emit statusMessage(
            QStringLiteral("Code intelligence is off: clangd (clangd-16 or clangd) was not "
                           "found on PATH"));
        return;
    }
    if (needsCompileDatabase()) {
        // Set before the signal, so that a slot calling compileDatabaseReady() straight away is
        // not turned down by its state check.
        setState(State::WaitingForCompileDatabase);
        emit compileDatabaseMissing(build);
        return;
    }
    launch();
}

void CXClangdService::compileDatabaseReady()
{
    // A late or repeated call is ignored; otherwise it would launch a second process over the
    // first.
    if (currentState != State::WaitingForCompileDatabase)
        return;
    // A database that is still missing is no obstacle: clangd starts anyway, with guessed flags.
    if (needsCompileDatabase())
        qCWarning(lcLsp) << "no compile database in" << build << "; clangd guesses the flags";
    launch();
}

void CXClangdService::stop()
{
    changeTimer.stop();
    // The session ends while the documents still exist, because the handlers of open requests run
    // during it.
    endSession();
    const QList<QString> keys = documents.keys();
    for (const QString &key : keys)
        client.forgetDocument(CXLspProtocol::uriFromPath(key));
    documents.clear();
    clearDiagnostics();
    project.clear();
    build.clear();
    // Announced last, so that a slot hearing Off finds no documents, diagnostics or project left
    // over.
    setState(State::Off);
}

void CXClangdService::endSession()
{
    if (process) {
        CXGuardedProcess *old = process;
        // Cleared before the old process is retired and the client reset: nothing the client still
        // sends can reach the old process, and its late reports no longer match.
        process = nullptr;
        retire(old);
    }
    // Open requests fail with Stopped, through their handlers.
    client.reset();
}

// Lets a process shut down without blocking the caller. From here on it owns its own end: every
// handler has the process as its context, and it deletes itself when finished, so a new one can be
// launched meanwhile.
void CXClangdService::retire(CXGuardedProcess *old)
{
    old->disconnect(this);
    // Its output is read and dropped, so that it never blocks writing while it shuts down.
    connect(old, &QProcess::readyReadStandardOutput, old, [old] { old->readAllStandardOutput(); });
    connect(old, &QProcess::readyReadStandardError, old, [old] { old->readAllStandardError(); });
    connect(old, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), old,
            &QObject::deleteLater);
    // A process that is not running will emit no finished signal, so the connection above would
    // never delete it.
    if (old->state() == QProcess::NotRunning) {
        old->deleteLater();
        return;
    }
    // A process still starting gets no polite shutdown; the timer below stops it if it lives that
    // long.
    if (old->state() == QProcess::Running) {
        old->write(CXLspMessageReader::frame(
            CXLspProtocol::request(1, QStringLiteral("shutdown"), QJsonValue())));
        old->write(CXLspMessageReader::frame(
            CXLspProtocol::notification(QStringLiteral("exit"), QJsonValue())));
        old->closeWriteChannel();
    }
    // Tied to the process, so the timer dies with it when clangd ends in time. Otherwise
    // stopTree() ends it, and the finished signal then deletes it.
    QTimer::singleShot(grace, old, [old] {
        qCDebug(lcLsp) << "clangd did not shut down in time; stopping it";
        old->stopTree();
    });
}

void CXClangdService::launch()
{
    const qint64 now = clock();
    // Drops starts that have left the sliding window. Were restartWindow 60000, starts at 0 and
    // 5000 seen at 60000 would leave only 5000, since an age equal to the window is already too
    // old.
    while (!startTimes.isEmpty() && now - startTimes.first() >= restartWindow)
        startTimes.removeFirst();
    startTimes.append(now);

    process = new CXGuardedProcess(this);
    process->setWorkingDirectory(project);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Captured by the handlers, so that each knows which process it speaks for even after the
    // member has moved on to another.
    CXGuardedProcess *started = process;
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, started] { client.receiveBytes(started->readAllStandardOutput()); });
    connect(process, &QProcess::readyReadStandardError, this, &CXClangdService::readStandardError);
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, started] { processFinished(started); });
    // Only a failed start is handled here, because QProcess emits no finished signal for it. A
    // crash emits both signals and is left to processFinished().
    connect(process, &QProcess::errorOccurred, this, [this, started](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            processFailedToStart(started);
    });
    // Output left over from the previous process must not run into the first line of this one.
    errorLines.clear();
    qCDebug(lcLsp) << "starting" << program << clangdArguments(build);
    process->startGuarded(program, clangdArguments(build));
    // A start that failed at once has given up already.
    if (process != started)
        return;

    client.initialize(CXLspProtocol::initializeParams(project, QCoreApplication::applicationPid()),
                      [this](const CXLspReply &reply) { sessionInitialized(reply); });
    // Documents already with the client wait in its queue; after a restart they are sent
    // again, with the text as it is now.
    for (auto it = documents.begin(); it != documents.end(); ++it) {
        // Documents opened while waiting for the compile database have a sent version already and
        // sit in the client's queue; opening them again would send didOpen twice.
        if (it->sentVersion == 0)
            sendOpen(it.key(), *it);
    }
    // Said once the session is set up, so that a request made on hearing it goes out after
    // the documents it is about.
    setState(State::Starting);
}

void CXClangdService::sessionInitialized(const CXLspReply &reply)
{
    if (reply.isResult()) {
        // The value has to be the raw QJsonValue, as this form of any_cast throws on any other
        // type.
        const QString encoding = CXLspProtocol::positionEncodingFromInitializeResult(
            std::any_cast<QJsonValue>(reply.value));
        // QString counts in UTF-16 units, so columns match without conversion only in this
        // encoding. Another one is logged and the session goes on.
        if (encoding != QLatin1String("utf-16"))
            qCWarning(lcLsp) << "clangd chose position encoding" << encoding << "over utf-16";
        setState(State::Running);
        return;
    }
    // The client was reset by endSession() or processFinished(), whose callers choose the next
    // state. Giving up here would override a stop or a restart in progress.
    if (reply.status == CXLspReply::Status::Stopped)
        return;
    giveUp(QStringLiteral("Code intelligence is off: clangd did not start (%1)")
               .arg(describeFailure(reply)));
}

// Ends the session for good: Failed is not an active state, so nothing more is sent until start()
// is called. The process is retired first, which disconnects it, so its end causes no restart.
void CXClangdService::giveUp(const QString &message)
{
    qCWarning(lcLsp).noquote() << message;
    endSession();
    for (auto it = documents.begin(); it != documents.end(); ++it)
        it->sentVersion = 0;
    setState(State::Failed);
    emit statusMessage(message);
}

void CXClangdService::processFailedToStart(CXGuardedProcess *failed)
{
    // A report from a process already replaced or retired must not bring down the present session.
    if (failed != process)
        return;
    giveUp(QStringLiteral("Code intelligence is off: %1 could not be started (%2)")
               .arg(program, failed->errorString()));
}

// Handles only ends nobody asked for, as retire() disconnects a process before shutting it down.
void CXClangdService::processFinished(CXGuardedProcess *finished)
{
    if (finished != process)
        return;
    const int exitCode = finished->exitCode();
    const bool crashed = finished->exitStatus() == QProcess::CrashExit;
    qCWarning(lcLsp) << "clangd ended by itself; exit code" << exitCode << "crashed" << crashed;
    process = nullptr;
    // Deferred, because this runs inside a signal of that very object.
    finished->deleteLater();
    client.reset();
    // Marks every document as unknown to the next process, so that launch() opens each again with
    // its present text.
    for (auto it = documents.begin(); it != documents.end(); ++it)
        it->sentVersion = 0;

    const qint64 now = clock();
    while (!startTimes.isEmpty() && now - startTimes.first() >= restartWindow)
        startTimes.removeFirst();
    // The count includes the first start. Were the limit 3, the ends after the first and second
    // start would relaunch, and the end after the third, all within the window, would give up.
    if (startTimes.size() >= maximumStartsInWindow) {
        giveUp(QStringLiteral("Code intelligence is off: clangd stopped unexpectedly %1 times "
                              "within a minute")
                   .arg(startTimes.size()));
        return;
    }
    emit statusMessage(QStringLiteral("clangd stopped unexpectedly and was started again"));
    launch();
}

void CXClangdService::readStandardError()
{
    if (!process)
        return;
    const QStringList lines = errorLines.appendBytes(process->readAllStandardError());
    for (const QString &line : lines)
        qCDebug(lcClangd).noquote() << line;
}

void CXClangdService::overLimit(qint64 size)
{
    // Sizes are turned from bytes into MB: 73400320 reads as 70.0. The limit is divided as an
    // integer, so it shows whole MB, rounded down.
    giveUp(QStringLiteral("Code intelligence is off: clangd sent a message of %1 MB, more than "
                          "the limit of %2 MB, and was stopped")
               .arg(static_cast<double>(size) / (1024 * 1024), 0, 'f', 1)
               .arg(CXLspMessageReader::maximumMessageSize / (qint64(1024) * 1024)));
}

// Sends the whole text and records its version as sent. The version must not be 0, or the document
// would still look unsent to launch() and flushDocument().
void CXClangdService::sendOpen(const QString &key, Document &document)
{
    const QString uri = CXLspProtocol::uriFromPath(key);
    client.setDocumentVersion(uri, document.version);
    client.sendNotification(
        QStringLiteral("textDocument/didOpen"),
        CXLspProtocol::didOpenParams(key, document.languageId, document.version, document.text));
    document.sentVersion = document.version;
}

// True means that the document is now tracked; false that the service is inactive or the suffix is
// not one it handles.
bool CXClangdService::openDocument(const QString &filePath, const QString &text)
{
    if (!isActive() || !isSourceFile(filePath))
        return false;
    const QString key = documentKey(filePath);
    const auto existing = documents.find(key);
    // The protocol allows no second didOpen without a didClose between them, so opening an open
    // document counts as an edit.
    if (existing != documents.end()) {
        changeDocument(key, text);
        return true;
    }
    Document document;
    document.text = text;
    document.languageId = languageIdFor(key);
    // Inserted before it is sent, because sendOpen() writes the sent version into the entry it is
    // given; in the local copy it would be lost.
    sendOpen(key, documents.insert(key, document).value());
    return true;
}

void CXClangdService::changeDocument(const QString &filePath, const QString &text)
{
    const QString key = documentKey(filePath);
    const auto document = documents.find(key);
    if (document == documents.end())
        return;
    document->text = text;
    ++document->version;
    // The client learns the new version at once, though the text waits for the timer, so that
    // answers about the older text can be recognised as stale.
    client.setDocumentVersion(CXLspProtocol::uriFromPath(key), document->version);
    // Starting a running timer restarts it, so a burst of typing ends in one message: edits from
    // version 4 to 7 send only 7, unless a request flushes earlier.
    changeTimer.start();
}

void CXClangdService::closeDocument(const QString &filePath)
{
    const QString key = documentKey(filePath);
    // An edit still waiting for the timer goes with the document; flushChanges() no longer finds
    // it.
    if (!documents.remove(key))
        return;
    const QString uri = CXLspProtocol::uriFromPath(key);
    client.forgetDocument(uri);
    if (isActive())
        client.sendNotification(QStringLiteral("textDocument/didClose"),
                                CXLspProtocol::didCloseParams(key));
    // Listeners are told to clear their marks only if something had been published for this file.
    if (published.remove(key))
        emit diagnosticsChanged(key, {});
}

bool CXClangdService::isDocumentOpen(const QString &filePath) const
{
    return documents.contains(documentKey(filePath));
}

QStringList CXClangdService::openDocuments() const
{
    QStringList keys = documents.keys();
    keys.sort();
    return keys;
}

// The list is empty both for a file without findings and for one clangd has not reported on.
QList<CXCodeDiagnostic> CXClangdService::diagnostics(const QString &filePath) const
{
    return published.value(documentKey(filePath));
}

void CXClangdService::clearDiagnostics()
{
    // Emptied before the signals go out, so that a slot asking for diagnostics() sees none, and
    // one that changes published does not disturb the loop.
    const QHash<QString, QList<CXCodeDiagnostic>> cleared = std::exchange(published, {});
    for (auto it = cleared.cbegin(); it != cleared.cend(); ++it)
        emit diagnosticsChanged(it.key(), {});
}

// Sends the text if clangd has an older one. A sent version of 0 is skipped because didChange is
// only valid after didOpen, and the didOpen sent by launch() will carry the newest text anyway.
void CXClangdService::flushDocument(const QString &key)
{
    const auto document = documents.find(key);
    if (document == documents.end() || document->sentVersion == 0 ||
        document->sentVersion == document->version || !isActive())
        return;
    client.sendNotification(QStringLiteral("textDocument/didChange"),
                            CXLspProtocol::didChangeParams(key, document->version, document->text));
    document->sentVersion = document->version;
}

void CXClangdService::flushChanges()
{
    const QList<QString> keys = documents.keys();
    for (const QString &key : keys)
        flushDocument(key);
}

void CXClangdService::publishDiagnostics(const std::any &value)
{
    // The pointer form of any_cast gives null for another type instead of throwing.
    const auto *diagnostics = std::any_cast<CXLspPublishedDiagnostics>(&value);
    if (!diagnostics || diagnostics->filePath.isEmpty())
        return;
    const QString key = documentKey(diagnostics->filePath);
    const auto document = documents.constFind(key);
    // Findings for files that are not open, such as one closed a moment ago, are dropped; nothing
    // would clear them later.
    if (document == documents.cend())
        return;
    // clangd publishes for the newest text it has in the end; what it found in an older one
    // would underline the wrong places.
    if (diagnostics->version && *diagnostics->version < document->sentVersion) {
        // Compared with the version sent, not the newest one: with 5 sent and 7 typed, findings
        // for 5 are kept and those for 4 dropped. Findings without a version are kept.
        qCDebug(lcLsp) << "dropped diagnostics for version" << *diagnostics->version << "of" << key;
        return;
    }
    published.insert(key, diagnostics->diagnostics);
    emit diagnosticsChanged(key, diagnostics->diagnostics);
}

// Shared path of the requests about a place in a document. Returns the request's id, which its
// later signal repeats, or 0 if the service is inactive or the document not open; no signal
// follows a 0.
int CXClangdService::positionRequest(const QString &method, const QString &filePath,
                                     const QJsonObject &params, const CXLspConverter &converter,
                                     bool dropWhenStale, ResultHandler onResult)
{
    if (!isActive())
        return 0;
    const QString key = documentKey(filePath);
    const auto document = documents.constFind(key);
    if (document == documents.cend())
        return 0;
    // The position refers to the text as it is now, so clangd must have that text before the
    // question arrives.
    flushDocument(key);
    auto handler = [this, onResult = std::move(onResult)](const CXLspReply &reply) {
        if (reply.isResult())
            onResult(reply);
        else
            emit requestFailed(reply.id, describeFailure(reply));
    };
    // With dropWhenStale the request is tied to the document's URI and present version, so that an
    // edit made before the answer fails it as stale.
    return client.sendRequest(method, params, converter, std::move(handler),
                              dropWhenStale ? CXLspProtocol::uriFromPath(key) : QString(),
                              document->version);
}

int CXClangdService::requestDefinition(const QString &filePath, int line, int column)
{
    return positionRequest(
        QStringLiteral("textDocument/definition"), filePath,
        CXLspProtocol::textDocumentPosition(documentKey(filePath), line, column),
        [](const QJsonValue &result) -> std::any {
            // The type produced here must be the one the handler below names in valueAs(), because
            // it crosses the client in a std::any.
            return CXLspProtocol::locationsFromResult(result);
        },
        true,
        [this](const CXLspReply &reply) {
            emit definitionFound(reply.id, reply.valueAs<QList<CXLocation>>());
        });
}

int CXClangdService::requestReferences(const QString &filePath, int line, int column)
{
    return positionRequest(
        QStringLiteral("textDocument/references"), filePath,
        CXLspProtocol::referencesParams(documentKey(filePath), line, column),
        [](const QJsonValue &result) -> std::any {
            return CXLspProtocol::locationsFromResult(result);
        },
        true,
        [this](const CXLspReply &reply) {
            emit referencesFound(reply.id, reply.valueAs<QList<CXLocation>>());
        });
}

int CXClangdService::requestHover(const QString &filePath, int line, int column)
{
    return positionRequest(
        QStringLiteral("textDocument/hover"), filePath,
        CXLspProtocol::textDocumentPosition(documentKey(filePath), line, column),
        [](const QJsonValue &result) -> std::any {
            return CXLspProtocol::hoverTextFromResult(result);
        },
        true,
        [this](const CXLspReply &reply) { emit hoverFound(reply.id, reply.valueAs<QString>()); });
}

// The one position request that outlives edits: typing goes on while a completion list is on its
// way, and dropping the answer at each key would leave nothing to show.
int CXClangdService::requestCompletion(const QString &filePath, int line, int column)
{
    return positionRequest(
        QStringLiteral("textDocument/completion"), filePath,
        CXLspProtocol::completionParams(documentKey(filePath), line, column),
        [](const QJsonValue &result) -> std::any {
            return CXLspProtocol::completionFromResult(result);
        },
        false,
        [this](const CXLspReply &reply) {
            const auto list = reply.valueAs<CXLspCompletionList>();
            // The incomplete flag tells the listener that the list is partial and further typing
            // calls for a new request.
            emit completionFound(reply.id, list.items, list.incomplete);
        });
}

// A clangd extension that takes a bare URI and no position. It therefore bypasses
// positionRequest(): the document need not be open, and an edit does not make the answer stale.
int CXClangdService::requestSwitchSourceHeader(const QString &filePath)
{
    if (!isActive())
        return 0;
    const QString key = documentKey(filePath);
    flushDocument(key);
    return client.sendRequest(
        QStringLiteral("textDocument/switchSourceHeader"),
        QJsonObject{{QStringLiteral("uri"), CXLspProtocol::uriFromPath(key)}},
        [](const QJsonValue &result) -> std::any {
            return CXLspProtocol::pathFromSwitchResult(result);
        },
        [this](const CXLspReply &reply) {
            if (reply.isResult())
                emit switchSourceHeaderFound(reply.id, reply.valueAs<QString>());
            else
                emit requestFailed(reply.id, describeFailure(reply));
        });
}

void CXClangdService::cancelRequest(int requestId)
{
    client.cancelRequest(requestId);
}

void CXClangdService::setChangeDelay(int milliseconds)
{
    // Negative delays become 0, which sends the change on the next turn of the event loop.
    changeTimer.setInterval(qMax(0, milliseconds));
}

void CXClangdService::setRequestTimeout(int milliseconds)
{
    client.setRequestTimeout(milliseconds);
}

void CXClangdService::setShutdownGrace(int milliseconds)
{
    // Read when retire() sets its timer, so processes already retiring keep the earlier value. The
    // destructor waits for closingGrace instead.
    grace = qMax(0, milliseconds);
}

// The clock serves only to count starts within the window. Recorded times are not converted, so
// change it before start(), which clears them.
void CXClangdService::setClock(std::function<qint64()> milliseconds)
{
    if (milliseconds)
        clock = std::move(milliseconds);
    else
        clock = [this] { return elapsed.elapsed(); };
}

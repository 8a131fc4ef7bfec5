/*
 * Speaks JSON-RPC with a language server on behalf of its owner, who carries the bytes: outgoing
 * ones leave through bytesToSend, incoming ones enter through receiveBytes. Encoding and decoding
 * run on a codec thread and come back as queued signals, while the tables of requests, queued
 * messages and document versions are touched only on the client's own thread. Messages sent before
 * the initialize reply wait in a queue, which that reply releases in order. A session number
 * travels with the work given to the codec, so results from before a reset are recognised and
 * dropped. A request leaves the pending table before its handler runs, so a handler is called at
 * most once.
 */
#include "cxlspclient.h"

#include "cxlsplogging.h"
#include "cxlspprotocol.h"

#include <QJsonArray>
#include <QThread>

// Both categories start at warning level, so the qCDebug lines below stay silent until logging
// rules enable them.
Q_LOGGING_CATEGORY(lcLsp, "corvex.lsp", QtWarningMsg)
Q_LOGGING_CATEGORY(lcClangd, "corvex.clangd", QtWarningMsg)

namespace {
const QString cancelMethod = QStringLiteral("$/cancelRequest");
// JSON-RPC's and the protocol's error codes.
const int methodNotFound = -32601;
// Set on replies made up here for timed-out requests; it is not compared with what the server
// sends.
const int requestCancelled = -32800;
// Abandoned ids are remembered only for a while; the server answers them soon or never.
const int abandonedLimit = 1024;
} // namespace

CXLspClient::CXLspClient(QObject *parent) : QObject(parent)
{
    // CXLspIncoming crosses threads as a signal argument, and a queued connection can only copy a
    // type that the meta-object system knows.
    qRegisterMetaType<CXLspIncoming>();
    codecThread = new QThread;
    codecThread->setObjectName(QStringLiteral("lsp codec"));
    // Created without a parent, because moveToThread refuses an object that has one; the
    // destructor therefore deletes it by hand.
    codec = new CXLspCodec;
    codec->moveToThread(codecThread);
    connect(codec, &CXLspCodec::encoded, this, &CXLspClient::encoded);
    connect(codec, &CXLspCodec::decoded, this, &CXLspClient::decoded);
    connect(codec, &CXLspCodec::overLimit, this, &CXLspClient::codecOverLimit);
    codecThread->start();

    // Limits are checked at this tick, so a time-out is noticed roughly up to 100 ms late.
    timeoutTimer.setInterval(100);
    connect(&timeoutTimer, &QTimer::timeout, this, &CXLspClient::checkTimeouts);
}

CXLspClient::~CXLspClient()
{
    // Requests still pending get no reply here; an owner that needs their handlers called must use
    // reset() first.
    codecThread->quit();
    codecThread->wait();
    // The thread has ended, so nothing else can touch the codec any more.
    delete codec;
    delete codecThread;
}

void CXLspClient::setNotificationConverter(const QString &method, const CXLspConverter &converter)
{
    CXLspCodec *target = codec;
    // Runs on the codec's thread in posting order, so the converter applies to bytes handed over
    // after this call, not to those already waiting.
    QMetaObject::invokeMethod(
        codec, [target, method, converter] { target->setNotificationConverter(method, converter); },
        Qt::QueuedConnection);
}

void CXLspClient::setRequestTimeout(int milliseconds)
{
    // The limit is read at each check, so a change also affects requests already under way.
    timeout = qMax(1, milliseconds);
}

void CXLspClient::setQueueTimeout(int milliseconds)
{
    queueTimeout = qMax(1, milliseconds);
}

void CXLspClient::initialize(const QJsonObject &params, CXLspReplyHandler handler)
{
    // On a first start the queue is kept, so messages sent before initialize() still go out. A
    // restart goes through reset(), which discards them and ends the old requests as Stopped.
    if (initializeId != 0 || initialized)
        reset();
    ++session;
    CXLspCodec *target = codec;
    const int newSession = session;
    // Posted before the initialize message, so the codec has entered the new session by the time
    // it encodes that message.
    QMetaObject::invokeMethod(
        codec, [target, newSession] { target->beginSession(newSession); }, Qt::QueuedConnection);

    const int id = nextId++;
    initializeId = id;
    Pending request;
    request.method = QStringLiteral("initialize");
    request.handler = std::move(handler);
    request.created.start();
    // This request bypasses the queue, so it counts as sent at once; handleReply() would otherwise
    // refuse its answer.
    request.sent.start();
    pending.insert(id, request);
    transmit(CXLspProtocol::request(id, QStringLiteral("initialize"), params), id, nullptr);
    updateTimeoutTimer();
}

// The handler never runs inside this call, so the caller can store the returned id first. An empty
// documentUri turns off the version check of the reply.
int CXLspClient::sendRequest(const QString &method, const QJsonValue &params,
                             CXLspConverter converter, CXLspReplyHandler handler,
                             const QString &documentUri, int documentVersion)
{
    const int id = nextId++;
    Pending request;
    request.method = method;
    request.handler = std::move(handler);
    request.documentUri = documentUri;
    request.documentVersion = documentVersion;
    request.created.start();
    const QJsonObject message = CXLspProtocol::request(id, method, params);
    if (initialized) {
        request.sent.start();
        pending.insert(id, request);
        transmit(message, id, converter);
    } else {
        // The sent timer stays invalid while the request waits, which is how the other methods
        // tell a queued request from a sent one. The same id links the pending entry to the queue
        // entry.
        pending.insert(id, request);
        queue.append({message, id, std::move(converter)});
    }
    updateTimeoutTimer();
    return id;
}

void CXLspClient::sendNotification(const QString &method, const QJsonValue &params)
{
    const QJsonObject message = CXLspProtocol::notification(method, params);
    // Notifications share the queue with requests, so a document opened before a request about it
    // also reaches the server first.
    if (initialized)
        transmit(message, 0, nullptr);
    else
        queue.append({message, 0, nullptr});
}

// The handler is dropped without being called. An unknown or already finished id is ignored.
void CXLspClient::cancelRequest(int id)
{
    const auto request = pending.find(id);
    if (request == pending.end())
        return;
    const bool wasSent = request->sent.isValid();
    pending.erase(request);
    if (wasSent) {
        // Clearing loses little: a late reply to a forgotten id is still dropped, but logged as a
        // warning instead of a debug line.
        if (abandoned.size() >= abandonedLimit)
            abandoned.clear();
        abandoned.insert(id);
        transmit(CXLspProtocol::notification(cancelMethod, QJsonObject{{QStringLiteral("id"), id}}),
                 0, nullptr);
    } else {
        // The server has not heard of this request, so removing it from the queue is enough and no
        // cancel message is needed. An id is queued at most once.
        for (int i = 0; i < queue.size(); ++i) {
            if (queue.at(i).requestId == id) {
                queue.removeAt(i);
                break;
            }
        }
    }
    updateTimeoutTimer();
}

void CXLspClient::setDocumentVersion(const QString &uri, int version)
{
    documentVersions.insert(uri, version);
}

void CXLspClient::forgetDocument(const QString &uri)
{
    // A missing version reads as -1 in handleReply(), so a reply for version 3 of a forgotten
    // document becomes Stale.
    documentVersions.remove(uri);
}

void CXLspClient::reset()
{
    // Raised first, so codec results still on their way no longer match. The id counter is not
    // reset, which keeps ids from repeating across sessions.
    ++session;
    initialized = false;
    initializeId = 0;
    queue.clear();
    abandoned.clear();
    CXLspCodec *target = codec;
    const int newSession = session;
    QMetaObject::invokeMethod(
        codec, [target, newSession] { target->beginSession(newSession); }, Qt::QueuedConnection);
    // Handlers may send again (into the next session); they see a client already reset.
    const QHash<int, Pending> ended = std::exchange(pending, {});
    updateTimeoutTimer();
    // QHash has no fixed order, so the handlers may run in a different order from the one the
    // requests were made in.
    for (auto it = ended.cbegin(); it != ended.cend(); ++it) {
        CXLspReply reply;
        reply.id = it.key();
        reply.status = CXLspReply::Status::Stopped;
        reply.errorMessage = QStringLiteral("the language server stopped");
        if (it->handler)
            it->handler(reply);
    }
}

void CXLspClient::receiveBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    CXLspCodec *target = codec;
    // The session is taken now, not when the codec gets to the bytes, so output of a server that
    // was since replaced keeps its old number.
    const int currentSession = session;
    QMetaObject::invokeMethod(
        codec, [target, currentSession, bytes] { target->decode(currentSession, bytes); },
        Qt::QueuedConnection);
}

// Only posts the work: the bytes come back later through encoded(), in the order of these calls.
// Id 0 marks a message that has no entry in the pending table.
void CXLspClient::transmit(const QJsonObject &message, int requestId,
                           const CXLspConverter &converter)
{
    CXLspCodec *target = codec;
    const int currentSession = session;
    QMetaObject::invokeMethod(
        codec,
        [target, currentSession, message, requestId, converter] {
            target->encode(currentSession, message, requestId, converter);
        },
        Qt::QueuedConnection);
}

void CXLspClient::encoded(int fromSession, const QByteArray &bytes)
{
    if (fromSession == session)
        emit bytesToSend(bytes);
}

void CXLspClient::codecOverLimit(int fromSession, qint64 size)
{
    if (fromSession == session)
        emit overLimit(size);
}

void CXLspClient::decoded(int fromSession, const CXLspIncoming &message)
{
    // For example, a message decoded in session 3 that arrives after reset() made it 4 is ignored,
    // so it cannot answer a request of the new session.
    if (fromSession != session)
        return;
    switch (message.kind) {
    case CXLspIncoming::Kind::Reply:
        handleReply(message);
        break;
    case CXLspIncoming::Kind::Notification:
        emit notificationReceived(message.method, message.value);
        break;
    case CXLspIncoming::Kind::ServerRequest:
        answerServerRequest(message);
        break;
    }
}

void CXLspClient::answerServerRequest(const CXLspIncoming &message)
{
    // The client announces no capability that needs these answered with more than this;
    // an unknown request still gets its answer, so that the server does not wait on it.
    QJsonObject answer{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), message.requestId}};
    if (message.method == QLatin1String("workspace/configuration")) {
        QJsonArray results;
        // One null per requested item keeps the answer the same length as the question: two items
        // give [null, null], and missing items give an empty array.
        const int count = message.params.toObject().value(QStringLiteral("items")).toArray().size();
        for (int i = 0; i < count; ++i)
            results.append(QJsonValue::Null);
        answer.insert(QStringLiteral("result"), results);
    } else if (message.method == QLatin1String("window/workDoneProgress/create") ||
               message.method == QLatin1String("client/registerCapability") ||
               message.method == QLatin1String("client/unregisterCapability")) {
        answer.insert(QStringLiteral("result"), QJsonValue::Null);
    } else {
        qCDebug(lcLsp) << "answered unknown server request" << message.method;
        answer.insert(QStringLiteral("error"),
                      QJsonObject{{QStringLiteral("code"), methodNotFound},
                                  {QStringLiteral("message"),
                                   QStringLiteral("unsupported method ") + message.method}});
    }
    transmit(answer, 0, nullptr);
}

void CXLspClient::handleReply(const CXLspIncoming &message)
{
    const auto request = pending.find(message.id);
    // A request that is still queued cannot have been answered, so a reply with its id is treated
    // as belonging to no request.
    if (request == pending.end() || !request->sent.isValid()) {
        if (abandoned.remove(message.id))
            qCDebug(lcLsp) << "dropped the reply to abandoned request" << message.id;
        else
            qCWarning(lcLsp) << "dropped a reply to no request of this client, id" << message.id;
        return;
    }

    CXLspReply reply;
    reply.id = message.id;
    reply.value = message.value;
    // An error is passed on even if the document has changed; only a successful result is tested
    // for staleness. A request made at version 3 while the table now says 4 ends as Stale, with
    // its value cleared.
    if (message.isError) {
        reply.status = CXLspReply::Status::Error;
        reply.errorCode = message.errorCode;
        reply.errorMessage = message.errorMessage;
    } else if (!request->documentUri.isEmpty() &&
               documentVersions.value(request->documentUri, -1) != request->documentVersion) {
        qCDebug(lcLsp) << "dropped the reply to" << request->method << "for version"
                       << request->documentVersion << "of" << request->documentUri;
        reply.status = CXLspReply::Status::Stale;
        reply.value.reset();
    }

    if (message.id == initializeId) {
        initializeId = 0;
        // After a failed start the queue stays, and its requests end by queue time-out, cancelling
        // or reset().
        if (!message.isError) {
            // The initialized notification must precede other messages to the server, so it is
            // posted before the queue is released.
            initialized = true;
            transmit(CXLspProtocol::notification(QStringLiteral("initialized"), QJsonObject{}), 0,
                     nullptr);
            const QList<Queued> waiting = std::exchange(queue, {});
            for (const Queued &queued : waiting) {
                if (queued.requestId > 0) {
                    const auto waitingRequest = pending.find(queued.requestId);
                    if (waitingRequest == pending.end())
                        continue;
                    // The answer time starts here, so waiting for the server's start does not use
                    // it up.
                    waitingRequest->sent.start();
                }
                transmit(queued.message, queued.requestId, queued.converter);
            }
        }
    }
    // Comes last, so whatever the initialize handler sends follows the messages that were already
    // queued.
    finishRequest(message.id, reply);
}

void CXLspClient::finishRequest(int id, const CXLspReply &reply)
{
    const auto request = pending.find(id);
    if (request == pending.end())
        return;
    // Handler and entry are taken out before the call, because the handler may send, cancel or
    // reset and so change the pending table.
    const CXLspReplyHandler handler = std::move(request->handler);
    pending.erase(request);
    updateTimeoutTimer();
    if (handler)
        handler(reply);
}

void CXLspClient::checkTimeouts()
{
    // Ids are collected first, since finishing a request changes the table being walked and its
    // handler may change it further.
    QList<int> expired;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        // The server's start-up (initialize) may take longer than an answer.
        const int limit = it.key() == initializeId ? queueTimeout : timeout;
        // With a timeout of 5000 and a queueTimeout of 30000, a request that was queued for 20
        // seconds and then sent gets another 5 seconds, 25 in all.
        if (it->sent.isValid() ? it->sent.hasExpired(limit) : it->created.hasExpired(queueTimeout))
            expired.append(it.key());
    }
    for (const int id : qAsConst(expired)) {
        // Looked up again because the handler of an earlier expired request may have cancelled
        // this one or reset the client.
        const auto request = pending.find(id);
        if (request == pending.end())
            continue;
        const bool wasSent = request->sent.isValid();
        qCWarning(lcLsp) << request->method << "request" << id << "timed out"
                         << (wasSent ? "at the server" : "waiting for the server to start");
        CXLspReply reply;
        reply.id = id;
        reply.status = CXLspReply::Status::TimedOut;
        reply.errorCode = requestCancelled;
        reply.errorMessage = wasSent ? QStringLiteral("the language server did not answer in time")
                                     : QStringLiteral("the language server did not start in time");
        if (wasSent) {
            if (abandoned.size() >= abandonedLimit)
                abandoned.clear();
            // Remembered so that an answer arriving after the time-out is recognised as late.
            abandoned.insert(id);
            transmit(
                CXLspProtocol::notification(cancelMethod, QJsonObject{{QStringLiteral("id"), id}}),
                0, nullptr);
        } else {
            for (int i = 0; i < queue.size(); ++i) {
                if (queue.at(i).requestId == id) {
                    queue.removeAt(i);
                    break;
                }
            }
        }
        finishRequest(id, reply);
    }
}

void CXLspClient::updateTimeoutTimer()
{
    // A running timer is left alone: restarting it per request would let requests made every 50 ms
    // postpone the 100 ms tick indefinitely.
    if (pending.isEmpty())
        timeoutTimer.stop();
    else if (!timeoutTimer.isActive())
        timeoutTimer.start();
}

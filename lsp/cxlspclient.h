#ifndef CXLSPCLIENT_H
#define CXLSPCLIENT_H

#include "cxlspcodec.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <any>
#include <functional>

class QThread;

// How a request ended; each request ends exactly once, unless its sender cancels it.
struct CXLspReply
{
    enum class Status {
        Result,
        // The server answered with an error.
        Error,
        // No answer within the request timeout; the server was asked to cancel it.
        TimedOut,
        // The answer came for an older version of the request's document.
        Stale,
        // The session ended first.
        Stopped
    };

    Status status = Status::Result;
    // The request's id, as sendRequest returned it.
    int id = 0;
    // The converted result.
    std::any value;
    int errorCode = 0;
    QString errorMessage;

    bool isResult() const { return status == Status::Result; }
    template <typename T>
    T valueAs() const
    {
        const T *result = std::any_cast<T>(&value);
        return result ? *result : T();
    }
};

using CXLspReplyHandler = std::function<void(const CXLspReply &)>;

// A JSON-RPC 2.0 client for a language server, independent of how bytes travel: what
// it sends comes out of bytesToSend, what the server writes goes into receiveBytes.
// Reading, JSON and the conversion of results happen on a thread of the client's own;
// replies, notifications and errors come back on the client's thread in the order the
// server sent them.
//
// A session starts with initialize(); until the server has answered it, every other
// message waits in order, and once it has, "initialized" goes out first. Requests are
// matched to replies by id; one not answered within the timeout is cancelled with
// $/cancelRequest. A request may name a document and its version: a reply that comes after
// the document has moved on is dropped. Output that is no message is dropped with a log
// line; a message announced larger than the reader's limit ends the session (overLimit),
// since the server is no longer to be trusted.
class CXLspClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultRequestTimeout = 5000;

    explicit CXLspClient(QObject *parent = nullptr);
    ~CXLspClient() override;
    CXLspClient(const CXLspClient &) = delete;
    CXLspClient &operator=(const CXLspClient &) = delete;

    // Notifications of method are converted by converter and come out of
    // notificationReceived; others are ignored.
    void setNotificationConverter(const QString &method, const CXLspConverter &converter);
    void setRequestTimeout(int milliseconds);
    int requestTimeout() const { return timeout; }
    // How long a request may wait for the session to be initialized before it fails as
    // timed out.
    void setQueueTimeout(int milliseconds);

    // Starts a session with the initialize request; handler gets its reply.
    void initialize(const QJsonObject &params, CXLspReplyHandler handler);
    bool isInitialized() const { return initialized; }

    // Returns the request's id (> 0). documentUri and documentVersion name the document the
    // request is about, if any.
    int sendRequest(const QString &method, const QJsonValue &params, CXLspConverter converter,
                    CXLspReplyHandler handler, const QString &documentUri = QString(),
                    int documentVersion = 0);
    void sendNotification(const QString &method, const QJsonValue &params);
    // Tells the server to give up on the request; its handler is not called.
    void cancelRequest(int id);

    // The version the document has now, sent or not yet; replies to requests made for an
    // older version are dropped.
    void setDocumentVersion(const QString &uri, int version);
    void forgetDocument(const QString &uri);

    // Ends the session: open and queued requests fail with Stopped, queued notifications
    // are dropped, and what the old server still sends is ignored.
    void reset();
    int pendingRequestCount() const { return static_cast<int>(pending.size()); }

    void receiveBytes(const QByteArray &bytes);

signals:
    void bytesToSend(const QByteArray &bytes);
    void notificationReceived(const QString &method, const std::any &value);
    void overLimit(qint64 size);

private:
    struct Pending
    {
        QString method;
        CXLspReplyHandler handler;
        QString documentUri;
        int documentVersion = 0;
        // Invalid while the request waits for the session.
        QElapsedTimer sent;
        QElapsedTimer created;
    };
    struct Queued
    {
        QJsonObject message;
        int requestId = 0;
        CXLspConverter converter;
    };

    void transmit(const QJsonObject &message, int requestId, const CXLspConverter &converter);
    void encoded(int session, const QByteArray &bytes);
    void decoded(int session, const CXLspIncoming &message);
    void codecOverLimit(int session, qint64 size);
    void handleReply(const CXLspIncoming &message);
    void answerServerRequest(const CXLspIncoming &message);
    void finishRequest(int id, const CXLspReply &reply);
    void checkTimeouts();
    void updateTimeoutTimer();

    QThread *codecThread = nullptr;
    CXLspCodec *codec = nullptr;
    int session = 0;
    int nextId = 1;
    int initializeId = 0;
    bool initialized = false;
    int timeout = defaultRequestTimeout;
    int queueTimeout = 30000;
    QHash<int, Pending> pending;
    QList<Queued> queue;
    // Requests given up on, whose late replies are expected and dropped quietly.
    QSet<int> abandoned;
    QHash<QString, int> documentVersions;
    QTimer timeoutTimer;
};

#endif // CXLSPCLIENT_H

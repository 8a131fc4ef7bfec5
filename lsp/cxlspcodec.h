#ifndef CXLSPCODEC_H
#define CXLSPCODEC_H

#include "cxlspmessagereader.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <any>
#include <functional>

// Turns a result or a notification's parameters into the value its receiver wants; runs
// on the codec's thread, so it must only read its argument.
using CXLspConverter = std::function<std::any(const QJsonValue &)>;

// One message from the server, decoded and converted.
struct CXLspIncoming
{
    enum class Kind { Reply, Notification, ServerRequest };

    Kind kind = Kind::Reply;
    // A reply's id, or 0 for a reply whose id this client never sends (not a whole number).
    int id = 0;
    // A server request's id as it came, for the answer.
    QJsonValue requestId;
    QString method;
    // A reply's converted result, a notification's converted parameters; the plain JSON
    // value where no converter was given.
    std::any value;
    // A server request's parameters.
    QJsonValue params;
    bool isError = false;
    int errorCode = 0;
    QString errorMessage;
};

Q_DECLARE_METATYPE(CXLspIncoming)

// The part of the client that runs on a thread of its own, so that large replies (a
// completion list of thousands of items is megabytes of JSON) never hold up the GUI: it
// writes messages to bytes and reads bytes to messages, converting results as it goes.
// Everything is called through queued invocations and answers through queued signals, in
// order. A session number tags all of it, so that output of a server that was replaced is
// never taken for the new one's.
class CXLspCodec : public QObject
{
    Q_OBJECT

public:
    void beginSession(int session);
    void setNotificationConverter(const QString &method, const CXLspConverter &converter);
    // requestId > 0: the message is that request, and its reply is converted by converter.
    void encode(int session, const QJsonObject &message, int requestId,
                const CXLspConverter &converter);
    void forgetRequest(int session, int requestId);
    void decode(int session, const QByteArray &bytes);

signals:
    void encoded(int session, const QByteArray &bytes);
    void decoded(int session, const CXLspIncoming &message);
    void overLimit(int session, qint64 size);

private:
    void decodeMessage(const QJsonObject &message);

    int currentSession = 0;
    CXLspMessageReader reader;
    QHash<int, CXLspConverter> replyConverters;
    QHash<QString, CXLspConverter> notificationConverters;
};

#endif // CXLSPCODEC_H

/*
 * Carries messages both ways between JSON objects and framed bytes, and keeps the converters that
 * give each result its C++ form. On the way out, encode files a request's converter under its id
 * and emits the framed bytes. On the way in, decode feeds each chunk to the reader and hands every
 * completed object to decodeMessage, which sorts it by its fields, applies the matching converter
 * and emits it. Calls tagged with a session number other than the one last given to beginSession
 * do nothing.
 */
#include "cxlspcodec.h"

#include "cxlsplogging.h"

void CXLspCodec::beginSession(int session)
{
    // Clearing the reader also lifts its over-limit state, without which decode would go on
    // ignoring input. Notification converters stay, since they belong to methods and not to one
    // session's requests.
    currentSession = session;
    reader.clear();
    replyConverters.clear();
}

void CXLspCodec::setNotificationConverter(const QString &method, const CXLspConverter &converter)
{
    notificationConverters.insert(method, converter);
}

void CXLspCodec::encode(int session, const QJsonObject &message, int requestId,
                        const CXLspConverter &converter)
{
    if (session != currentSession)
        return;
    // Stored before the bytes are emitted, so the converter is in place whenever the reply
    // arrives.
    if (requestId > 0 && converter)
        replyConverters.insert(requestId, converter);
    emit encoded(session, CXLspMessageReader::frame(message));
}

void CXLspCodec::forgetRequest(int session, int requestId)
{
    // A reply that still comes for this id is emitted all the same, only with its plain JSON
    // value.
    if (session == currentSession)
        replyConverters.remove(requestId);
}

void CXLspCodec::decode(int session, const QByteArray &bytes)
{
    // Once over the limit, later chunks stop here; otherwise each of them would emit overLimit
    // again.
    if (session != currentSession || reader.isOverLimit())
        return;
    const QVector<QJsonObject> messages = reader.append(bytes);
    for (const QJsonObject &message : messages)
        decodeMessage(message);
    // Messages completed ahead of the oversized header have already been emitted at this point.
    if (reader.isOverLimit())
        emit overLimit(session, reader.oversizedLength());
}

void CXLspCodec::decodeMessage(const QJsonObject &message)
{
    CXLspIncoming incoming;
    const QJsonValue id = message.value(QStringLiteral("id"));
    const QJsonValue method = message.value(QStringLiteral("method"));

    if (method.isString()) {
        incoming.method = method.toString();
        if (id.isUndefined() || id.isNull()) {
            incoming.kind = CXLspIncoming::Kind::Notification;
            const QJsonValue params = message.value(QStringLiteral("params"));
            const auto converter = notificationConverters.constFind(incoming.method);
            if (converter == notificationConverters.cend()) {
                // "$/progress", log messages and the like: nothing here wants them.
                qCDebug(lcLsp) << "ignored notification" << incoming.method;
                return;
            }
            incoming.value = (*converter)(params);
        } else if (id.isDouble() || id.isString()) {
            incoming.kind = CXLspIncoming::Kind::ServerRequest;
            incoming.requestId = id;
            incoming.params = message.value(QStringLiteral("params"));
        } else {
            qCWarning(lcLsp) << "dropped a server request with an unusable id:" << message;
            return;
        }
        emit decoded(currentSession, incoming);
        return;
    }

    if (!method.isUndefined() || (!message.contains(QStringLiteral("result")) &&
                                  !message.contains(QStringLiteral("error")))) {
        qCWarning(lcLsp) << "dropped a message that is no request, notification or reply:"
                         << QJsonValue(message).toObject().keys();
        return;
    }
    incoming.kind = CXLspIncoming::Kind::Reply;
    const double number = id.toDouble(-1);
    // The range is tested before the cast, because casting a double that does not fit an int is
    // undefined. An id of 7 is kept, while 7.5 or the string "7" leaves incoming.id at 0, under
    // which encode never files a converter.
    if (id.isDouble() && number >= 1 && number <= 2147483647.0 &&
        number == static_cast<double>(static_cast<int>(number)))
        incoming.id = static_cast<int>(number);
    // Taken before the error check, so that a failed request gives up its converter too.
    const CXLspConverter converter = replyConverters.take(incoming.id);
    if (message.contains(QStringLiteral("error"))) {
        const QJsonObject error = message.value(QStringLiteral("error")).toObject();
        incoming.isError = true;
        incoming.errorCode = error.value(QStringLiteral("code")).toInt();
        incoming.errorMessage = error.value(QStringLiteral("message")).toString();
    } else if (converter) {
        incoming.value = converter(message.value(QStringLiteral("result")));
    } else {
        incoming.value = message.value(QStringLiteral("result"));
    }
    emit decoded(currentSession, incoming);
}

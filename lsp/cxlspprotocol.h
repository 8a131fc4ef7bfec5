#ifndef CXLSPPROTOCOL_H
#define CXLSPPROTOCOL_H

#include "cxcodediagnostic.h"
#include "cxcompletionitem.h"
#include "cxlocation.h"
#include "cxtextrange.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// A completion reply: the items in the server's order (by their sort text), and whether
// the server left some out (more typing should ask again rather than filter).
struct CXLspCompletionList
{
    QList<CXCompletionItem> items;
    bool incomplete = false;
};

// What a server published for one file.
struct CXLspPublishedDiagnostics
{
    QString filePath;
    // The document version the diagnostics belong to, when the server says.
    std::optional<int> version;
    QList<CXCodeDiagnostic> diagnostics;
};

// The language server protocol's messages and results as this program's value types.
// Positions cross as one-based lines and one-based UTF-16 columns (CXLocation, CXTextRange);
// the protocol counts both from zero, in UTF-16 code units as negotiated.
// Every reader accepts anything: a member of the wrong type reads as missing, an entry
// that makes no sense is left out.
class CXLspProtocol
{
public:
    static QString uriFromPath(const QString &path);
    // The local path of a file: URI; empty for any other URI.
    static QString pathFromUri(const QString &uri);

    static QJsonObject position(int line, int column);
    static QJsonObject textDocumentPosition(const QString &filePath, int line, int column);
    static QJsonObject request(int id, const QString &method, const QJsonValue &params);
    static QJsonObject notification(const QString &method, const QJsonValue &params);
    static QJsonObject initializeParams(const QString &projectDirectory, qint64 processId);
    static QJsonObject didOpenParams(const QString &filePath, const QString &languageId,
                                     int version, const QString &text);
    static QJsonObject didChangeParams(const QString &filePath, int version, const QString &text);
    static QJsonObject didCloseParams(const QString &filePath);
    static QJsonObject referencesParams(const QString &filePath, int line, int column);
    static QJsonObject completionParams(const QString &filePath, int line, int column);

    static std::optional<CXTextRange> rangeFromJson(const QJsonValue &value);
    // A Location or a LocationLink (its target's selection range).
    static std::optional<CXLocation> locationFromJson(const QJsonValue &value);
    // A definition or references result: a Location, a list of Locations or LocationLinks,
    // or null.
    static QList<CXLocation> locationsFromResult(const QJsonValue &result);
    // The hover's text: MarkupContent, a MarkedString or a list of them; empty for null.
    static QString hoverTextFromResult(const QJsonValue &result);
    static CXLspCompletionList completionFromResult(const QJsonValue &result);
    static std::optional<CXCompletionItem> completionItemFromJson(const QJsonValue &value);
    static CXLspPublishedDiagnostics diagnosticsFromParams(const QJsonValue &params);
    // clangd's textDocument/switchSourceHeader: a URI or null.
    static QString pathFromSwitchResult(const QJsonValue &result);
    // The position encoding the server chose in its initialize reply; utf-16 when it does
    // not say, as the protocol defines.
    static QString positionEncodingFromInitializeResult(const QJsonValue &result);
};

#endif // CXLSPPROTOCOL_H

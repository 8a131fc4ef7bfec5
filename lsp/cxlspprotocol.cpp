/*
 * Translates between the editor's terms, file paths with lines and columns counted from 1, and the
 * protocol's JSON, which uses URIs and counts from 0. One half builds requests, notifications and
 * their parameters; the other reads results into the editor's types. The readers build on each
 * other, from whole numbers to positions, ranges, and then edits, locations and diagnostics.
 * Malformed input is never an error here: a single value comes back as nullopt or empty, and lists
 * leave out the entries they cannot read. Nothing is kept between calls.
 */
#include "cxlspprotocol.h"

#include <QDir>
#include <QJsonArray>
#include <QUrl>

#include <algorithm>

namespace {
const QString jsonRpcVersion = QStringLiteral("2.0");

// Lines and characters in the protocol are unsigned 32-bit numbers; anything that is not
// a whole number in range reads as missing.
std::optional<int> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The upper bound is one below the largest int, so that positionFromJson can add 1 without
    // overflow. It is tested before the cast, which would be undefined for a value out of range;
    // the comparison after it rejects fractions such as 3.5.
    if (number < 0 || number > 2147483646.0 ||
        number != static_cast<double>(static_cast<int>(number)))
        return std::nullopt;
    return static_cast<int>(number);
}

std::optional<std::pair<int, int>> positionFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const auto line = wholeNumber(object.value(QStringLiteral("line")));
    const auto character = wholeNumber(object.value(QStringLiteral("character")));
    if (!line || !character)
        return std::nullopt;
    return std::make_pair(*line + 1, *character + 1);
}

std::optional<CXTextEdit> textEditFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    // An InsertReplaceEdit carries two ranges; replacing is what choosing an item means.
    auto range = CXLspProtocol::rangeFromJson(object.value(QStringLiteral("range")));
    // initializeParams declares no support for such edits, so this serves servers that send them
    // anyway.
    if (!range)
        range = CXLspProtocol::rangeFromJson(object.value(QStringLiteral("replace")));
    const QJsonValue newText = object.value(QStringLiteral("newText"));
    // An empty newText is a valid edit that deletes the range; only a missing or non-string one is
    // refused.
    if (!range || !newText.isString())
        return std::nullopt;
    return CXTextEdit{*range, newText.toString()};
}

// Reads both forms of hover text, a bare string and an object with a "value". Anything else yields
// an empty string, which hoverTextFromResult leaves out when joining parts.
QString markedStringText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    return value.toObject().value(QStringLiteral("value")).toString();
}
} // namespace

QString CXLspProtocol::uriFromPath(const QString &path)
{
    return QUrl::fromLocalFile(QDir::cleanPath(path)).toString(QUrl::FullyEncoded);
}

QString CXLspProtocol::pathFromUri(const QString &uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    // URIs of other schemes have no path on disk. The callers take the empty string as "no usable
    // file".
    if (!url.isValid() || !url.isLocalFile())
        return QString();
    return QDir::cleanPath(url.toLocalFile());
}

QJsonObject CXLspProtocol::position(int line, int column)
{
    return {{QStringLiteral("line"), qMax(0, line - 1)},
            {QStringLiteral("character"), qMax(0, column - 1)}};
}

QJsonObject CXLspProtocol::textDocumentPosition(const QString &filePath, int line, int column)
{
    return {{QStringLiteral("textDocument"),
             QJsonObject{{QStringLiteral("uri"), uriFromPath(filePath)}}},
            {QStringLiteral("position"), position(line, column)}};
}

QJsonObject CXLspProtocol::request(int id, const QString &method, const QJsonValue &params)
{
    QJsonObject message{{QStringLiteral("jsonrpc"), jsonRpcVersion},
                        {QStringLiteral("id"), id},
                        {QStringLiteral("method"), method}};
    // Left out rather than sent as null, because JSON-RPC allows only an object or an array as
    // params.
    if (!params.isUndefined() && !params.isNull())
        message.insert(QStringLiteral("params"), params);
    return message;
}

// Differs from request only in having no id, which is what tells the receiver that no answer is
// expected.
QJsonObject CXLspProtocol::notification(const QString &method, const QJsonValue &params)
{
    QJsonObject message{{QStringLiteral("jsonrpc"), jsonRpcVersion},
                        {QStringLiteral("method"), method}};
    if (!params.isUndefined() && !params.isNull())
        message.insert(QStringLiteral("params"), params);
    return message;
}

// What is declared here has to agree with what the readers below can handle: plain text for hovers
// and documentation, no snippets, and columns in UTF-16 units. Turning a capability on means
// teaching the matching reader the new form first.
QJsonObject CXLspProtocol::initializeParams(const QString &projectDirectory, qint64 processId)
{
    const QString rootUri = uriFromPath(projectDirectory);
    // Offered as the only choice, because QString also counts in UTF-16 units and columns can then
    // be used as they are. A server may still answer with another encoding, which
    // positionEncodingFromInitializeResult reports.
    const QJsonArray utf16{QStringLiteral("utf-16")};
    const QJsonArray plainText{QStringLiteral("plaintext")};
    // versionSupport lets the server name the document version its diagnostics belong to, which
    // diagnosticsFromParams reads. With linkSupport off, definitions should come as plain
    // locations, though locationFromJson reads links as well.
    const QJsonObject textDocument{
        {QStringLiteral("synchronization"),
         QJsonObject{{QStringLiteral("dynamicRegistration"), false},
                     {QStringLiteral("willSave"), false},
                     {QStringLiteral("didSave"), false}}},
        {QStringLiteral("publishDiagnostics"),
         QJsonObject{{QStringLiteral("versionSupport"), true},
                     {QStringLiteral("relatedInformation"), false}}},
        {QStringLiteral("completion"),
         QJsonObject{{QStringLiteral("contextSupport"), true},
                     {QStringLiteral("completionItem"),
                      QJsonObject{{QStringLiteral("snippetSupport"), false},
                                  {QStringLiteral("insertReplaceSupport"), false},
                                  {QStringLiteral("documentationFormat"), plainText}}}}},
        {QStringLiteral("hover"), QJsonObject{{QStringLiteral("contentFormat"), plainText}}},
        {QStringLiteral("definition"), QJsonObject{{QStringLiteral("linkSupport"), false}}},
        {QStringLiteral("references"), QJsonObject{}}};
    return {
        {QStringLiteral("processId"), processId},
        {QStringLiteral("clientInfo"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Corvex-Edit")}}},
        {QStringLiteral("rootUri"), rootUri},
        {QStringLiteral("workspaceFolders"),
         QJsonArray{QJsonObject{{QStringLiteral("uri"), rootUri},
                                {QStringLiteral("name"), QDir(projectDirectory).dirName()}}}},
        {QStringLiteral("capabilities"),
         QJsonObject{
             {QStringLiteral("general"), QJsonObject{{QStringLiteral("positionEncodings"), utf16}}},
             {QStringLiteral("textDocument"), textDocument},
             {QStringLiteral("window"), QJsonObject{{QStringLiteral("workDoneProgress"), false}}}}},
        // clangd's own name for the same negotiation, from before the protocol had one.
        {QStringLiteral("offsetEncoding"), utf16}};
}

// Must reach the server before any didChange for the same file. The version given here is the
// starting point that later changes have to exceed.
QJsonObject CXLspProtocol::didOpenParams(const QString &filePath, const QString &languageId,
                                         int version, const QString &text)
{
    return {
        {QStringLiteral("textDocument"), QJsonObject{{QStringLiteral("uri"), uriFromPath(filePath)},
                                                     {QStringLiteral("languageId"), languageId},
                                                     {QStringLiteral("version"), version},
                                                     {QStringLiteral("text"), text}}}};
}

// The version must grow with each change, since it is how diagnostics are matched to the text they
// were made for.
QJsonObject CXLspProtocol::didChangeParams(const QString &filePath, int version,
                                           const QString &text)
{
    // The whole text: a change without a range replaces the document.
    return {
        {QStringLiteral("textDocument"), QJsonObject{{QStringLiteral("uri"), uriFromPath(filePath)},
                                                     {QStringLiteral("version"), version}}},
        {QStringLiteral("contentChanges"),
         QJsonArray{QJsonObject{{QStringLiteral("text"), text}}}}};
}

QJsonObject CXLspProtocol::didCloseParams(const QString &filePath)
{
    return {{QStringLiteral("textDocument"),
             QJsonObject{{QStringLiteral("uri"), uriFromPath(filePath)}}}};
}

QJsonObject CXLspProtocol::referencesParams(const QString &filePath, int line, int column)
{
    QJsonObject params = textDocumentPosition(filePath, line, column);
    // With the declaration included, the result covers the symbol's declaration as well as its
    // uses.
    params.insert(QStringLiteral("context"),
                  QJsonObject{{QStringLiteral("includeDeclaration"), true}});
    return params;
}

QJsonObject CXLspProtocol::completionParams(const QString &filePath, int line, int column)
{
    QJsonObject params = textDocumentPosition(filePath, line, column);
    // Invoked, also after "." and "->": the server then completes at once rather than
    // second-guessing whether the character really starts a member access.
    params.insert(QStringLiteral("context"), QJsonObject{{QStringLiteral("triggerKind"), 1}});
    return params;
}

// A value that is no object reads as an empty one, so it fails at the missing positions and needs
// no check of its own. The result counts from 1, and the validity check is made on those converted
// numbers.
std::optional<CXTextRange> CXLspProtocol::rangeFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const auto start = positionFromJson(object.value(QStringLiteral("start")));
    const auto end = positionFromJson(object.value(QStringLiteral("end")));
    if (!start || !end)
        return std::nullopt;
    CXTextRange range{start->first, start->second, end->first, end->second};
    if (!range.isValid())
        return std::nullopt;
    return range;
}

std::optional<CXLocation> CXLspProtocol::locationFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    QString uri = object.value(QStringLiteral("uri")).toString();
    std::optional<CXTextRange> range = rangeFromJson(object.value(QStringLiteral("range")));
    // No "uri" means the entry may be a LocationLink, which names its target differently. The
    // selection range, usually just the symbol's name, is preferred over the target range, which
    // spans the whole definition, so that the cursor lands on the name.
    if (uri.isEmpty()) {
        uri = object.value(QStringLiteral("targetUri")).toString();
        range = rangeFromJson(object.value(QStringLiteral("targetSelectionRange")));
        if (!range)
            range = rangeFromJson(object.value(QStringLiteral("targetRange")));
    }
    const QString path = pathFromUri(uri);
    if (path.isEmpty() || !range)
        return std::nullopt;
    // Only the start of the range is kept, as a location is a single place to jump to.
    return CXLocation{path, range->startLine, range->startColumn};
}

// The protocol allows one location, an array of them or null. Null reads as an empty array and so
// gives an empty list, the same as when nothing was found.
QList<CXLocation> CXLspProtocol::locationsFromResult(const QJsonValue &result)
{
    QList<CXLocation> locations;
    if (result.isObject()) {
        if (const auto location = locationFromJson(result))
            locations.append(*location);
        return locations;
    }
    const QJsonArray array = result.toArray();
    locations.reserve(array.size());
    for (const QJsonValue &entry : array) {
        if (const auto location = locationFromJson(entry))
            locations.append(*location);
    }
    return locations;
}

QString CXLspProtocol::hoverTextFromResult(const QJsonValue &result)
{
    const QJsonValue contents = result.toObject().value(QStringLiteral("contents"));
    // An array holds several marked strings, which are joined with an empty line between them.
    // Empty parts are skipped first, or they would leave doubled gaps. A null result has no
    // contents and ends as an empty string.
    if (contents.isArray()) {
        QStringList parts;
        const QJsonArray array = contents.toArray();
        for (const QJsonValue &part : array) {
            const QString text = markedStringText(part);
            if (!text.isEmpty())
                parts << text;
        }
        return parts.join(QStringLiteral("\n\n"));
    }
    return markedStringText(contents);
}

std::optional<CXCompletionItem> CXLspProtocol::completionItemFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    CXCompletionItem item;
    item.label = object.value(QStringLiteral("label")).toString();
    // The label is the one field an item cannot do without; the others may be missing and are then
    // left empty, with no fallback filled in here.
    if (item.label.isEmpty())
        return std::nullopt;
    const auto kind = wholeNumber(object.value(QStringLiteral("kind")));
    // The cast relies on the enum's values following the protocol's numbering from 1, with
    // TypeParameter as the last. A missing or unknown kind leaves the item's default in place.
    if (kind && *kind >= 1 && *kind <= static_cast<int>(CXCompletionItem::Kind::TypeParameter))
        item.kind = static_cast<CXCompletionItem::Kind>(*kind);
    item.detail = object.value(QStringLiteral("detail")).toString();
    item.filterText = object.value(QStringLiteral("filterText")).toString();
    item.sortText = object.value(QStringLiteral("sortText")).toString();
    item.insertText = object.value(QStringLiteral("insertText")).toString();
    item.textEdit = textEditFromJson(object.value(QStringLiteral("textEdit")));
    const QJsonArray edits = object.value(QStringLiteral("additionalTextEdits")).toArray();
    for (const QJsonValue &edit : edits) {
        // An unreadable extra edit is skipped by itself, and the item is kept with the rest.
        if (const auto textEdit = textEditFromJson(edit))
            item.additionalTextEdits.append(*textEdit);
    }
    return item;
}

CXLspCompletionList CXLspProtocol::completionFromResult(const QJsonValue &result)
{
    CXLspCompletionList list;
    QJsonArray items;
    // A bare array has no incomplete flag, so that field keeps its default. Null takes the other
    // branch and gives no items.
    if (result.isArray()) {
        items = result.toArray();
    } else {
        const QJsonObject object = result.toObject();
        list.incomplete = object.value(QStringLiteral("isIncomplete")).toBool();
        items = object.value(QStringLiteral("items")).toArray();
    }
    list.items.reserve(items.size());
    for (const QJsonValue &entry : qAsConst(items)) {
        if (const auto item = completionItemFromJson(entry))
            list.items.append(*item);
    }
    // In the order to show them, sorted here on the reading thread rather than by the list.
    std::stable_sort(list.items.begin(), list.items.end(),
                     [](const CXCompletionItem &a, const CXCompletionItem &b) {
                         // Compares by code unit and not by locale, so the order is the same on
                         // every machine. The sort is stable, so items with equal keys stay in the
                         // order the server sent them.
                         return a.sortText < b.sortText;
                     });
    return list;
}

CXLspPublishedDiagnostics CXLspProtocol::diagnosticsFromParams(const QJsonValue &params)
{
    const QJsonObject object = params.toObject();
    CXLspPublishedDiagnostics published;
    published.filePath = pathFromUri(object.value(QStringLiteral("uri")).toString());
    // The version is optional in the protocol; without one the field keeps its default.
    if (const auto version = wholeNumber(object.value(QStringLiteral("version"))))
        published.version = *version;
    // Without a local path the diagnostics cannot be tied to a file, so the entries are not read
    // and the caller gets an empty filePath to check. A set path with no diagnostics is different:
    // it means the file's earlier ones no longer hold.
    if (published.filePath.isEmpty())
        return published;
    const QJsonArray entries = object.value(QStringLiteral("diagnostics")).toArray();
    for (const QJsonValue &entry : entries) {
        const QJsonObject diagnosticObject = entry.toObject();
        const auto range = rangeFromJson(diagnosticObject.value(QStringLiteral("range")));
        const QString message = diagnosticObject.value(QStringLiteral("message")).toString();
        // An entry needs both a place and a text to be shown; one lacking either is skipped and
        // the others still count.
        if (!range || message.isEmpty())
            continue;
        CXCodeDiagnostic diagnostic;
        diagnostic.filePath = published.filePath;
        diagnostic.range = *range;
        diagnostic.message = message;
        diagnostic.source = diagnosticObject.value(QStringLiteral("source")).toString();
        // Without a severity the client decides; an unknown one is taken as seriously.
        const auto severity = wholeNumber(diagnosticObject.value(QStringLiteral("severity")));
        // The protocol numbers severities from 1 for an error to 4 for a hint, and the cast relies
        // on the enum using the same values.
        if (severity && *severity >= 1 && *severity <= 4)
            diagnostic.severity = static_cast<CXCodeDiagnostic::Severity>(*severity);
        published.diagnostics.append(diagnostic);
    }
    return published;
}

QString CXLspProtocol::pathFromSwitchResult(const QJsonValue &result)
{
    // The result is a bare URI string. Null, sent when there is no matching file, reads as an
    // empty string and comes out as an empty path.
    return pathFromUri(result.toString());
}

QString CXLspProtocol::positionEncodingFromInitializeResult(const QJsonValue &result)
{
    const QJsonObject object = result.toObject();
    QString encoding = object.value(QStringLiteral("capabilities"))
                           .toObject()
                           .value(QStringLiteral("positionEncoding"))
                           .toString();
    // The standard field wins when both are present. If neither is, the protocol's default of
    // UTF-16 applies, so the caller always gets a name to compare.
    if (encoding.isEmpty())
        encoding = object.value(QStringLiteral("offsetEncoding")).toString();
    return encoding.isEmpty() ? QStringLiteral("utf-16") : encoding;
}

/*
 * Exercises the language-server support from raw bytes up to a running clangd. Byte chunks go
 * through CXLspMessageReader and JSON values through CXLspProtocol with no process involved; then
 * FakeServer feeds hand-made replies to a CXLspClient; last, CXClangdService starts a process for
 * a small CMake project, and a Recorder stores its signals for the tests to wait on. initTestCase
 * writes and configures that project once, and later edits to its files exist in memory alone.
 * Warnings are part of what is checked, so tests announce them to Qt Test or count them with
 * DropLog.
 */
#include "cxclangdservice.h"
#include "cxguardedprocess.h"
#include "cxlspclient.h"
#include "cxlspmessagereader.h"
#include "cxlspprotocol.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <memory>

// Qt Test keeps column values in QVariants, so the element type must be known to the meta-type
// system. Declaring CXLocation is enough for the QList<CXLocation> column of
// locationsFromResults_data, because Qt derives the meta-type of a QList from that of its element.
Q_DECLARE_METATYPE(CXLocation)

namespace {
// Milliseconds, and an upper bound rather than a delay: each wait that uses it ends as soon as its
// condition holds. It is generous because a real clangd has to start and parse before it answers.
const int clangdTimeout = 30000;

// The length is QByteArray::size(), so it counts bytes: "{}" becomes "Content-Length:
// 2\r\n\r\n{}". The header is built by hand here, not with CXLspMessageReader::frame, so the
// reader is tested against input that its own class did not produce.
QByteArray framed(const QByteArray &body)
{
    return "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The name is pasted between the quotes without escaping, so it must already be valid inside a
// JSON string. A one-letter name gives a body of 30 bytes, a number on which several rows of
// readerCutsMessages_data depend.
QByteArray notificationBody(const QByteArray &method)
{
    return R"({"jsonrpc":"2.0","method":")" + method + R"("})";
}

// For a one-letter name this is 52 bytes: 22 of header, including the empty line, and 30 of body.
// Cuts such as b.left(30) therefore fall 8 bytes into the body.
QByteArray message(const QByteArray &method)
{
    return framed(notificationBody(method));
}

// A message without a method, such as a reply, adds an empty string instead of being skipped, so
// the result has one entry for each message and keeps their order.
QStringList methodsOf(const QVector<QJsonObject> &messages)
{
    QStringList methods;
    for (const QJsonObject &object : messages)
        methods << object.value(QStringLiteral("method")).toString();
    return methods;
}

// Counts the reader's log lines of dropped bytes while it lives; nothing it catches is
// printed.
class DropLog
{
public:
    // The handler is global to the process and is handed this object through a static pointer, so
    // two of these must not live at once. The handler being replaced is kept to be put back by the
    // destructor; while this one is installed, Qt Test sees no messages, neither expected nor
    // unexpected ones.
    DropLog() : previous(qInstallMessageHandler(&DropLog::handle)) { current = this; }
    ~DropLog()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    DropLog(const DropLog &) = delete;
    DropLog &operator=(const DropLog &) = delete;

    int lines = 0;

private:
    // Qt takes a plain function as message handler, so this is static and finds its counter
    // through current. Other messages, warnings included, are swallowed without being counted.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        // The caret ties the match to the start of the text, so a warning that merely mentions
        // dropped bytes further on does not count. Being static, the expression is built on the
        // first message and reused, which matters when a test logs many thousands of drops.
        static const QRegularExpression dropped(QStringLiteral("^dropped \\d+ bytes"));
        if (current && type == QtWarningMsg && dropped.match(text).hasMatch())
            ++current->lines;
    }

    static DropLog *current;
    QtMessageHandler previous;
};
DropLog *DropLog::current = nullptr;

// Two independent views of the same events: dropped is the reader's own count and logged is the
// number of warnings caught by DropLog. readerCutsMessages demands that both equal the expected
// number, so a drop without its log line, or a line without a drop, fails.
struct ReadResult
{
    QStringList methods;
    int dropped = 0;
    int logged = 0;
};

// What a new reader makes of chunks, fed one after the other.
ReadResult readChunks(const QByteArrayList &chunks)
{
    ReadResult result;
    // It must be in place before the first append. Without it the warnings of this run would reach
    // Qt Test, whose ignoreMessage expectations were set up for a single run over the chunks.
    const DropLog log;
    CXLspMessageReader reader;
    for (const QByteArray &chunk : chunks)
        result.methods += methodsOf(reader.append(chunk));
    result.dropped = reader.droppedCount();
    result.logged = log.lines;
    return result;
}

// Turns a JSON text into a value, including bare values such as null or 42 that stand for whole
// results in the data rows. A text that does not parse gives an empty array, and reading its
// element 0 gives an undefined value rather than a crash.
QJsonValue json(const char *text)
{
    // The brackets make a one-element array, since a JSON document in Qt 5 has to be an array or
    // an object at the top. "null" is parsed as "[null]" and taken out again as element 0.
    const QByteArray wrapped = QByteArray("[") + text + "]";
    return QJsonDocument::fromJson(wrapped).array().at(0);
}

// The position of the character offset characters after the first occurrence of needle:
// one-based line and one-based UTF-16 column, as the service takes them.
std::pair<int, int> positionOf(const QString &text, const QString &needle, int offset = 0)
{
    const int index = text.indexOf(needle);
    Q_ASSERT(index >= 0);
    const int at = index + offset;
    // Searching backwards from the character before the position finds the end of the previous
    // line, and the character after that starts this one. Further along the first line there is no
    // line break to find, and -1 + 1 gives 0.
    const int lineStart = text.lastIndexOf(QLatin1Char('\n'), at - 1) + 1;
    return {text.left(at).count(QLatin1Char('\n')) + 1, at - lineStart + 1};
}

int lineOf(const QString &text, const QString &needle)
{
    return positionOf(text, needle).first;
}

// Sets an environment variable while it lives.
class EnvironmentOverride
{
public:
    // The old value is read in the initializer list, before the body overwrites it. Whether the
    // variable was set is stored separately, because qgetenv gives an empty array both for an
    // unset variable and for an empty one, and the destructor must restore the right one of the
    // two.
    EnvironmentOverride(const char *name, const QByteArray &value)
        : variable(name), hadValue(qEnvironmentVariableIsSet(name)), saved(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        if (hadValue)
            qputenv(variable, saved);
        else
            qunsetenv(variable);
    }
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;

private:
    // The pointer is kept, not a copy of the name, so the name has to outlive the object. The
    // callers pass string literals.
    const char *variable;
    bool hadValue;
    QByteArray saved;
};

// Plays the server for a client: collects what the client sends and answers.
class FakeServer : public QObject
{
public:
    explicit FakeServer(CXLspClient &client) : client(client)
    {
        // With this object as context the slot runs in the thread of the test, whichever thread
        // emits the bytes, so received needs no lock. The bytes go through a reader of the
        // server's own, because one signal may carry part of a message or several of them.
        connect(&client, &CXLspClient::bytesToSend, this, [this](const QByteArray &bytes) {
            const QVector<QJsonObject> messages = reader.append(bytes);
            for (const QJsonObject &object : messages)
                received.append(object);
        });
    }

    // Runs the event loop until enough messages have come in, for at most five seconds. The count
    // covers everything since the server was made, so after initialize() has used up two, the
    // first message of a test is number 3, at index 2. It is a minimum: more messages also satisfy
    // it.
    bool waitForCount(int count) const
    {
        return QTest::qWaitFor([this, count] { return received.size() >= count; }, 5000);
    }
    QStringList methods() const
    {
        QStringList list;
        for (const QJsonObject &object : received)
            list << object.value(QStringLiteral("method")).toString();
        return list;
    }
    // The index must be below the number received, so callers wait with waitForCount first. An id
    // that is not a number reads as 0.
    int idOf(int index) const { return received.at(index).value(QStringLiteral("id")).toInt(); }
    void reply(int id, const QJsonValue &result)
    {
        send(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
    }
    // Calls straight into the client, while parsing and delivery happen later. A test therefore
    // has to wait for an effect, or for a marker message sent afterwards, before it can say that
    // something was or was not read.
    void send(const QJsonObject &object) { client.receiveBytes(CXLspMessageReader::frame(object)); }
    // Initializes the client's session, as a server would.
    bool initialize()
    {
        // Counting from what is already there lets the same server open a second session, as
        // clientResetEndsOpenRequests does: with four messages received, it waits for the fifth
        // and answers it, then expects "initialized" as the sixth.
        const int before = static_cast<int>(received.size());
        client.initialize(QJsonObject{}, [](const CXLspReply &) {});
        if (!waitForCount(before + 1))
            return false;
        // The id has to be taken from the request just received, because the client chooses it. An
        // empty capabilities object is enough of an answer for the client to open the session.
        reply(idOf(before), QJsonObject{{"capabilities", QJsonObject{}}});
        return waitForCount(before + 2) &&
               received.at(before + 1).value("method").toString() == QLatin1String("initialized");
    }

    CXLspClient &client;
    CXLspMessageReader reader;
    QList<QJsonObject> received;
};

// Everything a service reports, by request id and by file.
class Recorder : public QObject
{
public:
    // The handlers sort answers by kind and request id, so a test can look at exactly the request
    // it made. The recorder is declared after its service in the tests and so is destroyed first,
    // which disconnects it: what the service emits while being destroyed is not recorded.
    explicit Recorder(CXClangdService &service)
    {
        connect(
            &service, &CXClangdService::definitionFound, this,
            [this](int id, const QList<CXLocation> &locations) { definitions[id] = locations; });
        connect(&service, &CXClangdService::referencesFound, this,
                [this](int id, const QList<CXLocation> &locations) { references[id] = locations; });
        connect(&service, &CXClangdService::hoverFound, this,
                [this](int id, const QString &text) { hovers[id] = text; });
        connect(&service, &CXClangdService::completionFound, this,
                [this](int id, const QList<CXCompletionItem> &items, bool) {
                    completions[id] = items;
                });
        connect(&service, &CXClangdService::switchSourceHeaderFound, this,
                [this](int id, const QString &path) { switches[id] = path; });
        connect(&service, &CXClangdService::requestFailed, this,
                [this](int id, const QString &reason) { failures[id] = reason; });
        // Lists are appended, not replaced, so the history of a file is kept and the newest list
        // is the last. The other maps hold one value for each id.
        connect(&service, &CXClangdService::diagnosticsChanged, this,
                [this](const QString &path, const QList<CXCodeDiagnostic> &list) {
                    diagnostics[path].append(list);
                });
        connect(&service, &CXClangdService::statusMessage, this,
                [this](const QString &message) { messages << message; });
        connect(&service, &CXClangdService::compileDatabaseMissing, this,
                [this](const QString &directory) { missingDatabases << directory; });
        connect(&service, &CXClangdService::stateChanged, this,
                [this, &service](CXClangdService::State state) {
                    // The process id is sampled at each state change, since a restart replaces it
                    // and a test may never ask for it in between. It is 0 while no process runs,
                    // and that value is left out because cleanup() would otherwise look for a
                    // process 0. The same id may be listed more than once.
                    states << state;
                    if (const qint64 pid = service.clangdProcessId())
                        pids << pid;
                });
    }

    // A failure counts as an answer too. That ends a wait at once when a request fails, and the
    // test then reports the reason or finds no result under its id.
    bool answered(int id) const
    {
        return definitions.contains(id) || references.contains(id) || hovers.contains(id) ||
               completions.contains(id) || switches.contains(id) || failures.contains(id);
    }
    // The service returns 0 for a request it does not take, and no answer will ever carry that id.
    // Testing for it first makes such a wait fail at once instead of after the full timeout.
    bool waitForAnswer(int id, int timeout = clangdTimeout) const
    {
        return id > 0 && QTest::qWaitFor([this, id] { return answered(id); }, timeout);
    }
    // Waits until the service has changed to state count times in all.
    bool waitForState(CXClangdService::State state, int count = 1,
                      int timeout = clangdTimeout) const
    {
        // Counts over the whole recording, not from the moment of the call. To wait for a second
        // start a test asks for Running with count 2; asking again with count 1 would succeed
        // immediately on the first one.
        return QTest::qWaitFor([this, state, count] { return states.count(state) >= count; },
                               timeout);
    }
    // Whether the newest diagnostics of path satisfy check, waiting for them.
    bool waitForDiagnostics(const QString &path,
                            const std::function<bool(const QList<CXCodeDiagnostic> &)> &check,
                            int timeout = clangdTimeout) const
    {
        // A list that arrived before the call can satisfy the check at once. After an edit the
        // check must therefore tell the new list from the old, as diagnosticsFollowEdits does by
        // alternating between errors and none, or the recording must be cleared first, as the
        // restart test does.
        return QTest::qWaitFor(
            [&] { return diagnostics.contains(path) && check(diagnostics[path].last()); }, timeout);
    }

    QHash<int, QList<CXLocation>> definitions;
    QHash<int, QList<CXLocation>> references;
    QHash<int, QString> hovers;
    QHash<int, QList<CXCompletionItem>> completions;
    QHash<int, QString> switches;
    QHash<int, QString> failures;
    QHash<QString, QList<QList<CXCodeDiagnostic>>> diagnostics;
    QStringList messages;
    QStringList missingDatabases;
    QList<CXClangdService::State> states;
    QList<qint64> pids;
};

// False for an empty list and for one with warnings alone, so its negation is a weaker condition
// than an empty list: it allows clangd to warn about the code.
bool hasError(const QList<CXCodeDiagnostic> &list)
{
    return std::any_of(list.cbegin(), list.cend(), [](const CXCodeDiagnostic &diagnostic) {
        return diagnostic.severity == CXCodeDiagnostic::Severity::Error;
    });
}

const char pointHeader[] = R"(#ifndef POINT_H
#define POINT_H

struct Point
{
    int x = 0;
    int y = 0;
    // The sum of the coordinates' magnitudes.
    int length() const;
};

#endif
)";

const char pointSource[] = R"(#include "point.h"

int Point::length() const
{
    return (x < 0 ? -x : x) + (y < 0 ? -y : y);
}
)";

// Tests find places in this text by first occurrence and make broken variants by replacing exact
// strings such as "    p.x = 3;\n" or "p.x = 3;". A replacement that finds nothing leaves the text
// as it was without any error, so those strings have to stay as they are, blanks included.
const char mainSource[] = R"(#include "point.h"

int main()
{
    Point p;
    p.x = 3;
    return p.length();
}
)";

// Stops at the first step that fails and returns false, with what was written so far left in
// place. Both source files are named in add_executable so that each gets an entry in the compile
// database, which is how clangd learns of point.cpp.
bool writeProject(const QString &directory)
{
    return QDir().mkpath(directory) &&
           writeFile(directory + "/CMakeLists.txt",
                     "cmake_minimum_required(VERSION 3.16)\nproject(shapes CXX)\n"
                     "add_executable(shapes main.cpp point.cpp)\n") &&
           writeFile(directory + "/point.h", pointHeader) &&
           writeFile(directory + "/point.cpp", pointSource) &&
           writeFile(directory + "/main.cpp", mainSource);
}

// The configure step, as the build service runs it.
bool configure(const QString &directory)
{
    // Configures without building: CMake writes the compile database while generating, and the
    // sources are never compiled. The call blocks for up to two minutes and returns false on a
    // timeout, a crash or a non-zero exit code.
    CXGuardedProcess cmake;
    // Both output channels are read as one, so that the readAll() on failure shows CMake's errors,
    // which go to standard error, among its ordinary output.
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    // The build directory comes from the service itself, so the database lands where the service
    // will look for it. The export option is what makes CMake write compile_commands.json there.
    cmake.startGuarded(QStringLiteral("cmake"),
                       {QStringLiteral("-S"), directory, QStringLiteral("-B"),
                        CXClangdService::defaultBuildDirectory(directory),
                        QStringLiteral("-DCMAKE_EXPORT_COMPILE_COMMANDS=ON")});
    // False also when CMake could not be started at all. On a timeout its child processes, such as
    // compiler checks, may be running as well, so the whole tree is stopped before the function
    // returns.
    if (!cmake.waitForFinished(120000)) {
        cmake.stopTreeAndWait();
        return false;
    }
    // The exit status comes first, because an exit code means nothing for a process that crashed.
    if (cmake.exitStatus() != QProcess::NormalExit || cmake.exitCode() != 0) {
        qWarning() << cmake.readAll();
        return false;
    }
    return true;
}
} // namespace

// Qt Test runs the private slots in the order of their declaration, pairing each test with the
// slot of the same name plus "_data" for its rows. The order goes from the reader to the client to
// the service, so the first failure tends to point at the lowest layer that is broken.
class LspTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    // Framing and messages, without a server.
    void readerCutsMessages_data();
    void readerCutsMessages();
    void readerStopsAtTheSizeLimit_data();
    void readerStopsAtTheSizeLimit();
    void readerWorkIsLinear_data();
    void readerWorkIsLinear();
    void framesCountBytesNotCharacters();
    void locationsFromResults_data();
    void locationsFromResults();
    void diagnosticsFromParams();
    void completionFromResults();
    void hoverTextFromResults_data();
    void hoverTextFromResults();

    // The client against a server played by the test.
    void clientHoldsMessagesUntilInitialized();
    void clientMatchesRepliesByIdOffTheGuiThread();
    void clientCancelsAndTimesOut();
    void clientDropsRepliesForOlderVersions();
    void clientDropsMalformedMessages_data();
    void clientDropsMalformedMessages();
    void clientAnswersServerRequests();
    void clientStopsAtAnOversizedMessage();
    void clientResetEndsOpenRequests();

    // The service with real clangd on a real CMake project.
    void diagnosticsFollowEdits();
    void definitionAcrossHeaderAndSource();
    void completionAfterMemberAccess();
    void hoverShowsTypeAndComment();
    void referencesAndHeaderSourceSwitch();
    void waitsForTheCompileDatabase();
    void restartsCrashedClangdWithItsDocuments();
    void givesUpAfterFourStartsInAMinute();
    void shutsDownCleanly();
    void withoutClangdEverythingIsOff();
    // A server that hangs or floods, played by a fixture program.
    void cancelsHungRequestsAndStopsAFloodingServer();

private:
    QString projectDirectory() const { return workspace.path() + "/shapes"; }
    QString file(const QString &name) const { return projectDirectory() + "/" + name; }
    // To be called while the recorder still exists, at the end of a test that ran a process. It
    // hands the ids over to cleanup(), which runs after the test's local objects are gone.
    void remember(const Recorder &recorder) { seenPids += recorder.pids; }

    // Holds the shared project and the unconfigured one. The directory is removed with the test
    // object, so it stays for the length of the run.
    QTemporaryDir workspace;
    QList<qint64> seenPids;
};

// If a check fails here, Qt Test runs none of the tests. That is why a missing clangd or CMake is
// reported once, even though the reader and client tests need neither. The project must be written
// before it is configured, since CMake reads CMakeLists.txt and checks that the listed sources
// exist.
void LspTest::initTestCase()
{
    QVERIFY(workspace.isValid());
    QVERIFY2(!CXClangdService::findClangd().isEmpty(), "clangd-16 or clangd must be on PATH");
    QVERIFY(writeProject(projectDirectory()));
    QVERIFY(configure(projectDirectory()));
}

void LspTest::cleanup()
{
    // No clangd outlives its test; one that did is ended here so it cannot outlive the run.
    for (const qint64 pid : qAsConst(seenPids)) {
        // By now the test function has returned and its service is destroyed, so the process
        // should be gone or about to go. The five seconds leave time for one that is still
        // exiting.
        const bool gone = QTest::qWaitFor([pid] { return !processRunning(pid); }, 5000);
        // The kill has to come before the check, because a failing QVERIFY2 returns from the
        // function.
        if (!gone)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        QVERIFY2(gone, "a clangd outlived its test");
    }
    seenPids.clear();
}

void LspTest::readerCutsMessages_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QStringList>("methods");
    QTest::addColumn<int>("dropped");

    // Both are 52 bytes long with "Content-Length: 30". The rows give the chunks fed in, the
    // methods expected in order, and the number of separate stretches dropped, not of bytes. Since
    // readerCutsMessages cuts the joined bytes anew in many ways, a row must give the same result
    // wherever its chunks end.
    const QByteArray a = message("a");
    const QByteArray b = message("b");
    const QByteArray nonAscii = framed(R"({"jsonrpc":"2.0","method":"é😀 x"})");
    QTest::newRow("one message") << QByteArrayList{a} << QStringList{"a"} << 0;
    QTest::newRow("header split in its name")
        << QByteArrayList{a.left(9), a.mid(9)} << QStringList{"a"} << 0;
    // A header ends at a pair of CR and LF, so a reader that looks for the pair within one chunk
    // would miss this one. The first chunk ends in CR and the second begins with LF.
    QTest::newRow("header split between CR and LF")
        << QByteArrayList{a.left(a.indexOf('\r') + 1), a.mid(a.indexOf('\r') + 1)}
        << QStringList{"a"} << 0;
    QTest::newRow("header split before the empty line")
        << QByteArrayList{a.left(a.indexOf("\r\n") + 2), a.mid(a.indexOf("\r\n") + 2)}
        << QStringList{"a"} << 0;
    QTest::newRow("two messages in one chunk")
        << QByteArrayList{a + b} << QStringList{"a", "b"} << 0;
    // The second message is cut after its 22 header bytes and 8 of the 30 body bytes. The first
    // must be delivered, and the incomplete one kept until the rest arrives.
    QTest::newRow("a message and a half, then the rest")
        << QByteArrayList{a + b.left(30), b.mid(30)} << QStringList{"a", "b"} << 0;
    const int bodyStart = static_cast<int>(a.indexOf("\r\n\r\n")) + 4;
    QTest::newRow("body split over three reads")
        << QByteArrayList{a.left(bodyStart + 3), a.mid(bodyStart + 3, 10), a.mid(bodyStart + 13)}
        << QStringList{"a"} << 0;
    QByteArrayList bytes;
    for (const char c : a + b)
        bytes << QByteArray(1, c);
    QTest::newRow("every byte a read of its own") << bytes << QStringList{"a", "b"} << 0;
    // Header names are matched without regard to case, and a further header line after the length
    // must neither end the header nor be taken for the body.
    QTest::newRow("a content type header and a lower-case length")
        << QByteArrayList{"content-length: " + QByteArray::number(notificationBody("a").size()) +
                          "\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n" +
                          notificationBody("a")}
        << QStringList{"a"} << 0;
    // The letter é is the bytes C3 A9 in UTF-8, so the cut after C3 leaves half a character at the
    // end of the first chunk. Decoding has to wait for the whole body; decoding chunk by chunk
    // would spoil the name.
    QTest::newRow("non-ASCII body, its length in bytes split inside a character")
        << QByteArrayList{nonAscii.left(nonAscii.indexOf("\xC3") + 1),
                          nonAscii.mid(nonAscii.indexOf("\xC3") + 1)}
        << QStringList{QStringLiteral("é😀 x")} << 0;

    // Announces 10 of the 30 bytes. The body read is then `{"jsonrpc"`, which does not parse and
    // is the first drop. The remaining 20 bytes up to the header of b are a stretch of their own
    // and the second.
    QByteArray shortLength = a;
    shortLength.replace("Content-Length: " + QByteArray::number(notificationBody("a").size()),
                        "Content-Length: 10");
    QTest::newRow("a length too small: the next message survives")
        << QByteArrayList{shortLength + b} << QStringList{"b"} << 2;
    // Announces 50 bytes where the body has 30, so the body swallows the first 20 bytes of b,
    // which are its line "Content-Length: 30\r\n". After the failure the reader has to search
    // again inside those bytes, not after them, or b would be lost. What lies before b is one
    // drop.
    QByteArray longLength = a;
    longLength.replace("Content-Length: " + QByteArray::number(notificationBody("a").size()),
                       "Content-Length: " + QByteArray::number(notificationBody("a").size() + 20));
    QTest::newRow("a length too large: the next message survives")
        << QByteArrayList{longLength + b} << QStringList{"b"} << 1;
    QTest::newRow("bytes before a header")
        << QByteArrayList{"clangd says hello\n" + a} << QStringList{"a"} << 1;
    QTest::newRow("a header without a length")
        << QByteArrayList{"Content-Type: text\r\n\r\n" + a} << QStringList{"a"} << 1;
    QTest::newRow("a length that is no number")
        << QByteArrayList{"Content-Length: 1x\r\n\r\n" + a} << QStringList{"a"} << 1;
    QTest::newRow("a negative length")
        << QByteArrayList{"Content-Length: -4\r\n\r\n" + a} << QStringList{"a"} << 1;
    QTest::newRow("a body that is no JSON")
        << QByteArrayList{framed("{\"jsonrpc\":") + a} << QStringList{"a"} << 1;
    QTest::newRow("a body that is no object")
        << QByteArrayList{framed("[1,2]") + a} << QStringList{"a"} << 1;
    // A length of zero is well formed, but an empty text is no JSON, so it is dropped like any
    // body that fails to parse.
    QTest::newRow("an empty body") << QByteArrayList{framed("") + a} << QStringList{"a"} << 1;
    // Dropped bytes in a row are one stretch, however many reads brought them.
    QTest::newRow("a long stretch without any header")
        << QByteArrayList{QByteArray(10000, 'x'), a} << QStringList{"a"} << 1;

    // The header name is found in the middle of a line, so text that a server prints without a
    // line break costs those five bytes and not the message after them.
    QTest::newRow("bytes glued to a header")
        << QByteArrayList{"ready" + a} << QStringList{"a"} << 1;
    QTest::newRow("an empty header block")
        << QByteArrayList{"\r\n\r\n" + a} << QStringList{"a"} << 1;
    QTest::newRow("a line end before a header")
        << QByteArrayList{"\r\n" + a} << QStringList{"a"} << 1;
    // The first length has no empty line of its own before the second begins. Using 5 would cut
    // the following body short; the reader takes the later one, 30, and drops the earlier line.
    QTest::newRow("two lengths: the header starts at the second")
        << QByteArrayList{"Content-Length: 5\r\n" + a} << QStringList{"a"} << 1;
    // The 30 is the right length for the body that follows, so accepting a bare LF as line end
    // would deliver "x". The row expects header and body to be dropped together, as one stretch.
    QTest::newRow("header lines ended by LF alone")
        << QByteArrayList{"Content-Length: 30\n\n" + notificationBody("x") + a} << QStringList{"a"}
        << 1;
    // The loop runs until the text is just longer than the largest header the reader accepts. It
    // cannot wait any longer for an end then, yet it must not discard the last length line, which
    // belongs to a.
    QByteArray neverEnds;
    while (neverEnds.size() <= CXLspMessageReader::maximumHeaderSize)
        neverEnds += "Content-Length: 1\r\n";
    QTest::newRow("length lines without an end, then a message")
        << QByteArrayList{neverEnds + a, b} << QStringList{"a", "b"} << 1;
    QTest::newRow("a header block longer than any header")
        << QByteArrayList{"Content-Length: " + QByteArray::number(notificationBody("x").size()) +
                          "\r\nX-Padding: " +
                          QByteArray(CXLspMessageReader::maximumHeaderSize, 'x') + "\r\n\r\n" +
                          notificationBody("x") + a}
        << QStringList{"a"} << 1;
    // In the raw string the backslashes are JSON escapes, and they become real line ends when the
    // body is parsed. The announced length decides where the body ends, so a header name inside a
    // valid body is plain content and nothing is dropped.
    QTest::newRow("a body that holds a header name")
        << QByteArrayList{framed(R"({"jsonrpc":"2.0","method":"Content-Length: 2\r\n\r\n{}"})")}
        << QStringList{"Content-Length: 2\r\n\r\n{}"} << 0;
    // Announces 35 bytes, so the body ends with "Conte", the first five letters of the next
    // header. The search after the failure has to recognise a header whose name began inside the
    // failed body and goes on behind it.
    QByteArray slightlyLong = a;
    slightlyLong.replace("Content-Length: " + QByteArray::number(notificationBody("a").size()),
                         "Content-Length: " + QByteArray::number(notificationBody("a").size() + 5));
    QTest::newRow("a length too large by part of a header name: the next message survives")
        << QByteArrayList{slightlyLong + b} << QStringList{"b"} << 1;
    // The outer length of 30 covers 4 bytes of its own body, the 22-byte header of b and 4 bytes
    // of b's body. That fails to parse, and the search inside it finds b. The drops are the outer
    // header with its 4 bytes, and the 26 bytes of outer that follow b.
    const QByteArray outer = notificationBody("x");
    QTest::newRow("a message written into the middle of another: the inner one survives")
        << QByteArrayList{"Content-Length: " + QByteArray::number(outer.size()) + "\r\n\r\n" +
                          outer.left(4) + b + outer.mid(4) + a}
        << QStringList{"b", "a"} << 2;
    // Headers inside bodies that fail, each body running to where the message begins.
    QByteArray nested = "\"xx";
    // Each round puts a header and a quote in front and announces all that follows. The innermost
    // text has 3 bytes, so the first round announces 4, for `""xx`. Four levels mean four bodies
    // that fail one after the other, each failure uncovering the next header: four drops, and then
    // a is read.
    for (int level = 0; level < 4; ++level)
        nested = "Content-Length: " + QByteArray::number(nested.size() + 1) + "\r\n\r\n\"" + nested;
    QTest::newRow("headers nested in bodies that fail, then a message")
        << QByteArrayList{nested + a} << QStringList{"a"} << 4;
}

void LspTest::readerCutsMessages()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QStringList, methods);
    QFETCH(int, dropped);

    // Qt Test fails a test when an announced message does not come, so this checks that there is
    // at least one warning for each drop. It applies to the first run alone; the later ones log
    // into a DropLog.
    for (int i = 0; i < dropped; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("dropped \\d+ bytes"));
    CXLspMessageReader reader;
    QStringList seen;
    for (const QByteArray &chunk : qAsConst(chunks))
        seen += methodsOf(reader.append(chunk));
    QCOMPARE(seen, methods);
    QCOMPARE(reader.droppedCount(), dropped);
    // Dropping bytes must not put the reader into its final state, in which it refuses all further
    // input.
    QVERIFY(!reader.isOverLimit());

    // Cut anywhere else, the same is read, and the same is dropped with a line each.
    const QByteArray whole = chunks.join();
    QList<QByteArrayList> cuts;
    QByteArrayList bytes;
    for (const char c : whole)
        bytes << QByteArray(1, c);
    // The two extremes: everything in a single read, and each byte in a read of its own.
    cuts << QByteArrayList{whole} << bytes;
    // Covers a cut between any two neighbouring bytes. Three pieces are tried at every seventh
    // position to keep the number of runs down: at 7 the pieces are 3 bytes, 4 bytes and the rest.
    for (int at = 1; at < whole.size(); ++at) {
        cuts << QByteArrayList{whole.left(at), whole.mid(at)};
        if (at % 7 == 0)
            cuts << QByteArrayList{whole.left(at / 2), whole.mid(at / 2, at - at / 2),
                                   whole.mid(at)};
    }
    for (const QByteArrayList &cut : qAsConst(cuts)) {
        const ReadResult result = readChunks(cut);
        // The chunk sizes go into the failure text because the data row alone would not tell which
        // of the many cuts failed.
        QByteArrayList sizes;
        for (const QByteArray &chunk : cut)
            sizes << QByteArray::number(chunk.size());
        QVERIFY2(result.methods == methods && result.dropped == dropped && result.logged == dropped,
                 "cut into chunks of " + sizes.join(' ') + ": read " +
                     result.methods.join(',').toUtf8() + ", " + QByteArray::number(result.dropped) +
                     " dropped, " + QByteArray::number(result.logged) + " logged");
    }
}

void LspTest::readerStopsAtTheSizeLimit_data()
{
    QTest::addColumn<QByteArray>("length");
    QTest::addColumn<bool>("overLimit");

    // The limit is 50 MiB, 52428800 bytes, and is itself allowed. The numbers are written out
    // here, so changing the constant in the reader makes these rows fail. The row of 40 nines
    // checks that a length too big for an integer counts as over the limit and does not wrap to a
    // small or negative number.
    QTest::newRow("exactly the limit") << QByteArray::number(50 * 1024 * 1024) << false;
    QTest::newRow("one byte more") << QByteArray::number(50 * 1024 * 1024 + 1) << true;
    QTest::newRow("more digits than any integer") << QByteArray(40, '9') << true;
}

void LspTest::readerStopsAtTheSizeLimit()
{
    QFETCH(QByteArray, length);
    QFETCH(bool, overLimit);

    if (overLimit)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("more than the limit"));
    CXLspMessageReader reader;
    // One byte of body follows the header, so nothing can be complete and the list is empty in
    // both cases. The verdict has to come from the announced length, before the body is collected.
    QVERIFY(reader.append("Content-Length: " + length + "\r\n\r\n{").isEmpty());
    QCOMPARE(reader.isOverLimit(), overLimit);
    if (overLimit) {
        // Also holds for the 40 digits, where the exact number cannot be represented: the reported
        // length must still be above the limit.
        QVERIFY(reader.oversizedLength() > CXLspMessageReader::maximumMessageSize);
        // Nothing more is read from a server that announced that much.
        QVERIFY(reader.append(message("a")).isEmpty());
    }
}

void LspTest::readerWorkIsLinear_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("chunkSize");
    // The most the reader may keep at any time: what a header needs, else the body
    // announced.
    QTest::addColumn<int>("mostBuffered");

    // Each input has about a mebibyte, so work that grows with the square of the size would exceed
    // the bound by far. Each is fed once in pieces of 4096 bytes and once byte by byte, and the
    // second is the harder case for a reader that rescans its buffer with each call.
    const int size = 1024 * 1024;
    const auto repeated = [](const QByteArray &piece) {
        QByteArray bytes;
        bytes.reserve(size + piece.size());
        while (bytes.size() < size)
            bytes += piece;
        return bytes;
    };
    // Bodies that fail, each holding the header of the next, all running to the end.
    QByteArray nested = "\"";
    // Built from the inside out. The loop goes on while the text is shorter than size, so the
    // outermost announced body is at most size bytes, which is why size serves as the buffer bound
    // for this input. A reader that rescanned each failed body to its end would look at the same
    // bytes thousands of times.
    while (nested.size() < size)
        nested = "Content-Length: " + QByteArray::number(nested.size() + 1) + "\r\n\r\n\"" + nested;
    const int header = CXLspMessageReader::maximumHeaderSize;
    const QList<std::tuple<const char *, QByteArray, int>> inputs{
        {"length lines without an end", repeated("Content-Length: 1\r\n"), header},
        {"header lines without a length or an end", repeated("Content-Lengthy: 1\r\n"), header},
        {"length names without a colon", repeated("Content-Length"), header},
        {"length lines, then one end", repeated("Content-Length: 1\r\n") + "\r\n", header},
        {"empty header blocks", repeated("x\r\n\r\n"), header},
        {"nested failing bodies", nested, size},
        {"messages", repeated(message("m")), header}};
    for (const auto &[name, bytes, most] : inputs) {
        QTest::addRow("%s, pipe reads", name) << bytes << 4096 << most;
        QTest::addRow("%s, byte by byte", name) << bytes << 1 << most;
    }
}

void LspTest::readerWorkIsLinear()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, chunkSize);
    QFETCH(int, mostBuffered);

    const DropLog log;
    CXLspMessageReader reader;
    int buffered = 0;
    QStringList methods;
    for (int at = 0; at < bytes.size(); at += chunkSize) {
        methods += methodsOf(reader.append(bytes.mid(at, chunkSize)));
        // The peak is sampled after each append, when complete messages and rejected bytes have
        // already been removed. It shows what the reader holds on to between reads.
        buffered = qMax(buffered, reader.bufferedSize());
    }
    // Each byte is looked at a few times, not once for each chunk or header after it.
    QVERIFY2(reader.scannedSize() <= qint64(6) * bytes.size(),
             qPrintable(QStringLiteral("%1 bytes looked at for %2 given")
                            .arg(reader.scannedSize())
                            .arg(bytes.size())));
    QVERIFY2(buffered <= mostBuffered, qPrintable(QString::number(buffered)));
    QCOMPARE(log.lines, reader.droppedCount());

    // Reading goes on as ever.
    methods += methodsOf(reader.append("\r\n\r\n" + message("last")));
    QVERIFY(!methods.isEmpty());
    QCOMPARE(methods.last(), QStringLiteral("last"));
}

void LspTest::framesCountBytesNotCharacters()
{
    // "é" is two bytes and one UTF-16 unit, the emoji four bytes and two units.
    const QString line = QStringLiteral("const char *s = \"é😀\"; int x = ;");
    const QJsonObject change = CXLspProtocol::notification(
        QStringLiteral("textDocument/didChange"),
        CXLspProtocol::didChangeParams(QStringLiteral("/tmp/a b/é.cpp"), 3, line));
    // Goes through the real framing function, unlike the hand-built frames of the reader tests, so
    // this is a round trip through both directions.
    const QByteArray bytes = CXLspMessageReader::frame(change);
    const int headerEnd = static_cast<int>(bytes.indexOf("\r\n\r\n"));
    // The 4 is the empty line's "\r\n\r\n", which belongs to neither the length line nor the body.
    // Counting characters would give a number too small by 3: é has one byte more than its UTF-16
    // units and the emoji two.
    QCOMPARE(bytes.left(headerEnd),
             "Content-Length: " + QByteArray::number(bytes.size() - headerEnd - 4));

    CXLspMessageReader reader;
    const QVector<QJsonObject> read = reader.append(bytes);
    QCOMPARE(read.size(), 1);
    const QJsonObject params = read.first().value("params").toObject();
    QCOMPARE(params.value("contentChanges").toArray().at(0).toObject().value("text").toString(),
             line);
    QCOMPARE(params.value("textDocument").toObject().value("uri").toString(),
             QStringLiteral("file:///tmp/a%20b/%C3%A9.cpp"));

    // A diagnostic at the ";" after "= " comes in UTF-16 units, which index the QString.
    const int semicolon = static_cast<int>(line.lastIndexOf(QLatin1Char(';')));
    QCOMPARE(semicolon, 31);
    QCOMPARE(line.toUtf8().lastIndexOf(';'), 34);
    const QJsonObject published{
        {"uri", "file:///tmp/a%20b/%C3%A9.cpp"},
        {"version", 3},
        {"diagnostics",
         QJsonArray{QJsonObject{
             {"range",
              QJsonObject{{"start", QJsonObject{{"line", 0}, {"character", semicolon}}},
                          {"end", QJsonObject{{"line", 0}, {"character", semicolon + 1}}}}},
             {"severity", 1},
             {"message", "Expected expression"}}}}};
    const QVector<QJsonObject> diagnostics = reader.append(CXLspMessageReader::frame(
        CXLspProtocol::notification("textDocument/publishDiagnostics", published)));
    QCOMPARE(diagnostics.size(), 1);
    const CXLspPublishedDiagnostics result =
        CXLspProtocol::diagnosticsFromParams(diagnostics.first().value("params"));
    QCOMPARE(result.filePath, QStringLiteral("/tmp/a b/é.cpp"));
    QCOMPARE(result.diagnostics.size(), 1);
    const CXTextRange range = result.diagnostics.first().range;
    // Columns count from one and the end is exclusive. Character 31 becomes start column 32 and
    // end column 33, so mid(31, 1) has to give the semicolon.
    QCOMPARE(line.mid(range.startColumn - 1, range.endColumn - range.startColumn),
             QStringLiteral(";"));
}

void LspTest::locationsFromResults_data()
{
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QList<CXLocation>>("locations");

    const CXLocation header{QStringLiteral("/p/point.h"), 4, 8};
    const CXLocation source{QStringLiteral("/p/point.cpp"), 3, 12};
    QTest::newRow("null") << QByteArray("null") << QList<CXLocation>{};
    QTest::newRow("one location")
        << QByteArray(
               R"({"uri":"file:///p/point.h","range":{"start":{"line":3,"character":7},"end":{"line":3,"character":12}}})")
        << QList<CXLocation>{header};
    QTest::newRow("a list of locations")
        << QByteArray(
               R"([{"uri":"file:///p/point.h","range":{"start":{"line":3,"character":7},"end":{"line":3,"character":12}}},
                          {"uri":"file:///p/point.cpp","range":{"start":{"line":2,"character":11},"end":{"line":2,"character":17}}}])")
        << QList<CXLocation>{header, source};
    // A link carries two ranges. The selection range starts at (2, 11) and gives 3, 12, the name
    // itself; the full range starts at (2, 0) and would give 3, 1, the start of the whole
    // definition.
    QTest::newRow("a location link")
        << QByteArray(
               R"([{"targetUri":"file:///p/point.cpp","targetRange":{"start":{"line":2,"character":0},"end":{"line":5,"character":1}},
                           "targetSelectionRange":{"start":{"line":2,"character":11},"end":{"line":2,"character":17}}}])")
        << QList<CXLocation>{source};
    QTest::newRow("an escaped path")
        << QByteArray(
               R"([{"uri":"file:///p/my%20dir/%C3%A9t%C3%A9.h","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}}}])")
        << QList<CXLocation>{{QStringLiteral("/p/my dir/été.h"), 1, 1}};
    // One bad entry must not cost the others. In order: a scheme that is not a file, a negative
    // line, an end before its start, a line given as text, no range, and two entries that are no
    // objects. The last one is valid and is all that remains.
    QTest::newRow("entries that make no sense are left out")
        << QByteArray(
               R"([{"uri":"https://example.com/a.h","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}}},
                          {"uri":"file:///p/a.h","range":{"start":{"line":-1,"character":0},"end":{"line":0,"character":1}}},
                          {"uri":"file:///p/a.h","range":{"start":{"line":2,"character":0},"end":{"line":1,"character":1}}},
                          {"uri":"file:///p/a.h","range":{"start":{"line":"1","character":0},"end":{"line":1,"character":1}}},
                          {"uri":"file:///p/a.h"}, 7, "text",
                          {"uri":"file:///p/point.cpp","range":{"start":{"line":2,"character":11},"end":{"line":2,"character":17}}}])")
        << QList<CXLocation>{source};
    QTest::newRow("a number") << QByteArray("42") << QList<CXLocation>{};
}

void LspTest::locationsFromResults()
{
    QFETCH(QByteArray, result);
    QFETCH(QList<CXLocation>, locations);

    QCOMPARE(CXLspProtocol::locationsFromResult(json(result)), locations);
}

void LspTest::diagnosticsFromParams()
{
    // Seven entries, of which four are kept. The three left out are the range without an end, the
    // entry without a message and the bare string. An unusual severity is no reason to leave an
    // entry out.
    const CXLspPublishedDiagnostics published = CXLspProtocol::diagnosticsFromParams(json(R"({
        "uri": "file:///p/main.cpp", "version": 4,
        "diagnostics": [
            {"range": {"start": {"line": 4, "character": 12}, "end": {"line": 4, "character": 13}},
             "severity": 1, "message": "Expected expression", "source": "clang"},
            {"range": {"start": {"line": 5, "character": 4}, "end": {"line": 5, "character": 5}},
             "severity": 2, "message": "Unused variable 'x'"},
            {"range": {"start": {"line": 6, "character": 0}, "end": {"line": 6, "character": 1}},
             "message": "No severity given"},
            {"range": {"start": {"line": 7, "character": 0}, "end": {"line": 7, "character": 1}},
             "severity": 9, "message": "An unknown severity"},
            {"range": {"start": {"line": 8, "character": 0}}, "severity": 1, "message": "No end"},
            {"range": {"start": {"line": 8, "character": 0}, "end": {"line": 8, "character": 1}},
             "severity": 1},
            "no object"
        ]})"));
    QCOMPARE(published.filePath, QStringLiteral("/p/main.cpp"));
    QCOMPARE(published.version, std::optional<int>(4));
    QCOMPARE(published.diagnostics.size(), 4);
    const CXCodeDiagnostic &error = published.diagnostics.at(0);
    QCOMPARE(error.filePath, QStringLiteral("/p/main.cpp"));
    QCOMPARE(error.range, (CXTextRange{5, 13, 5, 14}));
    QCOMPARE(error.severity, CXCodeDiagnostic::Severity::Error);
    QCOMPARE(error.message, QStringLiteral("Expected expression"));
    QCOMPARE(error.source, QStringLiteral("clang"));
    QCOMPARE(published.diagnostics.at(1).severity, CXCodeDiagnostic::Severity::Warning);
    // Without a known severity a problem is shown as an error rather than hidden.
    QCOMPARE(published.diagnostics.at(2).severity, CXCodeDiagnostic::Severity::Error);
    QCOMPARE(published.diagnostics.at(3).severity, CXCodeDiagnostic::Severity::Error);

    // A list without a usable file has nowhere to go, and the empty path is how the caller can
    // tell. The version, by contrast, is optional, and its absence must stay distinct from a
    // number.
    QVERIFY(CXLspProtocol::diagnosticsFromParams(json(R"({"uri": 5, "diagnostics": []})"))
                .filePath.isEmpty());
    QVERIFY(!CXLspProtocol::diagnosticsFromParams(json(R"({"uri": "file:///p/a.h"})")).version);
}

void LspTest::completionFromResults()
{
    // clangd's shape: a list with text edits at the cursor and an #include to add.
    const CXLspCompletionList list = CXLspProtocol::completionFromResult(json(R"({
        "isIncomplete": true,
        "items": [
            {"label": "length() const", "kind": 2, "detail": "int", "filterText": "length",
             "sortText": "40902d60length", "insertText": "length",
             "textEdit": {"newText": "length", "range": {"start": {"line": 5, "character": 6},
                                                         "end": {"line": 5, "character": 7}}},
             "additionalTextEdits": [{"newText": "#include <cmath>\n",
                                      "range": {"start": {"line": 0, "character": 0},
                                                "end": {"line": 0, "character": 0}}}]},
            {"label": "x", "kind": 5, "detail": "int", "sortText": "40a2d903x",
             "textEdit": {"newText": "x", "insert": {"start": {"line": 5, "character": 6},
                                                     "end": {"line": 5, "character": 6}},
                          "replace": {"start": {"line": 5, "character": 6},
                                      "end": {"line": 5, "character": 8}}}},
            {"label": "odd", "kind": 99, "sortText": "5"},
            {"kind": 5, "detail": "no label"},
            "no object"
        ]})"));
    QVERIFY(list.incomplete);
    QCOMPARE(list.items.size(), 3);
    const CXCompletionItem &length = list.items.at(0);
    QCOMPARE(length.kind, CXCompletionItem::Kind::Method);
    QCOMPARE(CXCompletionItem::kindName(length.kind), QStringLiteral("method"));
    QCOMPARE(length.label, QStringLiteral("length() const"));
    QCOMPARE(length.detail, QStringLiteral("int"));
    QCOMPARE(length.effectiveFilterText(), QStringLiteral("length"));
    QVERIFY(length.textEdit.has_value());
    QCOMPARE(*length.textEdit, (CXTextEdit{{6, 7, 6, 8}, QStringLiteral("length")}));
    QCOMPARE(length.additionalTextEdits.size(), 1);
    QCOMPARE(length.additionalTextEdits.first(),
             (CXTextEdit{{1, 1, 1, 1}, QStringLiteral("#include <cmath>\n")}));
    // An insert-or-replace edit replaces.
    QCOMPARE(list.items.at(1).textEdit->range, (CXTextRange{6, 7, 6, 9}));
    // A kind outside the known numbers keeps the item and loses just its kind. Without insertText
    // or an edit, the label is what gets inserted.
    QCOMPARE(list.items.at(2).kind, CXCompletionItem::Kind::None);
    QCOMPARE(list.items.at(2).effectiveInsertText(), QStringLiteral("odd"));

    // The older shape: a plain list of items, complete; sorted by sort text, items with the
    // same sort text in the order they came.
    const CXLspCompletionList plain = CXLspProtocol::completionFromResult(
        json(R"([{"label": "c", "sortText": "2"}, {"label": "a", "sortText": "1"},
                 {"label": "d", "sortText": "2"}, {"label": "b", "sortText": "1"}])"));
    QVERIFY(!plain.incomplete);
    QStringList labels;
    for (const CXCompletionItem &entry : plain.items)
        labels << entry.label;
    QCOMPARE(labels, (QStringList{"a", "b", "c", "d"}));
    QVERIFY(CXLspProtocol::completionFromResult(json("null")).items.isEmpty());
}

void LspTest::hoverTextFromResults_data()
{
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QString>("text");

    QTest::newRow("markup content")
        << QByteArray(
               R"({"contents": {"kind": "plaintext", "value": "variable p\n\nType: Point"}})")
        << QStringLiteral("variable p\n\nType: Point");
    QTest::newRow("a marked string")
        << QByteArray(R"({"contents": "int x"})") << QStringLiteral("int x");
    // Several strings are joined with an empty line between them. The language tag of the first is
    // not part of the text.
    QTest::newRow("marked strings with languages")
        << QByteArray(R"({"contents": [{"language": "cpp", "value": "int x"}, "A counter."]})")
        << QStringLiteral("int x\n\nA counter.");
    QTest::newRow("null") << QByteArray("null") << QString();
    QTest::newRow("no contents") << QByteArray(R"({"range": {}})") << QString();
}

void LspTest::hoverTextFromResults()
{
    QFETCH(QByteArray, result);
    QFETCH(QString, text);

    QCOMPARE(CXLspProtocol::hoverTextFromResult(json(result)), text);
}

void LspTest::clientHoldsMessagesUntilInitialized()
{
    CXLspClient client;
    FakeServer server(client);
    bool answered = false;
    // Sent before there is a session, so the client has to queue it. The request after it gets its
    // id at once, although it cannot go out yet, and that id must still be the one on the wire
    // later.
    client.sendNotification(QStringLiteral("textDocument/didOpen"), QJsonObject{});
    const int hover =
        client.sendRequest(QStringLiteral("textDocument/hover"), QJsonObject{}, nullptr,
                           [&](const CXLspReply &reply) { answered = reply.isResult(); });
    QVERIFY(hover > 0);
    client.initialize(QJsonObject{{"rootUri", "file:///p"}}, [](const CXLspReply &) {});
    QVERIFY(server.waitForCount(1));
    QCOMPARE(server.methods(), QStringList{"initialize"});
    QVERIFY(!client.isInitialized());

    // This answer opens the session. The queue must then go out in the order in which it was
    // filled, behind "initialized": a hover sent ahead of its didOpen would ask about a document
    // the server does not know.
    server.reply(server.idOf(0), QJsonObject{{"capabilities", QJsonObject{}}});
    QVERIFY(server.waitForCount(4));
    // Nothing went out before the answer: "initialized" follows it.
    QCOMPARE(server.methods(), (QStringList{"initialize", "initialized", "textDocument/didOpen",
                                            "textDocument/hover"}));
    QVERIFY(client.isInitialized());
    QCOMPARE(server.idOf(3), hover);
    // A null result is a proper answer, meaning that the server has nothing to say, and must be
    // reported as a result, not as an error.
    server.reply(hover, QJsonValue::Null);
    QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
}

void LspTest::clientMatchesRepliesByIdOffTheGuiThread()
{
    CXLspClient client;
    FakeServer server(client);
    QVERIFY(server.initialize());

    QThread *const guiThread = QThread::currentThread();
    // The converter runs in another thread, so the place it writes to is shared by pointer and
    // cannot vanish while a copy of the converter still exists.
    auto convertedOn = std::make_shared<QThread *>(nullptr);
    const CXLspConverter converter = [convertedOn](const QJsonValue &result) -> std::any {
        *convertedOn = QThread::currentThread();
        return result.toString() + QStringLiteral(" converted");
    };
    QHash<int, QString> results;
    const auto record = [&results](const CXLspReply &reply) {
        results[reply.id] = reply.valueAs<QString>();
    };
    const int first = client.sendRequest("a", QJsonObject{}, converter, record);
    const int second = client.sendRequest("b", QJsonObject{}, converter, record);
    QVERIFY(first != second);
    QVERIFY(server.waitForCount(4));

    // The replies come in the opposite order to the requests, so a client that paired them by
    // order would mix up "one" and "two".
    server.reply(second, "two");
    server.reply(first, "one");
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 5000);
    QCOMPARE(results.value(first), QStringLiteral("one converted"));
    QCOMPARE(results.value(second), QStringLiteral("two converted"));
    QVERIFY(*convertedOn != nullptr);
    QVERIFY(*convertedOn != guiThread);

    // An error reply ends the request as an error, with the server's words.
    CXLspReply failed;
    // No converter is given here. The error has to arrive through the same callback as a result
    // would, with the code and text kept as sent, and the request must no longer count as pending.
    const int third = client.sendRequest("c", QJsonObject{}, nullptr,
                                         [&failed](const CXLspReply &reply) { failed = reply; });
    QVERIFY(server.waitForCount(5));
    server.send(QJsonObject{{"jsonrpc", "2.0"},
                            {"id", third},
                            {"error", QJsonObject{{"code", -32602}, {"message", "bad position"}}}});
    QTRY_COMPARE_WITH_TIMEOUT(failed.id, third, 5000);
    QCOMPARE(failed.status, CXLspReply::Status::Error);
    QCOMPARE(failed.errorCode, -32602);
    QCOMPARE(failed.errorMessage, QStringLiteral("bad position"));
    QCOMPARE(client.pendingRequestCount(), 0);
}

void LspTest::clientCancelsAndTimesOut()
{
    CXLspClient client;
    FakeServer server(client);
    QVERIFY(server.initialize());

    int calls = 0;
    // Of the messages counted in this test, two are the handshake, the third is this request and
    // the fourth its cancellation. The marker is the fifth, the hung request the sixth and its
    // cancellation the seventh.
    const int cancelled = client.sendRequest("slow", QJsonObject{}, nullptr,
                                             [&calls](const CXLspReply &) { ++calls; });
    QVERIFY(server.waitForCount(3));
    client.cancelRequest(cancelled);
    QVERIFY(server.waitForCount(4));
    QCOMPARE(server.methods().last(), QStringLiteral("$/cancelRequest"));
    QCOMPARE(server.received.last().value("params").toObject().value("id").toInt(), cancelled);
    // The server's late answer finds nobody waiting; the answer to a request after it marks
    // that it was read.
    bool marked = false;
    const int marker = client.sendRequest("marker", QJsonObject{}, nullptr,
                                          [&marked](const CXLspReply &) { marked = true; });
    QVERIFY(server.waitForCount(5));
    server.send(QJsonObject{{"jsonrpc", "2.0"},
                            {"id", cancelled},
                            {"error", QJsonObject{{"code", -32800}, {"message", "cancelled"}}}});
    server.reply(marker, QJsonValue::Null);
    QTRY_VERIFY_WITH_TIMEOUT(marked, 5000);
    // Cancelling means that the callback is never called, neither at the moment of cancelling nor
    // for the late answer. This can be checked once the marker's reply has been delivered, because
    // that reply was sent after the late one.
    QCOMPARE(calls, 0);

    // Set this late so that the requests above run under the default time limit and cannot expire
    // while the test waits. After 300 ms the client both reports the timeout to the caller and
    // tells the server to stop working on the request.
    client.setRequestTimeout(300);
    CXLspReply timedOut;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("hung.*timed out at the server"));
    const int hung = client.sendRequest("hung", QJsonObject{}, nullptr,
                                        [&timedOut](const CXLspReply &reply) { timedOut = reply; });
    QTRY_COMPARE_WITH_TIMEOUT(timedOut.id, hung, 5000);
    QCOMPARE(timedOut.status, CXLspReply::Status::TimedOut);
    QVERIFY(server.waitForCount(7));
    QCOMPARE(server.methods().last(), QStringLiteral("$/cancelRequest"));
    QCOMPARE(server.received.last().value("params").toObject().value("id").toInt(), hung);
    QCOMPARE(client.pendingRequestCount(), 0);
}

void LspTest::clientDropsRepliesForOlderVersions()
{
    CXLspClient client;
    FakeServer server(client);
    QVERIFY(server.initialize());
    const QString uri = QStringLiteral("file:///p/main.cpp");
    client.setDocumentVersion(uri, 1);

    QList<CXLspReply> replies;
    const auto record = [&replies](const CXLspReply &reply) { replies << reply; };
    // The last two arguments tie the request to a document and to the version it was asked about.
    // Both requests are for version 1 and differ only in when their answers arrive.
    const int old =
        client.sendRequest("textDocument/hover", QJsonObject{}, nullptr, record, uri, 1);
    const int current =
        client.sendRequest("textDocument/hover", QJsonObject{}, nullptr, record, uri, 1);
    QVERIFY(server.waitForCount(4));
    server.reply(current, "for version 1");
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 1, 5000);
    QCOMPARE(replies.at(0).status, CXLspReply::Status::Result);

    // The document moves on (typed, not yet sent) before the other answer comes.
    client.setDocumentVersion(uri, 2);
    server.reply(old, "for version 1");
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 2, 5000);
    QCOMPARE(replies.at(1).id, old);
    QCOMPARE(replies.at(1).status, CXLspReply::Status::Stale);
    QVERIFY(!replies.at(1).value.has_value());
}

void LspTest::clientDropsMalformedMessages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("logged");

    // The second column is a regular expression for the warning that the bytes must cause. The
    // first two rows fail in the reader, the others are valid JSON objects that fail as messages.
    QTest::newRow("bytes that are no message")
        << QByteArray("\x01\x02garbage\r\n\r\n") << QStringLiteral("dropped \\d+ bytes");
    QTest::newRow("invalid JSON") << framed("{\"id\": 1, \"result\": ")
                                  << QStringLiteral("no valid JSON");
    QTest::newRow("a reply to an id never sent")
        << framed(R"({"jsonrpc":"2.0","id":999,"result":null})")
        << QStringLiteral("reply to no request");
    // Ids of the client's own requests are numbers, so a string never matches one, even if its
    // digits look like an id in use.
    QTest::newRow("a reply with a string id")
        << framed(R"({"jsonrpc":"2.0","id":"2","result":null})")
        << QStringLiteral("reply to no request");
    QTest::newRow("neither request nor reply")
        << framed(R"({"jsonrpc":"2.0","params":{}})") << QStringLiteral("no request, notification");
    // The method makes this a request, but an object cannot serve as an id to answer to, so the
    // client has to log it rather than reply.
    QTest::newRow("a server request with an object id")
        << framed(R"({"jsonrpc":"2.0","id":{},"method":"x"})") << QStringLiteral("unusable id");
}

void LspTest::clientDropsMalformedMessages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, logged);

    CXLspClient client;
    FakeServer server(client);
    QVERIFY(server.initialize());
    QString result;
    // The request is open while the bad bytes arrive. Its answer afterwards shows two things: the
    // bytes neither ended the session nor disturbed the pending request.
    const int id =
        client.sendRequest("a", QJsonObject{}, nullptr, [&result](const CXLspReply &reply) {
            result = reply.valueAs<QJsonValue>().toString();
        });
    QVERIFY(server.waitForCount(3));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
    client.receiveBytes(bytes);
    // What follows is read as ever.
    server.reply(id, "fine");
    QTRY_COMPARE_WITH_TIMEOUT(result, QStringLiteral("fine"), 5000);
}

void LspTest::clientAnswersServerRequests()
{
    CXLspClient client;
    FakeServer server(client);
    QVERIFY(server.initialize());

    // A server waits for answers to its own requests, so the client has to send one even when it
    // has nothing to offer. For the configuration that is one null for each item asked about, here
    // two.
    server.send(
        QJsonObject{{"jsonrpc", "2.0"},
                    {"id", "c1"},
                    {"method", "workspace/configuration"},
                    {"params", QJsonObject{{"items", QJsonArray{QJsonObject{}, QJsonObject{}}}}}});
    server.send(QJsonObject{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "workspace/somethingNew"}});
    QVERIFY(server.waitForCount(4));
    // Ids are returned in the type in which they came, text for the first and a number for the
    // second. The code -32601 is JSON-RPC's "method not found", the answer to a request the client
    // does not support.
    QCOMPARE(server.received.at(2).value("id").toString(), QStringLiteral("c1"));
    QCOMPARE(server.received.at(2).value("result").toArray(),
             (QJsonArray{QJsonValue::Null, QJsonValue::Null}));
    QCOMPARE(server.received.at(3).value("id").toInt(), 7);
    QCOMPARE(server.received.at(3).value("error").toObject().value("code").toInt(), -32601);
}

void LspTest::clientStopsAtAnOversizedMessage()
{
    CXLspClient client;
    FakeServer server(client);
    QVERIFY(server.initialize());
    qint64 announced = 0;
    connect(&client, &CXLspClient::overLimit, this,
            [&announced](qint64 size) { announced = size; });
    bool answered = false;
    const int id = client.sendRequest("a", QJsonObject{}, nullptr,
                                      [&answered](const CXLspReply &) { answered = true; });
    QVERIFY(server.waitForCount(3));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("more than the limit"));
    // 60000000 is above the limit of 52428800 bytes. The signal must come from the header alone,
    // as just the first few bytes of the body are ever sent.
    client.receiveBytes("Content-Length: 60000000\r\n\r\n{\"jsonrpc\":\"2.0\",");
    QTRY_COMPARE_WITH_TIMEOUT(announced, qint64(60000000), 5000);
    server.reply(id, "too late");
    // The reader takes what comes in and what goes out in turn: once a message sent after
    // the reply is out, the reply has been read (and dropped).
    client.sendNotification("marker", QJsonObject{});
    QVERIFY(server.waitForCount(4));
    QCOMPARE(server.methods().last(), QStringLiteral("marker"));
    QVERIFY(!answered);
}

void LspTest::clientResetEndsOpenRequests()
{
    CXLspClient client;
    FakeServer server(client);
    QVERIFY(server.initialize());
    CXLspReply ended;
    const int id = client.sendRequest("a", QJsonObject{}, nullptr,
                                      [&ended](const CXLspReply &reply) { ended = reply; });
    QVERIFY(server.waitForCount(3));
    // The checks follow without a wait, so reset() has to call the open callbacks before it
    // returns. An open request ends with the status Stopped and is not silently forgotten.
    client.reset();
    QCOMPARE(ended.id, id);
    QCOMPARE(ended.status, CXLspReply::Status::Stopped);
    QVERIFY(!client.isInitialized());

    // What the old server still answers is no answer to the next session's requests, which
    // wait for that session.
    QStringList answers;
    // The request is made between two sessions, so it gets an id but stays in the queue. A late
    // reply that happens to carry this id must not be taken for its answer, because the request
    // has not been sent yet.
    const int next =
        client.sendRequest("b", QJsonObject{}, nullptr, [&answers](const CXLspReply &reply) {
            answers << reply.valueAs<QJsonValue>().toString();
        });
    // One warning is expected for each of the two replies. The dollar sign ends the pattern after
    // the id, so that the expectation for 3 would not be met by a line for 30.
    for (const int answered : {id, next})
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("reply to no request.*id %1$").arg(answered)));
    server.reply(id, "old");
    server.reply(next, "old");
    // The client's answer to a request of the server's that follows marks that both were read.
    server.send(QJsonObject{{"jsonrpc", "2.0"}, {"id", 99}, {"method", "marker"}});
    QVERIFY(server.waitForCount(4));
    QCOMPARE(server.received.last().value("id").toInt(), 99);
    QVERIFY(answers.isEmpty());

    QVERIFY(server.initialize());
    QVERIFY(server.waitForCount(7));
    // The empty entry is the client's answer to the request with id 99, which has no method. The
    // queued "b" goes out after the second handshake, under the id it was given before it.
    QCOMPARE(server.methods(),
             (QStringList{"initialize", "initialized", "a", "", "initialize", "initialized", "b"}));
    server.reply(next, "new");
    QTRY_COMPARE_WITH_TIMEOUT(answers, QStringList{"new"}, 5000);
}

void LspTest::diagnosticsFollowEdits()
{
    CXClangdService service;
    Recorder recorder(service);
    service.start(projectDirectory());
    // start() returns before the process is ready, in the state Starting. The document can be
    // opened right away; the service holds it back until clangd takes messages.
    QCOMPARE(service.state(), CXClangdService::State::Starting);
    const QString main = file("main.cpp");
    QVERIFY(service.openDocument(main, mainSource));
    QVERIFY(recorder.waitForDiagnostics(main, [](const auto &list) { return list.isEmpty(); }));
    QCOMPARE(service.state(), CXClangdService::State::Running);

    // An accented letter and an emoji before the error: columns count UTF-16 units.
    const QString broken =
        QString::fromUtf8(mainSource)
            .replace("    p.x = 3;\n",
                     QStringLiteral("    p.x = 3;\n    const char *s = \"é😀\"; int x = ;\n"));
    service.changeDocument(main, broken);
    QVERIFY(recorder.waitForDiagnostics(main, hasError));
    const QList<CXCodeDiagnostic> errors = recorder.diagnostics[main].last();
    const CXCodeDiagnostic &error = errors.first();
    QCOMPARE(error.severity, CXCodeDiagnostic::Severity::Error);
    QCOMPARE(error.filePath, main);
    const int line = lineOf(broken, "int x = ;");
    QCOMPARE(error.range.startLine, line);
    const QString lineText = broken.split('\n').at(line - 1);
    QCOMPARE(lineText.mid(error.range.startColumn - 1, 1), QStringLiteral(";"));
    QVERIFY(!error.message.isEmpty());
    // The service's own list and the one in its signal must agree, so code that asks later sees
    // the same as code that listened.
    QCOMPARE(service.diagnostics(main), errors);

    QString fixed = broken;
    fixed.replace("int x = ;", "int x = 1;");
    service.changeDocument(main, fixed);
    // The absence of errors is checked, not an empty list, since the two added variables are
    // unused and may draw warnings.
    QVERIFY(recorder.waitForDiagnostics(main, [](const auto &list) { return !hasError(list); }));
    // The unsaved text went to clangd only.
    QCOMPARE(readAll(main), QByteArray(mainSource));
    remember(recorder);
}

void LspTest::definitionAcrossHeaderAndSource()
{
    CXClangdService service;
    Recorder recorder(service);
    service.start(projectDirectory());
    const QString main = file("main.cpp");
    const QString text = QString::fromUtf8(mainSource);
    QVERIFY(service.openDocument(main, text));

    // Source to header: the class.
    const auto type = positionOf(text, "Point p");
    const int toHeader = service.requestDefinition(main, type.first, type.second);
    QVERIFY(recorder.waitForAnswer(toHeader));
    // Column 8 is the class name behind "struct ", not the start of the line.
    QCOMPARE(recorder.definitions.value(toHeader),
             (QList<CXLocation>{{file("point.h"), lineOf(pointHeader, "struct Point"), 8}}));

    // Source to the other source, through the header's declaration; the background index
    // knows the definition once it has read point.cpp.
    const auto call = positionOf(text, "length");
    const CXLocation definition{file("point.cpp"), lineOf(pointSource, "Point::length"), 12};
    QList<CXLocation> found;
    // An answer does not change once given, so each round makes a new request. Until the index has
    // read point.cpp, clangd may name just the declaration in the header, and the loop ends when
    // the answer is exactly the definition.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const int id = service.requestDefinition(main, call.first, call.second);
            if (!recorder.waitForAnswer(id))
                return false;
            found = recorder.definitions.value(id);
            return found == QList<CXLocation>{definition};
        },
        clangdTimeout));

    // Header to source.
    const QString header = file("point.h");
    QVERIFY(service.openDocument(header, pointHeader));
    const auto declaration = positionOf(pointHeader, "length");
    // Asked once and without a loop, because the wait above has already shown that the index knows
    // the definition.
    const int fromHeader = service.requestDefinition(header, declaration.first, declaration.second);
    QVERIFY(recorder.waitForAnswer(fromHeader));
    QCOMPARE(recorder.definitions.value(fromHeader), QList<CXLocation>{definition});
    remember(recorder);
}

void LspTest::completionAfterMemberAccess()
{
    CXClangdService service;
    Recorder recorder(service);
    service.start(projectDirectory());
    const QString main = file("main.cpp");
    QVERIFY(service.openDocument(main, mainSource));
    // Completion before the first parse is clangd's guess from the words of the file.
    QVERIFY(recorder.waitForDiagnostics(main, [](const auto &) { return true; }));

    const QString typing = QString::fromUtf8(mainSource).replace("    p.x = 3;\n", "    p.\n");
    service.changeDocument(main, typing);
    const auto at = positionOf(typing, "p.\n", 2);
    const int id = service.requestCompletion(main, at.first, at.second);
    QVERIFY(recorder.waitForAnswer(id));
    QVERIFY2(!recorder.failures.contains(id), qPrintable(recorder.failures.value(id)));
    // Keyed by the text used for filtering, which is the bare name. The label would not do as a
    // key, because for a method it also holds the parameters.
    QHash<QString, CXCompletionItem> byText;
    for (const CXCompletionItem &item : recorder.completions.value(id))
        byText.insert(item.effectiveFilterText(), item);
    QVERIFY(byText.contains("x") && byText.contains("y") && byText.contains("length"));
    QCOMPARE(byText["x"].kind, CXCompletionItem::Kind::Field);
    QCOMPARE(byText["x"].detail, QStringLiteral("int"));
    QCOMPARE(byText["length"].kind, CXCompletionItem::Kind::Method);
    QVERIFY(byText["length"].label.startsWith("length("));
    QVERIFY(byText["x"].textEdit.has_value());
    // Nothing has been typed behind the dot, so the edit replaces nothing: its range is empty and
    // lies at the cursor, from 6, 7 to 6, 7.
    QCOMPARE(*byText["x"].textEdit,
             (CXTextEdit{{at.first, at.second, at.first, at.second}, QStringLiteral("x")}));
    remember(recorder);
}

void LspTest::hoverShowsTypeAndComment()
{
    CXClangdService service;
    Recorder recorder(service);
    service.start(projectDirectory());
    const QString main = file("main.cpp");
    const QString text = QString::fromUtf8(mainSource);
    QVERIFY(service.openDocument(main, text));

    const auto variable = positionOf(text, "p;");
    const int onVariable = service.requestHover(main, variable.first, variable.second);
    QVERIFY(recorder.waitForAnswer(onVariable));
    QVERIFY2(recorder.hovers.value(onVariable).contains("Type: Point"),
             qPrintable(recorder.hovers.value(onVariable)));

    const auto method = positionOf(text, "length");
    const int onMethod = service.requestHover(main, method.first, method.second);
    QVERIFY(recorder.waitForAnswer(onMethod));
    const QString hover = recorder.hovers.value(onMethod);
    QVERIFY2(hover.contains("The sum of the coordinates' magnitudes.") && hover.contains("int"),
             qPrintable(hover));

    // Nothing to say on a blank.
    const int onBlank = service.requestHover(main, 2, 1);
    QVERIFY(recorder.waitForAnswer(onBlank));
    QCOMPARE(recorder.hovers.value(onBlank), QString());
    remember(recorder);
}

void LspTest::referencesAndHeaderSourceSwitch()
{
    CXClangdService service;
    Recorder recorder(service);
    service.start(projectDirectory());
    const QString main = file("main.cpp");
    const QString text = QString::fromUtf8(mainSource);
    QVERIFY(service.openDocument(main, text));

    const auto call = positionOf(text, "length");
    QSet<QString> files;
    // Repeated with a new request each time, since the index may not have read point.cpp yet.
    // Comparing sets of file names asks for all three files and no other, regardless of how many
    // references each holds. The set is cleared in each round so that results of an earlier one do
    // not add up.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const int id = service.requestReferences(main, call.first, call.second);
            if (!recorder.waitForAnswer(id))
                return false;
            files.clear();
            for (const CXLocation &location : recorder.references.value(id))
                files.insert(QFileInfo(location.filePath).fileName());
            return files == QSet<QString>{"main.cpp", "point.h", "point.cpp"};
        },
        clangdTimeout));

    const int toHeader = service.requestSwitchSourceHeader(file("point.cpp"));
    QVERIFY(recorder.waitForAnswer(toHeader));
    QCOMPARE(recorder.switches.value(toHeader), file("point.h"));
    // There is no main.h, and this must come back as an answer with an empty path, so that the
    // caller is not left waiting.
    const int none = service.requestSwitchSourceHeader(main);
    QVERIFY(recorder.waitForAnswer(none));
    QCOMPARE(recorder.switches.value(none), QString());
    remember(recorder);
}

void LspTest::waitsForTheCompileDatabase()
{
    const QString project = workspace.path() + "/unconfigured";
    QVERIFY(writeProject(project));
    CXClangdService service;
    Recorder recorder(service);
    service.start(project);
    QCOMPARE(service.state(), CXClangdService::State::WaitingForCompileDatabase);
    QVERIFY(service.needsCompileDatabase());
    // Without a database the service reports the build directory it looked in, once, and starts no
    // process, because clangd would not know how the files are compiled.
    QCOMPARE(recorder.missingDatabases, QStringList{project + "/cmake-build-debug"});
    QCOMPARE(service.clangdProcessId(), 0);

    // Documents and requests wait meanwhile.
    const QString main = project + "/main.cpp";
    const QString text = QString::fromUtf8(mainSource);
    QVERIFY(service.openDocument(main, text));
    const auto variable = positionOf(text, "p;");
    const int hover = service.requestHover(main, variable.first, variable.second);
    QVERIFY(hover > 0);

    QVERIFY(configure(project));
    // The answer changes as soon as the file exists, but the process starts when
    // compileDatabaseReady() is called. From then on the service sends what it has been holding:
    // the document first, then the hover, which keeps the id it was given while waiting.
    QVERIFY(!service.needsCompileDatabase());
    service.compileDatabaseReady();
    QCOMPARE(service.state(), CXClangdService::State::Starting);
    QVERIFY(recorder.waitForAnswer(hover));
    QVERIFY(recorder.hovers.value(hover).contains("Point"));
    QCOMPARE(service.state(), CXClangdService::State::Running);
    remember(recorder);
}

void LspTest::restartsCrashedClangdWithItsDocuments()
{
    CXClangdService service;
    Recorder recorder(service);
    service.start(projectDirectory());
    const QString main = file("main.cpp");
    const QString broken = QString::fromUtf8(mainSource).replace("p.x = 3;", "p.x = ;");
    QVERIFY(service.openDocument(main, broken));
    QVERIFY(recorder.waitForDiagnostics(main, hasError));

    const qint64 first = service.clangdProcessId();
    QVERIFY(first > 0);
    // The error list from before the crash would satisfy the wait below at once. With the
    // recording cleared, errors can come only from a new clangd that was given the unsaved text
    // again, and the test itself never opens the document a second time.
    recorder.diagnostics.clear();
    const int statesBefore = static_cast<int>(recorder.states.size());
    // A request made as the service says clangd is coming back waits for it.
    const auto variable = positionOf(broken, "p;");
    int hover = 0;
    // The slot runs inside the service's own change of state, at the earliest moment a user of the
    // service could react. The test for 0 limits it to a single request.
    connect(&service, &CXClangdService::stateChanged, &service, [&](CXClangdService::State state) {
        if (state == CXClangdService::State::Starting && hover == 0)
            hover = service.requestHover(main, variable.first, variable.second);
    });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("clangd ended by itself"));
    QVERIFY(::kill(static_cast<pid_t>(first), SIGKILL) == 0);
    QVERIFY(recorder.waitForDiagnostics(main, hasError));
    // Exactly these two states in this order. A crash must not pass through Failed or Off on its
    // way to the restart.
    QCOMPARE(recorder.states.mid(statesBefore),
             (QList<CXClangdService::State>{CXClangdService::State::Starting,
                                            CXClangdService::State::Running}));
    QVERIFY(recorder.messages.last().contains("clangd"));
    QVERIFY(hover > 0);
    const qint64 second = service.clangdProcessId();
    QVERIFY(second > 0 && second != first);
    QVERIFY(!processRunning(first));
    QVERIFY(recorder.waitForAnswer(hover));
    QVERIFY2(recorder.hovers.value(hover).contains("Point"),
             qPrintable(recorder.failures.value(hover)));
    remember(recorder);
}

void LspTest::givesUpAfterFourStartsInAMinute()
{
    CXClangdService service;
    Recorder recorder(service);
    // The restarts are counted by a clock that moves only here, so that however long each
    // clangd takes to come up, the starts fall where the test puts them.
    qint64 now = 0;
    service.setClock([&now] { return now; });
    service.start(projectDirectory());
    // Announced before the loop because the warning comes during a later wait. If it did not come
    // at all, the test would fail.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("4 times within a minute"));
    QList<qint64> killed;
    QList<qint64> startTimes;
    // The first start is a minute old when its clangd ends, so it no longer counts: four
    // more are made before the service gives up.
    const int starts = 1 + CXClangdService::maximumStartsInWindow;
    for (int start = 1; start <= starts; ++start) {
        QVERIFY(recorder.waitForState(CXClangdService::State::Running, start));
        const qint64 pid = service.clangdProcessId();
        // The running process must be a new one in each round. Its start time is read before the
        // kill, as it cannot be asked for afterwards.
        QVERIFY(pid > 0 && !killed.contains(pid));
        killed << pid;
        startTimes << processStartTime(pid);
        if (start == 1)
            now += CXClangdService::restartWindow;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("clangd ended by itself"));
        QVERIFY(::kill(static_cast<pid_t>(pid), SIGKILL) == 0);
    }
    QVERIFY(recorder.waitForState(CXClangdService::State::Failed));
    QList<CXClangdService::State> expected;
    // Five pairs of Starting and Running and one Failed make eleven states, so an extra restart or
    // a skipped state shows up here.
    for (int start = 1; start <= starts; ++start)
        expected << CXClangdService::State::Starting << CXClangdService::State::Running;
    expected << CXClangdService::State::Failed;
    QCOMPARE(recorder.states, expected);
    QVERIFY(recorder.messages.last().contains("clangd"));
    QVERIFY(recorder.messages.last().contains("off"));
    QCOMPARE(service.clangdProcessId(), 0);
    QVERIFY(!service.openDocument(file("main.cpp"), mainSource));
    // The system may give the number of an ended process to a new one. Comparing the start time as
    // well keeps such a stranger from being taken for a clangd that is still running.
    for (int index = 0; index < killed.size(); ++index)
        QVERIFY(!processRunning(killed.at(index), startTimes.at(index)));
    remember(recorder);
}

void LspTest::shutsDownCleanly()
{
    qint64 pid = 0;
    {
        CXClangdService service;
        Recorder recorder(service);
        service.start(projectDirectory());
        QVERIFY(service.openDocument(file("main.cpp"), mainSource));
        QVERIFY(recorder.waitForState(CXClangdService::State::Running));
        pid = service.clangdProcessId();
        QVERIFY(processRunning(pid));
        // Nothing stops it in the test's time: it leaves on its own after shutdown and exit.
        service.setShutdownGrace(10 * clangdTimeout);
        service.stop();
        // stop() returns with the state Off while the process may still be on its way out, which
        // is why the process is waited for separately.
        QCOMPARE(service.state(), CXClangdService::State::Off);
        QVERIFY(service.openDocuments().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!processRunning(pid), clangdTimeout);

        service.start(projectDirectory());
        // Count 2, because the first Running is still in the recording. It shows that a service
        // can be started again after a stop.
        QVERIFY(recorder.waitForState(CXClangdService::State::Running, 2));
        pid = service.clangdProcessId();
        QVERIFY(pid > 0);
        remember(recorder);
    }
    // The service takes its clangd with it.
    QVERIFY(!processRunning(pid));
}

void LspTest::withoutClangdEverythingIsOff()
{
    QTemporaryDir emptyPath;
    QVERIFY(emptyPath.isValid());
    // The search path is a directory with nothing in it, so no program can be found by name. The
    // old value returns when the function ends, and the directory outlives the override because it
    // was declared first.
    EnvironmentOverride path("PATH", emptyPath.path().toLocal8Bit());
    QVERIFY(CXClangdService::findClangd().isEmpty());

    CXClangdService service;
    Recorder recorder(service);
    service.start(projectDirectory());
    QCOMPARE(service.state(), CXClangdService::State::Unavailable);
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY(recorder.messages.first().contains("clangd"));

    // Said once: files and keystrokes add nothing.
    const QString main = file("main.cpp");
    QVERIFY(!service.openDocument(main, mainSource));
    service.changeDocument(main, "int x;");
    // A return value of 0 means that the request was not taken and no signal will follow. The
    // place of the cursor plays no part in this.
    QCOMPARE(service.requestDefinition(main, 1, 1), 0);
    QCOMPARE(service.requestCompletion(main, 1, 1), 0);
    QCOMPARE(service.requestHover(main, 1, 1), 0);
    QCOMPARE(service.requestReferences(main, 1, 1), 0);
    QCOMPARE(service.requestSwitchSourceHeader(main), 0);
    service.compileDatabaseReady();
    service.closeDocument(main);
    // Nor does anything they may have queued.
    QCoreApplication::processEvents();
    QCOMPARE(recorder.messages.size(), 1);
    QCOMPARE(service.state(), CXClangdService::State::Unavailable);
}

void LspTest::cancelsHungRequestsAndStopsAFloodingServer()
{
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    // The fixture is linked under the name that the service looks for, so the service starts it
    // like a real clangd. The search path set below holds this directory alone, so an installed
    // clangd cannot be picked up.
    QVERIFY(QFile::link(QStringLiteral(FAKE_LANGUAGE_SERVER_PATH), bin.path() + "/clangd-16"));
    const QString logPath = bin.path() + "/log";
    EnvironmentOverride path("PATH", bin.path().toLocal8Bit());
    // The service's child process inherits the environment, and this variable tells the fixture
    // where to write the methods it receives, one to a line. It must be set before the service
    // starts it.
    EnvironmentOverride log("FAKE_LSP_LOG", logPath.toLocal8Bit());
    const auto logged = [&logPath] {
        return QString::fromUtf8(readAll(logPath)).split('\n', Qt::SkipEmptyParts);
    };

    CXClangdService service;
    Recorder recorder(service);
    // Half a second, so that the hover left unanswered below expires quickly. The waits of five
    // seconds around it leave ample room.
    service.setRequestTimeout(500);
    service.start(projectDirectory());
    QVERIFY(recorder.waitForState(CXClangdService::State::Running, 1, 10000));
    const qint64 pid = service.clangdProcessId();
    QVERIFY(pid > 0);

    // Keystrokes in a row are one change, sent after the pause: after a document opened
    // right after them, before one closed after it came.
    const QString main = file("main.cpp");
    const QString header = file("point.h");
    QVERIFY(service.openDocument(main, mainSource));
    // Five calls without a return to the event loop, so no timer can fire between them. The log
    // must then show a single didChange, listed after the second didOpen because that one is sent
    // without waiting for the pause.
    for (int i = 0; i < 5; ++i)
        service.changeDocument(main, QStringLiteral("int x = %1;").arg(i));
    QVERIFY(service.openDocument(header, pointHeader));
    // The header is closed after this line has been seen. Closing it earlier would leave the order
    // of didChange and didClose to chance.
    QTRY_VERIFY_WITH_TIMEOUT(logged().contains("textDocument/didChange"), 5000);
    service.closeDocument(header);
    QTRY_VERIFY_WITH_TIMEOUT(logged().contains("textDocument/didClose"), 5000);
    QCOMPARE(logged(), (QStringList{"initialize", "initialized", "textDocument/didOpen",
                                    "textDocument/didOpen", "textDocument/didChange",
                                    "textDocument/didClose"}));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("hover.*timed out"));
    const int hover = service.requestHover(main, 1, 5);
    QVERIFY(recorder.waitForAnswer(hover, 5000));
    QVERIFY(recorder.failures.value(hover).contains("did not answer in time"));
    QTRY_VERIFY_WITH_TIMEOUT(logged().contains(QStringLiteral("$/cancelRequest %1").arg(hover)),
                             5000);
    // A single unanswered request is a failure of that request, not of the server, so the process
    // goes on running and no restart is counted.
    QCOMPARE(service.state(), CXClangdService::State::Running);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("more than the limit"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("50 MB, and was stopped"));
    const int definition = service.requestDefinition(main, 1, 5);
    // The request must end although the server never gives a usable answer. An oversized message
    // leads to Failed rather than to a restart.
    QVERIFY(recorder.waitForAnswer(definition, 5000));
    QCOMPARE(service.state(), CXClangdService::State::Failed);
    QVERIFY(recorder.messages.last().contains("clangd"));
    QVERIFY(recorder.messages.last().contains("50 MB"));
    // A flooding server may not react to a polite request, so the service may use its whole grace
    // period before it ends the process. The two seconds on top allow for the end itself to be
    // noticed.
    QTRY_VERIFY_WITH_TIMEOUT(!processRunning(pid), CXClangdService::shutdownGrace + 2000);
}

// Runs the tests with a QCoreApplication and so without a display. The event loop it provides is
// what the waits, the timers and the delivery of signals between threads rely on.
QTEST_GUILESS_MAIN(LspTest)

#include "tst_lsp.moc"

// Code intelligence against a warmed clangd on a CMake project of 20 translation units:
// completion (reply, and list on screen after the "." that asks for it), go to definition,
// a diagnostic after the last keystroke, and how long the GUI thread is busy with one
// message, a completion reply of 5000 items (made up, in clangd's shape) and a real one of
// thousands of items included. Each timing is set against the bare tool: a client of a few
// lines that writes requests to clangd and blocks reading its answer. clangd's memory is
// reported apart from the benchmark's own. First, the message reader alone on hostile output.
#include "benchsupport.h"
#include "codeeditor.h"
#include "completionpopup.h"
#include "cxclangdservice.h"
#include "cxguardedprocess.h"
#include "cxlspclient.h"
#include "cxlspmessagereader.h"
#include "cxlspprotocol.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {
const int shapes = 19; // and main.cpp: 20 translation units
// Samples taken for each completion and definition timing. The diagnostic loops use half of them,
// 10, because each of their rounds waits for clangd twice: once for the error and once for its
// removal.
const int runs = 20;
const int timeout = 60000;

// Installed as Qt's message handler, so warnings and debug output from the classes under test
// neither mix with the printed figures nor add output time to a measurement.
void discardMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

// Reads nanoseconds because QElapsedTimer::elapsed() returns whole milliseconds, which would turn
// the sub-millisecond GUI figures into 0 or 1.
double milliseconds(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Runs the event loop until done() or the timeout; false on the timeout.
bool waitFor(const std::function<bool()> &done, int limit = timeout)
{
    QElapsedTimer clock;
    clock.start();
    // WaitForMoreEvents sleeps until an event arrives. The 1 ms tick supplies one, so done() and
    // the limit are looked at again even while clangd is silent; without it the wait could outlast
    // its limit.
    QTimer tick;
    tick.start(1);
    // done() is tested before events are processed, so a condition that already holds returns at
    // once. A done() that returns false turns the call into a plain pause with a live event loop,
    // which is how the later waits of 30, 50 or 2000 ms work.
    while (!done()) {
        if (clock.hasExpired(limit))
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The longest time the event loop went without running a 1 ms timer: what blocked it.
class StallWatch
{
public:
    StallWatch()
    {
        // Qt's default coarse timer may shift its ticks to line up with others, and that shift
        // would be read as a stall.
        timer.setTimerType(Qt::PreciseTimer);
        // Each tick measures the gap since the tick before it. An idle loop therefore gives about
        // 1 ms, and a slot that holds the thread for 40 ms gives about 40, because the tick due
        // meanwhile runs late.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longest = qMax(longest, milliseconds(sinceTick));
            sinceTick.start();
        });
    }
    void start()
    {
        longest = 0;
        sinceTick.start();
        timer.start(1);
    }
    // The gap still open is counted too: work that blocked right up to this call left no later
    // tick to record it. The result includes the timer's own interval of about 1 ms.
    double stop()
    {
        timer.stop();
        return qMax(longest, milliseconds(sinceTick));
    }

private:
    QTimer timer;
    QElapsedTimer sinceTick;
    double longest = 0;
};

// Opening for writing only truncates an old file. Success means that the write call accepted all
// the bytes; the file is closed when the function returns.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The members declared here are what clangd offers after "s." in main.cpp. The standard headers
// give each translation unit a realistic parse cost.
QByteArray shapeHeader(int n)
{
    const QByteArray name = "Shape" + QByteArray::number(n);
    QByteArray text = "#pragma once\n#include <map>\n#include <string>\n#include <vector>\n\n"
                      "namespace shapes {\n// A shape of its own kind.\nclass " +
                      name + "\n{\npublic:\n    explicit " + name +
                      "(double size);\n"
                      "    double area() const;\n    double perimeter() const;\n"
                      "    std::string name() const;\n    void scale(double factor);\n"
                      "    std::vector<double> samples(int count) const;\n";
    for (int field = 0; field < 10; ++field)
        text +=
            "    int field" + QByteArray::number(field) + " = " + QByteArray::number(field) + ";\n";
    text += "\nprivate:\n    double size_;\n    std::map<std::string, double> cache_;\n};\n}\n";
    return text;
}

// The members are defined out of line, so a definition request on s.area() in main.cpp has to be
// answered from the index with a place in shape7.cpp. The factor n + 1 makes each area() differ,
// starting at 1 for Shape0.
QByteArray shapeSource(int n)
{
    const QByteArray name = "Shape" + QByteArray::number(n);
    return "#include \"shape" + QByteArray::number(n) +
           ".h\"\n#include <algorithm>\n#include <cmath>\n#include <numeric>\n\n"
           "namespace shapes {\n" +
           name + "::" + name + "(double size) : size_(size) {}\n" + "double " + name +
           "::area() const\n{\n    return size_ * size_ * " + QByteArray::number(n + 1) + ";\n}\n" +
           "double " + name + "::perimeter() const\n{\n    return 4 * size_;\n}\n" +
           "std::string " + name + "::name() const\n{\n    return \"" + name + "\";\n}\n" +
           "void " + name +
           "::scale(double factor)\n{\n    size_ *= factor;\n    cache_.clear();\n}\n" +
           "std::vector<double> " + name +
           "::samples(int count) const\n{\n    std::vector<double> values(count);\n"
           "    std::iota(values.begin(), values.end(), size_);\n"
           "    std::transform(values.begin(), values.end(), values.begin(),\n"
           "                   [](double v) { return std::sqrt(v); });\n"
           "    return values;\n}\n}\n";
}

// The unfinished "s." line serves two measurements: it is the place where completion is asked for,
// and it has to be completed to s.scale(1.0); before the diagnostics runs, which start from a text
// without errors.
QString mainSource()
{
    QByteArray text;
    for (int n = 0; n < shapes; ++n)
        text += "#include \"shape" + QByteArray::number(n) + ".h\"\n";
    text += "#include <iostream>\n\nint main()\n{\n    shapes::Shape7 s(2.0);\n"
            "    double total = s.area();\n"
            "    s.\n"
            "    std::cout << total << std::endl;\n    return 0;\n}\n";
    return QString::fromUtf8(text);
}

bool writeProject(const QString &directory)
{
    // Collects the source list for add_executable while the files are written: "main.cpp
    // shape0.cpp" and so on up to shape18.cpp. The first failed write ends the function with
    // false.
    QByteArray sources = "main.cpp";
    for (int n = 0; n < shapes; ++n) {
        const QByteArray number = QByteArray::number(n);
        if (!write(directory + "/shape" + number + ".h", shapeHeader(n)) ||
            !write(directory + "/shape" + number + ".cpp", shapeSource(n)))
            return false;
        sources += " shape" + number + ".cpp";
    }
    return write(directory + "/main.cpp", mainSource().toUtf8()) &&
           write(directory + "/CMakeLists.txt",
                 "cmake_minimum_required(VERSION 3.16)\nproject(shapes CXX)\n"
                 "set(CMAKE_CXX_STANDARD 17)\nadd_executable(shapes " +
                     sources + ")\n");
}

// Configures without building: clangd needs just the compile_commands.json that the export option
// makes CMake write. It goes into the build directory that the service and the bare client both
// pass to clangd, so both see the same flags.
bool configure(const QString &directory)
{
    CXGuardedProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.startGuarded(QStringLiteral("cmake"),
                       {QStringLiteral("-S"), directory, QStringLiteral("-B"),
                        CXClangdService::defaultBuildDirectory(directory),
                        QStringLiteral("-DCMAKE_EXPORT_COMPILE_COMMANDS=ON")});
    return cmake.waitForFinished(120000) && cmake.exitCode() == 0;
}

// Every source has its shard in the background index.
bool indexed(const QString &buildDirectory)
{
    // The pattern counts shards of .cpp files and leaves out those of headers, so 19 shapes and
    // main.cpp make 20. Before clangd has created the directory the list is empty and the answer
    // is false.
    const QStringList shards = QDir(buildDirectory + "/.cache/clangd/index")
                                   .entryList({QStringLiteral("*.cpp.*.idx")}, QDir::Files);
    return shards.size() >= shapes + 1;
}

// Takes the number from a line such as "VmRSS:   123456 kB": the label is cut off, the rest
// trimmed, and the part before the next space converted. A process that has already gone gives 0.
qint64 residentKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

std::pair<int, int> positionOf(const QString &text, const QString &needle, int offset)
{
    const int index = text.indexOf(needle) + offset;
    // Searches backwards from the character before the position, so a position on a line end still
    // belongs to its own line. On the first line the search returns -1, and adding 1 makes the
    // line start 0.
    const int lineStart = text.lastIndexOf(QLatin1Char('\n'), index - 1) + 1;
    return {text.left(index).count(QLatin1Char('\n')) + 1, index - lineStart + 1};
}

// The bare tool: clangd driven by blocking writes and reads, no threads, no conversion.
class BareClangd
{
public:
    // Performs the handshake the protocol asks for: the initialize request, its reply, then the
    // initialized notification. Other requests may be sent only after this returns true. The
    // request takes id 1, so callers have to number theirs differently.
    bool start(const QString &project, const QStringList &extraArguments = {})
    {
        // The same arguments as the service's own clangd, so the comparison differs in the client
        // and not in the server's settings. The extra ones come last.
        QStringList arguments =
            CXClangdService::clangdArguments(CXClangdService::defaultBuildDirectory(project));
        arguments += extraArguments;
        process.setWorkingDirectory(project);
        // clangd logs to standard error and nothing here reads it, so it goes to the null device
        // instead of piling up in the process object's buffer.
        process.setStandardErrorFile(QProcess::nullDevice());
        process.startGuarded(CXClangdService::findClangd(), arguments);
        if (!process.waitForStarted(10000))
            return false;
        send(CXLspProtocol::request(1, QStringLiteral("initialize"),
                                    CXLspProtocol::initializeParams(project, 0)));
        if (waitForReply(1).isEmpty())
            return false;
        send(CXLspProtocol::notification(QStringLiteral("initialized"), QJsonObject()));
        return true;
    }
    void send(const QJsonObject &message)
    {
        process.write(CXLspMessageReader::frame(message));
        // No event loop runs while this client works, so the write has to be pushed out here;
        // otherwise the message could sit in QProcess's buffer.
        process.waitForBytesWritten(1000);
    }
    // The next message that satisfies wanted.
    QJsonObject waitFor(const std::function<bool(const QJsonObject &)> &wanted)
    {
        QElapsedTimer clock;
        clock.start();
        while (!clock.hasExpired(timeout)) {
            while (!pending.isEmpty()) {
                // Messages that do not match are dropped for good, so a caller must wait for
                // things in the order clangd sends them. Messages queued behind the match stay in
                // pending for the next call.
                QJsonObject message = pending.takeFirst();
                if (wanted(message))
                    return message;
            }
            // One second without output is not taken as the end: the loop goes on until the
            // timeout as long as clangd runs. Both a timeout and a stopped process lead to the
            // empty object that start() checks for.
            if (!process.waitForReadyRead(1000) && process.state() != QProcess::Running)
                break;
            pending += reader.append(process.readAllStandardOutput());
        }
        return QJsonObject();
    }
    QJsonObject waitForReply(int id)
    {
        return waitFor([id](const QJsonObject &message) {
            // A server may send requests of its own, numbered independently, so an equal id is not
            // enough: a message with a method is a request and not the reply. A message without an
            // id reads as 0, so 0 must not be used for a request.
            return message.value("id").toInt() == id && !message.contains("method");
        });
    }
    // Covers framing, writing, clangd's work and the parsing of the answer's JSON, but no
    // conversion into the editor's own types.
    double timeRequest(int id, const QString &method, const QJsonObject &params)
    {
        QElapsedTimer clock;
        clock.start();
        send(CXLspProtocol::request(id, method, params));
        waitForReply(id);
        return milliseconds(clock);
    }
    // Asks clangd to leave in the protocol's order, shutdown and then exit, and closes its input.
    // If it is still running after the grace period, its process tree is stopped. The id 999999
    // lies above the others used here, which end at 4242.
    ~BareClangd()
    {
        send(CXLspProtocol::request(999999, QStringLiteral("shutdown"), QJsonValue()));
        send(CXLspProtocol::notification(QStringLiteral("exit"), QJsonValue()));
        process.closeWriteChannel();
        if (!process.waitForFinished(CXClangdService::shutdownGrace))
            process.stopTreeAndWait();
    }

    CXGuardedProcess process;
    // Keeps its state between reads, so that a message split across two of them is put together
    // when the rest arrives.
    CXLspMessageReader reader;
    QVector<QJsonObject> pending;
};

// A completion reply's JSON body in clangd's shape, with the id 4242.
QByteArray syntheticCompletionReply(int items)
{
    QJsonArray array;
    for (int i = 0; i < items; ++i) {
        // Padding keeps the names equally long and in order: item 7 becomes function0007. The sort
        // text carries the number in hexadecimal, so item 255 gets 3f0000fffunction0255 and
        // sorting by it keeps the order of creation.
        const QString name = QStringLiteral("function%1").arg(i, 4, 10, QLatin1Char('0'));
        // Used for both ends of the edit's range, which makes it empty: accepting an item inserts
        // text and replaces nothing.
        const QJsonObject here{{"line", 9}, {"character", 4}};
        array.append(QJsonObject{
            {"label", name + "(int count, const std::string &text)"},
            {"kind", 3},
            {"detail", "std::vector<std::pair<int, std::string>>"},
            {"filterText", name},
            {"insertText", name},
            {"insertTextFormat", 1},
            {"sortText", QStringLiteral("3f%1%2").arg(i, 6, 16, QLatin1Char('0')).arg(name)},
            {"score", 0.5},
            {"textEdit", QJsonObject{{"newText", name},
                                     {"range", QJsonObject{{"start", here}, {"end", here}}}}}});
    }
    // The compact form matters: handleThroughClient() later looks for the exact bytes "id":4242,
    // and the indented form would put a space after the colon.
    return QJsonDocument(
               QJsonObject{{"jsonrpc", "2.0"},
                           {"id", 4242},
                           {"result", QJsonObject{{"isIncomplete", false}, {"items", array}}}})
        .toJson(QJsonDocument::Compact);
}

struct ReplyHandling
{
    // Counted in the reply's handler, so the printed number shows how much arrived through the
    // client. It stays 0 if the handler has not run.
    int items = 0;
    double longestFeed = 0;  // the longest receiveBytes call, one pipe read
    double longestStall = 0; // the longest the event loop was blocked
    double handler = 0;      // the reply's handler: the items into the list model
    double total = 0;        // first byte to the handler's end
};

// Feeds a reply to a client in pipe-sized reads, as the service does, and times the GUI
// thread's part: each read handed on, the longest stall, the handler showing the items.
ReplyHandling handleThroughClient(const QByteArray &body, CompletionModel &model)
{
    ReplyHandling handling;
    CXLspClient client;
    // Parses what the client sends, as a server would, to learn the ids of its requests. There is
    // no process behind this client; the function plays the server itself.
    CXLspMessageReader sent;
    int lastId = 0;
    QObject::connect(&client, &CXLspClient::bytesToSend, [&](const QByteArray &bytes) {
        for (const QJsonObject &message : sent.append(bytes))
            lastId = qMax(lastId, message.value("id").toInt());
    });
    client.initialize(QJsonObject(), [](const CXLspReply &) {});
    waitFor([&] { return lastId == 1; });
    // A minimal answer to initialize, with an empty result. The completion request is made after
    // the client reports itself initialized.
    client.receiveBytes(CXLspMessageReader::frame(
        QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", QJsonObject{}}}));
    waitFor([&] { return client.isInitialized(); });

    bool done = false;
    QElapsedTimer total;
    // The first function turns the JSON result into a value, and the second receives that value
    // through valueAs(). The type named there has to be the one completionFromResult() returns,
    // CXLspCompletionList.
    const int id = client.sendRequest(
        QStringLiteral("textDocument/completion"), QJsonObject(),
        [](const QJsonValue &result) -> std::any {
            return CXLspProtocol::completionFromResult(result);
        },
        [&](const CXLspReply &answer) {
            QElapsedTimer own;
            own.start();
            const auto list = answer.valueAs<CXLspCompletionList>();
            model.setItems(list.items);
            handling.items = list.items.size();
            handling.handler = milliseconds(own);
            handling.total = milliseconds(total);
            done = true;
        });
    // The answer must not arrive before its request has left the client, so the id is first seen
    // in the outgoing bytes.
    waitFor([&] { return lastId == id; });
    QByteArray answer = body;
    // The body was made with the id 4242, while the client matches replies by the id it gave out.
    // The length in the header is taken after this change: an id of one digit, for instance, makes
    // the body three bytes shorter.
    answer.replace("\"id\":4242", "\"id\":" + QByteArray::number(id));
    const QByteArray bytes =
        "Content-Length: " + QByteArray::number(answer.size()) + "\r\n\r\n" + answer;

    StallWatch watch;
    watch.start();
    total.start();
    // 64 KiB is the usual capacity of a Linux pipe. A reply of 1000000 bytes arrives in 16 reads,
    // the last one shorter because mid() stops at the end of the array.
    const int chunk = 64 * 1024;
    for (int at = 0; at < bytes.size(); at += chunk) {
        QElapsedTimer feed;
        feed.start();
        client.receiveBytes(bytes.mid(at, chunk));
        handling.longestFeed = qMax(handling.longestFeed, milliseconds(feed));
        // Returning to the event loop between reads lets the watch tick, so the reads are measured
        // as separate stalls and not as one long one.
        QCoreApplication::processEvents();
    }
    waitFor([&] { return done; });
    handling.longestStall = watch.stop();
    return handling;
}

// The reader alone on 1 MiB of server output in pipe-sized reads: what a server that
// writes no message, or one that nests bad headers in bad bodies, costs its thread, set
// against the same size of real messages.
void printReaderFigures()
{
    const int size = 1024 * 1024;
    // Adds whole pieces, so the result may exceed 1 MiB by less than one piece. The figure per
    // byte is therefore divided by the real size.
    const auto repeated = [](const QByteArray &piece) {
        QByteArray bytes;
        while (bytes.size() < size)
            bytes += piece;
        return bytes;
    };
    QByteArray nested = "\"";
    // Grows from the inside outwards. The length counts the quote placed in front of the previous
    // text: the first round wraps one byte and writes length 2, giving 23 bytes, and the second
    // wraps those and writes 24. Since each body starts with a quote, none is a JSON object, and
    // the next header lies right inside it.
    while (nested.size() < size)
        nested = "Content-Length: " + QByteArray::number(nested.size() + 1) + "\r\n\r\n\"" + nested;
    const QByteArray message = CXLspMessageReader::frame(
        QJsonObject{{"jsonrpc", "2.0"}, {"method", "$/progress"}, {"params", QJsonObject{}}});
    const std::pair<const char *, QByteArray> inputs[] = {
        {"reader_length_lines_1mib", repeated("Content-Length: 1\r\n")},
        {"reader_nested_bodies_1mib", nested},
        {"reader_messages_1mib", repeated(message)}};
    for (const auto &[name, bytes] : inputs) {
        std::vector<double> times;
        qint64 scanned = 0;
        for (int run = 0; run < 5; ++run) {
            // A fresh reader for each run, so nothing is carried over from the last one. The input
            // is the same each time, which is why the scanned size of the last run is enough.
            CXLspMessageReader reader;
            QElapsedTimer clock;
            clock.start();
            for (int at = 0; at < bytes.size(); at += 4096)
                reader.append(bytes.mid(at, 4096));
            times.push_back(milliseconds(clock));
            scanned = reader.scannedSize();
        }
        std::printf("%s: %.1f ms\n", name, median(times));
        // Sets the bytes the reader went over against the bytes it was given, so repeated scanning
        // of the same input shows as a larger figure, whatever the speed of the machine.
        std::printf("%s_scanned_per_byte: %.2f\n", name,
                    static_cast<double>(scanned) / static_cast<double>(bytes.size()));
    }
}

void printHandling(const char *name, const ReplyHandling &handling)
{
    std::printf("%s_items: %d\n", name, handling.items);
    std::printf("%s_gui_longest_read: %.2f ms\n", name, handling.longestFeed);
    std::printf("%s_gui_handler: %.2f ms\n", name, handling.handler);
    std::printf("%s_gui_longest_stall: %.2f ms\n", name, handling.longestStall);
    std::printf("%s_reply_to_list: %.1f ms\n", name, handling.total);
}
} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, which loads the platform plugin in its constructor. A
    // platform chosen by the user or an available display is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(discardMessages);
    // Line buffering makes each figure appear as soon as it is printed, even when the output goes
    // to a pipe or a file, where it would otherwise be held back in blocks.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    printReaderFigures();
    if (CXClangdService::findClangd().isEmpty()) {
        std::fprintf(stderr, "clangd-16 or clangd must be on PATH\n");
        return 1;
    }

    // Declared before the service and the bare clients, so it is destroyed after them: the
    // directory is removed once the clangd processes working in it have been told to stop.
    QTemporaryDir workspace;
    const QString project = workspace.path() + "/shapes";
    if (!QDir().mkpath(project) || !writeProject(project) || !configure(project)) {
        std::fprintf(stderr, "could not make and configure the fixture project\n");
        return 1;
    }
    const QString build = CXClangdService::defaultBuildDirectory(project);
    const QString mainPath = project + "/main.cpp";
    const QString text = mainSource();
    const auto member = positionOf(text, "    s.\n", 6);
    const auto call = positionOf(text, "s.area", 3);

    // Warm: the open file parsed, every source in the background index.
    CXClangdService service;
    CodeEditor editor;
    editor.resize(900, 700);
    editor.setPlainText(text);
    editor.show();
    QList<CXCodeDiagnostic> latest;
    bool diagnosed = false;
    // The path can be ignored: main.cpp is the one document open in the service until the 1 MiB
    // file, and by then latest and diagnosed are no longer read.
    QObject::connect(&service, &CXClangdService::diagnosticsChanged,
                     [&](const QString &, const QList<CXCodeDiagnostic> &list) {
                         latest = list;
                         diagnosed = true;
                     });
    QElapsedTimer warm;
    warm.start();
    service.start(project);
    service.openDocument(mainPath, text);
    // Both conditions are needed. Diagnostics show that main.cpp has been parsed, and the shards
    // show that the other sources have been indexed, which the definition runs rely on.
    if (!waitFor([&] { return diagnosed && indexed(build); }, 180000)) {
        std::fprintf(stderr, "clangd did not index the project in time\n");
        return 1;
    }
    std::printf("translation_units: %d\n", shapes + 1);
    std::printf("warm_up: %.0f ms\n", milliseconds(warm));

    // Completion: the reply, and the list on screen after typing the "." that asks for it.
    int answered = 0;
    QList<CXCompletionItem> items;
    // Records the id along with the items, so that a loop can wait for the answer to its own
    // request and pass over one that belongs to an earlier request.
    QObject::connect(&service, &CXClangdService::completionFound,
                     [&](int id, const QList<CXCompletionItem> &found, bool) {
                         items = found;
                         answered = id;
                     });
    std::vector<double> completion;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const int id = service.requestCompletion(mainPath, member.first, member.second);
        waitFor([&] { return answered == id; });
        completion.push_back(milliseconds(clock));
    }
    std::printf("completion_items: %d\n", static_cast<int>(items.size()));

    // Connected only now, so the completion runs above worked on an unchanged document. From here
    // on an edit in the editor hands its whole text to the service.
    QObject::connect(&editor, &QPlainTextEdit::textChanged,
                     [&] { service.changeDocument(mainPath, editor.toPlainText()); });
    QObject::connect(&editor, &CodeEditor::completionRequested, [&](int line, int column) {
        const int id = service.requestCompletion(mainPath, line, column);
        // The handler must disconnect itself, but its connection does not exist until connect()
        // returns. The shared holder is captured first and filled afterwards, and it lives as long
        // as the handler does.
        auto context = std::make_shared<QMetaObject::Connection>();
        *context = QObject::connect(
            &service, &CXClangdService::completionFound,
            [&, id, line, column, context](int answer, const QList<CXCompletionItem> &found,
                                           bool incomplete) {
                if (answer != id)
                    return;
                // Makes the handler serve one reply: without this it would stay connected after
                // its answer and be called again for each later completion.
                QObject::disconnect(*context);
                editor.showCompletions(line, column, found, incomplete);
            });
    });
    std::vector<double> onScreen;
    for (int i = 0; i < runs; ++i) {
        // "    s" then the ".".
        editor.setTextCursor(editor.cursorAt(member.first, member.second - 1));
        QTextCursor cursor = editor.textCursor();
        cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        editor.setTextCursor(cursor);
        editor.hideCompletions();
        // Lets the work caused by removing the dot run before the clock starts, so it is not
        // counted with the keystroke.
        waitFor([] { return false; }, 50);
        QElapsedTimer clock;
        clock.start();
        QKeyEvent dot(QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, QStringLiteral("."));
        QApplication::sendEvent(&editor, &dot);
        waitFor([&] { return editor.isCompletionVisible(); });
        // Paints at once instead of waiting for a paint event, so the time ends with the list
        // drawn.
        editor.completionPopup()->repaint();
        onScreen.push_back(milliseconds(clock));
    }
    editor.hideCompletions();

    // Go to definition, across to the source that holds it.
    int located = 0;
    QObject::connect(&service, &CXClangdService::definitionFound,
                     [&](int id, const QList<CXLocation> &) { located = id; });
    std::vector<double> definition;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        // The edits above changed the line below this one, so the position still points into area.
        const int id = service.requestDefinition(mainPath, call.first, call.second);
        waitFor([&] { return located == id; });
        definition.push_back(milliseconds(clock));
    }

    // A diagnostic on screen after the last keystroke (the pause before sending included).
    QObject::connect(
        &service, &CXClangdService::diagnosticsChanged,
        [&](const QString &, const QList<CXCodeDiagnostic> &list) { editor.setDiagnostics(list); });
    // From a text without errors: the member access typed above is finished.
    QString clean = text;
    clean.replace(QStringLiteral("    s.\n"), QStringLiteral("    s.scale(1.0);\n"));
    // Cleared before the text changes. Without it, an older answer could end the wait, and an
    // empty list also passes the test for no errors.
    diagnosed = false;
    editor.setPlainText(clean);
    waitFor([&] {
        return diagnosed && std::none_of(latest.cbegin(), latest.cend(), [](const auto &d) {
                   return d.severity == CXCodeDiagnostic::Severity::Error;
               });
    });
    std::vector<double> diagnostic;
    const int errorLine = positionOf(clean, "double total", 0).first;
    for (int i = 0; i < runs / 2; ++i) {
        QTextCursor cursor(editor.document()->findBlockByNumber(errorLine - 1));
        cursor.movePosition(QTextCursor::EndOfBlock);
        // Typed before the clock starts. The measured keystroke is the semicolon that follows,
        // which completes "int broken = ;".
        cursor.insertText(QStringLiteral(" int broken = "));
        diagnosed = false;
        QElapsedTimer clock;
        clock.start();
        cursor.insertText(QStringLiteral(";"));
        waitFor([&] {
            return diagnosed && std::any_of(latest.cbegin(), latest.cend(), [](const auto &d) {
                       return d.severity == CXCodeDiagnostic::Severity::Error;
                   });
        });
        editor.viewport()->repaint();
        diagnostic.push_back(milliseconds(clock));
        // Selects the whole line and replaces it with the original, so the next round begins
        // without the error. The wait below keeps a late error report from ending that round's
        // measurement early.
        cursor.movePosition(QTextCursor::StartOfBlock);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        diagnosed = false;
        cursor.insertText(QStringLiteral("    double total = s.area();"));
        waitFor([&] {
            return diagnosed && std::none_of(latest.cbegin(), latest.cend(), [](const auto &d) {
                       return d.severity == CXCodeDiagnostic::Severity::Error;
                   });
        });
    }

    // Read while the service still runs, and before the 1 MiB file is opened, so that file does
    // not count towards the figure.
    const qint64 clangdMemory = residentKilobytes(service.clangdProcessId());

    // Typing in a 1 MiB file: keystrokes 30 ms apart, each handing the whole text to the
    // service, then the pause after which it goes to clangd. The longest the event loop was
    // held includes the text taken from the editor on every keystroke.
    double typingStall = 0;
    {
        const QString bigPath = project + "/big.cpp";
        CodeEditor big;
        big.setPlainText(QString::fromUtf8(realCpp(1 << 20)));
        service.openDocument(bigPath, big.toPlainText());
        // Gives the service and clangd two seconds to take in the opened file, so that this work
        // stays out of the stall measured next.
        waitFor([] { return false; }, 2000);
        StallWatch watch;
        watch.start();
        for (int key = 0; key < 20; ++key) {
            QKeyEvent letter(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QApplication::sendEvent(&big, &letter);
            // This editor is not connected to the service, so the text is handed over here, once
            // per key.
            service.changeDocument(bigPath, big.toPlainText());
            waitFor([] { return false; }, 30);
        }
        // Waits past the change delay, so that sending the text falls within the watched time.
        waitFor([] { return false; }, CXClangdService::defaultChangeDelay + 200);
        typingStall = watch.stop();
        service.closeDocument(bigPath);
    }
    const qint64 ownMemory = residentKilobytes(QCoreApplication::applicationPid());
    // Stopped before the bare client starts, so that two clangd processes do not compete for the
    // processor while it is timed.
    service.stop();
    waitFor([] { return false; }, 200);

    // The bare tool on the same warmed project.
    std::vector<double> bareCompletion;
    std::vector<double> bareDefinition;
    std::vector<double> bareDiagnostic;
    qint64 clangdReopenedMemory = 0;
    {
        BareClangd bare;
        if (!bare.start(project)) {
            std::fprintf(stderr, "the bare clangd did not start\n");
            return 1;
        }
        bare.send(CXLspProtocol::notification(
            QStringLiteral("textDocument/didOpen"),
            CXLspProtocol::didOpenParams(mainPath, QStringLiteral("cpp"), 1, text)));
        // The first diagnostics show that the file has been parsed, which puts this clangd in the
        // same warm state as the service's before the requests are timed.
        bare.waitFor([](const QJsonObject &m) {
            return m.value("method").toString() == "textDocument/publishDiagnostics";
        });
        // What a project that is opened again costs, its index already on disk.
        clangdReopenedMemory = residentKilobytes(bare.process.programProcessId());
        // Ids run from 11 upwards, clear of the 1 that start() used.
        int id = 10;
        for (int i = 0; i < runs; ++i)
            bareCompletion.push_back(bare.timeRequest(
                ++id, QStringLiteral("textDocument/completion"),
                CXLspProtocol::completionParams(mainPath, member.first, member.second)));
        for (int i = 0; i < runs; ++i)
            bareDefinition.push_back(bare.timeRequest(
                ++id, QStringLiteral("textDocument/definition"),
                CXLspProtocol::textDocumentPosition(mainPath, call.first, call.second)));
        QString clean = text;
        clean.replace(QStringLiteral("    s.\n"), QStringLiteral("    s.scale(1.0);\n"));
        QString broken = clean;
        broken.replace("double total = s.area();", "double total = s.area(); int broken = ;");
        // didOpen sent version 1, so the changes are numbered from 2: even numbers carry the
        // broken text and odd ones the clean text, up to 21 after ten rounds.
        int version = 1;
        for (int i = 0; i < runs / 2; ++i) {
            QElapsedTimer clock;
            clock.start();
            bare.send(CXLspProtocol::notification(
                QStringLiteral("textDocument/didChange"),
                CXLspProtocol::didChangeParams(mainPath, ++version, broken)));
            // Waits for the version just sent, so diagnostics for an earlier text are passed over.
            // The copy is captured after the increment above and matches the message.
            bare.waitFor([version](const QJsonObject &m) {
                return m.value("method").toString() == "textDocument/publishDiagnostics" &&
                       m.value("params").toObject().value("version").toInt() == version;
            });
            bareDiagnostic.push_back(milliseconds(clock));
            bare.send(CXLspProtocol::notification(
                QStringLiteral("textDocument/didChange"),
                CXLspProtocol::didChangeParams(mainPath, ++version, clean)));
            bare.waitFor([version](const QJsonObject &m) {
                return m.value("method").toString() == "textDocument/publishDiagnostics" &&
                       m.value("params").toObject().value("version").toInt() == version;
            });
        }
    }

    std::printf("completion_reply_median: %.1f ms\n", median(completion));
    std::printf("completion_reply_bare_median: %.1f ms\n", median(bareCompletion));
    // A ratio above 1 means that the path through the service took longer than the bare client.
    std::printf("completion_reply_ratio: %.2f\n", median(completion) / median(bareCompletion));
    std::printf("completion_on_screen_median: %.1f ms\n", median(onScreen));
    std::printf("completion_on_screen_ratio: %.2f\n", median(onScreen) / median(bareCompletion));
    std::printf("definition_median: %.1f ms\n", median(definition));
    std::printf("definition_bare_median: %.1f ms\n", median(bareDefinition));
    std::printf("definition_ratio: %.2f\n", median(definition) / median(bareDefinition));
    std::printf("diagnostic_after_keystroke_median: %.1f ms\n", median(diagnostic));
    std::printf("diagnostic_bare_median: %.1f ms\n", median(bareDiagnostic));
    // Printed beside the diagnostic figures because the editor's time includes this pause, while
    // the bare client sends its change at once.
    std::printf("diagnostic_change_delay: %d ms\n", CXClangdService::defaultChangeDelay);
    std::printf("diagnostic_ratio: %.2f\n", median(diagnostic) / median(bareDiagnostic));
    std::printf("typing_1mib_longest_stall: %.1f ms\n", typingStall);
    std::printf("clangd_memory_after_indexing: %.1f MB\n",
                static_cast<double>(clangdMemory) / 1024);
    std::printf("clangd_memory_reopened: %.1f MB\n",
                static_cast<double>(clangdReopenedMemory) / 1024);
    std::printf("editor_process_memory: %.1f MB\n", static_cast<double>(ownMemory) / 1024);

    // One message on the GUI thread: a completion reply of 5000 items.
    const QByteArray synthetic = syntheticCompletionReply(5000);
    {
        // Times the parsing and conversion of the whole reply on this thread, as a yardstick for
        // the longest stall printed after it.
        QElapsedTimer clock;
        clock.start();
        const QJsonObject parsed = QJsonDocument::fromJson(synthetic).object();
        const CXLspCompletionList list =
            CXLspProtocol::completionFromResult(parsed.value("result"));
        std::printf("synthetic_5000_bytes: %d\n", static_cast<int>(synthetic.size()));
        std::printf("synthetic_5000_parse_if_on_gui_thread: %.1f ms\n", milliseconds(clock));
        CompletionModel model;
        printHandling("synthetic_5000", handleThroughClient(synthetic, model));
    }

    // A real reply of thousands of items: global scope, no limit on the results.
    {
        BareClangd big;
        QString everything = QStringLiteral(
            "#include <algorithm>\n#include <iostream>\n#include <map>\n#include <string>\n"
            "#include <vector>\n#include <memory>\n#include <functional>\n\n");
        everything += QStringLiteral("int main()\n{\n    \n}\n");
        // The path has an entry in compile_commands.json, so clangd parses with the project's
        // flags. The text sent with didOpen takes the place of the file's content, which stays
        // unchanged on disk.
        const QString bigPath = project + "/shape0.cpp";
        if (big.start(project, {QStringLiteral("--limit-results=0")})) {
            big.send(CXLspProtocol::notification(
                QStringLiteral("textDocument/didOpen"),
                CXLspProtocol::didOpenParams(bigPath, QStringLiteral("cpp"), 1, everything)));
            big.waitFor([](const QJsonObject &m) {
                return m.value("method").toString() == "textDocument/publishDiagnostics";
            });
            const auto blank = positionOf(everything, "{\n    \n", 6);
            // Sent without timeRequest(), whose reader would take in the reply; the raw bytes are
            // wanted here.
            big.send(CXLspProtocol::request(
                4242, QStringLiteral("textDocument/completion"),
                CXLspProtocol::completionParams(bigPath, blank.first, blank.second)));
            QByteArray reply;
            QElapsedTimer clock;
            clock.start();
            // The raw bytes of the reply, to feed them to the client as the pipe would.
            while (!clock.hasExpired(timeout)) {
                big.process.waitForReadyRead(1000);
                reply += big.process.readAllStandardOutput();
                // A new reader goes over all the bytes gathered so far, so a reply split across
                // reads is recognised once its last part has come.
                CXLspMessageReader probe;
                const QVector<QJsonObject> messages = probe.append(reply);
                if (std::any_of(messages.cbegin(), messages.cend(),
                                [](const QJsonObject &m) { return m.value("id").toInt() == 4242; }))
                    break;
            }
            // The reply's body, cut out of what else clangd wrote around it.
            const int header = reply.lastIndexOf("Content-Length: ", reply.indexOf("\"id\":4242"));
            const int bodyStart = reply.indexOf("\r\n\r\n", header) + 4;
            // 16 is the length of "Content-Length: ". With the header at 0 and a six-digit length,
            // the body starts at 26 and 26 - 4 - 0 - 16 leaves the six digits. This relies on
            // Content-Length being the only header.
            const int length = reply.mid(header + 16, bodyStart - 4 - header - 16).toInt();
            const QByteArray body = reply.mid(bodyStart, length);
            std::printf("clangd_global_reply_bytes: %d\n", static_cast<int>(body.size()));
            CompletionModel model;
            printHandling("clangd_global", handleThroughClient(body, model));
            // The list on screen: the editor's popup filled and painted.
            CodeEditor shown;
            shown.resize(900, 700);
            shown.setPlainText(everything);
            shown.show();
            waitFor([] { return false; }, 100);
            shown.setTextCursor(shown.cursorAt(blank.first, blank.second));
            // The model was filled by the run above, so the popup is timed with ready items and
            // without any parsing.
            const QList<CXCompletionItem> all = model.items();
            QElapsedTimer show;
            show.start();
            shown.showCompletions(blank.first, blank.second, all);
            shown.completionPopup()->repaint();
            std::printf("clangd_global_popup_show: %.1f ms\n", milliseconds(show));
            // This editor has no connection to a service, so the figure covers the key, the
            // narrowing of the list already there and its repaint, with no new request to clangd.
            QElapsedTimer filter;
            filter.start();
            QKeyEvent letter(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
            QApplication::sendEvent(&shown, &letter);
            shown.completionPopup()->repaint();
            std::printf("clangd_global_filter_keystroke: %.1f ms\n", milliseconds(filter));
        }
    }
    return 0;
}

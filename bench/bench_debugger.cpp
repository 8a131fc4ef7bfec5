// Times a debugging session against lldb-16 driven directly, and the parsers on large
// listings.
//
// - Debug → Start plus Run to the first stop at a breakpoint, with the debugger, against a
//   bare lldb that is given the same breakpoint and "run" on its standard input; the ratio
//   of the medians.
// - The automatic refresh after a stop: from the stop's report to the moment both the stack
//   and the variables are delivered, after the first stop and after a step.
// - The backtrace and variables parsers on large listings (every output chunk is parsed on
//   the GUI thread, so each call should stay well under 20 ms).
//
//   bench_debugger [repetitions]    (default 7; each figure is the median)

#include "benchsupport.h"
#include "cxdebugger.h"
#include "cxproject.h"
#include "cxstacknode.h"
#include "cxvariablenode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {
// Stands in for the panes while the parsers are timed. Both list callbacks write to the same
// count, so main has to read it after the stack runs and before the variables runs replace it.
class CountingDelegate : public CXDebuggerDelegate
{
public:
    void debuggerDidGetProcessOutput(CXDebugger *, QString) override {}
    void debuggerDidGetProcessStackNodes(CXDebugger *,
                                         std::shared_ptr<CXList<CXStackNode>> list) override
    {
        // A null list counts as no rows, so a figure from an earlier parse can't linger.
        count = list ? list->vector.size() : 0;
    }
    void debuggerDidGetProcessVariableNodes(CXDebugger *,
                                            std::shared_ptr<CXList<CXVariableNode>> list) override
    {
        count = list ? list->vector.size() : 0;
    }
    std::size_t count = 0;
};

void discardMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

const int toolTimeout = 60000;

// A program with a few locals of every kind, a call to step over and a breakpoint line.
const char programSource[] = R"(#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct Point {
    int x;
    int y;
};

int weigh(const std::vector<int> &values)
{
    int total = 0;
    for (int value : values)
        total += value;
    return total;
}

int main()
{
    std::vector<int> values{1, 2, 3, 4, 5};
    std::map<std::string, int> names{{"one", 1}, {"two", 2}};
    Point point{3, 4};
    std::string label = "bench";
    int total = weigh(values); // breakpoint
    std::printf("%d %zu %d %s\n", total, names.size(), point.x, label.c_str());
    return 0;
}
)";

// Keeps the event loop turning until done() holds. Process output and the delegate's callbacks
// arrive through that loop, so the condition can only change while events are processed here. The
// condition is tested before the clock, so one that already holds returns true at once. The
// timeout applies to each call, not to a session: debuggerSession makes up to four waits, up to
// 240 s in total.
bool waitFor(const std::function<bool()> &done, int timeout = toolTimeout)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Stamps the moments of one debugging session. debuggerSession starts the clock before it starts
// the debugger, so every time here is in nanoseconds from that point. Each stop clears the two
// completion flags, and the first list that satisfies its test sets its flag and time again. The
// waits in debuggerSession poll these flags and the stop count.
class SessionDelegate : public CXDebuggerDelegate
{
public:
    void debuggerDidGetProcessOutput(CXDebugger *, QString text) override { output += text; }
    void debuggerDidStopAtLocation(CXDebugger *, std::shared_ptr<CXStackNode>) override
    {
        ++stops;
        stopAt = clock.nsecsElapsed();
        // Only lists delivered after this report may count for it; without the reset, the rows of
        // the previous stop would pass for the new ones.
        stackComplete = variablesComplete = false;
    }
    void debuggerDidResume(CXDebugger *) override {}
    void debuggerDidGetProcessStackNodes(CXDebugger *,
                                         std::shared_ptr<CXList<CXStackNode>> list) override
    {
        // Complete once main's frame and the C library's below it are there.
        bool main = false;
        if (list) {
            for (const auto &node : list->vector)
                main = main || node->functionName == QLatin1String("main");
        }
        // main can only be true when the list isn't null, so the size test never dereferences a
        // null pointer. Once complete, later deliveries for the same stop leave stackAt alone, and
        // the figure stays that of the first full list.
        if (main && list->vector.size() >= 3 && !stackComplete) {
            stackComplete = true;
            stackAt = clock.nsecsElapsed();
        }
    }
    void debuggerDidGetProcessVariableNodes(CXDebugger *,
                                            std::shared_ptr<CXList<CXVariableNode>> list) override
    {
        // The fixture's local named label serves as the mark of a usable variables list. A node
        // may come without a name, hence the pointer test before the comparison.
        bool label = false;
        if (list) {
            for (const auto &node : list->vector)
                label = label || (node->name && *node->name == "label");
        }
        if (label && !variablesComplete) {
            variablesComplete = true;
            variablesAt = clock.nsecsElapsed();
        }
    }
    // From the stop's report until both panes have their rows.
    double refreshMilliseconds() const
    {
        // The later of the two panes decides. With the stop at 900 ms, the stack at 930 ms and the
        // variables at 955 ms, the result is 55 ms. It has meaning only once both flags are set,
        // which is why debuggerSession waits for them first.
        return static_cast<double>(qMax(stackAt, variablesAt) - stopAt) / 1e6;
    }

    QString output;
    QElapsedTimer clock;
    int stops = 0;
    qint64 stopAt = 0;
    qint64 stackAt = 0;
    qint64 variablesAt = 0;
    bool stackComplete = false;
    bool variablesComplete = false;
};

// Times in milliseconds. A figure stays at -1 until its wait succeeds, and main takes a negative
// value as a failed session.
struct BareFigures
{
    double toFirstStop = -1;
    // The same backtrace and variables listing the panes show, asked by hand after the stop.
    double listing = -1;
};

// lldb-16 as a script would drive it: the breakpoint and "run" on its standard input, then
// wait for the stop; then the backtrace and the variables, up to the echo of a comment.
BareFigures bareLldbSession(const QString &lldb, const QString &program, const QString &source,
                            int line)
{
    BareFigures figures;
    QElapsedTimer clock;
    // Started before the process, so that lldb's own launch is part of the figure, as it is in
    // debuggerSession.
    clock.start();
    QProcess process;
    // Only standard output is read below; merging brings the error text into the same buffer.
    process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [&] { output += process.readAllStandardOutput(); });
    process.start(lldb, {QStringLiteral("-Q"), QStringLiteral("--"), program});
    // start() returns before lldb is up. QProcess buffers what is written meanwhile and passes it
    // on in order, so the breakpoint is set before the program runs.
    process.write("breakpoint set --file " + source.toUtf8() + " --line " +
                  QByteArray::number(line) + "\nrun\n");
    // The whole buffer is searched each time, not just the newest chunk, so a phrase split across
    // two reads is still found.
    if (waitFor([&] { return output.contains("stop reason = breakpoint"); })) {
        figures.toFirstStop = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        process.write("thread backtrace\nfr var --show-types --ptr-depth=0\n# listed\n");
        // The commands are carried out in order, so the echo of the comment means both listings
        // are out. The listing time is a difference on the one clock: a stop at 850 ms and an echo
        // at 910 ms give 60 ms.
        if (waitFor([&] { return output.contains("(lldb) # listed"); }))
            figures.listing = static_cast<double>(clock.nsecsElapsed()) / 1e6 - figures.toFirstStop;
    }
    // Reached after a timeout as well. Waiting here keeps output alive while QProcess reads what
    // is left, since the connected lambda appends to it by reference.
    process.kill();
    process.waitForFinished(10000);
    return figures;
}

// Same convention as BareFigures: milliseconds, with -1 for a figure whose wait ran out. The two
// refresh figures are independent, so a first refresh that times out doesn't keep the step from
// being tried.
struct SessionFigures
{
    double toFirstStop = -1;
    double firstRefresh = -1;
    double stepRefresh = -1;
};

// Runs one full session with its own project, debugger and delegate: breakpoint, start, run, first
// stop, refresh, one step, refresh.
SessionFigures debuggerSession(const QString &directory, const QString &program, int line)
{
    auto project = std::make_shared<CXProject>(std::make_shared<QByteArray>("bench"),
                                               std::make_shared<QByteArray>(directory.toUtf8()));
    project->executablePath = std::make_shared<QByteArray>(program.toUtf8());
    project->executableDirectoryPath = std::make_shared<QByteArray>(directory.toUtf8());
    SessionFigures figures;
    CXDebugger debugger;
    SessionDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = project;
    // Set before the run, since the program passes this line only once.
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./program.cpp"), line);

    delegate.clock.start();
    debugger.start();
    debugger.run();
    if (!waitFor([&] { return delegate.stops == 1; })) {
        // Qt's messages are discarded, so the text gathered by the delegate is printed here to
        // show how far the session came.
        std::fprintf(stderr, "%s\n", qPrintable(delegate.output));
        return figures;
    }
    // Stamped inside the stop callback, so the polling delay of waitFor isn't included.
    figures.toFirstStop = static_cast<double>(delegate.stopAt) / 1e6;
    if (waitFor([&] { return delegate.stackComplete && delegate.variablesComplete; }))
        figures.firstRefresh = delegate.refreshMilliseconds();

    debugger.stepOver();
    // The second stop has to be awaited first. Until it is reported, both flags may still be set
    // from the first stop, and the refresh wait would return at once with the old times.
    if (waitFor([&] { return delegate.stops == 2; }) &&
        waitFor([&] { return delegate.stackComplete && delegate.variablesComplete; }))
        figures.stepRefresh = delegate.refreshMilliseconds();
    debugger.kill();
    return figures;
}

QByteArray backtrace(int frames)
{
    QByteArray text = "* thread #1, name = 'prog', stop reason = breakpoint 1.1\n";
    for (int i = 0; i < frames; ++i) {
        text += (i == 0 ? "  * " : "    ");
        text +=
            "frame #" + QByteArray::number(i) +
            ": 0x00005555555562c8 prog`recurse(depth=" + QByteArray::number(frames - i) +
            ") at /home/user/project/src/recursive_walk.cpp:" + QByteArray::number(10 + i % 50) +
            ":" + QByteArray::number(5 + i % 7) + "\n";
    }
    return text;
}

// Builds whole blocks of 16 lines until at least the requested number is reached: 20000 lines are
// exactly 1250 blocks, while 100 would become 7 blocks, or 112 lines. Each block mixes nested
// braces, template types with commas and spaces, indexed elements, a pointer and a string whose
// value itself contains " = ".
QByteArray variablesListing(int lines)
{
    QByteArray text;
    int written = 0;
    int index = 0;
    while (written < lines) {
        const QByteArray n = QByteArray::number(index++);
        text += "(Outer) outer" + n +
                " = {\n"
                "  (int) a = " +
                n +
                "\n"
                "  (Inner) inner = {\n"
                "    (int) x = 2\n"
                "    (double) y = 3.5\n"
                "  }\n"
                "  (std::vector<int, std::allocator<int> >) values = size=3 {\n"
                "    (int) [0] = 10\n"
                "    (int) [1] = 20\n"
                "    (int) [2] = 30\n"
                "  }\n"
                "  (std::shared_ptr<Inner>) shared = std::__shared_ptr<Inner, "
                "__gnu_cxx::_S_atomic>::element_type @ 0x000055555556dee0 {\n"
                "    (std::__shared_ptr<Inner, __gnu_cxx::_S_atomic>::element_type *) _M_ptr = "
                "0x000055555556dee0\n"
                "  }\n"
                "  (std::string) label = \"a = b\"\n"
                "}\n";
        // Has to match the number of lines in the block above, or the listing's size no longer
        // fits the label main prints.
        written += 16;
    }
    return text;
}

// Gives the mean over all calls, not a median: 20 calls in 100 ms are 5 ms each. Whatever the
// callable does is counted, and repetitions must be above zero because it is the divisor.
template <typename Call>
double millisecondsPerCall(int repetitions, Call call)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < repetitions; ++i)
        call();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6 / repetitions;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // The parsers log every chunk; the figure is for the parsing, not the terminal.
    qInstallMessageHandler(discardMessages);
    // Text that isn't a number converts to 0 and is raised to 1, so at least one session runs and
    // the medians have a value.
    const int sessions = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 7;

    QTemporaryDir directory;
    const QString source = directory.filePath(QStringLiteral("program.cpp"));
    const QString program = directory.filePath(QStringLiteral("program"));
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(programSource) < 0)
        return 1;
    // Flushes the source to disk before the compiler reads it.
    file.close();
    QProcess compiler;
    // Debug information gives lldb the lines and locals; without optimisation the locals and the
    // marked line remain as written.
    compiler.start(QStringLiteral("g++"), {QStringLiteral("-g"), QStringLiteral("-O0"),
                                           QStringLiteral("-o"), program, source});
    if (!compiler.waitForFinished(120000) || compiler.exitCode() != 0) {
        std::fprintf(stderr, "the fixture program does not build\n");
        return 1;
    }
    const QString lldb = CXDebugger::debuggerProgram();
    if (lldb.isEmpty()) {
        std::fprintf(stderr, "no lldb on the PATH\n");
        return 1;
    }
    const int line = QByteArray(programSource)
                         .left(QByteArray(programSource).indexOf("// breakpoint"))
                         .count('\n') +
                     1;

    std::vector<double> bare;
    std::vector<double> bareListing;
    std::vector<double> editor;
    std::vector<double> firstRefresh;
    std::vector<double> stepRefresh;
    // Alternated, so that a slower moment of the machine weighs on both alike.
    for (int i = 0; i < sessions; ++i) {
        const BareFigures bareFigures = bareLldbSession(lldb, program, source, line);
        bare.push_back(bareFigures.toFirstStop);
        bareListing.push_back(bareFigures.listing);
        const SessionFigures figures = debuggerSession(directory.path(), program, line);
        editor.push_back(figures.toFirstStop);
        firstRefresh.push_back(figures.firstRefresh);
        stepRefresh.push_back(figures.stepRefresh);
    }
    const std::pair<const char *, const std::vector<double> *> all[] = {
        {"bare lldb", &bare},
        {"bare lldb listing", &bareListing},
        {"debugger", &editor},
        {"refresh after the first stop", &firstRefresh},
        {"refresh after the step", &stepRefresh}};
    for (const auto &[name, figures] : all) {
        // One failed session ends the run, since a -1 among the samples would shift the median
        // without a sign of it.
        if (std::any_of(figures->cbegin(), figures->cend(), [](double f) { return f < 0; })) {
            std::fprintf(stderr, "%s: a session did not reach its stop\n", name);
            return 1;
        }
    }
    const double bareMedian = median(bare);
    const double editorMedian = median(editor);
    std::printf("lldb_bare_start_run_to_first_stop: %.1f ms\n", bareMedian);
    std::printf("debugger_start_run_to_first_stop: %.1f ms\n", editorMedian);
    std::printf("debugger_to_bare_ratio: %.2f\n", editorMedian / bareMedian);
    std::printf("lldb_bare_backtrace_and_variables_after_first_stop: %.1f ms\n",
                median(bareListing));
    std::printf("pane_refresh_after_first_stop: %.1f ms\n", median(firstRefresh));
    // A difference of two medians, so it can fall below zero: 65 ms for the panes against 60 ms
    // for the listing prints 5.0.
    std::printf("pane_refresh_added_over_bare_listing: %.1f ms\n",
                median(firstRefresh) - median(bareListing));
    std::printf("pane_refresh_after_step: %.1f ms\n", median(stepRefresh));

    CountingDelegate delegate;
    const int repetitions = 20;

    // Built once outside the timed calls, so that generating the text doesn't count.
    const auto stackOutput = std::make_shared<QByteArray>(backtrace(10000));
    const double stack = millisecondsPerCall(repetitions, [&]() {
        // A new debugger for each call keeps the state of one parse out of the next; its
        // construction and destruction are part of the figure.
        CXDebugger debugger;
        debugger.delegate = &delegate;
        debugger.handleStackPrintOutput(stackOutput);
    });
    const std::size_t frames = delegate.count;

    const auto variablesOutput = std::make_shared<QByteArray>(variablesListing(20000));
    const double variables = millisecondsPerCall(repetitions, [&]() {
        CXDebugger debugger;
        debugger.delegate = &delegate;
        debugger.handleVariablesPrintOutput(variablesOutput);
    });
    const std::size_t rows = delegate.count;

    std::printf("stack_parser_10000_frames: %.2f ms\n", stack);
    std::printf("stack_parser_nodes: %zu nodes\n", frames);
    std::printf("variables_parser_20000_lines: %.2f ms\n", variables);
    std::printf("variables_parser_nodes: %zu nodes\n", rows);
    return 0;
}

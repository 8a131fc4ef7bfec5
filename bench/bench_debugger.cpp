// Times the backtrace and variables parsers on large listings, as lldb prints them.
// Every output chunk is parsed on the GUI thread, so each call should stay well under 20 ms.
#include "cxdebugger.h"
#include "cxstacknode.h"
#include "cxvariablenode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {
class CountingDelegate : public CXDebuggerDelegate
{
public:
    void debuggerDidGetProcessOutput(CXDebugger *, QString) override {}
    void debuggerDidGetProcessStackNodes(CXDebugger *,
                                         std::shared_ptr<CXList<CXStackNode>> list) override
    {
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
        written += 16;
    }
    return text;
}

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

    CountingDelegate delegate;
    const int repetitions = 20;

    const auto stackOutput = std::make_shared<QByteArray>(backtrace(10000));
    const double stack = millisecondsPerCall(repetitions, [&]() {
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

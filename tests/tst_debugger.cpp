#include "cxdebugger.h"
#include "cxfile.h"
#include "cxguardedprocess.h"
#include "cxproject.h"
#include "cxstacknode.h"
#include "cxvariablenode.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <signal.h>

namespace {
const int toolTimeout = 60000;

std::shared_ptr<QByteArray> bytes(const QByteArray &text)
{
    return std::make_shared<QByteArray>(text);
}

class RecordingDelegate : public CXDebuggerDelegate
{
public:
    void debuggerDidGetProcessOutput(CXDebugger *, QString text) override { output += text; }
    void debuggerDidGetProcessStackNodes(CXDebugger *,
                                         std::shared_ptr<CXList<CXStackNode>> list) override
    {
        stackLists.push_back(list);
    }
    void debuggerDidGetProcessVariableNodes(CXDebugger *,
                                            std::shared_ptr<CXList<CXVariableNode>> list) override
    {
        variableLists.push_back(list);
    }

    void debuggerDidStopAtLocation(CXDebugger *, std::shared_ptr<CXStackNode> location) override
    {
        stops.push_back(location);
        events += QStringLiteral("stop;");
    }
    void debuggerDidResume(CXDebugger *) override { events += QStringLiteral("resume;"); }

    std::shared_ptr<CXList<CXStackNode>> lastStack() const
    {
        return stackLists.empty() ? nullptr : stackLists.back();
    }
    std::shared_ptr<CXList<CXVariableNode>> lastVariables() const
    {
        return variableLists.empty() ? nullptr : variableLists.back();
    }
    // Output that arrived after the given mark, so a wait sees only new text.
    QString outputSince(int mark) const { return output.mid(mark); }

    QString output;
    std::vector<std::shared_ptr<CXList<CXStackNode>>> stackLists;
    std::vector<std::shared_ptr<CXList<CXVariableNode>>> variableLists;
    std::vector<std::shared_ptr<CXStackNode>> stops;
    QString events;
};

QString stackText(const std::shared_ptr<CXList<CXStackNode>> &list)
{
    if (!list)
        return QStringLiteral("<null>");
    QStringList rows;
    for (const auto &node : list->vector)
        rows << QString::fromUtf8(*node->filePath) + QLatin1Char(':') +
                    QString::number(node->lineNumber);
    return rows.join(QLatin1Char(';'));
}

QString variablesText(const std::shared_ptr<CXList<CXVariableNode>> &list)
{
    if (!list)
        return QStringLiteral("<null>");
    QStringList rows;
    for (const auto &node : list->vector)
        rows << QString::fromUtf8(*node->type) + QLatin1Char('|') + QString::fromUtf8(*node->name) +
                    QLatin1Char('|') + QString::fromUtf8(*node->value) + QLatin1Char('|') +
                    QString::fromUtf8(*node->accessor);
    return rows.join(QLatin1Char('\n'));
}

std::shared_ptr<CXVariableNode> findNode(const std::shared_ptr<CXList<CXVariableNode>> &list,
                                         const QByteArray &name)
{
    if (!list)
        return nullptr;
    for (const auto &node : list->vector) {
        if (node->name && *node->name == name)
            return node;
    }
    return nullptr;
}

// A complete member listing: the given first row, and the given last member.
bool isMemberList(const std::shared_ptr<CXList<CXVariableNode>> &list, const QByteArray &first,
                  const QByteArray &last)
{
    return list && !list->vector.empty() && *list->vector.front()->name == first &&
           *list->vector.back()->name == last;
}

// True once the process is gone or a zombie: it runs no more code.
bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const int nameEnd = line.lastIndexOf(')');
    return nameEnd < 0 || line.mid(nameEnd + 2, 1) == "Z";
}

qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const int nameEnd = line.lastIndexOf(')');
    return line.mid(nameEnd + 2).split(' ').value(1).toLongLong();
}

const char fixtureSource[] = R"(#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct Inner {
    int x;
    double y;
};

struct Outer {
    int a;
    Inner inner;
};

int compute(int n)
{
    int doubled = n * 2;
    return doubled + 1; // @return
}

int main()
{
    Outer s{1, {2, 3.5}};
    std::vector<int> v{10, 20, 30};
    std::shared_ptr<Inner> p = std::make_shared<Inner>(Inner{7, 8.5});
    std::string text = "a = b";
    int r = compute(s.a); // @call
    std::printf("%d %zu %d %s\n", r, v.size(), p->x, text.c_str()); // @print
    return 0;
}
)";

const char spinnerSource[] = R"(#include <csignal>
#include <unistd.h>

int main()
{
    // Survives the loss of its terminal, so only a real kill ends it.
    std::signal(SIGHUP, SIG_IGN);
    for (;;)
        sleep(1);
}
)";
} // namespace

class DebuggerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void stackParser_data();
    void stackParser();
    void stackReplyInPieces();
    void variablesParser_data();
    void variablesParser();
    void accessorForType_data();
    void accessorForType();
    void fullPath();
    void memberReplyStartsWithUpRow();
    void errorRestoresPreviousList();
    void errorBeforeAnyMemberRequestDeliversEmptyPointer();
    void toggleBreakpoints();
    void commandsWithoutLldbDoNothing();
    void debuggerProgramChoice_data();
    void debuggerProgramChoice();
    void stopMessages_data();
    void stopMessages();

    void realRunSendsBreakpointCommands();
    void realBreakpointStackAndVariables();
    void realStepping();
    void realRemoveAllBreakpoints();
    void realStopLocations();
    void realLiveBreakpointsWhileStopped();
    void realLiveBreakpointWaitsWhileRunning();
    void realKillLeavesNothingBehind_data();
    void realKillLeavesNothingBehind();

private:
    std::shared_ptr<CXProject> makeProject(const QString &executable) const;
    int lineOf(const char *marker) const;
    static qint64 launchedPid(const RecordingDelegate &delegate);

    QTemporaryDir workDirectory;
    QString fixtureDirectory;
    QString fixtureExecutable;
    QString spinnerExecutable;
};

void DebuggerTest::initTestCase()
{
    QVERIFY(workDirectory.isValid());
    // A blank in the directory and the program name: the path must reach lldb whole.
    fixtureDirectory = workDirectory.filePath(QStringLiteral("debug fixture"));
    QVERIFY(QDir().mkpath(fixtureDirectory));

    const auto compile = [this](const QString &sourceName, const char *source,
                                const QString &executableName) {
        const QString sourcePath = fixtureDirectory + QLatin1Char('/') + sourceName;
        QFile file(sourcePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(source) < 0)
            return QString();
        file.close();
        QProcess compiler;
        compiler.setProcessChannelMode(QProcess::MergedChannels);
        QString executable = fixtureDirectory + QLatin1Char('/') + executableName;
        compiler.start(QStringLiteral("g++"), {QStringLiteral("-g"), QStringLiteral("-O0"),
                                               QStringLiteral("-o"), executable, sourcePath});
        if (!compiler.waitForFinished(180000) || compiler.exitCode() != 0) {
            qWarning() << compiler.readAll();
            return QString();
        }
        return executable;
    };
    fixtureExecutable =
        compile(QStringLiteral("fixture_main.cpp"), fixtureSource, QStringLiteral("fixture prog"));
    QVERIFY(!fixtureExecutable.isEmpty());
    spinnerExecutable =
        compile(QStringLiteral("spinner.cpp"), spinnerSource, QStringLiteral("spinner"));
    QVERIFY(!spinnerExecutable.isEmpty());
    QVERIFY2(!CXDebugger::debuggerProgram().isEmpty(), "no lldb on the PATH");
}

std::shared_ptr<CXProject> DebuggerTest::makeProject(const QString &executable) const
{
    auto project = std::make_shared<CXProject>(bytes("fixture"), bytes(fixtureDirectory.toUtf8()));
    project->executablePath = bytes(executable.toUtf8());
    project->executableDirectoryPath = bytes(fixtureDirectory.toUtf8());
    return project;
}

int DebuggerTest::lineOf(const char *marker) const
{
    const QList<QByteArray> lines = QByteArray(fixtureSource).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).contains(marker))
            return i + 1;
    }
    return -1;
}

qint64 DebuggerTest::launchedPid(const RecordingDelegate &delegate)
{
    static const QRegularExpression launched(QStringLiteral("Process ([0-9]+) launched"));
    return launched.match(delegate.output).captured(1).toLongLong();
}

// Backtrace lines as lldb 14 and 16 print them, and the forms that must not count.
void DebuggerTest::stackParser_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("expected");

    QTest::newRow("lldb-16 backtrace")
        << QByteArray("* thread #1, name = 'my prog', stop reason = breakpoint 1.1\n"
                      "  * frame #0: 0x00005555555562c8 my prog`compute(n=1) at my_prog.cpp:19:22\n"
                      "    frame #1: 0x00005555555563c6 my prog`main at my_prog.cpp:28:20\n"
                      "    frame #2: 0x00007ffff7a4524a libc.so.6`__libc_start_call_main("
                      "main=(my prog`main at my_prog.cpp:23:1), argc=1, argv=0x00007fffffffe4e8) "
                      "at libc_start_call_main.h:58:16\n"
                      "    frame #3: 0x00007ffff7a45305 libc.so.6`__libc_start_main_impl("
                      "main=(my prog`main at my_prog.cpp:23:1), argc=1) at libc-start.c:360:3\n"
                      "    frame #4: 0x00005555555561f1 my prog`_start + 33\n")
        << "my_prog.cpp:19;my_prog.cpp:28;libc_start_call_main.h:58;libc-start.c:360";
    QTest::newRow("full path keeps the file name")
        << QByteArray("  * frame #0: 0x1 prog`main at /home/u/my dir/a.b/main.cpp:12:5\n")
        << "main.cpp:12";
    QTest::newRow("without column")
        << QByteArray("frame #0: 0x1 a.out`main at main.cpp:12\n") << "main.cpp:12";
    QTest::newRow("recursion repeats frames")
        << QByteArray("frame #0: f at r.cc:3:1\nframe #1: f at r.cc:3:1\n") << "r.cc:3;r.cc:3";
    QTest::newRow("source and header extensions")
        << QByteArray("a at x.cxx:1\nb at y.hpp:2\nc at z.hh:3\nd at w.hxx:4\ne at v.c:5\n"
                      "f at u.h:6\ng at a1.cpp:7\nh at s+t.cpp:8\n")
        << "x.cxx:1;y.hpp:2;z.hh:3;w.hxx:4;v.c:5;u.h:6;a1.cpp:7;s+t.cpp:8";
    QTest::newRow("no source information")
        << QByteArray("    frame #4: 0x00005555555561f1 my prog`_start + 33\n") << "";
    QTest::newRow("location only inside the arguments")
        << QByteArray("frame #2: 0x7 libc.so.6`start(main=(a.out`main at my_file.cpp:11:12), "
                      "argc=1)\n")
        << "";
    QTest::newRow("other extensions")
        << QByteArray("at main.py:3\nat mainXcpp:4\nat a.cppx:5\n") << "";
    QTest::newRow("carriage return") << QByteArray("at main.cpp:12\r\n") << "";
    QTest::newRow("no line number") << QByteArray("at main.cpp:\n") << "";
    QTest::newRow("prompt only") << QByteArray("(lldb) ") << "";
}

void DebuggerTest::stackParser()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, expected);

    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.handleStackPrintOutput(bytes(output));

    QCOMPARE(delegate.stackLists.size(), std::size_t(1));
    QVERIFY(delegate.lastStack());
    QCOMPARE(stackText(delegate.lastStack()), expected);
}

// lldb writes a frame line and its line end separately; the last list holds the whole
// reply, and a line split across pieces is read once, whole.
void DebuggerTest::stackReplyInPieces()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;

    debugger.handleStackPrintOutput(bytes("  * frame #0: 0x1 p`f at one.cpp:1:2"));
    debugger.handleStackPrintOutput(bytes("\n    frame #1: 0x2 p`main at tw"));
    debugger.handleStackPrintOutput(bytes("o.cpp:7:1\n"));

    QCOMPARE(delegate.stackLists.size(), std::size_t(3));
    QCOMPARE(stackText(delegate.stackLists.at(0)), QString());
    QCOMPARE(stackText(delegate.stackLists.at(1)), QStringLiteral("one.cpp:1"));
    QCOMPARE(stackText(delegate.stackLists.at(2)), QStringLiteral("one.cpp:1;two.cpp:7"));
    // Each delivery is a list of its own.
    QVERIFY(delegate.stackLists.at(1) != delegate.stackLists.at(2));
}

void DebuggerTest::variablesParser_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("expected");

    QTest::newRow("lldb-16 frame variables")
        << QByteArray("(lldb) fr var --show-types --ptr-depth=0\n"
                      "(Outer) s = {\n"
                      "  (int) a = 1\n"
                      "  (Inner) inner = {\n"
                      "    (int) x = 2\n"
                      "  }\n"
                      "}\n"
                      "(std::vector<int, std::allocator<int> >) v = size=3 {\n"
                      "  (int) [0] = 10\n"
                      "}\n"
                      "(std::shared_ptr<Inner>) p = std::__shared_ptr<Inner, "
                      "__gnu_cxx::_S_atomic>::element_type @ 0x000055555556dee0 {\n"
                      "  (std::__shared_ptr<Inner, __gnu_cxx::_S_atomic>::element_type *) _M_ptr "
                      "= 0x000055555556dee0\n"
                      "}\n")
        << "(Outer)|s|{|.\n"
           "  (int)|a|1|.\n"
           "  (Inner)|inner|{|.\n"
           "    (int)|x|2|.\n"
           "(std::vector<int, std::allocator<int> >)|v|size=3 {|\n"
           "  (int)|[0]|10|.\n"
           "(std::shared_ptr<Inner>)|p|std::__shared_ptr<Inner, "
           "__gnu_cxx::_S_atomic>::element_type @ 0x000055555556dee0 {|._M_ptr->\n"
           "  (std::__shared_ptr<Inner, __gnu_cxx::_S_atomic>::element_type *)|_M_ptr|"
           "0x000055555556dee0|._M_ptr->";
    QTest::newRow("value holding the separator")
        << QByteArray("(std::string) text = \"a = b\"\n") << "(std::string)|text|\"a = b\"|.";
    QTest::newRow("summary holding the separator")
        << QByteArray("(Point) p = (x = 1, y = 2)\n") << "(Point)|p|(x = 1, y = 2)|.";
    QTest::newRow("parentheses inside the type")
        << QByteArray(
               "(void (*)(int)) callback = 0x0000555555555139 (prog`handler(int) at a.cpp:3)\n")
        << "(void (*)(int))|callback|0x0000555555555139 (prog`handler(int) at a.cpp:3)|.";
    QTest::newRow("member path as the name")
        << QByteArray("(int) p._M_ptr->x = 7\n") << "(int)|p._M_ptr->x|7|.";
    QTest::newRow("lines without a variable")
        << QByteArray("}\n(lldb) \nReturn value: (int) $0 = 3\nx = 5\n") << "";
}

void DebuggerTest::variablesParser()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, expected);

    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.printOutputType = CXDebuggerPrintOutputType::variables;
    debugger.handleVariablesPrintOutput(bytes(output));

    QCOMPARE(delegate.variableLists.size(), std::size_t(1));
    QVERIFY(delegate.lastVariables());
    QCOMPARE(variablesText(delegate.lastVariables()), expected);
    QCOMPARE(debugger.variableNodes, delegate.lastVariables());
    for (const auto &node : delegate.lastVariables()->vector)
        QVERIFY(!node->parent);
}

void DebuggerTest::accessorForType_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("accessor");

    QTest::newRow("struct") << QByteArray("(Outer)") << QByteArray(".");
    QTest::newRow("raw pointer") << QByteArray("(Foo *)") << QByteArray(".");
    QTest::newRow("shared pointer")
        << QByteArray("(std::shared_ptr<Foo>)") << QByteArray("._M_ptr->");
    QTest::newRow("vector of shared pointers")
        << QByteArray("(std::vector<std::shared_ptr<T>>)") << QByteArray();
    QTest::newRow("map of shared pointers")
        << QByteArray("(std::map<int, std::shared_ptr<T>>)") << QByteArray();
    QTest::newRow("any map") << QByteArray("(Bitmap)") << QByteArray();
}

void DebuggerTest::accessorForType()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, accessor);
    const std::shared_ptr<QByteArray> result = CXVariableNode::accessorForType(type);
    QVERIFY(result);
    QCOMPARE(*result, accessor);
}

void DebuggerTest::fullPath()
{
    const auto node = [](const QByteArray &type, const QByteArray &name,
                         std::shared_ptr<CXVariableNode> parent) {
        auto made = std::make_shared<CXVariableNode>(bytes(type), bytes(name), bytes("1"),
                                                     CXVariableNode::accessorForType(type));
        made->parent = parent;
        return made;
    };
    const auto s = node("(Outer)", "s", nullptr);
    const auto inner = node("(Inner)", "inner", s);
    const auto v = node("(std::vector<int>)", "v", nullptr);
    const auto p = node("(std::shared_ptr<Inner>)", "p", nullptr);

    QCOMPARE(s->fullPath(), s->name); // the same shared string
    QCOMPARE(*node("(int)", "x", s)->fullPath(), QByteArray("s.x"));
    QCOMPARE(*node("(int)", "[0]", v)->fullPath(), QByteArray("v[0]"));
    QCOMPARE(*node("(int)", "m", p)->fullPath(), QByteArray("p._M_ptr->m"));
    QCOMPARE(*node("(int)", "x", inner)->fullPath(), QByteArray("s.inner.x"));

    const auto root = CXVariableNode::makeRootNode();
    QCOMPARE(*root->type, QByteArray("root node class identifier"));
    QCOMPARE(*root->name, QByteArray("/"));
    QCOMPARE(*root->value, QByteArray("(go to root)"));
    QCOMPARE(*root->accessor, QByteArray("[print root]"));
}

// The up row is the requested node's parent itself, or a root row for a frame variable;
// a reply in two pieces gives two lists, each with the up row.
void DebuggerTest::memberReplyStartsWithUpRow()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;

    auto s = std::make_shared<CXVariableNode>(bytes("(Outer)"), bytes("s"), bytes("{"), bytes("."));
    debugger.printOutputType = CXDebuggerPrintOutputType::variable;
    debugger.currentVariableNode = s;
    debugger.handleVariablePrintOutput(bytes("(Outer) s = {\n  (int) a = 1\n"));
    debugger.handleVariablePrintOutput(bytes("  (Inner) inner = {\n"));

    QCOMPARE(delegate.variableLists.size(), std::size_t(2));
    const auto first = delegate.variableLists.at(0);
    QCOMPARE(*first->at(0)->name, QByteArray("/"));
    QCOMPARE(variablesText(first).count(QLatin1Char('\n')), 2);
    const auto last = delegate.lastVariables();
    QCOMPARE(*last->at(0)->name, QByteArray("/"));
    QVERIFY(findNode(last, "a"));
    const auto inner = findNode(last, "inner");
    QVERIFY(inner);
    QCOMPARE(inner->parent, s);

    CXDebugger second;
    RecordingDelegate secondDelegate;
    second.delegate = &secondDelegate;
    second.printOutputType = CXDebuggerPrintOutputType::variable;
    second.currentVariableNode = inner;
    second.handleVariablePrintOutput(bytes("(Inner) s.inner = {\n  (int) x = 2\n}\n"));
    const auto members = secondDelegate.lastVariables();
    QCOMPARE(members->at(0), s); // the same node object, one level up
    QCOMPARE(*findNode(members, "x")->fullPath(), QByteArray("s.inner.x"));
}

void DebuggerTest::errorRestoresPreviousList()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    auto shown = std::make_shared<CXList<CXVariableNode>>();
    debugger.previousVariableNodes = shown;
    debugger.printOutputType = CXDebuggerPrintOutputType::variable;
    debugger.currentVariableNode = CXVariableNode::makeRootNode();

    // The error text split over two pieces still counts, and so do later pieces.
    debugger.handleVariablePrintOutput(bytes("err"));
    debugger.handleVariablePrintOutput(bytes("or: \"s\" is not a member of \"(Inner) s.inner\"\n"));
    debugger.handleVariablePrintOutput(bytes("(int) x = 2\n"));

    QCOMPARE(delegate.lastVariables(), shown);
    QCOMPARE(debugger.variableNodes, shown);
    QCOMPARE(debugger.printOutputType, CXDebuggerPrintOutputType::variable);
}

void DebuggerTest::errorBeforeAnyMemberRequestDeliversEmptyPointer()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.printOutputType = CXDebuggerPrintOutputType::variables;
    debugger.handleVariablesPrintOutput(bytes("error: invalid process\n"));
    QCOMPARE(delegate.variableLists.size(), std::size_t(1));
    QVERIFY(!delegate.lastVariables());
    QVERIFY(!debugger.variableNodes);
}

void DebuggerTest::toggleBreakpoints()
{
    CXDebugger debugger;
    debugger.project = makeProject(fixtureExecutable);

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(
                                         "incorrect path: .*/home/a.cpp.*only relative path")));
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("/home/a.cpp"), 3);
    QVERIFY(debugger.project->files.isEmpty());

    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./a.cpp"), 3);
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./a.cpp"), 5);
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./a.cpp"), 3);
    const auto file = debugger.project->fileAtPath(bytes("./a.cpp"));
    QVERIFY(file);
    QCOMPARE(file->breakpoints.keys(), QList<qint32>{5});
}

void DebuggerTest::commandsWithoutLldbDoNothing()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(fixtureExecutable);
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./a.cpp"), 3);

    debugger.removeAllBreakpoints();
    QCOMPARE(debugger.project->fileAtPath(bytes("./a.cpp"))->breakpoints.size(), 1);

    debugger.printVariables();
    QCOMPARE(debugger.printOutputType, CXDebuggerPrintOutputType::none);
    debugger.printStack();
    QCOMPARE(debugger.printOutputType, CXDebuggerPrintOutputType::stack);
    debugger.printVariable(
        std::make_shared<CXVariableNode>(bytes("(int)"), bytes("x"), bytes("1"), bytes(".")));
    QCOMPARE(debugger.printOutputType, CXDebuggerPrintOutputType::stack);
    debugger.stepOver();
    debugger.kill();
    QCOMPARE(debugger.printOutputType, CXDebuggerPrintOutputType::stack);
    QVERIFY(!debugger.process);
    QVERIFY(delegate.output.isEmpty());
}

void DebuggerTest::debuggerProgramChoice_data()
{
    QTest::addColumn<QStringList>("programs");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain lldb wins") << QStringList{"lldb-16", "lldb", "lldb-14"} << "lldb";
    QTest::newRow("newest version")
        << QStringList{"lldb-9", "lldb-16", "lldb-14", "lldb-server-17", "lldb-x"} << "lldb-16";
    QTest::newRow("none") << QStringList{"lldb-server-16", "lldb-argdumper"} << "";
}

void DebuggerTest::debuggerProgramChoice()
{
    QFETCH(QStringList, programs);
    QFETCH(QString, expected);

    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    for (const QString &program : programs) {
        QFile file(bin.filePath(program));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit());
    const QString chosen = CXDebugger::debuggerProgram();
    qputenv("PATH", savedPath);

    QCOMPARE(QFileInfo(chosen).fileName(), expected);
    if (!expected.isEmpty())
        QCOMPARE(QFileInfo(chosen).absolutePath(), QFileInfo(bin.path()).absoluteFilePath());
}

// lldb's stop and resume messages, cut into pieces anywhere; each piece is one chunk.
void DebuggerTest::stopMessages_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("location"); // of the last stop: absolute path, file, line

    const QByteArray stop = "Process 5 stopped\n"
                            "* thread #1, name = 'p', stop reason = breakpoint 1.1\n"
                            "    frame #0: 0x1 p`compute(n=1) at /tmp/a b/fixture_main.cpp:19:22\n"
                            "-> 19  \t    return doubled + 1;\n";
    QTest::newRow("whole") << QByteArrayList{stop} << "stop;"
                           << "/tmp/a b/fixture_main.cpp|fixture_main.cpp|19";
    QTest::newRow("split inside the frame line")
        << QByteArrayList{stop.left(90), stop.mid(90, 20), stop.mid(110)} << "stop;"
        << "/tmp/a b/fixture_main.cpp|fixture_main.cpp|19";
    QTest::newRow("split inside the stop line")
        << QByteArrayList{"Proc", "ess 5 sto", stop.mid(13)} << "stop;"
        << "/tmp/a b/fixture_main.cpp|fixture_main.cpp|19";
    QTest::newRow("step out with a return value")
        << QByteArrayList{"Process 5 stopped\n* thread #1, name = 'p', stop reason = step out\n"
                          "Return value: (int) $0 = 3\n\n"
                          "    frame #0: 0x2 p`main at /src/main.cpp:28:20\n"}
        << "stop;"
        << "/src/main.cpp|main.cpp|28";
    QTest::newRow("file name only")
        << QByteArrayList{"Process 5 stopped\n    frame #0: 0x2 p`main at main.cpp:28:20\n"}
        << "stop;"
        << "|main.cpp|28";
    QTest::newRow("continue and exit")
        << QByteArrayList{stop, "Process 5 resuming\n", "Process 5 exited with status = 0 (0x0)\n"}
        << "stop;resume;"
        << "/tmp/a b/fixture_main.cpp|fixture_main.cpp|19";
    QTest::newRow("stop and step") << QByteArrayList{stop, stop} << "stop;resume;stop;"
                                   << "/tmp/a b/fixture_main.cpp|fixture_main.cpp|19";
    QTest::newRow("stop without source clears the mark")
        << QByteArrayList{stop,
                          "Process 5 stopped\n* thread #1, name = 'p', stop reason = signal "
                          "SIGSTOP\n    frame #0: 0x00007ffff7ea1503 libc.so.6`__nanosleep + 3\n"}
        << "stop;resume;"
        << "/tmp/a b/fixture_main.cpp|fixture_main.cpp|19";
    QTest::newRow("a backtrace is no stop")
        << QByteArrayList{"* thread #1, name = 'p', stop reason = breakpoint 1.1\n"
                          "  * frame #0: 0x1 p`compute(n=1) at /tmp/fixture_main.cpp:19:22\n"}
        << ""
        << "";
}

void DebuggerTest::stopMessages()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QString, events);
    QFETCH(QString, location);

    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    for (const QByteArray &chunk : chunks)
        debugger.handleStopOutput(bytes(chunk));

    QCOMPARE(delegate.events, events);
    QString last;
    if (!delegate.stops.empty()) {
        const auto node = delegate.stops.back();
        last = (node->absoluteFilePath ? QString::fromUtf8(*node->absoluteFilePath) : QString()) +
               QLatin1Char('|') + QString::fromUtf8(*node->filePath) + QLatin1Char('|') +
               QString::number(node->lineNumber);
    }
    QCOMPARE(last, location);
}

// lldb echoes every command it reads, so its output shows exactly what was sent.
void DebuggerTest::realRunSendsBreakpointCommands()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(fixtureExecutable);
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./src/fixture_main.cpp"), 7);
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./fixture_main.cpp"),
                                               lineOf("@print"));
    // A file name is one argument; a line break in it would start a command of its own.
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./my \"odd\" file.cpp"), 4);
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./x.cpp\nplatform shell touch "
                                                              "injected\n.cpp"),
                                               5);

    debugger.start();
    QVERIFY(debugger.process);
    QTRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("Current executable set to")),
                             toolTimeout);
    debugger.run();
    QTRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("stop reason = breakpoint")),
                             toolTimeout);
    // The breakpoint list shows how lldb read the quoted name.
    debugger.sendCommand(bytes("breakpoint list"));
    QTRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("Current breakpoints:")),
                             toolTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("file.cpp', line = 4")),
                             toolTimeout);

    const QString sent = delegate.output;
    QVERIFY2(
        sent.contains(QLatin1String("(lldb) breakpoint set --file fixture_main.cpp --line  7\n")),
        qPrintable(sent));
    QVERIFY(
        sent.contains(QStringLiteral("(lldb) breakpoint set --file fixture_main.cpp --line  %1\n")
                          .arg(lineOf("@print"))));
    QVERIFY(sent.contains(
        QLatin1String("(lldb) breakpoint set --file \"my \\\"odd\\\" file.cpp\" --line  4\n")));
    QVERIFY(sent.contains(QLatin1String("file = 'my \"odd\" file.cpp', line = 4")));
    QCOMPARE(sent.count(QLatin1String("(lldb) breakpoint set")), 3);
    QVERIFY(!sent.contains(QLatin1String("platform shell")));
    QVERIFY(!QFile::exists(fixtureDirectory + QStringLiteral("/injected")));
    QVERIFY(sent.indexOf(QLatin1String("(lldb) run\n")) >
            sent.lastIndexOf(QLatin1String("(lldb) breakpoint set")));
    QVERIFY(sent.contains(QStringLiteral("fixture_main.cpp:%1").arg(lineOf("@print"))));
    debugger.kill();
}

// A breakpoint hit, the stack, the frame's variables and a walk through the members:
// s, s.inner, back up to s, back to the frame; then a path lldb refuses.
void DebuggerTest::realBreakpointStackAndVariables()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(fixtureExecutable);
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./fixture_main.cpp"),
                                               lineOf("@return"));

    // A print command before start sends the first output of lldb to the stack parser.
    debugger.printStack();
    debugger.start();
    QTRY_VERIFY_WITH_TIMEOUT(!delegate.stackLists.empty(), toolTimeout);
    debugger.run();
    QTRY_VERIFY_WITH_TIMEOUT(
        delegate.output.contains(QLatin1String("stop reason = breakpoint 1.1")), toolTimeout);

    debugger.printStack();
    const QString expectedTop = QStringLiteral("fixture_main.cpp:%1;fixture_main.cpp:%2")
                                    .arg(lineOf("@return"))
                                    .arg(lineOf("@call"));
    QTRY_VERIFY_WITH_TIMEOUT(stackText(delegate.lastStack()).startsWith(expectedTop), toolTimeout);

    debugger.stepOut();
    QTRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("stop reason = step out")),
                             toolTimeout);
    QCOMPARE(debugger.printOutputType, CXDebuggerPrintOutputType::none);

    debugger.printVariables();
    QTRY_VERIFY_WITH_TIMEOUT(findNode(delegate.lastVariables(), "r"), toolTimeout);
    const auto frame = delegate.lastVariables();
    QCOMPARE(*frame->at(0)->name, QByteArray("s"));
    const auto text = findNode(frame, "text");
    QVERIFY(text);
    QCOMPARE(*text->type, QByteArray("(std::string)"));
    QCOMPARE(*text->value, QByteArray("\"a = b\""));
    QCOMPARE(*findNode(frame, "v")->accessor, QByteArray());
    QCOMPARE(*findNode(frame, "p")->accessor, QByteArray("._M_ptr->"));
    QCOMPARE(*findNode(frame, "[1]")->value, QByteArray("20"));

    // s: its members under the root row.
    const auto s = findNode(frame, "s");
    debugger.printVariable(s);
    QTRY_VERIFY_WITH_TIMEOUT(isMemberList(delegate.lastVariables(), "/", "y"), toolTimeout);
    auto members = delegate.lastVariables();
    QCOMPARE(*members->at(0)->name, QByteArray("/"));
    const auto inner = findNode(members, "inner");
    QVERIFY(inner);
    QCOMPARE(inner->parent, s);
    QCOMPARE(*inner->fullPath(), QByteArray("s.inner"));

    // s.inner: its members under the row of s.
    debugger.printVariable(inner);
    QTRY_VERIFY_WITH_TIMEOUT(isMemberList(delegate.lastVariables(), "s", "y"), toolTimeout);
    members = delegate.lastVariables();
    QCOMPARE(members->at(0), s);
    QCOMPARE(*findNode(members, "x")->fullPath(), QByteArray("s.inner.x"));
    QCOMPARE(*findNode(members, "x")->value, QByteArray("2"));

    // A path lldb does not understand puts the list back.
    const auto shownBeforeError = delegate.lastVariables();
    const std::size_t deliveries = delegate.variableLists.size();
    debugger.printVariable(findNode(members, "s.inner")); // s.inner.s.inner
    QTRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("is not a member of")),
                             toolTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(delegate.variableLists.size() > deliveries, toolTimeout);
    QCOMPARE(delegate.lastVariables(), shownBeforeError);
    QCOMPARE(debugger.variableNodes, shownBeforeError);

    // Up one level: the members of s again, under the root row.
    debugger.printVariable(members->at(0));
    QTRY_VERIFY_WITH_TIMEOUT(isMemberList(delegate.lastVariables(), "/", "y"), toolTimeout);
    QVERIFY(findNode(delegate.lastVariables(), "inner"));

    // The root row brings back the frame's variables.
    debugger.printVariable(delegate.lastVariables()->at(0));
    QCOMPARE(debugger.printOutputType, CXDebuggerPrintOutputType::variables);
    QVERIFY(!debugger.currentVariableNode);
    QTRY_VERIFY_WITH_TIMEOUT(isMemberList(delegate.lastVariables(), "s", "r"), toolTimeout);
    QCOMPARE(*delegate.lastVariables()->at(0)->name, QByteArray("s"));
    QVERIFY(!delegate.lastVariables()->at(0)->parent);

    debugger.kill();
}

void DebuggerTest::realStepping()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(fixtureExecutable);
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./fixture_main.cpp"),
                                               lineOf("@call"));
    debugger.start();
    debugger.run();
    QTRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("stop reason = breakpoint")),
                             toolTimeout);

    int mark = delegate.output.size();
    debugger.stepIn();
    QTRY_VERIFY_WITH_TIMEOUT(
        delegate.outputSince(mark).contains(QLatin1String("stop reason = step in")), toolTimeout);
    QVERIFY(delegate.outputSince(mark).contains(QLatin1String("compute(n=1)")));

    mark = delegate.output.size();
    debugger.stepOver();
    QTRY_VERIFY_WITH_TIMEOUT(
        delegate.outputSince(mark).contains(QLatin1String("stop reason = step over")), toolTimeout);
    QVERIFY(delegate.outputSince(mark).contains(
        QStringLiteral("fixture_main.cpp:%1").arg(lineOf("@return"))));

    mark = delegate.output.size();
    debugger.continueProcess();
    QTRY_VERIFY_WITH_TIMEOUT(
        delegate.outputSince(mark).contains(QLatin1String("exited with status = 0")), toolTimeout);
    QVERIFY(delegate.outputSince(mark).contains(QLatin1String("3 3 7 a = b")));
    debugger.kill();
}

// "br delete" with its confirmation: the program then runs through without stopping.
void DebuggerTest::realRemoveAllBreakpoints()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(fixtureExecutable);
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./fixture_main.cpp"),
                                               lineOf("@return"));
    debugger.start();
    debugger.run();
    QTRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("stop reason = breakpoint")),
                             toolTimeout);

    debugger.removeAllBreakpoints();
    QVERIFY(debugger.project->fileAtPath(bytes("./fixture_main.cpp"))->breakpoints.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("All breakpoints removed")),
                             toolTimeout);

    const int mark = delegate.output.size();
    debugger.run(); // starts the program again; lldb asks before it kills the old one
    debugger.sendCommand(bytes("y"));
    QTRY_VERIFY_WITH_TIMEOUT(
        delegate.outputSince(mark).contains(QLatin1String("exited with status = 0")), toolTimeout);
    QVERIFY(!delegate.outputSince(mark).contains(QLatin1String("stop reason = breakpoint")));
    debugger.kill();
}

// The stop is reported whatever the print command, with the file's full path; stepping,
// continuing and the program's end clear it.
void DebuggerTest::realStopLocations()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(fixtureExecutable);
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./fixture_main.cpp"),
                                               lineOf("@return"));
    debugger.start();
    debugger.printVariables();
    debugger.run();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.stops.size(), std::size_t(1), toolTimeout);
    const QString source = fixtureDirectory + QStringLiteral("/fixture_main.cpp");
    auto stop = delegate.stops.back();
    QCOMPARE(*stop->filePath, QByteArray("fixture_main.cpp"));
    QCOMPARE(stop->lineNumber, lineOf("@return"));
    QVERIFY(stop->absoluteFilePath);
    QCOMPARE(QString::fromUtf8(*stop->absoluteFilePath), source);

    debugger.stepOver();
    QCOMPARE(delegate.events, QStringLiteral("stop;resume;"));
    QTRY_COMPARE_WITH_TIMEOUT(delegate.stops.size(), std::size_t(2), toolTimeout);
    QCOMPARE(delegate.stops.back()->lineNumber, lineOf("@return") + 1);

    debugger.printStack();
    debugger.continueProcess();
    QTRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("exited with status = 0")),
                             toolTimeout);
    QCOMPARE(delegate.events, QStringLiteral("stop;resume;stop;resume;"));

    // Run again and kill while stopped: the kill clears the mark.
    debugger.run();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.stops.size(), std::size_t(3), toolTimeout);
    debugger.kill();
    QCOMPARE(delegate.events, QStringLiteral("stop;resume;stop;resume;stop;resume;"));
}

// Toggled while the program is stopped: an added breakpoint is hit after continue, a
// removed one (set by run) is not.
void DebuggerTest::realLiveBreakpointsWhileStopped()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(fixtureExecutable);
    const QString file = QStringLiteral("./fixture_main.cpp");
    debugger.toogleBreakpointForFilePathAtLine(file, lineOf("@call"));
    debugger.toogleBreakpointForFilePathAtLine(file, lineOf("@return"));
    debugger.start();
    debugger.run();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.stops.size(), std::size_t(1), toolTimeout);
    QCOMPARE(delegate.stops.back()->lineNumber, lineOf("@call"));

    debugger.toogleBreakpointForFilePathAtLine(file, lineOf("@return"));
    debugger.toogleBreakpointForFilePathAtLine(file, lineOf("@print"));
    QTRY_VERIFY_WITH_TIMEOUT(
        delegate.output.contains(
            QStringLiteral("(lldb) breakpoint set --file fixture_main.cpp --line  %1\n")
                .arg(lineOf("@print"))),
        toolTimeout);
    QVERIFY(delegate.output.contains(
        QStringLiteral("(lldb) breakpoint clear --file fixture_main.cpp --line %1\n")
            .arg(lineOf("@return"))));

    debugger.continueProcess();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.stops.size(), std::size_t(2), toolTimeout);
    QCOMPARE(delegate.stops.back()->lineNumber, lineOf("@print"));
    const auto breakpoints = debugger.project->fileAtPath(bytes(file.toUtf8()))->breakpoints;
    QVERIFY(!breakpoints.contains(lineOf("@return")));
    QVERIFY(breakpoints.contains(lineOf("@print")));
    debugger.kill();
}

// While the program runs, lldb passes what it reads to the program; the breakpoint is sent
// at the next stop, and is hit after that.
void DebuggerTest::realLiveBreakpointWaitsWhileRunning()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(spinnerExecutable);
    debugger.start();
    debugger.run();
    QTRY_VERIFY_WITH_TIMEOUT(launchedPid(delegate) > 0, toolTimeout);

    const int sleepLine =
        QByteArray(spinnerSource).left(QByteArray(spinnerSource).indexOf("sleep(1)")).count('\n') +
        1;
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./spinner.cpp"), sleepLine);
    const QString command =
        QStringLiteral("breakpoint set --file spinner.cpp --line  %1").arg(sleepLine);

    // Interrupt the program as Ctrl+C in lldb would.
    QVERIFY(::kill(static_cast<pid_t>(debugger.process->programProcessId()), SIGINT) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("(lldb) ") + command),
                             toolTimeout);
    QVERIFY2(!delegate.output.contains(command + QLatin1String("\r\n")), "typed into the program");

    const std::size_t stops = delegate.stops.size();
    debugger.continueProcess();
    QTRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() > stops &&
                                 delegate.stops.back()->lineNumber == sleepLine,
                             toolTimeout);
    QVERIFY(delegate.output.contains(QLatin1String("stop reason = breakpoint 1.1")));
    debugger.kill();
}

void DebuggerTest::realKillLeavesNothingBehind_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("how");

    QTest::newRow("kill, program stopped") << true << "kill";
    QTest::newRow("kill, program running") << false << "kill";
    QTest::newRow("destroy, program running") << false << "destroy";
    QTest::newRow("start again, program running") << false << "restart";
}

void DebuggerTest::realKillLeavesNothingBehind()
{
    QFETCH(bool, stopped);
    QFETCH(QString, how);

    auto debugger = std::make_unique<CXDebugger>();
    RecordingDelegate delegate;
    debugger->delegate = &delegate;
    debugger->project = makeProject(stopped ? fixtureExecutable : spinnerExecutable);
    if (stopped)
        debugger->toogleBreakpointForFilePathAtLine(QStringLiteral("./fixture_main.cpp"),
                                                    lineOf("@return"));
    debugger->start();
    debugger->run();
    QTRY_VERIFY_WITH_TIMEOUT(launchedPid(delegate) > 0, toolTimeout);
    if (stopped)
        QTRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("stop reason")),
                                 toolTimeout);

    const qint64 program = launchedPid(delegate);
    const qint64 server = parentOf(program);
    const qint64 lldb = debugger->process->programProcessId();
    QVERIFY(server > 0 && server != lldb);
    QVERIFY(!processGone(program));

    if (how == QLatin1String("kill")) {
        debugger->kill();
        QVERIFY(!debugger->process);
    } else if (how == QLatin1String("destroy")) {
        debugger.reset();
    } else {
        delegate.output.clear();
        debugger->start();
        QVERIFY(debugger->process);
        QTRY_VERIFY_WITH_TIMEOUT(
            delegate.output.contains(QLatin1String("Current executable set to")), toolTimeout);
    }

    QTRY_VERIFY_WITH_TIMEOUT(processGone(program), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(processGone(server), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(processGone(lldb), 20000);
    if (debugger)
        debugger->kill();
}

QTEST_GUILESS_MAIN(DebuggerTest)
#include "tst_debugger.moc"

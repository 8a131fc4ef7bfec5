/*
 * Drives the debugger front end two ways: by handing it cut pieces of lldb text directly, and by
 * running a real lldb, or a shell script in its place, on small programs compiled at the start. A
 * recording delegate collects what the debugger reports: output text, stack and variable lists,
 * stops and resumes. The tests wait on that record, since a reply arrives in pieces and in its own
 * time, and compare it with expected rows written as plain text. Where a test must know which
 * command a list answers, it notes the output length, finds the command's echo after it and takes
 * a list recorded later. The compiled programs carry markers such as @return, from which line
 * numbers are worked out. After each test the process table is searched for an lldb left below
 * this process.
 */
#include "cxdebugger.h"
#include "cxfile.h"
#include "cxguardedprocess.h"
#include "cxprogramterminal.h"
#include "cxproject.h"
#include "cxstacknode.h"
#include "cxvariablenode.h"
#include "testsupport.h"
#include "testwait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {
// What lldb does on a loaded machine takes seconds; a compiler run a little more.
const int toolTimeout = 30000;
// Both limits are upper bounds in milliseconds: a wait returns as soon as its condition holds, so
// a generous limit costs time just when something fails.
const int compileTimeout = 60000;

// Makes a fresh shared string at each call. Two calls with the same text give different pointers,
// so a test that compares the pointers themselves checks identity and not text.
std::shared_ptr<QByteArray> bytes(const QByteArray &text)
{
    return std::make_shared<QByteArray>(text);
}

// Records what the debugger reports, in order of arrival. Output is the common clock: each list is
// stored with the output length at that moment, so a test can tell whether it came before or after
// a given piece of text. Stops and resumes also go into one string, such as "stop;resume;stop;",
// which shows their order at a glance.
class RecordingDelegate : public CXDebuggerDelegate
{
public:
    // The pieces are joined without a separator, so a search finds text that arrived cut in two,
    // and a position in the joined text stays valid as more is appended.
    void debuggerDidGetProcessOutput(CXDebugger *, QString text) override { output += text; }
    void debuggerDidGetProcessStackNodes(CXDebugger *,
                                         std::shared_ptr<CXList<CXStackNode>> list) override
    {
        // The list and its mark are pushed together. The two vectors must stay the same length,
        // because lastStackAfter reads the last entry of both as one pair.
        stackLists.push_back(list);
        stackListMarks.push_back(output.size());
    }
    void debuggerDidGetProcessVariableNodes(CXDebugger *,
                                            std::shared_ptr<CXList<CXVariableNode>> list) override
    {
        // A null list is recorded as well. The debugger delivers one when an error arrives and
        // there is no earlier list to go back to.
        variableLists.push_back(list);
        variableListMarks.push_back(output.size());
    }

    void debuggerDidStopAtLocation(CXDebugger *, std::shared_ptr<CXStackNode> location) override
    {
        // The node is kept besides the event, so a test can count stops with stops.size() and
        // still read the place of the last one.
        stops.push_back(location);
        events += QStringLiteral("stop;");
    }
    // A resume has no data. In the event string it also stands for the stop mark being cleared, as
    // when a stopped program is killed.
    void debuggerDidResume(CXDebugger *) override { events += QStringLiteral("resume;"); }
    // Counts calls without looking at them. The test of the moved breakpoint expects exactly one.
    void debuggerDidChangeBreakpoints(CXDebugger *) override { ++breakpointChanges; }

    std::shared_ptr<CXList<CXStackNode>> lastStack() const
    {
        // Null means that nothing was delivered yet. An empty list means that the panes were
        // emptied, and tests that check for emptiness test the pointer first.
        return stackLists.empty() ? nullptr : stackLists.back();
    }
    std::shared_ptr<CXList<CXVariableNode>> lastVariables() const
    {
        // Null has two causes here: no delivery so far, or a last delivery that was itself null. A
        // test that must tell them apart checks variableLists.size().
        return variableLists.empty() ? nullptr : variableLists.back();
    }
    std::shared_ptr<CXStackNode> lastStop() const { return stops.empty() ? nullptr : stops.back(); }
    // Output that arrived after the given mark, so a wait sees only new text.
    QString outputSince(int mark) const { return output.mid(mark); }
    // The last list, if it came after the output up to position: a reply comes after the
    // echo of its command, so these answer that command (or a later one), never an earlier.
    std::shared_ptr<CXList<CXStackNode>> lastStackAfter(int position) const
    {
        // A position of -1, which indexOf gives while the echo is still missing, yields null, so a
        // wait simply goes on. The comparison is strict: with an echo starting at 120, a list
        // marked 120 was delivered before any of the echo was added and is refused, while one
        // marked 145 is accepted.
        return position >= 0 && !stackLists.empty() && stackListMarks.back() > position
                   ? stackLists.back()
                   : nullptr;
    }
    std::shared_ptr<CXList<CXVariableNode>> lastVariablesAfter(int position) const
    {
        // The same rule as for stacks. The null result can go straight into findNode, which
        // accepts a null list.
        return position >= 0 && !variableLists.empty() && variableListMarks.back() > position
                   ? variableLists.back()
                   : nullptr;
    }

    // Marks are positions in this string. Once it is cleared, marks taken earlier lie beyond the
    // new text, so lists recorded before the clearing can't be ordered against echoes found after
    // it.
    QString output;
    std::vector<std::shared_ptr<CXList<CXStackNode>>> stackLists;
    std::vector<std::shared_ptr<CXList<CXVariableNode>>> variableLists;
    // How much output there was when each list came.
    std::vector<int> stackListMarks;
    // Runs in step with variableLists: entry i is the output length when list i came.
    std::vector<int> variableListMarks;
    std::vector<std::shared_ptr<CXStackNode>> stops;
    // Kept as text so that one comparison checks kinds, number and order of the events together.
    QString events;
    int breakpointChanges = 0;
};

// Writes a stack as file:line entries joined by semicolons, for example "one.cpp:1;two.cpp:7". A
// frame without source gives ":0", since its name is empty and its line zero.
QString stackText(const std::shared_ptr<CXList<CXStackNode>> &list)
{
    // A missing list gets a text of its own, because an empty list gives an empty string. In a
    // wait, "<null>" fails the startsWith test and the wait goes on.
    if (!list)
        return QStringLiteral("<null>");
    QStringList rows;
    for (const auto &node : list->vector)
        rows << QString::fromUtf8(*node->filePath) + QLatin1Char(':') +
                    QString::number(node->lineNumber);
    return rows.join(QLatin1Char(';'));
}

// Every field a frame line gives: index|path|line|column|function|module.
QString frameText(const std::shared_ptr<CXStackNode> &node)
{
    // Stands for a line the parser refused. The data rows write the same word where no node is
    // expected.
    if (!node)
        return QStringLiteral("<none>");
    // Parts that are missing keep their place: "frame #3: 0x0000000000401234" becomes "3||0|0||",
    // with an empty path, zero for line and column, and empty function and module.
    return QStringList{QString::number(node->frameIndex),
                       node->location.filePath,
                       QString::number(node->location.line),
                       QString::number(node->location.column),
                       node->functionName,
                       node->moduleName}
        .join(QLatin1Char('|'));
}

// Writes a row as type|name|value|accessor, one row to a line, for example "(int)|a|1|.". An empty
// accessor leaves nothing after the last bar, which is how a container row shows.
QString variablesText(const std::shared_ptr<CXList<CXVariableNode>> &list)
{
    if (!list)
        return QStringLiteral("<null>");
    // Rows follow the order of the list, and indentation that the parser kept in the type shows up
    // here, so a nested row begins with blanks.
    QStringList rows;
    for (const auto &node : list->vector)
        rows << QString::fromUtf8(*node->type) + QLatin1Char('|') + QString::fromUtf8(*node->name) +
                    QLatin1Char('|') + QString::fromUtf8(*node->value) + QLatin1Char('|') +
                    QString::fromUtf8(*node->accessor);
    return rows.join(QLatin1Char('\n'));
}

// The rows as the variables pane shows them: name, a blank, value.
QStringList variableRows(const std::shared_ptr<CXList<CXVariableNode>> &list)
{
    QStringList rows;
    // A null list gives no rows instead of failing, so this can be called inside a wait before the
    // first delivery.
    if (list) {
        for (const auto &node : list->vector)
            rows << QString::fromUtf8(*node->name) + QLatin1Char(' ') +
                        QString::fromUtf8(*node->value);
    }
    return rows;
}

// Finds the first row with exactly this name, or null. Waits use the result as a truth value.
// Nested rows are in the same flat list, so "[1]" finds the first element row of that name,
// whatever variable it belongs to.
std::shared_ptr<CXVariableNode> findNode(const std::shared_ptr<CXList<CXVariableNode>> &list,
                                         const QByteArray &name)
{
    if (!list)
        return nullptr;
    for (const auto &node : list->vector) {
        // The name pointer is tested before it is read. The first match wins, so a name that
        // occurs in two structures gives the row that lldb listed earlier.
        if (node->name && *node->name == name)
            return node;
    }
    return nullptr;
}

// A complete member listing: the given first row, and the given last member.
bool isMemberList(const std::shared_ptr<CXList<CXVariableNode>> &list, const QByteArray &first,
                  const QByteArray &last)
{
    // A reply in pieces produces growing lists, and an early one already starts with the right
    // row. Asking for the last member too waits out the pieces: for s the rows run from "/" to
    // "y", the last field of the inner structure.
    return list && !list->vector.empty() && *list->vector.front()->name == first &&
           *list->vector.back()->name == last;
}

// The running lldb processes below this test, from /proc: there must be none after a kill.
QList<qint64> lldbBelowThisTest()
{
    QList<qint64> found;
    // Taken once, as the number that the walk up from each candidate has to meet.
    const qint64 self = ::getpid();
    // A snapshot of names. A process in it can end before it is looked at, so the later steps
    // treat a failed read as not found.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // Entries of /proc that are not numbers, such as "self", fail the conversion and are
        // skipped, and so are processes that no longer run.
        if (!number || !processRunning(pid))
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        // Comparing just the start of the name catches the versioned program and its server too,
        // such as lldb-16 and lldb-server. If the file can't be opened, the process is passed
        // over.
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("lldb"))
            continue;
        // Climbs from parent to parent, so an lldb started through a guard process is found
        // although this test is not its direct parent. The climb ends at process 1, or at any
        // smaller value. An lldb that somebody else runs on the machine therefore doesn't count.
        for (qint64 ancestor = processParent(pid); ancestor > 1;
             ancestor = processParent(ancestor)) {
            if (ancestor == self) {
                // Each process is added once, because the climb stops at the first match.
                found << pid;
                break;
            }
        }
    }
    return found;
}

// lldb answers its commands in order: once it has echoed this comment, everything it wrote
// for the commands before it has been read and handed on. Marks the end for checks that
// nothing (more) was shown.
bool lldbHasAnswered(CXDebugger &debugger, const RecordingDelegate &delegate, const char *name)
{
    // lldb takes a line that begins with # as a comment, so the command is echoed and changes
    // nothing.
    const QByteArray comment = QByteArray("# ") + name;
    debugger.sendCommand(std::make_shared<QByteArray>(comment));
    // The line end is part of the text searched for, so half an echo doesn't count: "stop shown"
    // waits for "(lldb) # stop shown" with its newline. The whole output is searched, so a name
    // must be new in its session, or an older echo would end the wait at once.
    const QString echo = QStringLiteral("(lldb) ") + QString::fromUtf8(comment) + QLatin1Char('\n');
    // Waits with the event loop running, which is what lets the debugger read and hand on output.
    // False means the time ran out, and callers wrap the call in QVERIFY.
    return QTest::qWaitFor([&] { return delegate.output.contains(echo); }, toolTimeout);
}

// A stand-in for lldb, first on the PATH while it lives: a shell script that echoes every
// command as lldb does and gives the answers of a case statement, in an order the real lldb
// takes only now and then.
class StandInLldb
{
public:
    // The path is saved before anything changes it. The answers are case branches of the shell and
    // are put into the script as they are, so they must be valid there and may use the counter
    // that the script starts at zero. A command without a branch gets its echo and nothing more.
    explicit StandInLldb(const QByteArray &answers) : savedPath(qgetenv("PATH"))
    {
        // The file must carry the plain name lldb, which debuggerProgram prefers to versioned
        // names. The tests then compare its result with this path.
        path = bin.filePath(QStringLiteral("lldb"));
        QFile file(path);
        // The steps are chained, so written is true just when the folder exists, the file opened,
        // the text was written and the execute permission was set. The file object ends with the
        // constructor, which flushes and closes the script before a test starts it. The script
        // reads with IFS empty and -r, so blanks and backslashes of a command are echoed
        // unchanged.
        written = bin.isValid() && file.open(QIODevice::WriteOnly) &&
                  file.write("#!/bin/sh\n"
                             "launches=0\n"
                             "while IFS= read -r command; do\n"
                             "  echo \"(lldb) $command\"\n"
                             "  case \"$command\" in\n" +
                             answers +
                             "  esac\n"
                             "done\n") > 0 &&
                  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The folder goes in front and the old path stays behind it, because the script's own
        // tools, such as sleep, and the rest of the test still have to be found.
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + savedPath);
    }
    // Later tests look for the real lldb again, so the old path must come back even when a failed
    // check leaves the test early. The destructor does that on either way out.
    ~StandInLldb() { qputenv("PATH", savedPath); }
    // A copy would put the path back at its own end as well, possibly while the first object still
    // needs it changed.
    StandInLldb(const StandInLldb &) = delete;
    StandInLldb &operator=(const StandInLldb &) = delete;

    // Removes the folder and the script in it when the object ends.
    QTemporaryDir bin;
    QString path;
    // The tests check this before they rely on the script. Otherwise a failed write would let
    // another lldb on the path answer in its place.
    bool written = false;

private:
    // The raw bytes of the variable, so that restoring it involves no conversion.
    QByteArray savedPath;
};

// The line of source that holds marker, one-based.
int lineIn(const char *source, const char *marker)
{
    // The raw strings open directly with their first source line, so an index in this list matches
    // a line of the compiled file.
    const QList<QByteArray> lines = QByteArray(source).split('\n');
    // The first line that contains the marker counts, and the result is one more than the index.
    // In the tree header "@tree" stands in the third line, at index 2, which gives 3.
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).contains(marker))
            return i + 1;
    }
    // A marker that is missing gives a line no stop can have, so a comparison with it fails
    // instead of passing by chance.
    return -1;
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

// Runs until it is killed and prints nothing. It serves the cases in which the debugger must end a
// running program, where one that finished by itself would prove nothing.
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

// Passes @loop every 50 ms, and @heard only for a line typed for it.
const char loopSource[] = R"(#include <cstdio>
#include <poll.h>
#include <unistd.h>

int tick(int i)
{
    int squared = i * i; // @tick
    return squared;
}

void heard(const char *line)
{
    std::printf("heard %s", line); // @heard
    std::fflush(stdout);
}

int main()
{
    long total = 0;
    char line[256];
    for (int i = 0;; ++i) {
        total += tick(i); // @loop
        std::printf("tick %d %ld\n", i, total);
        std::fflush(stdout);
        pollfd input{0, POLLIN, 0};
        if (poll(&input, 1, 50) > 0) {
            if (std::fgets(line, sizeof line, stdin))
                heard(line);
            else
                usleep(50000);
        }
    }
}
)";

// Announces itself with "ready" once it is about to read, and std::endl flushes, so a test that
// has seen the word can type. The brackets around the answer show just which characters arrived.
// The end of input ends the loop, which gives the program a normal exit.
const char inputSource[] = R"(#include <iostream>
#include <string>

int main()
{
    std::string line;
    std::cout << "ready" << std::endl;
    while (std::getline(std::cin, line)) // @read
        std::cout << "got [" << line << "]" << std::endl; // @got
    std::cout << "end of input" << std::endl;
    return 0;
}
)";

// Element i holds i * 3, so a row can be checked from its index: element 255 is 765. The size is
// well above the number of children lldb lists at once.
const char bigSource[] = R"(#include <vector>

int main()
{
    std::vector<int> v(10000);
    for (int i = 0; i < 10000; ++i)
        v[i] = i * 3;
    return v[5] == 15 ? 0 : 1; // @return
}
)";

// Two headers of one name in two folders, one of them with a blank in its path.
const char nodeHeader[] = R"(inline int nodeValue(int x)
{

    int y = x + 1; // @node
    return y * 2;
}
)";
// The body has no blank line, so the breakpoint set at @tree stays where it was set, in contrast
// to the one in the other header.
const char treeHeader[] = R"(inline int treeValue(int x)
{
    int y = x + 10; // @tree
    return y * 3;
}
)";
// nodeValue is called first, so the first stop belongs to the node header and the second to the
// tree header. The results are (1 + 1) * 2 = 4 and (2 + 10) * 3 = 36, which add up to 40 and make
// the exit status 0.
const char headersMain[] = R"(#include "src a/node/impl.h"
#include "src/tree/impl.h"

int main()
{
    int a = nodeValue(1);
    int b = treeValue(2);
    return a + b == 40 ? 0 : 1;
}
)";
} // namespace

// QtTest calls the private slots by name and in this order. A slot ending in _data fills the table
// for the one named before the suffix, which then runs once for each row. Most early tests pass
// text straight to the debugger or to a node. Those whose names start with "real" run lldb on the
// compiled programs.
class DebuggerTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. If a check in it fails, QtTest skips the tests, so they may rely
    // on the programs being there.
    void initTestCase();
    // Runs after every test function and after each of its data rows, also when the test failed.
    void cleanup();

    void frameLines_data();
    void frameLines();
    void stackParser_data();
    void stackParser();
    void stackReplyInPieces();
    void displayFunctionName_data();
    void displayFunctionName();
    void variablesParser_data();
    void variablesParser();
    void hiddenChildren_data();
    void hiddenChildren();
    void childCount_data();
    void childCount();
    void accessorForType_data();
    void accessorForType();
    void fullPath();
    void memberReplyStartsWithUpRow();
    void errorRestoresPreviousList();
    void errorBeforeAnyMemberRequestDeliversEmptyPointer();
    void toggleBreakpoints();
    void commandsWithoutLldbDoNothing();
    void commandArgument_data();
    void commandArgument();
    void debuggerProgramChoice_data();
    void debuggerProgramChoice();
    void stopMessages_data();
    void stopMessages();
    void programTerminal();

    void realRunSendsBreakpointCommands();
    void realSameNamedHeaders();
    void realBreakpointStackAndVariables();
    void realPanesFollowEveryStop();
    void lateWordsOfACommandDoNotUndoAStop();
    void theEndOfAReplacedProgramDoesNotEndTheNewOne();
    void removedBreakpointIsDeletedBeforeTheProgramGoesOn();
    void realFrameSelection();
    void realStepping();
    void realRemoveAllBreakpoints();
    void realStopLocations();
    void realLiveBreakpointsWhileStopped();
    void realLiveBreakpointsWhileRunning();
    void realInterrupt();
    void realProgramInput();
    void realLargeContainer();
    void realRestart();
    void realKillLeavesNothingBehind_data();
    void realKillLeavesNothingBehind();

private:
    // The short form uses the shared fixture folder, and the long one serves the project that has
    // a folder of its own.
    std::shared_ptr<CXProject> makeProject(const QString &executable) const;
    std::shared_ptr<CXProject> makeProject(const QString &executable,
                                           const QString &directory) const;
    int lineOf(const char *marker) const { return lineIn(fixtureSource, marker); }
    // Returns zero while no launch message has come. The second parameter skips older output, so a
    // second launch can be told from the first.
    static qint64 launchedPid(const RecordingDelegate &delegate, int from = 0);
    // Returns the path of the program, or an empty string if writing or compiling failed. It is
    // static and reports no test failure itself, so the caller checks the result.
    static QString compile(const QString &directory, const QString &sourceName, const char *source,
                           const QString &executableName);

    // Holds the sources and programs of the whole run and is deleted with the test object.
    QTemporaryDir workDirectory;
    // The paths from here on are filled by initTestCase and then just read.
    QString fixtureDirectory;
    QString fixtureExecutable;
    QString spinnerExecutable;
    QString loopExecutable;
    QString inputExecutable;
    QString bigExecutable;
    QString headersDirectory;
    QString headersExecutable;
};

// Writes the source into the folder and builds it there with debug information and without
// optimisation, so that lines and local variables stay as the source has them.
QString DebuggerTest::compile(const QString &directory, const QString &sourceName,
                              const char *source, const QString &executableName)
{
    const QString sourcePath = directory + QLatin1Char('/') + sourceName;
    QFile file(sourcePath);
    // The write is tried just if the file opened, and a negative count is its failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(source) < 0)
        return QString();
    // Flushes the text to disk. The compiler is another process and would otherwise see an
    // incomplete file.
    file.close();
    QProcess compiler;
    // Error text joins the normal output, so a single read below fetches the compiler's messages.
    compiler.setProcessChannelMode(QProcess::MergedChannels);
    // The source is passed by its bare name, which the compiler looks up from this folder.
    compiler.setWorkingDirectory(directory);
    QString executable = directory + QLatin1Char('/') + executableName;
    // The source by its name from its directory, as a build names it.
    compiler.start(QStringLiteral("g++"), {QStringLiteral("-g"), QStringLiteral("-O0"),
                                           QStringLiteral("-o"), executable, sourceName});
    // A compiler that can't be started, one that takes too long and one that reports errors all
    // end here. The messages go to the test log, since the caller sees just the empty path.
    if (!compiler.waitForFinished(compileTimeout) || compiler.exitCode() != 0) {
        qWarning() << compiler.readAll();
        return QString();
    }
    return executable;
}

void DebuggerTest::initTestCase()
{
    // Everything below writes into this folder, so its failure has to show first.
    QVERIFY(workDirectory.isValid());
    // A blank in the directory and the program name: the path must reach lldb whole.
    fixtureDirectory = workDirectory.filePath(QStringLiteral("debug fixture"));
    // A stop is later compared with this folder's name, blank included.
    QVERIFY(QDir().mkpath(fixtureDirectory));

    fixtureExecutable = compile(fixtureDirectory, QStringLiteral("fixture_main.cpp"), fixtureSource,
                                QStringLiteral("fixture prog"));
    // Each build is checked at once, so the failing check names the program that did not compile.
    QVERIFY(!fixtureExecutable.isEmpty());
    spinnerExecutable = compile(fixtureDirectory, QStringLiteral("spinner.cpp"), spinnerSource,
                                QStringLiteral("spinner"));
    QVERIFY(!spinnerExecutable.isEmpty());
    loopExecutable =
        compile(fixtureDirectory, QStringLiteral("loop.cpp"), loopSource, QStringLiteral("loop"));
    QVERIFY(!loopExecutable.isEmpty());
    inputExecutable = compile(fixtureDirectory, QStringLiteral("input.cpp"), inputSource,
                              QStringLiteral("input"));
    QVERIFY(!inputExecutable.isEmpty());
    bigExecutable =
        compile(fixtureDirectory, QStringLiteral("big.cpp"), bigSource, QStringLiteral("big"));
    QVERIFY(!bigExecutable.isEmpty());

    headersDirectory = workDirectory.filePath(QStringLiteral("headers project"));
    // The two folders receive a header of the same name. Just the whole path tells them apart, and
    // one of them has a blank in it.
    QVERIFY(QDir().mkpath(headersDirectory + QStringLiteral("/src a/node")));
    QVERIFY(QDir().mkpath(headersDirectory + QStringLiteral("/src/tree")));
    // Pairs a relative path with its text. Each header file is closed at the end of its turn, so
    // both are on disk before the compiler runs.
    for (const auto &[name, text] :
         {std::pair<const char *, const char *>{"src a/node/impl.h", nodeHeader},
          {"src/tree/impl.h", treeHeader}}) {
        QFile header(headersDirectory + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(header.open(QIODevice::WriteOnly) && header.write(text) > 0);
    }
    // The main file goes to the top folder, because its include lines name the headers relative to
    // it.
    headersExecutable =
        compile(headersDirectory, QStringLiteral("main.cpp"), headersMain, QStringLiteral("prog"));
    QVERIFY(!headersExecutable.isEmpty());
    // Checked here so that a machine without lldb gives one clear message instead of a timeout in
    // each later test.
    QVERIFY2(!CXDebugger::debuggerProgram().isEmpty(), "no lldb on the PATH");
}

void DebuggerTest::cleanup()
{
    // Every session ends with its test: kill and the destructor wait for lldb's guard, which
    // ends once every descendant is reaped, so no lldb is left below this process.
    const QList<qint64> left = lldbBelowThisTest();
    // The message names the first process found. For an empty list value(0) gives zero instead of
    // reading past the end, so building the text does no harm when nothing is left.
    QVERIFY2(left.isEmpty(), qPrintable(QString::number(left.value(0))));
}

std::shared_ptr<CXProject> DebuggerTest::makeProject(const QString &executable) const
{
    return makeProject(executable, fixtureDirectory);
}

std::shared_ptr<CXProject> DebuggerTest::makeProject(const QString &executable,
                                                     const QString &directory) const
{
    // The folder becomes the base for the relative paths of the tests: a breakpoint in
    // "./fixture_main.cpp" is expected in lldb's command as this folder followed by the file name.
    auto project = std::make_shared<CXProject>(bytes("fixture"), bytes(directory.toUtf8()));
    // Kept as bytes in UTF-8, like the other strings of the project, with the blanks of the
    // fixture's names unescaped.
    project->executablePath = bytes(executable.toUtf8());
    project->executableDirectoryPath = bytes(directory.toUtf8());
    return project;
}

qint64 DebuggerTest::launchedPid(const RecordingDelegate &delegate, int from)
{
    // Static, so the pattern is built once although waits call this function again and again.
    static const QRegularExpression launched(QStringLiteral("Process ([0-9]+) launched"));
    // Without a match the captured text is empty and converts to zero, which is why callers wait
    // for a value above zero. "Process 77 launched: /src/p (x86_64)" gives 77.
    return launched.match(delegate.output.mid(from)).captured(1).toLongLong();
}

// Frame lines as lldb-16 prints them with the debugger's frame format (full paths).
void DebuggerTest::frameLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("frame"); // index|path|line|column|function|module, or <none>

    // The star that marks the selected frame and the indentation are not part of the result. The
    // backquote ends the module, so its blank does no harm, and 19:22 splits into line and column.
    QTest::newRow("selected frame")
        << "  * frame #0: 0x00005555555562c8 my prog`compute(n=1) at /src/my_prog.cpp:19:22"
        << "0|/src/my_prog.cpp|19|22|compute(n=1)|my prog";
    // The path runs to the numbers at the end of the line, so blanks in it don't cut it short.
    QTest::newRow("blanks in the path")
        << "    frame #1: 0x1 prog`main at /src/my dir/my file.cpp:12:5"
        << "1|/src/my dir/my file.cpp|12|5|main|prog";
    // The separating " at " is the one after the function. The second one belongs to the folder
    // name and has to stay in the path.
    QTest::newRow("an at in the path") << "frame #2: 0x1 prog`f() at /home/u/look at me/a.cpp:3:1"
                                       << "2|/home/u/look at me/a.cpp|3|1|f()|prog";
    // The numbers are taken from the end. In "/p/a:3/b.cpp:12:5" the ":3" in the middle is part of
    // a folder name, and the line is 12.
    QTest::newRow("colons in the path") << "frame #0: 0x1 prog`g at /p/a:3/b.cpp:12:5"
                                        << "0|/p/a:3/b.cpp|12|5|g|prog";
    // One number alone is the line, and the column is then zero. A bare file name is kept as it
    // stands.
    QTest::newRow("without column") << "frame #0: 0x1 a.out`main at main.cpp:12"
                                    << "0|main.cpp|12|0|main|a.out";
    QTest::newRow("location inside the arguments")
        << "    frame #4: 0x00007ffff7a4524a libc.so.6`__libc_start_call_main(main=(my "
           "prog`main at my_prog.cpp:23:1), argc=1, argv=0x00007fffffffe4e8) at "
           "../sysdeps/nptl/libc_start_call_main.h:58:16"
        << "4|../sysdeps/nptl/libc_start_call_main.h|58|16|__libc_start_call_main(main=(my "
           "prog`main at my_prog.cpp:23:1), argc=1, argv=0x00007fffffffe4e8)|libc.so.6";
    // With nothing behind the argument list the frame has no location. The path stays empty and
    // the numbers zero, although the text inside the parentheses looks like one.
    QTest::newRow("only inside the arguments")
        << "frame #2: 0x7 libc.so.6`start(main=(a.out`main at my_file.cpp:11:12), argc=1)"
        << "2||0|0|start(main=(a.out`main at my_file.cpp:11:12), argc=1)|libc.so.6";
    // The opening parenthesis stands in a quoted string. Counting it would leave the argument list
    // open, and the real location would be missed.
    QTest::newRow("a string argument with a parenthesis")
        << "frame #0: 0x1 p`say(text=\"(at \") at /s/say.cpp:4:2"
        << "0|/s/say.cpp|4|2|say(text=\"(at \")|p";
    // Without source information the offset "+ 33" stays with the function name, which
    // displayFunctionName later shows unchanged.
    QTest::newRow("no source information") << "    frame #6: 0x0000555555555111 echo`_start + 33"
                                           << "6||0|0|_start + 33|echo";
    // An address alone is still a frame. Its index is kept, so the entry doesn't vanish from the
    // stack.
    QTest::newRow("no symbol") << "frame #3: 0x0000000000401234"
                               << "3||0|0||";
    // The words in brackets after the location are dropped and must not hide the numbers before
    // them.
    QTest::newRow("optimised and artificial")
        << "frame #1: 0x2 p`h(x=<unavailable>) at /s/h.cpp:9:3 [opt] [artificial]"
        << "1|/s/h.cpp|9|3|h(x=<unavailable>)|p";
    // Any extension is accepted, so generated sources show their place like others.
    QTest::newRow("other extensions are files too") << "frame #0: 0x1 p`run at /s/gen.inc:7"
                                                    << "0|/s/gen.inc|7|0|run|p";
    // A line number that doesn't fit an int refuses the whole frame. A shortened number would
    // point at some other line.
    QTest::newRow("line beyond 32 bits") << "frame #0: 0x1 p`f at /s/a.cpp:99999999999:1"
                                         << "<none>";
    // 4294967296 is 2 to the power of 32 and would become zero if cut to 32 bits, which is the
    // value for a missing column. The line is refused instead.
    QTest::newRow("column beyond 32 bits") << "frame #0: 0x1 p`f at /s/a.cpp:12:4294967296"
                                           << "<none>";
    QTest::newRow("index beyond 32 bits") << "frame #99999999999: 0x1 p`f at /s/a.cpp:1"
                                          << "<none>";
    // A location without the word frame and a number before it makes no node, so messages that
    // mention a file are not taken for frames.
    QTest::newRow("no frame line") << "at main.cpp:12"
                                   << "<none>";
    QTest::newRow("a thread line") << "* thread #1, name = 'p', stop reason = breakpoint 1.1"
                                   << "<none>";
    QTest::newRow("prompt") << "(lldb) "
                            << "<none>";
}

void DebuggerTest::frameLines()
{
    QFETCH(QString, line);
    QFETCH(QString, frame);
    // The parser is a static function and needs no debugger, so the rows test the line format
    // alone.
    const std::shared_ptr<CXStackNode> node = CXStackNode::fromFrameLine(line);
    QCOMPARE(frameText(node), frame);
    if (node) {
        // The record's file name, line and absolute path agree with the location.
        const QString path = node->location.filePath;
        // Without a slash lastIndexOf gives -1, and mid(0) then returns the whole name, so
        // "main.cpp" stays as it is and an empty path stays empty.
        QCOMPARE(QString::fromUtf8(*node->filePath), path.mid(path.lastIndexOf('/') + 1));
        QCOMPARE(node->lineNumber, node->location.line);
        // An absolute path is reported just for one that begins with a slash. For
        // "../sysdeps/nptl/libc_start_call_main.h" it is empty, because nothing says which folder
        // that starts from.
        QCOMPARE(!node->absoluteFilePath().isEmpty(), path.startsWith('/'));
        if (!node->absoluteFilePath().isEmpty())
            QCOMPARE(node->absoluteFilePath(), path);
    }
}

// The backtrace parser: one node per frame line, every frame, in order.
void DebuggerTest::stackParser_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("expected");

    // The heading with the thread makes no entry. Five frames give five entries in lldb's order,
    // the last one ":0" because _start has no source.
    QTest::newRow("lldb-16 backtrace")
        << QByteArray(
               "* thread #1, name = 'my prog', stop reason = breakpoint 1.1\n"
               "  * frame #0: 0x00005555555562c8 my prog`compute(n=1) at /s/my_prog.cpp:19:22\n"
               "    frame #1: 0x00005555555563c6 my prog`main at /s/my_prog.cpp:28:20\n"
               "    frame #2: 0x00007ffff7a4524a libc.so.6`__libc_start_call_main("
               "main=(my prog`main at my_prog.cpp:23:1), argc=1, argv=0x00007fffffffe4e8) "
               "at libc_start_call_main.h:58:16\n"
               "    frame #3: 0x00007ffff7a45305 libc.so.6`__libc_start_main_impl("
               "main=(my prog`main at my_prog.cpp:23:1), argc=1) at csu/libc-start.c:360:3\n"
               "    frame #4: 0x00005555555561f1 my prog`_start + 33\n")
        << "my_prog.cpp:19;my_prog.cpp:28;libc_start_call_main.h:58;libc-start.c:360;:0";
    // Two equal lines are two calls. Leaving out the repeated one would shift the frames after it.
    QTest::newRow("recursion repeats frames")
        << QByteArray("frame #0: 0x1 p`f at /s/r.cc:3:1\nframe #1: 0x1 p`f at /s/r.cc:3:1\n")
        << "r.cc:3;r.cc:3";
    // The carriage return must not stay attached to the last number, or the line couldn't be read.
    QTest::newRow("carriage return")
        << QByteArray("frame #0: 0x1 p`main at /s/main.cpp:12\r\n") << "main.cpp:12";
    // A frame that is refused is left out, and the ones after it are still read.
    QTest::newRow("overflowing line skipped")
        << QByteArray("frame #0: 0x1 p`f at /s/a.cpp:99999999999:1\n"
                      "frame #1: 0x1 p`main at /s/a.cpp:7:1\n")
        << "a.cpp:7";
    // Both lines name a file and a number, but neither is a frame, so the list is delivered empty.
    QTest::newRow("text outside frame lines")
        << QByteArray("Breakpoint 1: where = p`main + 4 at main.cpp:3:1\nat main.cpp:12\n") << "";
    QTest::newRow("prompt only") << QByteArray("(lldb) ") << "";
}

void DebuggerTest::stackParser()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, expected);

    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    // Called directly, as if lldb had just written this text. No process is started.
    debugger.handleStackPrintOutput(bytes(output));

    // One piece of output gives one delivery, even when there was no frame in it. The list is then
    // empty but not null.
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

    // The line has no end yet, so more could follow, such as further digits of the column. It is
    // held back and the delivered list is empty.
    debugger.handleStackPrintOutput(bytes("  * frame #0: 0x1 p`f at /s/one.cpp:1:2"));
    // The leading line end completes frame 0. The rest stops in the middle of a file name and is
    // held back in its turn.
    debugger.handleStackPrintOutput(bytes("\n    frame #1: 0x2 p`main at /s/tw"));
    debugger.handleStackPrintOutput(bytes("o.cpp:7:1\n"));

    // One delivery for each piece, with the list growing from none to one to two frames.
    QCOMPARE(delegate.stackLists.size(), std::size_t(3));
    QCOMPARE(stackText(delegate.stackLists.at(0)), QString());
    QCOMPARE(stackText(delegate.stackLists.at(1)), QStringLiteral("one.cpp:1"));
    QCOMPARE(stackText(delegate.stackLists.at(2)), QStringLiteral("one.cpp:1;two.cpp:7"));
    QCOMPARE(delegate.stackLists.at(2)->at(1)->frameIndex, 1);
    // Each delivery is a list of its own.
    QVERIFY(delegate.stackLists.at(1) != delegate.stackLists.at(2));
}

void DebuggerTest::displayFunctionName_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("shown");

    // Empty parentheses are added to a bare name, so it reads as a function.
    QTest::newRow("no parameters") << "main"
                                   << "prog"
                                   << "main()";
    QTest::newRow("arguments") << "compute(n=1)"
                               << "prog"
                               << "compute(n=1)";
    // A name with an offset is no plain function name, and parentheses after "+ 33" would make no
    // sense.
    QTest::newRow("no debug information") << "_start + 33"
                                          << "prog"
                                          << "_start + 33";
    // With no function known, the module is the best that can be shown.
    QTest::newRow("no symbol") << ""
                               << "libc.so.6"
                               << "libc.so.6";
    // Made far longer than the limit of 60 by the run of x, so the middle has to be left out.
    const QString longName = QStringLiteral("ns::Widget<std::map<int, std::string>>::update(") +
                             QString(60, QLatin1Char('x')) + QStringLiteral("=1)");
    // 29 characters from the start, one ellipsis character and 30 from the end make exactly 60.
    // The start keeps the name and the end keeps the arguments.
    QTest::newRow("long name") << longName << "prog"
                               << longName.left(29) + QChar(0x2026) + longName.right(30);
}

void DebuggerTest::displayFunctionName()
{
    QFETCH(QString, function);
    QFETCH(QString, module);
    QFETCH(QString, shown);
    // The file and the line don't matter here. The shown name depends on the two fields set next.
    CXStackNode node(bytes("a.cpp"), 1);
    node.functionName = function;
    node.moduleName = module;
    QCOMPARE(node.displayFunctionName(60), shown);
    // The limit holds for the short names too, and it counts the ellipsis.
    QVERIFY(node.displayFunctionName(60).size() <= 60);
}

void DebuggerTest::variablesParser_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("expected");

    // The echoed command and the closing braces give no row. The nesting shows just as blanks kept
    // in front of the type, and an opening brace stays part of the value. The vector's accessor is
    // empty, and the rows whose type names a shared pointer get "._M_ptr->", among them the raw
    // pointer inside it.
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
    // The split is at the first " = " after the name, so one inside the string stays in the value.
    QTest::newRow("value holding the separator")
        << QByteArray("(std::string) text = \"a = b\"\n") << "(std::string)|text|\"a = b\"|.";
    // The same for a summary with several separators: the name is "p" and the rest is its value.
    QTest::newRow("summary holding the separator")
        << QByteArray("(Point) p = (x = 1, y = 2)\n") << "(Point)|p|(x = 1, y = 2)|.";
    // The type ends at the parenthesis that matches the first one. Ending at the first closing one
    // would cut "(void (*)(int))" short and spoil the name.
    QTest::newRow("parentheses inside the type")
        << QByteArray(
               "(void (*)(int)) callback = 0x0000555555555139 (prog`handler(int) at a.cpp:3)\n")
        << "(void (*)(int))|callback|0x0000555555555139 (prog`handler(int) at a.cpp:3)|.";
    // The dots and the arrow belong to the name. lldb prints such a path when it was asked for
    // that way.
    QTest::newRow("member path as the name")
        << QByteArray("(int) p._M_ptr->x = 7\n") << "(int)|p._M_ptr->x|7|.";
    // A row has to begin with a type in parentheses. The result line starts with other words, and
    // "x = 5" has no type.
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
    // States which request the text answers. This one stands for the variables of a frame, so no
    // up row is put in front.
    debugger.printOutputType = CXDebuggerPrintOutputType::variables;
    debugger.handleVariablesPrintOutput(bytes(output));

    QCOMPARE(delegate.variableLists.size(), std::size_t(1));
    QVERIFY(delegate.lastVariables());
    QCOMPARE(variablesText(delegate.lastVariables()), expected);
    // The debugger keeps the very list it delivered, compared here by pointer.
    QCOMPARE(debugger.variableNodes, delegate.lastVariables());
    // Rows of a frame listing have no parent, not even the nested ones.
    for (const auto &node : delegate.lastVariables()->vector)
        QVERIFY(!node->parent);
}

// lldb lists at most 256 children of a container and marks the rest with "...": a row
// says how many more there are and which expression lists them.
void DebuggerTest::hiddenChildren_data()
{
    QTest::addColumn<bool>("members"); // a member request for the first variable, or the frame
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("hidden"); // container path|first index|count of the "more" row

    // Builds what lldb prints for a long vector: 256 elements, three dots and the closing brace.
    QByteArray vector = "(std::vector<int, std::allocator<int> >) v = size=10000 {\n";
    for (int i = 0; i < 256; ++i)
        vector += "  (int) [" + QByteArray::number(i) + "] = " + QByteArray::number(i * 3) + "\n";
    vector += "  ...\n}\n";
    // The first expected row is the vector itself, so element i is expected at row i + 1.
    QStringList vectorRows{"v size=10000 {"};
    for (int i = 0; i < 256; ++i)
        vectorRows << QStringLiteral("[%1] %2").arg(i).arg(i * 3);

    // 10000 elements less the 256 listed leave 9744, and the next index to ask for is 256.
    QTest::newRow("frame variable")
        << false << vector << (QStringList{vectorRows} << QString::fromUtf8("… 9744 more"))
        << "v|256|9744";
    // The same text as an answer to a member request. The up row comes first, and the last row is
    // unchanged.
    QTest::newRow("members of the variable")
        << true << vector
        << (QStringList{"/ (go to root)"} << vectorRows << QString::fromUtf8("… 9744 more"))
        << "v|256|9744";
    // Just direct children count. The rows for x lie one level deeper, so two of 300 points are
    // shown and 298 remain. The path "h.points" names the inner vector and not the variable h,
    // because it is the vector that the dots belong to.
    QTest::newRow("nested container")
        << false
        << QByteArray("(Holder) h = {\n"
                      "  (int) id = 1\n"
                      "  (std::vector<Point, std::allocator<Point> >) points = size=300 {\n"
                      "    (Point) [0] = {\n"
                      "      (int) x = 0\n"
                      "    }\n"
                      "    (Point) [1] = {\n"
                      "      (int) x = 1\n"
                      "    }\n"
                      "    ...\n"
                      "  }\n"
                      "}\n")
        << QStringList{"h {",
                       "id 1",
                       "points size=300 {",
                       "[0] {",
                       "x 0",
                       "[1] {",
                       "x 1",
                       QString::fromUtf8("… 298 more")}
        << "h.points|2|298";
    // With no size in the value, the count comes from the type: 400 less the one listed gives 399.
    QTest::newRow("array without a size summary")
        << false << QByteArray("(int[400]) values = {\n  (int) [0] = 0\n  ...\n}\n")
        << QStringList{"values {", "[0] 0", QString::fromUtf8("… 399 more")} << "values|1|399";
    // Neither the type nor the value gives a size. The count is then -1 and the row names no
    // number, but the next index is still known.
    QTest::newRow("size not known")
        << false << QByteArray("(Custom) c = {\n  (int) [0] = 0\n  ...\n}\n")
        << QStringList{"c {", "[0] 0", QString::fromUtf8("… more")} << "c|1|-1";
}

void DebuggerTest::hiddenChildren()
{
    QFETCH(bool, members);
    QFETCH(QByteArray, output);
    QFETCH(QStringList, rows);
    QFETCH(QString, hidden);

    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    // Sets up the state that a request would have left, since the handler is called without one.
    if (members) {
        debugger.printOutputType = CXDebuggerPrintOutputType::variable;
        // The node the request was for. Its accessor is empty, as for other vectors, so paths
        // below it read "v[0]".
        debugger.currentVariableNode =
            std::make_shared<CXVariableNode>(bytes("(std::vector<int, std::allocator<int> >)"),
                                             bytes("v"), bytes("size=10000 {"), bytes(""));
    } else {
        debugger.printOutputType = CXDebuggerPrintOutputType::variables;
    }
    debugger.handleVariablesPrintOutput(bytes(output));

    const auto list = delegate.lastVariables();
    QCOMPARE(variableRows(list), rows);
    // The row for the hidden children is the last one, although closing braces follow the dots in
    // the text.
    const auto more = list->vector.back();
    QVERIFY(more->isMoreNode());
    QVERIFY(variableRows(list).constLast().contains(QLatin1String("more")));
    // Joins the three parts that a later request needs, so one comparison covers them.
    QCOMPARE(QString::fromUtf8(more->hiddenChildren->containerPath) + QLatin1Char('|') +
                 QString::number(more->hiddenChildren->firstIndex) + QLatin1Char('|') +
                 QString::number(more->hiddenChildren->count),
             hidden);
}

void DebuggerTest::childCount_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("count");

    // The number after "size=" in the summary is the count.
    QTest::newRow("vector") << QByteArray("(std::vector<int>)") << QByteArray("size=10000 {")
                            << 10000;
    QTest::newRow("map") << QByteArray("(std::map<int, int>)") << QByteArray("size=3 {") << 3;
    // An array has no summary, so the bound in the type is used.
    QTest::newRow("array") << QByteArray("(int[400])") << QByteArray("{") << 400;
    // The direct children of int[2][5] are its two rows, so the first bound counts and not the
    // product.
    QTest::newRow("array of arrays") << QByteArray("(int[2][5])") << QByteArray("{") << 2;
    // -1 means not known, which differs from a count of zero.
    QTest::newRow("struct") << QByteArray("(Outer)") << QByteArray("{") << -1;
    // A number that doesn't fit an int counts as not known, instead of turning into a wrong small
    // one.
    QTest::newRow("size beyond 32 bits")
        << QByteArray("(std::vector<char>)") << QByteArray("size=99999999999 {") << -1;
    // The text "size=" here is part of a string's content and says nothing about children.
    QTest::newRow("size in a string")
        << QByteArray("(std::string)") << QByteArray("\"fontsize=12\"") << -1;
}

void DebuggerTest::childCount()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, value);
    QFETCH(int, count);
    QCOMPARE(CXVariableNode::childCountOf(type, value), count);
}

void DebuggerTest::accessorForType_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("accessor");

    // The accessor is what goes between a variable's path and the name of its member.
    QTest::newRow("struct") << QByteArray("(Outer)") << QByteArray(".");
    // A raw pointer gets the dot as well, and no arrow.
    QTest::newRow("raw pointer") << QByteArray("(Foo *)") << QByteArray(".");
    // The members belong to the object pointed to, so the path goes through _M_ptr first.
    QTest::newRow("shared pointer")
        << QByteArray("(std::shared_ptr<Foo>)") << QByteArray("._M_ptr->");
    // The container decides and not what it holds. Its elements are named "[0]" and so on, which
    // follow the path directly.
    QTest::newRow("vector of shared pointers")
        << QByteArray("(std::vector<std::shared_ptr<T>>)") << QByteArray();
    QTest::newRow("map of shared pointers")
        << QByteArray("(std::map<int, std::shared_ptr<T>>)") << QByteArray();
    // The letters "map" inside a type name are enough for the empty accessor, as this row shows
    // with "(Bitmap)".
    QTest::newRow("any map") << QByteArray("(Bitmap)") << QByteArray();
}

void DebuggerTest::accessorForType()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, accessor);
    const std::shared_ptr<QByteArray> result = CXVariableNode::accessorForType(type);
    // Even an empty accessor is an allocated string, so code may read it without a test for null.
    QVERIFY(result);
    QCOMPARE(*result, accessor);
}

void DebuggerTest::fullPath()
{
    // Builds a node as the parser would, with the accessor derived from the type. The value plays
    // no part in paths.
    const auto node = [](const QByteArray &type, const QByteArray &name,
                         std::shared_ptr<CXVariableNode> parent) {
        auto made = std::make_shared<CXVariableNode>(bytes(type), bytes(name), bytes("1"),
                                                     CXVariableNode::accessorForType(type));
        // The parent is what makes a path: a node without one is a frame variable.
        made->parent = parent;
        return made;
    };
    const auto s = node("(Outer)", "s", nullptr);
    const auto inner = node("(Inner)", "inner", s);
    const auto v = node("(std::vector<int>)", "v", nullptr);
    const auto p = node("(std::shared_ptr<Inner>)", "p", nullptr);

    // Without a parent there is nothing to put in front, so the name itself is returned and no
    // copy. The comparison is between pointers.
    QCOMPARE(s->fullPath(), s->name); // the same shared string
    // A path is the parent's path, then the parent's accessor, then the node's own name: "s", "."
    // and "x".
    QCOMPARE(*node("(int)", "x", s)->fullPath(), QByteArray("s.x"));
    // The vector's accessor is empty, so the index follows at once. A dot in between would make
    // "v.[0]".
    QCOMPARE(*node("(int)", "[0]", v)->fullPath(), QByteArray("v[0]"));
    QCOMPARE(*node("(int)", "m", p)->fullPath(), QByteArray("p._M_ptr->m"));
    // The rule goes up through both parents: s, then inner, then x.
    QCOMPARE(*node("(int)", "x", inner)->fullPath(), QByteArray("s.inner.x"));

    // The root row has no variable behind it. Its fixed texts mark it, and printVariable treats it
    // as the way back to the frame's list.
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
    // Both fields are set before the first piece arrives: the kind of request, and the variable
    // whose members are listed.
    debugger.printOutputType = CXDebuggerPrintOutputType::variable;
    debugger.currentVariableNode = s;
    // The first piece ends at a line end, so both of its lines are read at once.
    debugger.handleVariablePrintOutput(bytes("(Outer) s = {\n  (int) a = 1\n"));
    debugger.handleVariablePrintOutput(bytes("  (Inner) inner = {\n"));

    // The second list holds the rows of both pieces again, so a pane can show the latest list
    // alone.
    QCOMPARE(delegate.variableLists.size(), std::size_t(2));
    const auto first = delegate.variableLists.at(0);
    QCOMPARE(*first->at(0)->name, QByteArray("/"));
    // Two line ends mean three rows: the up row, s itself and a.
    QCOMPARE(variablesText(first).count(QLatin1Char('\n')), 2);
    const auto last = delegate.lastVariables();
    QCOMPARE(*last->at(0)->name, QByteArray("/"));
    QVERIFY(findNode(last, "a"));
    const auto inner = findNode(last, "inner");
    QVERIFY(inner);
    // The parent is the node of the request and not a new one, which is what lets paths be built
    // from it.
    QCOMPARE(inner->parent, s);

    CXDebugger second;
    RecordingDelegate secondDelegate;
    second.delegate = &secondDelegate;
    second.printOutputType = CXDebuggerPrintOutputType::variable;
    // Goes one level down with the node found above, in a debugger of its own with no state from
    // the first.
    second.currentVariableNode = inner;
    second.handleVariablePrintOutput(bytes("(Inner) s.inner = {\n  (int) x = 2\n}\n"));
    const auto members = secondDelegate.lastVariables();
    // The parent of inner is s, so the way up leads there and not to the root.
    QCOMPARE(members->at(0), s); // the same node object, one level up
    // The row is called x in the text. Its path comes from the chain of parents, inner and then s.
    QCOMPARE(*findNode(members, "x")->fullPath(), QByteArray("s.inner.x"));
}

void DebuggerTest::errorRestoresPreviousList()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    // An empty list is enough, because the test recognises it by its address.
    auto shown = std::make_shared<CXList<CXVariableNode>>();
    // The list to return to if the request fails. It has to be set before the reply comes.
    debugger.previousVariableNodes = shown;
    debugger.printOutputType = CXDebuggerPrintOutputType::variable;
    debugger.currentVariableNode = CXVariableNode::makeRootNode();

    // The error text split over two pieces still counts, and so do later pieces.
    debugger.handleVariablePrintOutput(bytes("err"));
    // Neither piece alone starts with "error:", so the debugger has to look at the joined text.
    debugger.handleVariablePrintOutput(bytes("or: \"s\" is not a member of \"(Inner) s.inner\"\n"));
    // This looks like a good row, but the reply as a whole is an error, so it must not appear in a
    // list.
    debugger.handleVariablePrintOutput(bytes("(int) x = 2\n"));

    // The list shown before the request is delivered again, the same object.
    QCOMPARE(delegate.lastVariables(), shown);
    QCOMPARE(debugger.variableNodes, shown);
    // The failed request doesn't change the kind of print, so output that follows is still read
    // the same way.
    QCOMPARE(debugger.printOutputType, CXDebuggerPrintOutputType::variable);
}

void DebuggerTest::errorBeforeAnyMemberRequestDeliversEmptyPointer()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.printOutputType = CXDebuggerPrintOutputType::variables;
    // No list was shown before, so there is nothing to restore. Null is delivered, and receivers
    // have to be ready for it.
    debugger.handleVariablesPrintOutput(bytes("error: invalid process\n"));
    QCOMPARE(delegate.variableLists.size(), std::size_t(1));
    QVERIFY(!delegate.lastVariables());
    QVERIFY(!debugger.variableNodes);
}

void DebuggerTest::toggleBreakpoints()
{
    CXDebugger debugger;
    // Breakpoints are kept in the project's files, so toggling needs a project but no running
    // lldb.
    debugger.project = makeProject(fixtureExecutable);

    const TraceOn trace;
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(
                                         "incorrect path: .*/home/a.cpp.*only relative path")));
    // An absolute path is refused with a message. The expected message is announced before the
    // call, because QtTest fails the test if it doesn't come.
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("/home/a.cpp"), 3);
    // The refusal leaves no empty file entry behind in the project.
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
    // One breakpoint, set without lldb, to see whether the next call touches it.
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./a.cpp"), 3);

    // Without lldb the project's breakpoint stays, so the call takes no part of its effect.
    debugger.removeAllBreakpoints();
    QCOMPARE(debugger.project->fileAtPath(bytes("./a.cpp"))->breakpoints.size(), 1);

    // Without lldb this leaves the kind of print as it was, here still none.
    debugger.printVariables();
    QCOMPARE(debugger.printOutputType, CXDebuggerPrintOutputType::none);
    // Unlike printVariables, this sets the kind although no command can be sent. The first output
    // after a later start then goes to the stack parser, which realBreakpointStackAndVariables
    // makes use of.
    debugger.printStack();
    QCOMPARE(debugger.printOutputType, CXDebuggerPrintOutputType::stack);
    debugger.printVariable(
        std::make_shared<CXVariableNode>(bytes("(int)"), bytes("x"), bytes("1"), bytes(".")));
    QCOMPARE(debugger.printOutputType, CXDebuggerPrintOutputType::stack);
    debugger.stepOver();
    // A kill with nothing to kill returns quietly and changes neither the kind of print nor the
    // process.
    debugger.kill();
    QCOMPARE(debugger.printOutputType, CXDebuggerPrintOutputType::stack);
    QVERIFY(!debugger.process);
    // No command was echoed and no message was shown for any of the calls.
    QVERIFY(delegate.output.isEmpty());
}

void DebuggerTest::debuggerProgramChoice_data()
{
    QTest::addColumn<QStringList>("programs");
    QTest::addColumn<QString>("expected");

    // The plain name wins over higher numbers and wherever it stands in the list.
    QTest::newRow("plain lldb wins") << QStringList{"lldb-16", "lldb", "lldb-14"} << "lldb";
    // Versions compare as numbers: 16 is above 9, although "9" sorts after "16" as text.
    // "lldb-server-17" has a higher number but is another program, and "lldb-x" has none.
    QTest::newRow("newest version")
        << QStringList{"lldb-9", "lldb-16", "lldb-14", "lldb-server-17", "lldb-x"} << "lldb-16";
    // Tools that just share the beginning of the name give an empty result.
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
        // The content doesn't matter, since nothing is run. The files have to exist and be
        // executable.
        file.write("#!/bin/sh\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray savedPath = qgetenv("PATH");
    // This folder becomes the whole path, so an lldb installed on the machine can't change the
    // result.
    qputenv("PATH", bin.path().toLocal8Bit());
    const QString chosen = CXDebugger::debuggerProgram();
    // Put back before the first check, because a failing check returns from the function at once.
    qputenv("PATH", savedPath);

    // An empty result has an empty file name, so the row without a debugger needs no case of its
    // own.
    QCOMPARE(QFileInfo(chosen).fileName(), expected);
    // The path is compared as well, to show that the program was found in this folder.
    if (!expected.isEmpty())
        QCOMPARE(QFileInfo(chosen).absolutePath(), QFileInfo(bin.path()).absoluteFilePath());
}

// lldb's stop and resume messages, cut into pieces anywhere; each piece is one chunk.
void DebuggerTest::stopMessages_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("location"); // of the last stop: absolute path, file, line

    // What lldb prints at a stop: the process, the thread with its reason, the frame and the
    // source line. The place is known from the third line on.
    const QByteArray stop = "Process 5 stopped\n"
                            "* thread #1, name = 'p', stop reason = breakpoint 1.1\n"
                            "    frame #0: 0x1 p`compute(n=1) at /src/a b/fixture_main.cpp:19:22\n"
                            "-> 19  \t    return doubled + 1;\n";
    // All four lines at once give a single stop, with the path whole in spite of its blank.
    QTest::newRow("whole") << QByteArrayList{stop} << "stop;"
                           << "/src/a b/fixture_main.cpp|fixture_main.cpp|19";
    // The first cut, at 90, falls just before "p`compute" and the second, at 110, after the "/s"
    // of the path. The place can be read when the third piece arrives.
    QTest::newRow("split inside the frame line")
        << QByteArrayList{stop.left(90), stop.mid(90, 20), stop.mid(110)} << "stop;"
        << "/src/a b/fixture_main.cpp|fixture_main.cpp|19";
    // The first two pieces have 4 and 9 characters, so the rest starts at 13. "Process 5 stopped"
    // has to be recognised across both cuts.
    QTest::newRow("split inside the stop line")
        << QByteArrayList{"Proc", "ess 5 sto", stop.mid(13)} << "stop;"
        << "/src/a b/fixture_main.cpp|fixture_main.cpp|19";
    // A return value and an empty line stand between the reason and the frame. The debugger has to
    // keep waiting for the frame line past them.
    QTest::newRow("step out with a return value")
        << QByteArrayList{"Process 5 stopped\n* thread #1, name = 'p', stop reason = step out\n"
                          "Return value: (int) $0 = 3\n\n"
                          "    frame #0: 0x2 p`main at /src/main.cpp:28:20\n"}
        << "stop;"
        << "/src/main.cpp|main.cpp|28";
    // The stop is reported even if the path is not absolute. The absolute path is then empty and
    // just the name and line are known.
    QTest::newRow("file name only")
        << QByteArrayList{"Process 5 stopped\n    frame #0: 0x2 p`main at main.cpp:28:20\n"}
        << "stop;"
        << "|main.cpp|28";
    // Resuming clears the mark, and the exit that follows finds none, so there is one resume and
    // not two.
    QTest::newRow("continue and exit")
        << QByteArrayList{stop, "Process 5 resuming\n", "Process 5 exited with status = 0 (0x0)\n"}
        << "stop;resume;"
        << "/src/a b/fixture_main.cpp|fixture_main.cpp|19";
    // Two stops with no word of resuming between them. The second one first clears the old mark,
    // so the events still alternate.
    QTest::newRow("stop and step") << QByteArrayList{stop, stop} << "stop;resume;stop;"
                                   << "/src/a b/fixture_main.cpp|fixture_main.cpp|19";
    // The C library's frame has no source, so there is no place to report. The old mark is cleared
    // all the same, and the last recorded stop remains the first one.
    QTest::newRow("stop without source clears the mark")
        << QByteArrayList{stop,
                          "Process 5 stopped\n* thread #1, name = 'p', stop reason = signal "
                          "SIGSTOP\n    frame #0: 0x00007ffff7ea1503 libc.so.6`__nanosleep + 3\n"}
        << "stop;resume;"
        << "/src/a b/fixture_main.cpp|fixture_main.cpp|19";
    // The thread line and the frame look like a stop, but "Process N stopped" is missing, so a
    // printed backtrace moves no mark.
    QTest::newRow("a backtrace is no stop")
        << QByteArrayList{"* thread #1, name = 'p', stop reason = breakpoint 1.1\n"
                          "  * frame #0: 0x1 p`compute(n=1) at /src/fixture_main.cpp:19:22\n"}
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
    // The pieces go in one after the other through the same object, which has to remember an
    // unfinished line between them.
    for (const QByteArray &chunk : chunks)
        debugger.handleStopOutput(bytes(chunk));

    QCOMPARE(delegate.events, events);
    QString last;
    // The row without any stop compares an empty text.
    if (!delegate.stops.empty()) {
        const auto node = delegate.stops.back();
        last = node->absoluteFilePath() + QLatin1Char('|') + QString::fromUtf8(*node->filePath) +
               QLatin1Char('|') + QString::number(node->lineNumber);
    }
    QCOMPARE(last, location);
}

void DebuggerTest::commandArgument_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("argument");

    // Text without special characters goes out bare, which keeps ordinary commands readable.
    QTest::newRow("plain path") << QByteArray("/src/tree/impl.h") << QByteArray("/src/tree/impl.h");
    // A blank would split the path into two arguments, so the whole is put in quotes.
    QTest::newRow("blank") << QByteArray("/src a/impl.h") << QByteArray("\"/src a/impl.h\"");
    // Inside the quotes a quote or a backslash gets a backslash in front, so neither can end the
    // argument early.
    QTest::newRow("quote and backslash")
        << QByteArray("/p/my \"odd\\ file.cpp") << QByteArray("\"/p/my \\\"odd\\\\ file.cpp\"");
    // A backquote calls for the quotes but is itself left without a backslash.
    QTest::newRow("backquote") << QByteArray("/p/`x`.cpp") << QByteArray("\"/p/`x`.cpp\"");
    // lldb takes a line as a command, and quotes don't hold a line break together. The function
    // returns nothing, which tells the caller to send no command.
    QTest::newRow("line break") << QByteArray("/p/a.cpp\nplatform shell touch x") << QByteArray();
    QTest::newRow("carriage return") << QByteArray("/p/a.cpp\rx") << QByteArray();
    // An empty text is a valid argument and becomes a pair of quotes. That differs from the empty
    // result for a line break.
    QTest::newRow("empty") << QByteArray() << QByteArray("\"\"");
}

void DebuggerTest::commandArgument()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, argument);
    QCOMPARE(CXDebugger::commandArgument(text), argument);
}

// The program's terminal with a real reader: a line arrives as typed, nothing is echoed,
// line ends stay "\n", and the end of input ends the reader.
void DebuggerTest::programTerminal()
{
    CXProgramTerminal terminal;
    // Opening can fail on the system's side, so the message shows the reason.
    QVERIFY2(terminal.open(), qPrintable(terminal.errorString()));
    QVERIFY(terminal.terminalPath().startsWith(QLatin1String("/dev/")));
    QByteArray received;
    // The bytes are collected, since one line may arrive in several signals.
    connect(&terminal, &CXProgramTerminal::outputReceived,
            [&received](const QByteArray &bytes) { received += bytes; });

    CXGuardedProcess cat;
    // Input and output are the same terminal, as for a debugged program. cat sends back what it
    // reads, so the text makes the full way there and back.
    cat.setStandardInputFile(terminal.terminalPath());
    cat.setStandardOutputFile(terminal.terminalPath());
    cat.startGuarded(QStringLiteral("cat"), {});
    QVERIFY(cat.waitForStarted(toolTimeout));

    QVERIFY(terminal.writeInput("one line\n"));
    // The comparison is for equality. If the terminal echoed its input, the text would stand there
    // twice, and a changed line end would show as well.
    CX_TRY_VERIFY2_WITH_TIMEOUT(received == "one line\n", received.constData(), toolTimeout);
    QVERIFY(terminal.writeInput("two\nthree\n"));
    CX_TRY_VERIFY2_WITH_TIMEOUT(received == "one line\ntwo\nthree\n", received.constData(),
                                toolTimeout);

    // True means that the end of input was passed on. A second call further down gives false.
    QVERIFY(terminal.closeInput());
    QVERIFY(terminal.isInputClosed());
    // cat ends by itself once its input has ended, so it needs no kill, and its exit status is 0.
    QVERIFY(cat.waitForFinished(toolTimeout));
    QCOMPARE(cat.exitCode(), 0);
    // Once closed, further text is refused instead of being lost unseen.
    QVERIFY(!terminal.writeInput("late\n"));
    QVERIFY(!terminal.closeInput());

    // A new program reads again.
    terminal.resetInput();
    // After the reset, writing is accepted again although no reader is there at this moment.
    QVERIFY(terminal.writeInput("again\n"));
    // Closing the terminal is stronger than closing the input: it is then no longer open, and
    // writing fails.
    terminal.close();
    QVERIFY(!terminal.isOpen());
    QVERIFY(!terminal.writeInput("closed\n"));
}

// lldb echoes every command it reads, so its output shows exactly what was sent.
void DebuggerTest::realRunSendsBreakpointCommands()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(fixtureExecutable);
    // No such file exists in the project folder. The command is sent nevertheless, and the path is
    // built from the folder and the relative name.
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./src/fixture_main.cpp"), 7);
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./fixture_main.cpp"),
                                               lineOf("@print"));
    // A file name is one argument; a line break in it would start a command of its own.
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./my \"odd\" file.cpp"), 4);
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./x.cpp\nplatform shell touch "
                                                              "injected\n.cpp"),
                                               5);

    // Starts lldb on the executable. The breakpoints toggled before are sent later, by run.
    debugger.start();
    QVERIFY(debugger.process);
    // lldb says this once it has taken the program's path, so a path cut at its blank would show
    // here.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("Current executable set to")),
                               toolTimeout);
    // Sends the breakpoints and then the launch, an order that is checked below by position.
    debugger.run();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.lastStop(), toolTimeout);
    QVERIFY(delegate.output.contains(QLatin1String("stop reason = breakpoint")));
    // The breakpoint list shows how lldb read the quoted name.
    debugger.sendCommand(bytes("breakpoint list"));
    QVERIFY(lldbHasAnswered(debugger, delegate, "breakpoints listed"));
    QVERIFY(delegate.output.contains(QLatin1String("Current breakpoints:")));
    QVERIFY(delegate.output.contains(QLatin1String("file.cpp', line = 4")));

    // A copy of the output at this point, so the checks below look at the same text.
    const QString sent = delegate.output;
    const QString directory = fixtureDirectory;
    // The two blanks before the number are part of the command as it is sent, and the text has to
    // match them.
    QVERIFY2(
        sent.contains(QStringLiteral("(lldb) breakpoint set --file \"%1/src/fixture_main.cpp\" "
                                     "--line  7\n")
                          .arg(directory)),
        qPrintable(sent));
    QVERIFY(sent.contains(
        QStringLiteral("(lldb) breakpoint set --file \"%1/fixture_main.cpp\" --line  %2\n")
            .arg(directory)
            .arg(lineOf("@print"))));
    QVERIFY(sent.contains(QStringLiteral("(lldb) breakpoint set --file \"%1/my \\\"odd\\\" "
                                         "file.cpp\" --line  4\n")
                              .arg(directory)));
    QVERIFY(
        sent.contains(QStringLiteral("file = '%1/my \"odd\" file.cpp', line = 4").arg(directory)));
    // Four were toggled and three sent: the name with a line break was left out completely.
    QCOMPARE(sent.count(QLatin1String("(lldb) breakpoint set")), 3);
    QVERIFY(!sent.contains(QLatin1String("platform shell")));
    QVERIFY(!QFile::exists(fixtureDirectory + QStringLiteral("/injected")));
    // The program gets a terminal of its own for its input, output and error.
    const QString device = debugger.programTerminalPath();
    QVERIFY(device.startsWith(QLatin1String("/dev/")));
    // The same device is given for input, output and error.
    const int launch =
        sent.indexOf(QStringLiteral("(lldb) process launch -i %1 -o %1 -e %1\n").arg(device));
    // At least one set command is there by the count above, so a launch that was not found, at -1,
    // fails here too. A launch before the last breakpoint could run past it.
    QVERIFY2(launch > sent.lastIndexOf(QLatin1String("(lldb) breakpoint set")), qPrintable(sent));
    QVERIFY(delegate.lastStop());
    QCOMPARE(delegate.lastStop()->lineNumber, lineOf("@print"));
    debugger.kill();
}

// Two headers named impl.h: each breakpoint stops in its own file, and one on a line
// without code moves, with its mark, to the line lldb puts it on.
void DebuggerTest::realSameNamedHeaders()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(headersExecutable, headersDirectory);
    const int treeLine = lineIn(treeHeader, "@tree");
    const int nodeLine = lineIn(nodeHeader, "@node");
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./src/tree/impl.h"), treeLine);
    // The blank line before @node has no code.
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./src a/node/impl.h"), nodeLine - 1);
    // The run follows without a wait. lldb reads its commands in order, so the launch comes after
    // the program is loaded.
    debugger.start();
    debugger.run();

    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.lastStop(), toolTimeout);
    const QString node = headersDirectory + QStringLiteral("/src a/node/impl.h");
    const QString tree = headersDirectory + QStringLiteral("/src/tree/impl.h");
    // If lldb had been given just the file name, either header could have answered. The folder
    // shows that it was the right one.
    QCOMPARE(delegate.lastStop()->absoluteFilePath(), node);
    QCOMPARE(delegate.lastStop()->lineNumber, nodeLine);
    // One of the two breakpoints moved, so one change is reported. The one in the tree header
    // stayed and reports nothing.
    QCOMPARE(delegate.breakpointChanges, 1);
    const auto nodeFile = debugger.project->fileAtPath(bytes("./src a/node/impl.h"));
    QCOMPARE(nodeFile->breakpoints.keys(), QList<int>{nodeLine});
    QCOMPARE(debugger.project->fileAtPath(bytes("./src/tree/impl.h"))->breakpoints.keys(),
             QList<int>{treeLine});
    // The refreshed stack names the file by its whole path, blank included.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.lastStack() && delegate.lastStack()->vector.size() >= 2,
                               toolTimeout);
    // The frame list carries the path as well, so a click on it could tell the two headers apart.
    QCOMPARE(delegate.lastStack()->at(0)->location.filePath, node);

    debugger.continueProcess();
    // Waiting for a count of two makes sure that this is the new stop and not the first one again.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 2, toolTimeout);
    QCOMPARE(delegate.lastStop()->absoluteFilePath(), tree);
    QCOMPARE(delegate.lastStop()->lineNumber, treeLine);

    // The moved mark removes the breakpoint lldb holds.
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./src a/node/impl.h"), nodeLine);
    // The project's mark goes at once, without waiting for lldb's answer.
    QVERIFY(nodeFile->breakpoints.isEmpty());
    debugger.sendCommand(bytes("breakpoint list"));
    QVERIFY(lldbHasAnswered(debugger, delegate, "breakpoints listed"));
    // There is one listing in the whole output, made after the removal, so the next two checks
    // speak about the state after it.
    QCOMPARE(delegate.output.count(QLatin1String("Current breakpoints:")), 1);
    QVERIFY(delegate.output.contains(QLatin1String("tree/impl.h', line = ")));
    // This form, with a quote before the comma, stands in lldb's listing and not in the set
    // command, so the earlier command doesn't disturb the check.
    QVERIFY(!delegate.output.contains(QLatin1String("node/impl.h', line = ")));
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
    // The kind of print chosen before stays in force across the start.
    debugger.start();
    // The text lldb writes at its start has no frames, but each piece handed to the stack parser
    // gives a list, so one arriving shows the way it went.
    CX_TRY_VERIFY_WITH_TIMEOUT(!delegate.stackLists.empty(), toolTimeout);
    debugger.run();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 1, toolTimeout);
    QVERIFY(delegate.output.contains(QLatin1String("stop reason = breakpoint 1.1")));

    // The stop lists the stack by itself, without an echo: the list that answers comes after
    // the command's echo.
    int mark = delegate.output.size();
    // From here on two listings can arrive, the stop's own and the one asked for. The mark taken
    // before tells them apart.
    debugger.printStack();
    const QString expectedTop = QStringLiteral("fixture_main.cpp:%1;fixture_main.cpp:%2")
                                    .arg(lineOf("@return"))
                                    .arg(lineOf("@call"));
    const auto stackEcho = [&] {
        // Searched anew at each try of the wait. It gives -1 until the echo is there, and
        // lastStackAfter then returns null.
        return delegate.output.indexOf(QLatin1String("(lldb) thread backtrace"), mark);
    };
    CX_TRY_VERIFY2_WITH_TIMEOUT(
        stackText(delegate.lastStackAfter(stackEcho())).startsWith(expectedTop),
        qPrintable(delegate.outputSince(mark)), toolTimeout);

    // Leaves compute and stops in its caller, where the variables of main can be listed.
    debugger.stepOut();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 2, toolTimeout);
    QVERIFY(delegate.output.contains(QLatin1String("stop reason = step out")));
    // Going on ends the earlier stack request, so later output is not read as a stack.
    QCOMPARE(debugger.printOutputType, CXDebuggerPrintOutputType::none);

    // So do the variables; the stop's own listing shows no echo.
    mark = delegate.output.size();
    debugger.printVariables();
    const auto variablesEcho = [&] {
        return delegate.output.indexOf(QLatin1String("(lldb) fr var"), mark);
    };
    // r is the last variable of main, so finding it means that the frame's list has come in far
    // enough.
    CX_TRY_VERIFY2_WITH_TIMEOUT(findNode(delegate.lastVariablesAfter(variablesEcho()), "r"),
                                qPrintable(delegate.outputSince(mark)), toolTimeout);
    const auto frame = delegate.lastVariables();
    QCOMPARE(*frame->at(0)->name, QByteArray("s"));
    const auto text = findNode(frame, "text");
    QVERIFY(text);
    // The checks from here repeat on real output what the parser tests showed on fixed text, first
    // the value with " = " inside it.
    QCOMPARE(*text->type, QByteArray("(std::string)"));
    QCOMPARE(*text->value, QByteArray("\"a = b\""));
    // The vector has an empty accessor and the shared pointer goes through _M_ptr. These are what
    // paths to their members are built with.
    QCOMPARE(*findNode(frame, "v")->accessor, QByteArray());
    QCOMPARE(*findNode(frame, "p")->accessor, QByteArray("._M_ptr->"));
    // A nested row: element 1 of v, found by its name in the flat list.
    QCOMPARE(*findNode(frame, "[1]")->value, QByteArray("20"));

    // s: its members under the root row.
    const auto s = findNode(frame, "s");
    debugger.printVariable(s);
    // The frame's list starts with s and ends with r, so the old list can't satisfy this wait.
    CX_TRY_VERIFY_WITH_TIMEOUT(isMemberList(delegate.lastVariables(), "/", "y"), toolTimeout);
    auto members = delegate.lastVariables();
    QCOMPARE(*members->at(0)->name, QByteArray("/"));
    const auto inner = findNode(members, "inner");
    QVERIFY(inner);
    // The new row hangs below the very node that was asked for, which gives it the path s.inner.
    QCOMPARE(inner->parent, s);
    QCOMPARE(*inner->fullPath(), QByteArray("s.inner"));

    // s.inner: its members under the row of s.
    debugger.printVariable(inner);
    // The first row now has to be s, one level up, which tells this list from the one before that
    // also ended with y.
    CX_TRY_VERIFY_WITH_TIMEOUT(isMemberList(delegate.lastVariables(), "s", "y"), toolTimeout);
    members = delegate.lastVariables();
    // The same object as in the frame's list, so a click on it asks for s with nothing lost.
    QCOMPARE(members->at(0), s);
    QCOMPARE(*findNode(members, "x")->fullPath(), QByteArray("s.inner.x"));
    QCOMPARE(*findNode(members, "x")->value, QByteArray("2"));

    // A path lldb does not understand puts the list back.
    const auto shownBeforeError = delegate.lastVariables();
    // The list put back is the same object as the one shown, so its address can't tell that it
    // came again. The number of deliveries can.
    const std::size_t deliveries = delegate.variableLists.size();
    // The row that repeats the requested variable is itself named s.inner and has inner as its
    // parent. Its path therefore doubles to s.inner.s.inner, which lldb refuses.
    debugger.printVariable(findNode(members, "s.inner")); // s.inner.s.inner
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("is not a member of")),
                               toolTimeout);
    // The message may be shown before the list is handed over, so the delivery is awaited for
    // itself.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.variableLists.size() > deliveries, toolTimeout);
    QCOMPARE(delegate.lastVariables(), shownBeforeError);
    QCOMPARE(debugger.variableNodes, shownBeforeError);

    // Up one level: the members of s again, under the root row.
    debugger.printVariable(members->at(0));
    CX_TRY_VERIFY_WITH_TIMEOUT(isMemberList(delegate.lastVariables(), "/", "y"), toolTimeout);
    QVERIFY(findNode(delegate.lastVariables(), "inner"));

    // The root row brings back the frame's variables.
    debugger.printVariable(delegate.lastVariables()->at(0));
    // Both fields change within the call, before lldb has answered, so no wait is needed.
    QCOMPARE(debugger.printOutputType, CXDebuggerPrintOutputType::variables);
    QVERIFY(!debugger.currentVariableNode);
    // From s to r is the frame's list again. The members of s began with the root row, so that
    // list can't pass for it.
    CX_TRY_VERIFY_WITH_TIMEOUT(isMemberList(delegate.lastVariables(), "s", "r"), toolTimeout);
    QCOMPARE(*delegate.lastVariables()->at(0)->name, QByteArray("s"));
    QVERIFY(!delegate.lastVariables()->at(0)->parent);

    debugger.kill();
}

// lldb's event thread can say that the program stopped or ended before the command that
// resumed it says "resuming": that late word never brings the program back. A stand-in for
// lldb prints them in that order every time (the real lldb does so only now and then).
void DebuggerTest::lateWordsOfACommandDoNotUndoAStop()
{
    // Each branch prints the stop or the exit first and the word about launching or resuming after
    // it. The word "continued" at the end gives the test something to wait for once both lines
    // before it are out. The path stands in single quotes, because the folder has a blank.
    QByteArray answers("  'process launch'*)\n"
                       "    echo 'Process 77 stopped'\n"
                       "    echo \"* thread #1, name = 'p', stop reason = breakpoint 1.1\"\n"
                       "    echo '    frame #0: 0x1 p`main at %s:3:5'\n"
                       "    echo 'Process 77 launched: /src/p (x86_64)' ;;\n"
                       "  'thread step-over')\n"
                       "    echo 'Process 77 stopped'\n"
                       "    echo \"* thread #1, name = 'p', stop reason = step over\"\n"
                       "    echo '    frame #0: 0x2 p`main at %s:4:5'\n"
                       "    echo 'Process 77 resuming' ;;\n"
                       "  'thread continue')\n"
                       "    echo 'Process 77 exited with status = 0 (0x00000000) '\n"
                       "    echo 'Process 77 resuming'\n"
                       "    echo 'continued' ;;\n");
    // Both places for the path are filled by one replace. The file is a real one of the project,
    // so the frame counts as having source.
    StandInLldb lldb(
        answers.replace("%s", QFile::encodeName(fixtureDirectory + "/fixture_main.cpp")));
    QVERIFY(lldb.written);
    // Makes sure that the script is what will be started and not an lldb of the machine.
    QCOMPARE(CXDebugger::debuggerProgram(), lldb.path);

    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(fixtureExecutable);
    debugger.start();
    debugger.run();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 1, toolTimeout);
    // The launch's own word came after the stop: the program is still stopped.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains("launched: /src/p"), toolTimeout);
    // There is a program and it is not running, although the launch message was read after the
    // stop.
    QVERIFY(debugger.hasProgram());
    QVERIFY(!debugger.isProgramRunning());

    debugger.stepOver();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 2, toolTimeout);
    // The late word is in the output, so it has been handled by the time of the next check.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.count("Process 77 resuming") == 1, toolTimeout);
    QVERIFY(!debugger.isProgramRunning());
    QCOMPARE(delegate.stops.back()->lineNumber, 4);
    // The step clears the old mark and the new stop sets it. Had the late word counted, another
    // resume would stand at the end.
    QVERIFY(delegate.events.endsWith("resume;stop;"));

    debugger.continueProcess();
    // The last line of the branch, so both the exit and the late word before it have been read.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains("continued"), toolTimeout);
    // The word after the exit must not bring back a program that has ended.
    QVERIFY(!debugger.hasProgram());
    // Present but empty: the end cleared the stack, and the late word didn't refill it.
    QVERIFY(delegate.lastStack() && delegate.lastStack()->vector.empty());
    debugger.kill();
}

// Run kills the program there and launches anew. lldb's event thread says that the killed
// program exited when it gets to it: after the new launch's echo, or even after its
// "launched", and at times never. That word is about the old program; the new one runs on.
void DebuggerTest::theEndOfAReplacedProgramDoesNotEndTheNewOne()
{
    // The counter in the script tells the launches apart: programs 71, 72 and 73. The second
    // launch reports the old exit before its own launch, the third one after it. Each branch ends
    // with "launch N answered", so a test knows that both words were read. An interrupt names the
    // current program as 70 plus the counter.
    QByteArray answers("  'process launch'*)\n"
                       "    launches=$((launches + 1))\n"
                       "    case $launches in\n"
                       "    1) echo 'Process 71 launched: /src/p (x86_64)'\n"
                       "       echo 'Process 71 stopped'\n"
                       "       echo \"* thread #1, name = 'p', stop reason = breakpoint 1.1\"\n"
                       "       echo '    frame #0: 0x1 p`main at %s:3:5' ;;\n"
                       "    2) echo 'Process 71 exited with status = 9 (0x00000009) killed'\n"
                       "       echo 'Process 72 launched: /src/p (x86_64)' ;;\n"
                       "    3) echo 'Process 73 launched: /src/p (x86_64)'\n"
                       "       echo 'Process 72 exited with status = 9 (0x00000009) killed' ;;\n"
                       "    esac\n"
                       "    echo \"launch $launches answered\" ;;\n"
                       "  'process interrupt')\n"
                       "    echo \"Process $((70 + launches)) stopped\"\n"
                       "    echo \"* thread #1, name = 'p', stop reason = signal SIGSTOP\"\n"
                       "    echo '    frame #0: 0x2 p`main at %s:4:5' ;;\n");
    StandInLldb lldb(
        answers.replace("%s", QFile::encodeName(fixtureDirectory + "/fixture_main.cpp")));
    QVERIFY(lldb.written);
    QCOMPARE(CXDebugger::debuggerProgram(), lldb.path);

    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(fixtureExecutable);
    debugger.start();
    // The first launch stops at once, which gives the second run a stopped program to replace.
    debugger.run();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 1, toolTimeout);
    QCOMPARE(delegate.events, QStringLiteral("stop;"));

    // The old program's end comes after the new launch's echo.
    debugger.run();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains("launch 2 answered"), toolTimeout);
    // The exit of 71 was read after the second launch was echoed, yet there is a program, and it
    // runs.
    QVERIFY(debugger.hasProgram());
    QVERIFY(debugger.isProgramRunning());
    // The killed program's stop and panes went with it.
    QCOMPARE(delegate.events, QStringLiteral("stop;resume;"));
    // The lists were emptied by the replacement and are not null. No stop of the new program has
    // filled them yet.
    QVERIFY(delegate.lastStack() && delegate.lastStack()->vector.empty());
    QVERIFY(delegate.lastVariables() && delegate.lastVariables()->vector.empty());
    // Interrupt still reaches the new program.
    debugger.interrupt();
    // The debugger would send no interrupt if it took the program for ended, so this stop shows
    // that its state is right.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 2, toolTimeout);
    QCOMPARE(delegate.lastStop()->lineNumber, 4);
    QVERIFY(delegate.output.contains("Process 72 stopped"));

    // The old program's end comes after the new one's "launched".
    debugger.run();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains("launch 3 answered"), toolTimeout);
    // Here the exit of 72 came after 73 was reported as launched. The process number in the
    // message is what tells whose end it is.
    QVERIFY(debugger.hasProgram());
    QVERIFY(debugger.isProgramRunning());
    // The program's input is still accepted, so the old end didn't close the terminal for the new
    // program.
    QVERIFY(debugger.writeProgramInput("still there\n"));
    debugger.interrupt();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 3, toolTimeout);
    QVERIFY(delegate.output.contains("Process 73 stopped"));
    // Each replacement cleared one mark and each interrupt set one, and nothing else was reported.
    QCOMPARE(delegate.events, QStringLiteral("stop;resume;stop;resume;stop;"));
    debugger.kill();
}

// A breakpoint set while the program runs can be hit before lldb answers the set with its
// number; toggled off then, it is deleted once the number comes, and a continue asked in
// between waits for that delete instead of running into the breakpoint again. The stand-in
// answers the set only once the test has toggled and continued.
void DebuggerTest::removedBreakpointIsDeletedBeforeTheProgramGoesOn()
{
    // A file made in this folder is the signal from the test to the script. The script waits for
    // it before it gives the breakpoint's number.
    QTemporaryDir go;
    QVERIFY(go.isValid());
    const QByteArray answer = QFile::encodeName(go.filePath(QStringLiteral("answer")));
    // The script reports the hit first and then waits in steps of a hundredth of a second, 3000 at
    // most, so about 30 seconds. The limit lets it go on if the test fails before it makes the
    // file.
    QByteArray answers("  'process launch'*)\n"
                       "    echo 'Process 77 launched: /src/p (x86_64)' ;;\n"
                       "  'breakpoint set'*)\n"
                       "    echo 'Process 77 stopped'\n"
                       "    echo \"* thread #1, name = 'p', stop reason = breakpoint 1.1\"\n"
                       "    echo '    frame #0: 0x1 p`main at %s:3:5'\n"
                       "    waited=0\n"
                       "    while [ ! -e '%a' ] && [ $waited -lt 3000 ]; do\n"
                       "      sleep 0.01; waited=$((waited + 1))\n"
                       "    done\n"
                       "    echo 'Breakpoint 1: where = p`main + 4 at fixture_main.cpp:3:5, "
                       "address = 0x1' ;;\n"
                       "  'breakpoint delete 1')\n"
                       "    echo '1 breakpoints deleted; 0 breakpoint locations disabled.' ;;\n"
                       "  'thread continue')\n"
                       "    echo 'Process 77 resuming' ;;\n");
    // The two placeholders are filled one after the other: the source path for the frame and the
    // signal file for the loop.
    answers.replace("%s", QFile::encodeName(fixtureDirectory + "/fixture_main.cpp"));
    StandInLldb lldb(answers.replace("%a", answer));
    QVERIFY(lldb.written);
    QCOMPARE(CXDebugger::debuggerProgram(), lldb.path);

    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(fixtureExecutable);
    debugger.start();
    debugger.run();
    // The breakpoint has to be set while the program runs, so its launch is awaited first.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains("Process 77 launched"), toolTimeout);
    const QString file = QStringLiteral("./fixture_main.cpp");
    debugger.toogleBreakpointForFilePathAtLine(file, 3);
    // The hit arrives while the set command is still without its answer.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 1, toolTimeout);
    // Confirms the situation the test is about: stopped at a breakpoint whose number is not known.
    QVERIFY(!delegate.output.contains("Breakpoint 1:"));

    // Takes the breakpoint off. There is no number yet, so the delete can't be sent at this point.
    debugger.toogleBreakpointForFilePathAtLine(file, 3);
    // Asked while the delete is still owed, so the continue has to be held back as well.
    debugger.continueProcess();
    // Lets the script answer. From here on the number is known, and both waiting commands can go
    // out.
    QVERIFY(writeFile(QString::fromLocal8Bit(answer), "go"));
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains("Process 77 resuming"), toolTimeout);
    const int deleted = delegate.output.indexOf("(lldb) breakpoint delete 1\n");
    const int continued = delegate.output.indexOf("(lldb) thread continue\n");
    // Both echoes have to be there, delete before continue. If the continue were missing, its
    // position would be -1 and the comparison would fail.
    QVERIFY2(deleted >= 0 && deleted < continued, qPrintable(delegate.output));
    QVERIFY(debugger.isProgramRunning());
    // The second toggle emptied the project's entry, and the number that came later didn't bring
    // it back.
    QVERIFY(debugger.project->fileAtPath(bytes(file.toUtf8()))->breakpoints.isEmpty());
    debugger.kill();
}

// No print command: every stop brings the stack and the variables by itself, without
// filling the output with them; the program's end and a kill empty both.
void DebuggerTest::realPanesFollowEveryStop()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(fixtureExecutable);
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./fixture_main.cpp"),
                                               lineOf("@return"));
    debugger.start();
    debugger.run();

    // doubled exists just in compute, so finding it shows that the variables of the stopped frame
    // came without a request.
    CX_TRY_VERIFY_WITH_TIMEOUT(findNode(delegate.lastVariables(), "doubled"), toolTimeout);
    // compute is called with 1, so doubled is 2.
    QCOMPARE(*findNode(delegate.lastVariables(), "doubled")->value, QByteArray("2"));
    CX_TRY_VERIFY_WITH_TIMEOUT(
        stackText(delegate.lastStack())
            .startsWith(QStringLiteral("fixture_main.cpp:%1;fixture_main.cpp:%2")
                            .arg(lineOf("@return"))
                            .arg(lineOf("@call"))),
        toolTimeout);
    // Entry 1 is the caller, by its function name as well as by its line.
    QCOMPARE(delegate.lastStack()->at(1)->functionName, QStringLiteral("main"));
    // Whatever the refresh wrote has been read.
    QVERIFY(lldbHasAnswered(debugger, delegate, "stop shown"));
    // The commands behind the refresh were sent but must not appear in the output the user sees.
    QVERIFY(!delegate.output.contains(QLatin1String("(lldb) thread backtrace")));
    QVERIFY(!delegate.output.contains(QLatin1String("(lldb) fr var")));
    // The stop shows once; the backtrace that follows it is not shown.
    QCOMPARE(delegate.output.count(QLatin1String("stop reason = breakpoint 1.1")), 1);
    // One frame line belongs to the stop message itself. A backtrace let through would add more.
    QCOMPARE(delegate.output.count(QLatin1String("frame #")), 1);
    QVERIFY(!delegate.output.contains(QLatin1String("corvex-edit")));
    // A row like this would come from the variables listing, which is kept out of the output too.
    QVERIFY(!delegate.output.contains(QLatin1String("(Inner) inner")));

    debugger.stepOut();
    CX_TRY_VERIFY_WITH_TIMEOUT(findNode(delegate.lastVariables(), "text"), toolTimeout);
    // The list is replaced at the new stop, so the variables of the function just left are gone.
    QVERIFY(!findNode(delegate.lastVariables(), "doubled"));
    CX_TRY_VERIFY_WITH_TIMEOUT(
        stackText(delegate.lastStack())
            .startsWith(QStringLiteral("fixture_main.cpp:%1;").arg(lineOf("@call"))),
        toolTimeout);

    debugger.continueProcess();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("exited with status = 0")),
                               toolTimeout);
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.lastStack() && delegate.lastStack()->vector.empty(),
                               toolTimeout);
    // Empty and not null, which tells the panes to clear themselves.
    QVERIFY(delegate.lastVariables() && delegate.lastVariables()->vector.empty());
    QVERIFY(!debugger.hasProgram());

    debugger.run();
    // The list was empty after the exit, so this has to come from the second run. The breakpoint
    // is still in place there.
    CX_TRY_VERIFY_WITH_TIMEOUT(findNode(delegate.lastVariables(), "doubled"), toolTimeout);
    QVERIFY(debugger.hasProgram());
    debugger.kill();
    // No wait here: the lists are emptied before kill returns.
    QVERIFY(delegate.lastStack() && delegate.lastStack()->vector.empty());
    QVERIFY(delegate.lastVariables() && delegate.lastVariables()->vector.empty());
}

// A caller and a callee with locals of their own: selecting the caller's frame lists its
// variables and reports its line.
void DebuggerTest::realFrameSelection()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(fixtureExecutable);
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./fixture_main.cpp"),
                                               lineOf("@return"));
    debugger.start();
    debugger.run();
    CX_TRY_VERIFY_WITH_TIMEOUT(findNode(delegate.lastVariables(), "doubled"), toolTimeout);
    // Selecting the caller needs a second frame, and the first pieces of a stack may have fewer.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.lastStack() && delegate.lastStack()->vector.size() >= 2,
                               toolTimeout);
    // The number comes from the node, as it is the frame's own index that lldb wants.
    const int caller = delegate.lastStack()->at(1)->frameIndex;
    QCOMPARE(caller, 1);

    // Noted before the selection, since choosing a frame is reported through the same call as a
    // stop.
    const std::size_t stops = delegate.stops.size();
    debugger.selectFrame(caller);
    // text is a variable of main, so it can't come from the list of compute.
    CX_TRY_VERIFY_WITH_TIMEOUT(findNode(delegate.lastVariables(), "text"), toolTimeout);
    QVERIFY(!findNode(delegate.lastVariables(), "doubled"));
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == stops + 1, toolTimeout);
    // The caller's line is the one of the call, 28, and not the line where the program stopped.
    QCOMPARE(delegate.lastStop()->lineNumber, lineOf("@call"));
    QVERIFY(delegate.output.contains(QLatin1String("(lldb) frame select 1")));

    // Print Variables lists the selected frame's variables: the list that comes after its
    // echo (the selection's own listing shows none).
    const int mark = delegate.output.size();
    debugger.printVariables();
    const auto echo = [&] { return delegate.output.indexOf(QLatin1String("(lldb) fr var"), mark); };
    // Taken by the echo, as in the test of the stack. Otherwise the selection's own listing would
    // pass for the answer.
    CX_TRY_VERIFY2_WITH_TIMEOUT(findNode(delegate.lastVariablesAfter(echo()), "r"),
                                qPrintable(delegate.outputSince(mark)), toolTimeout);
    QVERIFY(!findNode(delegate.lastVariables(), "doubled"));

    // Back to the innermost frame. Its variables and its line have to return together, so the line
    // is checked without a wait of its own.
    debugger.selectFrame(0);
    CX_TRY_VERIFY_WITH_TIMEOUT(findNode(delegate.lastVariables(), "doubled"), toolTimeout);
    QCOMPARE(delegate.lastStop()->lineNumber, lineOf("@return"));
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
    // The first stop is in main at the call, which is where stepping into compute starts.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 1, toolTimeout);
    QVERIFY(delegate.output.contains(QLatin1String("stop reason = breakpoint")));

    // The stop is reported once its frame line is read, after the lines before it.
    int mark = delegate.output.size();
    debugger.stepIn();
    // Counting stops ties each wait to its own step, whatever text earlier steps left in the
    // output.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 2, toolTimeout);
    QVERIFY(delegate.outputSince(mark).contains(QLatin1String("stop reason = step in")));
    // The argument is shown with its value, so the step went into the call with s.a equal to 1.
    QVERIFY(delegate.outputSince(mark).contains(QLatin1String("compute(n=1)")));

    mark = delegate.output.size();
    // Goes from the first line of compute to the next one, which is @return.
    debugger.stepOver();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 3, toolTimeout);
    QVERIFY(delegate.outputSince(mark).contains(QLatin1String("stop reason = step over")));
    QVERIFY(delegate.outputSince(mark).contains(
        QStringLiteral("fixture_main.cpp:%1").arg(lineOf("@return"))));

    mark = delegate.output.size();
    debugger.continueProcess();
    CX_TRY_VERIFY_WITH_TIMEOUT(
        delegate.outputSince(mark).contains(QLatin1String("exited with status = 0")), toolTimeout);
    // The program's own output comes through its terminal, on a line of its own. The
    // terminal and lldb are two channels: lldb may say the program exited before its last
    // words are read.
    CX_TRY_VERIFY2_WITH_TIMEOUT(QRegularExpression(QStringLiteral("(^|\n)3 3 7 a = b\n"))
                                    .match(delegate.outputSince(mark))
                                    .hasMatch(),
                                qPrintable(delegate.outputSince(mark)), toolTimeout);
    debugger.kill();
}

// Remove Breakpoints: the program then runs through without stopping, and Run starts it
// again without lldb asking anything.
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
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("stop reason = breakpoint")),
                               toolTimeout);

    // Works while the program is stopped, and on both sides: in the project and in lldb.
    debugger.removeAllBreakpoints();
    // The project is changed before lldb answers, so its side needs no wait.
    QVERIFY(debugger.project->fileAtPath(bytes("./fixture_main.cpp"))->breakpoints.isEmpty());
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("All breakpoints removed")),
                               toolTimeout);

    const int mark = delegate.output.size();
    debugger.run();
    CX_TRY_VERIFY_WITH_TIMEOUT(
        delegate.outputSince(mark).contains(QLatin1String("exited with status = 0")), toolTimeout);
    // The program was still stopped from the first run, so run first ends it with an explicit
    // command.
    QVERIFY(delegate.outputSince(mark).contains(QLatin1String("(lldb) process kill\n")));
    QVERIFY(!delegate.outputSince(mark).contains(QLatin1String("stop reason = breakpoint")));
    // Nothing was left in the project to send, so a breakpoint can't come back with the new run.
    QVERIFY(!delegate.outputSince(mark).contains(QLatin1String("(lldb) breakpoint set")));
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
    // Chooses a kind of print before the stop, to show that the stop is recognised whichever
    // parser is active.
    debugger.printVariables();
    debugger.run();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 1, toolTimeout);
    const QString source = fixtureDirectory + QStringLiteral("/fixture_main.cpp");
    auto stop = delegate.stops.back();
    QCOMPARE(*stop->filePath, QByteArray("fixture_main.cpp"));
    QCOMPARE(stop->lineNumber, lineOf("@return"));
    QVERIFY(!stop->absoluteFilePath().isEmpty());
    QCOMPARE(stop->absoluteFilePath(), source);

    debugger.stepOver();
    // The mark is cleared within the call. An editor thus shows no old line while the program
    // moves.
    QCOMPARE(delegate.events, QStringLiteral("stop;resume;"));
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 2, toolTimeout);
    QCOMPARE(delegate.stops.back()->lineNumber, lineOf("@return") + 1);

    // Changes the kind of print just before going on, which must not disturb how the exit is read.
    debugger.printStack();
    debugger.continueProcess();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("exited with status = 0")),
                               toolTimeout);
    // The exit adds nothing of its own, because continuing had already cleared the mark.
    QCOMPARE(delegate.events, QStringLiteral("stop;resume;stop;resume;"));

    // Run again and kill while stopped: the kill clears the mark.
    debugger.run();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 3, toolTimeout);
    debugger.kill();
    // Checked directly after the kill, so the last resume has to be reported before kill returns.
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
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 1, toolTimeout);
    QCOMPARE(delegate.stops.back()->lineNumber, lineOf("@call"));

    // This one was set by run, so lldb knows it and it has to be deleted there by its number.
    debugger.toogleBreakpointForFilePathAtLine(file, lineOf("@return"));
    debugger.toogleBreakpointForFilePathAtLine(file, lineOf("@print"));
    CX_TRY_VERIFY_WITH_TIMEOUT(
        delegate.output.contains(
            QStringLiteral("(lldb) breakpoint set --file \"%1/fixture_main.cpp\" --line  %2\n")
                .arg(fixtureDirectory)
                .arg(lineOf("@print"))),
        toolTimeout);
    // The removal was asked for before the new breakpoint, whose echo has been seen, so the echo
    // of the delete has to be there already.
    QVERIFY(QRegularExpression(QStringLiteral("\\(lldb\\) breakpoint delete [0-9]+\\n"))
                .match(delegate.output)
                .hasMatch());

    debugger.continueProcess();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 2, toolTimeout);
    QCOMPARE(delegate.stops.back()->lineNumber, lineOf("@print"));
    // A copy of the map as it is now. The project has to agree with what lldb did.
    const auto breakpoints = debugger.project->fileAtPath(bytes(file.toUtf8()))->breakpoints;
    QVERIFY(!breakpoints.contains(lineOf("@return")));
    QVERIFY(breakpoints.contains(lineOf("@print")));
    debugger.kill();
}

// Toggled while the program runs: the change holds at once, with no stop shown for it.
void DebuggerTest::realLiveBreakpointsWhileRunning()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(loopExecutable);
    debugger.start();
    debugger.run();
    // The blank after the number keeps "tick 3 " from matching "tick 30". Seeing it means that the
    // loop is going.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("tick 3 ")), toolTimeout);
    QVERIFY(debugger.isProgramRunning());

    // A loop passing the line every 50 ms stops there.
    const QString file = QStringLiteral("./loop.cpp");
    const int loopLine = lineIn(loopSource, "@loop");
    debugger.toogleBreakpointForFilePathAtLine(file, loopLine);
    CX_TRY_VERIFY_WITH_TIMEOUT(!delegate.stops.empty(), toolTimeout);
    QCOMPARE(delegate.lastStop()->lineNumber, loopLine);
    // One stop and nothing else. A short halt needed to set the breakpoint would have to stay out
    // of this string.
    QCOMPARE(delegate.events, QStringLiteral("stop;"));
    QVERIFY(delegate.output.contains(QLatin1String("stop reason = breakpoint 1.1")));

    // Off while stopped: the program runs on.
    debugger.toogleBreakpointForFilePathAtLine(file, loopLine);
    debugger.continueProcess();
    // Taken after the continue, so the ticks counted next are from the time after it.
    int mark = delegate.output.size();
    // Each tick passes the line of the removed breakpoint once, so five of them show that it no
    // longer stops the program.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.outputSince(mark).count(QLatin1String("tick ")) >= 5,
                               toolTimeout);
    QCOMPARE(delegate.stops.size(), std::size_t(1));

    // On while running, in a callee that runs for each line typed: once lldb has placed the
    // breakpoint, the next line stops there.
    const int heardLine = lineIn(loopSource, "@heard");
    // lldb's answer names the function it put the breakpoint in. The echo of the command alone
    // would not show that it is placed.
    const QRegularExpression placed(QStringLiteral("Breakpoint [0-9]+: where = loop`heard"));
    mark = delegate.output.size();
    debugger.toogleBreakpointForFilePathAtLine(file, heardLine);
    // Typing earlier could let the line pass before the breakpoint is there, and the program would
    // not stop.
    CX_TRY_VERIFY2_WITH_TIMEOUT(placed.match(delegate.outputSince(mark)).hasMatch(),
                                qPrintable(delegate.outputSince(mark)), toolTimeout);
    QVERIFY(debugger.writeProgramInput("first\n"));
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 2, toolTimeout);
    QCOMPARE(delegate.lastStop()->lineNumber, heardLine);
    // The stop is before the print in that line is carried out, so its text can't be there yet.
    QVERIFY(!delegate.output.contains(QLatin1String("heard first")));

    // Remove Breakpoints while running: no stop any more.
    mark = delegate.output.size();
    debugger.continueProcess();
    // Two more ticks show that the program has left the stop and runs, which the removal below
    // needs.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.outputSince(mark).count(QLatin1String("tick ")) >= 2,
                               toolTimeout);
    QVERIFY(debugger.isProgramRunning());
    mark = delegate.output.size();
    debugger.removeAllBreakpoints();
    CX_TRY_VERIFY_WITH_TIMEOUT(
        delegate.outputSince(mark).contains(QLatin1String("All breakpoints removed")), toolTimeout);
    // This line goes through the same function as before, so it would stop if the breakpoint had
    // stayed.
    QVERIFY(debugger.writeProgramInput("second\n"));
    // The line passed the breakpoint's place, and the loop goes on.
    const auto ticksAfterSecond = [&] {
        // Counts just the ticks behind the program's answer. Until the answer is there the count
        // is zero.
        const int heard = delegate.output.indexOf(QLatin1String("heard second\n"));
        return heard < 0 ? 0 : delegate.output.mid(heard).count(QLatin1String("tick "));
    };
    CX_TRY_VERIFY2_WITH_TIMEOUT(ticksAfterSecond() >= 2, qPrintable(delegate.outputSince(mark)),
                                toolTimeout);
    // Still the two stops from before, so neither the removal nor the second line caused another.
    QCOMPARE(delegate.stops.size(), std::size_t(2));
    debugger.kill();
}

// Interrupt stops the running program, here inside the C library where it waits for input:
// the stop shows the innermost frame of the project's own, the stack lists every frame, and
// the variables are that frame's.
void DebuggerTest::realInterrupt()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(inputExecutable);
    debugger.start();
    debugger.interrupt(); // nothing runs yet
    // The interrupt before this line had no program to stop. The count of echoed interrupts
    // further down shows that it was not sent.
    debugger.run();
    // The program prints this just before it starts to read, so the interrupt finds it waiting for
    // input.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("ready\n")), toolTimeout);

    debugger.interrupt();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.lastStop(), toolTimeout);
    const auto stop = delegate.lastStop();
    QCOMPARE(stop->absoluteFilePath(), fixtureDirectory + QStringLiteral("/input.cpp"));
    // The line of the getline call. The program is really stopped deeper, inside the library.
    QCOMPARE(stop->lineNumber, lineIn(inputSource, "@read"));
    // Two interrupts were asked for so far, and one command went out.
    QCOMPARE(delegate.output.count(QLatin1String("(lldb) process interrupt")), 1);

    CX_TRY_VERIFY_WITH_TIMEOUT(findNode(delegate.lastVariables(), "line"), toolTimeout);
    const auto stack = delegate.lastStack();
    QVERIFY(stack);
    // Counts the frames that belong to the project's source. main is the one function there, so
    // one is expected.
    int projectFrames = 0;
    for (const auto &frame : stack->vector)
        projectFrames += frame->location.filePath.endsWith(QLatin1String("/input.cpp")) ? 1 : 0;
    QCOMPARE(projectFrames, 1);
    // More than two frames: the stack is not reduced to the part that has project source.
    QVERIFY2(stack->vector.size() > 2, qPrintable(stackText(stack)));
    // The innermost frame stays at the top of the list, although the place shown is that of a
    // frame further out.
    QVERIFY(stack->at(0)->location.filePath != stop->location.filePath);

    // lldb's current frame is the one shown.
    debugger.printVariables();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("(std::string) line = ")),
                               toolTimeout);

    debugger.continueProcess();
    // Taken before the line is typed, so its answer is sure to come behind it.
    const int mark = delegate.output.size();
    QVERIFY(debugger.writeProgramInput("more\n"));
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.outputSince(mark).contains(QLatin1String("got [more]")),
                               toolTimeout);
    // The program has just answered and goes back to reading, so a second interrupt has to work
    // like the first.
    const std::size_t stops = delegate.stops.size();
    debugger.interrupt();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() > stops, toolTimeout);
    debugger.kill();
}

// The program reads its own terminal: typed lines reach it and not lldb, lldb's commands
// still work, and closing the input ends its reading.
void DebuggerTest::realProgramInput()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(inputExecutable);
    // There is no program yet, so the text is refused and the caller learns of it.
    QVERIFY(!debugger.writeProgramInput("too early\n"));
    debugger.start();
    debugger.run();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("ready\n")), toolTimeout);

    QVERIFY(debugger.writeProgramInput("hello world\n"));
    // The blank inside the brackets and the bracket right after the text show that the line
    // arrived whole and without its line end.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("got [hello world]\n")),
                               toolTimeout);
    // A command goes to lldb while the program reads. The two inputs are separate, so neither
    // takes the other's text.
    debugger.sendCommand(bytes("process status"));
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("(lldb) process status\n")),
                               toolTimeout);
    CX_TRY_VERIFY2_WITH_TIMEOUT(QRegularExpression(QStringLiteral("Process [0-9]+ is running"))
                                    .match(delegate.output)
                                    .hasMatch(),
                                qPrintable(delegate.output), toolTimeout);
    QVERIFY(debugger.writeProgramInput("second\n"));
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("got [second]\n")),
                               toolTimeout);
    // Nothing typed for the program was echoed or read as an lldb command.
    QCOMPARE(delegate.output.count(QLatin1String("hello world")), 1);
    // A typed line that reached lldb would be answered with an error, since it is no command.
    QVERIFY(!delegate.output.contains(QLatin1String("error:")));

    // Ends the program's input and not the debugger's. The program then leaves its loop and exits
    // by itself.
    QVERIFY(debugger.closeProgramInput());
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("end of input\n")),
                               toolTimeout);
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.output.contains(QLatin1String("exited with status = 0")),
                               toolTimeout);
    // The end empties the panes once lldb's line of it is whole.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.lastStack() && delegate.lastStack()->vector.empty(),
                               toolTimeout);
    QVERIFY(!debugger.hasProgram());
    // The terminal may still be there, but no program reads from it, so writing is refused again.
    QVERIFY(!debugger.writeProgramInput("late\n"));

    // Run again: the new program reads again.
    const int mark = delegate.output.size();
    // The input was closed in the first run, so this also shows that a new run opens it again.
    debugger.run();
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.outputSince(mark).contains(QLatin1String("ready\n")),
                               toolTimeout);
    QVERIFY(debugger.writeProgramInput("third\n"));
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.outputSince(mark).contains(QLatin1String("got [third]")),
                               toolTimeout);
    debugger.kill();
}

// A vector of 10000 ints: lldb lists 256; a last row says how many more, and lists the
// next ones on request.
void DebuggerTest::realLargeContainer()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(bigExecutable);
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./big.cpp"),
                                               lineIn(bigSource, "@return"));
    debugger.start();
    debugger.run();
    const QString more = QString::fromUtf8("… 9744 more");
    // Each piece of the reply gives a list, so the wait is for the row that closes the vector.
    CX_TRY_VERIFY_WITH_TIMEOUT(variableRows(delegate.lastVariables()).contains(more), toolTimeout);
    QStringList rows = variableRows(delegate.lastVariables());
    QCOMPARE(rows.value(0), QStringLiteral("v size=10000 {"));
    // Row 0 is v itself, so element i stands at row i + 1: element 255 is at row 256 and has the
    // value 765.
    QCOMPARE(rows.value(256), QStringLiteral("[255] 765"));
    QCOMPARE(rows.value(257), more);

    // The next 256, under the root row, and what is left. Each piece of the reply comes as a
    // list that already ends with that row: the whole list is awaited.
    const auto moreRow = delegate.lastVariables()->at(257);
    // The row of hidden children is used like a variable. It knows the path v and the first index,
    // 256.
    debugger.printVariable(moreRow);
    QStringList expected{QStringLiteral("/ (go to root)")};
    // These rows are asked for one by one and carry the whole path, "v[256]" instead of "[256]".
    for (int i = 256; i < 512; ++i)
        expected << QStringLiteral("v[%1] %2").arg(i).arg(i * 3);
    // 10000 less the 512 seen so far leaves 9488.
    expected << QString::fromUtf8("… 9488 more");
    CX_TRY_VERIFY2_WITH_TIMEOUT(variableRows(delegate.lastVariables()) == expected,
                                qPrintable(variableRows(delegate.lastVariables()).join('\n')),
                                toolTimeout);
    rows = variableRows(delegate.lastVariables());
    // The up row, 256 elements and the row for the rest, 258 together.
    QCOMPARE(rows.size(), 1 + 256 + 1);
    QCOMPARE(rows.value(0), QStringLiteral("/ (go to root)"));
    QCOMPARE(rows.value(1), QStringLiteral("v[256] 768"));
    QCOMPARE(rows.value(256), QStringLiteral("v[511] 1533"));

    // Asks again from the new last row, which has to have moved on to index 512.
    debugger.printVariable(delegate.lastVariables()->vector.back());
    expected = QStringList{QStringLiteral("/ (go to root)")};
    for (int i = 512; i < 768; ++i)
        expected << QStringLiteral("v[%1] %2").arg(i).arg(i * 3);
    // 768 are seen now, which leaves 9232. The count keeps to the whole vector and not to the last
    // part.
    expected << QString::fromUtf8("… 9232 more");
    CX_TRY_VERIFY2_WITH_TIMEOUT(variableRows(delegate.lastVariables()) == expected,
                                qPrintable(variableRows(delegate.lastVariables()).join('\n')),
                                toolTimeout);
    QCOMPARE(variableRows(delegate.lastVariables()).value(1), QStringLiteral("v[512] 1536"));

    // The members of v end with the same row.
    debugger.printVariables();
    CX_TRY_VERIFY_WITH_TIMEOUT(variableRows(delegate.lastVariables()).value(0) ==
                                   QStringLiteral("v size=10000 {"),
                               toolTimeout);
    // The first row is v, so this asks for its members, a different way to the same elements.
    debugger.printVariable(delegate.lastVariables()->at(0));
    // Both conditions are needed. The frame's list already has the row for the rest, and a first
    // piece already has the up row.
    CX_TRY_VERIFY_WITH_TIMEOUT(variableRows(delegate.lastVariables()).value(0) ==
                                       QStringLiteral("/ (go to root)") &&
                                   variableRows(delegate.lastVariables()).contains(more),
                               toolTimeout);
    QCOMPARE(variableRows(delegate.lastVariables()).constLast(), more);
    debugger.kill();
}

// Run while the program is there kills it first: no lldb question is left unanswered, and
// the next command works.
void DebuggerTest::realRestart()
{
    CXDebugger debugger;
    RecordingDelegate delegate;
    debugger.delegate = &delegate;
    debugger.project = makeProject(fixtureExecutable);
    debugger.toogleBreakpointForFilePathAtLine(QStringLiteral("./fixture_main.cpp"),
                                               lineOf("@return"));
    debugger.start();
    debugger.run();
    // The program is stopped and still there, which is the state the second run has to deal with.
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 1, toolTimeout);
    // lldb's event thread may report the stop before the launch command its launch.
    CX_TRY_VERIFY_WITH_TIMEOUT(launchedPid(delegate) > 0, toolTimeout);
    const qint64 first = launchedPid(delegate);
    // A process number can be given out again after the process has ended. The number together
    // with the start time names one process for certain.
    const qint64 firstStart = processStartTime(first);
    QVERIFY(processRunning(first, firstStart));
    QVERIFY(debugger.hasProgram());

    const int mark = delegate.output.size();
    debugger.run();
    // Searched from the mark, so the launch message of the first program can't be found again.
    CX_TRY_VERIFY_WITH_TIMEOUT(launchedPid(delegate, mark) > 0, toolTimeout);
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.stops.size() == 2, toolTimeout);
    // A new process and not the first one continued.
    QVERIFY(launchedPid(delegate, mark) != first);
    // lldb kills the first program before it launches the second.
    QVERIFY(!processRunning(first, firstStart));
    const QString since = delegate.outputSince(mark);
    QVERIFY(since.indexOf(QLatin1String("(lldb) process kill\n")) <
            since.indexOf(QLatin1String("(lldb) process launch")));
    // lldb keeps its breakpoints: none is set twice.
    QVERIFY(!since.contains(QLatin1String("(lldb) breakpoint set")));
    // The breakpoint that lldb kept stops the second program at the same line.
    QCOMPARE(delegate.lastStop()->lineNumber, lineOf("@return"));

    // A sum whose answer is known. If lldb were still asking whether to kill the program, this
    // text would be taken as the reply and no 42 would come.
    debugger.sendCommand(bytes("p 20 + 22"));
    CX_TRY_VERIFY_WITH_TIMEOUT(delegate.outputSince(mark).contains(QLatin1String(" = 42")),
                               toolTimeout);
    debugger.kill();
}

void DebuggerTest::realKillLeavesNothingBehind_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("how");

    // Stopped and running are separate cases, since a running program has to be ended without a
    // stop first. The last two rows reach the same end by the destructor and by a new start.
    QTest::newRow("kill, program stopped") << true << "kill";
    QTest::newRow("kill, program running") << false << "kill";
    QTest::newRow("destroy, program running") << false << "destroy";
    QTest::newRow("start again, program running") << false << "restart";
}

void DebuggerTest::realKillLeavesNothingBehind()
{
    QFETCH(bool, stopped);
    QFETCH(QString, how);

    // Held by pointer, so that one row can destroy it in the middle of the test while the delegate
    // is still there.
    auto debugger = std::make_unique<CXDebugger>();
    RecordingDelegate delegate;
    debugger->delegate = &delegate;
    // The running cases use the program that ignores the hang-up signal, so losing its terminal
    // isn't enough to end it.
    debugger->project = makeProject(stopped ? fixtureExecutable : spinnerExecutable);
    if (stopped)
        debugger->toogleBreakpointForFilePathAtLine(QStringLiteral("./fixture_main.cpp"),
                                                    lineOf("@return"));
    debugger->start();
    debugger->run();
    // The process number is needed below, and a stop may be reported before the launch message.
    CX_TRY_VERIFY_WITH_TIMEOUT(launchedPid(delegate) > 0, toolTimeout);
    if (stopped)
        CX_TRY_VERIFY_WITH_TIMEOUT(delegate.lastStop(), toolTimeout);

    const qint64 program = launchedPid(delegate);
    // The program's parent is a process of its own, started by lldb, and the check below makes
    // sure that it is not lldb itself. It has to disappear too.
    const qint64 server = processParent(program);
    // Asked from the process object while it exists. After the kill there is no object left to
    // ask.
    const qint64 lldb = debugger->process->programProcessId();
    QVERIFY(server > 0 && server != lldb);
    // Known by their start times: a number given to a new process since is not theirs.
    const qint64 programStart = processStartTime(program);
    const qint64 serverStart = processStartTime(server);
    const qint64 lldbStart = processStartTime(lldb);
    // All three have to be alive now, or finding them gone later would prove nothing.
    QVERIFY(processRunning(program, programStart));
    QVERIFY(processRunning(server, serverStart));
    QVERIFY(processRunning(lldb, lldbStart));

    if (how == QLatin1String("kill")) {
        debugger->kill();
        // Both the process and the terminal are let go within the call.
        QVERIFY(!debugger->process);
        QVERIFY(debugger->programTerminalPath().isEmpty());
    } else if (how == QLatin1String("destroy")) {
        // Runs the destructor. The pointer is null afterwards, which the end of the test takes
        // into account.
        debugger.reset();
    } else {
        // Emptied so that the message awaited below has to come from the new lldb, as the old one
        // wrote the same text.
        delegate.output.clear();
        // No kill before it: start itself has to end the session that is still there.
        debugger->start();
        QVERIFY(debugger->process);
        CX_TRY_VERIFY_WITH_TIMEOUT(
            delegate.output.contains(QLatin1String("Current executable set to")), toolTimeout);
    }

    // Each way waits for the guard, which ends once it has reaped every descendant.
    QVERIFY(!processRunning(program, programStart));
    // The three checks have no wait, so the processes must be gone when kill, the destructor or
    // start returns.
    QVERIFY(!processRunning(server, serverStart));
    QVERIFY(!processRunning(lldb, lldbStart));
    // Ends the lldb that the restart row began. After a kill this does nothing, and after the
    // destruction there is no object.
    if (debugger)
        debugger->kill();
}

// Makes the main function with an event loop but without a display, which the process and terminal
// signals need. The generated file is included below because the class with Q_OBJECT is declared
// in this source file and not in a header.
QTEST_GUILESS_MAIN(DebuggerTest)
#include "tst_debugger.moc"

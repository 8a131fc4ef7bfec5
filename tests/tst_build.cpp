/*
 * Runs a CMake build service against real tools: the slots write small projects into temporary
 * directories, start a build, clean or run through the service, and compare what a recording
 * delegate collected. Control stays in the Qt event loop, so a slot starts the work, waits for a
 * counter or a line of output to change, and then checks files, process ids and text. Helpers
 * above the test class write the fixtures, read /proc and hold the environment. initTestCase comes
 * first because it builds the two projects that later slots reuse. Table-driven slots cover the
 * state machine, the log parsers and the memory trend without a project on disk.
 */
#include "cxbuildprogress.h"
#include "cxcmakefileapi.h"
#include "cxdiagnosticsservice.h"
#include "cxdistcclog.h"
#include "cxforwardstatemachine.h"
#include "cxguardedprocess.h"
#include "cxmemorytrend.h"
#include "cxprocessmonitorthread.h"
#include "cxproject.h"
#include "cxprojectbuilderservice.h"
#include "cxprojectpaths.h"
#include "cxstate.h"
#include "testtrace.h"
#include "testwait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <iostream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A real cmake and build of a fixture on a loaded two-core machine: generous, never a
// synchronisation by itself. Each wait waits once, so the test's ctest limit is three times
// the longest of them.
const int toolTimeout = 90000;
// A SIGKILLed process is gone almost at once; a monitor reads first after five seconds.
const int stopTimeout = 30000;

// Encodes to UTF-8 into a new array per call, so two fields filled from the same text do not share
// storage. The tests read such fields back with QString::fromUtf8, which keeps the round trip
// exact for paths with other than ASCII characters.
std::shared_ptr<QByteArray> bytes(const QString &text)
{
    return std::make_shared<QByteArray>(text.toUtf8());
}

// Creates the missing parent directories and replaces an existing file. False means that the file
// could not be opened or took fewer bytes than given; a parent directory that could not be made
// shows up as a failed open. executable adds the owner's execute bit to whatever permissions the
// file got when it was created.
bool writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (file.write(content) != content.size())
        return false;
    // write() may have left the bytes in QFile's buffer, so the close brings them to disk before
    // the mode is changed and before a caller starts the script.
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return true;
}

// The flags target belongs to ALL and has no output file, so it runs again on each build, even
// when hello is up to date. It prints the MAKEFLAGS that reach a recipe, in brackets so that a
// regular expression can cut the value out. VERBATIM has CMake escape the dollar sign, which
// leaves the expansion to sh.
const QByteArray helloCMakeLists = "cmake_minimum_required(VERSION 3.16)\n"
                                   "project(Fixture CXX)\n"
                                   "add_executable(hello main.cpp)\n"
                                   "add_custom_target(flags ALL COMMAND sh -c "
                                   "\"echo make-flags=[$MAKEFLAGS]\" VERBATIM)\n";
const QByteArray helloMain = "#include <cstdio>\n"
                             "int main() { std::puts(\"Hello from the fixture\"); return 0; }\n";

// Starts a child of its own, prints that child's id and waits for it.
const QByteArray longRunningScript = "#!/bin/sh\n"
                                     "sleep 600 &\n"
                                     "echo \"child $!\"\n"
                                     "wait\n";

// Two programs, one in a subdirectory, and a library. tool prints its working directory, its
// arguments and one variable, and fails with "fail".
bool writeMultiProject(const QString &directory);

// An empty main writes no main.cpp. Projects without a compiled language use that, and so does a
// test that changes CMakeLists.txt and wants the main.cpp already there to stay as it is. The &&
// stops at the first file that could not be written.
bool writeProject(const QString &directory, const QByteArray &cmakeLists, const QByteArray &main)
{
    return writeFile(directory + "/CMakeLists.txt", cmakeLists) &&
           (main.isEmpty() || writeFile(directory + "/main.cpp", main));
}

// tool puts square brackets around each argument, so a value split in two shows as two lines: 'two
// words' must come out as arg=[two words]. With "fail" as first argument it exits with 4;
// otherwise its exit code is core(), which returns 0. other lives in apps, so its program lands in
// the apps directory of the build tree.
bool writeMultiProject(const QString &directory)
{
    return writeProject(directory,
                        "cmake_minimum_required(VERSION 3.16)\n"
                        "project(Multi CXX)\n"
                        "add_library(core STATIC core.cpp)\n"
                        "add_executable(tool main.cpp)\n"
                        "target_link_libraries(tool core)\n"
                        "add_subdirectory(apps)\n",
                        "#include <cstdio>\n#include <cstdlib>\n#include <cstring>\n"
                        "#include <unistd.h>\n"
                        "int core();\n"
                        "int main(int argc, char **argv)\n{\n"
                        "    char cwd[4096];\n"
                        "    std::printf(\"cwd=%s\\n\", getcwd(cwd, sizeof cwd) ? cwd : \"?\");\n"
                        "    for (int i = 1; i < argc; ++i)\n"
                        "        std::printf(\"arg=[%s]\\n\", argv[i]);\n"
                        "    const char *value = std::getenv(\"CORVEX_FIXTURE\");\n"
                        "    std::printf(\"env=[%s]\\n\", value ? value : \"(unset)\");\n"
                        "    return argc > 1 && std::strcmp(argv[1], \"fail\") == 0 ? 4 : core();\n"
                        "}\n") &&
           writeFile(directory + "/core.cpp", "int core() { return 0; }\n") &&
           writeFile(directory + "/apps/CMakeLists.txt", "add_executable(other other.cpp)\n") &&
           writeFile(directory + "/apps/other.cpp",
                     "#include <cstdio>\nint main() { std::puts(\"other ran\"); }\n");
}

// A project of units translation units, each drawing the same kinds of warning.
bool writeUnitsProject(const QString &directory, int units)
{
    // The add_executable call is left open here: the loop appends one source name per unit, and
    // the closing parenthesis is added when the file is written. The declarations and the calls in
    // main grow in step, so the three texts name the same units.
    QByteArray cmake = "cmake_minimum_required(VERSION 3.16)\n"
                       "project(Units CXX)\n"
                       "add_compile_options(-Wall -Wextra)\n"
                       "add_executable(units main.cpp";
    QByteArray main = "int main()\n{\n    int total = 0;\n";
    QByteArray declarations;
    for (int unit = 0; unit < units; ++unit) {
        const QByteArray name = "unit" + QByteArray::number(unit);
        // Under -Wall -Wextra a unit gives two warnings, one for the variable unused and one for
        // the parameter ignored, while main.cpp gives none: six units make twelve. main passes 1
        // to each unit and gets 2 back, so with six units total is 12 and the program exits with
        // 0.
        if (!writeFile(directory + "/" + name + ".cpp",
                       "int " + name +
                           "(int count, int ignored)\n{\n    int unused = count;\n"
                           "    return count + 1;\n}\n"))
            return false;
        cmake += " " + name + ".cpp";
        declarations += "int " + name + "(int, int);\n";
        main += "    total += " + name + "(1, 0);\n";
    }
    return writeFile(directory + "/CMakeLists.txt", cmake + ")\n") &&
           writeFile(directory + "/main.cpp",
                     declarations + main + "    return total > 0 ? 0 : 1;\n}\n");
}

// Appends one list of messages per finished diagnostics run, so lists.size() tells a test which
// run has ended and lists.at(n) lets it compare runs. Equal messages from different units are
// kept, which makes the size of a list the number of issues. output grows over all runs until the
// test clears it.
class IssuesDelegate : public CXDiagnosticsServiceDelegate
{
public:
    void diagnosticsServiceDidGetProcessOutput(CXDiagnosticsService *, QString text) override
    {
        output += text;
    }
    void diagnosticsServiceDidFinishWithIssuesList(
        CXDiagnosticsService *, std::shared_ptr<CXList<CXDiagnosticIssue>> issues) override
    {
        QStringList messages;
        for (const auto &issue : issues->vector)
            messages << QString::fromUtf8(*issue->message);
        // Units compile in parallel, so the order of their messages differs from run to run.
        // Sorted lists compare equal when they hold the same messages, whatever the order.
        messages.sort();
        lists << messages;
    }

    QString output;
    QList<QStringList> lists;
};

// ccache's counters for its cache directory, as "--print-stats" gives them.
QMap<QString, qint64> ccacheStatistics()
{
    // The process inherits the test's environment, so the CCACHE_DIR in force at this moment
    // selects the cache whose counters are read. Call it while the test's EnvironmentOverride is
    // alive, or the user's own cache is counted. If ccache does not finish, the map is empty and a
    // lookup gives 0, so the comparison fails instead of hanging.
    QProcess ccache;
    ccache.start("ccache", {"--print-stats"});
    QMap<QString, qint64> counters;
    if (!ccache.waitForFinished(30000))
        return counters;
    const QList<QByteArray> lines = ccache.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        // Takes lines made of a name, one tab and a number; the empty piece after the last newline
        // has a single field and is passed over.
        if (fields.size() == 2)
            counters.insert(QString::fromUtf8(fields.at(0)), fields.at(1).toLongLong());
    }
    return counters;
}

std::shared_ptr<CXProject> makeProject(const QString &directory)
{
    return std::make_shared<CXProject>(bytes("Fixture"), bytes(directory));
}

// The directory for the Debug build type, which the tests use unless they set another one.
// settingsReachCMake works its path out itself, because there the name follows the build type:
// Release gives cmake-build-release.
QString buildDirectoryOf(const QString &project)
{
    return project + QStringLiteral("/cmake-build-debug");
}

// Hidden entries and broken links are listed too, so nothing can stay behind in a cleaned
// directory unnoticed. The order by name lets a test compare with a literal list. A directory that
// does not exist gives an empty list, which the clean test relies on for its "none yet" row.
QStringList entriesOf(const QString &directory)
{
    return QDir(directory).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// A file that is missing or cannot be read gives an empty array, the same as an empty file. A
// check with contains() then simply fails, and a wait on a log may call this before the log
// exists.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below directory with its bytes, keyed by its path relative to directory;
// subdirectories named in skipped are left out.
QMap<QString, QByteArray> snapshotOf(const QString &directory, const QStringList &skipped = {})
{
    QMap<QString, QByteArray> files;
    // Without FollowSymlinks the iterator does not go through a link to a directory, so a tree
    // that links elsewhere is not read beyond its own files.
    QDirIterator it(directory, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(directory).relativeFilePath(path);
        // The first path component decides: cmake-build-debug/CMakeFiles/a.o is left out when
        // skipped holds cmake-build-debug, while src/cmake-build-debug/a.o is kept. For a file at
        // the top the component is the file's own name.
        if (!skipped.contains(relative.section(QLatin1Char('/'), 0, 0)))
            files.insert(relative, contentsOf(path));
    }
    return files;
}

// A port for a server of the test's own: below the range the system hands out for outgoing
// connections, so only another server's choice can clash with it.
int candidatePort()
{
    // The kernel's file holds two numbers, for example "32768 60999", and the first one is the low
    // end. With it, first is 16384 and the result lies from 16384 to 32767. If the text does not
    // parse, toInt gives 0 and qBound raises it to 2048, so first is 1024. low stays at least 1024
    // above first, so bounded() is not handed an empty range.
    QFile range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 32768;
    if (range.open(QIODevice::ReadOnly))
        low = qBound(2048, range.readAll().simplified().split(' ').value(0).toInt(), 65535);
    const int first = qMax(1024, low - 16384);
    return first + static_cast<int>(QRandomGenerator::global()->bounded(quint32(low - first)));
}

// Starts distccd on a port it binds itself: when the port is taken, distccd says so and
// exits, and another port is tried. The daemon writes its log to log; true once it has
// started serving, with the port in *port.
bool startDistccd(CXGuardedProcess &distccd, const QString &daemon, const QString &log, int *port,
                  QString *failure)
{
    // Twenty attempts with a newly drawn port each. A port in use is the one failure that leads to
    // another attempt; a daemon that does not start, goes silent or dies for another reason ends
    // the loop at once with its log in *failure. On success the daemon is still running and the
    // caller owns stopping it.
    for (int attempt = 0; attempt < 20; ++attempt) {
        *port = candidatePort();
        distccd.setProcessChannelMode(QProcess::MergedChannels);
        // The file is opened again in truncating mode at each start, so the text of an earlier
        // attempt cannot be taken for this one's. Merging the channels brings the daemon's log,
        // which goes to standard error, into the same file.
        distccd.setStandardOutputFile(log);
        distccd.startGuarded(daemon, {"--daemon", "--no-detach", "--allow", "127.0.0.1", "--listen",
                                      "127.0.0.1", "--port", QString::number(*port), "--log-stderr",
                                      "--log-level", "info", "--jobs", "4"});
        if (!distccd.waitForStarted(10000)) {
            *failure = "distccd did not start: " + distccd.errorString();
            return false;
        }
        // It logs that it started serving once it listens and its workers are forked.
        const bool settled = QTest::qWaitFor(
            [&] {
                // Either outcome ends the wait: the daemon has exited, as it does when its port is
                // taken, or it has written its ready line. Without the first condition a taken
                // port would cost the whole thirty seconds per attempt.
                return distccd.state() == QProcess::NotRunning ||
                       contentsOf(log).contains("daemon started");
            },
            30000);
        const QByteArray said = contentsOf(log);
        // Both conditions are needed: a daemon that logged its ready line and then exited does not
        // count as serving.
        if (distccd.state() != QProcess::NotRunning && said.contains("daemon started"))
            return true;
        // Reached with settled false when the daemon still runs but has not said it is ready. It
        // is stopped here, because the caller gets false and has no reason to expect a running
        // process.
        if (!settled || !said.contains("Address already in use")) {
            distccd.stopTreeAndWait();
            *failure = "distccd did not start serving:\n" + QString::fromUtf8(said);
            return false;
        }
        distccd.waitForFinished(stopTimeout); // reaped before the next start
    }
    *failure = "distccd found no free port";
    return false;
}

// A port on 127.0.0.1 that refuses every connection for as long as this lives: bound but
// not listening, and without SO_REUSEADDR, so that no other server can listen on it.
class RefusingPort
{
public:
    // The preferred port if it can be had, another one otherwise.
    explicit RefusingPort(int preferred)
    {
        // The second round binds to port 0, which asks the kernel for a free port. If both rounds
        // fail, socket stays -1 and port() returns 0, so a caller has to check for a positive port
        // before using it.
        for (const int port : {preferred, 0}) {
            socket = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<quint16>(port));
            socklen_t size = sizeof address;
            // getsockname reads back the port really bound: the same number for the preferred
            // port, the kernel's choice for port 0. The address is loopback, so the reservation
            // does not touch other interfaces.
            if (socket >= 0 && ::bind(socket, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
                ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &size) == 0) {
                number = ntohs(address.sin_port);
                return;
            }
            if (socket >= 0)
                ::close(socket);
            // Marks the descriptor as given up. Otherwise the destructor could close a number that
            // the process has since reused for another file.
            socket = -1;
        }
    }
    ~RefusingPort()
    {
        if (socket >= 0)
            ::close(socket);
    }
    // A copy would hold the same descriptor, and the first of the two to be destroyed would
    // release the port while the other still counts on it.
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    int port() const { return number; }

private:
    int socket = -1;
    int number = 0;
};

// Fills in both fields that describe a settled program, the path and its directory, which must
// agree. A test can thus run a script or a helper program that no CMake target describes, and no
// question about the program comes up.
void presetExecutable(const std::shared_ptr<CXProject> &project, const QString &path)
{
    project->executablePath = bytes(path);
    project->executableDirectoryPath = bytes(QFileInfo(path).absolutePath());
}

// What the tests need from one line of /proc/<pid>/stat. The defaults mark a record that was not
// read: state 0 is no process state, and -1 is no start time. A parent of 0 also ends the climb in
// descendantNamed.
struct ProcStat
{
    qint64 pid = 0;
    QString comm;
    char state = 0;
    qint64 parent = 0;
    qint64 started = -1; // clock ticks after boot
};

// Returns false and leaves *stat as it was when the process is gone or the line is too short. A
// process may vanish between being listed and being read, so callers treat false as an ordinary
// result.
bool readStat(qint64 pid, ProcStat *stat)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readAll();
    // The command name stands in parentheses and may itself hold blanks and parentheses, so the
    // first opening and the last closing one bound it: "42 (my (x) y) S 7" gives the name "my (x)
    // y". Splitting the whole line at blanks would shift the later fields.
    const int open = line.indexOf('(');
    const int close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    // Skips the closing parenthesis and the blank, so index 0 is the state, the third field of the
    // line. Index 1 is then field 4, the parent, and index 19 is field 22, the start time; hence
    // the demand for at least 20 fields.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return false;
    stat->pid = pid;
    stat->comm = QString::fromUtf8(line.mid(open + 1, close - open - 1));
    stat->state = fields.at(0).isEmpty() ? char(0) : fields.at(0).at(0);
    stat->parent = fields.at(1).toLongLong();
    stat->started = fields.at(19).toLongLong();
    return true;
}

// A process by its id and its start time: the system gives a freed id to new processes
// (the ids wrap quickly on a busy machine), and such a one is not taken for it.
struct ProcessIdentity
{
    qint64 pid = 0;
    qint64 started = -1;
};

// Take the identity while the process is known to run, since the start time cannot be read once it
// is gone. A process that cannot be read gets -1, and processAlive then answers false even if the
// id comes into use later.
ProcessIdentity identityOf(qint64 pid)
{
    ProcStat stat;
    return pid > 0 && readStat(pid, &stat) ? ProcessIdentity{pid, stat.started}
                                           : ProcessIdentity{pid, -1};
}

// A zombie has finished; only its parent has not collected it yet.
bool processAlive(const ProcessIdentity &process)
{
    // The start time is compared on each call: for an identity of id 4711 started at tick 900, a
    // process 4711 that started at tick 1500 is a different one and the answer is false.
    ProcStat stat;
    return process.pid > 0 && process.started >= 0 && readStat(process.pid, &stat) &&
           stat.started == process.started && stat.state != 'Z' && stat.state != 'X';
}

// A live descendant of root named comm (Ninja runs each command in a group of its own, so
// the process group does not tell); 0 when there is none.
qint64 descendantNamed(qint64 root, const QString &comm)
{
    // Reads all of /proc once and then searches in that picture, so the climb from a process to
    // its ancestors needs no further reads. Processes that end during the scan are simply absent.
    QHash<qint64, ProcStat> all;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        ProcStat stat;
        if (isPid && readStat(pid, &stat))
            all.insert(pid, stat);
    }
    for (const ProcStat &stat : qAsConst(all)) {
        if (stat.comm != comm || stat.state == 'Z' || stat.state == 'X')
            continue;
        // Climbs from the parent upwards, so root itself is not a match. An ancestor absent from
        // the table yields a default record with parent 0, which ends the loop, as does process 1.
        // The picture is not taken in one instant, so reused ids could form a ring; 64 steps bound
        // the climb.
        for (qint64 up = stat.parent, steps = 0; up > 1 && steps < 64;
             up = all.value(up).parent, ++steps)
            if (up == root)
                return stat.pid;
    }
    return 0;
}

// The newline is part of the pattern because output arrives in pieces: after "child 12" the rest
// of "child 1234" may still be on its way, and without the newline the test would take 12 for the
// id. 0 means not there yet, so callers wait for a positive value.
qint64 childPidFrom(const QString &output)
{
    const QRegularExpressionMatch match = QRegularExpression("child (\\d+)\\n").match(output);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// Kills what a failing test left running, so that no process outlives the test; never a
// process that got one of their ids since.
class LeftoverKiller
{
public:
    // QVERIFY and QCOMPARE return from the slot when they fail, so this destructor is what cleans
    // up on that path. The tests declare the object after the service, so it runs before the
    // service is destroyed. After a test that passed, the processes have ended and nothing is
    // sent.
    ~LeftoverKiller()
    {
        for (const ProcessIdentity &process : qAsConst(processes))
            if (processAlive(process))
                ::kill(static_cast<pid_t>(process.pid), SIGKILL);
    }

    QList<ProcessIdentity> processes;
};

// Sets an environment variable for one test and puts the old value back afterwards.
class EnvironmentOverride
{
public:
    // A null value removes the variable, an empty one sets it to nothing. The old state is saved
    // in the initialisers, before the body changes it, and hadValue tells unset from empty. Two
    // overrides of one variable may overlap in a slot: they are destroyed in reverse order, so the
    // first one's saved value comes back last.
    EnvironmentOverride(const char *name, const QByteArray *value)
        : name(name), hadValue(qEnvironmentVariableIsSet(name)), oldValue(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvironmentOverride()
    {
        if (hadValue)
            qputenv(name, oldValue);
        else
            qunsetenv(name);
    }

private:
    // The pointer is kept without copying the text, so the name must outlive the object; the tests
    // pass string literals.
    const char *name;
    bool hadValue;
    QByteArray oldValue;
};

// Collects what the service reports, in the order it comes. The counters run on over several
// builds with one service, so a test waits for finishes to reach 1, then 2, then 3, and clears
// output itself when it wants to look at one build alone. Tests that need memory samples derive
// from it.
class RecordingBuilderDelegate : public CXProjectBuilderServiceDelegate
{
public:
    void projectBuilderServiceDidGetProcessOutput(CXProjectBuilderService *service,
                                                  QString text) override
    {
        QVERIFY(service);
        output += text;
    }
    void projectBuilderServiceDidFinishPerformance(CXProjectBuilderService *service) override
    {
        QVERIFY(service);
        ++finishes;
        // A copy of the text at that moment. Comparing it with the final output shows whether
        // anything was written after the end had been reported.
        outputAtFinish << output;
    }

    void projectBuilderServiceDidReadExecutableMemoryUsage(CXProjectBuilderService *,
                                                           QString reading) override
    {
        memoryReadings << reading;
    }
    void projectBuilderServiceDidEndExecutable(CXProjectBuilderService *) override
    {
        ++executableEnds;
    }
    void projectBuilderServiceDidFailWithMessage(CXProjectBuilderService *,
                                                 QString message) override
    {
        messages << message;
    }
    void projectBuilderServiceDidWait(CXProjectBuilderService *, QString message) override
    {
        // An empty message is recorded as well: the tests read it as the notice that nothing waits
        // any more.
        waits << message;
    }

    QString output;
    QStringList messages;
    QStringList waits;
    int finishes = 0;
    QStringList outputAtFinish; // the output so far, at each finish
    QStringList memoryReadings;
    int executableEnds = 0;
};

// Writes each callback down as text with its nesting depth, so a test compares the order and the
// nesting in one list. The machine's address is kept only to check that callbacks name the right
// machine; it is not followed.
class RecordingMachineDelegate : public CXForwardStateMachineDelegate
{
public:
    void forwardStateMachineDidStartState(std::shared_ptr<CXForwardStateMachine> machine,
                                          std::shared_ptr<CXState> state) override
    {
        // Counted up before the event is written, so a callback from a plain call reads "@1". If
        // the callback runs the machine on, the next start is recorded while this one is still
        // active and reads "@2". The decrement at the end brings depth back to 0 once all have
        // returned.
        ++depth;
        events
            << QStringLiteral("start %1 @%2").arg(QString::fromUtf8(*state->stateName)).arg(depth);
        machines << machine.get();
        if (runOnFromCallback)
            machine->runNextState();
        --depth;
    }
    void forwardStateMachineDidFinish(std::shared_ptr<CXForwardStateMachine> machine) override
    {
        // A finish does not change depth, so it adds one for itself: called from within the third
        // nested start it reads "@4", called from the outside "@1".
        events << QStringLiteral("finish @%1").arg(depth + 1);
        machines << machine.get();
    }

    bool runOnFromCallback = false;
    int depth = 0;
    QStringList events;
    QList<const void *> machines;
};

// Overrides nothing, so the callbacks run the base class's own bodies, and their text on std::cout
// is what the test looks at.
class DefaultMachineDelegate : public CXForwardStateMachineDelegate
{
};

std::shared_ptr<CXForwardStateMachine> makeMachine(const QStringList &names,
                                                   CXForwardStateMachineDelegate *delegate)
{
    // Links the states through nextState in the order of names. The conditional in the loop picks
    // the variable to assign: first in the first round, the previous state's nextState afterwards.
    // The machine gets the head of the list, and each state keeps its successor alive. An empty
    // list of names would give a null first state.
    std::shared_ptr<CXState> first;
    std::shared_ptr<CXState> last;
    for (const QString &name : names) {
        auto state = std::make_shared<CXState>(bytes(name));
        (last ? last->nextState : first) = state;
        last = state;
    }
    return std::make_shared<CXForwardStateMachine>(first, delegate);
}

// Guards captured, which the message handler fills from whichever thread logs while the test reads
// it from its own. A message handler is a plain function without an object, so this state has to
// be global.
QMutex capturedMutex;
QStringList captured;
QtMessageHandler previousHandler = nullptr;

// Keeps the monitor's readings, which arrive from its own thread; passes the rest on.
void captureMappedLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Runs in the thread that logged the message, hence the lock around the append. Lines with
    // this prefix are kept and not printed; the others go on to the handler that was installed
    // before, so failures and other logging still show.
    if (type == QtDebugMsg && message.startsWith(QLatin1String("mapped: "))) {
        QMutexLocker locker(&capturedMutex);
        captured << message;
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}
// Collects the monitor's log lines for as long as it lives.
class MappedLineCapture
{
public:
    MappedLineCapture()
    {
        // The list is emptied before the handler goes in, so a test sees lines from its own
        // capture alone. qInstallMessageHandler returns the handler it replaces, which the
        // destructor puts back.
        QMutexLocker locker(&capturedMutex);
        captured.clear();
        previousHandler = qInstallMessageHandler(captureMappedLines);
    }
    ~MappedLineCapture() { qInstallMessageHandler(previousHandler); }

private:
    // As a member it is constructed before the handler is installed and destroyed after the old
    // handler is back, so it covers the whole capture.
    TraceOn trace;
};
} // namespace

// Qt Test calls a slot once for each row that its _data companion adds, and a failed check ends
// that row alone. Slots that run per row make a temporary directory for themselves, since a fixed
// name would meet the files of the row before. Slots without rows may use a named directory below
// root.
class BuildTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void stateMachineSteps_data();
    void stateMachineSteps();
    void stateMachineRunsOnFromInsideCallbacks();
    void stateMachineDefaultDelegateWritesUnterminatedText();

    void buildConfiguresOnceAndBuilds_data();
    void buildConfiguresOnceAndBuilds();
    void settingsReachCMake_data();
    void settingsReachCMake();
    void cmakeFailureEndsChainAndCleanOnlyEmpties();
    void compileFailureEndsChainAndCleanEmptiesAtOnce_data();
    void compileFailureEndsChainAndCleanEmptiesAtOnce();
    void cleanEmptiesOnlyItsOwnBuildDirectory_data();
    void cleanEmptiesOnlyItsOwnBuildDirectory();
    void inSourceCacheNeitherBreaksNorRedirects();
    void cleanAndBuildConfiguresAfresh();
    void buildAndRun_data();
    void buildAndRun();
    void missingToolEndsChainWithOneLine();
    void runProjectExecutable_data();
    void runProjectExecutable();
    void executableTargetsFromTheReply();
    void resolveExecutable_data();
    void resolveExecutable();
    void aProgramAddedLaterIsOffered();
    void runSettingsReachTheProgram_data();
    void runSettingsReachTheProgram();
    void buildAndRunBuildsTheChosenTargetFirst();

    void killStopsProgramAndWhatItStarted();
    void buildWhileBuildingWaitsItsTurn();
    void destructionLeavesNoProcess();

    void buildProgressOfLine_data();
    void buildProgressOfLine();
    void distccLogSummary_data();
    void distccLogSummary();
    void memoryTrend_data();
    void memoryTrend();

    void cachedRebuildListsTheSameIssues();
    void distccCompilesOnAHostAndFallsBack_data();
    void distccCompilesOnAHostAndFallsBack();
    void memoryGrowthIsSampledAndReported();

    void monitorReportsMappedMemoryAndEndsWithProcess();
    void monitorStopsPromptly();

private:
    // Deleted with everything in it when the test object goes. The directories made below it have
    // distinct names, so one slot does not find the files of another.
    QTemporaryDir root;
    QString shared; // a configured and built copy of the hello fixture
    QString multi;  // a built project of two programs and a library
};

// If a check fails here, Qt Test skips the other slots, which keeps a missing compiler from
// showing up as dozens of unrelated failures. Both shared projects are built with default settings
// and therefore land in cmake-build-debug.
void BuildTest::initTestCase()
{
    QVERIFY(root.isValid());
    shared = root.filePath("shared");
    QVERIFY(writeProject(shared, helloCMakeLists, helloMain));
    // The script sends the signal to its own shell, so the service sees a process that died of
    // SIGSEGV and not an exit code. The ulimit keeps it from leaving a core file in the shared
    // project.
    QVERIFY(writeFile(shared + "/crash.sh", "#!/bin/sh\nulimit -c 0\nkill -SEGV $$\n", true));
    QVERIFY(writeFile(shared + "/fail.sh", "#!/bin/sh\nexit 3\n", true));

    multi = root.filePath("multi");
    QVERIFY(writeMultiProject(multi));

    for (const QString &directory : {shared, multi}) {
        // Declared before the service, so it is destroyed after it: a callback during the
        // service's destruction still finds a live delegate.
        RecordingBuilderDelegate delegate;
        CXProjectBuilderService service;
        service.delegate = &delegate;
        service.project = makeProject(directory);
        service.build();
        CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
        QVERIFY2(service.lastChainSucceeded(), qPrintable(delegate.output));
    }
    QVERIFY(QFileInfo(buildDirectoryOf(shared) + "/hello").isExecutable());
}

void BuildTest::stateMachineSteps_data()
{
    QTest::addColumn<QStringList>("chain");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("events");

    // The first call starts x. The second finds no state after x, reports the finish and clears
    // the current state, so the third begins the chain again.
    QTest::newRow("one state starts, finishes and starts again")
        << QStringList{"x"} << QStringList{"next", "next", "next"}
        << QStringList{"start x @1", "finish @1", "start x @1"};
    // Two calls reach b, the reset drops the position without any callback, and the next call
    // starts a instead of c.
    QTest::newRow("reset on b starts a again")
        << QStringList{"a", "b", "c"} << QStringList{"next", "next", "reset", "next"}
        << QStringList{"start a @1", "start b @1", "start a @1"};
    QTest::newRow("finished machine is reusable")
        << QStringList{"a", "b"} << QStringList{"next", "next", "next", "next"}
        << QStringList{"start a @1", "start b @1", "finish @1", "start a @1"};
}

void BuildTest::stateMachineSteps()
{
    QFETCH(QStringList, chain);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, events);

    RecordingMachineDelegate delegate;
    const auto machine = makeMachine(chain, &delegate);
    // A new machine stands before its first state; the first runNextState starts it.
    QVERIFY(!machine->currentState);
    for (const QString &action : actions) {
        if (action == "reset") {
            machine->reset();
            QVERIFY(!machine->currentState);
        } else {
            machine->runNextState();
        }
    }
    QCOMPARE(delegate.events, events);
    for (const void *reported : qAsConst(delegate.machines))
        QCOMPARE(reported, static_cast<const void *>(machine.get()));
}

void BuildTest::stateMachineRunsOnFromInsideCallbacks()
{
    RecordingMachineDelegate delegate;
    delegate.runOnFromCallback = true;
    const auto machine = makeMachine({"a", "b", "c"}, &delegate);

    machine->runNextState();
    // The callback for a asks for b before it returns, and so on, so the one call above runs the
    // whole chain with the calls stacked in each other. The machine must have moved to the new
    // state before it calls the delegate; otherwise the nested call would start a again without
    // end.
    QCOMPARE(delegate.events, QStringList({"start a @1", "start b @2", "start c @3", "finish @4"}));
    QVERIFY(!machine->currentState);
    QCOMPARE(delegate.depth, 0);
}

void BuildTest::stateMachineDefaultDelegateWritesUnterminatedText()
{
    DefaultMachineDelegate delegate;
    const auto machine = makeMachine({"x"}, &delegate);

    std::ostringstream sink;
    // std::cout is redirected while the two calls run and put back before any check that could
    // return early, because sink dies with the slot and std::cout must not keep a pointer into it.
    std::streambuf *const previous = std::cout.rdbuf(sink.rdbuf());
    machine->runNextState();
    // Taken between the two calls: the second one finishes the chain and clears currentState, and
    // the expected text needs this state's address.
    const std::shared_ptr<CXState> state = machine->currentState;
    machine->runNextState();
    std::cout.rdbuf(previous);

    std::ostringstream machineAddress;
    std::ostringstream stateAddress;
    machineAddress << static_cast<const void *>(machine.get());
    stateAddress << static_cast<const void *>(state.get());
    // The two messages follow each other without a newline or a blank, so the expected text joins
    // them directly. The addresses are printed through the same stream operator as a const void
    // pointer, which keeps the comparison free of assumptions about their length.
    const std::string expected =
        "Unused CXForwardStateMachineDelegate forwardStateMachineDidStartState call " +
        machineAddress.str() + " ; " + stateAddress.str() +
        "Unused CXForwardStateMachineDelegate forwardStateMachineDidFinish call " +
        machineAddress.str();
    QCOMPARE(QString::fromStdString(sink.str()), QString::fromStdString(expected));
    QVERIFY(machineAddress.str().rfind("0x", 0) == 0);
}

void BuildTest::buildConfiguresOnceAndBuilds_data()
{
    QTest::addColumn<bool>("ninja");
    QTest::addColumn<QByteArray>("makeflags"); // the user's; empty: none
    QTest::addColumn<QString>("flags");        // what make sees; empty: not checked

    // On a machine with eight hardware threads this is "-j8 -Otarget", the job count and the
    // grouping of output per target as make passes them on in MAKEFLAGS.
    const QString jobs = QStringLiteral("-j%1 -Otarget").arg(QThread::idealThreadCount());
    if (CXProjectBuilderService::ninjaInstalled())
        QTest::newRow("Ninja") << true << QByteArray() << QString();
    QTest::newRow("Unix Makefiles, every core") << false << QByteArray() << jobs;
    // make passes a single-letter option on without its dash, so "-k" is looked for as "k". This
    // row also stands for the rule that flags set by the user replace the service's own.
    QTest::newRow("Unix Makefiles, the user's MAKEFLAGS")
        << false << QByteArray("-k") << QStringLiteral("k");
}

void BuildTest::buildConfiguresOnceAndBuilds()
{
    QFETCH(bool, ninja);
    QFETCH(QByteArray, makeflags);
    QFETCH(QString, flags);

    QTemporaryDir scratch;
    const QString directory = scratch.filePath("hello");
    QVERIFY(writeProject(directory, helloCMakeLists, helloMain));
    // Rows without a value remove the variable, because the test itself may have been started from
    // make, whose MAKEFLAGS would then reach the build under test and be taken for the user's.
    EnvironmentOverride userMakeflags("MAKEFLAGS", makeflags.isEmpty() ? nullptr : &makeflags);

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory);
    service.project->settings.setUseNinja(ninja);
    QList<std::optional<int>> progress; // nothing: busy; -1: not building
    // Records one entry per change. A run could read none, none, 25, 50, 100, -1: busy twice,
    // three figures, then over.
    connect(&service, &CXProjectBuilderService::buildProgressChanged, this, [&] {
        progress << (service.isBuilding() ? service.buildProgress() : std::optional<int>(-1));
    });

    // build() returns while cmake is still at work. The next two checks therefore see the chain
    // already made current, and the output arrives only once the wait below runs the event loop.
    service.build();
    QCOMPARE(service.currentStateMachine, service.buildStateMachine);
    QVERIFY(service.isBuilding());
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);

    const QString build = buildDirectoryOf(directory);
    const int configured = delegate.output.indexOf("Build files have been written to: " + build);
    const int built =
        delegate.output.indexOf(ninja ? "Linking CXX executable hello" : "Built target hello");
    QVERIFY2(configured >= 0 && built > configured, qPrintable(delegate.output));
    QVERIFY(service.lastChainSucceeded());
    QVERIFY2(
        QRegularExpression("\nBuild finished in \\d+\\.\\d s\n$").match(delegate.output).hasMatch(),
        qPrintable(delegate.output));
    QVERIFY(contentsOf(build + "/CMakeCache.txt")
                .contains("CMAKE_GENERATOR:INTERNAL=" +
                          QByteArray(ninja ? "Ninja" : "Unix Makefiles")));
    if (CXProjectBuilderService::ccacheInstalled())
        QVERIFY(QString::fromUtf8(contentsOf(build + "/CMakeCache.txt"))
                    .contains(QRegularExpression("\nCMAKE_CXX_COMPILER_LAUNCHER:[A-Z]+=ccache\n")));

    // Busy while cmake configures, then the tool's figures up to 100, then gone.
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.first(), std::optional<int>());
    QCOMPARE(progress.last(), std::optional<int>(-1));
    QVERIFY2(progress.contains(std::optional<int>(100)), qPrintable(delegate.output));
    int highest = 0;
    // Leaves out the first and last entries, checked above, skips the busy ones and demands that
    // the figures do not fall. In the run 25, 50, 100 highest moves along with them; a 40 after
    // the 50 would fail.
    for (int i = 1; i + 1 < progress.size(); ++i) {
        if (!progress.at(i))
            continue;
        QVERIFY(*progress.at(i) >= highest);
        highest = *progress.at(i);
    }
    QVERIFY(!service.isBuilding());

    // Out of the source tree: the sources keep their place, and the only new entry is the
    // build directory, which carries the editor's marker and the compile database.
    QCOMPARE(entriesOf(directory),
             QStringList({"CMakeLists.txt", "cmake-build-debug", "main.cpp"}));
    QCOMPARE(service.buildDirectoryPath(), build);
    QVERIFY(QFileInfo(build + "/hello").isExecutable());
    QVERIFY(QFileInfo(build + "/" + CXProjectPaths::buildMarkerFileName()).isFile());
    QVERIFY(QFileInfo(build + "/compile_commands.json").isFile());
    QVERIFY(contentsOf(build + "/CMakeCache.txt").contains("CMAKE_BUILD_TYPE:STRING=Debug"));

    if (!flags.isEmpty()) {
        const QRegularExpressionMatch seen =
            QRegularExpression("\nmake-flags=\\[([^\\]]*)\\]").match(delegate.output);
        QVERIFY2(seen.hasMatch(), qPrintable(delegate.output));
        QVERIFY2(seen.captured(1).contains(flags), qPrintable(seen.captured(1)));
        // With the user's MAKEFLAGS in force neither a job count nor output grouping may have been
        // added, so the user's choice stands alone.
        if (!makeflags.isEmpty())
            QVERIFY2(!seen.captured(1).contains("-O") && !seen.captured(1).contains("-j"),
                     qPrintable(seen.captured(1)));
    }

    // With the same settings, cmake does not run again; the build tool has nothing to do
    // but the always-run custom target.
    delegate.output.clear();
    service.build();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 2, toolTimeout);
    QVERIFY2(!delegate.output.contains("-- Configuring done") &&
                 !delegate.output.contains("Building CXX object") &&
                 delegate.output.contains("Build finished in "),
             qPrintable(delegate.output));

    // Changing the CMake input reconfigures through the build tool itself.
    QVERIFY(writeFile(directory + "/CMakeLists.txt",
                      helloCMakeLists + "message(STATUS \"input changed\")\n"));
    delegate.output.clear();
    service.build();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 3, toolTimeout);
    QVERIFY2(delegate.output.contains("input changed"), qPrintable(delegate.output));
}

void BuildTest::settingsReachCMake_data()
{
    QTest::addColumn<QString>("buildType");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("expected"); // in the output; a failure names its reason

    // Single and double quotes both group words: the text splits into two arguments, and cmake
    // receives GREETING with the blank inside. The project prints both variables in brackets, so a
    // lost or split word would show.
    QTest::newRow("quoted argument stays one") << "Debug"
                                               << "-DGREETING='two words' -DOTHER=\"x y\""
                                               << "greeting=[two words] other=[x y]";
    // OTHER is not given, and CMake expands an unset variable to nothing, hence the empty
    // brackets.
    QTest::newRow("Release in its own directory") << "Release"
                                                  << "-DGREETING=r"
                                                  << "greeting=[r] other=[]";
    QTest::newRow("unclosed quote is refused")
        << "Debug"
        << "-DGREETING='two words"
        << "The CMake arguments in the build settings cannot be used: a single quote is not "
           "closed.\n"
           "Build failed (the CMake arguments cannot be used) after ";
}

void BuildTest::settingsReachCMake()
{
    QFETCH(QString, buildType);
    QFETCH(QString, arguments);
    QFETCH(QString, expected);

    QTemporaryDir scratch;
    const QString directory = scratch.path();
    // With NONE as language cmake looks for no compiler, which keeps the configure step short; the
    // test needs its messages and no program.
    QVERIFY(writeProject(directory,
                         "cmake_minimum_required(VERSION 3.16)\n"
                         "project(Settings NONE)\n"
                         "message(STATUS \"greeting=[${GREETING}] other=[${OTHER}]\")\n"
                         "message(STATUS \"type=[${CMAKE_BUILD_TYPE}]\")\n",
                         QByteArray()));
    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory);
    service.project->settings.setBuildType(buildType);
    service.project->settings.setCMakeArguments(arguments);

    service.build();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    QVERIFY2(delegate.output.contains(expected), qPrintable(delegate.output));
    // Refused before cmake starts: the service has no current chain any more, while the build
    // machine still stands on premake, the step that refused. There is no build directory to look
    // at, so the row ends here.
    if (expected.startsWith("The CMake arguments")) {
        QVERIFY(!service.currentStateMachine);
        QCOMPARE(*service.buildStateMachine->currentState->stateName, QByteArray("premake"));
        return;
    }
    const QString build = directory + "/cmake-build-" + buildType.toLower();
    QCOMPARE(service.buildDirectoryPath(), build);
    QVERIFY2(delegate.output.contains("type=[" + buildType + "]"), qPrintable(delegate.output));
    QVERIFY(QFileInfo(build + "/CMakeCache.txt").isFile());

    // Other settings configure again; so does another generator, in an emptied directory.
    service.project->settings.setCMakeArguments("-DGREETING=changed");
    // Flips the generator: when Ninja is installed and the cache names it, the argument becomes
    // false, otherwise true. Without Ninja on the machine the request for it changes nothing, and
    // the generator stays the same.
    service.project->settings.setUseNinja(
        !(CXProjectBuilderService::ninjaInstalled() &&
          contentsOf(build + "/CMakeCache.txt").contains("Ninja")));
    QVERIFY(writeFile(build + "/stale-file", "x"));
    delegate.output.clear();
    service.build();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 2, toolTimeout);
    QVERIFY2(delegate.output.contains("greeting=[changed]"), qPrintable(delegate.output));
    QVERIFY2(delegate.output.contains("Build finished in "), qPrintable(delegate.output));
    // The planted file tells whether the directory was emptied. With Ninja installed the generator
    // changes and the file must be gone; without it the build reuses the directory and the file
    // stays, although the new arguments still led to another configure.
    QCOMPARE(QFileInfo::exists(build + "/stale-file"), !CXProjectBuilderService::ninjaInstalled());
}

void BuildTest::cmakeFailureEndsChainAndCleanOnlyEmpties()
{
    const QString directory = root.filePath("badcmake");
    QVERIFY(writeProject(directory,
                         "cmake_minimum_required(VERSION 3.16)\n"
                         "message(FATAL_ERROR \"fixture refuses to configure\")\n"
                         "project(Broken NONE)\n",
                         QByteArray()));

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory);

    service.build();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    QVERIFY2(delegate.output.contains("fixture refuses to configure"), qPrintable(delegate.output));
    QVERIFY2(
        QRegularExpression("\nBuild failed \\(cmake exited with code 1\\) after \\d+\\.\\d s\n$")
            .match(delegate.output)
            .hasMatch(),
        qPrintable(delegate.output));
    QVERIFY(!service.isBuilding());
    // make was never started: the last process is still cmake, and the chain ended there.
    QCOMPARE(service.process->programName(), QStringLiteral("cmake"));
    QVERIFY(!service.currentStateMachine);
    QVERIFY(!service.lastChainSucceeded());
    QCOMPARE(*service.buildStateMachine->currentState->stateName, QByteArray("premake"));

    // Clean only empties the directory: the failed chain is over, nothing goes on to make.
    service.clean();
    QCOMPARE(delegate.finishes, 1);
    QVERIFY(!service.isBusy());
    QCOMPARE(service.process->programName(), QStringLiteral("cmake"));
    // The marker survives the cleaning. Without it the next clean would take the directory for the
    // user's own and refuse.
    QCOMPARE(entriesOf(buildDirectoryOf(directory)),
             QStringList{CXProjectPaths::buildMarkerFileName()});
}

void BuildTest::compileFailureEndsChainAndCleanEmptiesAtOnce_data()
{
    QTest::addColumn<bool>("ninja");
    QTest::addColumn<QString>("failure");

    if (CXProjectBuilderService::ninjaInstalled())
        QTest::newRow("Ninja") << true << "Build failed (ninja exited with code 1) after ";
    // GNU make ends with code 2 when a recipe fails, Ninja with 1, so the expected sentence names
    // the tool together with its code.
    QTest::newRow("Unix Makefiles") << false << "Build failed (make exited with code 2) after ";
}

void BuildTest::compileFailureEndsChainAndCleanEmptiesAtOnce()
{
    QFETCH(bool, ninja);
    QFETCH(QString, failure);

    QTemporaryDir scratch;
    const QString directory = scratch.filePath("badcode");
    QVERIFY(writeProject(directory, helloCMakeLists,
                         "int main() { return fixture_undeclared_name; }\n"));

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory);
    service.project->settings.setUseNinja(ninja);

    service.build();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    // The compiler's message keeps its form with either tool.
    QVERIFY2(
        delegate.output.contains(QRegularExpression("\n" + QRegularExpression::escape(directory) +
                                                    "/main\\.cpp:1:\\d+: error: .*"
                                                    "fixture_undeclared_name")),
        qPrintable(delegate.output));
    // The sentence holds parentheses, so it is escaped before it becomes part of the pattern; only
    // the duration is left open. The $ demands that nothing follows it in the output.
    QVERIFY2(QRegularExpression("\n" + QRegularExpression::escape(failure) + "\\d+\\.\\d s\n$")
                 .match(delegate.output)
                 .hasMatch(),
             qPrintable(delegate.output));
    QVERIFY(!service.isBuilding());
    QCOMPARE(*service.buildStateMachine->currentState->stateName, QByteArray("make"));

    // Clean after the failed make runs at once: the chain is over, nothing works there.
    service.clean();
    QCOMPARE(delegate.finishes, 1);
    QVERIFY(!service.isBusy());
    QCOMPARE(entriesOf(buildDirectoryOf(directory)),
             QStringList{CXProjectPaths::buildMarkerFileName()});
    QCOMPARE(entriesOf(directory),
             QStringList({"CMakeLists.txt", "cmake-build-debug", "main.cpp"}));
}

// Crosses what can stand at the build directory's path with whether clean may empty it. The marker
// file is what makes a directory the editor's, and it counts only in a real directory, not behind
// a link.
void BuildTest::cleanEmptiesOnlyItsOwnBuildDirectory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("emptied");

    QTest::newRow("made by the editor") << "own" << true;
    QTest::newRow("the user's, without the marker") << "users" << false;
    QTest::newRow("a link to a directory with a marker") << "link" << false;
    QTest::newRow("none yet") << "none" << false;
}

void BuildTest::cleanEmptiesOnlyItsOwnBuildDirectory()
{
    QFETCH(QString, kind);
    QFETCH(bool, emptied);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString directory = scratch.filePath("project");
    const QString outside = scratch.filePath("outside");
    const QString build = buildDirectoryOf(directory);
    const QString marker = CXProjectPaths::buildMarkerFileName();
    QVERIFY(writeFile(outside + "/precious.txt", "keep me"));
    // What an in-source build leaves, and a hand-written Makefile: all the user's now.
    QVERIFY(writeFile(directory + "/main.cpp", helloMain));
    QVERIFY(writeFile(directory + "/Makefile", "all:\n\techo hand-written\n"));
    QVERIFY(writeFile(directory + "/CMakeCache.txt", "x"));
    QVERIFY(writeFile(directory + "/cmake_install.cmake", "x"));
    QVERIFY(writeFile(directory + "/CMakeFiles/kept", "x"));
    // Here the build directory itself is a link to outside, and the marker lies there. Following
    // the link would delete precious.txt, so both the link and its target must come through
    // unchanged.
    if (kind == "link") {
        QVERIFY(writeFile(outside + "/" + marker, "x"));
        QVERIFY(QFile::link(outside, build));
    } else if (kind != "none") {
        QVERIFY(writeFile(build + "/CMakeCache.txt", "x"));
        QVERIFY(writeFile(build + "/CMakeFiles/deep/object.o", "x"));
        QVERIFY(writeFile(build + "/.hidden", "x"));
        // A link inside goes itself; what it points to stays.
        QVERIFY(QFile::link(outside, build + "/link-out"));
        if (kind == "own")
            QVERIFY(writeFile(build + "/" + marker, "x"));
    }
    // Taken before the clean and compared after it, byte for byte. The build directory is left out
    // of the snapshot because its fate differs by row and is checked separately.
    const QMap<QString, QByteArray> sources = snapshotOf(directory, {"cmake-build-debug"});
    const QStringList buildEntries = entriesOf(build);

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory);

    service.clean();
    QCOMPARE(snapshotOf(directory, {"cmake-build-debug"}), sources);
    QCOMPARE(entriesOf(outside),
             kind == "link" ? QStringList({marker, "precious.txt"}) : QStringList{"precious.txt"});
    // For the "none" row both lists are empty, so this also shows that clean did not create the
    // directory.
    QCOMPARE(entriesOf(build), emptied ? QStringList{marker} : buildEntries);
    QCOMPARE(delegate.finishes, 0);
    QVERIFY(delegate.output.isEmpty());
    // A refusal is explained in one message that names the directory and the missing or unusable
    // marker. The two other rows pass without a word, since there was either nothing to refuse or
    // nothing to do.
    if (kind == "users" || kind == "link") {
        QCOMPARE(delegate.messages.size(), 1);
        QVERIFY2(delegate.messages.first().contains("cmake-build-debug") &&
                     delegate.messages.first().contains(marker),
                 qPrintable(delegate.messages.first()));
    } else {
        QCOMPARE(delegate.messages, QStringList());
    }

    // No project directory: nothing is touched.
    service.project->directoryPath = bytes(QString());
    service.clean();
    QCOMPARE(snapshotOf(directory, {"cmake-build-debug"}), sources);
}

void BuildTest::inSourceCacheNeitherBreaksNorRedirects()
{
    // A tree configured in place by hand, with a cache whose compiler no longer exists.
    const QString directory = root.filePath("insource");
    QVERIFY(writeProject(directory, helloCMakeLists, helloMain));
    QProcess cmake;
    cmake.setWorkingDirectory(directory);
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start("cmake", {"."});
    QVERIFY(cmake.waitForFinished(toolTimeout));
    QVERIFY2(cmake.exitCode() == 0, cmake.readAll().constData());
    // The in-place cache is turned into a trap: it names a compiler that does not exist, so a
    // build that picked it up would fail. The risk is real because cmake, given a path that
    // contains a CMakeCache.txt, takes that path for an existing build tree and works there
    // instead of in the current directory.
    QString cache = QString::fromUtf8(contentsOf(directory + "/CMakeCache.txt"));
    QVERIFY(cache.contains("CMAKE_CXX_COMPILER:FILEPATH="));
    cache.replace(QRegularExpression("CMAKE_CXX_COMPILER:FILEPATH=[^\n]*"),
                  "CMAKE_CXX_COMPILER:FILEPATH=/nonexistent/stale-compiler");
    QVERIFY(writeFile(directory + "/CMakeCache.txt", cache.toUtf8()));
    // Taken after the cache was edited, so the comparison at the end shows that the service left
    // even this stale cache as it was.
    const QMap<QString, QByteArray> sources = snapshotOf(directory);

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory);
    for (int round = 1; round <= 2; ++round) {
        service.build();
        CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, round, toolTimeout);
        QVERIFY2(service.lastChainSucceeded(), qPrintable(delegate.output));
    }
    QVERIFY(QFileInfo(buildDirectoryOf(directory) + "/hello").isExecutable());
    QCOMPARE(snapshotOf(directory, {"cmake-build-debug"}), sources);
    // Said once, whatever the number of builds.
    QCOMPARE(delegate.output.count("CMakeCache.txt is left from an earlier build"), 1);
    QVERIFY2(delegate.output.contains("the old file can be removed"), qPrintable(delegate.output));
}

void BuildTest::cleanAndBuildConfiguresAfresh()
{
    const QString directory = root.filePath("rebuilt");
    const QString build = buildDirectoryOf(directory);
    QVERIFY(writeProject(directory, helloCMakeLists, helloMain));
    // The marker makes the prepared directory one that clean may empty; without it the stale cache
    // would stay and the configure would meet it.
    QVERIFY(writeFile(build + "/" + CXProjectPaths::buildMarkerFileName(), "x"));
    QVERIFY(writeFile(build + "/CMakeFiles/stale-marker", "x"));
    // A stale cache naming a compiler that does not exist would break any configure it reaches.
    QVERIFY(writeFile(build + "/CMakeCache.txt",
                      "CMAKE_CXX_COMPILER:FILEPATH=/nonexistent/stale-compiler\n"));

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory);

    service.cleanAndBuild();
    // Checked right after the call, before the event loop runs: the directory is emptied
    // synchronously, ahead of the configure step that fills it again.
    QVERIFY(!QFileInfo::exists(build + "/CMakeFiles/stale-marker"));
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    // CMake prints this line when it examines the compiler for a new cache, so its presence shows
    // a configure from nothing.
    QVERIFY2(delegate.output.contains("The CXX compiler identification"),
             qPrintable(delegate.output));
    QVERIFY2(delegate.output.contains("Build finished in "), qPrintable(delegate.output));
    QVERIFY(QFileInfo(build + "/hello").isExecutable());
    QVERIFY(service.lastChainSucceeded());
}

// The paths are relative to the shared project, which was built in initTestCase. Expected texts
// begin with a newline, so they match at the start of a line and not inside a longer one.
void BuildTest::buildAndRun_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("program output follows the build")
        << "cmake-build-debug/hello"
        << "\nHello from the fixture\nhello exited with code 0\n"
        << true;
    QTest::newRow("crash fails the run step") << "crash.sh"
                                              << "\ncrash.sh crashed (Segmentation fault)\n"
                                              << false;
    QTest::newRow("exit code fails the run step") << "fail.sh"
                                                  << "\nfail.sh exited with code 3\n"
                                                  << false;
}

void BuildTest::buildAndRun()
{
    QFETCH(QString, executable);
    QFETCH(QString, expected);
    QFETCH(bool, succeeds);

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(shared);
    presetExecutable(service.project, shared + "/" + executable);

    service.buildAndRun();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    const int built = delegate.output.indexOf("\nBuild finished in ");
    const int ran = delegate.output.indexOf(expected);
    QVERIFY2(built >= 0 && ran > built, qPrintable(delegate.output));
    // The chain's last process was the program itself, so the run step was reached. A crash or a
    // non-zero code still reaches this point, and lastChainSucceeded tells the difference.
    QCOMPARE(service.process->programName(), shared + "/" + executable);
    QCOMPARE(service.lastChainSucceeded(), succeeds);
    QVERIFY(!service.currentStateMachine);
}

void BuildTest::missingToolEndsChainWithOneLine()
{
    QTemporaryDir emptyBin;
    QVERIFY(emptyBin.isValid());
    // PATH names one empty directory, so cmake cannot be found. The override lasts until the slot
    // ends and covers both builds below.
    const QByteArray path = emptyBin.path().toUtf8();
    EnvironmentOverride noTools("PATH", &path);
    QTemporaryDir directory;
    QVERIFY(writeProject(directory.path(), helloCMakeLists, helloMain));

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory.path());

    // ^ and $ bind the whole text here, not single lines: the output must consist of one line for
    // the failed start and one summary, with nothing before, between or after.
    const QRegularExpression failed(
        "^Could not start \"cmake\": .+\\n"
        "Build failed \\(cmake could not start\\) after \\d+\\.\\d s\\n$");
    service.build();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    QVERIFY2(failed.match(delegate.output).hasMatch(), qPrintable(delegate.output));
    QCOMPARE(service.process->programName(), QStringLiteral("cmake"));
    QCOMPARE(*service.buildStateMachine->currentState->stateName, QByteArray("premake"));
    QVERIFY(!service.currentStateMachine);

    // The next build retires the process that failed to start, so nothing of it can come
    // after that build's own end: one line and one finish each.
    const QString first = delegate.output;
    delegate.output.clear();
    service.build();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 2, toolTimeout);
    QVERIFY2(failed.match(delegate.output).hasMatch(), qPrintable(delegate.output));
    // Each snapshot was taken when a finish was reported. The second holds only the second build's
    // text because output was cleared in between; had the first process written anything late, it
    // would show up there.
    QCOMPARE(delegate.outputAtFinish, (QStringList{first, delegate.output}));
}

void BuildTest::runProjectExecutable_data()
{
    QTest::addColumn<QString>("executable"); // relative to a fresh directory
    QTest::addColumn<QByteArray>("script");  // empty: the file does not exist
    QTest::addColumn<QString>("expected");   // %1: the executable's directory, %2: its path

    // Without a build directory, the program runs where it is.
    QTest::newRow("blank in the path, run in its directory")
        << "with blank/hello prog" << QByteArray("#!/bin/sh\necho \"ran in $(pwd)\"\n")
        << "ran in %1\nhello prog exited with code 0\n";
    // The euro sign takes three bytes in UTF-8, and the script writes the first one, pauses and
    // then sends the other two. The two reads must go through one decoder that keeps the
    // unfinished character; decoding each read by itself would give replacement characters.
    QTest::newRow("character split between two writes")
        << "split.sh"
        << QByteArray("#!/bin/sh\nprintf '\\342'\nsleep 0.3\nprintf '\\202\\254 euro'\n")
        << QString::fromUtf8("\u20ac euro\nsplit.sh exited with code 0\n");
    QTest::newRow("missing program gets one line")
        << "missing-program" << QByteArray() << "Could not start \"%2\": ";
}

void BuildTest::runProjectExecutable()
{
    QFETCH(QString, executable);
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath(executable);
    if (!script.isEmpty())
        QVERIFY(writeFile(path, script, true));
    // Fills in the row's placeholders, which could not be known before the temporary directory
    // existed.
    expected.replace("%1", QFileInfo(path).absolutePath()).replace("%2", path);

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory.path());
    presetExecutable(service.project, path);

    service.runProjectExecutable();
    // The program's end, reported once its last output and its exit are in.
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.executableEnds, 1, toolTimeout);
    QCOMPARE(service.process->state(), QProcess::NotRunning);
    QVERIFY2(delegate.output.startsWith(expected), qPrintable(delegate.output));
    // Counts lines, so an extra message fails the test. The row for the missing program expects a
    // beginning without a newline, because the reason after the colon comes from the system; qMax
    // turns its 0 into the one line that must be there.
    QCOMPARE(delegate.output.count('\n'), qMax(1, expected.count('\n')));
    // Run makes no chain current, so nothing is reported as finished.
    QCOMPARE(delegate.finishes, 0);
    QVERIFY(!service.currentStateMachine);
}

void BuildTest::executableTargetsFromTheReply()
{
    const auto project = makeProject(multi);
    QList<CXCMakeTarget> targets = CXProjectBuilderService::executableTargetsOf(project);
    // Sorted by name, so that the comparison does not depend on the order in which the targets are
    // returned.
    std::sort(targets.begin(), targets.end(),
              [](const CXCMakeTarget &a, const CXCMakeTarget &b) { return a.name < b.name; });
    const QString build = buildDirectoryOf(multi);
    // The library is no executable; a program in a subdirectory has its path there.
    QCOMPARE(targets,
             (QList<CXCMakeTarget>{{"other", build + "/apps/other"}, {"tool", build + "/tool"}}));
    for (const CXCMakeTarget &target : qAsConst(targets))
        QVERIFY2(QFileInfo(target.artifactPath).isExecutable(), qPrintable(target.artifactPath));

    // Another build type has a directory of its own, not configured yet.
    project->settings.setBuildType("Release");
    QVERIFY(CXProjectBuilderService::executableTargetsOf(project).isEmpty());

    // A reply that is damaged, or that names files outside its directory, gives nothing.
    QTemporaryDir broken;
    const QString reply = broken.filePath(".cmake/api/v1/reply");
    // From reply, the four steps up lead through v1, api and .cmake to the top of the temporary
    // directory, where escape.json is written next. The path therefore names a file that exists
    // but lies outside the reply directory.
    QVERIFY(writeFile(reply + "/index-1.json",
                      "{\"reply\": {\"client-corvex-edit\": {\"codemodel-v2\": "
                      "{\"jsonFile\": \"../../../../escape.json\"}}}}"));
    QVERIFY(writeFile(broken.filePath("escape.json"), "{\"configurations\": []}"));
    QVERIFY(CXCMakeFileApi::executableTargets(broken.path(), "Debug").isEmpty());
    // In CMake's file API the index file whose name sorts last is the current one, so index-2.json
    // takes over from index-1.json, and its broken JSON is what gets read.
    QVERIFY(writeFile(reply + "/index-2.json", "{not json"));
    QVERIFY(CXCMakeFileApi::executableTargets(broken.path(), "Debug").isEmpty());
}

void BuildTest::resolveExecutable_data()
{
    QTest::addColumn<QString>("fixture"); // "multi", "hello", "library", "unbuilt"
    QTest::addColumn<QString>("chosen");  // the settings' run target
    QTest::addColumn<bool>("hideArtifact");
    QTest::addColumn<QString>("dialog");  // "file", "targets" or "" for none
    QTest::addColumn<QString>("answer");  // file or target name; empty cancels
    QTest::addColumn<QString>("program"); // relative to the build directory; empty: none
    QTest::addColumn<QString>("remembered");

    QTest::newRow("the chosen target") << "multi"
                                       << "other" << false << ""
                                       << ""
                                       << "apps/other"
                                       << "other";
    QTest::newRow("the only executable") << "hello"
                                         << "" << false << ""
                                         << ""
                                         << "hello"
                                         << "";
    QTest::newRow("one of several, picked and remembered") << "multi"
                                                           << "" << false << "targets"
                                                           << "tool"
                                                           << "tool"
                                                           << "tool";
    QTest::newRow("several, the pick cancelled") << "multi"
                                                 << "" << false << "targets"
                                                 << ""
                                                 << ""
                                                 << "";
    // The settings name a target that the project does not have. It is not run and not silently
    // replaced: the user is asked, and the answer takes the place of the old name in the settings.
    QTest::newRow("a chosen target that is gone is asked again") << "multi"
                                                                 << "vanished" << false << "targets"
                                                                 << "other"
                                                                 << "apps/other"
                                                                 << "other";
    // The reply still lists tool, but its file has been moved away, as if it had not been built.
    // The file the user picks instead is the program of target other, so that target's name is
    // what is remembered.
    QTest::newRow("before its first build, the file dialog") << "multi"
                                                             << "tool" << true << "file"
                                                             << "apps/other"
                                                             << "apps/other"
                                                             << "other";
    QTest::newRow("no executable target, the file dialog in the build directory")
        << "library"
        << "" << false << "file"
        << "runner.sh"
        << "runner.sh"
        << "";
    QTest::newRow("file dialog cancelled") << "library"
                                           << "" << false << "file"
                                           << ""
                                           << ""
                                           << "";
    QTest::newRow("before any build, the file dialog in the project") << "unbuilt"
                                                                      << "" << false << "file"
                                                                      << "runner.sh"
                                                                      << "runner.sh"
                                                                      << "";
}

void BuildTest::resolveExecutable()
{
    QFETCH(QString, fixture);
    QFETCH(QString, chosen);
    QFETCH(bool, hideArtifact);
    QFETCH(QString, dialog);
    QFETCH(QString, answer);
    QFETCH(QString, program);
    QFETCH(QString, remembered);

    QVERIFY(!CXProjectBuilderService::resolveProjectExecutableIfNeeded(nullptr));

    QTemporaryDir scratch;
    QString directory = fixture == "multi" ? multi : fixture == "hello" ? shared : scratch.path();
    if (fixture == "library") {
        // A custom target gives the project something to build without giving it a program. The
        // build is needed so that the build directory and cmake's reply exist; the question then
        // is about a file, not about targets.
        QVERIFY(writeProject(directory,
                             "cmake_minimum_required(VERSION 3.16)\n"
                             "project(Library NONE)\n"
                             "add_custom_target(nothing ALL)\n",
                             QByteArray()));
        RecordingBuilderDelegate builds;
        CXProjectBuilderService builder;
        builder.delegate = &builds;
        builder.project = makeProject(directory);
        builder.build();
        CX_TRY_COMPARE_WITH_TIMEOUT(builds.finishes, 1, toolTimeout);
    }
    const QString build = buildDirectoryOf(directory);
    // The answer and the program are in the build directory, or in the project before any.
    const QString base = fixture == "unbuilt" ? directory : build;
    if (fixture == "library" || fixture == "unbuilt")
        QVERIFY(writeFile(base + "/runner.sh", "#!/bin/sh\n", true));
    const QString hidden = build + "/tool";
    if (hideArtifact)
        QVERIFY(QFile::rename(hidden, hidden + ".away"));
    // multi is shared with other slots, so its program must get its name back even when a check
    // below returns early. With an empty path the destructor does nothing.
    struct Restore
    {
        QString path;
        ~Restore()
        {
            if (!path.isEmpty())
                QFile::rename(path + ".away", path);
        }
    } restore{hideArtifact ? hidden : QString()};

    const auto project = makeProject(directory);
    project->settings.setRunTarget(chosen);
    // Points to the scratch directory, where no settings file exists yet. Its later existence
    // therefore tells whether a choice was saved.
    project->settingsFilePath = scratch.filePath("settings.user");

    // What is settled without a question, and what the user is asked to choose.
    const bool settled = CXProjectBuilderService::resolveProjectExecutableIfNeeded(project);
    const CXProgramChoice choice = CXProjectBuilderService::programChoiceOf(project);
    // The two calls must agree: nothing left to settle means no question, and an open question
    // comes with its kind. The rows express that through dialog, which is empty when no question
    // is expected.
    QCOMPARE(settled, dialog.isEmpty());
    QCOMPARE(choice.need, dialog == "targets" ? CXProgramChoice::Need::Target
                          : dialog == "file"  ? CXProgramChoice::Need::File
                                              : CXProgramChoice::Need::Nothing);
    if (dialog == "targets")
        QCOMPARE(choice.targetNames, QStringList({"other", "tool"}));
    if (dialog == "file")
        QCOMPARE(choice.startDirectory, base);
    // The user's answer, as the presenter hands it on; an empty one is a cancel.
    if (dialog == "targets" && !answer.isEmpty())
        QVERIFY(CXProjectBuilderService::chooseProgramTarget(project, answer));
    if (dialog == "file" && !answer.isEmpty())
        CXProjectBuilderService::chooseProgramFile(project, base + "/" + answer);

    QCOMPARE(project->settings.runTarget(), remembered);
    // A choice that changes the target is written to the file and read back from there. When the
    // remembered name equals the one set before, no file may appear, so a cancel or a plain run
    // leaves the user's settings alone.
    if (remembered != chosen)
        QCOMPARE(CXProjectSettings::read(project->settingsFilePath).runTarget(), remembered);
    else
        QVERIFY(!QFileInfo::exists(project->settingsFilePath));
    // The user cancelled: no path was set, and the next attempt is just as unsettled, so the
    // question can be put again.
    if (program.isEmpty()) {
        QVERIFY(!project->executablePath || project->executablePath->isEmpty());
        QVERIFY(!CXProjectBuilderService::resolveProjectExecutableIfNeeded(project));
        return;
    }
    QCOMPARE(QString::fromUtf8(*project->executablePath), base + "/" + program);
    QCOMPARE(QString::fromUtf8(*project->executableDirectoryPath),
             QFileInfo(base + "/" + program).absolutePath());

    // Settled for the project: nothing more to ask.
    QVERIFY(CXProjectBuilderService::resolveProjectExecutableIfNeeded(project));
    QCOMPARE(CXProjectBuilderService::programChoiceOf(project).need,
             CXProgramChoice::Need::Nothing);
}

void BuildTest::aProgramAddedLaterIsOffered()
{
    // The only program is run without a question; once a build adds a second one, Run asks
    // which, as it does after a restart while the user has not chosen.
    QTemporaryDir directory;
    const QByteArray lists = "cmake_minimum_required(VERSION 3.16)\n"
                             "project(Grows CXX)\n"
                             "add_executable(first main.cpp)\n";
    QVERIFY(writeProject(directory.path(), lists, "int main() { return 0; }\n"));
    RecordingBuilderDelegate builds;
    CXProjectBuilderService builder;
    builder.delegate = &builds;
    builder.project = makeProject(directory.path());
    builder.project->settingsFilePath = directory.filePath("settings.user");
    builder.build();
    CX_TRY_COMPARE_WITH_TIMEOUT(builds.finishes, 1, toolTimeout);
    QVERIFY(builder.lastChainSucceeded());
    QVERIFY(CXProjectBuilderService::resolveProjectExecutableIfNeeded(builder.project));
    QCOMPARE(QString::fromUtf8(*builder.project->executablePath),
             buildDirectoryOf(directory.path()) + "/first");

    // The empty main leaves main.cpp in place; only the list of targets changes. The changed
    // CMakeLists.txt makes the build tool run cmake again, which renews the list of programs.
    QVERIFY(writeProject(directory.path(), lists + "add_executable(second main.cpp)\n", {}));
    builder.build();
    CX_TRY_COMPARE_WITH_TIMEOUT(builds.finishes, 2, toolTimeout);
    QVERIFY(builder.lastChainSucceeded());
    // executablePath still names first from the earlier resolution. It came from being the only
    // program and not from a choice, so it must not suppress the question now that there are two.
    const CXProgramChoice choice = CXProjectBuilderService::programChoiceOf(builder.project);
    QCOMPARE(choice.need, CXProgramChoice::Need::Target);
    QCOMPARE(choice.targetNames, QStringList({"first", "second"}));

    // Once chosen, it stays chosen, also when the project grows again.
    QVERIFY(CXProjectBuilderService::chooseProgramTarget(builder.project, "second"));
    QVERIFY(writeProject(
        directory.path(),
        lists + "add_executable(second main.cpp)\nadd_executable(third main.cpp)\n", {}));
    builder.build();
    CX_TRY_COMPARE_WITH_TIMEOUT(builds.finishes, 3, toolTimeout);
    QCOMPARE(CXProjectBuilderService::programChoiceOf(builder.project).need,
             CXProgramChoice::Need::Nothing);
    QCOMPARE(QString::fromUtf8(*builder.project->executablePath),
             buildDirectoryOf(directory.path()) + "/second");
}

void BuildTest::runSettingsReachTheProgram_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("workingDirectory"); // "": default; relative: to the project
    QTest::addColumn<QStringList>("expected");     // lines in the output; %b: build, %p: project
    QTest::addColumn<bool>("starts");              // false: refused before any start

    QTest::newRow("defaults: the build directory, no arguments")
        << ""
        << "" << QStringList{"cwd=%b", "env=[from settings]", "tool exited with code 0"} << true;
    QTest::newRow("arguments split like a shell")
        << "--flag 'two words' \"say \\\"hi\\\"\" back\\ slash"
        << ""
        << QStringList{"arg=[--flag]", "arg=[two words]", "arg=[say \"hi\"]", "arg=[back slash]"}
        << true;
    QTest::newRow("working directory relative to the project")
        << ""
        << "apps" << QStringList{"cwd=%p/apps"} << true;
    QTest::newRow("an exit code") << "fail"
                                  << "" << QStringList{"tool exited with code 4"} << true;
    QTest::newRow("arguments that do not split")
        << "'open"
        << ""
        << QStringList{"The program's arguments in the build settings cannot be used: a single "
                       "quote is not closed."}
        << false;
    QTest::newRow("a working directory that does not exist")
        << ""
        << "/nonexistent/place"
        << QStringList{"The program's working directory /nonexistent/place does not exist."}
        << false;
}

void BuildTest::runSettingsReachTheProgram()
{
    QFETCH(QString, arguments);
    QFETCH(QString, workingDirectory);
    QFETCH(QStringList, expected);
    QFETCH(bool, starts);

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(multi);
    CXProjectSettings &settings = service.project->settings;
    settings.setRunTarget("tool");
    settings.setRunArguments(arguments);
    settings.setRunWorkingDirectory(workingDirectory);
    settings.setRunEnvironment({{"CORVEX_FIXTURE", "from settings"}});

    // Puts the real directories in place of the markers. Both calls work on the list in place, so
    // the loop below compares plain lines.
    expected.replaceInStrings("%b", buildDirectoryOf(multi)).replaceInStrings("%p", multi);
    service.runProjectExecutable();
    // Settings that cannot be used are refused at once; a program that starts is waited
    // for to its end, after all it wrote.
    QCOMPARE(service.process != nullptr, starts);
    if (starts)
        CX_TRY_COMPARE_WITH_TIMEOUT(delegate.executableEnds, 1, toolTimeout);
    QVERIFY(!service.currentStateMachine);
    // Whole lines are compared, so cwd=%p/apps does not pass for a directory further down, and an
    // argument does not pass as part of a longer one.
    const QStringList lines = delegate.output.split('\n');
    for (const QString &line : qAsConst(expected))
        QVERIFY2(lines.contains(line), qPrintable(line + "\nin\n" + delegate.output));
    QCOMPARE(delegate.finishes, 0);
}

void BuildTest::buildAndRunBuildsTheChosenTargetFirst()
{
    QTemporaryDir directory;
    QVERIFY(writeMultiProject(directory.path()));
    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory.path());
    // In this fresh directory there is neither a build tree nor a list of targets when buildAndRun
    // is called. The chosen name can be turned into a path only after the build, so the test shows
    // that the program is looked up at the run step.
    service.project->settings.setRunTarget("other");
    service.buildAndRun();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    const int built = delegate.output.indexOf("\nBuild finished in ");
    const int ran = delegate.output.indexOf("\nother ran\nother exited with code 0\n");
    QVERIFY2(built >= 0 && ran > built, qPrintable(delegate.output));
}

void BuildTest::killStopsProgramAndWhatItStarted()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath("long.sh");
    QVERIFY(writeFile(path, longRunningScript, true));

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory.path());
    presetExecutable(service.project, path);

    service.runProjectExecutable();
    // The script prints its child's id once the child has been started, so from here on both
    // processes exist and their start times can be read.
    CX_TRY_VERIFY_WITH_TIMEOUT(childPidFrom(delegate.output) > 0, toolTimeout);
    const qint64 programPid = service.process->processId();
    const ProcessIdentity program = identityOf(programPid);
    const ProcessIdentity child = identityOf(childPidFrom(delegate.output));
    LeftoverKiller leftovers;
    leftovers.processes << program << child;
    QVERIFY(processAlive(program) && processAlive(child));
    // The running program has its own monitor.
    QVERIFY(service.processMonitorThread);
    QCOMPARE(service.processMonitorThread->pid, programPid);

    // QPointers become null when the object is deleted, so the test can follow a process and a
    // monitor that the service has already let go of.
    QPointer<CXGuardedProcess> killed = service.process;
    QPointer<CXProcessMonitorThread> monitor = service.processMonitorThread;
    service.killProjectExecutable();
    // The service gives up its pointer within the call and reports the program's end there, while
    // the process object lives on until the tree has ended. The count is checked again at the end
    // of the slot, since the real exit must not report a second end.
    QVERIFY(!service.process);
    QCOMPARE(delegate.executableEnds, 1);
    // The service lets the process go once its guard has ended the tree and been reaped.
    CX_TRY_VERIFY_WITH_TIMEOUT(!killed, stopTimeout);
    QVERIFY(!processAlive(program) && !processAlive(child));
    // That end stops the monitor too, not its next poll, by when the id may already be
    // another process's.
    QVERIFY(!monitor || monitor->isInterruptionRequested() || monitor->isFinished());
    CX_TRY_VERIFY_WITH_TIMEOUT(!monitor, stopTimeout);
    QCOMPARE(delegate.finishes, 0);
    QCOMPARE(delegate.executableEnds, 1);
}

void BuildTest::buildWhileBuildingWaitsItsTurn()
{
    const QString directory = root.filePath("slow");
    QVERIFY(writeProject(directory,
                         "cmake_minimum_required(VERSION 3.16)\n"
                         "project(Slow NONE)\n"
                         "add_custom_target(slow ALL COMMAND sleep 600)\n",
                         QByteArray()));

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory);

    // The sleep that the build tool (make or Ninja) runs.
    const auto buildToolSleep = [&service]() -> qint64 {
        // While cmake runs, or between two steps, there is no build tool to search below.
        // Returning 0 then keeps the wait going instead of searching from the wrong process.
        if (!service.process ||
            (service.process->programName() != "make" && service.process->programName() != "ninja"))
            return 0;
        return descendantNamed(service.process->processId(), "sleep");
    };
    service.build();
    CX_TRY_VERIFY_WITH_TIMEOUT(buildToolSleep() > 0, toolTimeout);
    const qint64 firstMakePid = service.process->processId();
    const ProcessIdentity firstMake = identityOf(firstMakePid);
    // Taken after the wait has seen the sleep. The command is set to last ten minutes, so it is
    // still there for this second search, and its identity is fixed before anything is killed.
    const ProcessIdentity firstSleep = identityOf(buildToolSleep());
    LeftoverKiller leftovers;
    leftovers.processes << firstMake << firstSleep;

    // A second build while the first works in the directory waits its turn: the first one
    // goes on, and the user is told why nothing else happens yet.
    service.build();
    QCOMPARE(service.waitingCount(), 1);
    QCOMPARE(delegate.waits, QStringList{"Waiting for the build to finish…"});
    QCOMPARE(service.process->processId(), firstMakePid);
    QVERIFY(processAlive(firstMake) && processAlive(firstSleep));
    QCOMPARE(delegate.finishes, 0);

    // Kill stops the build and forgets the one that waited: no other build starts.
    QVERIFY(service.isBuilding());
    QPointer<CXGuardedProcess> killed = service.process;
    service.killProjectExecutable();
    // Reported within the call. The count is checked again after the process has really gone,
    // which shows that its exit is not taken for another end of the build.
    QCOMPARE(delegate.finishes, 1);
    QVERIFY(!service.lastChainSucceeded());
    QCOMPARE(service.waitingCount(), 0);
    // The empty message takes back the notice about waiting, since the second build has been
    // forgotten.
    QCOMPARE(delegate.waits.last(), QString());
    // Gone once its guard has ended the tree and been reaped: nothing of it comes after.
    CX_TRY_VERIFY_WITH_TIMEOUT(!killed, stopTimeout);
    QVERIFY(!processAlive(firstMake) && !processAlive(firstSleep));
    QVERIFY(!service.process);
    QVERIFY(!service.isBusy());
    QCOMPARE(delegate.finishes, 1);
    // The build's end is said once, by Kill; the bar goes.
    QCOMPARE(delegate.output.count(QRegularExpression("\nBuild stopped after \\d+\\.\\d s\n")), 1);
    QVERIFY(!delegate.output.contains("Build failed"));
    QVERIFY(!service.isBuilding());
}

void BuildTest::destructionLeavesNoProcess()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath("long.sh");
    QVERIFY(writeFile(path, longRunningScript, true));

    RecordingBuilderDelegate delegate;
    auto service = std::make_unique<CXProjectBuilderService>();
    service->delegate = &delegate;
    service->project = makeProject(directory.path());
    presetExecutable(service->project, path);

    service->runProjectExecutable();
    CX_TRY_VERIFY_WITH_TIMEOUT(childPidFrom(delegate.output) > 0, toolTimeout);
    const ProcessIdentity program = identityOf(service->process->processId());
    const ProcessIdentity child = identityOf(childPidFrom(delegate.output));
    LeftoverKiller leftovers;
    leftovers.processes << program << child;
    QVERIFY(processAlive(program) && processAlive(child));
    QPointer<QThread> monitor = service->processMonitorThread;
    QVERIFY(monitor && monitor->isRunning());

    // The service waits for the tree it stops as it goes.
    service.reset();
    QVERIFY(!monitor);
    QVERIFY(!processAlive(program) && !processAlive(child));
}

void BuildTest::cachedRebuildListsTheSameIssues()
{
    if (!CXProjectBuilderService::ccacheInstalled())
        QSKIP("ccache is not installed");
    QTemporaryDir scratch;
    const QByteArray cache = scratch.filePath("ccache").toUtf8();
    // A cache of the test's own starts with its counters at zero, so the absolute numbers below
    // hold, and the user's cache is neither read nor filled. The build tools inherit the variable,
    // so it must be set before the first run.
    EnvironmentOverride ownCache("CCACHE_DIR", &cache);
    const QString directory = scratch.filePath("units");
    QVERIFY(writeUnitsProject(directory, 6));

    IssuesDelegate delegate;
    CXProjectBuilderService builder;
    CXDiagnosticsService service;
    service.delegate = &delegate;
    // The two services work on one project object: the diagnostics service builds through builder,
    // so a setting changed on the project reaches both.
    builder.project = makeProject(directory);
    service.setProject(builder.project);
    service.projectBuilderService = &builder;

    // Cold: every unit is compiled.
    service.performDiagnostics();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), 1, toolTimeout);
    const QStringList cold = delegate.lists.first();
    QCOMPARE(cold.size(), 12); // an unused variable and an unused parameter in each unit
    QMap<QString, qint64> counters = ccacheStatistics();
    // Six units and main.cpp make seven compiles, all of them misses in an empty cache. The
    // counters add up over the runs, so later checks expect the same 7 as long as nothing is
    // compiled again.
    QCOMPARE(counters.value("cache_miss"), 7);

    // Nothing changed: the build tool's clean keeps the configuration, and every unit comes
    // from the cache with the same messages.
    delegate.output.clear();
    service.performDiagnostics();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), 2, toolTimeout);
    QCOMPARE(delegate.lists.at(1), cold);
    QVERIFY2(!delegate.output.contains("-- Configuring done"), qPrintable(delegate.output));
    QVERIFY2(delegate.output.contains("Build finished in "), qPrintable(delegate.output));
    counters = ccacheStatistics();
    QCOMPARE(counters.value("cache_miss"), 7);
    // ccache counts a hit as direct or as preprocessed depending on how it found the result. Which
    // kind occurs does not matter here, so the sum is compared.
    QCOMPARE(counters.value("direct_cache_hit") + counters.value("preprocessed_cache_hit"), 7);

    // Emptied by Clean and configured afresh: still from the cache, still the same issues.
    builder.clean();
    delegate.output.clear();
    service.performDiagnostics();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), 3, toolTimeout);
    QCOMPARE(delegate.lists.at(2), cold);
    QVERIFY2(delegate.output.contains("-- Configuring done"), qPrintable(delegate.output));
    QCOMPARE(ccacheStatistics().value("cache_miss"), 7);

    // Without ccache the same issues, compiled for real.
    service.projectBuilderService->project->settings.setUseCcache(false);
    service.performDiagnostics();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), 4, toolTimeout);
    QCOMPARE(delegate.lists.at(3), cold);
    QVERIFY(!contentsOf(buildDirectoryOf(directory) + "/CMakeCache.txt").contains("=ccache"));
}

void BuildTest::distccCompilesOnAHostAndFallsBack_data()
{
    QTest::addColumn<bool>("ccache");
    QTest::newRow("distcc as the compiler launcher") << false;
    if (CXProjectBuilderService::ccacheInstalled())
        QTest::newRow("distcc behind ccache") << true;
}

void BuildTest::distccCompilesOnAHostAndFallsBack()
{
    QFETCH(bool, ccache);
    const QString daemon = QStandardPaths::findExecutable("distccd");
    if (!CXProjectBuilderService::distccInstalled() || daemon.isEmpty())
        QSKIP("distcc is not installed");

    QTemporaryDir scratch;
    const QByteArray state = scratch.filePath("distcc-state").toUtf8();
    QVERIFY(QDir().mkpath(QString::fromUtf8(state))); // distcc does not make it
    // distcc keeps its locks and its notes on hosts here. A directory of the test's own keeps
    // those of other builds on the machine out of the result.
    EnvironmentOverride ownState("DISTCC_DIR", &state);
    const QByteArray cache = scratch.filePath("ccache").toUtf8();
    EnvironmentOverride ownCache("CCACHE_DIR", &cache);
    const QString directory = scratch.filePath("units");
    QVERIFY(writeUnitsProject(directory, 15)); // with main.cpp, 16 translation units

    // A real distccd, for this test alone: on the loopback address, taking only loopback
    // clients, in the foreground, logging into the test's directory.
    const QString log = scratch.filePath("distccd.log");
    CXGuardedProcess distccd;
    int port = 0;
    QString failure;
    QVERIFY2(startDistccd(distccd, daemon, log, &port, &failure), qPrintable(failure));

    // distcc's form for a host, its port and the number of jobs it takes at once. The limit of 4
    // is the figure the expected message repeats.
    const QString hosts = QStringLiteral("127.0.0.1:%1/4").arg(port);
    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory);
    service.project->settings.setDistccHosts(hosts);
    service.project->settings.setUseCcache(ccache);

    service.build();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    QVERIFY2(service.lastChainSucceeded(), qPrintable(delegate.output));
    QVERIFY(QFileInfo(buildDirectoryOf(directory) + "/units").isExecutable());
    QVERIFY2(delegate.output.contains("Compiling with distcc on " + hosts + ", 4 jobs at once."),
             qPrintable(delegate.output));
    // Fifteen units and main.cpp are sixteen compiles; linking happens locally and is not counted.
    // On failure only the lines that start with distcc are shown, since the whole output would
    // bury them.
    QVERIFY2(
        delegate.output.contains("\ndistcc: compiles ran 16 on " + hosts + "\n"),
        qPrintable(delegate.output.split('\n').filter(QRegularExpression("^distcc")).join('\n')));
    const QByteArray launcher = ccache ? "=ccache" : "=distcc";
    QVERIFY(contentsOf(buildDirectoryOf(directory) + "/CMakeCache.txt").contains(launcher));
    // The daemon's own record of the jobs it compiled.
    CX_TRY_COMPARE_WITH_TIMEOUT(contentsOf(log).count("COMPILE_OK"), 16, 10000);

    // The host goes away: the same build compiles here instead, and succeeds. Its port is
    // held, not listened on, so that no other server can answer there meanwhile; should
    // another one have taken it at once, the hosts name a port that is held.
    QVERIFY(distccd.stopTreeAndWait());
    // Bound after the daemon has stopped, because the port must be free first. It stays held to
    // the end of the slot, so a connection attempt is refused at once for the whole second build.
    const RefusingPort gone(port);
    QVERIFY(gone.port() > 0);
    if (gone.port() != port)
        service.project->settings.setDistccHosts(QStringLiteral("127.0.0.1:%1/4").arg(gone.port()));
    // A second, empty cache: with the first one ccache would answer the sixteen compiles itself,
    // distcc would not be called, and the row with ccache could not show the fallback. This
    // override is undone before ownCache, so the original value comes back.
    const QByteArray freshCache = scratch.filePath("ccache-2").toUtf8();
    EnvironmentOverride coldCache("CCACHE_DIR", &freshCache);
    service.clean();
    delegate.output.clear();
    service.build();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 2, toolTimeout);
    QVERIFY2(service.lastChainSucceeded(), qPrintable(delegate.output));
    QVERIFY(QFileInfo(buildDirectoryOf(directory) + "/units").isExecutable());
    QVERIFY2(delegate.output.contains("\ndistcc: compiles ran 16 on this machine (16 could not "
                                      "be sent and ran here instead)\n"),
             qPrintable(delegate.output));
    QVERIFY2(delegate.output.contains("Build finished in "), qPrintable(delegate.output));
}

void BuildTest::memoryGrowthIsSampledAndReported()
{
    CXProjectBuilderService service;
    QTemporaryDir directory;
    service.project = makeProject(directory.path());
    presetExecutable(service.project, GROWING_PROGRAM_PATH);
    service.project->settings.setRunArguments("45");
    QList<QPair<qint64, qint64>> samples;
    std::optional<double> growth;
    // Two objects of this class record two runs side by side. Each writes through pointers to
    // variables of the slot, which must be set before the service can report a sample.
    class Sampler : public RecordingBuilderDelegate
    {
    public:
        void projectBuilderServiceDidSampleExecutableMemory(CXProjectBuilderService *,
                                                            qint64 milliseconds, qint64 bytes,
                                                            std::optional<double> steady) override
        {
            samples->append({milliseconds, bytes});
            if (steady)
                *growth = steady;
            // executableEnds is counted by the base class when the end is reported, so this
            // notices a sample that was still on its way at that moment.
            if (executableEnds > 0)
                ++samplesAfterEnd;
        }
        QList<QPair<qint64, qint64>> *samples = nullptr;
        std::optional<double> *growth = nullptr;
        int samplesAfterEnd = 0;
    } sampler, witnessSampler;
    sampler.samples = &samples;
    sampler.growth = &growth;
    service.delegate = &sampler;

    service.runProjectExecutable();
    CX_TRY_VERIFY_WITH_TIMEOUT(samples.size() >= 3, 10000);
    // Once a second, from the program's own pid, growing. A busy machine only delays the
    // timer, and a coarse timer is early by at most 5% of each period: the n-th sample is
    // never taken before 0.9 n seconds of the run.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(samples.at(i).first >= qint64(i + 1) * 900,
                 qPrintable(QString::number(samples.at(i).first)));
    QVERIFY(samples.at(2).second > samples.at(0).second);
    QVERIFY(!growth);
    // 16 MB/s, once it has grown for 30 seconds.
    CX_TRY_VERIFY_WITH_TIMEOUT(growth, 60000);
    // The band of 12 to 20 million bytes per second is a quarter to either side of the program's
    // 16, which leaves room for uneven scheduling but not for a wrong unit or time base.
    QVERIFY2(*growth > 12e6 && *growth < 20e6, qPrintable(QString::number(*growth)));
    QVERIFY(samples.last().first >= CXMemoryTrend::steadyPeriod);

    // Killed: the end is reported at once, and no sample follows it. Another run started
    // after the kill marks the time its timer would have needed: that run's second sample
    // comes a whole period after the kill.
    service.killProjectExecutable();
    QCOMPARE(sampler.executableEnds, 1);
    QList<QPair<qint64, qint64>> witnessSamples;
    std::optional<double> witnessGrowth;
    witnessSampler.samples = &witnessSamples;
    witnessSampler.growth = &witnessGrowth;
    CXProjectBuilderService witness;
    witness.delegate = &witnessSampler;
    witness.project = makeProject(directory.path());
    presetExecutable(witness.project, GROWING_PROGRAM_PATH);
    witness.project->settings.setRunArguments("0");
    witness.runProjectExecutable();
    // The wait is what gives the killed run's timer its chance: the event loop runs for about two
    // periods here, so a sample that wrongly came late would have been counted by now.
    CX_TRY_VERIFY_WITH_TIMEOUT(witnessSamples.size() >= 2, stopTimeout);
    QCOMPARE(sampler.samplesAfterEnd, 0);
    QCOMPARE(sampler.executableEnds, 1);
    witness.killProjectExecutable();
}

void BuildTest::monitorReportsMappedMemoryAndEndsWithProcess()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath("long.sh");
    QVERIFY(writeFile(path, longRunningScript, true));

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory.path());
    presetExecutable(service.project, path);

    // Installed before the program starts, so the first reading cannot slip past it.
    MappedLineCapture capture;

    service.runProjectExecutable();
    CX_TRY_VERIFY_WITH_TIMEOUT(service.processMonitorThread, toolTimeout);
    QPointer<CXProcessMonitorThread> monitor = service.processMonitorThread;
    const qint64 programPid = service.process->processId();
    QList<QPair<qint64, QString>> readings;
    // With this as context object the lambda runs in the test's thread, delivered by the event
    // loop. readings therefore needs no lock, unlike captured, which is filled in the thread that
    // logs.
    connect(monitor, &CXProcessMonitorThread::memoryUsageRead, this,
            [&readings](qint64 pid, const QString &summary) {
                readings.append({pid, summary});
            });

    // The first reading comes five seconds after the start; the delegate gets it too, as
    // the program's reading.
    CX_TRY_VERIFY_WITH_TIMEOUT(!readings.isEmpty(), stopTimeout);
    CX_TRY_VERIFY_WITH_TIMEOUT(!delegate.memoryReadings.isEmpty(), stopTimeout);
    QVERIFY2(QRegularExpression("^long\\.sh: \\d+K mapped, \\d+K private, \\d+K shared$")
                 .match(delegate.memoryReadings.first())
                 .hasMatch(),
             qPrintable(delegate.memoryReadings.first()));
    QCOMPARE(delegate.executableEnds, 0);
    service.killProjectExecutable();
    QCOMPARE(delegate.executableEnds, 1);
    // The program's end stops its monitor; the thread ends and the service disposes of it.
    CX_TRY_VERIFY_WITH_TIMEOUT(!monitor, stopTimeout);

    QVERIFY(!service.processMonitorThread);
    QCOMPARE(readings.first().first, programPid);
    QVERIFY2(QRegularExpression("^mapped: \\d+K\\s+writeable/private: \\d+K\\s+shared: \\d+K$")
                 .match(readings.first().second)
                 .hasMatch(),
             qPrintable(readings.first().second));
    // The same reading in the debug log, which has every reading, also those from before
    // the test's connection.
    QMutexLocker locker(&capturedMutex);
    QVERIFY(!captured.isEmpty());
    const bool logged = std::any_of(captured.cbegin(), captured.cend(), [&](const QString &line) {
        // qDebug puts a blank between its items and quotes a QString, which explains the two
        // blanks and the quotation mark. mid(8) cuts the eight characters of "mapped: " from the
        // reading, so only the figures are looked for in the log line.
        return line.startsWith("mapped:  \"") && line.contains(readings.first().second.mid(8));
    });
    QVERIFY2(logged, qPrintable(captured.join('\n')));
}

void BuildTest::monitorStopsPromptly()
{
    // A monitor stopped at once ends inside its five-second pause instead of sleeping it out:
    // before a program run beside it has its first memory sample, a second after its start.
    QStringList events; // in the order they came
    class Witness : public RecordingBuilderDelegate
    {
    public:
        void projectBuilderServiceDidSampleExecutableMemory(CXProjectBuilderService *, qint64,
                                                            qint64, std::optional<double>) override
        {
            *events << QStringLiteral("sample");
        }
        QStringList *events = nullptr;
    } witnessDelegate;
    witnessDelegate.events = &events;
    QTemporaryDir directory;
    CXProjectBuilderService witness;
    witness.delegate = &witnessDelegate;
    witness.project = makeProject(directory.path());
    presetExecutable(witness.project, GROWING_PROGRAM_PATH);
    witness.project->settings.setRunArguments("0");

    CXProcessMonitorThread monitor;
    // The test's own process is sure to exist for the whole slot, so the monitor cannot end
    // because its process is gone; only stop() can end it.
    monitor.pid = QCoreApplication::applicationPid();
    int readings = 0;
    connect(&monitor, &CXProcessMonitorThread::memoryUsageRead, this, [&readings] { ++readings; });
    // The signal is emitted from the ending thread and delivered here through the event loop, in
    // the same thread as the samples, so events needs no lock.
    connect(&monitor, &QThread::finished, this,
            [&events] { events << QStringLiteral("monitor ended"); });

    monitor.start();
    QVERIFY(monitor.isRunning());
    witness.runProjectExecutable();
    monitor.stop();
    CX_TRY_VERIFY_WITH_TIMEOUT(events.contains("monitor ended"), stopTimeout);
    QCOMPARE(events.first(), QStringLiteral("monitor ended"));
    // finished is emitted shortly before the thread is really over. Waiting for it matters because
    // destroying a QThread that still runs aborts the program.
    QVERIFY(monitor.wait(stopTimeout));
    QCOMPARE(readings, 0);
    witness.killProjectExecutable();
}

void BuildTest::buildProgressOfLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("percent"); // -1: none

    QTest::newRow("make") << "[ 45%] Building CXX object CMakeFiles/a.dir/a.cpp.o" << 45;
    QTest::newRow("make, done") << "[100%] Built target a" << 100;
    QTest::newRow("make, start") << "[  0%] Building CXX object x.o" << 0;
    // 12 of 64 is 18.75 percent, and the fraction is dropped. Rounding up could show 100 before
    // the last step is done: 639 of 640 would read 100 instead of 99.
    QTest::newRow("Ninja") << "[12/64] Building CXX object CMakeFiles/a.dir/a.cpp.o" << 18;
    QTest::newRow("Ninja, last") << "[64/64] Linking CXX executable a" << 100;
    QTest::newRow("Ninja, more done than in all") << "[65/64] Linking" << -1;
    QTest::newRow("Ninja, none in all") << "[0/0] x" << -1;
    QTest::newRow("over a hundred percent") << "[145%] x" << -1;
    QTest::newRow("no blank after the figure") << "[ 45%]x" << -1;
    // The counter counts only at the start of a line; the same characters inside a compiler's
    // message must not move the bar.
    QTest::newRow("compiler message") << "main.cpp:1:2: error: [12/64] x" << -1;
    QTest::newRow("a program's own brackets") << "[info] starting" << -1;
    QTest::newRow("empty") << "" << -1;
}

void BuildTest::buildProgressOfLine()
{
    QFETCH(QString, line);
    QFETCH(int, percent);
    // Rows write -1 for no figure, because a column of plain int cannot be empty; here it becomes
    // an empty optional.
    QCOMPARE(CXBuildProgress::percentOfLine(line),
             percent < 0 ? std::optional<int>() : std::optional<int>(percent));
}

void BuildTest::distccLogSummary_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("summary");

    const QByteArray remote = "distcc[11] compile u.cpp on 127.0.0.1:3632/4 completed ok\n";
    const QByteArray local = "distcc[12] compile v.cpp on localhost completed ok\n";
    // What distcc logs when a host refuses: an error and a warning, followed by the local compile
    // from the line above. The summary counts the warning, so one refused unit counts once despite
    // the two lines.
    const QByteArray fallback =
        "distcc[12] ERROR: nonblocking connect to 127.0.0.1:1 failed: Connection refused\n"
        "distcc[12] Warning: failed to distribute v.cpp to 127.0.0.1:1/4, running locally "
        "instead\n";
    QTest::newRow("nothing") << QByteArray() << "distcc: no compiles were needed";
    QTest::newRow("all on the host")
        << QByteArray(remote + remote + "distcc[11] elapsed compilation time 0.04s\n")
        << "distcc: compiles ran 2 on 127.0.0.1:3632/4";
    QTest::newRow("a failed compile on the host counts")
        << QByteArray("distcc[13] compile w.cpp on 10.0.0.2/8 failed with exit code 1\n" + remote)
        << "distcc: compiles ran 1 on 10.0.0.2/8, 1 on 127.0.0.1:3632/4";
    // Two units, each refused and then compiled locally. They appear as 2 on this machine, and the
    // bracket says that the same 2 were meant for a host; they are not added to each other.
    QTest::newRow("unreachable host")
        << QByteArray(fallback + local + fallback + local)
        << "distcc: compiles ran 2 on this machine (2 could not be sent and ran here instead)";
    QTest::newRow("fallback warning from the short form")
        << QByteArray("distcc[14] (dcc_build_somewhere) Warning: failed to distribute, running "
                      "locally instead\n" +
                      local + remote)
        << "distcc: compiles ran 1 on 127.0.0.1:3632/4, 1 on this machine (1 could not be sent "
           "and ran here instead)";
}

void BuildTest::distccLogSummary()
{
    QFETCH(QByteArray, log);
    QFETCH(QString, summary);
    QCOMPARE(CXDistccLog::summary(log), summary);
}

void BuildTest::memoryTrend_data()
{
    QTest::addColumn<QList<qint64>>("megabytes"); // one reading a second
    QTest::addColumn<double>("growth");           // megabytes per second; 0: none

    // Builds evenly spaced readings: steps(10, 12, 3) gives 10, 22, 34. A step of 0 is a flat line
    // and a negative one shrinks.
    const auto steps = [](qint64 from, qint64 step, int count) {
        QList<qint64> values;
        for (int i = 0; i < count; ++i)
            values << from + step * i;
        return values;
    };
    // 32 readings, one a second, span 31 seconds, and 30 readings span 29. The two rows stand on
    // either side of the 30 seconds that growth must last.
    QTest::newRow("12 MB/s for 31 s") << steps(10, 12, 32) << 12.0;
    QTest::newRow("12 MB/s for only 29 s") << steps(10, 12, 30) << 0.0;
    QTest::newRow("flat") << steps(50, 0, 40) << 0.0;
    QTest::newRow("shrinking") << steps(500, -2, 40) << 0.0;
    QList<qint64> dip = steps(10, 12, 40);
    // Reading 34 is 418 and reading 35 drops from 430 to 400. The last reading is number 39, so
    // the drop lies 4 seconds back, inside the 30 that count.
    dip[35] -= 30;
    QTest::newRow("a drop within the last 30 s") << dip << 0.0;
    QList<qint64> early = steps(10, 12, 40);
    // Reading 3 falls from 46 to 16, below the 34 before it. The last 30 seconds begin at reading
    // 9, so the drop no longer counts, and the rate is that of the even steps after it.
    early[3] -= 30;
    QTest::newRow("a drop before the last 30 s is forgotten") << early << 12.0;
    QList<qint64> stairs;
    // Integer division makes pairs: 100, 100, 102, 102 and so on. From reading 9, which is 108, to
    // reading 39, which is 138, it gains 30 MB in 30 seconds, hence 1.0. Equal neighbours do not
    // break steady growth.
    for (int i = 0; i < 40; ++i)
        stairs << 100 + (i / 2) * 2;
    QTest::newRow("stairs: rising every other reading") << stairs << 1.0;
    QTest::newRow("too little in all") << steps(100, 0, 40) + QList<qint64>{102} << 0.0;
}

void BuildTest::memoryTrend()
{
    QFETCH(QList<qint64>, megabytes);
    QFETCH(double, growth);

    // Readings are stamped 1000 ms apart, beginning at 1000, and a megabyte is a million bytes
    // here, the same unit the expected growth uses.
    CXMemoryTrend trend;
    for (int i = 0; i < megabytes.size(); ++i)
        trend.add(qint64(1000) * (i + 1), megabytes.at(i) * 1000 * 1000);
    const std::optional<double> seen = trend.steadyGrowth();
    if (growth == 0.0) {
        QVERIFY2(!seen, qPrintable(QString::number(seen.value_or(0))));
    } else {
        QVERIFY(seen);
        // Compares in tenths of a megabyte per second: 12 million bytes divided by 100000 is 120,
        // and 12.0 times 10 is 120. Smaller differences from floating-point arithmetic do not
        // matter.
        QCOMPARE(qRound(*seen / 1e5), qRound(growth * 10));
    }
    // clear() must forget the readings, so that growth seen in one run cannot be reported for the
    // next.
    trend.clear();
    QVERIFY(!trend.steadyGrowth());
}

// Provides main() with the application object whose event loop the waits need. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(BuildTest)
#include "tst_build.moc"

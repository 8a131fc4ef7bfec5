// Builds a generated project of 64 small translation units with the builder service and
// the diagnostics service, and prints the wall times and their ratios against the bare
// build tools run in the same tree:
//
//   - Perform Diagnostics with nothing changed against an incremental build (one unit
//     edited);
//   - Clean and Build with a warm ccache against a cold build;
//   - a build with nothing to do against bare ninja and bare make (started directly, and
//     from a shell: every child of the editor starts through its guard, one exec more);
//   - a full build (no ccache) against the same ninja and make run by a shell;
//   - the full build through a distccd on 127.0.0.1.
//
//   bench_build [repetitions]    (default 3; each figure is the median)

#include "benchsupport.h"
#include "cxdiagnosticsservice.h"
#include "cxguardedprocess.h"
#include "cxproject.h"
#include "cxprojectbuilderservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
// The generated main.cpp comes on top of these, so a full build compiles 65 files.
const int unitCount = 64;
// In milliseconds, ten minutes for one tool or shell command. Builds run through Waiter have no
// such limit.
const int toolTimeout = 600000;

// The edition appears only in a source comment: a new one changes the file, so that it is built
// again, but not what the function does. The unused variable and the unused parameter each draw a
// warning under -Wall -Wextra.
QByteArray unitSource(int unit, int edition)
{
    const QByteArray name = "unit" + QByteArray::number(unit);
    return "#include <map>\n#include <string>\n#include <vector>\n// edition " +
           QByteArray::number(edition) + "\nint " + name +
           "(int count, int ignored)\n{\n"
           "    int unused = count;\n"
           "    std::map<std::string, std::vector<int>> table;\n"
           "    for (int i = 0; i < count; ++i)\n"
           "        table[std::to_string(i)].push_back(i);\n"
           "    return static_cast<int>(table.size());\n}\n";
}

// Each unit does a little template work and draws warnings, so the build talks a lot.
bool generateProject(const QString &directory)
{
    // The CMake file and main.cpp grow in the same loop as the units, so the source list, the
    // declarations and the calls always agree. Each call passes 3 and gets back 3 table entries,
    // so the finished program would print 192.
    QByteArray cmake = "cmake_minimum_required(VERSION 3.16)\n"
                       "project(Generated CXX)\n"
                       "add_compile_options(-Wall -Wextra)\n"
                       "add_executable(generated main.cpp";
    QByteArray main = "#include <cstdio>\n";
    QByteArray calls;
    for (int unit = 0; unit < unitCount; ++unit) {
        const QByteArray name = "unit" + QByteArray::number(unit);
        if (!writeFile(directory + "/" + name + ".cpp", unitSource(unit, 0)))
            return false;
        cmake += " " + name + ".cpp";
        main += "int " + name + "(int, int);\n";
        calls += "    total += " + name + "(3, 0);\n";
    }
    cmake += ")\n";
    main += "int main()\n{\n    int total = 0;\n" + calls +
            "    std::printf(\"%d\\n\", total);\n    return 0;\n}\n";
    return writeFile(directory + "/CMakeLists.txt", cmake) &&
           writeFile(directory + "/main.cpp", main);
}

// True only when the shell started, ended by itself within the time limit and returned 0.
bool runShell(const QString &directory, const QString &command)
{
    QProcess shell;
    shell.setWorkingDirectory(directory);
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    return shell.waitForFinished(toolTimeout) && shell.exitStatus() == QProcess::NormalExit &&
           shell.exitCode() == 0;
}

// The tool itself as a child, without a shell in between.
bool runBare(const QString &directory, const QString &program)
{
    QProcess tool;
    tool.setWorkingDirectory(directory);
    // With the null device in place of QProcess's pipes, no time goes into reading the tool's
    // output here.
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(program, QStringList());
    return tool.waitForFinished(toolTimeout) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

// Makes a blocking call out of services that report their end through a delegate. One object
// serves both services, so just one operation may be under way at a time. lastOutput and the
// result belong to the current wait(), issues to the latest diagnostics run, and characters adds
// up over the whole program.
class Waiter : public CXProjectBuilderServiceDelegate, public CXDiagnosticsServiceDelegate
{
public:
    void projectBuilderServiceDidGetProcessOutput(CXProjectBuilderService *, QString text) override
    {
        characters += text.size();
        lastOutput += text;
    }
    void projectBuilderServiceDidFinishPerformance(CXProjectBuilderService *service) override
    {
        succeeded = service->lastChainSucceeded();
        finish();
    }
    void diagnosticsServiceDidFinishWithIssuesList(
        CXDiagnosticsService *, std::shared_ptr<CXList<CXDiagnosticIssue>> list) override
    {
        issues = static_cast<int>(list->vector.size());
        // This callback carries no success flag, so the result is read from the text received so
        // far. It depends on that exact wording, and on the text arriving before the list.
        succeeded = lastOutput.contains(QLatin1String("Build finished in "));
        finish();
    }
    void diagnosticsServiceDidGetProcessOutput(CXDiagnosticsService *, QString text) override
    {
        // Not added to characters, which counts the builder's own output alone.
        lastOutput += text;
    }

    // Runs start() and waits for its finish.
    bool wait(const std::function<void()> &start)
    {
        // The reset has to come before start(), which may already deliver output or even finish
        // before it returns.
        finished = false;
        succeeded = false;
        lastOutput.clear();
        start();
        // When the service finished inside start(), quit() was called on a loop that was not yet
        // running and had no effect. Entering the loop then would wait for a finish that has
        // already happened.
        if (!finished)
            loop.exec();
        return succeeded;
    }

    qint64 characters = 0;
    int issues = 0;
    QString lastOutput;

private:
    void finish()
    {
        finished = true;
        loop.quit();
    }

    QEventLoop loop;
    bool finished = false;
    bool succeeded = false;
};

// Sets ok to false on failure and never back to true, so one flag can collect the result of a
// whole series. The time comes back either way, which is why callers check ok before they use the
// figures. 1500000000 ns are returned as 1.5.
double timed(const std::function<bool()> &work, bool *ok)
{
    QElapsedTimer timer;
    timer.start();
    if (!work())
        *ok = false;
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    // Shows each figure at once even when the output goes to a pipe or a file, where stdout is
    // otherwise buffered in blocks.
    std::fflush(stdout);
}

// Binding to port 0 makes the kernel pick an unused port, and getsockname() tells which. The
// socket is closed again so that the daemon can bind the port itself. Returns 0 when either call
// fails.
int freeLoopbackPort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(socket, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(socket);
    return port;
}

// Serves as a poll for a server starting up: on the loopback address a connection to a port
// without a listener is refused at once. The connection is closed again without sending anything.
bool acceptsConnections(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<quint16>(port));
    const bool connected =
        ::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

// Returns the exit status, so that main can report and leave in one statement.
int fail(const char *what)
{
    std::fprintf(stderr, "bench_build: %s\n", what);
    return 1;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // Text that is not a number converts to 0 and is raised to 1, so "bench_build abc" runs one
    // repetition, while no argument gives 3.
    const int repetitions = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    // Measure the builder's own job settings, not those of a make that started us.
    qunsetenv("MAKEFLAGS");
    qunsetenv("MFLAGS");
    qunsetenv("MAKELEVEL");
    qInstallMessageHandler(quiet);

    const bool ninja = CXProjectBuilderService::ninjaInstalled();
    const bool ccache = CXProjectBuilderService::ccacheInstalled();
    if (!ninja || !ccache)
        return fail("ninja and ccache must be installed");

    // Removes the whole tree when main returns, on the early failures too.
    QTemporaryDir scratch;
    const QString directory = scratch.filePath(QStringLiteral("generated"));
    if (!scratch.isValid() || !QDir().mkpath(directory) || !generateProject(directory))
        return fail("could not write the generated project");
    // The benchmark's own compiler cache and distcc state, never the user's.
    const QString cacheRoot = scratch.filePath(QStringLiteral("ccache"));
    // Set in this process's environment, from which child processes inherit it.
    qputenv("DISTCC_DIR", scratch.filePath(QStringLiteral("distcc")).toUtf8());
    QDir().mkpath(scratch.filePath(QStringLiteral("distcc")));
    int cacheNumber = 0;
    // Each call names a directory not used before, so the next build finds an empty cache. The
    // first build gets ccache1, the first repetition ccache2.
    const auto freshCache = [&] {
        qputenv("CCACHE_DIR", (cacheRoot + QString::number(++cacheNumber)).toUtf8());
    };
    freshCache();

    auto project = std::make_shared<CXProject>(std::make_shared<QByteArray>("Generated"),
                                               std::make_shared<QByteArray>(directory.toUtf8()));
    // Declared before the two services and so destroyed after them, which keeps their delegate
    // pointers valid to the end. The builder likewise outlives the diagnostics service that points
    // to it.
    Waiter waiter;
    CXProjectBuilderService builder;
    builder.delegate = &waiter;
    builder.project = project;
    CXDiagnosticsService diagnostics;
    diagnostics.delegate = &waiter;
    diagnostics.setProject(project);
    // As the presenter wires it: the builder above owns the build directory.
    diagnostics.projectBuilderService = &builder;
    // Asked for while the first settings are in force. The distcc part below cleans this directory
    // again after it has gone back to Ninja and Debug.
    const QString build = builder.buildDirectoryPath();
    // The output goes through a pipe to a reader, as it does when the builder collects it, rather
    // than to a terminal or straight to the null device.
    const QString shellNinja = QStringLiteral("ninja 2>&1 | cat >/dev/null");
    const QString cleanOutputs = QStringLiteral("ninja clean >/dev/null 2>&1");
    bool ok = true;

    // With ccache (the default): cold and warm Clean and Build, an incremental build and
    // Perform Diagnostics with nothing changed.
    if (!waiter.wait([&] { builder.build(); }))
        return fail("the first build failed");
    std::vector<double> cold, warm, incremental, diagnose, noOp, bareNinja, shellNinjaNoOp;
    for (int repetition = 0; repetition < repetitions && ok; ++repetition) {
        // The order matters: the cold build starts with an empty cache and fills it, and the warm
        // one after the second clean() finds those results. Both clean() calls stay outside the
        // timing.
        freshCache();
        builder.clean();
        cold.push_back(timed([&] { return waiter.wait([&] { builder.build(); }); }, &ok));
        builder.clean();
        warm.push_back(timed([&] { return waiter.wait([&] { builder.build(); }); }, &ok));

        // The generated file holds edition 0, so counting from 1 makes each repetition a real edit
        // of one unit.
        ok = ok &&
             writeFile(directory + QStringLiteral("/unit7.cpp"), unitSource(7, repetition + 1));
        incremental.push_back(timed([&] { return waiter.wait([&] { builder.build(); }); }, &ok));
        // The issue factory writes a line of its own for each class it meets.
        const QuietStandardOutput quietFactory;
        // Follows the incremental build directly, so there is no edit left for it to pick up.
        diagnose.push_back(
            timed([&] { return waiter.wait([&] { diagnostics.performDiagnostics(); }); }, &ok));
    }
    const int issues = waiter.issues;
    // A build with nothing to do is short: it is measured more often.
    for (int repetition = 0; repetition < repetitions * 5 && ok; ++repetition) {
        // The three variants take turns within one loop, so a slow change in the machine's load
        // touches them alike. The default of 3 repetitions gives 15 samples of each.
        noOp.push_back(timed([&] { return waiter.wait([&] { builder.build(); }); }, &ok));
        bareNinja.push_back(timed([&] { return runBare(build, QStringLiteral("ninja")); }, &ok));
        shellNinjaNoOp.push_back(
            timed([&] { return runShell(build, QStringLiteral("ninja >/dev/null 2>&1")); }, &ok));
    }
    if (!ok)
        return fail("a build with ccache failed");

    // Without ccache: the full build by the builder and by a shell.
    project->settings.setUseCcache(false);
    // Not timed: whatever the changed setting makes the builder redo is done here and stays out of
    // the figures below.
    if (!waiter.wait([&] { builder.build(); }))
        return fail("the build without ccache failed");
    std::vector<double> fullBuilder, fullShell;
    for (int repetition = 0; repetition < repetitions && ok; ++repetition) {
        // Removes the built files but keeps Ninja's build files, so both timed builds compile and
        // link everything from the same starting point. The cleaning itself is not timed.
        ok = ok && runShell(build, cleanOutputs);
        fullBuilder.push_back(timed([&] { return waiter.wait([&] { builder.build(); }); }, &ok));
        ok = ok && runShell(build, cleanOutputs);
        fullShell.push_back(timed([&] { return runShell(build, shellNinja); }, &ok));
    }
    if (!ok)
        return fail("a full build failed");

    // The same with Unix Makefiles, in a directory of their own.
    project->settings.setUseNinja(false);
    project->settings.setBuildType(QStringLiteral("Release"));
    // Has to be asked for after both settings have changed, since the commands below must run
    // where the makefiles are.
    const QString makeBuild = builder.buildDirectoryPath();
    // Unlike ninja, make runs one job at a time unless told otherwise, so the shell's run names
    // the core count. -Otarget keeps the output of each target together.
    const QString shellMake =
        QStringLiteral("make -j%1 -Otarget 2>&1 | cat >/dev/null").arg(QThread::idealThreadCount());
    // Also creates the makefiles that the first "make clean" below needs.
    if (!waiter.wait([&] { builder.build(); }))
        return fail("the make build failed");
    std::vector<double> makeBuilder, makeShell, makeNoOp, bareMake, shellMakeNoOp;
    for (int repetition = 0; repetition < repetitions && ok; ++repetition) {
        ok = ok && runShell(makeBuild, QStringLiteral("make clean >/dev/null 2>&1"));
        makeBuilder.push_back(timed([&] { return waiter.wait([&] { builder.build(); }); }, &ok));
        ok = ok && runShell(makeBuild, QStringLiteral("make clean >/dev/null 2>&1"));
        makeShell.push_back(timed([&] { return runShell(makeBuild, shellMake); }, &ok));
    }
    for (int repetition = 0; repetition < repetitions * 5 && ok; ++repetition) {
        makeNoOp.push_back(timed([&] { return waiter.wait([&] { builder.build(); }); }, &ok));
        // Started without arguments and therefore with a single job; the shell variant below
        // passes the job count.
        bareMake.push_back(timed([&] { return runBare(makeBuild, QStringLiteral("make")); }, &ok));
        shellMakeNoOp.push_back(timed(
            [&] {
                return runShell(makeBuild, QStringLiteral("make -j%1 -Otarget >/dev/null 2>&1")
                                               .arg(QThread::idealThreadCount()));
            },
            &ok));
    }
    if (!ok)
        return fail("a make build failed");

    // Through a distccd on the loopback address (Ninja, no ccache).
    double distccTime = -1;
    int distccJobs = 0;
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("distccd"));
    if (CXProjectBuilderService::distccInstalled() && !daemon.isEmpty()) {
        project->settings.setUseNinja(true);
        project->settings.setBuildType(QStringLiteral("Debug"));
        const int port = freeLoopbackPort();
        distccJobs = QThread::idealThreadCount();
        CXGuardedProcess distccd;
        distccd.setStandardOutputFile(QProcess::nullDevice());
        distccd.setStandardErrorFile(QProcess::nullDevice());
        // --no-detach keeps the daemon a child of this program instead of letting it go into the
        // background. It listens on the loopback address and accepts clients from there alone.
        distccd.startGuarded(daemon, {QStringLiteral("--daemon"), QStringLiteral("--no-detach"),
                                      QStringLiteral("--allow"), QStringLiteral("127.0.0.1"),
                                      QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                                      QStringLiteral("--port"), QString::number(port),
                                      QStringLiteral("--jobs"), QString::number(distccJobs)});
        // Tries every 20 ms for at most 10 seconds. The run goes on even if the daemon is not
        // listening by then, and the check of the build's output further down decides.
        QElapsedTimer waiting;
        waiting.start();
        while (!acceptsConnections(port) && waiting.elapsed() < 10000)
            QThread::msleep(20);
        project->settings.setDistccHosts(
            QStringLiteral("127.0.0.1:%1/%2").arg(port).arg(distccJobs));
        if (!waiter.wait([&] { builder.build(); }))
            return fail("the distcc build failed");
        std::vector<double> distcc;
        for (int repetition = 0; repetition < repetitions && ok; ++repetition) {
            ok = ok && runShell(build, cleanOutputs);
            distcc.push_back(timed([&] { return waiter.wait([&] { builder.build(); }); }, &ok));
        }
        // distcc may compile locally when it cannot reach a host, and the build would still
        // succeed. The output has to name the host as well; it is that of the last repetition,
        // because wait() clears it each time.
        if (!ok || !waiter.lastOutput.contains(QLatin1String("on 127.0.0.1:")))
            return fail("the distcc build did not compile on the daemon");
        distccTime = median(distcc);
        distccd.stopTreeAndWait();
    }

    std::printf("cores: %d count\n", QThread::idealThreadCount());
    std::printf("translation_units: %d count\n", unitCount);
    std::printf("repetitions: %d count\n", repetitions);
    // The ratios divide one median by another instead of taking the median of paired runs. Above 1
    // the first one named is slower: 1.2 s over 1.0 s prints as 1.200.
    print("incremental_build", median(incremental), "s");
    print("diagnostics_nothing_changed", median(diagnose), "s");
    print("diagnostics_over_incremental", median(diagnose) / median(incremental), "ratio");
    std::printf("diagnostics_issues: %d count\n", issues);
    print("cold_clean_build", median(cold), "s");
    print("warm_ccache_clean_build", median(warm), "s");
    print("warm_over_cold", median(warm) / median(cold), "ratio");
    print("noop_build_ninja", median(noOp), "s");
    print("bare_ninja_noop", median(bareNinja), "s");
    print("noop_over_bare_ninja", median(noOp) / median(bareNinja), "ratio");
    print("shell_ninja_noop", median(shellNinjaNoOp), "s");
    print("noop_over_shell_ninja", median(noOp) / median(shellNinjaNoOp), "ratio");
    print("noop_build_make", median(makeNoOp), "s");
    print("bare_make_noop", median(bareMake), "s");
    print("noop_over_bare_make", median(makeNoOp) / median(bareMake), "ratio");
    print("shell_make_noop", median(shellMakeNoOp), "s");
    print("noop_over_shell_make", median(makeNoOp) / median(shellMakeNoOp), "ratio");
    print("full_build_ninja", median(fullBuilder), "s");
    print("shell_ninja_full_build", median(fullShell), "s");
    print("full_ninja_over_shell", median(fullBuilder) / median(fullShell), "ratio");
    print("full_build_make", median(makeBuilder), "s");
    print("shell_make_full_build", median(makeShell), "s");
    print("full_make_over_shell", median(makeBuilder) / median(makeShell), "ratio");
    // A negative time means that the distcc part never ran, because distcc or its daemon was not
    // found.
    if (distccTime >= 0) {
        print("distcc_full_build", distccTime, "s");
        std::printf("distcc_jobs: %d count\n", distccJobs);
        // Compared with the builder's own full Ninja build, which ran without ccache too.
        print("distcc_over_local_ninja", distccTime / median(fullBuilder), "ratio");
    } else {
        std::printf("distcc_full_build: skipped (distcc is not installed)\n");
    }
    // Covers all builds of the run, the untimed ones included.
    std::printf("builder_output: %lld characters\n", static_cast<long long>(waiter.characters));
    return 0;
}

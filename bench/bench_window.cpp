// Builds through the window, as the user does: a build with nothing to do (Ctrl+B until the
// output's "Build finished in"), and Perform Diagnostics with nothing changed (until the
// Diagnostics list is filled), each against the bare tool doing the same work in the same
// tree, interleaved: ninja with nothing to do, and "ninja clean && ninja" (with the same
// ccache, which replays every unit).
//
//   bench_window [repetitions]    (default 5; each figure is the median)

#include "benchsupport.h"
#include "mainwindow.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {
// Generated sources besides main.cpp, so a full rebuild compiles 33 units.
const int unitCount = 32;
// Milliseconds, so ten minutes; it bounds each wait on the window and each shell command alike.
const int toolTimeout = 600000;

// The unused parameter and the unused variable in every unit are deliberate: -Wall -Wextra warns
// about them, which gives the Diagnostics list rows. Without warnings the wait for a filled list
// would run into its timeout.
bool generateProject(const QString &directory)
{
    // The add_executable call stays open here; the loop appends each unit's file name and the
    // closing parenthesis follows after it.
    QByteArray cmake = "cmake_minimum_required(VERSION 3.16)\nproject(Generated CXX)\n"
                       "add_compile_options(-Wall -Wextra)\nadd_executable(generated main.cpp";
    QByteArray main = "int main()\n{\n    return 0;\n}\n";
    for (int unit = 0; unit < unitCount; ++unit) {
        const QByteArray name = "unit" + QByteArray::number(unit);
        // The unit's name serves as both file name and function name, so unit0 to unit31 link into
        // one program without duplicate symbols.
        if (!writeFile(directory + "/" + name + ".cpp",
                       "#include <map>\n#include <string>\nint " + name +
                           "(int count, int ignored)\n{\n    int unused = count;\n"
                           "    std::map<std::string, int> table;\n"
                           "    table[std::to_string(count)] = count;\n"
                           "    return static_cast<int>(table.size());\n}\n"))
            return false;
        cmake += " " + name + ".cpp";
    }
    cmake += ")\n";
    return writeFile(directory + "/CMakeLists.txt", cmake) &&
           writeFile(directory + "/main.cpp", main) &&
           writeFile(directory + "/CorvexEditProject.cxproject", "{\"name\": \"bench\"}\n");
}

// Turns the event loop until done says so, looking every millisecond.
bool waitUntil(const std::function<bool()> &done, int timeout)
{
    // The condition is tested before the clock, so one that already holds succeeds without turning
    // the loop. processEvents does not sleep when nothing is pending, so this polls.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

bool runShell(const QString &directory, const QString &command)
{
    QProcess shell;
    shell.setWorkingDirectory(directory);
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    // Blocks without turning the event loop, so the window handles no events while a bare command
    // is being timed. A shell that cannot start or overruns the timeout counts as failure.
    return shell.waitForFinished(toolTimeout) && shell.exitCode() == 0;
}

// Returns milliseconds even when the work fails. A failure clears ok and no later success sets it
// again, so one check covers a series of calls.
double timed(const std::function<bool()> &work, bool *ok)
{
    QElapsedTimer clock;
    clock.start();
    const bool done = work();
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    *ok = *ok && done;
    return elapsed;
}
} // namespace

int main(int argc, char *argv[])
{
    // Has to precede the QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    qInstallMessageHandler(quiet);
    // Text that is not a number converts to 0 and is raised to 1, so the medians always have at
    // least one value.
    const int repetitions = argc > 1 ? qMax(1, QString::fromLatin1(argv[1]).toInt()) : 5;
    if (QStandardPaths::findExecutable(QStringLiteral("ninja")).isEmpty()) {
        std::printf("bench_window: ninja is not installed\n");
        return 1;
    }
    QTemporaryDir scratch;
    const QString directory = scratch.filePath("generated");
    QDir().mkpath(directory);
    // The runs fill a compiler cache of their own.
    qputenv("CCACHE_DIR", scratch.filePath("ccache").toUtf8());
    if (!generateProject(directory)) {
        std::printf("bench_window: could not write the project\n");
        return 1;
    }
    // Must be the directory the window builds in: the bare ninja runs need the build.ninja that
    // its configure leaves there.
    const QString build = directory + QStringLiteral("/cmake-build-debug");

    // Declared outside the block because the figures are printed only after standard output is
    // restored at its end.
    std::vector<double> windowNoOp, bareNoOp, windowDiagnostics, bareDiagnostics;
    int rows = 0;
    bool ok = false;
    {
        // The services' own lines on standard output stay out of the figures.
        QuietStandardOutput quietOutput;
        // Constructed after quietOutput and so destroyed before it, which keeps lines printed
        // during the window's teardown silent too.
        MainWindow window;
        window.resize(1200, 800);
        window.show();
        window.openProjectAtPath(directory);
        auto *output = window.findChild<QTextBrowser *>(QStringLiteral("output"));
        auto *issues = window.findChild<QListView *>(QStringLiteral("diagnosticsTabListView"));
        auto *buildAction = window.findChild<QAction *>(QStringLiteral("actionBuild"));
        auto *diagnose = window.findChild<QAction *>(QStringLiteral("actionPerform_Diagnostics"));
        auto *cleanOutput = window.findChild<QAction *>(QStringLiteral("actionClean_Output"));
        if (!output || !issues || !buildAction || !diagnose || !cleanOutput)
            return 1;
        // The wait searches the whole pane, so a result line left from the previous build would
        // end it at once; hence the cleaning first. A failed build also ends the wait, and the
        // last check tells the two apart.
        const auto builtThroughWindow = [&] {
            cleanOutput->trigger();
            buildAction->trigger();
            return waitUntil(
                       [&] {
                           const QString text = output->toPlainText();
                           return text.contains(QLatin1String("\nBuild finished in ")) ||
                                  text.contains(QLatin1String("\nBuild failed"));
                       },
                       toolTimeout) &&
                   output->toPlainText().contains(QLatin1String("\nBuild finished in "));
        };
        // The first build configures (after the background configure for clangd, if any).
        for (int attempt = 0; attempt < 3 && !ok; ++attempt)
            ok = builtThroughWindow();
        if (!ok)
            return 1;
        // Every step leaves the tree fully built, so the next no-op build, in the window or bare,
        // again finds nothing to compile.
        for (int repetition = 0; repetition < repetitions && ok; ++repetition) {
            windowNoOp.push_back(timed(builtThroughWindow, &ok));
            bareNoOp.push_back(
                timed([&] { return runShell(build, QStringLiteral("ninja >/dev/null")); }, &ok));
            windowDiagnostics.push_back(timed(
                [&] {
                    // Taken before the trigger, so that a replacement made during the call is
                    // noticed as well.
                    const QAbstractItemModel *before = issues->model();
                    diagnose->trigger();
                    // A new list of issues: the model behind the pane is replaced once.
                    return waitUntil(
                        [&] {
                            return issues->model() != before && issues->model() &&
                                   issues->model()->rowCount() > 0;
                        },
                        toolTimeout);
                },
                &ok));
            bareDiagnostics.push_back(timed(
                [&] {
                    return runShell(build,
                                    QStringLiteral("ninja clean >/dev/null && ninja >/dev/null"));
                },
                &ok));
        }
        // Read while the window still lives; this is the count from the last diagnostics run.
        rows = issues->model() ? issues->model()->rowCount() : 0;
    }
    if (!ok) {
        std::printf("bench_window: a run failed\n");
        return 1;
    }
    std::printf("window_noop_build: %.1f ms\n", median(windowNoOp));
    std::printf("bare_ninja_noop: %.1f ms\n", median(bareNoOp));
    // A ratio of the two medians, not a median of ratios: 30 ms against 20 ms prints 1.50 x.
    std::printf("window_noop_build_over_bare: %.2f x\n", median(windowNoOp) / median(bareNoOp));
    std::printf("window_diagnostics_unchanged: %.1f ms (%d issues)\n", median(windowDiagnostics),
                rows);
    std::printf("bare_ninja_clean_and_build: %.1f ms\n", median(bareDiagnostics));
    std::printf("window_diagnostics_over_bare: %.2f x\n",
                median(windowDiagnostics) / median(bareDiagnostics));
    return 0;
}

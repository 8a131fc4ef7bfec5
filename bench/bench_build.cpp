// Builds a generated project of 64 small translation units with the builder service and
// with plain make run by a shell, and prints the wall times and their ratios.
//
//   bench_build [repetitions]    (default 3; each figure is the median)

#include "benchsupport.h"
#include "cxproject.h"
#include "cxprojectbuilderservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
const int unitCount = 64;
const int toolTimeout = 600000;
const char *const configure = "cmake -DCMAKE_BUILD_TYPE=Debug . >/dev/null 2>&1";

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// Each unit does a little template work and draws warnings, so the verbose build talks a lot.
bool generateProject(const QString &directory)
{
    QByteArray cmake = "cmake_minimum_required(VERSION 3.16)\n"
                       "project(Generated CXX)\n"
                       "set(CMAKE_VERBOSE_MAKEFILE ON)\n"
                       "add_compile_options(-Wall -Wextra)\n"
                       "add_executable(generated main.cpp";
    QByteArray main = "#include <cstdio>\n";
    QByteArray calls;
    for (int unit = 0; unit < unitCount; ++unit) {
        const QByteArray name = "unit" + QByteArray::number(unit);
        const QByteArray source = "#include <map>\n#include <string>\n#include <vector>\n"
                                  "int " +
                                  name +
                                  "(int count, int ignored)\n{\n"
                                  "    int unused = count;\n"
                                  "    std::map<std::string, std::vector<int>> table;\n"
                                  "    for (int i = 0; i < count; ++i)\n"
                                  "        table[std::to_string(i)].push_back(i);\n"
                                  "    return static_cast<int>(table.size());\n}\n";
        if (!writeFile(directory + "/" + name + ".cpp", source))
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

bool runShell(const QString &directory, const QString &command)
{
    QProcess shell;
    shell.setWorkingDirectory(directory);
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    return shell.waitForFinished(toolTimeout) && shell.exitStatus() == QProcess::NormalExit &&
           shell.exitCode() == 0;
}

class CountingDelegate : public CXProjectBuilderServiceDelegate
{
public:
    void projectBuilderServiceDidGetProcessOutput(CXProjectBuilderService *, QString text) override
    {
        characters += text.size();
        ++chunks;
    }
    void projectBuilderServiceDidFinishPerformance(CXProjectBuilderService *) override
    {
        finished = true;
        loop.quit();
    }

    QEventLoop loop;
    bool finished = false;
    qint64 characters = 0;
    qint64 chunks = 0;
};

void print(const char *name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    // Measure the builder's own job settings, not those of a make that started us.
    qunsetenv("MAKEFLAGS");
    qunsetenv("MFLAGS");
    qunsetenv("MAKELEVEL");
    qInstallMessageHandler(quiet);

    const int cores = QThread::idealThreadCount();
    QTemporaryDir directory;
    if (!directory.isValid() || !generateProject(directory.path()) ||
        !runShell(directory.path(), QString::fromLatin1(configure))) {
        std::fprintf(stderr, "bench_build: could not set up the generated project\n");
        return 1;
    }
    const QString cleanTree = QStringLiteral("make clean >/dev/null 2>&1");

    CountingDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project =
        std::make_shared<CXProject>(std::make_shared<QByteArray>("Generated"),
                                    std::make_shared<QByteArray>(directory.path().toUtf8()));

    const auto timed = [](const std::function<bool()> &work, std::vector<double> *seconds) {
        QElapsedTimer timer;
        timer.start();
        const bool ok = work();
        seconds->push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        return ok;
    };
    const auto shellBuild = [&](const QString &make) {
        return [&directory, make] {
            return runShell(directory.path(),
                            QString::fromLatin1(configure) + QStringLiteral(" && ") + make);
        };
    };
    const QString jobs = QStringLiteral("make -j%1 -Otarget").arg(cores);

    std::vector<double> builder, singleJob, parallelNull, parallelPipe;
    qint64 characters = 0;
    qint64 chunks = 0;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        bool ok = runShell(directory.path(), cleanTree);
        ok = ok && timed(
                       [&] {
                           delegate.characters = delegate.chunks = 0;
                           delegate.finished = false;
                           service.build();
                           if (!delegate.finished)
                               delegate.loop.exec();
                           return !service.currentStateMachine;
                       },
                       &builder);
        characters = delegate.characters;
        chunks = delegate.chunks;

        ok = ok && runShell(directory.path(), cleanTree) &&
             timed(shellBuild(QStringLiteral("make -j1 >/dev/null 2>&1")), &singleJob);
        ok = ok && runShell(directory.path(), cleanTree) &&
             timed(shellBuild(jobs + QStringLiteral(" >/dev/null 2>&1")), &parallelNull);
        ok = ok && runShell(directory.path(), cleanTree) &&
             timed(shellBuild(jobs + QStringLiteral(" 2>&1 | cat >/dev/null")), &parallelPipe);
        if (!ok) {
            std::fprintf(stderr, "bench_build: a build failed\n");
            return 1;
        }
    }

    std::printf("cores: %d count\n", cores);
    std::printf("translation_units: %d count\n", unitCount);
    std::printf("repetitions: %d count\n", repetitions);
    print("builder_build", median(builder), "s");
    print("single_job_make_build", median(singleJob), "s");
    print("builder_speedup_over_single_job", median(singleJob) / median(builder), "ratio");
    print("shell_parallel_make_to_devnull", median(parallelNull), "s");
    print("shell_parallel_make_to_pipe", median(parallelPipe), "s");
    print("builder_over_shell_devnull", median(builder) / median(parallelNull), "ratio");
    print("builder_over_shell_pipe", median(builder) / median(parallelPipe), "ratio");
    std::printf("builder_output: %lld characters\n", static_cast<long long>(characters));
    std::printf("builder_output_chunks: %lld count\n", static_cast<long long>(chunks));
    return 0;
}

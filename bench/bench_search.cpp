// Times the search service: parsing grep's output, and a whole search against the bare grep
// command on the same generated tree.
#include "benchsupport.h"
#include "cxproject.h"
#include "cxtextsearchinfilesservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
struct WaitingDelegate : CXTextSearchInFilesServiceDelegate
{
    void textSearchInFilesServiceDidFinishWithSearchMatchesList(
        CXTextSearchInFilesService *,
        std::shared_ptr<CXList<CXTextSearchInFilesMatch>> list) override
    {
        matches = list;
        loop.quit();
    }
    std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches;
    QEventLoop loop;
};

double parseMilliseconds(int lines)
{
    QString output;
    output.reserve(lines * 90);
    for (int i = 0; i < lines; ++i)
        output += QStringLiteral("src/module%1/file%2.cpp:%3:    int value = compute(widget, %4); "
                                 "// std::min\n")
                      .arg(i % 97)
                      .arg(i % 1009)
                      .arg(i % 400 + 1)
                      .arg(i);
    std::vector<double> runs;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer timer;
        timer.start();
        const auto matches =
            CXTextSearchInFilesService::searchMatchesFromOutput("/home/user/project", output);
        runs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (int(matches->vector.size()) != lines)
            std::printf("unexpected match count %zu\n", matches->vector.size());
    }
    return median(runs);
}

void makeTree(const QString &root, int files)
{
    QByteArray filler;
    for (int line = 0; line < 40; ++line)
        filler += "    total += values[" + QByteArray::number(line) + "] * factor; // filler\n";
    for (int i = 0; i < files; ++i) {
        const QString directory =
            QStringLiteral("%1/module%2/part%3").arg(root).arg(i % 40).arg(i % 5);
        QDir().mkpath(directory);
        QFile file(QStringLiteral("%1/file%2.%3").arg(directory).arg(i).arg(i % 3 ? "cpp" : "h"));
        file.open(QIODevice::WriteOnly);
        file.write("#include \"widget.h\"\n\nint compute(Widget &w)\n{\n");
        file.write(filler);
        if (i % 1000 == 0)
            file.write("    return rareword;\n");
        file.write("}\n");
    }
}

// grep with the service's arguments, its output read from a pipe and thrown away.
double bareGrepMilliseconds(const QString &root, const QByteArray &text)
{
    const QStringList arguments = CXTextSearchInFilesService::grepArguments(text);
    std::vector<QByteArray> storage{QByteArray("grep")};
    for (const QString &argument : arguments)
        storage.push_back(argument.toUtf8());
    std::vector<char *> argv;
    argv.reserve(storage.size() + 1);
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray directory = root.toUtf8();

    QElapsedTimer timer;
    timer.start();
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (chdir(directory.constData()) != 0)
            _exit(127);
        execvp("grep", argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    char buffer[65536];
    while (read(pipeEnds[0], buffer, sizeof buffer) > 0) {
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double serviceMilliseconds(const QString &root, const QByteArray &text, size_t *count)
{
    WaitingDelegate delegate;
    CXTextSearchInFilesService service;
    service.delegate = &delegate;
    service.project = std::make_shared<CXProject>(std::make_shared<QByteArray>("bench"),
                                                  std::make_shared<QByteArray>(root.toUtf8()));
    QuietStandardOutput quiet;
    QElapsedTimer timer;
    timer.start();
    service.search(std::make_shared<QByteArray>(text));
    delegate.loop.exec();
    const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    *count = delegate.matches ? delegate.matches->vector.size() : 0;
    return elapsed;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);

    std::printf("search_parse_100000_lines: %.1f ms\n", parseMilliseconds(100000));
    std::fflush(stdout);

    const int files = 20000;
    QTemporaryDir dir;
    makeTree(dir.path(), files);
    for (const QByteArray &text : {QByteArray("widget"), QByteArray("rareword")}) {
        bareGrepMilliseconds(dir.path(), text); // warm the page cache
        std::vector<double> bare;
        std::vector<double> service;
        size_t count = 0;
        // Alternating which one goes first keeps drift (caches, clock) out of the ratio.
        for (int run = 0; run < 9; ++run) {
            if (run % 2)
                bare.push_back(bareGrepMilliseconds(dir.path(), text));
            service.push_back(serviceMilliseconds(dir.path(), text, &count));
            if (!(run % 2))
                bare.push_back(bareGrepMilliseconds(dir.path(), text));
        }
        const double bareMedian = median(bare);
        const double serviceMedian = median(service);
        std::printf("search_%s_matches: %zu lines\n", text.constData(), count);
        std::printf("search_%s_bare_grep_median: %.1f ms\n", text.constData(), bareMedian);
        std::printf("search_%s_service_median: %.1f ms\n", text.constData(), serviceMedian);
        std::printf("search_%s_service_over_bare: %.1f %%\n", text.constData(),
                    (serviceMedian / bareMedian - 1.0) * 100.0);
        std::fflush(stdout);
    }
    return 0;
}

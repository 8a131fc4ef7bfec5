// Times search in files on generated trees of 2000, 20000 and 100000 files: the service
// against the bare tool with the same command line (ripgrep, and grep as used where
// ripgrep is absent), how the cost grows with the tree, parsing alone, and the time from
// Return in the window to the first rows painted in the Search pane, a search of 2000 rows
// through the window against the bare tool, and parsing a record with a line of megabytes.
//
// Run from the build tree: bench/bench_search [largest tree size]. The window part uses
// the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "benchsupport.h"
#include "cxproject.h"
#include "cxtextsearchcommand.h"
#include "cxtextsearchinfilesservice.h"
#include "cxtextsearchoutputparser.h"
#include "mainwindow.h"
#include "outputpane.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Each generated tree lives in a temporary directory, is searched by compare and is removed before
// the next one is built. compare interleaves bareMilliseconds, which forks the tool itself, with
// serviceMilliseconds, which waits for the service in a nested event loop, and keeps the medians.
// The 20000-file tree then goes to measureFirstRows, where FirstRowsProbe sends Return to a real
// window and takes its time from an event filter. That part changes the PATH of the whole process,
// so it has to restore it before the next tree. main collects the service's cost per thousand
// files and finally sets each against the smallest tree's.
extern char **environ;

namespace {
// Turns the service's callbacks into something a caller can block on: the first stores the
// matches, the second ends the loop. If no list is delivered, matches stays null, which
// serviceMilliseconds counts as 0.
struct WaitingDelegate : CXTextSearchInFilesServiceDelegate
{
    void textSearchInFilesServiceDidFinishWithSearchMatchesList(
        CXTextSearchInFilesService *,
        std::shared_ptr<CXList<CXTextSearchInFilesMatch>> list) override
    {
        matches = list;
    }
    void textSearchInFilesServiceDidFinishSearch(CXTextSearchInFilesService *,
                                                 const CXTextSearchSummary &) override
    {
        loop.quit();
    }
    std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches;
    QEventLoop loop;
};

double parseMilliseconds(int lines)
{
    QByteArray output;
    // For the 100000 records main asks for, a record takes at most 82 bytes, so 90 each avoids
    // regrowing the buffer.
    output.reserve(lines * 90);
    for (int i = 0; i < lines; ++i) {
        output += "src/module" + QByteArray::number(i % 97) + "/file" +
                  QByteArray::number(i % 1009) + ".cpp";
        // Added as a single char, since a zero byte inside a string literal would end the text
        // there.
        output += '\0';
        // The text has colons of its own in std::min, so only the first colon after the zero byte
        // ends the line number.
        output += QByteArray::number(i % 400 + 1) + ":    int value = compute(widget, " +
                  QByteArray::number(i) + "); // std::min\n";
    }
    std::vector<double> runs;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer timer;
        timer.start();
        const auto matches =
            CXTextSearchInFilesService::searchMatchesFromOutput("/home/user/project", output);
        // The clock is read before the count is checked and before the matches are destroyed, so
        // neither is part of the time.
        runs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (int(matches->vector.size()) != lines)
            std::printf("unexpected match count %zu\n", matches->vector.size());
    }
    return median(runs);
}

// One record whose line has megabytes without a line end (a minified file), fed in the
// pipe's chunks: the cost grows with the bytes, not with their square.
double longLineMilliseconds(int megabytes)
{
    QByteArray output("min.cpp");
    output += '\0';
    output += "1:" + QByteArray(megabytes * 1024 * 1024, 'x') + '\n';
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        CXTextSearchOutputParser parser("/home/user/project");
        std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> matches;
        QString readable;
        for (int at = 0; at < output.size(); at += 65536)
            parser.appendBytes(output.mid(at, 65536), matches, &readable);
        parser.finish(matches, &readable);
        runs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (matches.size() != 1)
            std::printf("unexpected match count %zu\n", matches.size());
    }
    return median(runs);
}

// Every other file uses the common word; one file in a thousand has the rare one.
void makeTree(const QString &root, int files)
{
    QByteArray filler;
    for (int line = 0; line < 20; ++line)
        filler += "    total += values[" + QByteArray::number(line) + "] * factor; // filler\n";
    // Since 5 divides 40, the module number fixes the part number, which makes 40 leaf directories
    // and not 200. File 47 becomes module7/part2/file47.cpp, and every third file, from 0 on, is a
    // header.
    for (int i = 0; i < files; ++i) {
        const QString directory =
            QStringLiteral("%1/module%2/part%3").arg(root).arg(i % 40).arg(i % 5);
        QDir().mkpath(directory);
        QFile file(QStringLiteral("%1/file%2.%3").arg(directory).arg(i).arg(i % 3 ? "cpp" : "h"));
        if (!file.open(QIODevice::WriteOnly))
            continue;
        file.write(i % 2 ? "#include \"gadget.h\"\n\nint compute(Gadget &g)\n{\n"
                         : "#include \"parts.h\"\n\nint compute(Widget &w)\n{\n");
        file.write(filler);
        // Files 0, 1000, 2000 and so on: 2 of them in the smallest tree, 20 in the one of 20000.
        if (i % 1000 == 0)
            file.write("    return rareword;\n");
        file.write("}\n");
    }
    // What the service skips, as a real project has it.
    QDir().mkpath(root + "/cmake-build-debug/CMakeFiles");
    QFile generated(root + "/cmake-build-debug/CMakeFiles/generated.cpp");
    if (generated.open(QIODevice::WriteOnly))
        generated.write("int widget;\n");
}

// The tool with the service's command line, its output read from a pipe and thrown away,
// or written to a file. A reader that waits in read() for every write slows an output-heavy
// ripgrep down (its threads and the reader take turns on the pipe), so the file is the
// stricter measure of the tool alone.
enum class Output { Pipe, File };

// Returns the milliseconds from just before the fork until the tool has ended and been reaped, or
// -1 if the temporary file or the pipe cannot be made. The arguments and environment are prepared
// before the clock starts.
double bareMilliseconds(const QString &root, const CXTextSearchCommand &command,
                        Output output = Output::Pipe)
{
    std::vector<QByteArray> storage{command.program.toUtf8()};
    for (const QString &argument : command.arguments)
        storage.push_back(argument.toUtf8());
    std::vector<char *> argv;
    argv.reserve(storage.size() + 1);
    // Taken by reference: data() on a shared copy would detach into a buffer that is freed at the
    // end of the iteration, leaving argv with a dangling pointer. storage has to outlive argv and
    // stay unchanged until the exec.
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    // The exec call finds the end of the list by this null pointer; envp needs one too.
    argv.push_back(nullptr);
    std::vector<QByteArray> environmentStorage;
    for (char **entry = environ; *entry; ++entry)
        environmentStorage.emplace_back(*entry);
    for (const QString &entry : command.environment)
        environmentStorage.push_back(entry.toUtf8());
    std::vector<char *> envp;
    envp.reserve(environmentStorage.size() + 1);
    for (QByteArray &entry : environmentStorage)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const QByteArray directory = root.toUtf8();

    QTemporaryFile file;
    if (output == Output::File && !file.open())
        return -1;
    const int fileDescriptor = output == Output::File ? file.handle() : -1;

    QElapsedTimer timer;
    timer.start();
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDONLY);
        // With an empty standard input the tool cannot sit waiting on the terminal.
        dup2(null, STDIN_FILENO);
        dup2(fileDescriptor >= 0 ? fileDescriptor : pipeEnds[1], STDOUT_FILENO);
        // Errors go to the pipe in both modes. In File mode this also keeps a write end open in
        // the tool, so the parent's read loop still lasts until the tool ends.
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (chdir(directory.constData()) != 0)
            _exit(127);
        // The program is looked up in the PATH of this process, not the one in envp.
        execvpe(argv[0], argv.data(), envp.data());
        // Reached only if the exec fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which would otherwise run and be flushed a second time.
        _exit(127);
    }
    // The parent must give up its own write end, or read would never report the end of the output.
    close(pipeEnds[1]);
    char buffer[65536];
    while (read(pipeEnds[0], buffer, sizeof buffer) > 0) {
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Times one search from the call to the delegate's finish callback, with a fresh service each
// time, and stores the number of matches in count.
double serviceMilliseconds(const QString &root, const QByteArray &text, CXTextSearchTool tool,
                           size_t *count)
{
    WaitingDelegate delegate;
    CXTextSearchInFilesService service;
    service.delegate = &delegate;
    service.setTool(tool);
    service.project = std::make_shared<CXProject>(std::make_shared<QByteArray>("bench"),
                                                  std::make_shared<QByteArray>(root.toUtf8()));
    QuietStandardOutput quiet;
    QElapsedTimer timer;
    timer.start();
    // Quitting a loop that is not yet running has no effect, so this relies on the finish callback
    // arriving after search has returned.
    service.search(std::make_shared<QByteArray>(text));
    delegate.loop.exec();
    const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    *count = delegate.matches ? delegate.matches->vector.size() : 0;
    return elapsed;
}

// Medians in milliseconds over the runs of one compare call; matches comes from its last service
// run.
struct Comparison
{
    double bare = 0;
    double bareToFile = 0;
    double service = 0;
    size_t matches = 0;
};

Comparison compare(const QString &root, const QByteArray &text, CXTextSearchTool tool, int runs)
{
    const CXTextSearchCommand command =
        CXTextSearchCommand::forSearch(tool, text, CXTextSearchOptions());
    bareMilliseconds(root, command); // warm the page cache
    std::vector<double> bare;
    std::vector<double> bareToFile;
    std::vector<double> service;
    Comparison result;
    // Alternating which one goes first keeps drift (caches, clock) out of the ratio.
    for (int run = 0; run < runs; ++run) {
        // Run 0 goes service, file, pipe; run 1 goes pipe, file, service.
        if (run % 2) {
            bare.push_back(bareMilliseconds(root, command));
            bareToFile.push_back(bareMilliseconds(root, command, Output::File));
        }
        service.push_back(serviceMilliseconds(root, text, tool, &result.matches));
        if (!(run % 2)) {
            bareToFile.push_back(bareMilliseconds(root, command, Output::File));
            bare.push_back(bareMilliseconds(root, command));
        }
    }
    result.bare = median(bare);
    result.bareToFile = median(bareToFile);
    result.service = median(service);
    return result;
}

// Return in the search field until the first rows are painted in the Search pane.
class FirstRowsProbe : public QObject
{
public:
    explicit FirstRowsProbe(MainWindow &window)
        : field(window.findChild<QLineEdit *>(QStringLiteral("textSearchLineEdit"))),
          view(window.findChild<QListView *>(QStringLiteral("textSearchListView"))),
          busy(window.findChild<QWidget *>(QStringLiteral("searchBusyIndicator"))),
          output(window.findChild<OutputPane *>())
    {
        window.findChild<QTabWidget *>(QStringLiteral("toolTabs"))->setCurrentIndex(1);
        view->viewport()->installEventFilter(this);
    }

    double measure(const QString &text, double *total)
    {
        field->setText(text);
        field->setFocus();
        QCoreApplication::processEvents();
        firstRows = -1;
        QuietStandardOutput quiet;
        clock.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(field, &release);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(60000);
        loop.exec();
        // Then the end of the search, for the next run.
        while (busy->isVisible() && limit.isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // Until the window has written all it writes for the search, and painted it.
        while (output->hasPendingOutput() && limit.isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents();
        *total = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        return firstRows;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees the event before the viewport has painted, so the clock is read from a
        // zero timer, which fires once control is back in the event loop. An empty list being
        // painted does not count.
        if (event->type() == QEvent::Paint && firstRows < 0 && view->model()->rowCount() > 0) {
            // Measured once this paint is done.
            QTimer::singleShot(0, this, [this] {
                // Several paints may each queue a timer before the first one fires; only the first
                // may set the time and quit the loop.
                if (firstRows < 0) {
                    firstRows = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                    loop.quit();
                }
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit *field;
    QListView *view;
    QWidget *busy;
    const OutputPane *output;
    QElapsedTimer clock;
    QEventLoop loop;
    // Negative while measure is waiting for rows, which is what arms eventFilter.
    double firstRows = -1;
};

// The tree as a project in window, as the user opens it.
bool openAsProject(MainWindow &window, const QString &root)
{
    QFile projectFile(root + QStringLiteral("/CorvexEditProject.cxproject"));
    if (!projectFile.open(QIODevice::WriteOnly))
        return false;
    projectFile.write("{\"name\": \"bench\"}\n");
    projectFile.close();
    window.resize(1200, 800);
    window.show();
    QuietStandardOutput quiet;
    window.openProjectAtPath(root);
    QCoreApplication::processEvents();
    return true;
}

void measureFirstRows(const QString &root, int files)
{
    MainWindow window;
    if (!openAsProject(window, root))
        return;
    FirstRowsProbe probe(window);
    // grep where ripgrep is absent: a PATH with grep alone.
    QTemporaryDir grepOnly;
    QFile::link(QStandardPaths::findExecutable(QStringLiteral("grep")),
                grepOnly.path() + QStringLiteral("/grep"));
    const QByteArray path = qgetenv("PATH");
    for (const char *name : {"rg", "grep"}) {
        if (std::strcmp(name, "grep") == 0)
            qputenv("PATH", grepOnly.path().toUtf8());
        for (const char *text : {"widget", "rareword"}) {
            std::vector<double> first;
            std::vector<double> total;
            for (int run = 0; run < 5; ++run) {
                double all = 0;
                first.push_back(probe.measure(QString::fromLatin1(text), &all));
                total.push_back(all);
            }
            std::printf("window_%d_files_%s_%s_first_rows_median: %.1f ms\n", files, text, name,
                        median(first));
            std::printf("window_%d_files_%s_%s_until_summary_median: %.1f ms\n", files, text, name,
                        median(total));
            std::fflush(stdout);
        }
    }
    qputenv("PATH", path);
}

// A search of 2000 rows through the window, from Return until the rows and the summary are
// on screen and the window has written all it writes for them, against ripgrep alone with the same
// command line, interleaved.
void measureWindowRows(const QString &root)
{
    MainWindow window;
    if (!openAsProject(window, root))
        return;
    FirstRowsProbe probe(window);
    const auto *view = window.findChild<QListView *>(QStringLiteral("textSearchListView"));
    const CXTextSearchCommand command =
        CXTextSearchCommand::forSearch(CXTextSearchTool::Ripgrep, "widget", CXTextSearchOptions());
    bareMilliseconds(root, command); // warm the page cache
    std::vector<double> shown;
    std::vector<double> bare;
    for (int run = 0; run < 11; ++run) {
        if (run % 2)
            bare.push_back(bareMilliseconds(root, command));
        double all = 0;
        probe.measure(QStringLiteral("widget"), &all);
        shown.push_back(all);
        if (!(run % 2))
            bare.push_back(bareMilliseconds(root, command));
    }
    std::printf("window_search_rows: %d rows\n", view->model()->rowCount());
    std::printf("window_search_rows_rg_on_screen_median: %.1f ms\n", median(shown));
    std::printf("window_search_rows_bare_rg_median: %.1f ms\n", median(bare));
    std::printf("window_search_rows_on_screen_over_bare_rg: %.2f x\n",
                median(shown) / median(bare));
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int largest = argc > 1 ? std::atoi(argv[1]) : 100000;

    std::printf("search_parse_100000_records: %.1f ms\n", parseMilliseconds(100000));
    std::printf("search_parse_one_8_MiB_line: %.1f ms\n", longLineMilliseconds(8));
    std::printf("search_parse_one_32_MiB_line: %.1f ms\n", longLineMilliseconds(32));
    std::fflush(stdout);

    std::map<int, std::map<QByteArray, double>> perThousandFiles;
    for (const int files : {2000, 20000, 100000}) {
        if (files > largest)
            break;
        QTemporaryDir dir;
        makeTree(dir.path(), files);
        const int runs = files >= 100000 ? 5 : files >= 20000 ? 7 : 11;
        for (const CXTextSearchTool tool : {CXTextSearchTool::Ripgrep, CXTextSearchTool::Grep}) {
            const char *name = tool == CXTextSearchTool::Ripgrep ? "rg" : "grep";
            for (const QByteArray &text : {QByteArray("widget"), QByteArray("rareword")}) {
                const Comparison result = compare(dir.path(), text, tool, runs);
                std::printf("search_%d_files_%s_%s_matches: %zu lines\n", files, text.constData(),
                            name, result.matches);
                std::printf("search_%d_files_%s_bare_%s_median: %.1f ms\n", files, text.constData(),
                            name, result.bare);
                std::printf("search_%d_files_%s_service_%s_median: %.1f ms\n", files,
                            text.constData(), name, result.service);
                std::printf("search_%d_files_%s_bare_%s_to_file_median: %.1f ms\n", files,
                            text.constData(), name, result.bareToFile);
                std::printf("search_%d_files_%s_service_over_bare_%s: %.3f x\n", files,
                            text.constData(), name, result.service / result.bare);
                std::printf("search_%d_files_%s_service_over_bare_%s_to_file: %.3f x\n", files,
                            text.constData(), name, result.service / result.bareToFile);
                std::fflush(stdout);
                perThousandFiles[files][text + '_' + name] = result.service / (files / 1000.0);
            }
        }
        if (files == 20000)
            measureFirstRows(dir.path(), files);
    }

    {
        // Every other file has the common word once: 2000 rows.
        QTemporaryDir dir;
        makeTree(dir.path(), 4000);
        measureWindowRows(dir.path());
    }

    // Linear cost: the time per thousand files stays the same as the tree grows.
    const int smallest = perThousandFiles.begin()->first;
    for (const auto &[files, costs] : perThousandFiles) {
        for (const auto &[search, cost] : costs) {
            std::printf("search_%d_files_%s_service_per_1000_files: %.2f ms (%.2f x the %d-file "
                        "tree's)\n",
                        files, search.constData(), cost, cost / perThousandFiles[smallest][search],
                        smallest);
        }
    }
    return 0;
}

// Start-up time and resident memory of the editor, side by side with the smallest Qt Widgets
// editor window (startup_minimal.cpp) as the floor, on one X display.
//
// The programs are started in turn, several times, and each time:
// - mapped: from just before the process is spawned until the X server maps its main
//   window (the moment the window appears), watched from outside through the server, so
//   that corvex-edit itself is measured;
// - painted: until the first paint of the whole window has gone through, as the programs
//   report it themselves. corvex-edit has no such report; startup_editor.cpp starts the
//   same window as its main does and reports it;
// - resident memory (VmRSS) after a second and a half of idling, first as started and then
//   with a 524288-byte C++ file open in the editor, opened through the window's own
//   openFile by startup_editor.cpp.
// Each figure is the median of the runs, after one run of each program that is not counted.
//
// Targets: mapped within 1.5 times the floor; idle memory within 20 MiB of the floor.
// Run it from the build tree, for example out/release/bench/bench_startup [runs]. Without a
// DISPLAY it starts its own "Xvfb :59 -screen 0 1280x800x24" and stops it at the end.
#include "benchsupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {
constexpr int fileSize = 524288;
constexpr double timeoutMs = 60000;
constexpr unsigned settleMicroseconds = 1500000;

double nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The X connection that watches the programs' windows: the root window's substructure
// events report every top-level window that is mapped.
class Display
{
public:
    ~Display()
    {
        if (connection)
            xcb_disconnect(connection);
    }

    bool open(double deadline)
    {
        for (;;) {
            connection = xcb_connect(nullptr, nullptr);
            if (!xcb_connection_has_error(connection))
                break;
            xcb_disconnect(connection);
            connection = nullptr;
            if (nowMs() > deadline)
                return false;
            usleep(50000);
        }
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        wmPid = atom("_NET_WM_PID");
        xcb_flush(connection);
        return wmPid != 0;
    }

    // The first top-level window of pid that is mapped from now on, or 0; mappedAt is the
    // time its map was seen.
    xcb_window_t waitForMap(pid_t pid, double *mappedAt)
    {
        const double deadline = nowMs() + timeoutMs;
        while (auto event = nextEvent(deadline)) {
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                continue;
            const double seen = nowMs();
            auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event.get());
            if (map->event != root || map->override_redirect || windowPid(map->window) != pid)
                continue;
            *mappedAt = seen;
            return map->window;
        }
        return 0;
    }

private:
    using Event = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;

    Event nextEvent(double deadline)
    {
        for (;;) {
            if (xcb_generic_event_t *event = xcb_poll_for_event(connection))
                return Event(event, &std::free);
            if (xcb_connection_has_error(connection))
                return Event(nullptr, &std::free);
            const double left = deadline - nowMs();
            if (left <= 0)
                return Event(nullptr, &std::free);
            pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
            poll(&descriptor, 1, int(left) + 1);
        }
    }

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : 0;
        std::free(reply);
        return result;
    }

    pid_t windowPid(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, wmPid, XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        pid_t pid = 0;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = pid_t(*static_cast<uint32_t *>(xcb_get_property_value(reply)));
        std::free(reply);
        return pid;
    }

    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t wmPid = 0;
};

// Starts a program with its arguments, its standard output into a pipe (or discarded
// without one) and its standard error (the programs' debug lines) discarded.
pid_t spawn(const std::vector<std::string> &command, int *output)
{
    int pipeEnds[2] = {-1, -1};
    if (output && pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> arguments;
    arguments.reserve(command.size() + 1);
    for (const std::string &argument : command)
        arguments.push_back(const_cast<char *>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        close(pipeEnds[1]);
        *output = pipeEnds[0];
    }
    return pid;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

double residentMiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

struct Sample
{
    double mappedMs = -1;
    double paintedMs = -1; // only from the programs that report it
    double residentMiB = -1;
    bool opened = false;
};

bool runOnce(Display &display, const std::vector<std::string> &command, Sample *sample)
{
    int output = -1;
    const double start = nowMs();
    const pid_t pid = spawn(command, &output);
    if (pid <= 0) {
        std::fprintf(stderr, "could not start %s\n", command[0].c_str());
        return false;
    }
    double mapped = 0;
    if (display.waitForMap(pid, &mapped)) {
        sample->mappedMs = mapped - start;
        usleep(settleMicroseconds);
        sample->residentMiB = residentMiB(pid);
    }
    stop(pid);
    QByteArray text;
    char buffer[256];
    ssize_t count;
    while ((count = read(output, buffer, sizeof buffer)) > 0)
        text.append(buffer, int(count));
    close(output);
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("painted: "))
            sample->paintedMs = line.mid(9).toDouble() - start;
        else if (line == "opened: 1")
            sample->opened = true;
    }
    if (sample->mappedMs < 0 || sample->residentMiB < 0) {
        std::fprintf(stderr, "no window from %s\n", command[0].c_str());
        return false;
    }
    return true;
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s: %.1f %s\n", name, value, unit);
}

int measure(int runs)
{
    const int fileRuns = std::max(1, runs / 3);
    const std::string minimal = MINIMAL_WINDOW_PATH;
    const std::string editor = CORVEX_EDIT_PATH;
    const std::string editorReporting = EDITOR_WINDOW_PATH;

    Display display;
    if (!display.open(nowMs() + 10000)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("large.cpp"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(realCpp(fileSize)) != fileSize) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return 1;
    }
    file.close();
    const std::string large = path.toStdString();

    std::vector<double> minimalMapped, editorMapped, minimalPainted, editorPainted, minimalIdle,
        editorIdle, minimalFile, editorFile;
    // One round first to fill the page cache; then rounds of the three in turn.
    for (int run = -1; run < runs; ++run) {
        Sample floor, own, reporting;
        if (!runOnce(display, {minimal}, &floor) || !runOnce(display, {editor}, &own) ||
            !runOnce(display, {editorReporting}, &reporting))
            return 1;
        if (floor.paintedMs < 0 || reporting.paintedMs < 0) {
            std::fprintf(stderr, "no first paint reported\n");
            return 1;
        }
        if (run < 0)
            continue;
        minimalMapped.push_back(floor.mappedMs);
        editorMapped.push_back(own.mappedMs);
        minimalPainted.push_back(floor.paintedMs);
        editorPainted.push_back(reporting.paintedMs);
        minimalIdle.push_back(floor.residentMiB);
        editorIdle.push_back(own.residentMiB);
    }
    for (int run = 0; run < fileRuns; ++run) {
        Sample floor, own;
        if (!runOnce(display, {minimal, large}, &floor) ||
            !runOnce(display, {editorReporting, large}, &own))
            return 1;
        if (!floor.opened || !own.opened) {
            std::fprintf(stderr, "the file was not opened\n");
            return 1;
        }
        minimalFile.push_back(floor.residentMiB);
        editorFile.push_back(own.residentMiB);
    }

    std::printf("runs: %d rounds\n", runs);
    print("startup_minimal_mapped", median(minimalMapped), "ms");
    print("startup_editor_mapped", median(editorMapped), "ms");
    std::printf("startup_mapped_ratio: %.2f x\n", median(editorMapped) / median(minimalMapped));
    print("startup_minimal_painted", median(minimalPainted), "ms");
    print("startup_editor_painted", median(editorPainted), "ms");
    std::printf("startup_painted_ratio: %.2f x\n", median(editorPainted) / median(minimalPainted));
    print("rss_minimal_idle", median(minimalIdle), "MiB");
    print("rss_editor_idle", median(editorIdle), "MiB");
    print("rss_idle_difference", median(editorIdle) - median(minimalIdle), "MiB");
    print("rss_minimal_file_open", median(minimalFile), "MiB");
    print("rss_editor_file_open", median(editorFile), "MiB");
    print("rss_file_open_difference", median(editorFile) - median(minimalFile), "MiB");
    return 0;
}
} // namespace

int main(int argc, char *argv[])
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    // The programs must show real windows on the X server.
    unsetenv("QT_QPA_PLATFORM");
    pid_t xvfb = 0;
    const char *existingDisplay = std::getenv("DISPLAY");
    if (!existingDisplay || !*existingDisplay) {
        xvfb = spawn({"Xvfb", ":59", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, nullptr);
        if (xvfb <= 0) {
            std::fprintf(stderr, "could not start Xvfb\n");
            return 1;
        }
        setenv("DISPLAY", ":59", 1);
    }

    const int status = measure(runs);
    if (xvfb > 0)
        stop(xvfb);
    return status;
}

// corvex-guard: runs one program for the editor and makes sure that neither the program
// nor anything it starts outlives the editor or a stop request.
//
//   corvex-guard <editor pid> <program> [arguments...]
//
// The guard is a child subreaper, so every descendant of the program, also one that
// double-forks or calls setsid(), stays below it. It ends every descendant with SIGKILL
// (which no program can ignore) when
//   - it gets SIGTERM, SIGINT or SIGHUP (the editor's stop request),
//   - the editor dies, even by SIGKILL (the parent-death signal),
//   - the program itself ends (whatever it left running goes with it).
// It then exits as the program did: with its exit code, or by the same signal.
//
// Standard input, output and error, the working directory and the environment are the
// program's own: the guard writes nothing but a line when the program cannot be run.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// pid -> parent pid of every process on the machine, from /proc/<pid>/stat.
std::unordered_map<pid_t, pid_t> parentTable()
{
    std::unordered_map<pid_t, pid_t> table;
    DIR *proc = opendir("/proc");
    if (!proc)
        return table;
    while (dirent *entry = readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE *stat = std::fopen(path, "re");
        if (!stat)
            continue;
        char line[1024];
        const size_t length = std::fread(line, 1, sizeof line - 1, stat);
        std::fclose(stat);
        line[length] = '\0';
        // The command name is in parentheses and may itself hold blanks and parentheses.
        const char *nameEnd = std::strrchr(line, ')');
        if (!nameEnd)
            continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(nameEnd + 1, " %c %ld", &state, &parent) == 2)
            table.emplace(static_cast<pid_t>(pid), static_cast<pid_t>(parent));
    }
    closedir(proc);
    return table;
}

std::vector<pid_t> descendants(pid_t root)
{
    const std::unordered_map<pid_t, pid_t> table = parentTable();
    std::unordered_set<pid_t> found;
    std::vector<pid_t> order;
    bool grown = true;
    while (grown) {
        grown = false;
        for (const auto &[pid, parent] : table) {
            if ((parent == root || found.count(parent)) && !found.count(pid)) {
                found.insert(pid);
                order.push_back(pid);
                grown = true;
            }
        }
    }
    return order;
}

void pauseBriefly()
{
    const timespec interval{0, 10L * 1000 * 1000};
    nanosleep(&interval, nullptr);
}

// Kills every descendant and reaps every child until none is left. A killed process's
// children are handed to this subreaper, so each round finds what the last one orphaned.
// mainChild's status is stored when it is reaped here.
// Reaps every child that has ended; true when no child is left at all.
bool reapChildren(pid_t mainChild, int *mainStatus, bool *mainReaped)
{
    int status = 0;
    pid_t reaped;
    while ((reaped = waitpid(-1, &status, WNOHANG)) > 0) {
        if (reaped == mainChild) {
            *mainStatus = status;
            *mainReaped = true;
        }
    }
    return reaped < 0 && errno == ECHILD;
}

void killEverything(pid_t mainChild, int *mainStatus, bool *mainReaped)
{
    const time_t giveUp = time(nullptr) + 10;
    // Every descendant left has a child of this subreaper above it (an orphan is handed to
    // it), so without any child there is nothing to look for in the process table.
    int status = 0;
    pid_t reaped;
    while ((reaped = waitpid(-1, &status, WNOHANG)) > 0) {
        if (reaped == mainChild) {
            *mainStatus = status;
            *mainReaped = true;
        }
    }
    if (reaped < 0 && errno == ECHILD)
        return;
    for (;;) {
        // Without a child there is no descendant either, since orphans come to this
        // subreaper: a program that left nothing behind ends without a look through /proc.
        if (reapChildren(mainChild, mainStatus, mainReaped))
            return;
        for (const pid_t pid : descendants(getpid()))
            kill(pid, SIGKILL);
        if (reapChildren(mainChild, mainStatus, mainReaped))
            return;
        if (time(nullptr) > giveUp)
            return;
        pauseBriefly();
    }
}

[[noreturn]] void exitLike(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        // The program's crash is reported as the guard's own; the guard itself leaves no
        // core file behind.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        kill(getpid(), signal);
        _exit(128 + signal);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: corvex-guard <editor pid> <program> [arguments...]\n");
        return 127;
    }
    const pid_t editor = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));

    // Signals are taken one at a time in the loop below, never by a handler.
    sigset_t watched;
    sigemptyset(&watched);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaddset(&watched, signal);
    sigprocmask(SIG_BLOCK, &watched, nullptr);

    prctl(PR_SET_CHILD_SUBREAPER, 1);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The editor may have died before the parent-death signal was armed.
    if (editor > 0 && getppid() != editor)
        return 127;
    // Away from the editor's terminal: a Ctrl+C there is not meant for the program.
    setsid();

    const pid_t guard = getpid();
    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "corvex-guard: cannot start %s: %s\n", argv[2], std::strerror(errno));
        return 127;
    }
    if (child == 0) {
        // Should the guard itself be killed, the program goes at least.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != guard)
            _exit(127);
        // The program starts as programs expect: no signal blocked.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(argv[2], argv + 2);
        std::fprintf(stderr, "corvex-guard: cannot run %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }

    int mainStatus = 0;
    bool mainReaped = false;
    for (;;) {
        siginfo_t info;
        const int signal = sigwaitinfo(&watched, &info);
        if (signal < 0)
            continue; // EINTR
        if (signal == SIGCHLD) {
            int status = 0;
            pid_t reaped;
            while ((reaped = waitpid(-1, &status, WNOHANG)) > 0) {
                if (reaped == child) {
                    mainStatus = status;
                    mainReaped = true;
                }
            }
            if (!mainReaped)
                continue;
        }
        // A stop request, the editor's death, or the program's end: nothing stays.
        killEverything(child, &mainStatus, &mainReaped);
        exitLike(mainReaped ? mainStatus : (SIGKILL & 0x7f));
    }
}

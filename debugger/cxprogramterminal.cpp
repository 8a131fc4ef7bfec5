/*
 * Runs a pseudo-terminal pair for a debugged program and keeps both ends open. Input is queued in
 * pendingInput and written to the controller end as far as the terminal takes it, with a write
 * notifier resuming the rest; output arrives through a read notifier and leaves as outputReceived.
 * Input is accepted only between open() and close(), and not after closeInput() until resetInput()
 * or a new open().
 */
#include "cxprogramterminal.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcProgramTerminal, "corvex.debugger.terminal", QtWarningMsg)

namespace {
// Read in pieces of this size; a program that floods its output is read slice by slice.
constexpr int readSize = 65536;

// Reads errno, so it must come right after the failed call, before close() or anything else can
// change it.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}
} // namespace

CXProgramTerminal::CXProgramTerminal(QObject *parent) : QObject(parent) {}

CXProgramTerminal::~CXProgramTerminal()
{
    close();
}

bool CXProgramTerminal::open()
{
    close();
    error.clear();
    // Close-on-exec: no other child of the editor may hold the terminal.
    controllerFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controllerFd < 0) {
        error = systemError("posix_openpt");
        return false;
    }
    char name[128];
    if (::grantpt(controllerFd) != 0 || ::unlockpt(controllerFd) != 0 ||
        ::ptsname_r(controllerFd, name, sizeof name) != 0) {
        error = systemError("pseudo-terminal");
        close();
        return false;
    }
    path = QString::fromLocal8Bit(name);
    // Holding the program's end open too keeps the terminal alive between programs: on Linux,
    // reads from the controller fail once the last descriptor of that end is closed.
    programFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (programFd < 0) {
        error = systemError("open terminal");
        close();
        return false;
    }

    applySettings();

    ::fcntl(controllerFd, F_SETFL, ::fcntl(controllerFd, F_GETFL) | O_NONBLOCK);
    readNotifier = new QSocketNotifier(controllerFd, QSocketNotifier::Read, this);
    connect(readNotifier, &QSocketNotifier::activated, this, &CXProgramTerminal::readOutput);
    writeNotifier = new QSocketNotifier(controllerFd, QSocketNotifier::Write, this);
    // A terminal is writable nearly all the time, so this notifier would fire without pause if it
    // were on with nothing queued.
    writeNotifier->setEnabled(false);
    connect(writeNotifier, &QSocketNotifier::activated, this, &CXProgramTerminal::flushInput);
    inputClosed = false;
    qCDebug(lcProgramTerminal) << "opened" << path;
    return true;
}

void CXProgramTerminal::applySettings()
{
    termios settings{};
    if (::tcgetattr(programFd, &settings) == 0) {
        // Typed lines are not echoed back as output, and "\n" stays "\n".
        settings.c_lflag &= ~tcflag_t(ECHO | ECHONL);
        // The end-of-file character that closeInput() sends has its meaning only in canonical
        // mode.
        settings.c_lflag |= ICANON | ISIG;
        settings.c_oflag |= OPOST;
        settings.c_oflag &= ~tcflag_t(ONLCR);
        ::tcsetattr(programFd, TCSANOW, &settings);
    }
    winsize size{};
    size.ws_col = 120;
    size.ws_row = 40;
    ::ioctl(programFd, TIOCSWINSZ, &size);
}

void CXProgramTerminal::close()
{
    // The notifiers go first because they watch the controller descriptor, which is closed below.
    delete readNotifier;
    readNotifier = nullptr;
    delete writeNotifier;
    writeNotifier = nullptr;
    if (programFd >= 0)
        ::close(programFd);
    programFd = -1;
    if (controllerFd >= 0)
        ::close(controllerFd);
    controllerFd = -1;
    path.clear();
    pendingInput.clear();
    inputClosed = false;
}

bool CXProgramTerminal::writeInput(const QByteArray &bytes)
{
    if (!isOpen() || inputClosed)
        return false;
    // True means the bytes were queued, not that the program has read them. Appending behind older
    // bytes keeps the order.
    pendingInput.append(bytes);
    flushInput();
    return true;
}

bool CXProgramTerminal::closeInput()
{
    if (!isOpen() || inputClosed)
        return false;
    termios settings{};
    char endOfFile = 4; // Ctrl+D, the usual setting
    if (::tcgetattr(programFd, &settings) == 0 && settings.c_cc[VEOF] != _POSIX_VDISABLE)
        endOfFile = static_cast<char>(settings.c_cc[VEOF]);
    // The end of input travels as a character behind the bytes still queued, so the program reads
    // those first.
    pendingInput.append(endOfFile);
    flushInput();
    inputClosed = true;
    return true;
}

void CXProgramTerminal::resetInput()
{
    if (!isOpen())
        return;
    // Drops what was not yet written; the flush below drops what the terminal holds unread.
    pendingInput.clear();
    if (writeNotifier)
        writeNotifier->setEnabled(false);
    ::tcflush(programFd, TCIFLUSH);
    // A program that switched the terminal to raw mode left it so.
    applySettings();
    inputClosed = false;
}

void CXProgramTerminal::flushInput()
{
    while (!pendingInput.isEmpty()) {
        const ssize_t written = ::write(controllerFd, pendingInput.constData(),
                                        static_cast<size_t>(pendingInput.size()));
        if (written > 0) {
            // A write may take only part: of 10 queued bytes with 4 written, 6 stay for the next
            // round.
            pendingInput.remove(0, static_cast<int>(written));
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        // A full queue keeps its bytes for the notifier; any other error discards them, which also
        // switches the notifier off below.
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            qCWarning(lcProgramTerminal) << "input lost:" << systemError("write");
            pendingInput.clear();
        }
        break;
    }
    // The terminal's input queue is full until the program reads: go on when it has room.
    if (writeNotifier)
        writeNotifier->setEnabled(!pendingInput.isEmpty());
}

void CXProgramTerminal::readOutput()
{
    QByteArray bytes;
    char buffer[readSize];
    for (;;) {
        const ssize_t got = ::read(controllerFd, buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, static_cast<int>(got));
            // Ends the slice so the event loop gets its turn; the notifier fires again for the
            // rest. The check follows the append, so a slice can exceed readSize: 65535 bytes,
            // then a full read, give 131071.
            if (bytes.size() >= readSize)
                break;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    if (!bytes.isEmpty())
        emit outputReceived(bytes);
}

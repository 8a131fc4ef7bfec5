#ifndef CXPROGRAMTERMINAL_H
#define CXPROGRAMTERMINAL_H

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// A pseudo-terminal of the editor's own for the debugged program's standard input, output
// and error. The program reads and writes a terminal apart from lldb's command channel, so
// what the user types for the program never reaches lldb and lldb's commands never reach
// the program. Everything the program writes arrives through outputReceived().
//
// The terminal is line-based as a terminal is (a line reaches the program with its line
// end, end of file is the terminal's end-of-file character) but does not echo input and
// does not turn line ends into "\r\n", so the output stays as the program wrote it.
class CXProgramTerminal : public QObject
{
    Q_OBJECT

public:
    explicit CXProgramTerminal(QObject *parent = nullptr);
    ~CXProgramTerminal() override;
    CXProgramTerminal(const CXProgramTerminal &) = delete;
    CXProgramTerminal &operator=(const CXProgramTerminal &) = delete;

    // Opens a new terminal; false when the system has none to give (errorString() says why).
    bool open();
    void close();
    bool isOpen() const { return controllerFd >= 0; }
    QString errorString() const { return error; }
    // The device the program opens, such as /dev/pts/4.
    QString terminalPath() const { return path; }

    // Queues bytes for the program to read; false when the terminal is closed or the
    // program's input has been ended.
    bool writeInput(const QByteArray &bytes);
    // Ends the program's input: its next read at the start of a line sees end of file.
    bool closeInput();
    bool isInputClosed() const { return inputClosed; }
    // A new program starts: what the previous one left unread is dropped, its input is open.
    void resetInput();

signals:
    void outputReceived(const QByteArray &bytes);

private:
    void applySettings();
    void readOutput();
    void flushInput();

    int controllerFd = -1;
    // Held open for the terminal's life: the program's side then never hangs up between
    // two programs, and the settings below stay in force.
    int programFd = -1;
    QString path;
    QString error;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    QByteArray pendingInput;
    bool inputClosed = false;
};

#endif // CXPROGRAMTERMINAL_H

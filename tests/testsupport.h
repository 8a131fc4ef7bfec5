#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

// Helpers the window and presenter tests share: answering the real modal dialogs as a
// user would, and small file and process checks.

#include "testtrace.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <signal.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

// Watches, from inside the dialog's own event loop, for the next modal dialog of type D
// and hands it to answer, which must close it. The watch ends with scope, so a dialog that
// never came cannot be answered in a later test.
template <typename D>
void whenDialogShows(QObject *scope, std::function<void(D *)> answer)
{
    auto *timer = new QTimer(scope);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget())) {
            timer->stop();
            answer(dialog);
        }
    });
    timer->start(10);
}

struct InputDialogSeen
{
    bool shown = false;
    QString title;
    QString label;
    QString initialText;
    QLineEdit::EchoMode echo = QLineEdit::Password;
};

// Answers the next text input dialog with text, or cancels it when text is null.
inline std::shared_ptr<InputDialogSeen> answerInputDialog(QObject *scope, const QString &text)
{
    auto seen = std::make_shared<InputDialogSeen>();
    whenDialogShows<QInputDialog>(scope, [seen, text](QInputDialog *dialog) {
        seen->shown = true;
        seen->title = dialog->windowTitle();
        seen->label = dialog->labelText();
        seen->initialText = dialog->textValue();
        seen->echo = dialog->textEchoMode();
        if (text.isNull()) {
            dialog->reject();
        } else {
            dialog->setTextValue(text);
            dialog->accept();
        }
    });
    return seen;
}

struct FileDialogSeen
{
    bool shown = false;
    QString title;
    QStringList filters;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    bool directoriesOnly = false;
};

// Chooses path in the next file dialog, or cancels it when path is null.
inline std::shared_ptr<FileDialogSeen> answerFileDialog(QObject *scope, const QString &path)
{
    auto seen = std::make_shared<FileDialogSeen>();
    whenDialogShows<QFileDialog>(scope, [seen, path](QFileDialog *dialog) {
        seen->shown = true;
        seen->title = dialog->windowTitle();
        seen->filters = dialog->nameFilters();
        seen->mode = dialog->fileMode();
        seen->directoriesOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
        if (path.isNull()) {
            dialog->reject();
            return;
        }
        // Typed into the name field, as a user would.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name) {
            dialog->reject();
            return;
        }
        name->setText(QFileInfo(path).absoluteFilePath());
        static_cast<QDialog *>(dialog)->accept();
    });
    return seen;
}

struct MessageBoxSeen
{
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QAbstractButton *defaultButton = nullptr;
};

// Presses button in the next message box; NoButton closes it without an answer.
inline std::shared_ptr<MessageBoxSeen> answerMessageBox(QObject *scope,
                                                        QMessageBox::StandardButton button)
{
    auto seen = std::make_shared<MessageBoxSeen>();
    whenDialogShows<QMessageBox>(scope, [seen, button](QMessageBox *box) {
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->buttons = box->standardButtons();
        seen->defaultButton = box->defaultButton();
        if (button != QMessageBox::NoButton && box->button(button))
            box->button(button)->click();
        else
            box->reject();
    });
    return seen;
}

// Answers the next message boxes in turn, one button each; a box is answered once.
inline std::shared_ptr<QList<MessageBoxSeen>>
answerMessageBoxes(QObject *scope, const QList<QMessageBox::StandardButton> &buttons)
{
    auto seen = std::make_shared<QList<MessageBoxSeen>>();
    auto *timer = new QTimer(scope);
    auto last = std::make_shared<QPointer<QMessageBox>>();
    QObject::connect(timer, &QTimer::timeout, [timer, seen, buttons, last] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == last->data() || !box->isVisible())
            return;
        *last = box;
        MessageBoxSeen record;
        record.shown = true;
        record.title = box->windowTitle();
        record.text = box->text();
        record.buttons = box->standardButtons();
        record.defaultButton = box->defaultButton();
        seen->append(record);
        const QMessageBox::StandardButton button = buttons.value(seen->size() - 1);
        if (seen->size() >= buttons.size())
            timer->stop();
        if (button != QMessageBox::NoButton && box->button(button))
            box->button(button)->click();
        else
            box->reject();
    });
    timer->start(10);
    return seen;
}

// Closes any modal dialog that shows up while scope lives; for operations that must
// show none.
inline std::shared_ptr<bool> closeAnyDialog(QObject *scope)
{
    auto shown = std::make_shared<bool>(false);
    whenDialogShows<QDialog>(scope, [shown](QDialog *dialog) {
        *shown = true;
        dialog->reject();
    });
    return shown;
}

// A writer waiting at a FIFO, on a thread of its own. A reader that opens the FIFO (as loading
// it would, and then wait for a writer for ever) lets the writer in, which shows in
// readerCame(); the writer then closes at once, so that such a reader reads the end instead
// of hanging the test. The watch lets its writer go when it ends.
class FifoWriterWatch
{
public:
    explicit FifoWriterWatch(const QString &path) : name(QFile::encodeName(path))
    {
        writer = std::thread([this] {
            int descriptor;
            do
                descriptor = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
            while (descriptor < 0 && errno == EINTR);
            if (descriptor >= 0 && !released)
                came = true;
            if (descriptor >= 0)
                ::close(descriptor);
        });
    }
    FifoWriterWatch(const FifoWriterWatch &) = delete;
    FifoWriterWatch &operator=(const FifoWriterWatch &) = delete;
    ~FifoWriterWatch()
    {
        // A reader of the watch's own lets the writer's open return.
        released = true;
        const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer.join();
        if (descriptor >= 0)
            ::close(descriptor);
    }
    bool readerCame() const { return came; }

private:
    QByteArray name;
    std::atomic<bool> released{false};
    std::atomic<bool> came{false};
    std::thread writer;
};

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Writes a new file and renames it over path, as editors and version control do.
inline bool replaceFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

inline QStringList entries(const QString &directory)
{
    return QDir(directory).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

inline bool processExists(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// The fields of /proc/<pid>/stat after the command name (state, parent, group, session,
// ...); empty when there is no such process.
inline QList<QByteArray> processStatFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The command name is in parentheses and may itself hold blanks and parentheses.
    const int nameEnd = line.lastIndexOf(')');
    return nameEnd < 0 ? QList<QByteArray>() : line.mid(nameEnd + 2).split(' ');
}

// When the process started, in clock ticks since boot; -1 when there is no such process.
inline qint64 processStartTime(qint64 pid)
{
    const QList<QByteArray> fields = processStatFields(pid);
    return fields.size() > 19 ? fields.at(19).toLongLong() : -1;
}

inline qint64 processParent(qint64 pid)
{
    const QList<QByteArray> fields = processStatFields(pid);
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

// The process runs code: it is neither gone nor a zombie. With its start time, a number
// the system has given to a new process since is not taken for it.
inline bool processRunning(qint64 pid, qint64 startTime = -1)
{
    const QList<QByteArray> fields = processStatFields(pid);
    if (fields.isEmpty() || fields.first() == "Z" || fields.first() == "X")
        return false;
    return startTime < 0 || (fields.size() > 19 && fields.at(19).toLongLong() == startTime);
}

// The processes below ancestor (children, grandchildren, ...) whose command is name.
inline QList<qint64> descendantsNamed(qint64 ancestor, const QByteArray &name)
{
    QHash<qint64, qint64> parents;
    QList<qint64> named;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : pids) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        parents.insert(pid, processParent(pid));
        QFile command(QStringLiteral("/proc/%1/comm").arg(pid));
        if (command.open(QIODevice::ReadOnly) && command.readAll().trimmed() == name)
            named << pid;
    }
    QList<qint64> below;
    for (const qint64 pid : qAsConst(named)) {
        for (qint64 up = parents.value(pid); up > 1; up = parents.value(up)) {
            if (up == ancestor) {
                below << pid;
                break;
            }
        }
    }
    return below;
}

#endif // TESTSUPPORT_H

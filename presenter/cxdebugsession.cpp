/*
 * Turns the debugger's stack frames into files of the open project and keeps the current stop.
 * Stops and frames picked by the user both pass through locate(), which settles the file at once
 * when the frame has an absolute path and otherwise starts find. Both ways end in located(), which
 * either records the stop or answers with a signal. At most one look-up counts at a time: a new
 * one, a resume or a change of project drops the one before. Breakpoint queries read the project
 * directly and never wait.
 */
#include "cxdebugsession.h"
#include "cxtrace.h"

#include "cxbytes.h"
#include "cxfile.h"
#include "cxguardedprocess.h"
#include "cxproject.h"
#include "cxprojectpaths.h"
#include "cxstacknode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDebugSession, "corvex.debugger.session", QtWarningMsg)

namespace {
QString windowText(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}
} // namespace

CXDebugSession::CXDebugSession(QObject *parent) : QObject(parent) {}

CXDebugSession::~CXDebugSession()
{
    stopLookup();
}

void CXDebugSession::setProject(std::shared_ptr<CXProject> project)
{
    // An answer from the old project's directory must not be recorded as a stop in the new one.
    stopLookup();
    this->project = std::move(project);
    if (stop) {
        stop.reset();
        emit stopLocationChanged();
    }
}

QString CXDebugSession::projectDirectory() const
{
    return project && project->directoryPath ? QString::fromUtf8(*project->directoryPath)
                                             : QString();
}

void CXDebugSession::programStopped(const std::shared_ptr<CXStackNode> &frame)
{
    // Without a frame nothing happens: an earlier stop and a running look-up both stay as they
    // are.
    if (frame)
        locate(frame, Purpose::Stop);
}

void CXDebugSession::programResumed()
{
    // A look-up for the stop that was is of no use any more.
    stopLookup();
    // The signal marks a change, so a resume without a recorded stop is silent.
    if (!stop)
        return;
    stop.reset();
    emit stopLocationChanged();
}

void CXDebugSession::locateFrame(const std::shared_ptr<CXStackNode> &frame)
{
    if (!frame)
        return;
    // Checked here because locate() would report the missing project as a file that was not found.
    if (projectDirectory().isEmpty()) {
        emit problemReported(
            windowText("The frame's file cannot be looked up: no project is open."));
        return;
    }
    if (!frame->location.isValid()) {
        emit problemReported(
            windowText("The frame %1 has no source line.").arg(frame->displayFunctionName()));
        return;
    }
    locate(frame, Purpose::Frame);
}

void CXDebugSession::locate(const std::shared_ptr<CXStackNode> &frame, Purpose purpose)
{
    // Comes before each way out below, so that a slow answer for an earlier frame cannot overwrite
    // this one.
    stopLookup();
    const QString directory = projectDirectory();
    const QString absolute = frame->absoluteFilePath();
    if (directory.isEmpty() || !absolute.isEmpty()) {
        // lldb named the very file: another file of that name is never meant.
        const bool found = !directory.isEmpty() && CXProjectPaths::isInside(directory, absolute) &&
                           QFileInfo(absolute).isFile();
        located(found ? QDir::cleanPath(absolute) : QString(), frame, purpose);
        return;
    }
    const QString fileName = frame->filePath ? QString::fromUtf8(*frame->filePath) : QString();
    if (fileName.isEmpty()) {
        located(QString(), frame, purpose);
        return;
    }
    // Only the name is known: the first file of that name in the project, found in the
    // background. Arguments, not a command line: the directory may hold blanks.
    lookup = new CXGuardedProcess(this);
    lookup->setWorkingDirectory(directory);
    // The handlers keep this number. If it is 7 and stopLookup() raises the member to 8, an answer
    // that still carries 7 is dropped.
    const quint64 number = ++lookupNumber;
    connect(lookup, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, frame, purpose, number] {
                if (number != lookupNumber || !lookup)
                    return;
                const QString text =
                    QString::fromUtf8(CXBytes::beforeFirstNul(lookup->readAllStandardOutput()));
                qCDebug(lcTrace) << text;
                // The process is still emitting its signal here, so it may only be deleted later,
                // from the event loop.
                lookup->deleteLater();
                // Cleared before located() emits, so that a receiver may start another look-up
                // without this finished process being stopped again.
                lookup = nullptr;
                // Output "/p/a.cpp\n/p/x/a.cpp\n" gives "/p/a.cpp"; no output gives an empty
                // string, which located() takes as not found.
                located(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0), frame, purpose);
            });
    connect(lookup, &QProcess::errorOccurred, this,
            [this, frame, purpose, number](QProcess::ProcessError error) {
                // A process that failed to start never emits finished(), so the look-up has to end
                // here. After a crash finished() still comes, and the other handler deals with it.
                if (error != QProcess::FailedToStart || number != lookupNumber || !lookup)
                    return;
                qCWarning(lcDebugSession) << "find could not start:" << lookup->errorString();
                lookup->deleteLater();
                lookup = nullptr;
                located(QString(), frame, purpose);
            });
    lookup->startGuarded(QStringLiteral("find"),
                         {directory, QStringLiteral("-name"), fileName, QStringLiteral("-type"),
                          QStringLiteral("f")},
                         QIODevice::ReadOnly);
}

void CXDebugSession::located(const QString &filePath, const std::shared_ptr<CXStackNode> &frame,
                             Purpose purpose)
{
    const QString shown = frame->location.filePath;
    if (purpose == Purpose::Frame) {
        if (filePath.isEmpty())
            emit problemReported(windowText("%1 was not found in the project.").arg(shown));
        else
            emit frameLocated(filePath, frame->lineNumber);
        return;
    }
    if (filePath.isEmpty()) {
        // A stop recorded earlier no longer holds once the program stands outside the project, so
        // it is cleared before the message goes out.
        if (stop) {
            stop.reset();
            emit stopLocationChanged();
        }
        emit stoppedOutsideProject(
            windowText("Stopped at %1:%2, outside the project.")
                .arg(QString::fromUtf8(frame->filePath ? *frame->filePath : QByteArray()))
                .arg(frame->lineNumber));
        return;
    }
    // The path is the one found in the project, while line and column come from the frame.
    stop = CXLocation{filePath, frame->lineNumber, frame->location.column};
    emit stopLocationChanged();
}

void CXDebugSession::stopLookup()
{
    // Raised even when no process runs, which outdates every number handed out before.
    ++lookupNumber;
    if (!lookup)
        return;
    // Must come first: the session's handlers would otherwise still run when the stopped process
    // ends.
    lookup->disconnect(this);
    // A process that is not running emits no further finished(), so waiting for that signal would
    // leave the object undeleted until the session goes.
    if (lookup->state() == QProcess::NotRunning) {
        lookup->deleteLater();
    } else {
        // Deleted once reaped; its destructor would wait for it otherwise.
        connect(lookup, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), lookup,
                &QObject::deleteLater);
        lookup->stopTree();
    }
    lookup = nullptr;
}

QByteArray CXDebugSession::breakpointKey(const QString &filePath) const
{
    return CXProjectPaths::breakpointKey(projectDirectory(), filePath);
}

QSet<int> CXDebugSession::breakpointLines(const QString &filePath) const
{
    QSet<int> lines;
    // Asked at every tab switch: without breakpoints the file's place need not be looked up.
    if (!project || project->files.isEmpty())
        return lines;
    // The key is empty for a file that can carry no breakpoint, as
    // toogleBreakpointForFilePathAtLine() in the presenter also assumes.
    const QByteArray key = breakpointKey(filePath);
    if (key.isEmpty())
        return lines;
    // A key without an entry yields a null pointer, so the set stays empty.
    if (const std::shared_ptr<CXFile> file = project->files.value(key)) {
        for (auto it = file->breakpoints.cbegin(); it != file->breakpoints.cend(); ++it)
            lines.insert(it.key());
    }
    return lines;
}

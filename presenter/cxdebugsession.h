#ifndef CXDEBUGSESSION_H
#define CXDEBUGSESSION_H

#include "cxlocation.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class CXGuardedProcess;
class CXProject;
class CXStackNode;

// The debugger's state that the window shows: where the program is stopped, and the
// breakpoints of a file, under the one key the project's path rules give. A frame that
// names its file without its folder is looked up in the project by find, without blocking
// the window; the answer comes as a signal.
class CXDebugSession : public QObject
{
    Q_OBJECT

public:
    explicit CXDebugSession(QObject *parent = nullptr);
    ~CXDebugSession() override;

    void setProject(std::shared_ptr<CXProject> project);

    // The project's file and line where the program is stopped; nothing while it is not.
    std::optional<CXLocation> stopLocation() const { return stop; }
    // The program stopped at frame: its file is found in the project, then stopped() (or
    // stoppedOutsideProject()) follows.
    void programStopped(const std::shared_ptr<CXStackNode> &frame);
    void programResumed();

    // Finds the project's file of a frame; frameLocated() or problemReported() follows.
    void locateFrame(const std::shared_ptr<CXStackNode> &frame);

    // The breakpoint key of a file, and the lines of a file that carry breakpoints.
    QByteArray breakpointKey(const QString &filePath) const;
    QSet<int> breakpointLines(const QString &filePath) const;

signals:
    // stopLocation() changed: the program stopped there (a valid location) or goes on.
    void stopLocationChanged();
    void stoppedOutsideProject(const QString &message);
    void frameLocated(const QString &filePath, int line);
    void problemReported(const QString &message);

private:
    enum class Purpose { Stop, Frame };
    // The file of the frame: its own path when lldb named it and it lies in the project,
    // found by find otherwise (the first file of that name).
    void locate(const std::shared_ptr<CXStackNode> &frame, Purpose purpose);
    void located(const QString &filePath, const std::shared_ptr<CXStackNode> &frame,
                 Purpose purpose);
    void stopLookup();
    QString projectDirectory() const;

    std::shared_ptr<CXProject> project;
    std::optional<CXLocation> stop;
    CXGuardedProcess *lookup = nullptr;
    // Bumped by every new look-up, so that an old one's answer is never taken.
    quint64 lookupNumber = 0;
};

#endif // CXDEBUGSESSION_H

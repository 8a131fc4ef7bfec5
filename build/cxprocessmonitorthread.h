#ifndef CXPROCESSMONITORTHREAD_H
#define CXPROCESSMONITORTHREAD_H

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

// Samples the memory use of one process with "pmap -d" every five seconds and writes
// pmap's "mapped: " summary to the debug log. Ends by itself once pmap no longer reports
// on the process, or promptly after stop().
class CXProcessMonitorThread : public QThread
{
    Q_OBJECT

public:
    explicit CXProcessMonitorThread(QObject *parent = nullptr);

    // Ends the thread soon, also in the middle of its five-second pause or of a pmap run.
    // Safe to call from any thread.
    void stop();

    // The process to watch; assigned before start().
    qint64 pid = 0;

signals:
    // Emitted from the monitor thread for every reading, so receivers on the GUI thread
    // get it through a queued connection. summary is the trimmed "mapped: ..." line.
    void memoryUsageRead(qint64 pid, const QString &summary);

protected:
    void run() override;

private:
    // False when stop() was called before the pause ended.
    bool pause(int milliseconds);
    bool stopRequested();
    QByteArray readPmap();

    QMutex stopMutex;
    QWaitCondition stopCondition;
    bool stopping = false;
};

#endif // CXPROCESSMONITORTHREAD_H

#ifndef STARTUPREPORT_H
#define STARTUPREPORT_H

// Tells bench_startup when a window has first been painted: prints "painted: <ms>" on the
// monotonic clock, the same clock the benchmark reads when it starts the program.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

class FirstPaintReport : public QObject
{
public:
    explicit FirstPaintReport(QWidget *window) : QObject(window), window(window)
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == window) {
            qApp->removeEventFilter(this);
            // The rest of the window is painted and put on the screen in the same pass,
            // before the event loop gets round to timers again.
            QTimer::singleShot(0, this, [] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("painted: %.3f\n",
                            double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6);
                std::fflush(stdout);
            });
        }
        return false;
    }

private:
    QWidget *window;
};

#endif

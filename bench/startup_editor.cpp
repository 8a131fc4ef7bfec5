// The editor's own start, as its main does it, for the figures the program cannot be driven
// to from outside: it reports its first paint, and given a path it opens that file through
// the window's own path once the window is up, as a click in the file browser does.
#include "mainwindow.h"
#include "startupreport.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    MainWindow window;
    new FirstPaintReport(&window);
    window.show();

    const QStringList arguments = application.arguments();
    if (arguments.size() > 1) {
        QTimer::singleShot(0, &window, [&window, path = arguments.at(1)] {
            const bool opened = window.openFile(path);
            std::printf("opened: %d\n", opened ? 1 : 0);
            std::fflush(stdout);
        });
    }
    return application.exec();
}

#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    MainWindow window;
    // One optional argument: a project file, or a directory that holds one.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1)
        window.openProjectAtPath(arguments.at(1));
    window.show();
    return application.exec();
}

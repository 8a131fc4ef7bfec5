// The floor for the start-up figures: the smallest Qt Widgets editor window, a QMainWindow
// holding a QPlainTextEdit, at the size of the editor's own window. It reports its first
// paint; given a path, it loads that file into the editor once the window is up, as the
// editor does when a file is clicked.
#include "startupreport.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    auto *editor = new QPlainTextEdit(&window);
    window.setCentralWidget(editor);
    window.resize(889, 561);
    new FirstPaintReport(&window);
    window.show();

    const QStringList arguments = application.arguments();
    if (arguments.size() > 1) {
        QTimer::singleShot(0, editor, [editor, path = arguments.at(1)] {
            QFile file(path);
            const bool opened = file.open(QIODevice::ReadOnly);
            if (opened)
                editor->setPlainText(QString::fromUtf8(file.readAll()));
            std::printf("opened: %d\n", opened ? 1 : 0);
            std::fflush(stdout);
        });
    }
    return application.exec();
}

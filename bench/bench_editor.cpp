// The editor with many files: quick open on a tree of 20000 files (the time until the list
// shows after Ctrl+P, cold and with the list cached, and the filtering per keystroke), and
// 50 tabs of 100 KiB files (the memory above one open file, after opening and after visiting
// every tab, and the time to switch tabs: the switch and the editor's repaint). For scale,
// the same 50 documents as bare QTextDocuments switched in a bare QPlainTextEdit. And typing
// a function key by key, against a bare QPlainTextEdit.
#include "benchsupport.h"
#include "codeeditor.h"
#include "cxfuzzymatcher.h"
#include "cxprojectfileindex.h"
#include "mainwindow.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {
constexpr int treeFiles = 20000;
constexpr int tabCount = 50;
constexpr int tabFileSize = 100 * 1024;

// Takes the number from the VmRSS line, which Linux gives in kB: 204800 becomes 200.0. Returns -1
// where the file can't be opened or has no such line.
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

double milliseconds(const QElapsedTimer &clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// The heap in use: exact where the resident size also counts memory freed earlier.
double heapMegabytes()
{
    // Blocks that glibc maps directly are counted apart from those in its arenas, so large
    // allocations would be missed without hblkhd.
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<double>(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
}

// 20000 files in 400 folders three levels deep, named like a real tree's.
void makeTree(const QString &root)
{
    // The indices below use a literal 14, so the number of words and that literal have to change
    // together.
    const char *words[] = {"shape", "view",   "model",  "node",   "impl",  "detail", "parser",
                           "token", "buffer", "widget", "render", "cache", "queue",  "graph"};
    int made = 0;
    // Each value of a gives 20 folders of 50 files, 1000 in all, so a runs from 0 to 19. All three
    // loops also test made, which stops the tree at exactly treeFiles.
    for (int a = 0; made < treeFiles; ++a) {
        for (int b = 0; b < 20 && made < treeFiles; ++b) {
            // For a = 3 and b = 15 this gives src/node_3/view15, and its file with c = 4 is
            // token_4.h. Numbers in folder and file names keep them distinct where the words
            // repeat.
            const QString folder = QStringLiteral("%1/src/%2_%3/%4%5")
                                       .arg(root, QLatin1String(words[a % 14]))
                                       .arg(a)
                                       .arg(QLatin1String(words[b % 14]))
                                       .arg(b);
            QDir().mkpath(folder);
            for (int c = 0; c < 50 && made < treeFiles; ++c, ++made) {
                QFile file(QStringLiteral("%1/%2_%3.%4")
                               .arg(folder, QLatin1String(words[(a + c) % 14]))
                               .arg(c)
                               .arg(c % 2 ? QStringLiteral("cpp") : QStringLiteral("h")));
                file.open(QIODevice::WriteOnly);
            }
        }
    }
}

// Lets the event loop run for a while, as a user would wait.
void settle(int milliseconds)
{
    // Always uses the full time, even with nothing left to do, so it belongs outside the timed
    // stretches.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// sendEvent returns only after the widget has handled the event, so a clock around this call
// covers the work done directly on the key press, but not work posted for later. The key code is 0
// because the line edit inserts the event's text.
void typeCharacter(QWidget *widget, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(widget, &release);
}

// A key as the keyboard gives it: Return for a line end.
void typeKey(QWidget *widget, QChar c)
{
    if (c != QLatin1Char('\n')) {
        typeCharacter(widget, c);
        return;
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(widget, &release);
}

// Types keys into editor one by one, each followed by the repaint the user waits for, and
// returns each key's time; work left for later turns is done between keys.
std::vector<double> typeKeys(QPlainTextEdit *editor, const QString &keys)
{
    std::vector<double> times;
    QElapsedTimer clock;
    for (const QChar c : keys) {
        clock.restart();
        typeKey(editor, c);
        editor->viewport()->repaint();
        times.push_back(milliseconds(clock));
        QCoreApplication::processEvents();
    }
    return times;
}

// The lines without their indentation, as a user types them where the editor indents.
QString withoutIndentation(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();
    return lines.join(QLatin1Char('\n'));
}

// Ctrl+P until the list shows rows; the popup is closed again afterwards.
double showQuickOpen(QAction *action, QListView *list)
{
    // If the model already has rows when trigger() returns, the loop is skipped and the figure is
    // the trigger alone. If no rows come, it gives up after 60 s and returns that time. The clock
    // is read before the popup is hidden, so closing it isn't counted.
    QElapsedTimer clock;
    clock.start();
    action->trigger();
    while (list->model()->rowCount() == 0 && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double elapsed = milliseconds(clock);
    list->window()->hide();
    QCoreApplication::processEvents();
    return elapsed;
}

void writeProjectFile(const QString &directory)
{
    QFile file(directory + QStringLiteral("/CorvexEditProject.cxproject"));
    file.open(QIODevice::WriteOnly);
    file.write("{\n    \"name\": \"bench\"\n}\n");
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir root;

    // Quick open.
    const QString tree = root.filePath("tree");
    makeTree(tree);
    writeProjectFile(tree);
    QElapsedTimer clock;
    clock.start();
    const int listed = CXProjectFileIndex::listFiles(tree).size();
    std::printf("quick_open_listing: %.1f ms for %d files (in the background)\n",
                milliseconds(clock), listed);
    {
        MainWindow window;
        window.show();
        settle(200);
        window.openProjectAtPath(tree);
        auto *action = window.findChild<QAction *>(QStringLiteral("actionQuick_Open"));
        auto *list = window.findChild<QListView *>(QStringLiteral("quickOpenListView"));
        auto *field = window.findChild<QLineEdit *>(QStringLiteral("quickOpenLineEdit"));
        const double cold = showQuickOpen(action, list);
        std::vector<double> warm;
        warm.reserve(10);
        for (int run = 0; run < 10; ++run)
            warm.push_back(showQuickOpen(action, list));
        action->trigger();
        QCoreApplication::processEvents();
        std::vector<double> keystrokes;
        const QString typed = QStringLiteral("shapeviewimpl");
        for (int round = 0; round < 5; ++round) {
            field->clear();
            QCoreApplication::processEvents();
            for (const QChar c : typed) {
                QElapsedTimer key;
                key.start();
                typeCharacter(field, c);
                keystrokes.push_back(milliseconds(key));
            }
        }
        std::printf("quick_open_first_list: %.1f ms (the first Ctrl+P, listing included)\n", cold);
        std::printf("quick_open_list_ready: %.1f ms median (cached list)\n", median(warm));
        std::printf("quick_open_keystroke: %.2f ms median, %.2f ms longest (%d files)\n",
                    median(keystrokes), *std::max_element(keystrokes.begin(), keystrokes.end()),
                    listed);
    }

    // 50 tabs of 100 KiB of real C++.
    const QString files = root.filePath("tabs");
    QDir().mkpath(files);
    writeProjectFile(files);
    const QByteArray text = realCpp(tabFileSize);
    for (int index = 0; index < tabCount; ++index) {
        QFile file(QStringLiteral("%1/file%2.cpp").arg(files).arg(index));
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }
    const QString tabText = QString::fromUtf8(text);
    double opening = 0, one = 0, all = 0, oneHeap = 0, allHeap = 0, visited = 0, visitedHeap = 0;
    double switchMedian = 0, switchLongest = 0, windowSwitchMedian = 0;
    QSize editorSize;
    {
        MainWindow window;
        window.show();
        settle(200);
        window.openProjectAtPath(files);
        window.openFile(files + QStringLiteral("/file0.cpp"));
        settle(200);
        one = residentMegabytes();
        oneHeap = heapMegabytes();
        clock.restart();
        for (int index = 1; index < tabCount; ++index)
            window.openFile(QStringLiteral("%1/file%2.cpp").arg(files).arg(index));
        opening = milliseconds(clock);
        settle(200);
        all = residentMegabytes();
        allHeap = heapMegabytes();
        auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("textEditorTabs"));
        auto *editor = window.findChild<CodeEditor *>(QStringLiteral("textEdit"));
        std::vector<double> switches;
        std::vector<double> windowSwitches;
        for (int round = 0; round < 4; ++round) {
            for (int index = 0; index < tabs->count(); ++index) {
                clock.restart();
                tabs->setCurrentIndex((index * 7) % tabs->count());
                // What the user waits for: the editor painting the new document. Work left
                // for later turns is done before the next switch, as between key presses.
                editor->repaint();
                switches.push_back(milliseconds(clock));
                QCoreApplication::processEvents();
            }
        }
        for (int index = 0; index < tabs->count(); ++index) {
            clock.restart();
            tabs->setCurrentIndex((index * 11) % tabs->count());
            window.repaint();
            windowSwitches.push_back(milliseconds(clock));
            QCoreApplication::processEvents();
        }
        settle(200);
        visited = residentMegabytes();
        visitedHeap = heapMegabytes();
        switchMedian = median(switches);
        switchLongest = *std::max_element(switches.begin(), switches.end());
        windowSwitchMedian = median(windowSwitches);
        editorSize = editor->size();
    }
    double bareMemory = 0;
    double bareSwitch = 0;
    {
        // Bare Qt: plain documents, each shown once as it is opened, then switched.
        QPlainTextEdit editor;
        editor.resize(editorSize);
        editor.show();
        settle(200);
        std::vector<std::unique_ptr<QTextDocument>> documents;
        double first = 0;
        for (int index = 0; index < tabCount; ++index) {
            documents.push_back(std::make_unique<QTextDocument>());
            QTextDocument *document = documents.back().get();
            document->setDocumentLayout(new QPlainTextDocumentLayout(document));
            document->setPlainText(tabText);
            editor.setDocument(document);
            editor.repaint();
            if (index == 0)
                first = heapMegabytes();
        }
        bareMemory = heapMegabytes() - first;
        std::vector<double> switches;
        for (int round = 0; round < 4; ++round) {
            for (int index = 0; index < tabCount; ++index) {
                clock.restart();
                editor.setDocument(
                    documents[static_cast<std::size_t>((index * 7) % tabCount)].get());
                editor.repaint();
                switches.push_back(milliseconds(clock));
                QCoreApplication::processEvents();
            }
        }
        bareSwitch = median(switches);
        editor.setDocument(nullptr);
    }
    std::printf("tabs_open_49_more: %.1f ms\n", opening);
    std::printf("tabs_memory_above_one_file: %.1f MiB resident, %.1f MiB heap, for %d tabs of "
                "%d KiB (%.1f MiB resident with one)\n",
                all - one, allHeap - oneHeap, tabCount, tabFileSize / 1024, one);
    std::printf("tabs_memory_after_visiting_every_tab: %.1f MiB resident, %.1f MiB heap above "
                "one file\n",
                visited - one, visitedHeap - oneHeap);
    std::printf("bare_qt_memory_above_one_document: %.1f MiB heap for %d plain documents "
                "shown in a QPlainTextEdit, above one\n",
                bareMemory, tabCount);
    std::printf("tabs_memory_to_bare_qt_ratio: %.2f\n", (allHeap - oneHeap) / bareMemory);
    std::printf("tabs_switch: %.2f ms median, %.2f ms longest (the switch and the editor's "
                "repaint)\n",
                switchMedian, switchLongest);
    std::printf("tabs_switch_with_window_repaint: %.2f ms median\n", windowSwitchMedian);
    std::printf("bare_qt_switch: %.2f ms median (setDocument and repaint)\n", bareSwitch);
    std::printf("tabs_switch_to_bare_qt_ratio: %.2f\n", switchMedian / bareSwitch);

    // Typing a function key by key into a C++ file of the project (highlighted, indented as
    // the user types), against a bare QPlainTextEdit of the same size given the same keys
    // with the indentation typed, which it does not add itself; interleaved, and both end
    // with the same text.
    const QString function = QStringLiteral(
        "int sum(const int *values, int count)\n{\n    int total = 0;\n"
        "    for (int i = 0; i < count; ++i) {\n        if (values[i] > 0) {\n"
        "            total += values[i]; // counted\n        }\n    }\n    return total;\n}\n");
    const QString typingFile = files + QStringLiteral("/typing.cpp");
    QFile(typingFile).open(QIODevice::WriteOnly);
    std::vector<double> editorKeys;
    std::vector<double> bareKeys;
    bool sameText = true;
    {
        MainWindow window;
        window.show();
        window.openProjectAtPath(files);
        window.openFile(typingFile);
        settle(200);
        auto *editor = window.findChild<CodeEditor *>(QStringLiteral("textEdit"));
        QPlainTextEdit bare;
        bare.resize(editor->size());
        bare.show();
        settle(200);
        for (int round = 0; round < 10; ++round) {
            const bool bareFirst = round % 2;
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn == 0) == bareFirst) {
                    bare.clear();
                    const std::vector<double> times = typeKeys(&bare, function);
                    bareKeys.insert(bareKeys.end(), times.begin(), times.end());
                    sameText = sameText && bare.toPlainText() == function;
                } else {
                    editor->selectAll();
                    editor->textCursor().removeSelectedText();
                    const std::vector<double> times =
                        typeKeys(editor, withoutIndentation(function));
                    editorKeys.insert(editorKeys.end(), times.begin(), times.end());
                    sameText = sameText && editor->toPlainText() == function;
                }
            }
        }
        // Nothing is left to save: the file stays as it was.
        editor->document()->setModified(false);
    }
    std::printf("typing_key: %.3f ms median, %.3f ms longest (%zu keys, highlighted and "
                "indented)\n",
                median(editorKeys), *std::max_element(editorKeys.begin(), editorKeys.end()),
                editorKeys.size());
    std::printf("bare_qt_typing_key: %.3f ms median, %.3f ms longest\n", median(bareKeys),
                *std::max_element(bareKeys.begin(), bareKeys.end()));
    std::printf("typing_key_to_bare_qt_ratio: %.2f%s\n", median(editorKeys) / median(bareKeys),
                sameText ? "" : " (the texts differ: the figures are not comparable)");
    return 0;
}

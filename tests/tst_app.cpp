#include "cxpresenter.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QtTest>

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void windowBasics();
    void widgetTree_data();
    void widgetTree();
    void gridLayouts();
    void menus_data();
    void menus();
    void actions_data();
    void actions();
    void hiddenActionsAreNowhere();
    void shiftQTriggersOnlyKill();
    void interruptDoesNothing();
    void quitClosesWindow();
    void presenterGoesBeforeWidgets();

private:
    static Ui_MainWindow *ui(MainWindow &window) { return window.ui; }
    static std::shared_ptr<CXPresenter> presenter(MainWindow &window) { return window.presenter; }
};

void MainWindowTest::windowBasics()
{
    MainWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Corvex-Edit"));
    QCOMPARE(window.size(), QSize(889, 561));
    QCOMPARE(window.menuBar()->geometry(), QRect(0, 0, 889, 27));
    QVERIFY(!ui(window)->fileBrowser->model());
    QVERIFY(ui(window)->processMonitorLine->isReadOnly());
    QVERIFY(ui(window)->output->toPlainText().isEmpty());
    QVERIFY(ui(window)->textEdit->toPlainText().isEmpty());
    QCOMPARE(ui(window)->pushButton->text(), QStringLiteral("Fix All"));
    QCOMPARE(window.centralWidget(), ui(window)->centralWidget);
    QCOMPARE(window.statusBar(), ui(window)->statusBar);

    auto p = presenter(window);
    QVERIFY(p);
    QCOMPARE(p.use_count(), 2L); // the window's and ours
    QCOMPARE(p->parentWidget, static_cast<QWidget *>(&window));
    QCOMPARE(p->delegate, static_cast<CXPresenterDelegate *>(&window));

    const QStringList toolTabs{"Files", "Search", "Diagnostics"};
    QCOMPARE(ui(window)->toolTabs->count(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(ui(window)->toolTabs->tabText(i), toolTabs[i]);
    QCOMPARE(ui(window)->toolTabs->currentIndex(), 0);
    QCOMPARE(ui(window)->textEditorTabs->count(), 1);
    QCOMPARE(ui(window)->textEditorTabs->tabText(0), QStringLiteral("Tab 1"));
    QCOMPARE(ui(window)->textEditorTabs->currentIndex(), 0);
}

void MainWindowTest::widgetTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("container"); // the widget whose layout, splitter or tab holds it
    QTest::addColumn<int>("place");         // grid row, splitter index or tab index

    auto row = [](const char *name, const char *cls, const char *container, int place) {
        QTest::newRow(name) << name << cls << container << place;
    };
    row("splitter_3", "QSplitter", "centralWidget", 0);
    row("processMonitorLine", "QLineEdit", "centralWidget", 1);
    row("debuggerProcessInputLineEdit", "QLineEdit", "centralWidget", 2);
    row("splitter", "QSplitter", "splitter_3", 0);
    row("splitter_2", "QSplitter", "splitter_3", 1);
    row("toolTabs", "QTabWidget", "splitter", 0);
    row("textEditorTabs", "QTabWidget", "splitter", 1);
    row("filesListTab", "QWidget", "toolTabs", 0);
    row("searchTab", "QWidget", "toolTabs", 1);
    row("diagnosticsTab", "QWidget", "toolTabs", 2);
    row("fileBrowser", "QTreeView", "filesListTab", 0);
    row("lineEdit_2", "QLineEdit", "filesListTab", 1);
    row("textSearchLineEdit", "QLineEdit", "searchTab", 0);
    row("textSearchListView", "QListView", "searchTab", 1);
    row("diagnosticsTabListView", "QListView", "diagnosticsTab", 0);
    row("pushButton", "QPushButton", "diagnosticsTab", 1);
    row("textEditTab1", "QWidget", "textEditorTabs", 0);
    row("textEdit", "CodeEditor", "textEditTab1", 0);
    row("textEditSearchLineEdit", "QLineEdit", "textEditTab1", 1);
    row("debuggerStackListView", "QListView", "splitter_2", 0);
    row("output", "QTextBrowser", "splitter_2", 1);
    row("debuggerVariablesListView", "QListView", "splitter_2", 2);
}

void MainWindowTest::widgetTree()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, container);
    QFETCH(int, place);

    MainWindow window;
    auto *widget = window.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(QString(widget->metaObject()->className()), className);
    auto *holder = window.findChild<QWidget *>(container);
    QVERIFY(holder);

    if (auto *splitter = qobject_cast<QSplitter *>(holder)) {
        QCOMPARE(splitter->indexOf(widget), place);
    } else if (auto *tabs = qobject_cast<QTabWidget *>(holder)) {
        QCOMPARE(tabs->indexOf(widget), place);
    } else {
        auto *grid = qobject_cast<QGridLayout *>(holder->layout());
        QVERIFY(grid);
        const int index = grid->indexOf(widget);
        QVERIFY(index >= 0);
        int r, c, rowSpan, columnSpan;
        grid->getItemPosition(index, &r, &c, &rowSpan, &columnSpan);
        QCOMPARE(r, place);
        QCOMPARE(c, 0);
        QCOMPARE(rowSpan, 1);
        QCOMPARE(columnSpan, 1);
        QCOMPARE(grid->itemAt(index)->alignment(), Qt::Alignment());
    }
}

void MainWindowTest::gridLayouts()
{
    MainWindow window;
    const QStringList names{"gridLayout_2", "gridLayout_6", "gridLayout", "gridLayout_7",
                            "gridLayout_9"};
    for (const QString &name : names) {
        auto *grid = window.findChild<QGridLayout *>(name);
        QVERIFY2(grid, qPrintable(name));
        QCOMPARE(grid->spacing(), 6);
        QCOMPARE(grid->contentsMargins(), QMargins(11, 11, 11, 11));
    }
    QCOMPARE(window.findChild<QSplitter *>("splitter_3")->orientation(), Qt::Vertical);
    QCOMPARE(window.findChild<QSplitter *>("splitter")->orientation(), Qt::Horizontal);
    QCOMPARE(window.findChild<QSplitter *>("splitter_2")->orientation(), Qt::Horizontal);
}

void MainWindowTest::menus_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("entries"); // "-" is a separator

    QTest::newRow("File") << 0 << "menuFile"
                          << "Fi&le"
                          << QStringList{"actionNew_Project",
                                         "actionOpen_CMAKE_Project",
                                         "actionSave",
                                         "-",
                                         "actionCreate_File",
                                         "actionCreate_Directory",
                                         "actionRename",
                                         "actionDelete",
                                         "-",
                                         "actionQuit"};
    QTest::newRow("Build") << 1 << "menuBuild"
                           << "B&uild"
                           << QStringList{"actionClean", "actionBuild", "actionBuild_Run", "-",
                                          "actionPerform_Diagnostics"};
    QTest::newRow("Process") << 2 << "menuProcess"
                             << "P&rocess"
                             << QStringList{"actionRun_3", "actionStop", "-", "actionClean_Output"};
    QTest::newRow("Debug") << 3 << "menuDebug"
                           << "Debu&g"
                           << QStringList{"actionStart",
                                          "actionRun_2",
                                          "actionInterrupt",
                                          "-",
                                          "actionStep_Over",
                                          "actionStep_In",
                                          "actionStep_Out",
                                          "actionContinue",
                                          "-",
                                          "actionToggle_breakpoint",
                                          "actionRemove_Breakpoints",
                                          "-",
                                          "actionPrint_Stack",
                                          "actionPrint_Variables"};
    QTest::newRow("Help") << 4 << "menuHelp"
                          << "Help" << QStringList{"actionAbout"};
}

void MainWindowTest::menus()
{
    QFETCH(int, position);
    QFETCH(QString, menu);
    QFETCH(QString, title);
    QFETCH(QStringList, entries);

    MainWindow window;
    const QList<QAction *> bar = window.menuBar()->actions();
    QCOMPARE(bar.size(), 5);
    auto *object = window.findChild<QMenu *>(menu);
    QVERIFY(object);
    QCOMPARE(bar[position]->menu(), object);
    QCOMPARE(object->title(), title);

    QStringList actual;
    for (QAction *action : object->actions())
        actual << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    QCOMPARE(actual, entries);
}

void MainWindowTest::actions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");

    auto row = [](const char *name, const char *text, const char *shortcut) {
        QTest::newRow(name) << name << text << shortcut;
    };
    row("actionOpen_CMAKE_Project", "&Open Project", "");
    row("actionQuit", "&Quit", "");
    row("actionAbout", "&About", "");
    row("actionSave", "&Save", "Ctrl+S");
    row("actionSave_All", "Sa&ve All", "");
    row("actionClean", "&Clean", "");
    row("actionBuild", "&Build", "Ctrl+B");
    row("actionBuild_Run", "Build  and &Run", "Ctrl+R");
    row("actionDebug", "&Debug", "");
    row("actionRun", "&Execute", "Shift+E");
    row("actionStop", "&Kill", "Shift+Q");
    row("actionNew_Project", "&New Project", "");
    row("actionStep_In", "St&ep-In", "Shift+D");
    row("actionStep_Out", "Ste&p-Out", "Shift+A");
    row("actionStep_Over", "Step-&Over", "Shift+S");
    row("actionContinue", "&Continue", "Shift+Space");
    row("actionStart", "&Start", "Shift+W");
    row("actionRun_2", "&Run", "Shift+R");
    row("actionInterrupt", "&Interrupt", "Shift+C");
    row("actionKill", "Kill", "Shift+Q");
    row("actionClean_Output", "&Clean Output", "");
    row("actionToggle_breakpoint", "&Toggle Breakpoint", "Ctrl+Shift+B");
    row("actionRun_3", "&Run", "");
    row("actionPerform_Diagnostics", "&Perform Diagnostics", "");
    row("actionPrint_Stack", "Pri&nt Stack", "");
    row("actionPrint_Variables", "Print &Variables", "");
    row("actionCreate_Directory", "Cr&eate Directory", "");
    row("actionDelete", "&Delete", "");
    row("actionRename", "&Rename", "");
    row("actionCreate_File", "&Create File", "");
    row("actionRemove_Breakpoints", "Remove &Breakpoints", "");
}

void MainWindowTest::actions()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);

    MainWindow window;
    // All 31 actions are the window's own children, in the order they were created.
    const QList<QAction *> all =
        window.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
    QStringList named;
    for (QAction *action : all)
        if (action->objectName().startsWith("action"))
            named << action->objectName();
    QCOMPARE(named.size(), 31);

    auto *action = window.findChild<QAction *>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(action);
    QCOMPARE(action->text(), text);
    QCOMPARE(action->shortcut(), QKeySequence(shortcut));
}

void MainWindowTest::hiddenActionsAreNowhere()
{
    MainWindow window;
    for (const char *name : {"actionSave_All", "actionDebug", "actionRun", "actionKill"}) {
        auto *action = window.findChild<QAction *>(name);
        QVERIFY(action);
        QVERIFY2(action->associatedWidgets().isEmpty(), name);
    }
}

void MainWindowTest::shiftQTriggersOnlyKill()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QSignalSpy kill(ui(window)->actionStop, &QAction::triggered);
    QSignalSpy hidden(ui(window)->actionKill, &QAction::triggered);
    QSignalSpy execute(ui(window)->actionRun, &QAction::triggered);
    ui(window)->fileBrowser->setFocus();
    QTest::keyClick(&window, Qt::Key_Q, Qt::ShiftModifier);
    QTest::keyClick(&window, Qt::Key_E, Qt::ShiftModifier);
    QCOMPARE(kill.count(), 1);
    QCOMPARE(hidden.count(), 0);
    QCOMPARE(execute.count(), 0);
}

void MainWindowTest::interruptDoesNothing()
{
    MainWindow window;
    ui(window)->textEdit->setPlainText("text");
    ui(window)->actionInterrupt->trigger();
    QCOMPARE(window.windowTitle(), QStringLiteral("Corvex-Edit"));
    QCOMPARE(ui(window)->textEdit->toPlainText(), QStringLiteral("text"));
    QVERIFY(ui(window)->output->toPlainText().isEmpty());
}

void MainWindowTest::quitClosesWindow()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ui(window)->actionQuit->trigger();
    QVERIFY(!window.isVisible());
}

void MainWindowTest::presenterGoesBeforeWidgets()
{
    auto *window = new MainWindow;
    std::weak_ptr<CXPresenter> weak = presenter(*window);
    QVERIFY(!weak.expired());

    bool presenterGoneFirst = false;
    connect(ui(*window)->output, &QObject::destroyed, [&] { presenterGoneFirst = weak.expired(); });
    delete window;
    QVERIFY(presenterGoneFirst);
}

QTEST_MAIN(MainWindowTest)
#include "tst_app.moc"

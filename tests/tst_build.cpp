#include "cxforwardstatemachine.h"
#include "cxguardedprocess.h"
#include "cxprocessmonitorthread.h"
#include "cxproject.h"
#include "cxprojectbuilderservice.h"
#include "cxprojectpaths.h"
#include "cxstate.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <iostream>
#include <sstream>

#include <signal.h>

namespace {
// Real cmake and make runs on a slow machine: generous, never a synchronisation by itself.
const int toolTimeout = 180000;
// A SIGKILLed process is gone almost at once.
const int stopTimeout = 30000;

std::shared_ptr<QByteArray> bytes(const QString &text)
{
    return std::make_shared<QByteArray>(text.toUtf8());
}

bool writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (file.write(content) != content.size())
        return false;
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return true;
}

const QByteArray helloCMakeLists = "cmake_minimum_required(VERSION 3.16)\n"
                                   "project(Fixture CXX)\n"
                                   "add_executable(hello main.cpp)\n"
                                   "add_custom_target(flags ALL COMMAND sh -c "
                                   "\"echo make-flags=[$MAKEFLAGS]\" VERBATIM)\n";
const QByteArray helloMain = "#include <cstdio>\n"
                             "int main() { std::puts(\"Hello from the fixture\"); return 0; }\n";

// Starts a child of its own, prints that child's id and waits for it.
const QByteArray longRunningScript = "#!/bin/sh\n"
                                     "sleep 600 &\n"
                                     "echo \"child $!\"\n"
                                     "wait\n";

bool writeProject(const QString &directory, const QByteArray &cmakeLists, const QByteArray &main)
{
    return writeFile(directory + "/CMakeLists.txt", cmakeLists) &&
           (main.isEmpty() || writeFile(directory + "/main.cpp", main));
}

std::shared_ptr<CXProject> makeProject(const QString &directory)
{
    return std::make_shared<CXProject>(bytes("Fixture"), bytes(directory));
}

QString buildDirectoryOf(const QString &project)
{
    return project + QStringLiteral("/cmake-build-debug");
}

QStringList entriesOf(const QString &directory)
{
    return QDir(directory).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below directory with its bytes, keyed by its path relative to directory;
// subdirectories named in skipped are left out.
QMap<QString, QByteArray> snapshotOf(const QString &directory, const QStringList &skipped = {})
{
    QMap<QString, QByteArray> files;
    QDirIterator it(directory, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(directory).relativeFilePath(path);
        if (!skipped.contains(relative.section(QLatin1Char('/'), 0, 0)))
            files.insert(relative, contentsOf(path));
    }
    return files;
}

void presetExecutable(const std::shared_ptr<CXProject> &project, const QString &path)
{
    project->executablePath = bytes(path);
    project->executableDirectoryPath = bytes(QFileInfo(path).absolutePath());
}

struct ProcStat
{
    qint64 pid = 0;
    QString comm;
    char state = 0;
    qint64 group = 0;
};

bool readStat(qint64 pid, ProcStat *stat)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readAll();
    const int open = line.indexOf('(');
    const int close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 3)
        return false;
    stat->pid = pid;
    stat->comm = QString::fromUtf8(line.mid(open + 1, close - open - 1));
    stat->state = fields.at(0).isEmpty() ? char(0) : fields.at(0).at(0);
    stat->group = fields.at(2).toLongLong();
    return true;
}

// A zombie has finished; only its parent has not collected it yet.
bool processAlive(qint64 pid)
{
    ProcStat stat;
    return pid > 0 && readStat(pid, &stat) && stat.state != 'Z' && stat.state != 'X';
}

QList<ProcStat> liveGroupMembers(qint64 group)
{
    QList<ProcStat> members;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        ProcStat stat;
        if (isPid && readStat(pid, &stat) && stat.group == group && stat.state != 'Z' &&
            stat.state != 'X')
            members << stat;
    }
    return members;
}

bool groupRuns(qint64 group, const QString &comm)
{
    const QList<ProcStat> members = liveGroupMembers(group);
    for (const ProcStat &member : members)
        if (member.comm == comm)
            return true;
    return false;
}

qint64 childPidFrom(const QString &output)
{
    const QRegularExpressionMatch match = QRegularExpression("child (\\d+)\\n").match(output);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// Kills what a failing test left running, so that no process outlives the test.
class LeftoverKiller
{
public:
    ~LeftoverKiller()
    {
        for (qint64 pid : qAsConst(pids))
            if (processAlive(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        for (qint64 group : qAsConst(groups))
            if (!liveGroupMembers(group).isEmpty())
                ::kill(static_cast<pid_t>(-group), SIGKILL);
    }

    QList<qint64> pids;
    QList<qint64> groups;
};

// Sets an environment variable for one test and puts the old value back afterwards.
class EnvironmentOverride
{
public:
    EnvironmentOverride(const char *name, const QByteArray *value)
        : name(name), hadValue(qEnvironmentVariableIsSet(name)), oldValue(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvironmentOverride()
    {
        if (hadValue)
            qputenv(name, oldValue);
        else
            qunsetenv(name);
    }

private:
    const char *name;
    bool hadValue;
    QByteArray oldValue;
};

class RecordingBuilderDelegate : public CXProjectBuilderServiceDelegate
{
public:
    void projectBuilderServiceDidGetProcessOutput(CXProjectBuilderService *service,
                                                  QString text) override
    {
        QVERIFY(service);
        output += text;
    }
    void projectBuilderServiceDidFinishPerformance(CXProjectBuilderService *service) override
    {
        QVERIFY(service);
        ++finishes;
    }

    void projectBuilderServiceDidReadExecutableMemoryUsage(CXProjectBuilderService *,
                                                           QString reading) override
    {
        memoryReadings << reading;
    }
    void projectBuilderServiceDidEndExecutable(CXProjectBuilderService *) override
    {
        ++executableEnds;
    }
    void projectBuilderServiceDidFailWithMessage(CXProjectBuilderService *,
                                                 QString message) override
    {
        messages << message;
    }

    QString output;
    QStringList messages;
    int finishes = 0;
    QStringList memoryReadings;
    int executableEnds = 0;
};

class RecordingMachineDelegate : public CXForwardStateMachineDelegate
{
public:
    void forwardStateMachineDidStartState(std::shared_ptr<CXForwardStateMachine> machine,
                                          std::shared_ptr<CXState> state) override
    {
        ++depth;
        events
            << QStringLiteral("start %1 @%2").arg(QString::fromUtf8(*state->stateName)).arg(depth);
        machines << machine.get();
        if (runOnFromCallback)
            machine->runNextState();
        --depth;
    }
    void forwardStateMachineDidFinish(std::shared_ptr<CXForwardStateMachine> machine) override
    {
        events << QStringLiteral("finish @%1").arg(depth + 1);
        machines << machine.get();
    }

    bool runOnFromCallback = false;
    int depth = 0;
    QStringList events;
    QList<const void *> machines;
};

class DefaultMachineDelegate : public CXForwardStateMachineDelegate
{
};

std::shared_ptr<CXForwardStateMachine> makeMachine(const QStringList &names,
                                                   CXForwardStateMachineDelegate *delegate)
{
    std::shared_ptr<CXState> first;
    std::shared_ptr<CXState> last;
    for (const QString &name : names) {
        auto state = std::make_shared<CXState>(bytes(name));
        (last ? last->nextState : first) = state;
        last = state;
    }
    return std::make_shared<CXForwardStateMachine>(first, delegate);
}

// Answers the next "Select file to run" dialog: chooses the file, or cancels when it is empty.
class FileDialogAnswer : public QObject
{
public:
    explicit FileDialogAnswer(const QString &file) : file(file)
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog) {
                // Anything else (a "file not found" box) would block the test: fail instead.
                if (auto *other = qobject_cast<QDialog *>(modal))
                    other->reject();
                return;
            }
            ++shown;
            caption = dialog->windowTitle();
            directory = dialog->directory().absolutePath();
            if (!this->file.isEmpty()) {
                // selectFile() leaves a focused name field alone; focus arrives at its own time.
                if (QWidget *focused = QApplication::focusWidget())
                    focused->clearFocus();
                dialog->selectFile(this->file);
                static_cast<QDialog *>(dialog)->accept();
            }
            if (dialog->isVisible())
                dialog->reject();
        });
        timer.start(20);
    }

    QString file;
    QString caption;
    QString directory;
    int shown = 0;

private:
    QTimer timer;
};

QMutex capturedMutex;
QStringList captured;
QtMessageHandler previousHandler = nullptr;

// Keeps the monitor's readings, which arrive from its own thread; passes the rest on.
void captureMappedLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && message.startsWith(QLatin1String("mapped: "))) {
        QMutexLocker locker(&capturedMutex);
        captured << message;
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}
// Collects the monitor's log lines for as long as it lives.
class MappedLineCapture
{
public:
    MappedLineCapture()
    {
        QMutexLocker locker(&capturedMutex);
        captured.clear();
        previousHandler = qInstallMessageHandler(captureMappedLines);
    }
    ~MappedLineCapture() { qInstallMessageHandler(previousHandler); }
};
} // namespace

class BuildTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void stateMachineSteps_data();
    void stateMachineSteps();
    void stateMachineRunsOnFromInsideCallbacks();
    void stateMachineDefaultDelegateWritesUnterminatedText();

    void buildRunsCMakeThenMakeInParallel();
    void usersMakeflagsAreKept();
    void cmakeFailureEndsChainAndCleanStartsMake();
    void compileFailureEndsChainAndCleanFinishesIt();
    void cleanEmptiesOnlyItsOwnBuildDirectory_data();
    void cleanEmptiesOnlyItsOwnBuildDirectory();
    void inSourceCacheNeitherBreaksNorRedirects();
    void cleanAndBuildConfiguresAfresh();
    void buildAndRun_data();
    void buildAndRun();
    void missingToolEndsChainWithOneLine();
    void runProjectExecutable_data();
    void runProjectExecutable();
    void resolveExecutableAsksOnce_data();
    void resolveExecutableAsksOnce();

    void killStopsProgramAndWhatItStarted();
    void newOperationStopsPreviousProcess();
    void destructionLeavesNoProcess();

    void monitorReportsMappedMemoryAndEndsWithProcess();
    void monitorStopsPromptly();

private:
    QTemporaryDir root;
    QString shared; // a configured and built copy of the hello fixture
};

void BuildTest::initTestCase()
{
    QVERIFY(root.isValid());
    shared = root.filePath("shared");
    QVERIFY(writeProject(shared, helloCMakeLists, helloMain));
    QVERIFY(writeFile(shared + "/crash.sh", "#!/bin/sh\nulimit -c 0\nkill -SEGV $$\n", true));

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(shared);
    service.build();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    QVERIFY2(QFileInfo(buildDirectoryOf(shared) + "/hello").isExecutable(),
             qPrintable(delegate.output));
}

void BuildTest::stateMachineSteps_data()
{
    QTest::addColumn<QStringList>("chain");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("one state starts, finishes and starts again")
        << QStringList{"x"} << QStringList{"next", "next", "next"}
        << QStringList{"start x @1", "finish @1", "start x @1"};
    QTest::newRow("reset on b starts a again")
        << QStringList{"a", "b", "c"} << QStringList{"next", "next", "reset", "next"}
        << QStringList{"start a @1", "start b @1", "start a @1"};
    QTest::newRow("finished machine is reusable")
        << QStringList{"a", "b"} << QStringList{"next", "next", "next", "next"}
        << QStringList{"start a @1", "start b @1", "finish @1", "start a @1"};
}

void BuildTest::stateMachineSteps()
{
    QFETCH(QStringList, chain);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, events);

    RecordingMachineDelegate delegate;
    const auto machine = makeMachine(chain, &delegate);
    QVERIFY(!machine->currentState);
    for (const QString &action : actions) {
        if (action == "reset") {
            machine->reset();
            QVERIFY(!machine->currentState);
        } else {
            machine->runNextState();
        }
    }
    QCOMPARE(delegate.events, events);
    for (const void *reported : qAsConst(delegate.machines))
        QCOMPARE(reported, static_cast<const void *>(machine.get()));
}

void BuildTest::stateMachineRunsOnFromInsideCallbacks()
{
    RecordingMachineDelegate delegate;
    delegate.runOnFromCallback = true;
    const auto machine = makeMachine({"a", "b", "c"}, &delegate);

    machine->runNextState();
    QCOMPARE(delegate.events, QStringList({"start a @1", "start b @2", "start c @3", "finish @4"}));
    QVERIFY(!machine->currentState);
    QCOMPARE(delegate.depth, 0);
}

void BuildTest::stateMachineDefaultDelegateWritesUnterminatedText()
{
    DefaultMachineDelegate delegate;
    const auto machine = makeMachine({"x"}, &delegate);

    std::ostringstream sink;
    std::streambuf *const previous = std::cout.rdbuf(sink.rdbuf());
    machine->runNextState();
    const std::shared_ptr<CXState> state = machine->currentState;
    machine->runNextState();
    std::cout.rdbuf(previous);

    std::ostringstream machineAddress;
    std::ostringstream stateAddress;
    machineAddress << static_cast<const void *>(machine.get());
    stateAddress << static_cast<const void *>(state.get());
    const std::string expected =
        "Unused CXForwardStateMachineDelegate forwardStateMachineDidStartState call " +
        machineAddress.str() + " ; " + stateAddress.str() +
        "Unused CXForwardStateMachineDelegate forwardStateMachineDidFinish call " +
        machineAddress.str();
    QCOMPARE(QString::fromStdString(sink.str()), QString::fromStdString(expected));
    QVERIFY(machineAddress.str().rfind("0x", 0) == 0);
}

void BuildTest::buildRunsCMakeThenMakeInParallel()
{
    const QString directory = root.filePath("hello");
    QVERIFY(writeProject(directory, helloCMakeLists, helloMain));
    EnvironmentOverride noMakeflags("MAKEFLAGS", nullptr);

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory);

    service.build();
    QCOMPARE(service.currentStateMachine, service.buildStateMachine);
    QTRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);

    const int configured =
        delegate.output.indexOf("Build files have been written to: " + buildDirectoryOf(directory));
    const int built = delegate.output.indexOf("Built target hello");
    QVERIFY2(configured >= 0 && built > configured, qPrintable(delegate.output));
    QVERIFY(!service.currentStateMachine);

    // Out of the source tree: the sources keep their place, and the only new entry is the
    // build directory, which carries the editor's marker and the compile database.
    QCOMPARE(entriesOf(directory),
             QStringList({"CMakeLists.txt", "cmake-build-debug", "main.cpp"}));
    const QString build = buildDirectoryOf(directory);
    QCOMPARE(service.buildDirectoryPath(), build);
    QVERIFY(QFileInfo(build + "/hello").isExecutable());
    QVERIFY(QFileInfo(build + "/" + CXProjectPaths::buildMarkerFileName()).isFile());
    QVERIFY(QFileInfo(build + "/compile_commands.json").isFile());
    QVERIFY(contentsOf(build + "/CMakeCache.txt").contains("CMAKE_BUILD_TYPE:STRING=Debug"));

    const QRegularExpressionMatch flags =
        QRegularExpression("make-flags=\\[([^\\]]*)\\]").match(delegate.output);
    QVERIFY2(flags.hasMatch(), qPrintable(delegate.output));
    QVERIFY2(flags.captured(1).contains(QStringLiteral("-j%1").arg(QThread::idealThreadCount())),
             qPrintable(flags.captured(1)));
    QVERIFY2(flags.captured(1).contains("-Otarget"), qPrintable(flags.captured(1)));
}

void BuildTest::usersMakeflagsAreKept()
{
    const QByteArray own = "-k";
    EnvironmentOverride makeflags("MAKEFLAGS", &own);

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(shared);

    service.build();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    const QRegularExpressionMatch flags =
        QRegularExpression("make-flags=\\[([^\\]]*)\\]").match(delegate.output);
    QVERIFY2(flags.hasMatch(), qPrintable(delegate.output));
    QVERIFY2(flags.captured(1).contains("k"), qPrintable(flags.captured(1)));
    QVERIFY2(!flags.captured(1).contains("-O") && !flags.captured(1).contains("-j"),
             qPrintable(flags.captured(1)));
}

void BuildTest::cmakeFailureEndsChainAndCleanStartsMake()
{
    const QString directory = root.filePath("badcmake");
    QVERIFY(writeProject(directory,
                         "cmake_minimum_required(VERSION 3.16)\n"
                         "message(FATAL_ERROR \"fixture refuses to configure\")\n"
                         "project(Broken NONE)\n",
                         QByteArray()));

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory);

    service.build();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    QVERIFY2(delegate.output.contains("fixture refuses to configure"), qPrintable(delegate.output));
    // make was never started: the last process is still cmake, and the chain waits on it.
    QCOMPARE(service.process->programName(), QStringLiteral("cmake"));
    QCOMPARE(service.currentStateMachine, service.buildStateMachine);
    QCOMPARE(*service.buildStateMachine->currentState->stateName, QByteArray("premake"));

    // A direct Clean moves the waiting chain on to make, which has no Makefile to work on.
    service.clean();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 2, toolTimeout);
    QCOMPARE(service.process->programName(), QStringLiteral("make"));
    QVERIFY2(delegate.output.contains("No targets specified and no makefile found"),
             qPrintable(delegate.output));
}

void BuildTest::compileFailureEndsChainAndCleanFinishesIt()
{
    const QString directory = root.filePath("badcode");
    QVERIFY(writeProject(directory, helloCMakeLists,
                         "int main() { return fixture_undeclared_name; }\n"));

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory);

    service.build();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    QVERIFY2(delegate.output.contains(QRegularExpression("main\\.cpp:1:\\d+: error: .*"
                                                         "fixture_undeclared_name")),
             qPrintable(delegate.output));
    QCOMPARE(*service.buildStateMachine->currentState->stateName, QByteArray("make"));

    // A direct Clean after the failed make finishes the chain that waited on it.
    service.clean();
    QCOMPARE(delegate.finishes, 2);
    QVERIFY(!service.currentStateMachine);
    QCOMPARE(entriesOf(buildDirectoryOf(directory)),
             QStringList{CXProjectPaths::buildMarkerFileName()});
    QCOMPARE(entriesOf(directory),
             QStringList({"CMakeLists.txt", "cmake-build-debug", "main.cpp"}));
}

void BuildTest::cleanEmptiesOnlyItsOwnBuildDirectory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("emptied");

    QTest::newRow("made by the editor") << "own" << true;
    QTest::newRow("the user's, without the marker") << "users" << false;
    QTest::newRow("a link to a directory with a marker") << "link" << false;
    QTest::newRow("none yet") << "none" << false;
}

void BuildTest::cleanEmptiesOnlyItsOwnBuildDirectory()
{
    QFETCH(QString, kind);
    QFETCH(bool, emptied);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString directory = scratch.filePath("project");
    const QString outside = scratch.filePath("outside");
    const QString build = buildDirectoryOf(directory);
    const QString marker = CXProjectPaths::buildMarkerFileName();
    QVERIFY(writeFile(outside + "/precious.txt", "keep me"));
    // What an in-source build leaves, and a hand-written Makefile: all the user's now.
    QVERIFY(writeFile(directory + "/main.cpp", helloMain));
    QVERIFY(writeFile(directory + "/Makefile", "all:\n\techo hand-written\n"));
    QVERIFY(writeFile(directory + "/CMakeCache.txt", "x"));
    QVERIFY(writeFile(directory + "/cmake_install.cmake", "x"));
    QVERIFY(writeFile(directory + "/CMakeFiles/kept", "x"));
    if (kind == "link") {
        QVERIFY(writeFile(outside + "/" + marker, "x"));
        QVERIFY(QFile::link(outside, build));
    } else if (kind != "none") {
        QVERIFY(writeFile(build + "/CMakeCache.txt", "x"));
        QVERIFY(writeFile(build + "/CMakeFiles/deep/object.o", "x"));
        QVERIFY(writeFile(build + "/.hidden", "x"));
        // A link inside goes itself; what it points to stays.
        QVERIFY(QFile::link(outside, build + "/link-out"));
        if (kind == "own")
            QVERIFY(writeFile(build + "/" + marker, "x"));
    }
    const QMap<QString, QByteArray> sources = snapshotOf(directory, {"cmake-build-debug"});
    const QStringList buildEntries = entriesOf(build);

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory);

    service.clean();
    QCOMPARE(snapshotOf(directory, {"cmake-build-debug"}), sources);
    QCOMPARE(entriesOf(outside),
             kind == "link" ? QStringList({marker, "precious.txt"}) : QStringList{"precious.txt"});
    QCOMPARE(entriesOf(build), emptied ? QStringList{marker} : buildEntries);
    QCOMPARE(delegate.finishes, 0);
    QVERIFY(delegate.output.isEmpty());
    if (kind == "users" || kind == "link") {
        QCOMPARE(delegate.messages.size(), 1);
        QVERIFY2(delegate.messages.first().contains("cmake-build-debug") &&
                     delegate.messages.first().contains(marker),
                 qPrintable(delegate.messages.first()));
    } else {
        QCOMPARE(delegate.messages, QStringList());
    }

    // No project directory: nothing is touched.
    service.project->directoryPath = bytes(QString());
    service.clean();
    QCOMPARE(snapshotOf(directory, {"cmake-build-debug"}), sources);
}

void BuildTest::inSourceCacheNeitherBreaksNorRedirects()
{
    // A tree configured in place by hand, with a cache whose compiler no longer exists.
    const QString directory = root.filePath("insource");
    QVERIFY(writeProject(directory, helloCMakeLists, helloMain));
    QProcess cmake;
    cmake.setWorkingDirectory(directory);
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start("cmake", {"."});
    QVERIFY(cmake.waitForFinished(toolTimeout));
    QVERIFY2(cmake.exitCode() == 0, cmake.readAll().constData());
    QString cache = QString::fromUtf8(contentsOf(directory + "/CMakeCache.txt"));
    QVERIFY(cache.contains("CMAKE_CXX_COMPILER:FILEPATH="));
    cache.replace(QRegularExpression("CMAKE_CXX_COMPILER:FILEPATH=[^\n]*"),
                  "CMAKE_CXX_COMPILER:FILEPATH=/nonexistent/stale-compiler");
    QVERIFY(writeFile(directory + "/CMakeCache.txt", cache.toUtf8()));
    const QMap<QString, QByteArray> sources = snapshotOf(directory);

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory);
    for (int round = 1; round <= 2; ++round) {
        service.build();
        QTRY_COMPARE_WITH_TIMEOUT(delegate.finishes, round, toolTimeout);
        QVERIFY2(!service.currentStateMachine, qPrintable(delegate.output));
    }
    QVERIFY(QFileInfo(buildDirectoryOf(directory) + "/hello").isExecutable());
    QCOMPARE(snapshotOf(directory, {"cmake-build-debug"}), sources);
    // Said once, whatever the number of builds.
    QCOMPARE(delegate.output.count("CMakeCache.txt is left from an earlier build"), 1);
    QVERIFY2(delegate.output.contains("the old file can be removed"), qPrintable(delegate.output));
}

void BuildTest::cleanAndBuildConfiguresAfresh()
{
    const QString directory = root.filePath("rebuilt");
    const QString build = buildDirectoryOf(directory);
    QVERIFY(writeProject(directory, helloCMakeLists, helloMain));
    QVERIFY(writeFile(build + "/" + CXProjectPaths::buildMarkerFileName(), "x"));
    QVERIFY(writeFile(build + "/CMakeFiles/stale-marker", "x"));
    // A stale cache naming a compiler that does not exist would break any configure it reaches.
    QVERIFY(writeFile(build + "/CMakeCache.txt",
                      "CMAKE_CXX_COMPILER:FILEPATH=/nonexistent/stale-compiler\n"));

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory);

    service.cleanAndBuild();
    QVERIFY(!QFileInfo::exists(build + "/CMakeFiles/stale-marker"));
    QTRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    QVERIFY2(delegate.output.contains("The CXX compiler identification"),
             qPrintable(delegate.output));
    QVERIFY2(delegate.output.contains("Built target hello"), qPrintable(delegate.output));
    QVERIFY(!service.currentStateMachine);
}

void BuildTest::buildAndRun_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("program output follows the build") << "cmake-build-debug/hello"
                                                      << "Hello from the fixture\n"
                                                      << true;
    QTest::newRow("crash fails the run step") << "crash.sh"
                                              << "crashed.\n"
                                              << false;
}

void BuildTest::buildAndRun()
{
    QFETCH(QString, executable);
    QFETCH(QString, expected);
    QFETCH(bool, succeeds);

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(shared);
    presetExecutable(service.project, shared + "/" + executable);

    service.buildAndRun();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    const int built = delegate.output.indexOf("Built target hello");
    const int ran = delegate.output.indexOf(expected);
    QVERIFY2(built >= 0 && ran > built, qPrintable(delegate.output));
    QCOMPARE(service.process->programName(), shared + "/" + executable);
    // A failed step leaves its chain waiting on it; a finished chain is forgotten.
    QCOMPARE(service.currentStateMachine == nullptr, succeeds);
}

void BuildTest::missingToolEndsChainWithOneLine()
{
    QTemporaryDir emptyBin;
    QVERIFY(emptyBin.isValid());
    const QByteArray path = emptyBin.path().toUtf8();
    EnvironmentOverride noTools("PATH", &path);

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(shared);

    service.build();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    QVERIFY2(delegate.output.contains(QRegularExpression("^Could not start \"cmake\": .+\\n$")),
             qPrintable(delegate.output));
    QCOMPARE(delegate.output.count('\n'), 1);
    QCOMPARE(service.process->programName(), QStringLiteral("cmake"));
    QCOMPARE(*service.buildStateMachine->currentState->stateName, QByteArray("premake"));
    QTest::qWait(200);
    QCOMPARE(delegate.finishes, 1);
}

void BuildTest::runProjectExecutable_data()
{
    QTest::addColumn<QString>("executable"); // relative to a fresh directory
    QTest::addColumn<QByteArray>("script");  // empty: the file does not exist
    QTest::addColumn<QString>("expected");   // %1: the executable's directory, %2: its path

    QTest::newRow("blank in the path, run in its directory")
        << "with blank/hello prog" << QByteArray("#!/bin/sh\necho \"ran in $(pwd)\"\n")
        << "ran in %1\n";
    QTest::newRow("character split between two writes")
        << "split.sh"
        << QByteArray("#!/bin/sh\nprintf '\\342'\nsleep 0.3\nprintf '\\202\\254 euro\\n'\n")
        << QString::fromUtf8("\u20ac euro\n");
    QTest::newRow("missing program gets one line")
        << "missing-program" << QByteArray() << "Could not start \"%2\": ";
}

void BuildTest::runProjectExecutable()
{
    QFETCH(QString, executable);
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath(executable);
    if (!script.isEmpty())
        QVERIFY(writeFile(path, script, true));
    expected.replace("%1", QFileInfo(path).absolutePath()).replace("%2", path);

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory.path());
    presetExecutable(service.project, path);

    service.runProjectExecutable();
    QTRY_VERIFY_WITH_TIMEOUT(service.process->state() == QProcess::NotRunning &&
                                 delegate.output.contains('\n'),
                             toolTimeout);
    QVERIFY2(delegate.output.startsWith(expected), qPrintable(delegate.output));
    QCOMPARE(delegate.output.count('\n'), 1);
    // Run makes no chain current, so nothing is reported as finished.
    QCOMPARE(delegate.finishes, 0);
}

void BuildTest::resolveExecutableAsksOnce_data()
{
    QTest::addColumn<bool>("choose");
    QTest::addColumn<bool>("built");

    QTest::newRow("chosen in the build directory") << true << true;
    QTest::newRow("cancelled") << false << true;
    QTest::newRow("before the first build, in the project") << true << false;
}

void BuildTest::resolveExecutableAsksOnce()
{
    QFETCH(bool, choose);
    QFETCH(bool, built);

    QVERIFY(!CXProjectBuilderService::resolveProjectExecutableIfNeeded(nullptr));

    QTemporaryDir unbuilt;
    QVERIFY(writeFile(unbuilt.filePath("tool.sh"), "#!/bin/sh\n", true));
    const QString directory = built ? shared : unbuilt.path();
    const QString program =
        built ? buildDirectoryOf(shared) + "/hello" : unbuilt.filePath("tool.sh");
    const auto project = makeProject(directory);
    FileDialogAnswer answer(choose ? program : QString());

    QCOMPARE(CXProjectBuilderService::resolveProjectExecutableIfNeeded(project), choose);
    QCOMPARE(answer.shown, 1);
    QCOMPARE(answer.caption, QStringLiteral("Select file to run"));
    // The programs are in the build directory, when there is one yet.
    QCOMPARE(answer.directory, built ? buildDirectoryOf(shared) : unbuilt.path());
    if (!choose) {
        QVERIFY(!project->executablePath || project->executablePath->isEmpty());
        return;
    }
    QCOMPARE(*project->executablePath, program.toUtf8());
    QCOMPARE(*project->executableDirectoryPath, QFileInfo(program).absolutePath().toUtf8());

    // The choice holds for the project: no second dialog.
    QVERIFY(CXProjectBuilderService::resolveProjectExecutableIfNeeded(project));
    QCOMPARE(answer.shown, 1);
}

void BuildTest::killStopsProgramAndWhatItStarted()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath("long.sh");
    QVERIFY(writeFile(path, longRunningScript, true));

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory.path());
    presetExecutable(service.project, path);

    service.runProjectExecutable();
    QTRY_VERIFY_WITH_TIMEOUT(childPidFrom(delegate.output) > 0, toolTimeout);
    const qint64 programPid = service.process->processId();
    const qint64 childPid = childPidFrom(delegate.output);
    LeftoverKiller leftovers;
    leftovers.pids << programPid << childPid;
    QVERIFY(processAlive(programPid) && processAlive(childPid));
    // The running program has its own monitor.
    QVERIFY(service.processMonitorThread);
    QCOMPARE(service.processMonitorThread->pid, programPid);

    service.killProjectExecutable();
    QVERIFY(!service.process);
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(programPid) && !processAlive(childPid), stopTimeout);
    QTest::qWait(200);
    QCOMPARE(delegate.finishes, 0);
}

void BuildTest::newOperationStopsPreviousProcess()
{
    const QString directory = root.filePath("slow");
    QVERIFY(writeProject(directory,
                         "cmake_minimum_required(VERSION 3.16)\n"
                         "project(Slow NONE)\n"
                         "add_custom_target(slow ALL COMMAND sleep 600)\n",
                         QByteArray()));

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory);

    service.build();
    QTRY_VERIFY_WITH_TIMEOUT(service.process && service.process->programName() == "make" &&
                                 groupRuns(service.process->processId(), "sleep"),
                             toolTimeout);
    const qint64 firstMake = service.process->processId();
    LeftoverKiller leftovers;
    leftovers.groups << firstMake;

    service.build();
    QTRY_VERIFY_WITH_TIMEOUT(liveGroupMembers(firstMake).isEmpty(), stopTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(service.process && service.process->programName() == "make" &&
                                 groupRuns(service.process->processId(), "sleep"),
                             toolTimeout);
    const qint64 secondMake = service.process->processId();
    leftovers.groups << secondMake;
    QVERIFY(secondMake != firstMake);
    // The stopped make's end is not taken for a failure of the new build.
    QCOMPARE(delegate.finishes, 0);

    service.killProjectExecutable();
    QTRY_VERIFY_WITH_TIMEOUT(liveGroupMembers(secondMake).isEmpty(), stopTimeout);
    QCOMPARE(delegate.finishes, 0);
    QCOMPARE(service.currentStateMachine, service.buildStateMachine);
}

void BuildTest::destructionLeavesNoProcess()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath("long.sh");
    QVERIFY(writeFile(path, longRunningScript, true));

    RecordingBuilderDelegate delegate;
    auto service = std::make_unique<CXProjectBuilderService>();
    service->delegate = &delegate;
    service->project = makeProject(directory.path());
    presetExecutable(service->project, path);

    service->runProjectExecutable();
    QTRY_VERIFY_WITH_TIMEOUT(childPidFrom(delegate.output) > 0, toolTimeout);
    const qint64 programPid = service->process->processId();
    const qint64 childPid = childPidFrom(delegate.output);
    LeftoverKiller leftovers;
    leftovers.pids << programPid << childPid;
    QPointer<QThread> monitor = service->processMonitorThread;
    QVERIFY(monitor && monitor->isRunning());

    service.reset();
    QVERIFY(!monitor);
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(programPid) && !processAlive(childPid), stopTimeout);
}

void BuildTest::monitorReportsMappedMemoryAndEndsWithProcess()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath("long.sh");
    QVERIFY(writeFile(path, longRunningScript, true));

    RecordingBuilderDelegate delegate;
    CXProjectBuilderService service;
    service.delegate = &delegate;
    service.project = makeProject(directory.path());
    presetExecutable(service.project, path);

    MappedLineCapture capture;

    service.runProjectExecutable();
    QTRY_VERIFY_WITH_TIMEOUT(service.processMonitorThread, toolTimeout);
    QPointer<CXProcessMonitorThread> monitor = service.processMonitorThread;
    const qint64 programPid = service.process->processId();
    QList<QPair<qint64, QString>> readings;
    connect(monitor, &CXProcessMonitorThread::memoryUsageRead, this,
            [&readings](qint64 pid, const QString &summary) {
                readings.append({pid, summary});
            });

    // The first reading comes five seconds after the start; the delegate gets it too, as
    // the program's reading.
    QTRY_VERIFY_WITH_TIMEOUT(!readings.isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!delegate.memoryReadings.isEmpty(), 10000);
    QVERIFY2(QRegularExpression("^long\\.sh: \\d+K mapped, \\d+K private, \\d+K shared$")
                 .match(delegate.memoryReadings.first())
                 .hasMatch(),
             qPrintable(delegate.memoryReadings.first()));
    QCOMPARE(delegate.executableEnds, 0);
    service.killProjectExecutable();
    QCOMPARE(delegate.executableEnds, 1);
    // The next poll finds the process gone; the thread ends and the service disposes of it.
    QTRY_VERIFY_WITH_TIMEOUT(!monitor, 30000);

    QVERIFY(!service.processMonitorThread);
    QCOMPARE(readings.first().first, programPid);
    QVERIFY2(QRegularExpression("^mapped: \\d+K\\s+writeable/private: \\d+K\\s+shared: \\d+K$")
                 .match(readings.first().second)
                 .hasMatch(),
             qPrintable(readings.first().second));
    QMutexLocker locker(&capturedMutex);
    QVERIFY(!captured.isEmpty());
    QVERIFY2(captured.first().startsWith("mapped:  \"") &&
                 captured.first().contains(readings.first().second.mid(8)),
             qPrintable(captured.first()));
}

void BuildTest::monitorStopsPromptly()
{
    CXProcessMonitorThread monitor;
    monitor.pid = QCoreApplication::applicationPid();
    int readings = 0;
    connect(&monitor, &CXProcessMonitorThread::memoryUsageRead, this, [&readings] { ++readings; });

    monitor.start();
    QVERIFY(monitor.isRunning());
    monitor.stop();
    // Well inside the five-second pause, which must not be slept out.
    QVERIFY(monitor.wait(3000));
    QCoreApplication::processEvents();
    QCOMPARE(readings, 0);
}

QTEST_MAIN(BuildTest)
#include "tst_build.moc"

#include "cxguardedprocess.h"
#include "testsupport.h"
#include "testwait.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace {
// Long enough for a loaded machine; the guard itself gives up on a stop after 10 s.
const int startTimeout = 20000;
const int stopTimeout = 20000;

// The pids the fixture printed so far.
QList<qint64> pidsIn(const QByteArray &output)
{
    QList<qint64> pids;
    // MultilineOption lets ^ and $ match at every line, so other output between the pid lines is
    // passed over.
    static const QRegularExpression line(QStringLiteral("^pid (\\d+)$"),
                                         QRegularExpression::MultilineOption);
    auto it = line.globalMatch(QString::fromUtf8(output));
    while (it.hasNext())
        pids << it.next().captured(1).toLongLong();
    return pids;
}

// A process by its id and start time, so that a number the system has given to a new
// process since is neither waited for nor killed.
struct Tracked
{
    qint64 pid = 0;
    qint64 startTime = -1;
};

QList<Tracked> track(const QList<qint64> &pids)
{
    QList<Tracked> tracked;
    for (const qint64 pid : pids)
        tracked << Tracked{pid, processStartTime(pid)};
    return tracked;
}

// The processes still running, by id; empty when every one has ended.
QString running(const QList<Tracked> &processes)
{
    QStringList left;
    for (const Tracked &process : processes) {
        if (process.startTime >= 0 && processRunning(process.pid, process.startTime))
            left << QString::number(process.pid);
    }
    return left.join(QLatin1Char(' '));
}

// Kills what a failed test left, so that no fixture outlives the suite.
struct Leftovers
{
    QList<Tracked> processes;
    ~Leftovers()
    {
        for (const Tracked &process : qAsConst(processes))
            if (process.pid > 0 && process.startTime >= 0 &&
                processRunning(process.pid, process.startTime))
                ::kill(static_cast<pid_t>(process.pid), SIGKILL);
    }
};

// Four processes: the program, a child, a child in a session of its own, an orphan.
const int fixtureProcesses = 4;
} // namespace

class ProcessTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QProcess::ProcessError>();
        QVERIFY(scratch.isValid());
    }
    void stopTreeEndsEveryDescendant();
    void programEndIsReportedAsItsOwn_data();
    void programEndIsReportedAsItsOwn();
    void missingProgramFailsToStart_data();
    void missingProgramFailsToStart();
    void destructionStopsTheTree();
    void editorKilledBySigkillTakesEverything_data();
    void editorKilledBySigkillTakesEverything();

private:
    // A directory of this test's own, to be started as a program.
    QTemporaryDir scratch;
};

void ProcessTest::stopTreeEndsEveryDescendant()
{
    CXGuardedProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    connect(&process, &QProcess::readyRead, this, [&] { output += process.readAll(); });
    process.startGuarded(QStringLiteral(FORKING_PROGRAM_PATH), {});
    CX_TRY_VERIFY2_WITH_TIMEOUT(pidsIn(output).size() == fixtureProcesses, output.constData(),
                                startTimeout);
    const QList<qint64> pids = pidsIn(output);
    const QList<Tracked> processes = track(pids);
    Leftovers leftovers{processes};
    QCOMPARE(running(processes).split(QLatin1Char(' ')).size(), fixtureProcesses);
    QCOMPARE(process.programProcessId(), pids.first());
    QCOMPARE(process.programName(), QStringLiteral(FORKING_PROGRAM_PATH));

    process.stopTree();
    QVERIFY(process.waitForFinished(stopTimeout));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    // The guard ends once it has reaped every descendant.
    QCOMPARE(running(processes), QString());
}

// The exit status travels as int; the test casts the reported value to match.
void ProcessTest::programEndIsReportedAsItsOwn_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("success") << QStringList{"exit", "0"} << int(QProcess::NormalExit) << 0;
    QTest::newRow("failure") << QStringList{"exit", "3"} << int(QProcess::NormalExit) << 3;
    // A crash stays a crash, with the signal's number, as without the guard.
    QTest::newRow("crash") << QStringList{"crash"} << int(QProcess::CrashExit) << int(SIGSEGV);
}

// Whatever the program left running ends with it.
void ProcessTest::programEndIsReportedAsItsOwn()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitStatus);
    QFETCH(int, exitCode);

    CXGuardedProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QList<Tracked> processes;
    // Each process is known by its start time while it surely runs: the program ends only
    // after every line is out, and the guard ends the others only after the program.
    connect(&process, &QProcess::readyRead, this, [&] {
        output += process.readAll();
        const QList<qint64> pids = pidsIn(output);
        for (int i = processes.size(); i < pids.size(); ++i)
            processes << Tracked{pids.at(i), processStartTime(pids.at(i))};
    });
    Leftovers leftovers;
    process.startGuarded(QStringLiteral(FORKING_PROGRAM_PATH), arguments);
    QVERIFY(process.waitForFinished(startTimeout));
    output += process.readAll();
    leftovers.processes = processes;
    QCOMPARE(pidsIn(output).size(), fixtureProcesses);
    QCOMPARE(int(process.exitStatus()), exitStatus);
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(running(processes), QString());
}
void ProcessTest::missingProgramFailsToStart_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("absolute path") << "/nonexistent/program";
    QTest::newRow("name not on the PATH") << "corvex-no-such-program";
    QTest::newRow("a directory") << scratch.path();
}

void ProcessTest::missingProgramFailsToStart()
{
    QFETCH(QString, program);
    CXGuardedProcess process;
    QSignalSpy errors(&process, &QProcess::errorOccurred);
    process.startGuarded(program, {});
    CX_TRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), startTimeout);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().value<QProcess::ProcessError>(), QProcess::FailedToStart);
    QCOMPARE(process.state(), QProcess::NotRunning);
}

void ProcessTest::destructionStopsTheTree()
{
    auto process = std::make_unique<CXGuardedProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    connect(process.get(), &QProcess::readyRead, this, [&] { output += process->readAll(); });
    process->startGuarded(QStringLiteral(FORKING_PROGRAM_PATH), {});
    CX_TRY_VERIFY2_WITH_TIMEOUT(pidsIn(output).size() == fixtureProcesses, output.constData(),
                                startTimeout);
    const QList<Tracked> processes = track(pidsIn(output));
    Leftovers leftovers{processes};
    QCOMPARE(running(processes).split(QLatin1Char(' ')).size(), fixtureProcesses);
    // The destructor waits for the guard, which ends once it has reaped every descendant.
    process.reset();
    QCOMPARE(running(processes), QString());
}

void ProcessTest::editorKilledBySigkillTakesEverything_data()
{
    QTest::addColumn<bool>("build");
    QTest::newRow("the user's program") << false;
    // make runs the program from a recipe, through a shell, in parallel with a sleep.
    QTest::newRow("a build") << true;
}

// The editor dies without a chance to clean up: its guards still end everything.
void ProcessTest::editorKilledBySigkillTakesEverything()
{
    QFETCH(bool, build);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QVERIFY(writeFile(directory.filePath("Makefile"),
                      QByteArray("all: program pause\nprogram:\n\t") + FORKING_PROGRAM_PATH +
                          "\npause:\n\techo pid $$$$; exec sleep 600\n"));

    QProcess editor;
    editor.setProcessChannelMode(QProcess::MergedChannels);
    editor.setWorkingDirectory(directory.path());
    QByteArray output;
    connect(&editor, &QProcess::readyRead, this, [&] { output += editor.readAll(); });
    if (build)
        editor.start(QStringLiteral(GUARDED_PARENT_PATH),
                     {QStringLiteral("make"), QStringLiteral("-j2"), QStringLiteral("-s")});
    else
        editor.start(QStringLiteral(GUARDED_PARENT_PATH), {QStringLiteral(FORKING_PROGRAM_PATH)});
    const int expected = fixtureProcesses + (build ? 1 : 0);
    CX_TRY_VERIFY2_WITH_TIMEOUT(pidsIn(output).size() == expected, output.constData(),
                                startTimeout);
    QList<qint64> pids = pidsIn(output);
    if (build) {
        // And everything else that works in the project for the editor: its guard, make.
        for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
            const qint64 pid = entry.toLongLong();
            if (pid > 0 && pid != editor.processId() && !pids.contains(pid) &&
                QFile::symLinkTarget("/proc/" + entry + "/cwd") ==
                    QFileInfo(directory.path()).canonicalFilePath())
                pids << pid;
        }
        QVERIFY2(pids.size() >= expected + 2, qPrintable(QString::number(pids.size())));
    }
    const QList<Tracked> processes = track(pids);
    Leftovers leftovers{processes};

    QVERIFY(::kill(static_cast<pid_t>(editor.processId()), SIGKILL) == 0);
    QVERIFY(editor.waitForFinished(stopTimeout));
    // The guards are no children of this test: their work shows in the processes ending.
    CX_TRY_VERIFY2_WITH_TIMEOUT(running(processes).isEmpty(),
                                qPrintable("still running: " + running(processes)), stopTimeout);
}

QTEST_GUILESS_MAIN(ProcessTest)
#include "tst_process.moc"

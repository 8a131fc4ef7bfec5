/*
 * Runs a forking fixture program under CXGuardedProcess and checks that its whole process tree
 * ends when it is stopped, when the program ends by itself, when the guarding object is destroyed
 * and when the parent application is killed. The fixture prints a "pid N" line for each of its
 * processes; a test gathers the output, checks how many pids arrived, and polls until none of them
 * runs. Counting comes first because an empty list of pids would pass as gone.
 */
#include "cxguardedprocess.h"
#include "testsupport.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace {
const int startTimeout = 10000;
const int stopTimeout = 5000;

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

// True for an empty list as well, so the callers compare the number of pids before they rely on
// it.
bool allGone(const QList<qint64> &pids)
{
    for (const qint64 pid : pids) {
        if (processRunning(pid))
            return false;
    }
    return true;
}

// Kills what a failed test left, so that no fixture outlives the suite.
struct Leftovers
{
    QList<qint64> pids;
    // Runs on a failed check too, since the QtTest macros return from the test. Zero and negative
    // pids are left out because kill() would signal whole process groups for them.
    ~Leftovers()
    {
        for (const qint64 pid : qAsConst(pids))
            if (pid > 0)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
};

// Four processes: the program, a child, a child in a session of its own, an orphan.
const int fixtureProcesses = 4;
} // namespace

class ProcessTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QProcess::ProcessError>(); }
    void stopTreeEndsEveryDescendant();
    void programEndIsReportedAsItsOwn_data();
    void programEndIsReportedAsItsOwn();
    void missingProgramFailsToStart_data();
    void missingProgramFailsToStart();
    void destructionStopsTheTree();
    void editorKilledBySigkillTakesEverything_data();
    void editorKilledBySigkillTakesEverything();
};

void ProcessTest::stopTreeEndsEveryDescendant()
{
    CXGuardedProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    // Delivered while the QTRY macros spin the event loop; pidsIn() then parses the whole output
    // again, so a line that came in two pieces still counts once complete.
    connect(&process, &QProcess::readyRead, this, [&] { output += process.readAll(); });
    process.startGuarded(QStringLiteral(FORKING_PROGRAM_PATH), {});
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(output).size(), fixtureProcesses, startTimeout);
    const QList<qint64> pids = pidsIn(output);
    Leftovers leftovers{pids};
    // The fixture's first line is the program's own pid, which programProcessId() must give.
    QCOMPARE(process.programProcessId(), pids.first());
    QCOMPARE(process.programName(), QStringLiteral(FORKING_PROGRAM_PATH));

    process.stopTree();
    QVERIFY(process.waitForFinished(stopTimeout));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QTRY_VERIFY_WITH_TIMEOUT(allGone(pids), stopTimeout);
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
    connect(&process, &QProcess::readyRead, this, [&] { output += process.readAll(); });
    process.startGuarded(QStringLiteral(FORKING_PROGRAM_PATH), arguments);
    QVERIFY(process.waitForFinished(startTimeout));
    // Takes what is still buffered after the end, so that no pid line is missing from the count
    // below.
    output += process.readAll();
    const QList<qint64> pids = pidsIn(output);
    Leftovers leftovers{pids};
    QCOMPARE(pids.size(), fixtureProcesses);
    QCOMPARE(int(process.exitStatus()), exitStatus);
    QCOMPARE(process.exitCode(), exitCode);
    QTRY_VERIFY_WITH_TIMEOUT(allGone(pids), stopTimeout);
}

void ProcessTest::missingProgramFailsToStart_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("absolute path") << "/nonexistent/program";
    QTest::newRow("name not on the PATH") << "corvex-no-such-program";
    // An existing path that cannot be executed.
    QTest::newRow("a directory") << "/tmp";
}

void ProcessTest::missingProgramFailsToStart()
{
    QFETCH(QString, program);
    CXGuardedProcess process;
    QSignalSpy errors(&process, &QProcess::errorOccurred);
    process.startGuarded(program, {});
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, startTimeout);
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
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(output).size(), fixtureProcesses, startTimeout);
    const QList<qint64> pids = pidsIn(output);
    Leftovers leftovers{pids};
    // Destroys the guard while all four fixture processes run, with no stopTree() before it.
    process.reset();
    QTRY_VERIFY_WITH_TIMEOUT(allGone(pids), stopTimeout);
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
    // make turns $$$$ into $$, the shell's own pid, and exec lets sleep keep that pid. The target
    // pause has to run beside program, which does not end by itself, hence -j2 below.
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
    // A build adds the sleep to the fixture's four processes, so five pids are printed.
    const int expected = fixtureProcesses + (build ? 1 : 0);
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(output).size(), expected, startTimeout);
    QList<qint64> pids = pidsIn(output);
    if (build) {
        // And everything else that works in the project for the editor: its guard, make.
        for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
            // Entries of /proc that are no numbers convert to 0 and drop out. The rest are picked
            // by their working directory, compared in canonical form because the cwd link holds
            // the resolved path.
            const qint64 pid = entry.toLongLong();
            if (pid > 0 && pid != editor.processId() && !pids.contains(pid) &&
                QFile::symLinkTarget("/proc/" + entry + "/cwd") ==
                    QFileInfo(directory.path()).canonicalFilePath())
                pids << pid;
        }
        // Five printed pids, the guard and make are seven; a shell that make keeps for a recipe
        // may add more.
        QVERIFY2(pids.size() >= expected + 2, qPrintable(QString::number(pids.size())));
    }
    Leftovers leftovers{pids};

    // SIGKILL cannot be caught, so no destructor of the editor runs.
    QVERIFY(::kill(static_cast<pid_t>(editor.processId()), SIGKILL) == 0);
    QVERIFY(editor.waitForFinished(stopTimeout));
    QTRY_VERIFY_WITH_TIMEOUT(allGone(pids), stopTimeout);
}

QTEST_GUILESS_MAIN(ProcessTest)
#include "tst_process.moc"

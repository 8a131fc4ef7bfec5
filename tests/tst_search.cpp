#include "cxproject.h"
#include "cxtextsearchinfilesmatch.h"
#include "cxtextsearchinfilesservice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {
std::shared_ptr<QByteArray> bytes(const QByteArray &text)
{
    return std::make_shared<QByteArray>(text);
}

void writeFile(const QString &root, const QString &relativePath, const QByteArray &content)
{
    const QString path = root + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

std::shared_ptr<CXProject> projectAt(const QString &directory)
{
    return std::make_shared<CXProject>(bytes("fixture"), bytes(directory.toUtf8()));
}

struct RecordingDelegate : CXTextSearchInFilesServiceDelegate
{
    void textSearchInFilesServiceDidGetProcessOutput(CXTextSearchInFilesService *,
                                                     QString output) override
    {
        outputs << output;
    }
    void textSearchInFilesServiceDidFinishWithSearchMatchesList(
        CXTextSearchInFilesService *,
        std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches) override
    {
        lists.push_back(matches);
    }

    QString output() const { return outputs.join(QString()); }

    QStringList outputs;
    std::vector<std::shared_ptr<CXList<CXTextSearchInFilesMatch>>> lists;
};

// "relative path|line|display text" for every match, sorted: grep's order follows the
// directory walk, which the file system decides.
QStringList describe(const CXList<CXTextSearchInFilesMatch> &matches, const QString &root)
{
    QStringList rows;
    for (const auto &match : matches.vector) {
        QString path = QString::fromUtf8(*match->filePath);
        if (path.startsWith(root + QLatin1Char('/')))
            path = path.mid(root.size() + 1);
        rows << path + QLatin1Char('|') + QString::number(match->lineNumber) + QLatin1Char('|') +
                    QString::fromUtf8(*match->displayText);
    }
    rows.sort();
    return rows;
}

const int searchTimeout = 30000;

// Runs the tree's grep with another effective user, for as long as it lives.
class EffectiveUser
{
public:
    explicit EffectiveUser(uid_t user) : saved(geteuid()) { active = seteuid(user) == 0; }
    ~EffectiveUser()
    {
        if (active)
            QVERIFY(seteuid(saved) == 0);
    }
    bool active = false;

private:
    uid_t saved;
};
} // namespace

class SearchTest : public QObject
{
    Q_OBJECT

private slots:
    void parseOutput_data();
    void parseOutput();
    void searchRealTree_data();
    void searchRealTree();
    void searchWithoutMatchesDeliversEmptyList();
    void grepErrorsStillDeliverMatches_data();
    void grepErrorsStillDeliverMatches();
    void grepThatCannotStart_data();
    void grepThatCannotStart();
    void emptyTextOrNoProjectStartsNothing();
    void newSearchReplacesRunningOne();
    void nonAsciiLinesSurviveChunking();
    void destructionLeavesNoProcess();
};

void SearchTest::parseOutput_data()
{
    QTest::addColumn<QByteArray>("directory");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("hasMatch");
    QTest::addColumn<QByteArray>("filePath");
    QTest::addColumn<int>("lineNumber");
    QTest::addColumn<QByteArray>("lineText");
    QTest::addColumn<QByteArray>("displayText");

    const QByteArray p("/home/u/p");
    QTest::newRow("plain") << p << "src/a.cpp:12:int x = 1;" << true
                           << QByteArray("/home/u/p/src/a.cpp") << 12 << QByteArray("int x = 1;")
                           << QByteArray("a.cpp:12:int x = 1;");
    // Colons in the line text stay in the text, and the path stays the file's path.
    QTest::newRow("colon digits colon in text")
        << p << "src/b.h:7:  case 1:2:3" << true << QByteArray("/home/u/p/src/b.h") << 7
        << QByteArray("  case 1:2:3") << QByteArray("b.h:7:  case 1:2:3");
    QTest::newRow("scope operator in text")
        << p << "src/a.cpp:3:std::string s;" << true << QByteArray("/home/u/p/src/a.cpp") << 3
        << QByteArray("std::string s;") << QByteArray("a.cpp:3:std::string s;");
    QTest::newRow("no line number")
        << p << "src/c.cpp::odd" << true << QByteArray("/home/u/p/src/c.cpp") << 0
        << QByteArray("odd") << QByteArray("c.cpp:0:odd");
    QTest::newRow("no dot before the numbers")
        << p << "noext:3:foo" << false << QByteArray() << 0 << QByteArray() << QByteArray();
    QTest::newRow("grep message") << p << "grep: src/x.cpp: Permission denied" << false
                                  << QByteArray() << 0 << QByteArray() << QByteArray();
    QTest::newRow("dotted directory")
        << p << "v1.2/lib/a.cpp:5:x" << true << QByteArray("/home/u/p/v1.2/lib/a.cpp") << 5
        << QByteArray("x") << QByteArray("a.cpp:5:x");
    QTest::newRow("directory ending in slash")
        << QByteArray("/home/u/p/") << "a.h:1:y" << true << QByteArray("/home/u/p//a.h") << 1
        << QByteArray("y") << QByteArray("a.h:1:y");
    QTest::newRow("non-ASCII") << p << QString::fromUtf8("src/ü.cpp:2:// Größe") << true
                               << QByteArray("/home/u/p/src/ü.cpp") << 2 << QByteArray("// Größe")
                               << QByteArray("ü.cpp:2:// Größe");
    QTest::newRow("empty line text") << p << "a.h:4:" << true << QByteArray("/home/u/p/a.h") << 4
                                     << QByteArray() << QByteArray("a.h:4:");
    QTest::newRow("number beyond 32 bits")
        << p << "a.h:99999999999:x" << true << QByteArray("/home/u/p/a.h") << 0 << QByteArray("x")
        << QByteArray("a.h:0:x");
    QTest::newRow("among other lines") << p << "grep: warning: something\n\nsrc/a.cpp:1:x\n"
                                       << true << QByteArray("/home/u/p/src/a.cpp") << 1
                                       << QByteArray("x") << QByteArray("a.cpp:1:x");
}

void SearchTest::parseOutput()
{
    QFETCH(QByteArray, directory);
    QFETCH(QString, output);
    QFETCH(bool, hasMatch);

    const auto matches = CXTextSearchInFilesService::searchMatchesFromOutput(directory, output);
    QVERIFY(matches);
    QCOMPARE(matches->vector.size(), size_t(hasMatch ? 1 : 0));
    if (!hasMatch)
        return;

    QFETCH(QByteArray, filePath);
    QFETCH(int, lineNumber);
    QFETCH(QByteArray, lineText);
    QFETCH(QByteArray, displayText);
    const auto match = matches->at(0);
    QCOMPARE(*match->filePath, filePath);
    QCOMPARE(match->lineNumber, lineNumber);
    QCOMPARE(*match->lineText, lineText);
    QCOMPARE(*match->displayText, displayText);
}

void SearchTest::searchRealTree_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("case ignored") << QByteArray("widget")
                                  << QStringList{"lib/g.cpp|1|g.cpp:1:std::vector<Widget> all; "
                                                 "// -x option",
                                                 "src/a.cpp|3|a.cpp:3:    Widget w;",
                                                 "src/b.h|1|b.h:1:class widget;"};
    QTest::newRow("leading dash")
        << QByteArray("-x")
        << QStringList{"lib/g.cpp|1|g.cpp:1:std::vector<Widget> all; // -x option",
                       "quotes.cpp|2|quotes.cpp:2:-x flag"};
    QTest::newRow("quotes and blanks")
        << QByteArray("\"hi\" now") << QStringList{"quotes.cpp|1|quotes.cpp:1:// say \"hi\" now"};
    QTest::newRow("regular expression")
        << QByteArray("W.dget w") << QStringList{"src/a.cpp|3|a.cpp:3:    Widget w;"};
    QTest::newRow("shell characters stay text")
        << QByteArray("$(touch pwned); `x`") << QStringList{};
}

void SearchTest::searchRealTree()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    const QString root = dir.path();
    writeFile(root, "src/a.cpp", "int main()\n{\n    Widget w;\n}\n");
    writeFile(root, "src/b.h", "class widget;\n");
    writeFile(root, "lib/g.cpp", "std::vector<Widget> all; // -x option\n");
    writeFile(root, "quotes.cpp", "// say \"hi\" now\n-x flag\n");
    // Never searched: other extensions, hidden directories, CMake's directories, binaries.
    writeFile(root, "notes.txt", "WIDGET -x \"hi\" now\n");
    writeFile(root, "sub/c.hpp", "Widget -x\n");
    writeFile(root, ".hidden/d.cpp", "Widget w -x\n");
    writeFile(root, "CMakeFiles/e.cpp", "Widget w -x\n");
    writeFile(root, "build/CMakeFiles/f.h", "Widget w -x\n");
    writeFile(root, "bin.cpp", QByteArray("Widget w -x\0\x01\x02", 14));

    RecordingDelegate delegate;
    CXTextSearchInFilesService service;
    service.delegate = &delegate;
    service.project = projectAt(root);
    service.search(bytes(text));

    QTRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(1), searchTimeout);
    QCOMPARE(describe(*delegate.lists[0], root), expected);
    for (const auto &match : delegate.lists[0]->vector)
        QVERIFY(QFileInfo::exists(QString::fromUtf8(*match->filePath)));
    QVERIFY(!QFileInfo::exists(root + "/pwned"));
    // The raw output is what the list was made of.
    QCOMPARE(delegate.output(), service.processOutput);
}

void SearchTest::searchWithoutMatchesDeliversEmptyList()
{
    QTemporaryDir dir;
    writeFile(dir.path(), "a.cpp", "Widget w;\n");

    RecordingDelegate delegate;
    CXTextSearchInFilesService service;
    service.delegate = &delegate;
    service.project = projectAt(dir.path());

    service.search(bytes("Widget"));
    QTRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(1), searchTimeout);
    QCOMPARE(delegate.lists[0]->vector.size(), size_t(1));

    // A search that finds nothing answers with an empty list, not with silence.
    service.search(bytes("Gadget"));
    QTRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(2), searchTimeout);
    QVERIFY(delegate.lists[1]);
    QVERIFY(delegate.lists[1]->vector.empty());
    QVERIFY(delegate.lists[1] != delegate.lists[0]);

    service.search(bytes("Widget"));
    QTRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(3), searchTimeout);
    QCOMPARE(delegate.lists[2]->vector.size(), size_t(1));
}

void SearchTest::grepErrorsStillDeliverMatches_data()
{
    QTest::addColumn<bool>("unreadableFile");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("message");

    QTest::newRow("unreadable file")
        << true << QByteArray("Widget") << QStringList{"a.cpp|1|a.cpp:1:Widget w;"}
        << "secret.cpp: Permission denied";
    QTest::newRow("invalid pattern")
        << false << QByteArray("Widget\\(") << QStringList{} << "Unmatched";
}

void SearchTest::grepErrorsStillDeliverMatches()
{
    QFETCH(bool, unreadableFile);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, expected);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString root = dir.path();
    writeFile(root, "a.cpp", "Widget w;\n");
    writeFile(root, "secret.cpp", "Widget hidden;\n");
    if (unreadableFile) {
        QVERIFY(QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup |
                                                QFile::ReadOther | QFile::ExeOther));
        QVERIFY(QFile::setPermissions(root + "/secret.cpp", {}));
    }

    RecordingDelegate delegate;
    CXTextSearchInFilesService service;
    service.delegate = &delegate;
    service.project = projectAt(root);
    {
        // The superuser reads any file, so grep then runs as an ordinary user.
        std::unique_ptr<EffectiveUser> user;
        if (unreadableFile && geteuid() == 0) {
            user = std::make_unique<EffectiveUser>(65534);
            QVERIFY(user->active);
        }
        service.search(bytes(text));
    }

    QTRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(1), searchTimeout);
    QVERIFY2(service.process.exitCode() == 2, qPrintable(delegate.output()));
    QCOMPARE(describe(*delegate.lists[0], root), expected);
    QVERIFY2(delegate.output().contains(message), qPrintable(delegate.output()));
    QFile::setPermissions(root + "/secret.cpp", QFile::ReadOwner | QFile::WriteOwner);
}

void SearchTest::grepThatCannotStart_data()
{
    QTest::addColumn<bool>("missingDirectory");
    QTest::newRow("project directory gone") << true;
    QTest::newRow("grep not on the path") << false;
}

void SearchTest::grepThatCannotStart()
{
    QFETCH(bool, missingDirectory);

    QTemporaryDir dir;
    writeFile(dir.path(), "a.cpp", "Widget w;\n");

    RecordingDelegate delegate;
    CXTextSearchInFilesService service;
    service.delegate = &delegate;
    service.project = projectAt(missingDirectory ? dir.path() + "/gone" : dir.path());

    const QByteArray path = qgetenv("PATH");
    if (!missingDirectory)
        qputenv("PATH", dir.path().toUtf8() + "/nothing-here");
    service.search(bytes("Widget"));
    qputenv("PATH", path);

    QTRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(1), searchTimeout);
    QVERIFY(delegate.lists[0]->vector.empty());
    QVERIFY2(delegate.output().startsWith("Could not start grep in "),
             qPrintable(delegate.output()));
}

void SearchTest::emptyTextOrNoProjectStartsNothing()
{
    QTemporaryDir dir;
    writeFile(dir.path(), "a.cpp", "Widget w;\n");

    RecordingDelegate delegate;
    CXTextSearchInFilesService service;
    service.delegate = &delegate;
    service.processOutput = "left over";

    service.search(bytes("Widget")); // no project yet
    QVERIFY(service.processOutput.isEmpty());
    QCOMPARE(service.process.state(), QProcess::NotRunning);

    service.project = projectAt(dir.path());
    service.search(bytes(""));
    service.search(nullptr);
    QCOMPARE(service.process.state(), QProcess::NotRunning);

    // A real search afterwards is the first and only one reported.
    service.search(bytes("Widget"));
    QTRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(1), searchTimeout);
    QCOMPARE(delegate.lists[0]->vector.size(), size_t(1));
}

void SearchTest::newSearchReplacesRunningOne()
{
    QTemporaryDir dir;
    writeFile(dir.path(), "a.cpp", "alpha\nbeta\n");

    RecordingDelegate delegate;
    CXTextSearchInFilesService service;
    service.delegate = &delegate;
    service.project = projectAt(dir.path());

    service.search(bytes("alpha"));
    QVERIFY(service.process.state() != QProcess::NotRunning);
    service.search(bytes("beta"));
    QTRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(1), searchTimeout);
    QCOMPARE(describe(*delegate.lists[0], dir.path()), QStringList{"a.cpp|2|a.cpp:2:beta"});

    // Nothing of the stopped search arrives later: the next answer is the next search's.
    service.search(bytes("alpha"));
    QTRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(2), searchTimeout);
    QCOMPARE(describe(*delegate.lists[1], dir.path()), QStringList{"a.cpp|1|a.cpp:1:alpha"});
}

void SearchTest::nonAsciiLinesSurviveChunking()
{
    // Far more output than one read delivers, in two- and three-byte characters, so that
    // chunk boundaries fall inside characters.
    QTemporaryDir dir;
    const QByteArray line = "// Größe € widget ü\n";
    QByteArray content;
    for (int i = 0; i < 30000; ++i)
        content += line;
    writeFile(dir.path(), "big.cpp", content);

    RecordingDelegate delegate;
    CXTextSearchInFilesService service;
    service.delegate = &delegate;
    service.project = projectAt(dir.path());
    service.search(bytes("widget"));

    QTRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(1), searchTimeout);
    QVERIFY(delegate.outputs.size() > 1);
    const auto &matches = delegate.lists[0]->vector;
    QCOMPARE(matches.size(), size_t(30000));
    for (size_t i = 0; i < matches.size(); ++i) {
        if (*matches[i]->lineText != line.chopped(1) || matches[i]->lineNumber != int(i) + 1)
            QFAIL(qPrintable(
                QString("match %1: %2").arg(i).arg(QString::fromUtf8(*matches[i]->displayText))));
    }
    QVERIFY(!delegate.output().contains(QChar::ReplacementCharacter));
}

void SearchTest::destructionLeavesNoProcess()
{
    QTemporaryDir dir;
    writeFile(dir.path(), "a.cpp", "Widget w;\n");

    RecordingDelegate delegate;
    auto service = std::make_unique<CXTextSearchInFilesService>();
    service->delegate = &delegate;
    service->project = projectAt(dir.path());
    service->search(bytes("Widget"));
    const qint64 pid = service->process.processId();
    QVERIFY(pid > 0);

    service.reset();
    // Neither running nor left as a zombie.
    errno = 0;
    QCOMPARE(::kill(pid_t(pid), 0), -1);
    QCOMPARE(errno, ESRCH);
    QVERIFY(delegate.lists.empty());
}

QTEST_GUILESS_MAIN(SearchTest)
#include "tst_search.moc"

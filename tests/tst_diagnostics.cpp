#include "cxdiagnosticissue.h"
#include "cxdiagnosticissuesfixer.h"
#include "cxdiagnosticsissuefactory.h"
#include "cxdiagnosticsservice.h"
#include "cxfile.h"
#include "cxproject.h"
#include "cxprojectbuilderservice.h"
#include "cxprojectindexer.h"
#include "cxtextsearchinfilesmatch.h"
#include "cxtextsearchinfilesservice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {
std::shared_ptr<QByteArray> bytes(const QByteArray &text)
{
    return std::make_shared<QByteArray>(text);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

std::shared_ptr<CXProject> projectAt(const QString &directory)
{
    return std::make_shared<CXProject>(bytes("fixture"), bytes(directory.toUtf8()));
}

const int toolTimeout = 30000;
const int buildTimeout = 180000;

struct DiagnosticsDelegate : CXDiagnosticsServiceDelegate
{
    void diagnosticsServiceDidGetProcessOutput(CXDiagnosticsService *, QString output) override
    {
        outputs << output;
    }
    void diagnosticsServiceDidFinishWithIssuesList(
        CXDiagnosticsService *, std::shared_ptr<CXList<CXDiagnosticIssue>> issues) override
    {
        lists.push_back(issues);
    }

    QStringList outputs;
    std::vector<std::shared_ptr<CXList<CXDiagnosticIssue>>> lists;
};

struct IndexerDelegate : CXProjectIndexerDelegate
{
    void projectIndexerDidFinishIndexing(CXProjectIndexer *) override { ++finishes; }
    int finishes = 0;
};

struct FixerDelegate : CXDiagnosticIssuesFixerDelegate
{
    void diagnosticIssuesFixerDidGetOutput(CXDiagnosticIssuesFixer *, QString text) override
    {
        output += text;
    }
    void diagnosticIssuesFixerDidChangeFile(CXDiagnosticIssuesFixer *,
                                            std::shared_ptr<QByteArray> path) override
    {
        changedFiles << QString::fromUtf8(*path);
    }
    void diagnosticIssuesFixerDidFinish(CXDiagnosticIssuesFixer *) override { ++finishes; }

    QString output;
    QStringList changedFiles;
    int finishes = 0;
};

// "name|path" for every entry, in the index's order.
QStringList describe(const CXProjectIndexer &indexer)
{
    QStringList rows;
    for (const auto &entry : indexer.classNameToFile)
        rows << QString::fromUtf8(entry.first) + QLatin1Char('|') +
                    QString::fromUtf8(*entry.second->path);
    return rows;
}

std::shared_ptr<CXDiagnosticIssue> issueOf(const QByteArray &message, const QString &filePath,
                                           int line)
{
    auto issue = CXDiagnosticsIssueFactory::issue(bytes(message), bytes(filePath.toUtf8()));
    issue->lineNumber = line;
    return issue;
}

const QByteArray fixtureCMakeLists = "cmake_minimum_required(VERSION 3.16)\n"
                                     "project(fixture CXX)\n"
                                     "add_executable(fixture main.cpp)\n"
                                     "target_compile_options(fixture PRIVATE -Wall -Wextra)\n";
} // namespace

class DiagnosticsTest : public QObject
{
    Q_OBJECT

private slots:
    void factory_data();
    void factory();
    void issuesFromOutput_data();
    void issuesFromOutput();
    void outputSplitAcrossChunks();
    void realDiagnostics_data();
    void realDiagnostics();
    void indexLines_data();
    void indexLines();
    void realIndex();
    void fixReportsHeaderOfUndefinedClass();
    void fixBeforeAnyRunRebuildsIndex();
    void unnameParameter_data();
    void unnameParameter();
    void unnameLeavesFilesOutsideProject();
};

void DiagnosticsTest::factory_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("className");

    const int other = CXDiagnosticIssueTypeOther;
    const int undefinedClass = CXDiagnosticIssueTypeUndefinedClass;
    const int unusedParameter = CXDiagnosticIssueTypeUnusedParameter;

    QTest::newRow("not declared in this scope")
        << QByteArray("/p/main.cpp:7:5: error: ‘Foo’ was not declared in this scope")
        << undefinedClass << QByteArray("Foo");
    QTest::newRow("incomplete type")
        << QByteArray("/p/main.cpp:9:3: error: invalid use of incomplete type ‘class Bar’")
        << undefinedClass << QByteArray("Bar");
    QTest::newRow("has not been declared")
        << QByteArray("/p/main.cpp:9:3: error: ‘Bar’ has not been declared") << undefinedClass
        << QByteArray("Bar");
    QTest::newRow("ASCII quotes, not declared in this scope")
        << QByteArray("/p/main.cpp:7:5: error: 'Foo' was not declared in this scope")
        << undefinedClass << QByteArray("Foo");
    QTest::newRow("ASCII quotes, has not been declared")
        << QByteArray("/p/main.cpp:9:3: error: 'Bar' has not been declared") << undefinedClass
        << QByteArray("Bar");
    QTest::newRow("ASCII quotes, incomplete type")
        << QByteArray("/p/main.cpp:9:3: error: invalid use of incomplete type 'class Bar'")
        << undefinedClass << QByteArray("Bar");
    QTest::newRow("qualified incomplete type")
        << QByteArray("error: invalid use of incomplete type ‘class std::vector<int>’")
        << undefinedClass << QByteArray("std");
    QTest::newRow("incomplete type wins over not declared")
        << QByteArray("error: invalid use of incomplete type ‘class Bar’; error: ‘Foo’ was not "
                      "declared in this scope")
        << undefinedClass << QByteArray("Bar");
    QTest::newRow("underscore in name")
        << QByteArray("error: ‘my_type’ was not declared in this scope") << other << QByteArray();
    QTest::newRow("unused variable")
        << QByteArray("/p/main.cpp:4:1: warning: unused variable ‘x’") << other << QByteArray();
    QTest::newRow("unused parameter")
        << QByteArray("/p/a.h:1:23: warning: unused parameter ‘value’ [-Wunused-parameter]")
        << unusedParameter << QByteArray();
    QTest::newRow("ASCII quotes, unused parameter")
        << QByteArray("/p/a.h:1:23: warning: unused parameter 'my_value2' [-Wunused-parameter]")
        << unusedParameter << QByteArray();
    QTest::newRow("empty message") << QByteArray() << other << QByteArray();
}

void DiagnosticsTest::factory()
{
    QFETCH(QByteArray, message);
    QFETCH(int, type);
    QFETCH(QByteArray, className);

    auto messageText = bytes(message);
    auto filePath = bytes("/p/main.cpp");
    const auto issue = CXDiagnosticsIssueFactory::issue(messageText, filePath);
    QVERIFY(issue);
    QCOMPARE(int(issue->type), type);
    QCOMPARE(issue->message.get(), messageText.get());
    QCOMPARE(issue->filePath.get(), filePath.get());
    QCOMPARE(issue->lineNumber, -1);
    QCOMPARE(issue->columnNumber, -1);
    if (type == CXDiagnosticIssueTypeUndefinedClass) {
        QVERIFY(issue->data && issue->data->className);
        QCOMPARE(*issue->data->className, className);
    } else {
        QVERIFY(!issue->data);
    }
}

void DiagnosticsTest::issuesFromOutput_data()
{
    QTest::addColumn<QString>("output");
    // One "path|line|column|type" row per issue, then the whole message of the first.
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("firstMessage");

    const QString notDeclared =
        "/home/u/p/main.cpp:7:5: error: ‘Foo’ was not declared in this scope";
    QTest::newRow("error in a source") << notDeclared + "\n"
                                       << QStringList{"/home/u/p/main.cpp|7|5|2"} << notDeclared;
    QTest::newRow("warning in a source")
        << "/home/u/p/main.cpp:3:10: warning: unused variable ‘x’ [-Wunused-variable]"
        << QStringList{"/home/u/p/main.cpp|3|10|0"}
        << "/home/u/p/main.cpp:3:10: warning: unused variable ‘x’ [-Wunused-variable]";
    QTest::newRow("error in a header")
        << "/home/u/p/util.h:3:10: error: ‘Foo’ was not declared in this scope\n"
        << QStringList{"/home/u/p/util.h|3|10|2"}
        << "/home/u/p/util.h:3:10: error: ‘Foo’ was not declared in this scope";
    QTest::newRow("missing header")
        << "/home/u/p/main.cpp:1:10: fatal error: foo.h: No such file or directory\n"
           "compilation terminated.\n"
        << QStringList{"/home/u/p/main.cpp|1|10|0"}
        << "/home/u/p/main.cpp:1:10: fatal error: foo.h: No such file or directory";
    QTest::newRow("other C and C++ extensions")
        << "/p/a.cc:1:2: error: x\n/p/b.cxx:3:4: warning: y\n/p/c.c:5:6: note: z\n"
           "/p/d.hpp:7:8: error: x\n/p/e.hh:9:1: error: x\n/p/f.hxx:2:3: error: x\n"
        << QStringList{"/p/a.cc|1|2|0",  "/p/b.cxx|3|4|0", "/p/c.c|5|6|0",
                       "/p/d.hpp|7|8|0", "/p/e.hh|9|1|0",  "/p/f.hxx|2|3|0"}
        << "/p/a.cc:1:2: error: x";
    QTest::newRow("context lines give nothing")
        << "In file included from /p/main.cpp:1:\n"
           "                 from /p/other.cpp:2,\n"
           "/p/helper.h: In function ‘int helper(int, int)’:\n"
           "/p/main.cpp: In function ‘int main()’:\n"
           "/p/main.cpp:12:7:   required from here\n"
           "    6 |     Foo foo;\n"
           "      |     ^~~\n"
        << QStringList{} << QString();
    QTest::newRow("other tools' lines give nothing")
        << "CMake Error at CMakeLists.txt:3 (add_executable):\n"
           "/usr/bin/ld: main.cpp:(.text+0x5): undefined reference to `f()'\n"
           "make[2]: *** [CMakeFiles/fixture.dir/build.make:76: main.cpp.o] Error 1\n"
           "/p/notes.txt:1:2: error: not a source\n"
        << QStringList{} << QString();
    QTest::newRow("no compiler message") << "-- Configuring done\n[100%] Built target fixture\n"
                                         << QStringList{} << QString();
    QTest::newRow("messages between other lines")
        << "[ 50%] Building CXX object main.cpp.o\n" + notDeclared +
               "\n    7 |     Foo f;\n/p/b.cpp:1:1: note: here\n"
        << QStringList{"/home/u/p/main.cpp|7|5|2", "/p/b.cpp|1|1|0"} << notDeclared;
}

void DiagnosticsTest::issuesFromOutput()
{
    QFETCH(QString, output);
    QFETCH(QStringList, expected);
    QFETCH(QString, firstMessage);

    const auto issues = CXDiagnosticsService::issuesFromOutput(output);
    QVERIFY(issues);
    QStringList rows;
    for (const auto &issue : issues->vector)
        rows << QString::fromUtf8(*issue->filePath) + QLatin1Char('|') +
                    QString::number(issue->lineNumber) + QLatin1Char('|') +
                    QString::number(issue->columnNumber) + QLatin1Char('|') +
                    QString::number(issue->type);
    QCOMPARE(rows, expected);
    if (!expected.isEmpty())
        QCOMPARE(QString::fromUtf8(*issues->at(0)->message), firstMessage);
}

void DiagnosticsTest::outputSplitAcrossChunks()
{
    DiagnosticsDelegate delegate;
    CXDiagnosticsService service;
    service.delegate = &delegate;

    const QString line = "/p/main.cpp:7:5: error: ‘Foo’ was not declared in this scope\n";
    // Cut inside the path, the numbers and the message.
    const QStringList chunks{"-- Build files have been written\n" + line.left(5), line.mid(5, 9),
                             line.mid(14, 16), line.mid(30)};
    for (const QString &chunk : chunks)
        service.projectBuilderServiceDidGetProcessOutput(service.projectBuilderService.get(),
                                                         chunk);
    QCOMPARE(delegate.outputs, chunks);
    service.projectBuilderServiceDidFinishPerformance(service.projectBuilderService.get());

    QCOMPARE(delegate.lists.size(), size_t(1));
    QCOMPARE(delegate.lists[0], service.issues);
    QCOMPARE(service.issues->vector.size(), size_t(1));
    QCOMPARE(*service.issues->at(0)->message, line.chopped(1).toUtf8());
    QCOMPARE(*service.issues->at(0)->data->className, QByteArray("Foo"));
}

void DiagnosticsTest::realDiagnostics_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<bool>("missingHeader");
    QTest::newRow("typographic quotes") << QByteArray("C.UTF-8") << false;
    QTest::newRow("ASCII quotes") << QByteArray("C") << false;
    QTest::newRow("missing header") << QByteArray("C.UTF-8") << true;
}

void DiagnosticsTest::realDiagnostics()
{
    QFETCH(QByteArray, locale);
    QFETCH(bool, missingHeader);

    QTemporaryDir dir;
    const QString root = dir.path();
    writeFile(root + "/CMakeLists.txt", fixtureCMakeLists);
    writeFile(root + "/helper.h", "inline int helper(int value, int other)\n"
                                  "{\n"
                                  "    return other;\n"
                                  "}\n");
    writeFile(root + "/foo.h", "class Foo\n{\n};\n");
    if (missingHeader)
        writeFile(root + "/main.cpp", "#include \"missing.h\"\n\nint main()\n{\n}\n");
    else
        writeFile(root + "/main.cpp", "#include \"helper.h\"\n"
                                      "\n"
                                      "int main()\n"
                                      "{\n"
                                      "    int unused = 0;\n"
                                      "    Foo foo;\n"
                                      "    return helper(1, 2);\n"
                                      "}\n");
    // Left over from an earlier build: the clean rebuild must not trust it.
    writeFile(root + "/CMakeCache.txt", "garbage\n");

    const QByteArray savedLocale = qgetenv("LC_ALL");
    qputenv("LC_ALL", locale);

    DiagnosticsDelegate delegate;
    CXDiagnosticsService service;
    service.delegate = &delegate;
    service.setProject(projectAt(root));
    service.performDiagnostics();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(1), buildTimeout);
    qputenv("LC_ALL", savedLocale);

    const auto issues = delegate.lists[0];
    QCOMPARE(issues, service.issues);
    QStringList rows;
    for (const auto &issue : issues->vector)
        rows << QFileInfo(QString::fromUtf8(*issue->filePath)).fileName() + QLatin1Char('|') +
                    QString::number(issue->lineNumber) + QLatin1Char('|') +
                    QString::number(issue->type);
    rows.sort();
    const QString output = delegate.outputs.join(QString());
    if (missingHeader) {
        QCOMPARE(rows, QStringList{"main.cpp|1|0"});
        QVERIFY(service.issues->at(0)->message->contains("fatal error: missing.h"));
        return;
    }
    QCOMPARE(rows, (QStringList{"helper.h|1|1", "main.cpp|5|0", "main.cpp|6|2"}));
    QVERIFY2(output.contains("error:"), qPrintable(output));
    for (const auto &issue : issues->vector) {
        QVERIFY(QFileInfo(QString::fromUtf8(*issue->filePath)).isAbsolute());
        QVERIFY(issue->columnNumber > 0);
        if (issue->type == CXDiagnosticIssueTypeUndefinedClass)
            QCOMPARE(*issue->data->className, QByteArray("Foo"));
    }

    // Fix All on the real issues: the header of Foo is named, the parameter unnamed.
    FixerDelegate fixerDelegate;
    CXDiagnosticIssuesFixer fixer;
    fixer.delegate = &fixerDelegate;
    fixer.setProject(projectAt(root));
    fixer.fix(service.issues);
    QTRY_COMPARE_WITH_TIMEOUT(fixerDelegate.finishes, 1, toolTimeout);
    QVERIFY2(fixerDelegate.output.contains("Need to add this file path include to header:\n" +
                                           root + "/foo.h\n"),
             qPrintable(fixerDelegate.output));
    QCOMPARE(readFile(root + "/helper.h"), QByteArray("inline int helper(int , int other)\n"
                                                      "{\n"
                                                      "    return other;\n"
                                                      "}\n"));
    QCOMPARE(fixerDelegate.changedFiles, QStringList{root + "/helper.h"});
    QCOMPARE(readFile(root + "/main.cpp").count("unused"), 1);
}

void DiagnosticsTest::indexLines_data()
{
    QTest::addColumn<QStringList>("lines"); // "file|line text", in grep's order
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("declaration") << QStringList{"/p/widget.h|class Widget : public QWidget {"}
                                 << QStringList{"Widget|/p/widget.h"};
    QTest::newRow("forward declaration") << QStringList{"/p/a.h|class Widget;"} << QStringList{};
    QTest::newRow("blank after the semicolon")
        << QStringList{"/p/a.h|class Widget; "} << QStringList{"Widget|/p/a.h"};
    QTest::newRow("template parameter")
        << QStringList{"/p/a.h|template <class T>"} << QStringList{"T|/p/a.h"};
    QTest::newRow("enum class") << QStringList{"/p/a.h|enum class Color {"}
                                << QStringList{"Color|/p/a.h"};
    QTest::newRow("comment") << QStringList{"/p/a.h|// the class is simple"}
                             << QStringList{"is|/p/a.h"};
    QTest::newRow("two classes on one line")
        << QStringList{"/p/a.h|class A {}; class B {"} << QStringList{"A|/p/a.h", "B|/p/a.h"};
    QTest::newRow("capitalised keyword") << QStringList{"/p/a.h|Class Foo"} << QStringList{};
    QTest::newRow("anonymous class") << QStringList{"/p/a.h|class {"} << QStringList{"|/p/a.h"};
    QTest::newRow("empty line text") << QStringList{"/p/a.h|"} << QStringList{};
    QTest::newRow("last occurrence wins")
        << QStringList{"/p/a.h|class Foo {", "/p/b.cpp|class Foo {", "/p/c.h|class Bar {"}
        << QStringList{"Bar|/p/c.h", "Foo|/p/b.cpp"};
    // The search tools list files in an order of their own; the last file by path wins.
    QTest::newRow("whatever the tool's order")
        << QStringList{"/p/b.cpp|class Foo {", "/p/c.h|class Bar {", "/p/a.h|class Foo {"}
        << QStringList{"Bar|/p/c.h", "Foo|/p/b.cpp"};
}

void DiagnosticsTest::indexLines()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);

    auto matches = std::make_shared<CXList<CXTextSearchInFilesMatch>>();
    for (const QString &line : lines) {
        const int bar = line.indexOf('|');
        matches->vector.push_back(std::make_shared<CXTextSearchInFilesMatch>(
            bytes(line.left(bar).toUtf8()), bytes(line.mid(bar + 1).toUtf8()), bytes("")));
    }

    IndexerDelegate delegate;
    CXProjectIndexer indexer;
    indexer.delegate = &delegate;
    indexer.classNameToFile[QByteArray("Stale")] = std::make_shared<CXFile>();
    indexer.textSearchInFilesServiceDidFinishWithSearchMatchesList(
        indexer.textSearchInFilesService.get(), matches);

    QCOMPARE(delegate.finishes, 1);
    QCOMPARE(describe(indexer), expected);
    for (const QString &row : expected) {
        const QByteArray name = row.section('|', 0, 0).toUtf8();
        QCOMPARE(*indexer.fileFromClassName(bytes(name))->path, row.section('|', 1).toUtf8());
    }
    QVERIFY(!indexer.fileFromClassName(bytes("Stale")));
    QVERIFY(!indexer.fileFromClassName(nullptr));
}

void DiagnosticsTest::realIndex()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // The base list holds "::", which must not break the line apart.
    writeFile(
        root + "/widget.h",
        "class Widget : public QObject, public std::enable_shared_from_this<Widget>\n{\n};\n");
    writeFile(root + "/src/fwd.h", "class Gadget;\n");
    writeFile(root + "/src/main.cpp", "int main() {}\n");
    writeFile(root + "/.hidden/x.h", "class Hidden {\n");

    IndexerDelegate delegate;
    CXProjectIndexer indexer;
    indexer.delegate = &delegate;
    indexer.project = projectAt(root);
    indexer.index();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    QCOMPARE(describe(indexer), QStringList{"Widget|" + root + "/widget.h"});
    QVERIFY(!indexer.fileFromClassName(bytes("widget")));

    // A project without any class empties the index and still reports the finish.
    QVERIFY(QFile::remove(root + "/widget.h"));
    QVERIFY(QFile::remove(root + "/src/fwd.h"));
    indexer.index();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 2, toolTimeout);
    QCOMPARE(describe(indexer), QStringList{});
}

void DiagnosticsTest::fixReportsHeaderOfUndefinedClass()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeFile(root + "/include/widget.h", "class Widget\n{\n};\n");
    const QByteArray main = "int main()\n{\n    Widget w;\n    Gadget g;\n}\n";
    writeFile(root + "/main.cpp", main);

    auto issues = std::make_shared<CXList<CXDiagnosticIssue>>();
    const QString mainPath = root + "/main.cpp";
    issues->vector.push_back(
        issueOf("main.cpp:3:5: error: ‘Widget’ was not declared in this scope", mainPath, 3));
    issues->vector.push_back(issueOf("main.cpp:3:12: warning: unused variable ‘w’", mainPath, 3));
    issues->vector.push_back(
        issueOf("main.cpp:4:5: error: ‘Gadget’ was not declared in this scope", mainPath, 4));
    auto withoutData = std::make_shared<CXDiagnosticIssue>(bytes("x"), bytes(mainPath.toUtf8()),
                                                           CXDiagnosticIssueTypeUndefinedClass);
    issues->vector.push_back(withoutData);
    issues->vector.push_back(nullptr);

    FixerDelegate delegate;
    CXDiagnosticIssuesFixer fixer;
    fixer.delegate = &delegate;
    fixer.setProject(projectAt(root));
    fixer.fix(issues);
    QCOMPARE(delegate.finishes, 0); // the fixes wait for the index
    QTRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);

    QCOMPARE(delegate.output,
             "Need to add this file path include to header:\n" + root + "/include/widget.h\n");
    QVERIFY(delegate.changedFiles.isEmpty());
    QCOMPARE(readFile(mainPath), main);
    QCOMPARE(fixer.issues, issues);
}

void DiagnosticsTest::fixBeforeAnyRunRebuildsIndex()
{
    QTemporaryDir dir;
    writeFile(dir.path() + "/a.h", "class Alpha {\n");

    FixerDelegate delegate;
    CXDiagnosticIssuesFixer fixer;
    fixer.delegate = &delegate;
    fixer.setProject(projectAt(dir.path()));
    fixer.projectIndexer->classNameToFile[QByteArray("Stale")] = std::make_shared<CXFile>();

    fixer.fix(nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    QCOMPARE(describe(*fixer.projectIndexer), QStringList{"Alpha|" + dir.path() + "/a.h"});
    QVERIFY(delegate.output.isEmpty());

    // Without any class in the project the issues are still worked through.
    QVERIFY(QFile::remove(dir.path() + "/a.h"));
    writeFile(dir.path() + "/b.cpp", "void f(int x)\n{\n}\n");
    auto issues = std::make_shared<CXList<CXDiagnosticIssue>>();
    issues->vector.push_back(
        issueOf("b.cpp:1:12: warning: unused parameter ‘x’", dir.path() + "/b.cpp", 1));
    fixer.fix(issues);
    QTRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 2, toolTimeout);
    QVERIFY(fixer.projectIndexer->classNameToFile.empty());
    QCOMPARE(readFile(dir.path() + "/b.cpp"), QByteArray("void f(int )\n{\n}\n"));
}

void DiagnosticsTest::unnameParameter_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("outputStart");

    const QByteArray unusedX = "a.cpp:1:12: warning: unused parameter ‘x’ [-Wunused-parameter]";
    QTest::newRow("only parameter") << QByteArray("void f(int x)\n{\n}\n") << 1 << unusedX
                                    << QByteArray("void f(int )\n{\n}\n") << "Unnamed";
    QTest::newRow("first of two") << QByteArray("int g(int value, int other) { return other; }\n")
                                  << 1
                                  << QByteArray("a.cpp:1:11: warning: unused parameter ‘value’")
                                  << QByteArray("int g(int , int other) { return other; }\n")
                                  << "Unnamed";
    QTest::newRow("longer names kept")
        << QByteArray("void h(int xx, int x_, int ax, int x)\n") << 1 << unusedX
        << QByteArray("void h(int xx, int x_, int ax, int )\n") << "Unnamed";
    QTest::newRow("blank before the parenthesis") << QByteArray("void f(int x )\n") << 1 << unusedX
                                                  << QByteArray("void f(int  )\n") << "Unnamed";
    QTest::newRow("ASCII quotes") << QByteArray("void f(int x)\n") << 1
                                  << QByteArray("a.cpp:1:12: warning: unused parameter 'x'")
                                  << QByteArray("void f(int )\n") << "Unnamed";
    QTest::newRow("CRLF line endings")
        << QByteArray("// a\r\nvoid f(int *x)\r\n{\r\n}\r\n") << 2 << unusedX
        << QByteArray("// a\r\nvoid f(int *)\r\n{\r\n}\r\n") << "Unnamed";
    QTest::newRow("no final line break") << QByteArray("int x;\nvoid f(const T &x)") << 2 << unusedX
                                         << QByteArray("int x;\nvoid f(const T &)") << "Unnamed";
    QTest::newRow("other bytes untouched")
        << QByteArray("// Gr\xf6\xdf"
                      "e \xe2\x82\xac\nvoid f(int x) // \xc3\xbc\n")
        << 2 << unusedX
        << QByteArray("// Gr\xf6\xdf"
                      "e \xe2\x82\xac\nvoid f(int ) // \xc3\xbc\n")
        << "Unnamed";
    QTest::newRow("name no longer on the line")
        << QByteArray("void f(int y)\n") << 1 << unusedX << QByteArray("void f(int y)\n") << "Left";
    QTest::newRow("name not before a comma or parenthesis")
        << QByteArray("void f(int x = 0)\n") << 1 << unusedX << QByteArray("void f(int x = 0)\n")
        << "Left";
    QTest::newRow("line after the last")
        << QByteArray("void f(int x)\n") << 2 << unusedX << QByteArray("void f(int x)\n") << "Left";
    QTest::newRow("line zero") << QByteArray("void f(int x)\n") << 0 << unusedX
                               << QByteArray("void f(int x)\n") << "Left";
    QTest::newRow("message without a name")
        << QByteArray("void f(int x)\n") << 1 << QByteArray("a.cpp:1:12: warning: unused parameter")
        << QByteArray("void f(int x)\n") << "";
}

void DiagnosticsTest::unnameParameter()
{
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, expected);
    QFETCH(QString, outputStart);

    QTemporaryDir dir;
    const QString path = dir.path() + "/src/a.cpp";
    writeFile(path, content);
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path, permissions));

    FixerDelegate delegate;
    CXDiagnosticIssuesFixer fixer;
    fixer.delegate = &delegate;
    fixer.setProject(projectAt(dir.path()));
    auto issue = std::make_shared<CXDiagnosticIssue>(bytes(message), bytes(path.toUtf8()),
                                                     CXDiagnosticIssueTypeUnusedParameter);
    issue->lineNumber = line;
    fixer.fixUnusedParameterIssue(issue);

    QCOMPARE(readFile(path), expected);
    if (outputStart.isEmpty())
        QVERIFY2(delegate.output.isEmpty(), qPrintable(delegate.output));
    else
        QVERIFY2(delegate.output.startsWith(outputStart), qPrintable(delegate.output));
    QCOMPARE(delegate.changedFiles, expected != content ? QStringList{path} : QStringList{});
    const int ownerGroupOther = 0x7077;
    QCOMPARE(QFileInfo(path).permissions() & ownerGroupOther, permissions & ownerGroupOther);
    // Nothing else is left in the directory (no temporary file).
    QCOMPARE(QDir(dir.path() + "/src").entryList(QDir::Files | QDir::Hidden), QStringList{"a.cpp"});
}

void DiagnosticsTest::unnameLeavesFilesOutsideProject()
{
    QTemporaryDir project;
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.path() + "/lib.h";
    writeFile(outside, "inline void f(int x) {}\n");
    // A link inside the project that leads outside it is still outside.
    QVERIFY(QFile::link(outside, project.path() + "/link.h"));

    FixerDelegate delegate;
    CXDiagnosticIssuesFixer fixer;
    fixer.delegate = &delegate;
    fixer.setProject(projectAt(project.path()));
    for (const QString &path : {outside, project.path() + "/link.h"}) {
        fixer.fixUnusedParameterIssue(
            issueOf("lib.h:1:19: warning: unused parameter ‘x’", path, 1));
        QVERIFY2(delegate.output.endsWith("unchanged: the file is outside the project\n"),
                 qPrintable(delegate.output));
    }
    QCOMPARE(readFile(outside), QByteArray("inline void f(int x) {}\n"));
    QVERIFY(delegate.changedFiles.isEmpty());
}

QTEST_GUILESS_MAIN(DiagnosticsTest)
#include "tst_diagnostics.moc"

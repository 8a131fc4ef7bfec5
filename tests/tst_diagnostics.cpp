/*
 * Runs the chain from compiler text to edited source files against small fixture projects in
 * temporary directories. The diagnostics service splits build output into issues, the issue
 * factory gives each a type and, where one applies, a class name, the indexer maps class names to
 * files, and the fixer uses issues and index together to insert includes or drop parameter names.
 * Results arrive through recording delegates, so a test of asynchronous work sets its delegate,
 * starts the work, waits on a counter or list size and then compares files byte for byte. Some
 * tests hand text or search matches straight to a callback, while others run a real cmake build
 * and so need cmake and a compiler that words its messages as GCC does.
 */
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
#include "testwait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {
// Copies the text into a new shared byte array, the form in which the constructors, the factory
// and the index lookup take their strings. Each call makes a distinct object, which is what lets
// factory() compare pointers rather than contents.
std::shared_ptr<QByteArray> bytes(const QByteArray &text)
{
    return std::make_shared<QByteArray>(text);
}

// Creates or overwrites a file, making its parent directories first so that a fixture can name
// nested paths in any order. The test macros return on failure, which is why this helper has to be
// void; a failed check ends the helper and marks the running test as failed.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    // Opened without the Text flag, so no line ending is translated. The CRLF, byte order mark and
    // UTF-16 fixtures depend on reaching the disk exactly as spelled.
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    // A short write would leave a truncated fixture and a misleading failure later on, so the byte
    // count is checked here.
    QCOMPARE(file.write(content), content.size());
}

// Returns the raw bytes, again without translating line ends. A file that can't be opened yields a
// marker text instead of an empty array, so a comparison with an expected empty file can't succeed
// by accident and the failure message shows the cause.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// Builds a fresh project object for a directory, with the path as UTF-8 bytes. Several tests call
// it twice for one directory, so a builder and a fixer may hold different objects that describe
// the same tree.
std::shared_ptr<CXProject> projectAt(const QString &directory)
{
    return std::make_shared<CXProject>(bytes("fixture"), bytes(directory.toUtf8()));
}

// Perform Diagnostics as the presenter wires it: through the owner of the build directory.
void wire(CXDiagnosticsService &service, CXProjectBuilderService &builder,
          const std::shared_ptr<CXProject> &project)
{
    // Builder and service receive the same project object. The service gets the address of the
    // builder, not ownership of it, so the builder must outlive the run; the callers declare the
    // builder before the service, which destroys them in the opposite order.
    builder.project = project;
    service.setProject(project);
    service.projectBuilderService = &builder;
}

// A search of a fixture's files, and a real cmake and clean rebuild of one on a loaded
// two-core machine; each wait waits once, so the test's ctest limit is three times the
// longest.
const int toolTimeout = 30000;
// In milliseconds. It bounds the waits after performDiagnostics, which runs cmake and the
// compiler, while toolTimeout bounds the waits on the indexer and the fixer, which have a file
// search to wait for.
const int buildTimeout = 90000;

// Records what the service reports, in order and without judging it. Chunks and lists are kept
// apart so that a test can check that output was passed on unchanged and also how many times a
// list was delivered.
struct DiagnosticsDelegate : CXDiagnosticsServiceDelegate
{
    void diagnosticsServiceDidGetProcessOutput(CXDiagnosticsService *, QString output) override
    {
        outputs << output;
    }
    void diagnosticsServiceDidFinishWithIssuesList(
        CXDiagnosticsService *, std::shared_ptr<CXList<CXDiagnosticIssue>> issues) override
    {
        // Keeps the shared pointer itself, not a copy of the list. Tests can therefore check that
        // the service hands out the very list it stores in its issues field, and diagnose() can
        // return the list after the service is gone.
        lists.push_back(issues);
    }

    // One entry per callback. outputSplitAcrossChunks compares the entries one by one, while the
    // build tests join them into a single text because a real process may cut its output anywhere.
    QStringList outputs;
    std::vector<std::shared_ptr<CXList<CXDiagnosticIssue>>> lists;
};

// Counts finishes instead of setting a flag, so that a test that indexes twice can wait for the
// second run by waiting for the value 2.
struct IndexerDelegate : CXProjectIndexerDelegate
{
    void projectIndexerDidFinishIndexing(CXProjectIndexer *) override { ++finishes; }
    int finishes = 0;
};

// Records the fixer's report. Tests wait for finishes to change before reading the other fields
// after fix(), whereas direct calls to a single fix method are checked at once, without a wait.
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

    // Texts are appended with nothing between them. The expected reports carry their own line
    // breaks, so two changes show up as two lines here.
    QString output;
    // One entry per notification, duplicates included, so that a file announced twice makes the
    // comparison fail.
    QStringList changedFiles;
    int finishes = 0;
};

// "name|path" for every entry, in the index's order.
QStringList describe(const CXProjectIndexer &indexer)
{
    // The expected lists rely on the order of the index, which is by bytes: upper case sorts
    // before lower case, so Shape2D and Vec3 come before my_type_2.
    QStringList rows;
    for (const auto &entry : indexer.classNameToFile)
        rows << QString::fromUtf8(entry.first) + QLatin1Char('|') +
                    QString::fromUtf8(*entry.second->path);
    return rows;
}

// Makes an issue as the parser would, except that the place is supplied by the caller. Type and
// class name come from the message through the factory, so the wording of the message decides
// which fix applies.
std::shared_ptr<CXDiagnosticIssue> issueOf(const QByteArray &message, const QString &filePath,
                                           int line)
{
    auto issue = CXDiagnosticsIssueFactory::issue(bytes(message), bytes(filePath.toUtf8()));
    // The factory leaves the line at -1, so it is set here. The column stays at -1 even when the
    // message text contains one, so the fixer has to find the spot from the line and the name
    // alone.
    issue->lineNumber = line;
    return issue;
}

// Both warning options are needed: GCC reports unused parameters when -Wall and -Wextra are given
// together, and those warnings are what several tests wait to see.
const QByteArray fixtureCMakeLists = "cmake_minimum_required(VERSION 3.16)\n"
                                     "project(fixture CXX)\n"
                                     "add_executable(fixture main.cpp)\n"
                                     "target_compile_options(fixture PRIVATE -Wall -Wextra)\n";
} // namespace

// Qt Test calls the private slots in the order declared here and repeats a test once per row of
// its partner with the _data suffix. Neither group shares fields: each test builds its own
// directory, services and delegates, so a test can be run alone or moved.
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
    void addInclude_data();
    void addInclude();
    void fixAllWorksThroughEveryIssueOnce();
    void fixBeforeAnyRunRebuildsIndex();
    void unnameParameter_data();
    void unnameParameter();
    void fixesLeaveFilesOutsideProject();
    void fixesLeaveBuildOutputReadOnlyFilesAndOtherEncodings();
    void includeFixBuilds();
    void namespacedClassFixBuilds();
    void unnameParameterBuilds_data();
    void unnameParameterBuilds();
};

// Pairs a compiler message with the type and class name the factory should read from it. The rows
// cover both quote styles, since GCC prints typographic quotes in a UTF-8 locale and ASCII ones in
// the C locale.
void DiagnosticsTest::factory_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("className");

    // Plain int copies of the enumerators, because Qt Test requires a streamed value to have
    // exactly the type its column was declared with, and the column is an int.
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
    // Template arguments are dropped but the namespace is kept, so ‘class std::vector<int>’ gives
    // std::vector, a name that can be looked up as a class.
    QTest::newRow("qualified incomplete type")
        << QByteArray("error: invalid use of incomplete type ‘class std::vector<int>’")
        << undefinedClass << QByteArray("std::vector");
    // A message that matches two patterns must give the same answer each time. The incomplete type
    // is preferred although it is a different name from the undeclared one, so the result is Bar
    // and not Foo.
    QTest::newRow("incomplete type wins over not declared")
        << QByteArray("error: invalid use of incomplete type ‘class Bar’; error: ‘Foo’ was not "
                      "declared in this scope")
        << undefinedClass << QByteArray("Bar");
    // Names are C++ identifiers, not just letters. A pattern that stopped at the first underscore
    // or digit would give my or Vec instead of my_type and Vec3 and send the lookup to the wrong
    // class.
    QTest::newRow("underscore in name")
        << QByteArray("error: ‘my_type’ was not declared in this scope") << undefinedClass
        << QByteArray("my_type");
    QTest::newRow("digits and underscores")
        << QByteArray("/p/main.cpp:7:5: error: ‘my_type_2’ was not declared in this scope")
        << undefinedClass << QByteArray("my_type_2");
    QTest::newRow("digit, has not been declared")
        << QByteArray("/p/a.h:3:12: error: ‘Vec3’ has not been declared") << undefinedClass
        << QByteArray("Vec3");
    QTest::newRow("digit, incomplete type")
        << QByteArray("/p/main.cpp:9:3: error: invalid use of incomplete type ‘class Shape2D’")
        << undefinedClass << QByteArray("Shape2D");
    QTest::newRow("does not name a type")
        << QByteArray("/p/a.h:4:5: error: ‘Vec3’ does not name a type") << undefinedClass
        << QByteArray("Vec3");
    // The name must come from the first quotes, before the phrase. Taking the last quoted word
    // would give Vec2, the compiler's suggestion, in place of the missing Vec3.
    QTest::newRow("does not name a type, with a suggestion")
        << QByteArray("/p/a.h:4:5: error: ‘Vec3’ does not name a type; did you mean ‘Vec2’?")
        << undefinedClass << QByteArray("Vec3");
    // Here the compiler quotes member and namespace separately, member first. The factory has to
    // join them in the opposite order, so ‘strin’ and ‘std’ become std::strin.
    QTest::newRow("member of a namespace does not name a type")
        << QByteArray("/p/a.h:4:10: error: ‘strin’ in namespace ‘std’ does not name a type")
        << undefinedClass << QByteArray("std::strin");
    // The second wording for a missing member, again with the scope quoted last. ‘Widget’ and
    // ‘ns::sub’ give ns::sub::Widget, so nested scopes are kept whole.
    QTest::newRow("member of nested namespaces")
        << QByteArray("/p/a.cpp:5:20: error: ‘Widget’ is not a member of ‘ns::sub’")
        << undefinedClass << QByteArray("ns::sub::Widget");
    QTest::newRow("member of a namespace, plain quotes")
        << QByteArray("/p/a.cpp:5:20: error: 'Widget' in namespace 'ns::sub' does not name a type")
        << undefinedClass << QByteArray("ns::sub::Widget");
    QTest::newRow("qualified name not declared")
        << QByteArray("/p/a.cpp:3:8: error: ‘ns::Widget’ has not been declared") << undefinedClass
        << QByteArray("ns::Widget");
    // The leading :: is stripped, so that a name qualified from the global namespace looks the
    // same as one without it and needs no separate lookup.
    QTest::newRow("qualified incomplete type from the global namespace")
        << QByteArray("/p/a.cpp:3:8: error: invalid use of incomplete type ‘class ::ns::Widget’")
        << undefinedClass << QByteArray("ns::Widget");
    // An identifier can't begin with a digit, so the message falls back to the type for other
    // issues although its wording matches a known pattern.
    QTest::newRow("name starting with a digit")
        << QByteArray("error: ‘2D’ has not been declared") << other << QByteArray();
    QTest::newRow("unused variable")
        << QByteArray("/p/main.cpp:4:1: warning: unused variable ‘x’") << other << QByteArray();
    // The parameter's name isn't stored as a class name. The fixer takes it from the message
    // again, which is why unnameParameter() can work from the message alone.
    QTest::newRow("unused parameter")
        << QByteArray("/p/a.h:1:23: warning: unused parameter ‘value’ [-Wunused-parameter]")
        << unusedParameter << QByteArray();
    QTest::newRow("ASCII quotes, unused parameter")
        << QByteArray("/p/a.h:1:23: warning: unused parameter 'my_value2' [-Wunused-parameter]")
        << unusedParameter << QByteArray();
    // An empty message must still produce an issue, of the type for others and without data,
    // rather than a null result.
    QTest::newRow("empty message") << QByteArray() << other << QByteArray();
}

// Checks one row of factory_data(). Besides type and class name it pins down what the factory does
// not fill in, because the parser and issueOf() set those fields afterwards.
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
    // Compares addresses, not text: the issue has to share the given arrays instead of copying
    // them.
    QCOMPARE(issue->message.get(), messageText.get());
    QCOMPARE(issue->filePath.get(), filePath.get());
    QCOMPARE(issue->lineNumber, -1);
    QCOMPARE(issue->columnNumber, -1);
    // Data exists for undefined classes and is null for the other types, so code that reads
    // className must check the type or the pointer first, as describeIssues() does.
    if (type == CXDiagnosticIssueTypeUndefinedClass) {
        QVERIFY(issue->data && issue->data->className);
        QCOMPARE(*issue->data->className, className);
    } else {
        QVERIFY(!issue->data);
    }
}

// Describes whole pieces of build output and the issues expected from them. In the rows the last
// number is the issue type: 0 for other, 1 for an unused parameter and 2 for an undefined class.
void DiagnosticsTest::issuesFromOutput_data()
{
    QTest::addColumn<QString>("output");
    // One "path|line|column|type" row per issue, then the whole message of the first; or,
    // with "messages" for the first, the whole message of every issue.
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
    // A fatal error counts like an error. The line that follows it has no place and is dropped,
    // and a missing header isn't an undefined class, hence type 0.
    QTest::newRow("missing header")
        << "/home/u/p/main.cpp:1:10: fatal error: foo.h: No such file or directory\n"
           "compilation terminated.\n"
        << QStringList{"/home/u/p/main.cpp|1|10|0"}
        << "/home/u/p/main.cpp:1:10: fatal error: foo.h: No such file or directory";
    // The severity may be error, warning or note, and source as well as header extensions are
    // accepted. The paths are already in sorted order here, so the row tests recognition and not
    // sorting.
    QTest::newRow("other C and C++ extensions")
        << "/p/a.cc:1:2: error: x\n/p/b.cxx:3:4: warning: y\n/p/c.c:5:6: note: z\n"
           "/p/d.hpp:7:8: error: x\n/p/e.hh:9:1: error: x\n/p/f.hxx:2:3: error: x\n"
        << QStringList{"/p/a.cc|1|2|0",  "/p/b.cxx|3|4|0", "/p/c.c|5|6|0",
                       "/p/d.hpp|7|8|0", "/p/e.hh|9|1|0",  "/p/f.hxx|2|3|0"}
        << "/p/a.cc:1:2: error: x";
    // These lines mention files and even a full line and column, as in 12:7 before "required from
    // here", but carry no severity after the place. Treating them as issues would fill the list
    // with context that belongs to another message.
    QTest::newRow("context lines give nothing")
        << "In file included from /p/main.cpp:1:\n"
           "                 from /p/other.cpp:2,\n"
           "/p/helper.h: In function ‘int helper(int, int)’:\n"
           "/p/main.cpp: In function ‘int main()’:\n"
           "/p/main.cpp:12:7:   required from here\n"
           "    6 |     Foo foo;\n"
           "      |     ^~~\n"
        << QStringList{} << QString();
    // The last line has the shape of a compiler message, but .txt is not a source or header
    // extension, so it is skipped along with the output of cmake, the linker and make.
    QTest::newRow("other tools' lines give nothing")
        << "CMake Error at CMakeLists.txt:3 (add_executable):\n"
           "/usr/bin/ld: main.cpp:(.text+0x5): undefined reference to `f()'\n"
           "make[2]: *** [CMakeFiles/fixture.dir/build.make:76: main.cpp.o] Error 1\n"
           "/p/notes.txt:1:2: error: not a source\n"
        << QStringList{} << QString();
    // The place is read from the start of the line. A greedy match for the path would run on to
    // the second place and report /q/b.cpp at 1:2 instead of /p/a.cpp at 3:5.
    QTest::newRow("a message quoting another place has the place it starts with")
        << "/p/a.cpp:3:5: error: see /q/b.cpp:1:2: note: x\n"
        << QStringList{"/p/a.cpp|3|5|0"} << "/p/a.cpp:3:5: error: see /q/b.cpp:1:2: note: x";
    // The compiler echoes source lines after a line number and a bar. Such an echo can hold any
    // text, including a full message, so a place in the middle of a line must not count.
    QTest::newRow("a source excerpt quoting a message gives nothing")
        << "    5 |   // see /p/a.cpp:1:2: error: x\n"
        << QStringList{} << QString();
    QTest::newRow("numbers that name no place give nothing")
        << "/p/a.cpp::: error: x\n/p/a.cpp:0:1: error: x\n/p/a.cpp:99999999999:1: error: x\n"
           "/p/a.cpp:1:99999999999: error: x\n"
        << QStringList{} << QString();
    // A word other than the usual three is accepted as severity too, so a remark is listed with
    // type 0 instead of being lost.
    QTest::newRow("other severities")
        << "/p/a.cpp:4:5: remark: f inlined into main [-Rpass=inline]\n"
        << QStringList{"/p/a.cpp|4|5|0"}
        << "/p/a.cpp:4:5: remark: f inlined into main [-Rpass=inline]";
    QTest::newRow("no compiler message") << "-- Configuring done\n[100%] Built target fixture\n"
                                         << QStringList{} << QString();
    // Lines are ordered as numbers, so 9 comes before 10, which a text comparison would reverse.
    // Paths are compared in their cleaned form: /p/src/../a.cpp sorts as /p/a.cpp, putting its
    // column 5 between columns 3 and 7, while the issue keeps the spelling the compiler printed.
    QTest::newRow("sorted by path, line and column")
        << "/p/b.cpp:2:1: error: b2\n/p/a.cpp:10:1: error: a10\n/p/a.cpp:9:7: error: a9c7\n"
           "/p/a.cpp:9:3: error: a9c3\n/p/a.h:1:1: warning: h\n/p/src/../a.cpp:9:5: error: "
           "a9c5\n"
        << QStringList{"/p/a.cpp|9|3|0",  "/p/src/../a.cpp|9|5|0", "/p/a.cpp|9|7|0",
                       "/p/a.cpp|10|1|0", "/p/a.h|1|1|0",          "/p/b.cpp|2|1|0"}
        << "/p/a.cpp:9:3: error: a9c3";
    // Notes explain the error printed before them at the same place. The sort must be stable,
    // otherwise a note could move ahead of its error; path, line and column alone can't show that,
    // so this row compares whole messages.
    QTest::newRow("one place keeps the compiler's order")
        << "/p/b.cpp:1:1: error: first\n/p/a.cpp:4:2: error: x\n/p/b.cpp:1:1: note: second\n"
           "/p/b.cpp:1:1: note: third\n"
        << QStringList{"/p/a.cpp:4:2: error: x", "/p/b.cpp:1:1: error: first",
                       "/p/b.cpp:1:1: note: second", "/p/b.cpp:1:1: note: third"}
        << "messages";
    QTest::newRow("messages between other lines")
        << "[ 50%] Building CXX object main.cpp.o\n" + notDeclared +
               "\n    7 |     Foo f;\n/p/b.cpp:1:1: note: here\n"
        << QStringList{"/home/u/p/main.cpp|7|5|2", "/p/b.cpp|1|1|0"} << notDeclared;
}

// Calls the parser as a static function on finished text, so no builder, process or delegate takes
// part.
void DiagnosticsTest::issuesFromOutput()
{
    QFETCH(QString, output);
    QFETCH(QStringList, expected);
    QFETCH(QString, firstMessage);

    const auto issues = CXDiagnosticsService::issuesFromOutput(output);
    QVERIFY(issues);
    QStringList rows;
    for (const auto &issue : issues->vector) {
        // In this mode the rows hold the full messages, because the three issues at /p/b.cpp:1:1
        // would look the same when described by place and type.
        if (firstMessage == "messages")
            rows << QString::fromUtf8(*issue->message);
        else
            rows << QString::fromUtf8(*issue->filePath) + QLatin1Char('|') +
                        QString::number(issue->lineNumber) + QLatin1Char('|') +
                        QString::number(issue->columnNumber) + QLatin1Char('|') +
                        QString::number(issue->type);
    }
    QCOMPARE(rows, expected);
    if (firstMessage == "messages")
        return;
    // An empty list has no first message, and calling at(0) on it would be out of range.
    if (!expected.isEmpty())
        QCOMPARE(QString::fromUtf8(*issues->at(0)->message), firstMessage);
}

// Plays the part of the builder by calling the service's callbacks directly. A process delivers
// output in arbitrary pieces, so the service has to collect the text and parse it at the end;
// parsing chunk by chunk would find no complete message here.
void DiagnosticsTest::outputSplitAcrossChunks()
{
    DiagnosticsDelegate delegate;
    CXDiagnosticsService service;
    service.delegate = &delegate;

    // For this line the cuts give "/p/ma", then "in.cpp:7:", then "5: error: ‘Foo’ " and finally
    // the remaining text. The counts are in QString units, where each typographic quote is one, so
    // no character is split.
    const QString line = "/p/main.cpp:7:5: error: ‘Foo’ was not declared in this scope\n";
    // Cut inside the path, the numbers and the message.
    const QStringList chunks{"-- Build files have been written\n" + line.left(5), line.mid(5, 9),
                             line.mid(14, 16), line.mid(30)};
    for (const QString &chunk : chunks)
        service.projectBuilderServiceDidGetProcessOutput(nullptr, chunk);
    // The output is forwarded at once and in the same pieces, without waiting for complete lines,
    // so a view can show progress while the build runs.
    QCOMPARE(delegate.outputs, chunks);
    // The end of the build triggers the parsing. Until this call no list has been delivered, and
    // afterwards exactly one has.
    service.projectBuilderServiceDidFinishPerformance(nullptr);

    QCOMPARE(delegate.lists.size(), size_t(1));
    QCOMPARE(delegate.lists[0], service.issues);
    QCOMPARE(service.issues->vector.size(), size_t(1));
    // The message keeps the text of the line without its line break, hence the comparison with the
    // last character removed.
    QCOMPARE(*service.issues->at(0)->message, line.chopped(1).toUtf8());
    QCOMPARE(*service.issues->at(0)->data->className, QByteArray("Foo"));
}

// The locale decides which quotes the compiler prints, so the first two rows run the same sources
// through both forms of the factory's patterns. The third covers a build that stops at the first
// include.
void DiagnosticsTest::realDiagnostics_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<bool>("missingHeader");
    QTest::newRow("typographic quotes") << QByteArray("C.UTF-8") << false;
    QTest::newRow("ASCII quotes") << QByteArray("C") << false;
    QTest::newRow("missing header") << QByteArray("C.UTF-8") << true;
}

// Takes one fixture through a real clean rebuild and then through Fix All. It shows that the
// message forms assumed by the table tests are those the installed compiler prints.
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
    // Not included by main.cpp, so Foo is undeclared during the build, yet present in the tree for
    // the indexer to find.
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

    // The compiler's language for this run alone, also when the run fails.
    struct LocaleOverride
    {
        // Whether the variable was set is stored apart from its value, because an unset variable
        // and an empty one both read as an empty array but have to be restored differently.
        bool wasSet = qEnvironmentVariableIsSet("LC_ALL");
        QByteArray saved = qgetenv("LC_ALL");
        ~LocaleOverride()
        {
            if (wasSet)
                qputenv("LC_ALL", saved);
            else
                qunsetenv("LC_ALL");
        }
    };
    // Held in an optional so that the old value can be put back right after the build. If a check
    // returns early, the destructor does the same at the end of the scope, so a failing row can't
    // change the language of later ones.
    std::optional<LocaleOverride> localeOverride;
    // Must come before the qputenv call, since the saved value is read from the environment while
    // this object is constructed.
    localeOverride.emplace();
    qputenv("LC_ALL", locale);

    // The delegate and the builder are declared before the service that points to them, so they
    // are destroyed after it.
    DiagnosticsDelegate delegate;
    CXProjectBuilderService builder;
    CXDiagnosticsService service;
    service.delegate = &delegate;
    wire(service, builder, projectAt(root));
    service.performDiagnostics();
    // The override has to stay in place until the result arrives, as the tools of the build start
    // at different times and each takes the environment of its start.
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(1), buildTimeout);
    localeOverride.reset();

    const auto issues = delegate.lists[0];
    QCOMPARE(issues, service.issues);
    QStringList rows;
    for (const auto &issue : issues->vector)
        rows << QFileInfo(QString::fromUtf8(*issue->filePath)).fileName() + QLatin1Char('|') +
                    QString::number(issue->lineNumber) + QLatin1Char('|') +
                    QString::number(issue->type);
    const QString output = delegate.outputs.join(QString());
    if (missingHeader) {
        // With a missing include the compiler stops before it reaches the rest of the source, so
        // exactly one issue is expected.
        QCOMPARE(rows, QStringList{"main.cpp|1|0"});
        QVERIFY(service.issues->at(0)->message->contains("fatal error: missing.h"));
        return;
    }
    // The three issues cover the three types: the unused parameter (1), the unused variable (0)
    // and the unknown class (2). They also confirm the order by file and then by line.
    QCOMPARE(rows, (QStringList{"helper.h|1|1", "main.cpp|5|0", "main.cpp|6|2"}));
    QVERIFY2(output.contains("error:"), qPrintable(output));
    for (const auto &issue : issues->vector) {
        // The fixer compares paths with the project directory, so issues from a real build have to
        // carry absolute ones.
        QVERIFY(QFileInfo(QString::fromUtf8(*issue->filePath)).isAbsolute());
        QVERIFY(issue->columnNumber > 0);
        if (issue->type == CXDiagnosticIssueTypeUndefinedClass)
            QCOMPARE(*issue->data->className, QByteArray("Foo"));
    }

    // Fix All on the real issues: the header of Foo is included, the parameter unnamed.
    FixerDelegate fixerDelegate;
    // The real issue list is passed on unchanged, columns included, which the issues made by
    // issueOf() don't have.
    CXDiagnosticIssuesFixer fixer;
    fixer.delegate = &fixerDelegate;
    fixer.setProject(projectAt(root));
    fixer.fix(service.issues);
    CX_TRY_COMPARE_WITH_TIMEOUT(fixerDelegate.finishes, 1, toolTimeout);
    QVERIFY2(fixerDelegate.output.contains("Added #include \"foo.h\" to main.cpp for Foo\n"),
             qPrintable(fixerDelegate.output));
    QCOMPARE(readFile(root + "/helper.h"), QByteArray("inline int helper(int, int other)\n"
                                                      "{\n"
                                                      "    return other;\n"
                                                      "}\n"));
    // The new include goes directly below the existing one. The unused variable stays, because
    // issues of the other type have no automatic change.
    QCOMPARE(readFile(root + "/main.cpp"), QByteArray("#include \"helper.h\"\n"
                                                      "#include \"foo.h\"\n"
                                                      "\n"
                                                      "int main()\n"
                                                      "{\n"
                                                      "    int unused = 0;\n"
                                                      "    Foo foo;\n"
                                                      "    return helper(1, 2);\n"
                                                      "}\n"));
    // Each changed file is announced once, here in the order helper.h and then main.cpp.
    QCOMPARE(fixerDelegate.changedFiles, (QStringList{root + "/helper.h", root + "/main.cpp"}));
}

// Lists what a text search for the word class might return and the index expected from it. The
// search is crude, so telling definitions from mentions is the indexer's work, one line at a time
// and without seeing the neighbouring lines.
void DiagnosticsTest::indexLines_data()
{
    QTest::addColumn<QStringList>("lines"); // "file|line text", in grep's order
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("declaration") << QStringList{"/p/widget.h|class Widget : public QWidget {"}
                                 << QStringList{"Widget|/p/widget.h"};
    // With the brace on the next line the matched line just ends. It must count as a definition,
    // so the absence of a brace can't be used to recognise a forward declaration; the semicolon is
    // what tells them apart.
    QTest::newRow("body on the next line")
        << QStringList{"/p/a.h|class Widget", "/p/b.h|class Gadget final",
                       "/p/c.h|class Base : public QObject, public std::enable_shared_from_this<A>"}
        << QStringList{"Base|/p/c.h", "Gadget|/p/b.h", "Widget|/p/a.h"};
    QTest::newRow("digits and underscores")
        << QStringList{"/p/vec3.h|class Vec3 {", "/p/t.h|class my_type_2", "/p/s.h|class Shape2D {"}
        << QStringList{"Shape2D|/p/s.h", "Vec3|/p/vec3.h", "my_type_2|/p/t.h"};
    // The name isn't simply the word after class. Macros, alignas with its argument, attributes
    // and nested parentheses have to be passed over, and final must not be taken for the name.
    QTest::newRow("export macro, attributes, final")
        << QStringList{"/p/a.h|class CORE_EXPORT Widget final : public Base {",
                       "/p/b.h|class alignas(16) [[nodiscard]] Vec4 {",
                       "/p/c.h|class __attribute__((visibility(\"default\"))) Api {"}
        << QStringList{"Api|/p/c.h", "Vec4|/p/b.h", "Widget|/p/a.h"};
    QTest::newRow("forward declaration") << QStringList{"/p/a.h|class Widget;"} << QStringList{};
    QTest::newRow("forward declarations with blanks and comments")
        << QStringList{"/p/a.h|class Widget; ", "/p/a.h|class Gadget;  // defined in gadget.h",
                       "/p/a.h|    friend class Helper;", "/p/a.h|class Outer::Inner;"}
        << QStringList{};
    // The word class inside the angle brackets introduces a parameter, not a type. From the third
    // line Box has to be taken and T ignored, although both follow the same keyword.
    QTest::newRow("template parameters")
        << QStringList{"/p/a.h|template <class T>", "/p/a.h|template <typename K, class V = int>",
                       "/p/a.h|template <class T> class Box {"}
        << QStringList{"Box|/p/a.h"};
    // Scoped enumerations are indexed like classes, since a missing one is cured by the same kind
    // of include. The third has a base type but ends in a semicolon, so it is an opaque
    // declaration and gives nothing.
    QTest::newRow("enum class") << QStringList{"/p/a.h|enum class Color {",
                                               "/p/b.h|enum class Mode : unsigned char {",
                                               "/p/c.h|enum class Opaque : int;"}
                                << QStringList{"Color|/p/a.h", "Mode|/p/b.h"};
    // Comment lines have to be recognised without their opening marks, as with the line that
    // starts with a star and the one that merely ends a comment. In the last line Real counts and
    // Fake doesn't, so text after // is cut off and not the whole line dropped.
    QTest::newRow("comments and strings") << QStringList{"/p/a.h|// the class is simple",
                                                         "/p/a.h|/* class Widget { */",
                                                         "/p/a.h| * the class Widget holds",
                                                         "/p/a.h|   with the class Gadget */",
                                                         "/p/a.cpp|    puts(\"class Widget {\");",
                                                         "/p/a.h|class Real { // class Fake {"}
                                          << QStringList{"Real|/p/a.h"};
    // Each of these holds the word class and a name but doesn't define that name for general use:
    // a variable, a parameter, a specialisation, a nested class defined elsewhere, a macro body
    // and a longer word that ends in class.
    QTest::newRow("not a definition") << QStringList{"/p/a.h|    class Widget *widget = nullptr;",
                                                     "/p/a.h|void take(class Widget &widget) {",
                                                     "/p/a.h|template <> class Box<int> {",
                                                     "/p/a.h|class Outer::Inner {",
                                                     "/p/a.h|#define DECLARE(name) class name {",
                                                     "/p/a.h|subclass Widget {"}
                                      << QStringList{};
    // Scanning has to continue after the first hit, or B would be missing from the index.
    QTest::newRow("two classes on one line")
        << QStringList{"/p/a.h|class A {}; class B {"} << QStringList{"A|/p/a.h", "B|/p/a.h"};
    QTest::newRow("capitalised keyword") << QStringList{"/p/a.h|Class Foo"} << QStringList{};
    QTest::newRow("anonymous class") << QStringList{"/p/a.h|class {"} << QStringList{};
    QTest::newRow("empty line text") << QStringList{"/p/a.h|"} << QStringList{};
    // One file is kept per class name, so two headers with the same class need a fixed winner: the
    // one whose path sorts last, here /p/b.h.
    QTest::newRow("last occurrence wins")
        << QStringList{"/p/a.h|class Foo {", "/p/b.h|class Foo {", "/p/c.h|class Bar {"}
        << QStringList{"Bar|/p/c.h", "Foo|/p/b.h"};
    // Source files are kept as a fallback. Baz moves from e.cpp to f.h, and Foo stays with a.h
    // although b.cpp comes later; Bar has no header, so the last source by path wins.
    QTest::newRow("a header wins over a source")
        << QStringList{"/p/a.h|class Foo {",   "/p/b.cpp|class Foo {", "/p/c.cpp|class Bar {",
                       "/p/d.cpp|class Bar {", "/p/e.cpp|class Baz {", "/p/f.h|class Baz {"}
        << QStringList{"Bar|/p/d.cpp", "Baz|/p/f.h", "Foo|/p/a.h"};
    // The search tools list files in an order of their own; the last header by path wins.
    QTest::newRow("whatever the tool's order")
        << QStringList{"/p/c.h|class Foo {", "/p/b.cpp|class Bar {", "/p/a.h|class Foo {"}
        << QStringList{"Bar|/p/b.cpp", "Foo|/p/c.h"};
}

// Hands prepared matches to the indexer's search callback, so the whole evaluation runs
// synchronously and without a search tool. The finish is therefore already counted when the call
// returns.
void DiagnosticsTest::indexLines()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);

    auto matches = std::make_shared<CXList<CXTextSearchInFilesMatch>>();
    for (const QString &line : lines) {
        // Splits at the first bar, which separates the path from the line text. Paths in the rows
        // must not contain one.
        const int bar = line.indexOf('|');
        matches->vector.push_back(std::make_shared<CXTextSearchInFilesMatch>(
            bytes(line.left(bar).toUtf8()), bytes(line.mid(bar + 1).toUtf8()), bytes("")));
    }

    IndexerDelegate delegate;
    CXProjectIndexer indexer;
    indexer.delegate = &delegate;
    // An entry from an earlier run. It must be gone afterwards, which shows that a new result
    // replaces the index instead of being merged into it.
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
    // A null name is a permitted argument and gives no file, the same answer as for an unknown
    // class.
    QVERIFY(!indexer.fileFromClassName(nullptr));
}

// Runs the real search over a small tree, so it also covers what the prepared matches can't: which
// files are searched at all and how the tool's output is taken apart.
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
    // Directories that start with a dot are left out, so this class must not appear in the index
    // even though its line is a valid definition.
    writeFile(root + "/.hidden/x.h", "class Hidden {\n");
    // Names with digits and underscores, one a prefix of another.
    writeFile(root + "/src/shape.h", "class Shape\n{\n};\n");
    // Shape is a prefix of Shape2D and also stands in its base list. Both must get their own entry
    // with their own file.
    writeFile(root + "/src/shape2d.h",
              "#include \"shape.h\"\nclass Shape2D : public Shape\n{\n};\n");
    writeFile(root + "/include/my_type_2.h",
              "#pragma once\ntemplate <class T>\nclass my_type_2 final\n{\n    T value;\n};\n");
    // A source that talks of the classes and defines one of them again for itself.
    writeFile(root + "/src/zz_notes.cpp", "// the class Shape2D lives in shape2d.h\n"
                                          "/* the class Shape is its base */\n"
                                          "const char *text = \"class Widget {\";\n"
                                          "class my_type_2 {};\n");

    // Declared before the indexer that points to it. The same delegate serves both runs below, so
    // its count goes on from 1 to 2.
    IndexerDelegate delegate;
    CXProjectIndexer indexer;
    indexer.delegate = &delegate;
    indexer.project = projectAt(root);
    indexer.index();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    QCOMPARE(describe(indexer),
             (QStringList{"Shape|" + root + "/src/shape.h", "Shape2D|" + root + "/src/shape2d.h",
                          "Widget|" + root + "/widget.h",
                          "my_type_2|" + root + "/include/my_type_2.h"}));
    // Lookup is case-sensitive, as class names are in C++: Widget is in the index but widget is
    // not.
    QVERIFY(!indexer.fileFromClassName(bytes("widget")));

    // A project without any class empties the index and still reports the finish.
    for (const char *file : {"/widget.h", "/src/fwd.h", "/src/shape.h", "/src/shape2d.h",
                             "/include/my_type_2.h", "/src/zz_notes.cpp"})
        QVERIFY(QFile::remove(root + file));
    // main.cpp and the hidden header are still there, so the tree isn't empty, but the search has
    // no class to report. The callback has to come even then, or a fixer waiting for the index
    // would never go on.
    indexer.index();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 2, toolTimeout);
    QCOMPARE(describe(indexer), QStringList{});
}

// The tree the include fixes work in: headers with and without a class, and a class that
// only a source file defines.
static void writeIncludeFixture(const QString &root)
{
    // Two directories away from src, so a source there can reach it with a path that goes up
    // first.
    writeFile(root + "/include/geometry/vec3.h", "#pragma once\nclass Vec3\n{\n};\n");
    writeFile(root + "/src/widget.h", "class Widget\n{\n};\n");
    // Util is defined in src/lib/util.h, while src/util.h has the same file name and no class. The
    // pair shows whether includes are compared by resolved file or just by name.
    writeFile(root + "/src/lib/util.h", "class Util\n{\n};\n");
    writeFile(root + "/src/util.h", "int util();\n");
    writeFile(root + "/src/local.cpp", "class Local\n{\n};\n");
}

// Each row gives a file, the class missing from it and the file after the change. An empty
// expected value means unchanged, and the output is compared in full when it is empty or ends in a
// line break and as a prefix otherwise.
void DiagnosticsTest::addInclude_data()
{
    QTest::addColumn<QString>("source"); // relative to the project
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<bool>("relativeInMessage");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("output");

    const QString main = "src/main.cpp";
    // This project has never been built, so there are no include directories to shorten the path,
    // and the include is written relative to the file that receives it.
    const QByteArray vec3 = "#include \"../include/geometry/vec3.h\"";
    const QByteArray use = "int main() { Vec3 v; }\n";
    const QByteArray unchanged;

    QTest::newRow("after the last include")
        << main << "#include <cstdio>\n#include \"widget.h\"\n\n" + use << QByteArray("Vec3")
        << false << "#include <cstdio>\n#include \"widget.h\"\n" + vec3 + "\n\n" + use
        << "Added #include \"../include/geometry/vec3.h\" to src/main.cpp for Vec3\n";
    QTest::newRow("relative path in the message")
        << main << "#include <cstdio>\n" + use << QByteArray("Vec3") << true
        << "#include <cstdio>\n" + vec3 + "\n" + use
        << "Added #include \"../include/geometry/vec3.h\" to src/main.cpp for Vec3\n";
    QTest::newRow("beside the header, after #pragma once")
        << "include/geometry/shapes.h"
        << QByteArray("#pragma once\n\nclass Shapes\n{\n    Vec3 corner;\n};\n")
        << QByteArray("Vec3") << false
        << QByteArray(
               "#pragma once\n#include \"vec3.h\"\n\nclass Shapes\n{\n    Vec3 corner;\n};\n")
        << "Added #include \"vec3.h\" to include/geometry/shapes.h for Vec3\n";
    // The last include is inside #ifdef _WIN32. A line placed straight after it would be seen on
    // Windows alone, so the insertion point moves behind the matching #endif.
    QTest::newRow("after the conditional block of the last include")
        << main << "#include <cstdio>\n#ifdef _WIN32\n#  include <windows.h>\n#endif\n" + use
        << QByteArray("Vec3") << false
        << "#include <cstdio>\n#ifdef _WIN32\n#  include <windows.h>\n#endif\n" + vec3 + "\n" + use
        << "Added";
    // An include guard is a conditional too, but one that spans the file. Going behind its #endif
    // would put the include below the class that needs it, so the line goes under the #define.
    QTest::newRow("include guard without includes")
        << "src/shapes.h"
        << QByteArray("// Shapes.\n#ifndef SHAPES_H\n#define SHAPES_H\n\nclass Shapes\n{\n    Vec3 "
                      "corner;\n};\n\n#endif\n")
        << QByteArray("Vec3") << false
        << "// Shapes.\n#ifndef SHAPES_H\n#define SHAPES_H\n" + vec3 +
               "\n\nclass Shapes\n{\n    Vec3 corner;\n};\n\n#endif\n"
        << "Added";
    QTest::newRow("include guard around the includes")
        << "src/shapes.h"
        << QByteArray("#ifndef SHAPES_H\n#define SHAPES_H\n#include <cstdio>\nclass Shapes\n{\n    "
                      "Vec3 corner;\n};\n#endif\n")
        << QByteArray("Vec3") << false
        << "#ifndef SHAPES_H\n#define SHAPES_H\n#include <cstdio>\n" + vec3 +
               "\nclass Shapes\n{\n    Vec3 corner;\n};\n#endif\n"
        << "Added";
    // The include of main.moc is the last in the file but stands below the use of Vec3. The
    // position has to be chosen among the includes above the line of the issue.
    QTest::newRow("before a late include")
        << main << "#include <cstdio>\n\n" + use + "\n#include \"main.moc\"\n"
        << QByteArray("Vec3") << false
        << "#include <cstdio>\n" + vec3 + "\n\n" + use + "\n#include \"main.moc\"\n"
        << "Added";
    QTest::newRow("between includes, above the use")
        << main << QByteArray("#include <cstdio>\nVec3 make();\n#include <vector>\n")
        << QByteArray("Vec3") << false
        << "#include <cstdio>\n" + vec3 + "\nVec3 make();\n#include <vector>\n"
        << "Added";
    // A comment block at the top that is set off by a blank line belongs to the file, so it stays
    // first and the include follows it.
    QTest::newRow("after a leading comment block")
        << main << "/*\n * Copyright\n */\n// Licence\n\n" + use << QByteArray("Vec3") << false
        << "/*\n * Copyright\n */\n// Licence\n" + vec3 + "\n\n" + use << "Added";
    // No blank line separates this comment from the function, so it documents the function. The
    // include goes above it to keep the two together.
    QTest::newRow("before a comment that documents the code")
        << main << "// Entry point.\n" + use << QByteArray("Vec3") << false
        << vec3 + "\n// Entry point.\n" + use << "Added";
    // Neither the commented block nor the // line counts as an include of vec3.h, so one is still
    // added. The comment behind <cstdio> continues on the next line, and the insertion has to wait
    // for its end or the new line would become part of the comment.
    QTest::newRow("commented includes are no includes")
        << main
        << "/*\n#include \"../include/geometry/vec3.h\"\n*/\n// #include <geometry/vec3.h>\n"
           "#include <cstdio> /* standard\n   output */\n" +
               use
        << QByteArray("Vec3") << false
        << "/*\n#include \"../include/geometry/vec3.h\"\n*/\n// #include <geometry/vec3.h>\n"
           "#include <cstdio> /* standard\n   output */\n" +
               vec3 + "\n" + use
        << "Added";
    // The inserted line takes over the file's CRLF ending, and the byte order mark stays in front.
    // Text handling that added \n would leave mixed line ends.
    QTest::newRow("CRLF and byte order mark")
        << main << QByteArray("\xEF\xBB\xBF#include <cstdio>\r\nint main() { Vec3 v; }\r\n")
        << QByteArray("Vec3") << false
        << "\xEF\xBB\xBF#include <cstdio>\r\n" + vec3 + "\r\nint main() { Vec3 v; }\r\n"
        << "Added";
    // With nothing else to follow, the top of the file is meant as the place after the three bytes
    // of the mark. A mark that slipped to the second line would be a stray character to the
    // compiler.
    QTest::newRow("byte order mark without includes")
        << main << QByteArray("\xEF\xBB\xBFint main() { Vec3 v; }\r\n") << QByteArray("Vec3")
        << false << "\xEF\xBB\xBF" + vec3 + "\r\nint main() { Vec3 v; }\r\n"
        << "Added";
    QTest::newRow("no final line break")
        << main << QByteArray("#include <cstdio>") << QByteArray("Vec3") << false
        << "#include <cstdio>\n" + vec3 << "Added";
    QTest::newRow("already included, same spelling")
        << main << vec3 + "\n" + use << QByteArray("Vec3") << false << unchanged
        << "Left src/main.cpp unchanged: it already includes include/geometry/vec3.h (line 1), "
           "which defines Vec3\n";
    // Spelled through an include directory that the fixer hasn't been told about, yet it has to be
    // recognised as include/geometry/vec3.h so that the header isn't included twice.
    QTest::newRow("already included through an include path")
        << main << "#include <cstdio>\n#include <geometry/vec3.h>\n" + use << QByteArray("Vec3")
        << false << unchanged << "Left";
    // The blank after the hash and the doubled slash are both allowed spellings, so the path is
    // compared after it has been normalised.
    QTest::newRow("already included, quoted, through an include path")
        << main << "#  include \"geometry//vec3.h\"\n" + use << QByteArray("Vec3") << false
        << unchanged << "Left";
    // Seen from include/geometry, ./../geometry/vec3.h leads back to the same header. A plain
    // comparison of the texts would miss it.
    QTest::newRow("already included beside it, another spelling")
        << "include/geometry/shapes.h"
        << QByteArray("#include \"./../geometry/vec3.h\"\nclass Shapes { Vec3 v; };\n")
        << QByteArray("Vec3") << false << unchanged << "Left";
    // The include of util.h in src/main.cpp means src/util.h, the file beside it. It has the same
    // name as the wanted header but doesn't define Util, so lib/util.h is still needed.
    QTest::newRow("a header of the same name beside the file is another header")
        << main << QByteArray("#include \"util.h\"\nint main() { Util u; }\n") << QByteArray("Util")
        << false
        << QByteArray("#include \"util.h\"\n#include \"lib/util.h\"\nint main() { Util u; }\n")
        << "Added #include \"lib/util.h\" to src/main.cpp for Util\n";
    // The index knows the class from a source file alone. Including a .cpp file would compile its
    // contents twice, so the fixer reports the reason and changes nothing.
    QTest::newRow("class of a source file")
        << main << use << QByteArray("Local") << false << unchanged
        << "Left src/main.cpp unchanged: Local is defined in src/local.cpp, which is not a "
           "header\n";
    // A class that isn't in the index and has no namespace is passed over without any text.
    // namespacedClassFixBuilds() covers the qualified case, which does produce a message.
    QTest::newRow("unknown class")
        << main << use << QByteArray("Unknown") << false << unchanged << "";
    QTest::newRow("class of the file itself")
        << "src/widget.h" << QByteArray("class Widget\n{\n};\n") << QByteArray("Widget") << false
        << unchanged << "";
}

// Runs one row through fix(), index included. Besides the new content it checks the report, the
// change notification, the file's permissions and that no extra file remains next to it.
void DiagnosticsTest::addInclude()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, className);
    QFETCH(bool, relativeInMessage);
    QFETCH(QByteArray, expected);
    QFETCH(QString, output);

    QTemporaryDir dir;
    const QString root = dir.path();
    writeIncludeFixture(root);
    const QString path = root + '/' + source;
    writeFile(path, content);
    // Different from what a new file commonly gets, so a change that replaced the file by a
    // freshly created one would show up in the permissions check below.
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path, permissions));
    const QStringList entriesBefore =
        QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden);

    // The issue is about the first line of code that names the class.
    int useLine = 0;
    const QList<QByteArray> lines = content.split('\n');
    for (int i = 0; i < lines.size() && useLine == 0; ++i) {
        if (lines[i].contains(className) && !lines[i].trimmed().startsWith('#'))
            useLine = i + 1;
    }
    auto issues = std::make_shared<CXList<CXDiagnosticIssue>>();
    // Compilers print relative paths in some builds. Message and file path then both lack the
    // project directory, and the fixer has to resolve them against the project.
    const QString printed = relativeInMessage ? source : path;
    issues->vector.push_back(issueOf(printed.toUtf8() + ':' + QByteArray::number(useLine) +
                                         ":14: error: ‘" + className +
                                         "’ was not declared in this scope",
                                     printed, useLine));
    FixerDelegate delegate;
    CXDiagnosticIssuesFixer fixer;
    fixer.delegate = &delegate;
    fixer.setProject(projectAt(root));
    fixer.fix(issues);
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);

    // Turns the shorthand for an unchanged file into the real content, after which the same
    // comparisons serve both kinds of row.
    if (expected.isEmpty())
        expected = content;
    QCOMPARE(readFile(path), expected);
    if (output.isEmpty() || output.endsWith('\n'))
        QCOMPARE(delegate.output, output);
    else
        QVERIFY2(delegate.output.startsWith(output), qPrintable(delegate.output));
    QCOMPARE(delegate.changedFiles, expected != content ? QStringList{path} : QStringList{});
    // Masks Qt's owner, group and other bits. The bits in between, 0x0700, describe the rights of
    // the current user; they are reported on reading though never set above, so comparing them
    // would fail. The value set here is 0x6040.
    const int ownerGroupOther = 0x7077;
    QCOMPARE(QFileInfo(path).permissions() & ownerGroupOther, permissions & ownerGroupOther);
    // Hidden files are listed too, so a temporary file left behind under a dotted name would be
    // noticed.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), entriesBefore);
}

// Gives Fix All a list with repeats, an issue it has no change for and two malformed entries. Each
// needed change must be made once, the rest must be skipped silently, and the finish must still be
// reported a single time.
void DiagnosticsTest::fixAllWorksThroughEveryIssueOnce()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeIncludeFixture(root);
    const QString mainPath = root + "/src/main.cpp";
    writeFile(mainPath, "#include <cstdio>\n"
                        "int f(int x)\n"
                        "{\n"
                        "    Vec3 v;\n"
                        "    Widget w;\n"
                        "    Vec3 u;\n"
                        "    return 0;\n"
                        "}\n");

    auto issues = std::make_shared<CXList<CXDiagnosticIssue>>();
    const QByteArray vec3Message = "main.cpp:4:5: error: ‘Vec3’ was not declared in this scope";
    issues->vector.push_back(issueOf(vec3Message, mainPath, 4));
    issues->vector.push_back(
        issueOf("main.cpp:5:5: error: ‘Widget’ was not declared in this scope", mainPath, 5));
    issues->vector.push_back(
        issueOf("main.cpp:6:5: error: ‘Vec3’ was not declared in this scope", mainPath, 6));
    issues->vector.push_back(issueOf(vec3Message, mainPath, 4));
    // After the includes in the list, but on a line the includes would move.
    issues->vector.push_back(
        issueOf("main.cpp:2:11: warning: unused parameter ‘x’ [-Wunused-parameter]", mainPath, 2));
    issues->vector.push_back(issueOf("main.cpp:5:12: warning: unused variable ‘w’", mainPath, 5));
    // Has the type for an undefined class but no data, so there is no class name to look up.
    // Together with the null entry after it, it requires the fixer to check both pointers.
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
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);

    QCOMPARE(readFile(mainPath), QByteArray("#include <cstdio>\n"
                                            "#include \"../include/geometry/vec3.h\"\n"
                                            "#include \"widget.h\"\n"
                                            "int f(int)\n"
                                            "{\n"
                                            "    Vec3 v;\n"
                                            "    Widget w;\n"
                                            "    Vec3 u;\n"
                                            "    return 0;\n"
                                            "}\n"));
    QCOMPARE(delegate.output, QString("Unnamed the unused parameter x in src/main.cpp:2\n"
                                      "Added #include \"../include/geometry/vec3.h\" to "
                                      "src/main.cpp for Vec3\n"
                                      "Added #include \"widget.h\" to src/main.cpp for Widget\n"));
    // The editor hears of the file once, after all its fixes.
    QCOMPARE(delegate.changedFiles, QStringList{mainPath});
    // The fixer keeps the list it was given, as the same object and without removing the entries
    // it has dealt with.
    QCOMPARE(fixer.issues, issues);
}

// Calls fix() on a fixer that has not indexed before and again after the files have changed. Each
// call has to search anew, because an old index would lead to headers that are gone.
void DiagnosticsTest::fixBeforeAnyRunRebuildsIndex()
{
    QTemporaryDir dir;
    writeFile(dir.path() + "/a.h", "class Alpha {\n");

    FixerDelegate delegate;
    CXDiagnosticIssuesFixer fixer;
    fixer.delegate = &delegate;
    fixer.setProject(projectAt(dir.path()));
    fixer.projectIndexer->classNameToFile[QByteArray("Stale")] = std::make_shared<CXFile>();

    // A null list means nothing to change, but the index is still rebuilt and the finish still
    // reported, so callers can wait in the same way in each case.
    fixer.fix(nullptr);
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    QCOMPARE(describe(*fixer.projectIndexer), QStringList{"Alpha|" + dir.path() + "/a.h"});
    QVERIFY(delegate.output.isEmpty());

    // Without any class in the project the issues are still worked through.
    QVERIFY(QFile::remove(dir.path() + "/a.h"));
    writeFile(dir.path() + "/b.cpp", "void f(int x)\n{\n}\n");
    auto issues = std::make_shared<CXList<CXDiagnosticIssue>>();
    issues->vector.push_back(
        issueOf("b.cpp:1:12: warning: unused parameter ‘x’", dir.path() + "/b.cpp", 1));
    // The second run on the same fixer, hence the wait for 2. The index comes back empty, and
    // unnaming a parameter needs no class, so the change is still expected.
    fixer.fix(issues);
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 2, toolTimeout);
    QVERIFY(fixer.projectIndexer->classNameToFile.empty());
    QCOMPARE(readFile(dir.path() + "/b.cpp"), QByteArray("void f(int)\n{\n}\n"));
}

// Each row gives a file, the line and message of the issue, and the file afterwards. The rows mark
// out where a name counts as a parameter and what surrounding text is removed with it.
void DiagnosticsTest::unnameParameter_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("message"); // its column, if any, is the issue's
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("outputStart");

    // Column 12 is the x in "void f(int x)": four letters and a blank, f and the parenthesis in 6
    // and 7, int in 8 to 10, a blank in 11.
    const QByteArray unusedX = "a.cpp:1:12: warning: unused parameter ‘x’ [-Wunused-parameter]";
    // Without a place the parser finds no issue in this text, so the column stays at -1 and the
    // fixer has to search the line for the name.
    const QByteArray noColumn = "a.cpp: warning: unused parameter ‘x’ [-Wunused-parameter]";
    QTest::newRow("only parameter") << QByteArray("void f(int x)\n{\n}\n") << 1 << unusedX
                                    << QByteArray("void f(int)\n{\n}\n") << "Unnamed";
    QTest::newRow("first of two") << QByteArray("int g(int value, int other) { return other; }\n")
                                  << 1
                                  << QByteArray("a.cpp:1:11: warning: unused parameter ‘value’")
                                  << QByteArray("int g(int, int other) { return other; }\n")
                                  << "Unnamed";
    // The name is matched as a whole word. xx, x_ and ax contain the letter but are other
    // parameters.
    QTest::newRow("longer names kept")
        << QByteArray("void h(int xx, int x_, int ax, int x)\n") << 1 << noColumn
        << QByteArray("void h(int xx, int x_, int ax, int)\n") << "Unnamed";
    // The blank in front of the name goes with it, while the one behind it is the file's own style
    // and stays.
    QTest::newRow("blank before the parenthesis kept")
        << QByteArray("void f( int x )\n") << 1 << noColumn << QByteArray("void f( int )\n")
        << "Unnamed";
    // After a star no blank is removed, because none stands between it and the name. The blank
    // before the star belongs to the type and remains.
    QTest::newRow("pointer and reference")
        << QByteArray("void f(const char *x, T &&y)\n") << 1 << noColumn
        << QByteArray("void f(const char *, T &&y)\n") << "Unnamed";
    QTest::newRow("default argument") << QByteArray("void f(int x = 0)\n") << 1 << noColumn
                                      << QByteArray("void f(int = 0)\n") << "Unnamed";
    QTest::newRow("array") << QByteArray("void f(int x[4])\n") << 1 << noColumn
                           << QByteArray("void f(int[4])\n") << "Unnamed";
    // The name is inside parentheses after a star here, so a rule that accepted names just before
    // a comma or the closing parenthesis of the list would miss it.
    QTest::newRow("function pointer") << QByteArray("void f(int (*x)(int))\n") << 1 << noColumn
                                      << QByteArray("void f(int (*)(int))\n") << "Unnamed";
    // The blanks before the name are the indentation of the line, not a separator after a type, so
    // they are kept.
    QTest::newRow("continued parameter list keeps its indentation")
        << QByteArray("void f(int used,\n       x)\n") << 2 << noColumn
        << QByteArray("void f(int used,\n       )\n") << "Unnamed";
    // Two parameters called x are on one line. The column singles out the outer one, and the
    // lambda's must stay because no warning was given for it.
    QTest::newRow("column picks the parameter")
        << QByteArray("void f(int x) { auto g = [](int x) {}; }\n") << 1 << unusedX
        << QByteArray("void f(int) { auto g = [](int x) {}; }\n") << "Unnamed";
    // The column is a screen position, not a byte offset. GCC advances a tab to the next multiple
    // of 8, so the tab fills columns 1 to 8 and x, the 12th character after it, is in column 20,
    // though it is the 13th byte.
    QTest::newRow("column after a tab, counted as GCC does")
        << QByteArray("\tvoid f(int x) { auto g = [](int x) {}; }\n") << 1
        << QByteArray("a.cpp:1:20: warning: unused parameter ‘x’")
        << QByteArray("\tvoid f(int) { auto g = [](int x) {}; }\n") << "Unnamed";
    // Column 3 is inside the word void, so it can't be trusted to pick a place. The fixer falls
    // back to each parameter of that name on the line, which here changes both.
    QTest::newRow("column no longer fits: every place")
        << QByteArray("void f(int x) { auto g = [](int x) {}; }\n") << 1
        << QByteArray("a.cpp:1:3: warning: unused parameter ‘x’")
        << QByteArray("void f(int) { auto g = [](int) {}; }\n") << "Unnamed";
    // The same letter appears after a dot, an arrow and a scope operator, in a comparison and in a
    // comment. Removing any of them would change the meaning of the code, so what stands before
    // and after the name has to be examined.
    QTest::newRow("members, comparisons and comments are no parameters")
        << QByteArray("void f(S s, int x) { g(s.x, p->x, N::x, x == 1); } // (int x)\n") << 1
        << noColumn << QByteArray("void f(S s, int) { g(s.x, p->x, N::x, x == 1); } // (int x)\n")
        << "Unnamed";
    QTest::newRow("ASCII quotes") << QByteArray("void f(int x)\n") << 1
                                  << QByteArray("a.cpp:1:12: warning: unused parameter 'x'")
                                  << QByteArray("void f(int)\n") << "Unnamed";
    // Lines end in \r\n here. The carriage return is part of the line's bytes and must survive the
    // edit.
    QTest::newRow("CRLF line endings")
        << QByteArray("// a\r\nvoid f(int *x)\r\n{\r\n}\r\n") << 2 << noColumn
        << QByteArray("// a\r\nvoid f(int *)\r\n{\r\n}\r\n") << "Unnamed";
    QTest::newRow("no final line break")
        << QByteArray("int x;\nvoid f(const T &x)") << 2 << noColumn
        << QByteArray("int x;\nvoid f(const T &)") << "Unnamed";
    // The first line mixes Latin-1 bytes with UTF-8. Decoding and encoding the file as UTF-8 would
    // replace the invalid bytes, so the edit has to work on bytes. The literal is split before the
    // e because \xdf followed by e would be read as one longer hex escape.
    QTest::newRow("other bytes untouched")
        << QByteArray("// Gr\xf6\xdf"
                      "e \xe2\x82\xac\nvoid f(int x) // \xc3\xbc\n")
        << 2 << unusedX
        << QByteArray("// Gr\xf6\xdf"
                      "e \xe2\x82\xac\nvoid f(int) // \xc3\xbc\n")
        << "Unnamed";
    // The file was edited since the build. The fixer must report that it left the file instead of
    // removing whatever now stands in that column.
    QTest::newRow("name no longer on the line")
        << QByteArray("void f(int y)\n") << 1 << unusedX << QByteArray("void f(int y)\n") << "Left";
    // The name is followed by an attribute, which isn't one of the endings accepted for a
    // parameter, so the line is left as it is and a report is made.
    QTest::newRow("name before an attribute")
        << QByteArray("void f(int x [[gnu::unused]])\n") << 1 << unusedX
        << QByteArray("void f(int x [[gnu::unused]])\n") << "Left";
    QTest::newRow("line after the last")
        << QByteArray("void f(int x)\n") << 2 << unusedX << QByteArray("void f(int x)\n") << "Left";
    // Line numbers start at 1. Zero has to be refused explicitly, since subtracting one to get an
    // index would give -1.
    QTest::newRow("line zero") << QByteArray("void f(int x)\n") << 0 << unusedX
                               << QByteArray("void f(int x)\n") << "Left";
    // Nothing is quoted, so there is no name to remove. This case ends without a report, unlike
    // those in which a name is known but can't be found.
    QTest::newRow("message without a name")
        << QByteArray("void f(int x)\n") << 1 << QByteArray("a.cpp:1:12: warning: unused parameter")
        << QByteArray("void f(int x)\n") << "";
}

// Calls the single fix directly. It needs no class index, so it runs synchronously and the results
// can be checked on the next line without a wait.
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
    // The type is given outright and not taken from the factory, so that the row whose message has
    // no name still reaches the code under test.
    auto issue = std::make_shared<CXDiagnosticIssue>(bytes(message), bytes(path.toUtf8()),
                                                     CXDiagnosticIssueTypeUnusedParameter);
    issue->lineNumber = line;
    // Lets the real parser supply the column, so the rows state it once, in the message. The line
    // comes from the row instead, because some rows need one that differs from the text or can't
    // be parsed, such as 0.
    const auto parsed = CXDiagnosticsService::issuesFromOutput(QString::fromUtf8(message));
    if (!parsed->vector.empty())
        issue->columnNumber = parsed->at(0)->columnNumber;
    fixer.fixUnusedParameterIssue(issue);

    QCOMPARE(readFile(path), expected);
    if (outputStart.isEmpty())
        QVERIFY2(delegate.output.isEmpty(), qPrintable(delegate.output));
    else
        QVERIFY2(delegate.output.startsWith(outputStart), qPrintable(delegate.output));
    QCOMPARE(delegate.changedFiles, expected != content ? QStringList{path} : QStringList{});
    // Leaves out 0x0700, the current user's rights, as in addInclude().
    const int ownerGroupOther = 0x7077;
    QCOMPARE(QFileInfo(path).permissions() & ownerGroupOther, permissions & ownerGroupOther);
    // Nothing else is left in the directory (no temporary file).
    QCOMPARE(QDir(dir.path() + "/src").entryList(QDir::Files | QDir::Hidden), QStringList{"a.cpp"});
}

// System and library headers appear in compiler messages as well, but a project tool must not edit
// them. Both kinds of change are tried, once by the file's own path and once through a link.
void DiagnosticsTest::fixesLeaveFilesOutsideProject()
{
    QTemporaryDir project;
    QTemporaryDir elsewhere;
    writeFile(project.path() + "/widget.h", "class Widget\n{\n};\n");
    const QString outside = elsewhere.path() + "/lib.h";
    const QByteArray content = "inline void f(int x) { Widget w; }\n";
    writeFile(outside, content);
    // A link inside the project that leads outside it is still outside.
    QVERIFY(QFile::link(outside, project.path() + "/link.h"));

    auto issues = std::make_shared<CXList<CXDiagnosticIssue>>();
    // Two paths with two issues each give the four reports counted below.
    for (const QString &path : {outside, project.path() + "/link.h"}) {
        issues->vector.push_back(issueOf("lib.h:1:19: warning: unused parameter ‘x’", path, 1));
        issues->vector.push_back(
            issueOf("lib.h:1:24: error: ‘Widget’ was not declared in this scope", path, 1));
    }
    FixerDelegate delegate;
    CXDiagnosticIssuesFixer fixer;
    fixer.delegate = &delegate;
    fixer.setProject(projectAt(project.path()));
    fixer.fix(issues);
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.finishes, 1, toolTimeout);
    // The count also shows that repeated issues aren't dropped before they are reported here: the
    // four differ in path or in kind.
    QCOMPARE(delegate.output.count("unchanged: the file is outside the project\n"), 4);
    QCOMPARE(readFile(outside), content);
    QVERIFY(delegate.changedFiles.isEmpty());
}

// Collects the files a fix has to refuse inside the project: build output, text in an unsupported
// encoding and files without write permission. Each refusal has its own message, so the cases also
// fix the wording that tells the user why.
void DiagnosticsTest::fixesLeaveBuildOutputReadOnlyFilesAndOtherEncodings()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // No CMakeCache.txt is written in or above this directory, so it has to be recognised as build
    // output by other means than that file.
    const QString generated = root + "/cmake-build-debug/gen/generated.h";
    writeFile(generated, "class Generated\n{\n};\nvoid g(int x);\n");
    // An empty cache file is enough to mark the directory: its presence counts, not its contents.
    writeFile(root + "/build/CMakeCache.txt", "");
    const QString inBuild = root + "/build/moc_widget.cpp";
    const QByteArray inBuildContent = "void f(int x) { Widget w; }\n";
    writeFile(inBuild, inBuildContent);
    writeFile(root + "/widget.h", "class Widget\n{\n};\n");
    const QString utf16 = root + "/utf16.cpp";
    // The length is passed explicitly because the text is full of zero bytes, at the first of
    // which a plain string conversion would stop. Two bytes of byte order mark and 14 characters
    // of two bytes each make 30.
    const QByteArray utf16Content("\xFF\xFEv\0o\0i\0d\0 \0f\0(\0i\0n\0t\0 \0x\0)\0\n\0", 30);
    writeFile(utf16, utf16Content);
    const QString main = root + "/main.cpp";
    writeFile(main, "int main() { Generated g; }\n");
    // Read-only, as Replace in Files and Save leave it.
    const QString readOnly = root + "/locked.cpp";
    const QByteArray readOnlyContent = "void f(int x) { Widget w; }\n";
    writeFile(readOnly, readOnlyContent);
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup));

    FixerDelegate delegate;
    CXDiagnosticIssuesFixer fixer;
    fixer.delegate = &delegate;
    fixer.setProject(projectAt(root));
    // The index as a search that does not skip build directories leaves it.
    for (const auto &[name, path] :
         {std::pair{"Generated", generated}, {"Widget", root + "/widget.h"}}) {
        // Filled by hand because the fixes below are called directly, and the search that normally
        // fills the index runs as part of fix(). It also allows an entry in a build directory,
        // which is needed for the first case.
        auto file = std::make_shared<CXFile>();
        file->path = bytes(path.toUtf8());
        fixer.projectIndexer->classNameToFile[name] = file;
    }
    const QByteArray unusedX = ":1:12: warning: unused parameter ‘x’ [-Wunused-parameter]";
    // In the first case the edited file itself is acceptable and the header is the obstacle: an
    // include of a generated file would break as soon as the build directory has another name. In
    // the others the file to be edited is the reason.
    const QList<std::pair<std::shared_ptr<CXDiagnosticIssue>, QString>> cases{
        {issueOf(main.toUtf8() + ":1:14: error: ‘Generated’ was not declared in this scope", main,
                 1),
         "Left main.cpp unchanged: Generated is defined in cmake-build-debug/gen/generated.h, "
         "which lies in a build directory\n"},
        {issueOf(inBuild.toUtf8() + ":1:17: error: ‘Widget’ was not declared in this scope",
                 inBuild, 1),
         "Left build/moc_widget.cpp unchanged: the file lies in a build directory\n"},
        {issueOf(inBuild.toUtf8() + unusedX, inBuild, 1),
         "Left build/moc_widget.cpp unchanged: the file lies in a build directory\n"},
        {issueOf(generated.toUtf8() + unusedX, generated, 4),
         "Left cmake-build-debug/gen/generated.h unchanged: the file lies in a build "
         "directory\n"},
        {issueOf(utf16.toUtf8() + unusedX, utf16, 1),
         "Left utf16.cpp unchanged: it is not text in UTF-8 or another 8-bit encoding\n"},
        {issueOf(utf16.toUtf8() + ":1:17: error: ‘Widget’ was not declared in this scope", utf16,
                 1),
         "Left utf16.cpp unchanged: it is not text in UTF-8 or another 8-bit encoding\n"},
        {issueOf(readOnly.toUtf8() + unusedX, readOnly, 1),
         "Left locked.cpp unchanged: there is no permission to write it\n"},
        {issueOf(readOnly.toUtf8() + ":1:17: error: ‘Widget’ was not declared in this scope",
                 readOnly, 1),
         "Left locked.cpp unchanged: there is no permission to write it\n"}};
    // Cleared for each case so that the report can be compared in full; with an accumulated text
    // one wrong message could hide behind another.
    for (const auto &[issue, output] : cases) {
        delegate.output.clear();
        if (issue->type == CXDiagnosticIssueTypeUndefinedClass)
            fixer.fixUndefinedClassIssue(issue);
        else
            fixer.fixUnusedParameterIssue(issue);
        QCOMPARE(delegate.output, output);
    }
    QCOMPARE(readFile(main), QByteArray("int main() { Generated g; }\n"));
    QCOMPARE(readFile(inBuild), inBuildContent);
    QCOMPARE(readFile(generated), QByteArray("class Generated\n{\n};\nvoid g(int x);\n"));
    QCOMPARE(readFile(utf16), utf16Content);
    QCOMPARE(readFile(readOnly), readOnlyContent);
    QVERIFY(delegate.changedFiles.isEmpty());
}

// Diagnostics of a fixture project through the real clean rebuild.
static std::shared_ptr<CXList<CXDiagnosticIssue>> diagnose(const QString &root,
                                                           QString *output = nullptr)
{
    // Builder and service live just for this call. That is enough, since the list is shared and
    // stays alive through the returned pointer.
    DiagnosticsDelegate delegate;
    CXProjectBuilderService builder;
    CXDiagnosticsService service;
    service.delegate = &delegate;
    wire(service, builder, projectAt(root));
    service.performDiagnostics();
    // Waits with qWaitFor because the checking macros return without a value and can't be used in
    // a function that has a result. A null return means the time ran out, and callers check for it
    // before using the list.
    if (!QTest::qWaitFor([&] { return !delegate.lists.empty(); }, buildTimeout))
        return nullptr;
    if (output)
        *output = delegate.outputs.join(QString());
    return delegate.lists[0];
}

// Fix All on the issues, as the presenter asks for it; false when it never finished.
static bool fixAll(const QString &root, std::shared_ptr<CXList<CXDiagnosticIssue>> issues,
                   QString *output)
{
    // Each call uses a new fixer, so nothing from an earlier index or report carries over. The
    // output pointer is written without a test and must not be null, unlike that of diagnose().
    FixerDelegate delegate;
    CXDiagnosticIssuesFixer fixer;
    fixer.delegate = &delegate;
    fixer.setProject(projectAt(root));
    fixer.fix(std::move(issues));
    // The report is copied out whether or not the run finished, so that a failing test can still
    // show what happened before the timeout.
    const bool finished = QTest::qWaitFor([&] { return delegate.finishes == 1; }, toolTimeout);
    *output = delegate.output;
    return finished;
}

// Gives rows such as "src/main.cpp:8 2 Vec3": path within the project, line, type and class.
// Issues without data end in a blank after the type, because the class part is then empty.
static QStringList describeIssues(const QString &root,
                                  const std::shared_ptr<CXList<CXDiagnosticIssue>> &issues)
{
    QStringList rows;
    for (const auto &issue : issues->vector)
        rows << QDir(root).relativeFilePath(QString::fromUtf8(*issue->filePath)) + ':' +
                    QString::number(issue->lineNumber) + ' ' + QString::number(issue->type) + ' ' +
                    (issue->data ? QString::fromUtf8(*issue->data->className) : QString());
    return rows;
}

// The full circle with several files: build, apply Fix All, compare the sources, build again and
// apply the same issues once more. Unlike addInclude(), the project has an include directory that
// cmake has been told about, so the shorter spelling of the includes can be checked.
void DiagnosticsTest::includeFixBuilds()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeFile(root + "/CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\n"
                                        "project(fixture CXX)\n"
                                        "add_executable(fixture src/main.cpp src/other.cpp "
                                        "src/third.cpp)\n"
                                        "target_include_directories(fixture PRIVATE include)\n"
                                        "target_compile_options(fixture PRIVATE -Wall -Wextra)\n");
    // Class names with digits and underscores, one of them a prefix of another.
    writeFile(root + "/include/geometry/vec3.h",
              "#pragma once\nclass Vec3\n{\npublic:\n    int x = 3;\n};\n");
    writeFile(root + "/include/my_type_2.h",
              "#ifndef MY_TYPE_2_H\n#define MY_TYPE_2_H\nclass my_type_2\n{\npublic:\n"
              "    int value = 2;\n};\n#endif\n");
    writeFile(root + "/include/shape.h", "#pragma once\nclass Shape\n{\npublic:\n"
                                         "    int sides = 0;\n};\n");
    // shape2d.h brings in shape.h itself, so main.cpp needs one include for s.sides, a member
    // inherited from Shape.
    writeFile(root + "/include/shape2d.h",
              "#pragma once\n#include \"shape.h\"\nclass Shape2D : public Shape\n{\n};\n");
    // Included by two sources: its message comes twice and is listed once.
    const QByteArray helpers = "#ifndef HELPERS_H\n"
                               "#define HELPERS_H\n"
                               "\n"
                               "inline int length(const Vec3 &v)\n"
                               "{\n"
                               "    return v.x;\n"
                               "}\n"
                               "\n"
                               "#endif\n";
    writeFile(root + "/src/helpers.h", helpers);
    writeFile(root + "/src/third.cpp", "#include \"helpers.h\"\n");
    // helpers.h uses Vec3 before main.cpp does, so both files get an include of vec3.h. main.cpp
    // is treated by its own issues, whatever its headers may bring in later.
    const QByteArray main = "// Entry point.\n"
                            "\n"
                            "#include <cstdio>\n"
                            "#include \"helpers.h\"\n"
                            "\n"
                            "int main()\n"
                            "{\n"
                            "    Vec3 v;\n"
                            "    my_type_2 t;\n"
                            "    Shape2D s;\n"
                            "    Vec3 w;\n"
                            "    std::printf(\"%d %d %d\\n\", length(v), t.value, s.sides);\n"
                            "    return w.x - 3;\n"
                            "}\n";
    writeFile(root + "/src/main.cpp", main);
    // CRLF, a byte order mark, no include and a comment that talks of a class.
    const QByteArray other = "\xEF\xBB\xBF// Other.\r\n"
                             "// the class Vec3 is used here, the class Shape2D not\r\n"
                             "\r\n"
                             "int other()\r\n"
                             "{\r\n"
                             "    Vec3 v;\r\n"
                             "    return v.x;\r\n"
                             "}\r\n";
    writeFile(root + "/src/other.cpp", other);
    // The permissions are set on the file with CRLF and a byte order mark, so that one edit has to
    // preserve all three properties.
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(root + "/src/other.cpp", permissions));

    QString buildOutput;
    const auto before = diagnose(root, &buildOutput);
    QVERIFY(before);
    const QStringList found = describeIssues(root, before);
    // Looks for certain rows instead of comparing the whole list, since an unknown type makes the
    // compiler report further errors, for example about variables that were never declared.
    for (const char *expected :
         {"src/helpers.h:4 2 Vec3", "src/main.cpp:8 2 Vec3", "src/main.cpp:9 2 my_type_2",
          "src/main.cpp:10 2 Shape2D", "src/other.cpp:6 2 Vec3"})
        QVERIFY2(found.contains(expected), qPrintable(found.join('\n') + '\n' + buildOutput));
    // main.cpp and third.cpp both compile helpers.h and each prints the message, so the service
    // has to merge equal issues.
    QCOMPARE(found.count("src/helpers.h:4 2 Vec3"), 1);

    QString fixOutput;
    QVERIFY(fixAll(root, before, &fixOutput));
    QCOMPARE(readFile(root + "/src/helpers.h"), QByteArray("#ifndef HELPERS_H\n"
                                                           "#define HELPERS_H\n"
                                                           "#include \"geometry/vec3.h\"\n"
                                                           "\n"
                                                           "inline int length(const Vec3 &v)\n"
                                                           "{\n"
                                                           "    return v.x;\n"
                                                           "}\n"
                                                           "\n"
                                                           "#endif\n"));
    QCOMPARE(readFile(root + "/src/main.cpp"),
             QByteArray("// Entry point.\n"
                        "\n"
                        "#include <cstdio>\n"
                        "#include \"helpers.h\"\n"
                        "#include \"geometry/vec3.h\"\n"
                        "#include \"my_type_2.h\"\n"
                        "#include \"shape2d.h\"\n"
                        "\n"
                        "int main()\n"
                        "{\n"
                        "    Vec3 v;\n"
                        "    my_type_2 t;\n"
                        "    Shape2D s;\n"
                        "    Vec3 w;\n"
                        "    std::printf(\"%d %d %d\\n\", length(v), t.value, s.sides);\n"
                        "    return w.x - 3;\n"
                        "}\n"));
    // The two comment lines are followed by a blank line, so they count as the file's heading and
    // the include goes below them, with the file's own line ends.
    QCOMPARE(readFile(root + "/src/other.cpp"),
             QByteArray("\xEF\xBB\xBF// Other.\r\n"
                        "// the class Vec3 is used here, the class Shape2D not\r\n"
                        "#include \"geometry/vec3.h\"\r\n"
                        "\r\n"
                        "int other()\r\n"
                        "{\r\n"
                        "    Vec3 v;\r\n"
                        "    return v.x;\r\n"
                        "}\r\n"));
    const int ownerGroupOther = 0x7077;
    QCOMPARE(QFileInfo(root + "/src/other.cpp").permissions() & ownerGroupOther,
             permissions & ownerGroupOther);
    // One in helpers.h, three in main.cpp and one in other.cpp. The second use of Vec3 in main.cpp
    // must not add a sixth.
    QCOMPARE(fixOutput.count("Added #include"), 5);
    // Through the include directory, as the project's own includes are written.
    QVERIFY2(fixOutput.contains("Added #include \"shape2d.h\" to src/main.cpp for "
                                "Shape2D\n"),
             qPrintable(fixOutput));

    // The fixed project builds without an error, and a second Fix All adds nothing.
    const auto after = diagnose(root, &buildOutput);
    // A null list would mean a timeout. An empty one alone doesn't prove success either, as a
    // build that failed before compiling gives no issues, which is why the text of the output is
    // checked as well.
    QVERIFY(after);
    QVERIFY2(after->vector.empty(), qPrintable(describeIssues(root, after).join('\n')));
    QVERIFY2(buildOutput.contains("Build finished in "), qPrintable(buildOutput));
    // Uses the old issues on purpose. Their line numbers date from before the includes were added,
    // so the fixer has to see from the files that the includes are already there.
    QVERIFY(fixAll(root, before, &fixOutput));
    QVERIFY2(!fixOutput.contains("Added"), qPrintable(fixOutput));
    QCOMPARE(readFile(root + "/src/helpers.h").count("vec3.h"), 1);
    QCOMPARE(readFile(root + "/src/main.cpp").count("vec3.h"), 1);
}

void DiagnosticsTest::namespacedClassFixBuilds()
{
    // Classes named with their namespaces: one in a header under the include directory,
    // one in a header of a folder that is on no include path, one that no header defines.
    QTemporaryDir dir;
    // The test changes CMakeLists.txt twice below: the first build leaves out gone.cpp, the second
    // includes it, and the last leaves it out again.
    const QString root = dir.path();
    writeFile(root + "/CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\n"
                                        "project(fixture CXX)\n"
                                        "add_executable(fixture src/main.cpp)\n"
                                        "target_include_directories(fixture PRIVATE include)\n");
    writeFile(root + "/include/mylib/sub/widget.h",
              "#pragma once\nnamespace mylib {\nnamespace sub {\nclass Widget\n{\npublic:\n"
              "    int size = 2;\n};\n} // namespace sub\n} // namespace mylib\n");
    // extra is not an include directory of the target, so the include has to be spelled relative
    // to src/main.cpp, as ../extra/helper.h.
    writeFile(root + "/extra/helper.h",
              "#pragma once\nnamespace tools {\nclass Helper\n{\npublic:\n    int n = 1;\n};\n}\n");
    // Both namespaces are opened here so that the compiler knows them and complains about the
    // missing member. For an unknown namespace it would name the namespace instead, and no class
    // name could be derived.
    const QByteArray main = "#include <cstdio>\n"
                            "namespace mylib::sub { class Other; }\n"
                            "namespace tools { int unused; }\n"
                            "\n"
                            "int main()\n"
                            "{\n"
                            "    mylib::sub::Widget w;\n"
                            "    tools::Helper h;\n"
                            "    return w.size + h.n;\n"
                            "}\n";
    writeFile(root + "/src/main.cpp", main);
    // Written now but not yet part of the target, so the first build doesn't mention it.
    writeFile(root + "/src/gone.cpp", "namespace mylib::sub {}\nmylib::sub::Gizmo gizmo;\n");

    QString buildOutput;
    const auto before = diagnose(root, &buildOutput);
    QVERIFY(before);
    const QStringList found = describeIssues(root, before);
    for (const char *expected :
         {"src/main.cpp:7 2 mylib::sub::Widget", "src/main.cpp:8 2 tools::Helper"})
        QVERIFY2(found.contains(expected), qPrintable(found.join('\n') + '\n' + buildOutput));

    // The one not defined anywhere, as its own source would report it.
    writeFile(root + "/CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\n"
                                        "project(fixture CXX)\n"
                                        "add_executable(fixture src/main.cpp src/gone.cpp)\n"
                                        "target_include_directories(fixture PRIVATE include)\n");
    // The issues of main.cpp are in this list too, as nothing has been changed in between. One Fix
    // All therefore meets classes it can resolve and one it can't.
    const auto withGizmo = diagnose(root, &buildOutput);
    QVERIFY(withGizmo);
    QVERIFY2(describeIssues(root, withGizmo).contains("src/gone.cpp:2 2 mylib::sub::Gizmo"),
             qPrintable(describeIssues(root, withGizmo).join('\n') + '\n' + buildOutput));

    QString fixOutput;
    QVERIFY(fixAll(root, withGizmo, &fixOutput));
    QCOMPARE(readFile(root + "/src/main.cpp"), QByteArray("#include <cstdio>\n"
                                                          "#include \"mylib/sub/widget.h\"\n"
                                                          "#include \"../extra/helper.h\"\n"
                                                          "namespace mylib::sub { class Other; }\n"
                                                          "namespace tools { int unused; }\n"
                                                          "\n"
                                                          "int main()\n"
                                                          "{\n"
                                                          "    mylib::sub::Widget w;\n"
                                                          "    tools::Helper h;\n"
                                                          "    return w.size + h.n;\n"
                                                          "}\n"));
    QVERIFY2(fixOutput.contains("Added #include \"mylib/sub/widget.h\" to src/main.cpp for "
                                "mylib::sub::Widget\n"),
             qPrintable(fixOutput));
    // For a qualified class that isn't in the index the fixer gives a message, and it goes on with
    // the other issues instead of stopping.
    QVERIFY2(fixOutput.contains("No include added to src/gone.cpp for mylib::sub::Gizmo: no "
                                "header of the project defines it\n"),
             qPrintable(fixOutput));
    // The compiler may complain about the same class more than once, but the user is to be told a
    // single time.
    QCOMPARE(fixOutput.count("mylib::sub::Gizmo"), 1);

    // Without the source that cannot be fixed, the fixed project builds.
    writeFile(root + "/CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\n"
                                        "project(fixture CXX)\n"
                                        "add_executable(fixture src/main.cpp)\n"
                                        "target_include_directories(fixture PRIVATE include)\n");
    // Proves that the two includes are enough: each header opens the right namespace, and the
    // compiler finds both by the spelling the fixer chose.
    const auto after = diagnose(root, &buildOutput);
    QVERIFY(after);
    QVERIFY2(after->vector.empty(), qPrintable(describeIssues(root, after).join('\n')));
}

void DiagnosticsTest::unnameParameterBuilds_data()
{
    // The function as written and as Fix All leaves it; -Wall -Wextra warn about every
    // parameter the body does not use.
    QTest::addColumn<QByteArray>("function");
    // Compared together with the text around the function, so a change outside the parameter list
    // would be noticed as well.
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("only parameter")
        << QByteArray("int f(int x) { return 0; }") << QByteArray("int f(int) { return 0; }");
    QTest::newRow("first of two") << QByteArray("int f(int value, int used) { return used; }")
                                  << QByteArray("int f(int, int used) { return used; }");
    // Two warnings fall on one line. Taking a out with its blank shortens the line by two, so b
    // moves from column 18 to column 16 and the column of the second issue no longer fits once the
    // first has been handled. Both names still have to go.
    QTest::newRow("both of two") << QByteArray("int f(int a, int b) { return 0; }")
                                 << QByteArray("int f(int, int) { return 0; }");
    QTest::newRow("pointer and reference")
        << QByteArray("int f(const char *text, const int &ref) { return 0; }")
        << QByteArray("int f(const char *, const int &) { return 0; }");
    QTest::newRow("default argument") << QByteArray("int f(int x = 0) { return 0; }")
                                      << QByteArray("int f(int = 0) { return 0; }");
    QTest::newRow("array") << QByteArray("int f(int values[4]) { return 0; }")
                           << QByteArray("int f(int[4]) { return 0; }");
    QTest::newRow("function pointer") << QByteArray("int f(int (*callback)(int)) { return 0; }")
                                      << QByteArray("int f(int (*)(int)) { return 0; }");
    // Box is declared by the test ahead of the function. The closing angle bracket before the name
    // must be accepted as the end of a type.
    QTest::newRow("template type") << QByteArray("int f(Box<int> box) { return 0; }")
                                   << QByteArray("int f(Box<int>) { return 0; }");
    QTest::newRow("names that contain the name")
        << QByteArray("int f(int xx, int x, int x_) { return xx + x_; }")
        << QByteArray("int f(int xx, int, int x_) { return xx + x_; }");
    // The separator before the name is removed with it even when it is a tab. The compiler counts
    // it as several columns, here from 10 up to 16, so x is reported in column 17.
    QTest::newRow("tab before the name")
        << QByteArray("int f(int\tx) { return 0; }") << QByteArray("int f(int) { return 0; }");
    // The issue lies on the second line, where a type stands before the name. The indentation
    // stays and just the blank between int and the name goes, in contrast to the table row in
    // which the name is alone on its line.
    QTest::newRow("second line of the parameters")
        << QByteArray("int f(int used,\n      int unused) { return used; }")
        << QByteArray("int f(int used,\n      int) { return used; }");
}

// Confirms by compiling that the result is valid C++ and free of the warning, which the text
// comparison in unnameParameter() can't show.
void DiagnosticsTest::unnameParameterBuilds()
{
    QFETCH(QByteArray, function);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    const QString root = dir.path();
    writeFile(root + "/CMakeLists.txt", fixtureCMakeLists);
    const QByteArray head = "template <typename T> struct Box {};\n";
    writeFile(root + "/main.cpp", head + function + "\nint main() { return 0; }\n");

    const auto before = diagnose(root);
    QVERIFY(before);
    // Counts the warnings the compiler really gave, so that the number of reports can be compared
    // with it without stating it in each row.
    int unusedParameters = 0;
    for (const auto &issue : before->vector)
        unusedParameters += issue->type == CXDiagnosticIssueTypeUnusedParameter ? 1 : 0;
    // Guards against a test that passes for the wrong reason: with no warning there would be
    // nothing to change and nothing to check.
    QVERIFY2(unusedParameters > 0, qPrintable(describeIssues(root, before).join('\n')));

    QString fixOutput;
    QVERIFY(fixAll(root, before, &fixOutput));
    QCOMPARE(readFile(root + "/main.cpp"), head + expected + "\nint main() { return 0; }\n");
    // One report per warning, so two parameters on one line must give two.
    QCOMPARE(fixOutput.count("Unnamed the unused parameter"), unusedParameters);

    // The fixed function compiles without any message.
    QString buildOutput;
    // This time no issue of any type may remain, so a removal that caused a new warning or error
    // would fail here.
    const auto after = diagnose(root, &buildOutput);
    QVERIFY(after);
    QVERIFY2(after->vector.empty(), qPrintable(buildOutput));
    QVERIFY2(buildOutput.contains("Build finished in "), qPrintable(buildOutput));
}

// Supplies a main function with a QCoreApplication, whose event loop the waits need to receive
// process output; no display is required. The .moc file has to be included after it because the
// class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(DiagnosticsTest)
#include "tst_diagnostics.moc"

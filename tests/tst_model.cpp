#include "cxfuzzymatcher.h"
#include "cxlineassembler.h"
#include "cxlist.h"
#include "cxproject.h"
#include "cxprojectpaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {
std::shared_ptr<QByteArray> bytes(const QByteArray &text)
{
    return std::make_shared<QByteArray>(text);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}
} // namespace

class ModelTest : public QObject
{
    Q_OBJECT

private slots:
    void listAt_data();
    void listAt();
    void toggleBreakpoints();
    void fileRecords();
    void removeAllBreakpointsKeepsFiles();
    void serializeWritesExactBytes();
    void roundTrip_data();
    void roundTrip();
    void badProjectFiles_data();
    void badProjectFiles();
    void serializeReplacesWholeFile();
    void serializeReplacesAtomically();
    void serializeIntoMissingDirectoryWritesNothing();
    void movedProjectTakesNewDirectory();
    void lineAssembler_data();
    void lineAssembler();
    void displayPath_data();
    void displayPath();
    void buildDirectories();
    void fuzzyRanking_data();
    void fuzzyRanking();
};

void ModelTest::listAt_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expected"); // -1: empty pointer

    QTest::newRow("first") << 0 << 10;
    QTest::newRow("last") << 2 << 12;
    QTest::newRow("count") << 3 << -1;
    QTest::newRow("negative") << -1 << -1;
    QTest::newRow("most negative") << std::numeric_limits<int>::min() << -1;
    QTest::newRow("largest") << std::numeric_limits<int>::max() << -1;
}

void ModelTest::listAt()
{
    QFETCH(int, index);
    QFETCH(int, expected);

    CXList<int> list;
    for (int value : {10, 11, 12})
        list.vector.push_back(std::make_shared<int>(value));

    const std::shared_ptr<int> element = list.at(index);
    if (expected < 0) {
        QVERIFY(!element);
    } else {
        QVERIFY(element);
        QCOMPARE(*element, expected);
        QCOMPARE(element.get(), list.vector[static_cast<size_t>(index)].get());
    }
}

void ModelTest::toggleBreakpoints()
{
    CXFile file;
    file.toggleBreakpointAtLine(3);
    file.toggleBreakpointAtLine(7);
    QCOMPARE(file.breakpoints.size(), 2);
    QCOMPARE(file.breakpoints.value(7)->line, 7);

    file.toggleBreakpointAtLine(3);
    QCOMPARE(file.breakpoints.size(), 1);
    QVERIFY(!file.breakpoints.contains(3));

    // Lines are not range-checked.
    file.toggleBreakpointAtLine(0);
    file.toggleBreakpointAtLine(-4);
    QCOMPARE(file.breakpoints.size(), 3);
    QCOMPARE(file.breakpoints.value(-4)->line, -4);
}

void ModelTest::fileRecords()
{
    CXProject project(bytes("demo"), bytes("/p"));
    QVERIFY(!project.executablePath || project.executablePath->isEmpty());
    QVERIFY(!project.fileAtPath(bytes("./a.cpp")));
    QVERIFY(!project.fileAtPath(nullptr));
    QVERIFY(!project.makeFileWithPath(nullptr));
    QVERIFY(project.files.isEmpty());

    auto path = bytes("./a.cpp");
    auto file = project.makeFileWithPath(path);
    QVERIFY(file);
    QCOMPARE(file->path.get(), path.get()); // the same string, not a copy
    file->toggleBreakpointAtLine(4);
    QCOMPARE(project.fileAtPath(bytes("./a.cpp")).get(), file.get());

    // Paths are exact text: the absolute form of the same file is another key.
    QVERIFY(!project.fileAtPath(bytes("/p/a.cpp")));

    // Making a record under a stored path replaces it with its breakpoints.
    auto replacement = project.makeFileWithPath(bytes("./a.cpp"));
    QVERIFY(replacement.get() != file.get());
    QCOMPARE(project.files.size(), 1);
    QVERIFY(project.fileAtPath(bytes("./a.cpp"))->breakpoints.isEmpty());
}

void ModelTest::removeAllBreakpointsKeepsFiles()
{
    CXProject project(bytes("demo"), bytes("/p"));
    project.makeFileWithPath(bytes("./a.cpp"))->toggleBreakpointAtLine(1);
    project.makeFileWithPath(bytes("./b.cpp"))->toggleBreakpointAtLine(2);

    project.removeAllBreakpoints();
    QCOMPARE(project.files.size(), 2);
    for (const auto &file : qAsConst(project.files))
        QVERIFY(file->breakpoints.isEmpty());

    project.fileAtPath(bytes("./a.cpp"))->toggleBreakpointAtLine(1);
    QCOMPARE(project.fileAtPath(bytes("./a.cpp"))->breakpoints.size(), 1);
}

void ModelTest::serializeWritesExactBytes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("CorvexEditProject.cxproject");
    CXProject project(bytes("Demo"), bytes(dir.path().toUtf8()));
    project.makeFileWithPath(bytes("./a.cpp"))->toggleBreakpointAtLine(1);
    project.executablePath = bytes("/bin/true");

    project.serialize(bytes(path.toUtf8()));
    QCOMPARE(readAll(path), QByteArray("{\n    \"name\": \"Demo\"\n}\n"));
}

void ModelTest::roundTrip_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("non-ASCII") << QByteArray("Ünïcødé проект")
                               << QByteArray("{\n    \"name\": \"Ünïcødé проект\"\n}\n");
    QTest::newRow("quote") << QByteArray("say \"hi\"")
                           << QByteArray("{\n    \"name\": \"say \\\"hi\\\"\"\n}\n");
    QTest::newRow("backslash") << QByteArray("a\\b")
                               << QByteArray("{\n    \"name\": \"a\\\\b\"\n}\n");
    QTest::newRow("empty") << QByteArray() << QByteArray("{\n    \"name\": \"\"\n}\n");
}

void ModelTest::roundTrip()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, written);

    QTemporaryDir dir;
    const QString path = dir.filePath("CorvexEditProject.cxproject");
    CXProject(bytes(name), bytes(dir.path().toUtf8())).serialize(bytes(path.toUtf8()));
    QCOMPARE(readAll(path), written);

    CXProject read(bytes("NOT INITIALIZED"), bytes("NOT INITIALIZED"));
    read.deserialize(bytes(path.toUtf8()));
    QCOMPARE(*read.name, name);
    QCOMPARE(*read.directoryPath, QDir(dir.path()).absolutePath().toUtf8());
    QVERIFY(read.files.isEmpty());
}

void ModelTest::badProjectFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");

    QTest::newRow("empty file") << QByteArray() << true;
    QTest::newRow("JSON array") << QByteArray("[\"name\"]\n") << true;
    QTest::newRow("numeric name") << QByteArray("{\"name\": 42}\n") << true;
    QTest::newRow("no name") << QByteArray("{\"title\": \"x\"}\n") << true;
    QTest::newRow("not JSON") << QByteArray("name = x\n") << true;
    QTest::newRow("missing file") << QByteArray() << false;
}

void ModelTest::badProjectFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);

    QTemporaryDir dir;
    const QString path = dir.filePath("p.cxproject");
    if (exists)
        writeAll(path, content);

    CXProject project(bytes("NOT INITIALIZED"), bytes("NOT INITIALIZED"));
    project.deserialize(bytes(path.toUtf8()));
    QVERIFY(project.name);
    QCOMPARE(*project.name, QByteArray());
    QCOMPARE(*project.directoryPath, QDir(dir.path()).absolutePath().toUtf8());
}

void ModelTest::serializeReplacesWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("CorvexEditProject.cxproject");
    writeAll(path, "{\n    \"extra\": [1, 2, 3],\n    \"name\": \"Old name that is long\"\n}\n");

    CXProject(bytes("New"), bytes(dir.path().toUtf8())).serialize(bytes(path.toUtf8()));
    QCOMPARE(readAll(path), QByteArray("{\n    \"name\": \"New\"\n}\n"));
}

void ModelTest::serializeReplacesAtomically()
{
    // The new content goes to a new file that is renamed over the old one: a second
    // link to the old file keeps the old bytes whole, it is never truncated in place.
    QTemporaryDir dir;
    const QString path = dir.filePath("CorvexEditProject.cxproject");
    const QString link = dir.filePath("old.link");
    const QByteArray old("{\n    \"name\": \"Old\"\n}\n");
    writeAll(path, old);
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);

    CXProject(bytes("New"), bytes(dir.path().toUtf8())).serialize(bytes(path.toUtf8()));
    QCOMPARE(readAll(path), QByteArray("{\n    \"name\": \"New\"\n}\n"));
    QCOMPARE(readAll(link), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void ModelTest::serializeIntoMissingDirectoryWritesNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing/CorvexEditProject.cxproject");
    CXProject project(bytes("Demo"), bytes(dir.filePath("missing").toUtf8()));
    project.serialize(bytes(path.toUtf8()));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(*project.name, QByteArray("Demo"));
}

void ModelTest::movedProjectTakesNewDirectory()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("first"));
    const QString first = dir.filePath("first/CorvexEditProject.cxproject");
    CXProject(bytes("Demo"), bytes(dir.filePath("first").toUtf8()))
        .serialize(bytes(first.toUtf8()));
    QVERIFY(QDir(dir.path()).rename("first", "second"));

    CXProject project(bytes("NOT INITIALIZED"), bytes("NOT INITIALIZED"));
    project.deserialize(bytes(dir.filePath("second/CorvexEditProject.cxproject").toUtf8()));
    QCOMPARE(*project.name, QByteArray("Demo"));
    QCOMPARE(*project.directoryPath, dir.filePath("second").toUtf8());
}

void ModelTest::lineAssembler_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("pending");

    QTest::newRow("one chunk") << QList<QByteArray>{"a\nb\n"} << 0 << QStringList{"a", "b"}
                               << QString();
    QTest::newRow("split line") << QList<QByteArray>{"ab", "c\nd"} << 0 << QStringList{"abc"}
                                << QString("d");
    QTest::newRow("crlf split between chunks")
        << QList<QByteArray>{"x\r", "\ny\r\n"} << 0 << QStringList{"x", "y"} << QString();
    QTest::newRow("empty lines") << QList<QByteArray>{"\n\n"} << 0 << QStringList{"", ""}
                                 << QString();
    QTest::newRow("utf-8 split between chunks")
        << QList<QByteArray>{"\xC3", "\xA9\n"} << 0 << QStringList{QString::fromUtf8("\xC3\xA9")}
        << QString();
    QTest::newRow("long line is cut")
        << QList<QByteArray>{"abcdefg", "h"} << 3 << QStringList{"abc", "def"} << QString("gh");
    QTest::newRow("cut line then its end")
        << QList<QByteArray>{"abcd\n"} << 2 << QStringList{"ab", "cd"} << QString();
}

void ModelTest::lineAssembler()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, maximum);
    QFETCH(QStringList, lines);
    QFETCH(QString, pending);

    CXLineAssembler assembler(maximum);
    QStringList seen;
    for (const QByteArray &chunk : chunks)
        seen << assembler.appendBytes(chunk);
    QCOMPARE(seen, lines);
    QCOMPARE(assembler.pendingLine(), pending);
    QCOMPARE(assembler.takePendingLine(), pending);
    QVERIFY(!assembler.hasPendingLine());
}

void ModelTest::displayPath_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");

    QTest::newRow("inside") << "/src/demo"
                            << "/src/demo/node/impl.h"
                            << "node/impl.h";
    QTest::newRow("relative") << "/src/demo"
                              << "./a/../b.cpp"
                              << "b.cpp";
    QTest::newRow("outside") << "/src/demo"
                             << "/usr/include/c++/12/vector"
                             << "/usr/include/c++/12/vector";
    QTest::newRow("sibling with the same prefix") << "/src/demo"
                                                  << "/src/demo2/x.cpp"
                                                  << "/src/demo2/x.cpp";
    QTest::newRow("escapes by ..") << "/src/demo"
                                   << "/src/demo/../other/x.cpp"
                                   << "/src/other/x.cpp";
    QTest::newRow("the directory itself") << "/src/demo"
                                          << "/src/demo"
                                          << "/src/demo";
    QTest::newRow("trailing slash") << "/src/demo/"
                                    << "/src/demo/a.cpp"
                                    << "a.cpp";
}

void ModelTest::displayPath()
{
    QFETCH(QString, project);
    QFETCH(QString, path);
    QFETCH(QString, shown);
    QCOMPARE(CXProjectPaths::displayPath(project, path), shown);
}

void ModelTest::buildDirectories()
{
    QTemporaryDir dir;
    QCOMPARE(CXProjectPaths::buildDirectoryName("RelWithDebInfo"),
             QString("cmake-build-relwithdebinfo"));
    QCOMPARE(CXProjectPaths::buildDirectoryPath(dir.path(), "Debug"),
             dir.filePath("cmake-build-debug"));
    QVERIFY(QDir(dir.path()).mkpath("cmake-build-release"));
    QVERIFY(QDir(dir.path()).mkpath("out"));
    QVERIFY(QDir(dir.path()).mkpath("build"));
    writeAll(dir.filePath("out/CMakeCache.txt"), "");
    QVERIFY(CXProjectPaths::isBuildDirectory(dir.filePath("cmake-build-release")));
    QVERIFY(CXProjectPaths::isBuildDirectory(dir.filePath("out")));
    // A source folder that happens to be called build is not one.
    QVERIFY(!CXProjectPaths::isBuildDirectory(dir.filePath("build")));
}

void ModelTest::fuzzyRanking_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QStringList>("ranked");

    QTest::newRow("letters in a row beat scattered ones")
        << "shape" << QStringList{"src/s_h_a_p_e.cpp", "src/shape.h"}
        << QStringList{"src/shape.h", "src/s_h_a_p_e.cpp"};
    QTest::newRow("word starts beat the middle of words")
        << "ml" << QStringList{"src/html.cpp", "src/main_loop.cpp"}
        << QStringList{"src/main_loop.cpp", "src/html.cpp"};
    QTest::newRow("capitals start words")
        << "pm" << QStringList{"src/upmost.h", "src/ProjectModel.h"}
        << QStringList{"src/ProjectModel.h", "src/upmost.h"};
    QTest::newRow("the file name beats its folders")
        << "view" << QStringList{"view/a.cpp", "src/view.cpp"}
        << QStringList{"src/view.cpp", "view/a.cpp"};
    QTest::newRow("case is ignored")
        << "SH" << QStringList{"x/shape.h"} << QStringList{"x/shape.h"};
    QTest::newRow("no subsequence, no row") << "zq" << QStringList{"a/b.cpp"} << QStringList{};
    QTest::newRow("empty pattern keeps the order")
        << "" << QStringList{"b.cpp", "a.cpp"} << QStringList{"b.cpp", "a.cpp"};
}

void ModelTest::fuzzyRanking()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, candidates);
    QFETCH(QStringList, ranked);
    QCOMPARE(CXFuzzyMatcher::rank(pattern, candidates, 10), ranked);
}

QTEST_GUILESS_MAIN(ModelTest)
#include "tst_model.moc"

/*
 * Qt Test cases for the editor's model code: project files and settings, writing of source files,
 * path and shell text, indentation, fuzzy ranking and reading of tool output. Table-driven tests
 * come in pairs: the slot ending in _data declares typed columns and adds rows, and Qt Test then
 * runs its partner once per row, where QFETCH must name the same columns with the same types.
 * Tests that need files work inside their own QTemporaryDir, which deletes its folder when it
 * leaves scope, so one test leaves nothing for the next. The helpers in the unnamed namespaces
 * build input, read results back and flatten objects into strings, so that one comparison covers
 * many fields.
 */
#include "cxcompiledatabase.h"
#include "cxfilewriter.h"
#include "cxfuzzymatcher.h"
#include "cxindentstyle.h"
#include "cxlineassembler.h"
#include "cxlist.h"
#include "cxnativepath.h"
#include "cxproject.h"
#include "cxprojectpaths.h"
#include "cxprojectsettings.h"
#include "cxshellwords.h"
#include "cxtoollineparser.h"
#include "testfilesizelimit.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {
// Each call makes a new shared string, so two calls with equal text give different pointers.
// fileRecords() relies on this to show that a lookup compares the text of a path and not its
// address.
std::shared_ptr<QByteArray> bytes(const QByteArray &text)
{
    return std::make_shared<QByteArray>(text);
}

// A file that cannot be opened reads as empty, just like an empty file. fileWriter() uses this for
// its deleted file, where it expects no bytes; a test that must tell the two apart has to check
// for existence itself.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The check macros expand to a plain return, so this helper has to be void. A failure marks the
// running test as failed but only leaves the helper; the calling test goes on.
void writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // Truncating writes into the existing file and does not make a new one, so the permissions and
    // hard links of a file that is already there survive. The file writer tests depend on that
    // when they change a file behind the writer's back.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}
} // namespace

class ModelTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots through the meta-object and runs them in the order of declaration.
    // A slot ending in _data is not run as a test of its own; it is called to fill the table for
    // the slot with the rest of its name.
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
    void insideTheProject_data();
    void insideTheProject();
    void fileWriter_data();
    void fileWriter();
    void fileWriterKeepsTheOwner();
    void fileWriterLeavesTheFileOnAFailedWrite();
    void buildDirectories();
    void fuzzyRanking_data();
    void fuzzyRanking();
    void indentStyleOfAFile_data();
    void indentStyleOfAFile();
    void editorConfigGlobs_data();
    void editorConfigGlobs();
    void compileDatabaseIncludeDirectories();
    void shellWords_data();
    void shellWords();
    void readSettings_data();
    void readSettings();
    void settingsRoundTrip();
    void writeKeepsWhatItDoesNotUse_data();
    void writeKeepsWhatItDoesNotUse();
    void invalidSettingsFileIsNeverReplaced_data();
    void invalidSettingsFileIsNeverReplaced();
    void nativePathsRoundTrip_data();
    void nativePathsRoundTrip();
    void toolLines_data();
    void toolLines();
};

// The rows probe both edges of a list of three elements, indexes 0 to 2, and then the two extremes
// of int, where arithmetic on the index before the range check could overflow.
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

// The elements go straight into the public vector, so the outcome depends on at() alone. The
// stored values are positive, which leaves -1 free to mean that no element is expected.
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
        // Comparing addresses shows that at() hands out the list's own element. With a copy, the
        // value check above would still pass, but a change made through the result would not reach
        // the list.
        QCOMPARE(element.get(), list.vector[static_cast<size_t>(index)].get());
    }
}

// One call both sets and clears: a line without a breakpoint gains one, a line that has one loses
// it.
void ModelTest::toggleBreakpoints()
{
    CXFile file;
    file.toggleBreakpointAtLine(3);
    file.toggleBreakpointAtLine(7);
    QCOMPARE(file.breakpoints.size(), 2);
    // The line number is stored twice, as the key in the container and inside the breakpoint, and
    // the two have to agree.
    QCOMPARE(file.breakpoints.value(7)->line, 7);

    file.toggleBreakpointAtLine(3);
    QCOMPARE(file.breakpoints.size(), 1);
    QVERIFY(!file.breakpoints.contains(3));

    // Lines are not range-checked.
    file.toggleBreakpointAtLine(0);
    file.toggleBreakpointAtLine(-4);
    // The three are 7, left from above, and the new 0 and -4.
    QCOMPARE(file.breakpoints.size(), 3);
    QCOMPARE(file.breakpoints.value(-4)->line, -4);
}

void ModelTest::fileRecords()
{
    CXProject project(bytes("demo"), bytes("/p"));
    // A new project may hold a null pointer or an empty string here, and both mean that no
    // executable is set. Code that reads the member has to allow for null.
    QVERIFY(!project.executablePath || project.executablePath->isEmpty());
    QVERIFY(!project.fileAtPath(bytes("./a.cpp")));
    QVERIFY(!project.fileAtPath(nullptr));
    QVERIFY(!project.makeFileWithPath(nullptr));
    // The failed lookups and the null paths above must not have left a record behind: looking up a
    // path does not create one.
    QVERIFY(project.files.isEmpty());

    auto path = bytes("./a.cpp");
    auto file = project.makeFileWithPath(path);
    QVERIFY(file);
    QCOMPARE(file->path.get(), path.get()); // the same string, not a copy
    file->toggleBreakpointAtLine(4);
    // This path is a new string with the same text as the stored one, so the lookup has to go by
    // content.
    QCOMPARE(project.fileAtPath(bytes("./a.cpp")).get(), file.get());

    // Paths are exact text: the absolute form of the same file is another key.
    QVERIFY(!project.fileAtPath(bytes("/p/a.cpp")));

    // Making a record under a stored path replaces it with its breakpoints.
    auto replacement = project.makeFileWithPath(bytes("./a.cpp"));
    // The old record lives on through the local pointer, but the project no longer refers to it.
    // Anyone who keeps such a pointer across makeFileWithPath() would be toggling breakpoints on a
    // detached record.
    QVERIFY(replacement.get() != file.get());
    QCOMPARE(project.files.size(), 1);
    QVERIFY(project.fileAtPath(bytes("./a.cpp"))->breakpoints.isEmpty());
}

// Clearing breakpoints empties the file records but does not drop them, so pointers to records
// stay part of the project.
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

// A breakpoint and an executable path are set before writing, so the exact comparison also proves
// that neither reaches the project file. It fixes the layout too: four spaces of indentation and a
// final line end.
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
    // A null byte array compares equal to an empty one, so this row covers a name without any
    // bytes; the member is still written, with an empty string.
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

    // The filler values differ from anything the file can supply. If deserialize() left a member
    // untouched, the comparisons below would show it.
    CXProject read(bytes("NOT INITIALIZED"), bytes("NOT INITIALIZED"));
    read.deserialize(bytes(path.toUtf8()));
    QCOMPARE(*read.name, name);
    // The directory is not stored in the file, which holds just the name. It has to be derived
    // from the path that was opened.
    QCOMPARE(*read.directoryPath, QDir(dir.path()).absolutePath().toUtf8());
    QVERIFY(read.files.isEmpty());
}

// The exists column is needed because an empty file and a missing file have the same content here,
// and both cases must be covered.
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

// Whatever is wrong with the file, the outcome is the same: an empty name that is not a null
// pointer, and a directory taken from the path. Code after a failed read can therefore dereference
// both members.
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
    // Checked first because the next line dereferences the pointer.
    QVERIFY(project.name);
    QCOMPARE(*project.name, QByteArray());
    QCOMPARE(*project.directoryPath, QDir(dir.path()).absolutePath().toUtf8());
}

// The old text is longer than the new one, so writing over it without cutting it off would leave a
// tail. The extra member is lost on purpose of this format: the project file is written whole from
// the object, whereas CXProjectSettings::write() carries unknown members along.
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
    // A hard link shares the old file's data. If serialize() wrote in place, the new bytes would
    // show through this second name as well.
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);

    CXProject(bytes("New"), bytes(dir.path().toUtf8())).serialize(bytes(path.toUtf8()));
    QCOMPARE(readAll(path), QByteArray("{\n    \"name\": \"New\"\n}\n"));
    QCOMPARE(readAll(link), old);
    // The two entries are the project file and the link. Hidden files are counted, so a temporary
    // file left after the rename would make three.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// The missing parent folder is not created for the caller, and the project in memory keeps its
// name after the write that could not happen.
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
    // Only the folder changes its name; the file inside keeps its bytes. A directory remembered in
    // the file would now be out of date, so the last check expects the folder the file was opened
    // from.
    QVERIFY(QDir(dir.path()).rename("first", "second"));

    CXProject project(bytes("NOT INITIALIZED"), bytes("NOT INITIALIZED"));
    project.deserialize(bytes(dir.filePath("second/CorvexEditProject.cxproject").toUtf8()));
    QCOMPARE(*project.name, QByteArray("Demo"));
    QCOMPARE(*project.directoryPath, dir.filePath("second").toUtf8());
}

// A maximum of 0 means that lines are not cut. The pending column is the text after the last line
// end, which the assembler keeps until more bytes arrive.
void ModelTest::lineAssembler_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("pending");

    QTest::newRow("one chunk") << QList<QByteArray>{"a\nb\n"} << 0 << QStringList{"a", "b"}
                               << QString();
    // The first chunk completes no line. The second one finishes "abc" and leaves "d" waiting.
    QTest::newRow("split line") << QList<QByteArray>{"ab", "c\nd"} << 0 << QStringList{"abc"}
                                << QString("d");
    // When the first chunk ends, its carriage return may be text or half of a line end. It has to
    // be held back until the next byte decides, or "x" would come out with a stray character.
    QTest::newRow("crlf split between chunks")
        << QList<QByteArray>{"x\r", "\ny\r\n"} << 0 << QStringList{"x", "y"} << QString();
    QTest::newRow("empty lines") << QList<QByteArray>{"\n\n"} << 0 << QStringList{"", ""}
                                 << QString();
    // The two bytes form one character, é. Decoding chunk by chunk would turn each half into a
    // replacement character, so bytes have to be joined before they are decoded.
    QTest::newRow("utf-8 split between chunks")
        << QList<QByteArray>{"\xC3", "\xA9\n"} << 0 << QStringList{QString::fromUtf8("\xC3\xA9")}
        << QString();
    // With a maximum of 3, the first chunk yields "abc" and "def" at once, without waiting for a
    // line end. The rest, "g", is joined by the "h" of the next chunk.
    QTest::newRow("long line is cut")
        << QList<QByteArray>{"abcdefg", "h"} << 3 << QStringList{"abc", "def"} << QString("gh");
    // The line end arrives just after a piece that is exactly full. It ends "cd" and must not add
    // an empty third line.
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
    // Each call returns the lines that its chunk completed, so appending the results in order
    // gives the whole output up to the last line end.
    for (const QByteArray &chunk : chunks)
        seen << assembler.appendBytes(chunk);
    QCOMPARE(seen, lines);
    // The order of these calls matters: pendingLine() only looks, while takePendingLine() returns
    // the same text and clears it. Swapped, the first check would find nothing left.
    QCOMPARE(assembler.pendingLine(), pending);
    QCOMPARE(assembler.takePendingLine(), pending);
    QVERIFY(!assembler.hasPendingLine());
}

// The test creates none of these project folders, so the results follow from the text of the
// paths: below the project a path is shown relative to it, elsewhere it is shown in full.
void ModelTest::displayPath_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");

    QTest::newRow("inside") << "/src/demo"
                            << "/src/demo/node/impl.h"
                            << "node/impl.h";
    // A relative path is taken as starting at the project, and its "a/.." is folded away before it
    // is shown.
    QTest::newRow("relative") << "/src/demo"
                              << "./a/../b.cpp"
                              << "b.cpp";
    QTest::newRow("outside") << "/src/demo"
                             << "/usr/include/c++/12/vector"
                             << "/usr/include/c++/12/vector";
    // "/src/demo" is a plain text prefix of "/src/demo2", so the comparison has to end at a slash
    // or this file would seem to belong to the project.
    QTest::newRow("sibling with the same prefix") << "/src/demo"
                                                  << "/src/demo2/x.cpp"
                                                  << "/src/demo2/x.cpp";
    // The path starts with the project folder but leaves it again. It has to be cleaned up before
    // the test for being inside, and the cleaned form is what is shown.
    QTest::newRow("escapes by ..") << "/src/demo"
                                   << "/src/demo/../other/x.cpp"
                                   << "/src/other/x.cpp";
    // Made relative, the project folder would have no name left to show, so it keeps its full
    // path.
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

// The folder name is "cmake-build-" plus the build type in lower case. A folder counts as a build
// directory by either of two signs, and each is tried alone.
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
    // "out" has no telling name and is recognised by this file; the file may be empty, since its
    // presence is enough. "cmake-build-release" holds nothing and is recognised by its name.
    writeAll(dir.filePath("out/CMakeCache.txt"), "");
    QVERIFY(CXProjectPaths::isBuildDirectory(dir.filePath("cmake-build-release")));
    QVERIFY(CXProjectPaths::isBuildDirectory(dir.filePath("out")));
    // A source folder that happens to be called build is not one.
    QVERIFY(!CXProjectPaths::isBuildDirectory(dir.filePath("build")));
}

// In every row with two candidates and a pattern, the worse one is listed first, so a matcher that
// merely kept the input order would fail. The rows balance against each other: raising one bonus
// to satisfy one of them can break another, so run them all after a change to the scoring.
void ModelTest::fuzzyRanking_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QStringList>("ranked");

    QTest::newRow("letters in a row beat scattered ones")
        << "shape" << QStringList{"src/s_h_a_p_e.cpp", "src/shape.h"}
        << QStringList{"src/shape.h", "src/s_h_a_p_e.cpp"};
    // In "html" the letters m and l stand side by side, yet two letters that each start a word, in
    // "main_loop", have to count for more than that.
    QTest::newRow("word starts beat the middle of words")
        << "ml" << QStringList{"src/html.cpp", "src/main_loop.cpp"}
        << QStringList{"src/main_loop.cpp", "src/html.cpp"};
    // "upmost" holds p and m in a row; in "ProjectModel" they are apart, but both capitals start a
    // word.
    QTest::newRow("capitals start words")
        << "pm" << QStringList{"src/upmost.h", "src/ProjectModel.h"}
        << QStringList{"src/ProjectModel.h", "src/upmost.h"};
    QTest::newRow("the file name beats its folders")
        << "view" << QStringList{"view/a.cpp", "src/view.cpp"}
        << QStringList{"src/view.cpp", "view/a.cpp"};
    // "node" fills a whole folder name and is the whole base name in the second path, while in
    // "nodebuilder" it is only a beginning. The longer path must not cost more than that gains.
    QTest::newRow("a whole path part beats the start of a longer one")
        << "nodeh" << QStringList{"src/nodebuilder.h", "include/yaml-cpp/node/node.h"}
        << QStringList{"include/yaml-cpp/node/node.h", "src/nodebuilder.h"};
    // Here the match is spread over a folder and a file name, "util" and "str", and still beats
    // seven letters in a row inside one longer name.
    QTest::newRow("a whole folder and file name beat a longer file name")
        << "utilstr" << QStringList{"src/utilstring.cpp", "util/str.h"}
        << QStringList{"util/str.h", "src/utilstring.cpp"};
    // This row sets the limit for the two before it: filling the folder "view" completely is worth
    // less than matching the start of the file name "viewer".
    QTest::newRow("a whole part still loses to letters in the file name")
        << "view" << QStringList{"view/main.cpp", "src/viewer.cpp"}
        << QStringList{"src/viewer.cpp", "view/main.cpp"};
    QTest::newRow("case is ignored")
        << "SH" << QStringList{"x/shape.h"} << QStringList{"x/shape.h"};
    // A candidate that lacks the letters in the right order is left out of the result, not ranked
    // last.
    QTest::newRow("no subsequence, no row") << "zq" << QStringList{"a/b.cpp"} << QStringList{};
    QTest::newRow("empty pattern keeps the order")
        << "" << QStringList{"b.cpp", "a.cpp"} << QStringList{"b.cpp", "a.cpp"};
}

void ModelTest::fuzzyRanking()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, candidates);
    QFETCH(QStringList, ranked);
    // The limit of 10 is above the number of candidates in each row, so it cuts nothing off here.
    QCOMPARE(CXFuzzyMatcher::rank(pattern, candidates, 10), ranked);
}

void ModelTest::indentStyleOfAFile_data()
{
    // Files of the project ("path" then its text), the file asked about and its text, and
    // the style: tabs or spaces, level, tab width and where it came from.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("usesTabs");
    QTest::addColumn<int>("indentWidth");
    QTest::addColumn<int>("tabWidth");
    QTest::addColumn<int>("source");

    const int editorConfig = int(CXIndentStyle::Source::EditorConfig);
    const int clangFormat = int(CXIndentStyle::Source::ClangFormat);
    const int fromText = int(CXIndentStyle::Source::Text);
    const int byDefault = int(CXIndentStyle::Source::Default);
    // Indented by four spaces, a width that most rows with a settings file contradict. That makes
    // it visible whether the settings or the text decided.
    const QString fourSpaces = "int f() {\n    if (x) {\n        y();\n    }\n}\n";

    // Text without any indentation gives no hint, so the defaults apply: spaces, a level of 4 and
    // a tab width of 3.
    QTest::newRow("nothing to go by") << QStringList{} << "src/a.cpp"
                                      << "int x;\n"
                                      << false << 4 << 3 << byDefault;
    QTest::newRow("the text in spaces")
        << QStringList{} << "src/a.cpp" << fourSpaces << false << 4 << 3 << fromText;
    // Tabs in the text say nothing about their width, so the tab width stays at the default 3 and
    // the level is one tab, also 3.
    QTest::newRow("the text in tabs") << QStringList{} << "src/a.cpp"
                                      << "int f() {\n\tif (x) {\n\t\ty();\n\t}\n}\n"
                                      << true << 3 << 3 << fromText;
    // The comment's lines start with one space, and there are more of them than code lines.
    // Counted as indentation they would suggest a level of 1; leaving them out, the single line "
    // g();" gives 2.
    QTest::newRow("block comment lines are no indentation")
        << QStringList{} << "a.cpp"
        << "/*\n * one\n * two\n * three\n */\nvoid f() {\n  g();\n}\n"
        << false << 2 << 3 << fromText;
    // The file names a base style and no widths, so the level of 2 and the tab width of 8 are
    // LLVM's own values, and they win over the four spaces in the text.
    QTest::newRow("clang-format on the style's defaults")
        << QStringList{".clang-format", "BasedOnStyle: LLVM\n"} << "src/a.cpp" << fourSpaces
        << false << 2 << 8 << clangFormat;
    // Three traps in one file: the first section is for JavaScript, so its 8 must not count; the
    // IndentWidth of 9 is nested under BraceWrapping and is no top-level key; and the level itself
    // is not given, so WebKit's 4 applies. UseTab and TabWidth come from the Cpp section.
    QTest::newRow("clang-format with its own widths and tabs")
        << QStringList{".clang-format",
                       "---\nLanguage: JavaScript\nIndentWidth: 8\n---\nLanguage: Cpp\n"
                       "BasedOnStyle: WebKit\nUseTab: ForIndentation\nTabWidth: 4\n"
                       "BraceWrapping:\n  IndentWidth: 9\n...\n"}
        << "src/a.cpp" << fourSpaces << true << 4 << 4 << clangFormat;
    // The nearer file sets the level to 5 and asks for its parent, which adds the tab width of 6.
    // The parent's level of 3 is overridden.
    QTest::newRow("the nearest clang-format, inheriting from its parent")
        << QStringList{".clang-format", "IndentWidth: 3\nTabWidth: 6\n", "src/.clang-format",
                       "BasedOnStyle: InheritParentConfig\nIndentWidth: 5\n"}
        << "src/a.cpp" << fourSpaces << false << 5 << 6 << clangFormat;
    // Without a base style or a TabWidth, the tab width falls back to 8 and not to the 3 used when
    // there is no settings file.
    QTest::newRow("_clang-format counts too")
        << QStringList{"_clang-format", "IndentWidth: 6\n"} << "a.cpp" << fourSpaces << false << 6
        << 8 << clangFormat;
    QTest::newRow("editorconfig before clang-format")
        << QStringList{".clang-format", "IndentWidth: 2\n", ".editorconfig",
                       "root = true\n[*]\nindent_style = space\nindent_size = 4\n"
                       "[*.{cpp,h}]\nindent_style = tab\ntab_width = 8\n"}
        << "src/a.cpp" << fourSpaces << true << 4 << 8 << editorConfig;
    QTest::newRow("editorconfig: the nearer file wins, the root stops the search")
        << QStringList{".editorconfig", "root = true\n[*]\nindent_size = 3\n", "src/.editorconfig",
                       "# the library's own\n[lib/**.cpp]\nindent_size = 6\n"
                       "indent_style = space\n"}
        << "src/lib/x/a.cpp" << fourSpaces << false << 6 << 6 << editorConfig;
    // The word "tab" as a size means one tab, so the level is read from tab_width, here 5.
    QTest::newRow("editorconfig indent_size = tab")
        << QStringList{".editorconfig",
                       "[*]\nindent_style = tab\nindent_size = tab\ntab_width = 5\n"}
        << "a.cpp" << fourSpaces << true << 5 << 5 << editorConfig;
    // The file settles spaces but gives no size, so the 4 is measured in the text. The source is
    // still reported as EditorConfig, because it decided the style.
    QTest::newRow("editorconfig style alone takes the level from the text")
        << QStringList{".editorconfig", "[*.cpp]\nindent_style = space\n"} << "a.cpp" << fourSpaces
        << false << 4 << 3 << editorConfig;
    QTest::newRow("editorconfig sections of other files do not apply")
        << QStringList{".editorconfig", "[*.py]\nindent_size = 4\n[Makefile]\nindent_style = tab\n"}
        << "a.cpp"
        << "x;\n"
        << false << 4 << 3 << byDefault;
    // "unset" cancels the size given by the earlier section. The default level happens to be 4 as
    // well, so it is the source column that shows the setting was dropped.
    QTest::newRow("editorconfig unset")
        << QStringList{".editorconfig", "[*]\nindent_size = 4\n[*.cpp]\nindent_size = unset\n"}
        << "a.cpp"
        << "x;\n"
        << false << 4 << 3 << byDefault;
}

void ModelTest::indentStyleOfAFile()
{
    QFETCH(QStringList, files);
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(bool, usesTabs);
    QFETCH(int, indentWidth);
    QFETCH(int, tabWidth);
    QFETCH(int, source);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A root above the project's settings: nothing above the folder may count.
    writeAll(dir.filePath(".editorconfig"), "root = true\n");
    // This one path creates all the folders that the rows put files into.
    QVERIFY(QDir(dir.path()).mkpath("project/src/lib/x"));
    const QString project = dir.filePath("project");
    // The list holds pairs, a path and then its text, so the loop takes two steps at a time.
    for (int i = 0; i + 1 < files.size(); i += 2)
        writeAll(project + '/' + files.at(i), files.at(i + 1).toUtf8());
    const QString path = project + '/' + file;
    // The file is written as well as passed as text, so the path exists on disk when forFile()
    // looks for settings from its folder upwards.
    writeAll(path, text.toUtf8());

    const CXIndentStyle style = CXIndentStyle::forFile(path, text);
    // The source is compared first, since a wrong source explains wrong widths; the failure then
    // names the cause and not a symptom.
    QCOMPARE(int(style.source), source);
    QCOMPARE(style.usesTabs, usesTabs);
    QCOMPARE(style.indentWidth, indentWidth);
    QCOMPARE(style.tabWidth, tabWidth);
}

// Paths are relative to the folder that holds the .editorconfig file. A pattern without a slash
// may match in any folder below it, while a pattern with a slash is tied to that folder.
void ModelTest::editorConfigGlobs_data()
{
    QTest::addColumn<QString>("glob");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("matches");

    QTest::newRow("star, any folder") << "*"
                                      << "src/a/b.cpp" << true;
    QTest::newRow("extension") << "*.cpp"
                               << "src/b.cpp" << true;
    QTest::newRow("other extension") << "*.cpp"
                                     << "src/b.cpp.txt" << false;
    QTest::newRow("alternatives") << "*.{cpp,h}"
                                  << "x/y.h" << true;
    QTest::newRow("alternatives, none") << "*.{cpp,h}"
                                        << "x/y.hpp" << false;
    QTest::newRow("a name") << "Makefile"
                            << "sub/Makefile" << true;
    QTest::newRow("a path is from the folder") << "src/*.c"
                                               << "src/a.c" << true;
    QTest::newRow("a path is from the folder, not deeper") << "src/*.c"
                                                           << "x/src/a.c" << false;
    // One star stops at a slash, so the extra folder x is not crossed; the next row shows that two
    // stars do cross it.
    QTest::newRow("star stays in a folder") << "src/*.c"
                                            << "src/x/a.c" << false;
    QTest::newRow("two stars cross folders") << "src/**.c"
                                             << "src/x/y/a.c" << true;
    // A leading slash adds no folder of its own; it only ties a plain name to the top folder, as
    // the next row confirms.
    QTest::newRow("leading slash") << "/a.c"
                                   << "a.c" << true;
    QTest::newRow("leading slash, not deeper") << "/a.c"
                                               << "b/a.c" << false;
    QTest::newRow("character set") << "[ab].c"
                                   << "b.c" << true;
    QTest::newRow("negated set") << "[!ab].c"
                                 << "b.c" << false;
    QTest::newRow("question mark") << "?.c"
                                   << "x.c" << true;
    // If the pattern is turned into a regular expression, its dot has to be escaped; unescaped, it
    // would match the b.
    QTest::newRow("dots are no wildcard") << "a.c"
                                          << "abc" << false;
    // A list of alternatives needs a comma. Without one the braces are ordinary characters and
    // must appear in the name.
    QTest::newRow("braces without a comma are braces") << "{a}.c"
                                                       << "{a}.c" << true;
}

void ModelTest::editorConfigGlobs()
{
    QFETCH(QString, glob);
    QFETCH(QString, path);
    QFETCH(bool, matches);
    QCOMPARE(CXIndentStyle::editorConfigGlobMatches(glob, path), matches);
}

void ModelTest::compileDatabaseIncludeDirectories()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The temporary folder may be reached through a link. Using its real path throughout keeps the
    // expected lists equal to what is returned, whether or not links are resolved on the way.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    for (const char *folder : {"include", "gen", "quoted dir", "sys", "after", "b", "more"})
        QVERIFY(QDir(root).mkpath(folder));
    // The first entry gives one command string that must be split as a shell would do it, the
    // second a ready list of arguments. The include options come attached, as a separate word,
    // quoted and in their long form. The "-I/nothere" sits inside the quoted value of -DX, so it
    // is part of a macro and must not be taken for an option.
    const QByteArray json =
        QStringLiteral(
            "[{\"directory\": \"%1/b\", \"file\": \"%1/src/a.cpp\",\n"
            "  \"command\": \"/usr/bin/c++ -I%1/include -I ../gen -iquote '%1/quoted dir' "
            "-isystem %1/sys -idirafter%1/after -DX=\\\"-I/nothere\\\" -o a.o -c %1/src/a.cpp\"},\n"
            " {\"directory\": \"%1/b\", \"file\": \"../src/b.cpp\",\n"
            "  \"arguments\": [\"c++\", \"--include-directory=%1/more\", \"-I%1/include\", \"-c\", "
            "\"../src/b.cpp\"]}]")
            .arg(root)
            .toUtf8();
    const CXCompileDatabase database = CXCompileDatabase::parse(json);
    // The directories come in the order of the command. "../gen" is relative to the entry's
    // directory, b, and so becomes gen beside it.
    QCOMPARE(database.includeDirectoriesOf(root + "/src/a.cpp"),
             QStringList({root + "/include", root + "/gen", root + "/quoted dir", root + "/sys",
                          root + "/after"}));
    // The entry names its file as "../src/b.cpp" from the folder b, yet it has to be found under
    // the absolute path.
    QCOMPARE(database.includeDirectoriesOf(root + "/src/b.cpp"),
             QStringList({root + "/more", root + "/include"}));
    // A header has no entry: every directory, the most used first.
    QCOMPARE(database.includeDirectoriesOf(root + "/src/a.h").first(), root + "/include");
    // The six are include, gen, quoted dir, sys, after and more. Both entries name include, which
    // puts it first but counts it once.
    QCOMPARE(database.includeDirectoriesOf(root + "/src/a.h").size(), 6);
    // Not a database: nothing, and nothing breaks.
    QVERIFY(CXCompileDatabase::parse("{ broken").includeDirectoriesOf(root + "/a.cpp").isEmpty());
    QString problem;
    // read() is given a folder and looks for the database inside it. There is none in b, so the
    // result is empty and the problem text names the file that was expected.
    QVERIFY(!CXCompileDatabase::read(root + "/b", &problem));
    QVERIFY(problem.contains("compile_commands.json"));
}

void ModelTest::shellWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("error"); // empty: the text splits

    // Shortens the rows: the error defaults to empty, which marks text that splits. A row with an
    // error gives no words, because none are compared then.
    auto row = [](const char *name, const char *text, const QStringList &words,
                  const char *error = "") {
        QTest::newRow(name) << QString::fromUtf8(text) << words << QString::fromUtf8(error);
    };
    row("empty", "", {});
    row("only blanks", " \t\n ", {});
    row("blanks separate", "  -DA=1\t-DB=2 \n x ", {"-DA=1", "-DB=2", "x"});
    row("single quotes keep blanks", "--flag 'two words'", {"--flag", "two words"});
    row("single quotes keep everything", "'a \\ \" $HOME'", {"a \\ \" $HOME"});
    row("double quotes keep blanks", "\"two words\" x", {"two words", "x"});
    // Inside double quotes a backslash escapes only the double quote, the backslash, the dollar
    // sign and the backtick. The next row shows the other side: before an n it stays, and both
    // characters are kept.
    row("double quotes escape four", "\"\\\" \\\\ \\$ \\`\"", {"\" \\ $ `"});
    row("double quotes keep other backslashes", "\"a\\nb\"", {"a\\nb"});
    row("backslash escapes a blank", "two\\ words", {"two words"});
    row("backslash escapes a quote", "it\\'s", {"it's"});
    // Quotes do not end a word; a blank outside them does. The three parts 'a b', "c d" and e
    // therefore join to a single word.
    row("quotes join with text", "-DNAME='a b'\"c d\"e", {"-DNAME=a bc de"});
    // An empty pair of quotes still makes a word, so the splitter has to remember that a word was
    // begun and cannot go by its length.
    row("empty quotes are a word", "'' \"\" x", {"", "", "x"});
    // A backslash before a line end removes both, outside quotes as well as inside double quotes.
    row("backslash and line end join lines", "a\\\nb \"c\\\nd\"", {"ab", "cd"});
    row("nothing is expanded", "$HOME ~ * `ls`", {"$HOME", "~", "*", "`ls`"});
    row("not closed single quote", "--flag 'two", {}, "a single quote is not closed");
    // The last quote is escaped and so belongs to the text, which leaves the opening quote without
    // a partner.
    row("not closed double quote", "\"two \\\"", {}, "a double quote is not closed");
    row("trailing backslash", "x \\", {}, "the text ends in a backslash");
    row("unicode", "'r\u00e9sum\u00e9 \u2603'", {QString::fromUtf8("r\u00e9sum\u00e9 \u2603")});
}

void ModelTest::shellWords()
{
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QFETCH(QString, error);

    QString reason;
    const std::optional<QStringList> split = CXShellWords::split(text, &reason);
    // The result and the reason exclude each other: a value exists exactly when there is no error
    // text. An empty list of words is a success, as for text made of blanks.
    QCOMPARE(split.has_value(), error.isEmpty());
    QCOMPARE(reason, error);
    // An optional without a value must not be dereferenced, and in the error rows there is nothing
    // to compare.
    if (split)
        QCOMPARE(*split, words);
}

namespace {
// Joins nine settings with bars in a fixed order, so readSettings() and settingsRoundTrip() can
// compare them all at once. Adding, removing or moving a field here changes the expected text in
// both tests.
QString describe(const CXProjectSettings &settings)
{
    QStringList environment;
    const QMap<QString, QString> variables = settings.runEnvironment();
    // A QMap is walked in the order of its keys, which makes the text repeatable: B comes before
    // NAME however the variables were entered.
    for (auto variable = variables.cbegin(); variable != variables.cend(); ++variable)
        environment << variable.key() + "=" + variable.value();
    // These switches have three states. Unset must stay apart from off, since a user who turned
    // something off has made a choice that the default may not override.
    const auto onOff = [](const std::optional<bool> &value) {
        return value ? QString(*value ? "on" : "off") : QString("default");
    };
    return QStringList{
        settings.buildType(),       settings.cmakeArguments(),      settings.runTarget(),
        settings.runArguments(),    settings.runWorkingDirectory(), environment.join(","),
        onOff(settings.useNinja()), onOff(settings.useCcache()),    settings.distccHosts()}
        .join("|");
}
} // namespace

void ModelTest::readSettings_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("read");    // describe() of what was read
    QTest::addColumn<QString>("problem"); // a part of the problem text; empty: none

    // Nine fields with an empty one between neighbouring bars: the build type is Debug, the two
    // switches are unset and the rest is empty. A missing, empty or blank file gives this without
    // a problem; broken JSON gives it with one.
    const QString defaults = "Debug||||||default|default|";
    QTest::newRow("missing") << false << QByteArray() << defaults << "";
    QTest::newRow("empty") << true << QByteArray() << defaults << "";
    QTest::newRow("only blanks") << true << QByteArray(" \n") << defaults << "";
    QTest::newRow("not JSON") << true << QByteArray("{\"buildType\": ") << defaults
                              << "holds no JSON object";
    QTest::newRow("an array") << true << QByteArray("[1, 2]") << defaults
                              << "the top level is not an object";
    // Covers every field. The variable B has an empty value and still has to appear, as "B=".
    QTest::newRow("everything")
        << true
        << QByteArray("{\"buildType\": \"Release\", \"cmakeArguments\": \"-DFOO_BUILD_TESTS=ON\", "
                      "\"runTarget\": \"tool\", \"runArguments\": \"--flag 'two words'\", "
                      "\"runWorkingDirectory\": \"/abs/dir\", \"runEnvironment\": {\"NAME\": "
                      "\"value\", \"B\": \"\"}, \"useNinja\": false, \"useCcache\": true, "
                      "\"distccHosts\": \"127.0.0.1:3632/4\"}")
        << "Release|-DFOO_BUILD_TESTS=ON|tool|--flag 'two words'|/abs/dir|B=,NAME=value|off|on|"
           "127.0.0.1:3632/4"
        << "";
    // The build type is matched without regard to case and stored in its usual spelling.
    QTest::newRow("build type in another case")
        << true << QByteArray("{\"buildType\": \"relwithdebinfo\"}")
        << "RelWithDebInfo||||||default|default|"
        << "";
    // A value that cannot be used falls back to its own default and does not spoil the rest:
    // runTarget is kept. The problem text lists the four rejected members.
    QTest::newRow("wrong types")
        << true
        << QByteArray("{\"buildType\": \"Fast\", \"cmakeArguments\": 3, \"useNinja\": \"yes\", "
                      "\"runEnvironment\": {\"A\": 1}, \"runTarget\": \"kept\"}")
        << "Debug||kept||||default|default|"
        << "buildType, cmakeArguments, runEnvironment, useNinja could not be used";
    QTest::newRow("environment that is no object")
        << true << QByteArray("{\"runEnvironment\": \"A=1\"}") << defaults
        << "runEnvironment could not be used";
    // Read as the file it is: a FIFO is never waited on, a huge file never read whole.
    QTest::newRow("a FIFO") << true << QByteArray("fifo") << defaults
                            << "could not be read (it is not a regular file";
    // The number in the message is taken from the same constant as the limit, so the row follows a
    // change of the limit.
    QTest::newRow("far too large")
        << true << QByteArray("large") << defaults
        << QStringLiteral("could not be read (it is larger than %1 bytes)")
               .arg(CXProjectSettings::maximumFileSize);
    QTest::newRow("unknown members are ignored")
        << true << QByteArray("{\"futureSetting\": [1], \"runArguments\": \"-v\"}")
        << "Debug|||-v|||default|default|"
        << "";
}

void ModelTest::readSettings()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(QString, read);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QString path = dir.filePath("CorvexEditProject.cxproject.user");
    // Two content words stand for files that a row cannot hold. Opening a FIFO without a writer
    // would normally block, so a reader that does not check the kind of file hangs here. The large
    // file is valid JSON, 9 bytes above the limit because of the text around the filler, so its
    // size is the one reason to refuse it.
    if (content == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (content == "large")
        writeAll(path,
                 "{\"a\": \"" + QByteArray(int(CXProjectSettings::maximumFileSize), 'x') + "\"}");
    else if (exists)
        writeAll(path, content);
    // Starts with text so that the check below proves read() clears the problem when all is well,
    // and does not merely leave it alone.
    QString reported = "unchanged";
    const CXProjectSettings settings = CXProjectSettings::read(path, &reported);
    // The settings are compared even when a problem is reported, as read() returns usable values
    // in either case.
    QCOMPARE(describe(settings), read);
    if (problem.isEmpty()) {
        QCOMPARE(reported, QString());
    } else {
        QVERIFY2(reported.contains(problem), qPrintable(reported));
        // The message has to name the file, so that a user knows which one to correct.
        QVERIFY2(reported.contains("CorvexEditProject.cxproject.user"), qPrintable(reported));
    }
}

void ModelTest::settingsRoundTrip()
{
    QTemporaryDir dir;
    // The settings lie beside the project file, under its full name with ".user" added.
    QCOMPARE(CXProjectSettings::filePathFor(dir.filePath("CorvexEditProject.cxproject")),
             dir.filePath("CorvexEditProject.cxproject.user"));
    const QString path = dir.filePath("settings.user");

    CXProjectSettings settings;
    // The lower-case name is accepted and stored as MinSizeRel. The unknown name after it must
    // leave that value in place and not reset it to the default.
    settings.setBuildType("minsizerel");
    settings.setBuildType("Nonsense"); // ignored
    settings.setCMakeArguments("-DX='a b'");
    settings.setRunTarget("tool");
    settings.setRunArguments("\"q\" \\x");
    settings.setRunWorkingDirectory("/w d");
    settings.setRunEnvironment({{"K", "v v"}, {"EMPTY", ""}});
    settings.setUseNinja(false);
    settings.setUseCcache(true);
    settings.setDistccHosts("a/2 b/3");
    QString error;
    QVERIFY2(settings.write(path, &error), qPrintable(error));
    QString problem;
    const CXProjectSettings back = CXProjectSettings::read(path, &problem);
    QCOMPARE(problem, QString());
    QVERIFY(back == settings);
    // The equality above depends on how the settings compare themselves. This second check goes
    // through the getters, so a field left out of that comparison would still be noticed.
    QCOMPARE(describe(back), QString("MinSizeRel|-DX='a b'|tool|\"q\" \\x|/w d|EMPTY=,K=v v|off|on|"
                                     "a/2 b/3"));

    // Defaults that were never in the file are not written.
    QVERIFY(CXProjectSettings().write(path, &error));
    // The path still held the full set written above, yet an empty object comes out. What is
    // carried over in a write comes from the object's own read, and this fresh object has read
    // nothing.
    QCOMPARE(QJsonDocument::fromJson(readAll(path)).object(), QJsonObject());
}

// The expected text has its members in alphabetical order, because QJsonObject keeps its keys
// sorted whatever their order in the file was.
void ModelTest::writeKeepsWhatItDoesNotUse_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("changeTarget");
    QTest::addColumn<QByteArray>("written"); // compact JSON

    QTest::newRow("unknown members kept")
        << QByteArray("{\"future\": {\"x\": [1, true]}, \"runTarget\": \"a\"}") << true
        << QByteArray("{\"future\":{\"x\":[1,true]},\"runTarget\":\"b\"}");
    // Neither value can be used, but neither was set by the user since the read, so both are
    // written back as they were found. The next row changes one of them and just that one is
    // replaced.
    QTest::newRow("a wrong value stays until it is changed")
        << QByteArray("{\"useNinja\": \"yes\", \"runTarget\": 7}") << false
        << QByteArray("{\"runTarget\":7,\"useNinja\":\"yes\"}");
    QTest::newRow("a wrong value is replaced when changed")
        << QByteArray("{\"useNinja\": \"yes\", \"runTarget\": 7}") << true
        << QByteArray("{\"runTarget\":\"b\",\"useNinja\":\"yes\"}");
    // Both members are written again because the file had them, even though Debug is also the
    // default. Compare settingsRoundTrip(), where defaults that no file mentioned are left out.
    QTest::newRow("an unchanged default read from the file stays")
        << QByteArray("{\"buildType\": \"Debug\", \"useCcache\": false}") << false
        << QByteArray("{\"buildType\":\"Debug\",\"useCcache\":false}");
}

void ModelTest::writeKeepsWhatItDoesNotUse()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, changeTarget);
    QFETCH(QByteArray, written);

    QTemporaryDir dir;
    const QString path = dir.filePath("CorvexEditProject.cxproject.user");
    writeAll(path, content);
    // These permissions are narrower than a new file usually gets. If the file is replaced by a
    // new one, the permissions have to be carried over, or the group and others could read it
    // afterwards.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    CXProjectSettings settings = CXProjectSettings::read(path);
    if (changeTarget)
        settings.setRunTarget("b");
    QString error;
    QVERIFY2(settings.write(path, &error), qPrintable(error));
    // Parsing the file again and printing it compactly makes the comparison independent of blanks
    // and line ends.
    QCOMPARE(QJsonDocument::fromJson(readAll(path)).toJson(QJsonDocument::Compact), written);
    // The file's permissions stay (the user's flags mirror the owner's).
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(path) & others, QFile::Permissions());
    // The settings file must be alone in the folder, hidden files included, so no temporary file
    // was left by the write.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"CorvexEditProject.cxproject.user"});
}

void ModelTest::invalidSettingsFileIsNeverReplaced_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{\"runTarget\": \"a\",,}");
    QTest::newRow("an array") << QByteArray("[\"runTarget\"]");
}

// A file that does not parse cannot be merged with new values, and replacing it would lose what
// the user typed. So write() refuses, leaves every byte in place and tells the user to correct the
// file.
void ModelTest::invalidSettingsFileIsNeverReplaced()
{
    QFETCH(QByteArray, content);

    QTemporaryDir dir;
    const QString path = dir.filePath("CorvexEditProject.cxproject.user");
    writeAll(path, content);
    CXProjectSettings settings = CXProjectSettings::read(path);
    settings.setRunTarget("b");
    QString error;
    QVERIFY(!settings.write(path, &error));
    QVERIFY2(error.contains("CorvexEditProject.cxproject.user") && error.contains("Correct"),
             qPrintable(error));
    QCOMPARE(readAll(path), content);

    // A settings file that is a directory cannot be read, and is not written either.
    const QString directory = dir.filePath("directory.user");
    QVERIFY(QDir().mkpath(directory));
    QString problem;
    CXProjectSettings unreadable = CXProjectSettings::read(directory, &problem);
    QVERIFY2(problem.contains("could not be read"), qPrintable(problem));
    QVERIFY(!unreadable.write(directory, &error));
    // The refused write must not have removed the directory to make room for a file.
    QVERIFY(QFileInfo(directory).isDir());
}

// The escaped column says whether the bytes are not valid UTF-8 and need special treatment to
// survive in a QString.
void ModelTest::nativePathsRoundTrip_data()
{
    QTest::addColumn<QByteArray>("native");
    QTest::addColumn<bool>("escaped");
    QTest::newRow("ascii") << QByteArray("/p/src/a.cpp") << false;
    QTest::newRow("utf-8") << QByteArray("/p/\xc3\xa4pfel/\xf0\x9f\x98\x80.h") << false;
    // The byte e9 announces a character of three bytes, but a dot follows, so it cannot be
    // decoded.
    QTest::newRow("latin-1 byte") << QByteArray("/p/caf\xe9.cpp") << true;
    // Two bytes of a character of three. They must come back as they were and not as one
    // replacement character.
    QTest::newRow("cut sequence") << QByteArray("/p/\xe2\x82.h") << true;
    // These two bytes are a forbidden longer spelling of a slash. Decoding them as one would turn
    // a file name into a path with another folder level.
    QTest::newRow("overlong slash") << QByteArray("/p/\xc0\xaf.h") << true;
    // Decoded by the bit pattern alone these bytes give U+DC80, a surrogate, which valid UTF-8
    // must not contain. They have to be kept as bytes.
    QTest::newRow("encoded surrogate") << QByteArray("/p/\xed\xb2\x80.h") << true;
    // A valid character comes first, then two bytes that never occur in UTF-8. The escape has to
    // apply to the bad bytes and leave the good character alone.
    QTest::newRow("bytes after a character") << QByteArray("\xc3\xa4\xff\xfe") << true;
}

void ModelTest::nativePathsRoundTrip()
{
    QFETCH(QByteArray, native);
    QFETCH(bool, escaped);
    const QString text = CXNativePath::fromNative(native);
    // Unix file names are plain bytes and need not be UTF-8. If a single byte changed on the way,
    // the path would name another file or none.
    QCOMPARE(CXNativePath::toNative(text), native);
    QCOMPARE(CXNativePath::hasEscapedBytes(text), escaped);
    // For valid UTF-8 the text has to be the ordinary decoding, so these paths compare equal to
    // strings built elsewhere with fromUtf8().
    if (!escaped)
        QCOMPARE(text, QString::fromUtf8(native));
    // Shown as UTF-8 would show it: each kept byte one replacement character.
    QVERIFY(!CXNativePath::hasEscapedBytes(CXNativePath::displayText(text)));
}

namespace {
// The names are the test's own and appear in the first field of the expected text. The switch has
// no default, so a compiler that warns about unhandled enumerators points here when a kind is
// added.
QString kindName(CXToolLine::Kind kind)
{
    switch (kind) {
    case CXToolLine::Kind::Error:
        return QStringLiteral("error");
    case CXToolLine::Kind::Warning:
        return QStringLiteral("warning");
    case CXToolLine::Kind::Note:
        return QStringLiteral("note");
    case CXToolLine::Kind::FatalError:
        return QStringLiteral("fatal error");
    case CXToolLine::Kind::Remark:
        return QStringLiteral("remark");
    case CXToolLine::Kind::Context:
        return QStringLiteral("context");
    case CXToolLine::Kind::IncludedFrom:
        return QStringLiteral("included from");
    case CXToolLine::Kind::FileLine:
        return QStringLiteral("file line");
    case CXToolLine::Kind::FailedAssertion:
        return QStringLiteral("assertion");
    case CXToolLine::Kind::SanitizerFrame:
        return QStringLiteral("sanitizer frame");
    case CXToolLine::Kind::DebuggerFrame:
        return QStringLiteral("lldb frame");
    }
    return QString();
}
} // namespace

// Lines as GCC 12, clang, make, AddressSanitizer, glibc's assert() and lldb-16 print them.
void ModelTest::toolLines_data()
{
    // Column 0 in the expected text means that the line gave none. Typographic quotes are part of
    // the messages and have to pass through unchanged.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected"); // kind|path|line|column|text; empty: points nowhere

    // Compiler messages.
    QTest::newRow("gcc error, blanks in the path")
        << "/tmp/p/my dir/main.cpp:3:20: error: ‘Foo’ was not declared in this scope"
        << "error|/tmp/p/my dir/main.cpp|3|20|‘Foo’ was not declared in this scope";
    QTest::newRow("gcc warning, relative")
        << "b.h:2:23: warning: unused parameter ‘b’ [-Wunused-parameter]"
        << "warning|b.h|2|23|unused parameter ‘b’ [-Wunused-parameter]";
    QTest::newRow("clang note")
        << "/tmp/p/my dir/main.cpp:3:14: note: in instantiation of function template "
           "specialization 'f<int>' requested here"
        << "note|/tmp/p/my dir/main.cpp|3|14|in instantiation of function template "
           "specialization 'f<int>' requested here";
    QTest::newRow("gcc fatal error") << "missing.cpp:1:10: fatal error: nothere.h: No such file "
                                        "or directory"
                                     << "fatal error|missing.cpp|1|10|nothere.h: No such file or "
                                        "directory";
    QTest::newRow("clang fatal error") << "/p/a.cpp:1:10: fatal error: 'nothere.h' file not found"
                                       << "fatal error|/p/a.cpp|1|10|'nothere.h' file not found";
    QTest::newRow("clang remark")
        << "a.cpp:4:5: remark: f inlined into main with (cost=25, threshold=337) [-Rpass=inline]"
        << "remark|a.cpp|4|5|f inlined into main with (cost=25, threshold=337) [-Rpass=inline]";
    // The first colon is part of the file name. Only a colon followed by digits can begin the
    // place, so the path runs on to "b.cpp".
    QTest::newRow("colon in the path") << "/p/a:b.cpp:6:1: error: e"
                                       << "error|/p/a:b.cpp|6|1|e";
    // The message itself contains text that looks like a place with a kind. The first one counts;
    // a search from the right would wrongly land in b.cpp.
    QTest::newRow("a message quoting another place")
        << "/p/a.cpp:3:5: error: static assertion failed: see b.cpp:1:2: note: x"
        << "error|/p/a.cpp|3|5|static assertion failed: see b.cpp:1:2: note: x";
    // There is no word such as "error" after the place, so the line becomes context, and the
    // blanks before its text are dropped.
    QTest::newRow("template context") << "main.cpp:3:15:   required from here"
                                      << "context|main.cpp|3|15|required from here";

    // Lines that only point somewhere.
    QTest::newRow("gcc include chain, first") << "In file included from /tmp/p/my dir/a.h:1,"
                                              << "included from|/tmp/p/my dir/a.h|1|0|";
    // Further lines of the chain begin with blanks and "from" alone, and a comma or a colon may
    // end them. Neither mark is part of the path.
    QTest::newRow("gcc include chain, last") << "                 from main.cpp:1:"
                                             << "included from|main.cpp|1|0|";
    QTest::newRow("gcc include chain, with column") << "In file included from /p/a.h:2:10:"
                                                    << "included from|/p/a.h|2|10|";
    QTest::newRow("clang include chain") << "In file included from /tmp/p/my dir/main.cpp:1:"
                                         << "included from|/tmp/p/my dir/main.cpp|1|0|";
    QTest::newRow("make") << "Makefile:3: *** missing separator.  Stop."
                          << "file line|Makefile|3|0|*** missing separator.  Stop.";
    // Without a column the line is treated like one from make: the kind is the general file line,
    // and "error:" stays in the text.
    QTest::newRow("compiler message without a column") << "x.cpp:3: error: bad"
                                                       << "file line|x.cpp|3|0|error: bad";
    QTest::newRow("without a column, blanks in the path")
        << "/my dir/a.cpp:4: warning: w"
        << "file line|/my dir/a.cpp|4|0|warning: w";
    // The program's name and its colon come first and are not part of the path, although the path
    // that follows contains a blank itself.
    QTest::newRow("failed assertion")
        << "crash: my dir/crash.cpp:4: int main(int, char**): Assertion `argc == 1' failed."
        << "assertion|my dir/crash.cpp|4|0|int main(int, char**): Assertion `argc == 1' failed.";
    // The frame number and the address are dropped. The function becomes the text, and the path
    // begins at the slash.
    QTest::newRow("sanitizer frame") << "    #3 0x55d0c1a2b3c4 in foo(int) /src/a.cpp:12:5"
                                     << "sanitizer frame|/src/a.cpp|12|5|foo(int)";
    // The function's name contains blanks, even outside its argument list, so the first blank
    // cannot be taken as the start of the path.
    QTest::newRow("sanitizer frame, template")
        << "    #1 0x4012 in std::vector<int, std::allocator<int> >::at(unsigned long) "
           "/usr/include/c++/12/bits/stl_vector.h:1123:2"
        << "sanitizer frame|/usr/include/c++/12/bits/stl_vector.h|1123|2|std::vector<int, "
           "std::allocator<int> >::at(unsigned long)";
    // With no leading slash to mark the path, the closing parenthesis of the arguments ends the
    // function. The blank inside "(int*, int)" does not.
    QTest::newRow("sanitizer frame, relative with blanks")
        << "    #0 0x5647acb74203 in over(int*, int) my dir/crash.cpp:3"
        << "sanitizer frame|my dir/crash.cpp|3|0|over(int*, int)";
    // What follows the parenthesis can still belong to the function: const, && and the bracketed
    // clone note stay with it, and the path starts after them.
    QTest::newRow("sanitizer frame, relative, qualified")
        << "    #0 0x4011d6 in Widget::draw(int) const && [clone .cold] my dir/w.cpp:7:2"
        << "sanitizer frame|my dir/w.cpp|7|2|Widget::draw(int) const && [clone .cold]";
    // A C function is printed without an argument list, so here the first blank does end the name
    // and the rest is the path.
    QTest::newRow("sanitizer frame, C function")
        << "    #1 0x5647acb7426e in main my dir/crash.cpp:4"
        << "sanitizer frame|my dir/crash.cpp|4|0|main";
    QTest::newRow("sanitizer frame, runtime")
        << "    #0 0x7fae79ab89cf in __interceptor_malloc "
           "../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69"
        << "sanitizer frame|../../../../src/libsanitizer/asan/asan_malloc_linux.cpp|69|0|"
           "__interceptor_malloc";
    // The star for the selected frame, the frame number and the address are left out. The
    // program's name may contain a blank, and the place is what follows " at ".
    QTest::newRow("lldb selected frame")
        << "  * frame #0: 0x00005555555562c8 my prog`compute(n=1) at /src/my_prog.cpp:19:22"
        << "lldb frame|/src/my_prog.cpp|19|22|my prog`compute(n=1)";
    // The mark "[opt]" comes after the place and must not stop the line number from being read.
    QTest::newRow("lldb frame, optimised")
        << "    frame #1: 0x1 prog`main at /src/my dir/my file.cpp:12 [opt]"
        << "lldb frame|/src/my dir/my file.cpp|12|0|prog`main";

    // Lines that point nowhere.
    QTest::newRow("time of day") << "12:30:05: started"
                                 << "";
    // The name in angle brackets is no file that could be opened.
    QTest::newRow("command line") << "<command-line>:0:1: error: macro"
                                  << "";
    QTest::newRow("line zero") << "a.cpp:0:1: error: e"
                               << "";
    // Nine digits are at most 999999999, which fits an int of 32 bits. Longer numbers are refused,
    // not cut, since a cut number would point to a wrong line.
    QTest::newRow("line beyond nine digits") << "a.cpp:12345678901: error: e"
                                             << "";
    QTest::newRow("column beyond nine digits") << "a.cpp:1:2345678901: error: e"
                                               << "";
    QTest::newRow("no numbers") << "a.cpp::: error: e"
                                << "";
    QTest::newRow("function context") << "/p/main.cpp: In function ‘int main()’:"
                                      << "";
    // The compiler is quoting a source line here. The place inside the quoted comment is not what
    // the message is about.
    QTest::newRow("source excerpt quoting a message") << "    5 |   // see a.cpp:1:2: error: x"
                                                      << "";
    QTest::newRow("caret") << "      |                    ^~~"
                           << "";
    QTest::newRow("make's recipe line")
        << "make[2]: *** [CMakeFiles/d.dir/build.make:76: main.cpp.o] Error 1"
        << "";
    QTest::newRow("cmake") << "CMake Error at CMakeLists.txt:3 (add_executable):"
                           << "";
    QTest::newRow("linker") << "/usr/bin/ld: main.cpp:(.text+0x5): undefined reference to `f()'"
                            << "";
    // Read as a path with a blank this would be the file "at a.cpp". Without a column a blank is
    // accepted in the absolute path further up, but not in this relative one.
    QTest::newRow("prose") << "at a.cpp:3: x"
                           << "";
    QTest::newRow("sanitizer frame without source")
        << "    #4 0x5647acb740e0 in _start (/tmp/p/my dir/crash+0x10e0)"
        << "";
    QTest::newRow("assertion without a place") << "a.out: Assertion `x' failed."
                                               << "";
    QTest::newRow("lldb frame without source")
        << "    frame #6: 0x0000555555555111 echo`_start + 33"
        << "";
    // A place does occur in the line, but inside the frame's argument list, where it describes the
    // value of main. The frame itself has none.
    QTest::newRow("lldb frame, place only in the arguments")
        << "frame #2: 0x7 libc.so.6`start(main=(a.out`main at my_file.cpp:11:12), argc=1)"
        << "";
    QTest::newRow("lldb frame, line beyond 32 bits")
        << "frame #0: 0x1 p`f at /s/a.cpp:99999999999:1"
        << "";
    QTest::newRow("empty") << ""
                           << "";
}

void ModelTest::toolLines()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);

    const std::optional<CXToolLine> read = CXToolLineParser::read(line);
    QString seen;
    if (read) {
        // A result is promised to carry a usable location, so callers need not check it again once
        // they hold a value.
        QVERIFY(read->location.isValid());
        seen = QStringList{kindName(read->kind), read->location.filePath,
                           QString::number(read->location.line),
                           QString::number(read->location.column), read->text}
                   .join(QLatin1Char('|'));
    }
    // A line that points nowhere leaves this text empty. A real result contains four bars at the
    // least, so the two cannot be confused.
    QCOMPARE(seen, expected);
}

// %p stands for the project folder and %l for a link to it; insideTheProject() fills them in. The
// key is empty exactly where the path is not inside.
void ModelTest::insideTheProject_data()
{
    QTest::addColumn<QString>("path"); // relative to the scratch folder; %p: the project
    QTest::addColumn<bool>("inside");
    QTest::addColumn<QByteArray>("key");

    QTest::newRow("a file") << "%p/src/a.cpp" << true << QByteArray("./src/a.cpp");
    QTest::newRow("relative, from the project") << "src/a.cpp" << true << QByteArray("./src/a.cpp");
    // A file that does not exist yet still belongs to the project, so the answer cannot depend on
    // resolving the file itself.
    QTest::newRow("not there yet") << "%p/new/b.h" << true << QByteArray("./new/b.h");
    QTest::newRow("the project itself") << "%p" << false << QByteArray();
    // This expands to a folder "p2" beside "p", so comparing the start of the text without a slash
    // would go wrong.
    QTest::newRow("a sibling whose name it begins") << "%p2/a.cpp" << false << QByteArray();
    // One ".." leaves src and the second leaves the project, although the text begins with the
    // project's path.
    QTest::newRow("dot dot leads out") << "%p/src/../../a.cpp" << false << QByteArray();
    QTest::newRow("dot dot stays in") << "%p/src/../b.h" << true << QByteArray("./b.h");
    // By its text this path is inside, but the link's target is not, and both have to be. The next
    // row does the same with a linked folder in the middle of the path.
    QTest::newRow("a link inside that leads out") << "%p/out.cpp" << false << QByteArray();
    QTest::newRow("through a linked folder outside") << "%p/linked/x.cpp" << false << QByteArray();
    // Reached through the link, the file is really in the project. It gets the same key as in the
    // first row, so a breakpoint is found whichever way the file was opened.
    QTest::newRow("through the project's own link")
        << "%l/src/a.cpp" << true << QByteArray("./src/a.cpp");
}

// One rule decides what belongs to the project: what is written there and where it really is.
void ModelTest::insideTheProject()
{
    QFETCH(QString, path);
    QFETCH(bool, inside);
    QFETCH(QByteArray, key);

    QTemporaryDir scratch;
    const QString project = scratch.filePath("p");
    // The folders p2 and elsewhere lie beside the project and hold what the outside rows refer to.
    QVERIFY(QDir().mkpath(project + "/src") && QDir().mkpath(scratch.filePath("p2")) &&
            QDir().mkpath(scratch.filePath("elsewhere")));
    writeAll(project + "/src/a.cpp", "a");
    writeAll(scratch.filePath("elsewhere/x.cpp"), "x");
    QVERIFY(QFile::link(scratch.filePath("elsewhere/x.cpp"), project + "/out.cpp"));
    QVERIFY(QFile::link(scratch.filePath("elsewhere"), project + "/linked"));
    QVERIFY(QFile::link(project, scratch.filePath("l")));
    path.replace("%p", project).replace("%l", scratch.filePath("l"));

    QCOMPARE(CXProjectPaths::isInside(project, path), inside);
    QCOMPARE(CXProjectPaths::breakpointKey(project, path), key);
    // The key has to lead back to the file it was made from. Real paths are compared because the
    // row may have come through a link while the key is turned into a path below the project.
    if (!key.isEmpty())
        QCOMPARE(QFileInfo(CXProjectPaths::breakpointFilePath(project, key)).canonicalFilePath(),
                 QFileInfo(QDir(project).absoluteFilePath(path)).canonicalFilePath());
}

void ModelTest::fileWriter_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("reason"); // a part of it

    // The outcomes travel through the table as int, a type that Qt's columns know without further
    // registration; fileWriter() converts the result the same way.
    const int written = int(CXFileWriter::Outcome::Written);
    QTest::newRow("the version read") << "same" << written << "";
    QTest::newRow("touched, same bytes") << "touched" << written << "";
    QTest::newRow("anything, when not asked") << "forced" << written << "";
    QTest::newRow("through a link") << "link" << written << "";
    QTest::newRow("other bytes of the same size, its time put back")
        << "sneaky" << int(CXFileWriter::Outcome::Changed) << "another program changed it";
    QTest::newRow("replaced by another file")
        << "replaced" << int(CXFileWriter::Outcome::Changed) << "another program changed it";
    QTest::newRow("deleted") << "deleted" << int(CXFileWriter::Outcome::Missing) << "deleted";
    // This row is not left out for the superuser, unlike the folder row at the end, so the refusal
    // is expected for that user too.
    QTest::newRow("read-only") << "read-only" << int(CXFileWriter::Outcome::ReadOnly)
                               << "there is no permission to write it";
    QTest::newRow("a directory in its place")
        << "directory" << int(CXFileWriter::Outcome::NotAFile) << "a directory is there now";
    QTest::newRow("no new file beside it")
        << "long name" << int(CXFileWriter::Outcome::Failed) << "it is unchanged";
    // The superuser may create files in a folder whatever its permissions say, so the situation
    // cannot be set up for that user.
    if (::geteuid() != 0)
        QTest::newRow("a folder that takes no new file")
            << "read-only folder" << int(CXFileWriter::Outcome::Failed)
            << "cannot be replaced safely";
}

// The one writer of the user's files: the version read or nothing, never in place, the
// permissions kept, the reason given.
void ModelTest::fileWriter()
{
    QFETCH(QString, situation);
    QFETCH(int, outcome);
    QFETCH(QString, reason);

    QTemporaryDir directory;
    // A name of 246 characters is valid by itself, but the longer name of a temporary file beside
    // it passes the usual limit of 255 bytes, so the write cannot even begin.
    QString path = directory.filePath(situation == "long name" ? QString(246, QLatin1Char('n'))
                                                               : QStringLiteral("a.cpp"));
    const QByteArray before = "one\r\ntwo\r\n";
    writeAll(path, before);
    // Owner read and write plus group read is 0640, the mode that the end of this test expects on
    // the new file.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QByteArray read;
    QString problem;
    CXFileStamp stamp;
    // The stamp is filled in by the read that delivers the bytes, so it describes exactly the
    // version the caller has seen. write() later compares the file with it.
    QVERIFY2(CXFileWriter::readRegularFile(path, 1024, &read, &problem, &stamp),
             qPrintable(problem));
    QCOMPARE(read, before);

    QByteArray left = before; // what the file holds when the write is refused
    const QByteArray native = QFile::encodeName(path);
    struct stat status;
    // Taken before the file is changed, so that the original times can be put back or moved on
    // below.
    QCOMPARE(::stat(native.constData(), &status), 0);
    std::optional<CXFileStamp> expected = stamp;
    if (situation == "touched") {
        // A second after the time read, so that the stamp differs whichever tick of the
        // file system's clock the read fell in: only the bytes then tell.
        struct timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
        times[1].tv_sec += 1;
        QCOMPARE(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
        QVERIFY(!CXFileStamp::of(path).sameStatusAs(stamp));
    } else if (situation == "forced") {
        writeAll(path, "changed\n");
        // Without a stamp nothing is compared, and the write goes ahead over content the caller
        // has not seen.
        expected.reset();
    } else if (situation == "link") {
        const QString link = directory.filePath("link.cpp");
        QVERIFY(QFile::link(path, link));
        path = link;
    } else if (situation == "sneaky") {
        // The new text has the same 10 bytes of length, is written into the same file and gets its
        // old times back. Size and modification time therefore give nothing away, and the change
        // still has to be noticed.
        writeAll(path, "one\r\ntwX\r\n");
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
        left = "one\r\ntwX\r\n";
    } else if (situation == "replaced") {
        QVERIFY(QFile::remove(path));
        writeAll(path, "other\n");
        left = "other\n";
    } else if (situation == "deleted") {
        QVERIFY(QFile::remove(path));
        // Nothing is left to read, and readAll() gives an empty array for a missing file.
        left.clear();
    } else if (situation == "read-only") {
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    } else if (situation == "directory") {
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        left.clear();
    } else if (situation == "read-only folder") {
        // The folder can still be read and entered, but no file can be created or renamed in it,
        // so a replacement is impossible although the file itself is writable.
        QVERIFY(QFile::setPermissions(directory.path(), QFile::ReadOwner | QFile::ExeOwner));
    }

    const QByteArray after = "one\r\n2\r\n";
    const CXFileWriter::Result result = CXFileWriter::write(path, after, expected);
    // The folder gets its permissions back before the first check that could leave the test.
    // Otherwise QTemporaryDir could not delete its content.
    QFile::setPermissions(directory.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(int(result.outcome), outcome);
    QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    // For a link this is the file it leads to. The real path of a deleted file is empty, and then
    // the path itself is used.
    const QString file =
        QFileInfo(path).canonicalFilePath().isEmpty() ? path : QFileInfo(path).canonicalFilePath();
    if (result.ok()) {
        QCOMPARE(readAll(file), after);
        // The returned stamp has to describe the new file, so that the caller can pass it to the
        // next write without reading the file again.
        QCOMPARE(result.stamp.hash, CXFileStamp::hashOf(after));
        QVERIFY(result.stamp.sameStatusAs(CXFileStamp::of(file)));
        struct stat now;
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &now), 0);
        // A replacement starts as a new file, so the old permissions have to be copied to it.
        QCOMPARE(now.st_mode & 0777, mode_t(0640));
        // The target was replaced, not the link. Renaming over the path as given would have turned
        // the link into a plain file.
        if (situation == "link")
            QVERIFY(QFileInfo(path).isSymLink());
    } else if (situation != "directory") {
        QCOMPARE(readAll(file), left);
    }
    // No temporary file is left beside it, whatever happened.
    for (const QString &name :
         QDir(directory.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        QVERIFY2(!name.contains(".corvex-"), qPrintable(name));
}

// Saving someone else's file as the superuser leaves it theirs.
void ModelTest::fileWriterKeepsTheOwner()
{
    if (::geteuid() != 0)
        QSKIP("only the superuser can give a file to another user");
    QTemporaryDir directory;
    const QString path = directory.filePath("theirs.cpp");
    writeAll(path, "old\n");
    const QByteArray native = QFile::encodeName(path);
    // Gives the file to a user and group other than the superuser, who is running the test. A new
    // file put in its place would belong to the superuser unless the writer hands it over.
    QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
    const CXFileWriter::Result result = CXFileWriter::write(path, "new\n", std::nullopt);
    QVERIFY(result.ok());
    struct stat status;
    QCOMPARE(::stat(native.constData(), &status), 0);
    QCOMPARE(status.st_uid, uid_t(65534));
    QCOMPARE(status.st_gid, gid_t(65534));
    QCOMPARE(readAll(path), QByteArray("new\n"));
}

// A write that cannot complete (a full disk, a size limit) leaves the file as it was.
void ModelTest::fileWriterLeavesTheFileOnAFailedWrite()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("big.cpp");
    writeAll(path, "small\n");
    CXFileWriter::Result result;
    {
        // The limit lives in a block of its own, so the object is gone before the checks run. The
        // 100000 bytes are far above 4096, which makes the write fail after it has started.
        const FileSizeLimit limit(4096);
        // Without a limit in force the write would succeed, and the failure expected below would
        // say nothing.
        QVERIFY(limit.isSet());
        result = CXFileWriter::write(path, QByteArray(100000, 'x'), std::nullopt);
    }
    QCOMPARE(result.outcome, CXFileWriter::Outcome::Failed);
    // The first part is the system's own text for a file that exceeds the limit; the second
    // assures the user that the old content is still there.
    QVERIFY2(result.reason.contains("File too large") && result.reason.contains("unchanged"),
             qPrintable(result.reason));
    QCOMPARE(readAll(path), QByteArray("small\n"));
    // The part already written went to another file, and that one has to be removed again.
    QCOMPARE(QDir(directory.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.cpp"});
}

// This main() sets up a QCoreApplication, so the tests need no display. The moc output is included
// after it because the Q_OBJECT class is defined in a .cpp file, and the generated code needs the
// complete class.
QTEST_GUILESS_MAIN(ModelTest)
#include "tst_model.moc"

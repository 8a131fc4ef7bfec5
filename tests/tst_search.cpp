/*
 * Checks searching in a project's files and replacing in them, from parsing canned tool output up
 * to real runs of ripgrep and grep. A search goes through the service, which reports to a
 * RecordingDelegate; the tests spin the event loop until its summary or its list has come and then
 * compare the record with rows they expect. Replacement tests hand the list of matches to an
 * engine that first makes a plan and then applies it, and compare files and open documents before
 * and after. The tree built in initTestCase is shared and only read, so tests that change files
 * make temporary directories of their own. Both tools must be on the PATH.
 */
#include "cxnativepath.h"
#include "cxproject.h"
#include "cxtextreplaceinfiles.h"
#include "cxtextsearchcommand.h"
#include "cxtextsearchinfilesmatch.h"
#include "cxtextsearchinfilesservice.h"
#include "cxtextsearchoutputparser.h"
#include "cxtextsearchpattern.h"
#include "testwait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// QVariant must know the type before addColumn and QFETCH can carry it through a data table. The
// macro specialises a Qt template, so it stands at global scope and before the first use.
Q_DECLARE_METATYPE(CXTextSearchTool)

namespace {
// The project, the search and a match take their texts as shared pointers. Each call makes a new
// object, so no two fixtures share one.
std::shared_ptr<QByteArray> bytes(const QByteArray &text)
{
    return std::make_shared<QByteArray>(text);
}

// Creates missing folders and replaces an existing file's content, which some tests use to change
// a file after a search. A failed check here leaves only this helper: the test is marked as failed
// but runs on. A plain literal given as content ends at its first NUL byte; use raw() or a
// QByteArray with a size for more.
void writeFile(const QString &root, const QString &relativePath, const QByteArray &content)
{
    const QString path = root + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

// A file that is missing or cannot be opened reads as empty, so this cannot tell it from an empty
// file; where a file must be gone, the tests ask QFileInfo::exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file by the bytes of its name, which need not be UTF-8 (Qt's file classes cannot open
// such a name).
void writeNativeFile(const QByteArray &path, const QByteArray &content)
{
    // The mode counts only when the file is created: writing over an existing file keeps its
    // permissions. Folders are not created here, unlike in writeFile, so the caller makes them
    // first.
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY2(descriptor >= 0, path.constData());
    // One write must take the whole content; a short write fails the comparison instead of being
    // continued.
    QCOMPARE(::write(descriptor, content.constData(), size_t(content.size())),
             ssize_t(content.size()));
    QCOMPARE(::close(descriptor), 0);
}

// Gives the bytes as they are, with no decoding of name or content. Like readFile it returns
// nothing for a file that cannot be opened.
QByteArray readNativeFile(const QByteArray &path)
{
    QByteArray content;
    const int descriptor = ::open(path.constData(), O_RDONLY);
    if (descriptor < 0)
        return content;
    char buffer[4096];
    ssize_t got = 0;
    // A result of 0 is the end of the file and -1 an error; both end the loop, and what was read
    // until then is returned.
    while ((got = ::read(descriptor, buffer, sizeof buffer)) > 0)
        content.append(buffer, int(got));
    ::close(descriptor);
    return content;
}

// Lists hidden entries too, so a temporary file left behind under a dotted name shows up. A
// directory that cannot be opened gives an empty list.
QList<QByteArray> nativeEntries(const QByteArray &directory)
{
    QList<QByteArray> names;
    if (DIR *listing = ::opendir(directory.constData())) {
        while (const dirent *entry = ::readdir(listing)) {
            // Copied at once, because the next readdir call may overwrite the entry.
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(listing);
    }
    // readdir promises no order; sorting makes the result comparable with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Removes, when it goes, what Qt's file classes cannot: names that are not UTF-8 (a
// QTemporaryDir holding one could not remove itself).
class NativeRemoval
{
public:
    // Has to be spelled out: declaring the copy constructor, even as deleted, takes the implicit
    // default constructor away.
    NativeRemoval() = default;
    // A copy would remove the same paths a second time when it goes.
    NativeRemoval(const NativeRemoval &) = delete;
    NativeRemoval &operator=(const NativeRemoval &) = delete;
    ~NativeRemoval()
    {
        // The deepest first: files before their folders.
        for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
            // unlink refuses a folder, and then rmdir gets its turn, which takes only an empty
            // one. With a folder added first and a file in it second, the walk from the back
            // removes the file and then finds the folder empty.
            if (::unlink(path->constData()) != 0)
                ::rmdir(path->constData());
        }
    }
    // Add a folder before what is in it. The path need not exist yet: adding it before creating it
    // means that a test failing halfway is still cleaned up, and removing what was never made just
    // fails without a word.
    void add(const QByteArray &path) { paths << path; }

private:
    QList<QByteArray> paths;
};

// lstat looks at the entry itself, so a symbolic link to a file is not a regular file here. A
// search that followed a link and listed it would fail on this.
bool isNativeFile(const QByteArray &path)
{
    struct stat status;
    return ::lstat(path.constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// A literal with NUL bytes in it, whole.
template <size_t size>
QByteArray raw(const char (&text)[size])
{
    // The array's size counts the terminating NUL the compiler adds, which is left out, while a
    // NUL written in the literal stays: raw("old\0") is an array of 5 and gives 4 bytes.
    return QByteArray(text, int(size) - 1);
}

// The directory need not exist; toolThatCannotStart passes one that does not.
std::shared_ptr<CXProject> projectAt(const QString &directory)
{
    return std::make_shared<CXProject>(bytes("fixture"), bytes(directory.toUtf8()));
}

// Taken from the code under test, so comparisons with it show only consistency. The literal names
// "rg" and "grep" are pinned in ripgrepWhenOnThePathOtherwiseGrep.
QString toolName(CXTextSearchTool tool)
{
    return CXTextSearchCommand::programName(tool);
}

// Everything a search reports, in order.
struct RecordingDelegate final : CXTextSearchInFilesServiceDelegate
{
    // Output is kept apart from the events, so that a message from a tool does not disturb the
    // comparisons of the events' order.
    void textSearchInFilesServiceDidGetProcessOutput(CXTextSearchInFilesService *,
                                                     QString output) override
    {
        outputs << output;
    }
    void textSearchInFilesServiceDidFinishWithSearchMatchesList(
        CXTextSearchInFilesService *,
        std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches) override
    {
        events << "list";
        // Holding the shared pointer keeps the list alive after the service is gone, which
        // runSearch depends on.
        lists.push_back(matches);
    }
    void textSearchInFilesServiceDidStartSearch(CXTextSearchInFilesService *,
                                                const CXTextSearchSummary &summary) override
    {
        events << "start";
        starts.push_back(summary);
    }
    // The batch and its progress are recorded before a possible stop(), so whatever the stop
    // reports comes after them in the record.
    void textSearchInFilesServiceDidFindSearchMatches(
        CXTextSearchInFilesService *service,
        std::shared_ptr<CXList<CXTextSearchInFilesMatch>> batch,
        const CXTextSearchSummary &progress) override
    {
        events << "batch";
        batches.push_back(batch);
        progresses.push_back(progress);
        // Calls back into the service from inside its own callback, as a user interface may do.
        // Only the first batch does it, so further batches would not stop again.
        if (stopOnFirstBatch && batches.size() == 1)
            service->stop();
    }
    void textSearchInFilesServiceDidFinishSearch(CXTextSearchInFilesService *,
                                                 const CXTextSearchSummary &summary) override
    {
        events << "summary";
        summaries.push_back(summary);
    }

    // Joined with nothing between the pieces, so a message that came in several pieces can still
    // be found whole.
    QString output() const { return outputs.join(QString()); }
    // Joins the batches in the order they came. The result holds the same pointers as the batches,
    // so comparing it with a final list checks that both hold the very same match objects, not
    // just equal texts.
    std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> batched() const
    {
        std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> all;
        for (const auto &batch : batches)
            all.insert(all.end(), batch->vector.begin(), batch->vector.end());
        return all;
    }

    QStringList outputs;
    // The order of the callbacks by short names: "start", "batch", "list" and "summary". Tests
    // compare slices of it, so a new callback that adds a name here changes what they expect.
    QStringList events;
    std::vector<std::shared_ptr<CXList<CXTextSearchInFilesMatch>>> lists;
    std::vector<std::shared_ptr<CXList<CXTextSearchInFilesMatch>>> batches;
    std::vector<CXTextSearchSummary> starts;
    // Runs in step with batches: the entry at an index is the progress that came with the batch at
    // that index.
    std::vector<CXTextSearchSummary> progresses;
    std::vector<CXTextSearchSummary> summaries;
    // Set before the search to end it from inside the first batch's callback.
    bool stopOnFirstBatch = false;
};

// The path as a row shows it. Bytes that are not UTF-8 become U+FFFD, so the result is for
// comparing and not for opening a file.
QString relativeTo(const QString &root, const QByteArray &path)
{
    QString relative = CXNativePath::displayText(CXNativePath::fromNative(path));
    // The slash is part of the comparison, so that root "/p" does not cut into "/px/a.h". A path
    // outside the root comes back whole, and root itself must not end in a slash.
    if (relative.startsWith(root + QLatin1Char('/')))
        relative = relative.mid(root.size() + 1);
    return relative;
}

// "relative path|line|line text" for every match, sorted: the tools' order follows their
// walk of the tree, which the file system and ripgrep's threads decide.
QStringList describe(const CXList<CXTextSearchInFilesMatch> &matches, const QString &root)
{
    QStringList rows;
    for (const auto &match : matches.vector)
        rows << relativeTo(root, *match->filePath) + QLatin1Char('|') +
                    QString::number(match->lineNumber) + QLatin1Char('|') +
                    QString::fromUtf8(*match->lineText);
    rows.sort();
    return rows;
}

// Line number (1-based) of a file as the tools count lines, without its line end.
QByteArray lineOf(const QByteArray &path, int number)
{
    QByteArray line = readNativeFile(path).split('\n').value(number - 1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// In milliseconds, and an upper bound only: the waits end as soon as their condition holds, so a
// generous value costs time only when a test fails.
const int searchTimeout = 30000;

// Runs the tree's tools with another effective user, for as long as it lives.
class EffectiveUser
{
public:
    // Only the effective id changes, so a superuser's process can switch back later. Where the
    // switch is refused, active stays false and the caller has to check it.
    explicit EffectiveUser(uid_t user) : saved(geteuid()) { active = seteuid(user) == 0; }
    ~EffectiveUser()
    {
        // Without a switch there is nothing to take back. A failed return fails the test, as
        // everything after it would run as the wrong user.
        if (active)
            QVERIFY(seteuid(saved) == 0);
    }
    bool active = false;

private:
    uid_t saved;
};

// Signal 0 delivers nothing and only asks whether the process exists. A zombie still exists, so it
// is not gone until its parent has reaped it, and a refusal for lack of permission also means that
// it is there. The pid must be positive: 0 would ask about the test's own process group.
bool processGone(qint64 pid)
{
    errno = 0;
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

// Takes the flags in the order of the tables' columns. Where tests pass {} instead, they get the
// defaults, which ignore case and take the text literally.
CXTextSearchOptions optionsOf(bool caseSensitive, bool wholeWord, bool regularExpression)
{
    CXTextSearchOptions options;
    options.caseSensitive = caseSensitive;
    options.wholeWord = wholeWord;
    options.regularExpression = regularExpression;
    return options;
}
} // namespace

// Qt Test finds the private slots by name: initTestCase runs once before the tests, and a slot
// ending in _data fills the table for the slot without that ending, which then runs once a row.
// One object serves them all, which is what lets the tests share the tree.
class SearchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void parseOutput_data();
    void parseOutput();
    void bothToolsFindTheSameRecords_data();
    void bothToolsFindTheSameRecords();
    void invalidRegularExpression_data();
    void invalidRegularExpression();
    void ripgrepWhenOnThePathOtherwiseGrep();
    void matchesStreamInBatches_data();
    void matchesStreamInBatches();
    void moreThanTheLimitStops_data();
    void moreThanTheLimitStops();
    void stopKeepsWhatWasFound();
    void searchWithoutMatchesDeliversEmptyList();
    void toolErrorsStillDeliverMatches_data();
    void toolErrorsStillDeliverMatches();
    void toolThatCannotStart_data();
    void toolThatCannotStart();
    void emptyTextOrNoProjectStartsNothing();
    void newSearchReplacesRunningOne();
    void nonAsciiLinesSurviveChunking();
    void longLinesAreCut_data();
    void longLinesAreCut();
    void longLinesFromTheTools_data();
    void longLinesFromTheTools();
    void openDocumentsAreSearchedAsShown_data();
    void openDocumentsAreSearchedAsShown();
    void destructionLeavesNoProcess();

    void replacementPattern_data();
    void replacementPattern();
    void replaceRewritesFilesExactly_data();
    void replaceRewritesFilesExactly();
    void replaceChangesOpenDocumentsAsOneUndoStep();
    void replaceSkipsFilesChangedAfterThePreview();
    void replaceSkipsWhatItMustNotTouch();
    void replaceRefusesUnusablePatterns_data();
    void replaceRefusesUnusablePatterns();
    void replaceInFilesWithNamesNotUtf8_data();
    void replaceInFilesWithNamesNotUtf8();

private:
    // Runs one search to its end and returns the delegate's record of it.
    std::unique_ptr<RecordingDelegate> runSearch(const QString &root, const QByteArray &text,
                                                 const CXTextSearchOptions &options,
                                                 CXTextSearchTool tool);

    // Tests only read here. A file added or changed by one of them would show up in the rows that
    // later tests expect.
    QTemporaryDir tree;
    // Declared after the tree because members are destroyed in reverse order. The other way round,
    // the directory would be removed while it still holds a name Qt cannot delete.
    NativeRemoval treeNames; // goes before the tree
};

// Nearly all files hold the word "Widget", so that a search for it shows at once which files are
// covered. Any searched file added here with that word has to be added to widgetLines as well.
void SearchTest::initTestCase()
{
    QVERIFY(tree.isValid());
    const QString root = tree.path();
    writeFile(root, "src/a.cpp", "int main()\n{\n    Widget w;\n}\n");
    // The second line holds the word only as the start of a longer one, which separates a
    // whole-word search from a plain one.
    writeFile(root, "src/b.h", "class widget;\nwidgets here\n");
    writeFile(root, "lib/g.cpp", "std::vector<Widget> all; // -x option\n");
    // Text that would do harm or fall apart in a shell: had the search text passed through one,
    // "$(touch pwned)" would create a file of that name, and the tests look for it.
    writeFile(root, "quotes.cpp", "// say \"hi\" now\n-x flag\n$(touch pwned); `x`\n");
    // Paths that a split at the first "name.ext:digits:" would cut in the wrong place.
    writeFile(root, "b./c:7:d.cpp", "Widget in c7d\n");
    writeFile(root, "b.::jb/3a.cpp", "x\nWidget jb: 48079:\n");
    // A real dot in place of the "i". Literal "W.dget" finds this line alone, while as a regular
    // expression it finds the "Widget" lines too.
    writeFile(root, "with blank/e f.cpp", "W.dget blank\n");
    // A name that a tool could take for an option if it were given bare on the command line.
    writeFile(root, "-lead.cpp", "Widget -x lead\n");
    // A line feed inside the name: reading paths line by line would break it in two, but a path
    // that ends at a NUL byte comes through whole.
    writeFile(root, "new\nline.cpp", "Widget nl\n");
    // A folder named like a source file. It must be walked into, and not be taken for a file
    // itself.
    writeFile(root, "dir.cpp/x.h", "Widget d\n");
    // Both lines end in CR LF; the rows must come without the carriage return.
    writeFile(root, "crlf.cpp", "Widget one\r\nwidget two\r\n");
    writeFile(root, QString::fromUtf8("ü/größe.cpp"), "// Größe: Widget über\n");
    // Not UTF-8: a Latin-1 line, and a name in Latin-1.
    writeFile(root, "latin.cpp", "caf\xe9 Widget latin\nWidget next to Latin-1\n");
    // writeNativeFile creates no folders, so this one is made first. Its own name is ASCII, and
    // the temporary directory can remove it once the file in it is gone.
    QVERIFY(QDir().mkpath(root + "/names"));
    // Registered before the file is written, so that it is removed even if writing fails after
    // creating it.
    treeNames.add(QFile::encodeName(root) + "/names/caf\xe9.cpp");
    writeNativeFile(QFile::encodeName(root) + "/names/caf\xe9.cpp", "Widget in a Latin-1 name\n");
    // Latin, Greek and Cyrillic words in lower and in upper case, and on the third line a word
    // that goes on after "äpfel", so that case, word boundaries and character classes can be told
    // apart by which lines are found.
    writeFile(root, "unicode.cpp",
              "// Äpfel σοφία привет\n// ÄPFEL ΣΟΦΊΑ ПРИВЕТ\nauto äpfelBaum = 1;\n");
    // Searched although an ignore file names them, and although hidden.
    writeFile(root, ".gitignore", "ignored.cpp\n");
    writeFile(root, ".ignore", "ign2.cpp\n");
    writeFile(root, "ignored.cpp", "Widget ignored\n");
    writeFile(root, "ign2.cpp", "Widget ign2\n");
    writeFile(root, ".hf.cpp", "Widget hidden file\n");
    // Never searched: other extensions, hidden folders, CMake's and build directories,
    // binaries, links.
    writeFile(root, "notes.txt", "Widget -x \"hi\" now lead\n");
    // The same extension in capitals is another extension: this file must not be found.
    writeFile(root, "X.CPP", "Widget lead\n");
    writeFile(root, "sub/c.hpp", "Widget -x lead\n");
    // The text in these places is made to match several of the searches, for "Widget", "-x" and
    // "lead" alike, so a folder that is searched by mistake upsets more than one row.
    writeFile(root, ".hidden/d.cpp", "Widget w -x lead\n");
    writeFile(root, "sub/.cache/y.h", "Widget w -x lead\n");
    writeFile(root, "CMakeFiles/e.cpp", "Widget w -x lead\n");
    writeFile(root, "build/CMakeFiles/f.h", "Widget w -x lead\n");
    writeFile(root, "cmake-build-debug/gen.cpp", "Widget w -x lead\n");
    writeFile(root, "sub/cmake-build-release/x.h", "Widget w -x lead\n");
    // The size is given because a plain literal would end at the NUL: 16 characters of text and
    // the three bytes after it make 19.
    writeFile(root, "bin.cpp", QByteArray("Widget w -x lead\0\x01\x02", 19));
    // "Widget" and a line feed in UTF-16 behind a byte-order mark: 2 bytes for the mark and 7
    // times 2 for the characters make 16. ripgrep on its own knows such a mark and can read the
    // text, while grep meets NUL bytes, so the tools would differ unless both leave the file out.
    writeFile(root, "utf16.cpp", QByteArray("\xff\xfeW\0i\0d\0g\0e\0t\0\n\0", 16));
    // A NUL byte beyond ripgrep's first read, which stops it only after a match.
    writeFile(root, "late-nul.cpp",
              "Widget before a late NUL\n" + QByteArray(80 * 1024, 'f') +
                  raw("\0\nWidget after\n"));
    // The target is relative and resolves against the link's own folder. If links were followed,
    // the match in src/a.cpp would be listed a second time under the link's name.
    QVERIFY(QFile::link("src/a.cpp", root + "/link.cpp"));
}

// The service lives only in this function, while the record outlives it in the caller's hands. On
// a timeout the record comes back without a summary, so callers check the number of summaries
// before they look at the first one.
std::unique_ptr<RecordingDelegate> SearchTest::runSearch(const QString &root,
                                                         const QByteArray &text,
                                                         const CXTextSearchOptions &options,
                                                         CXTextSearchTool tool)
{
    // Created before the service, and so destroyed after it if the function is left early: the
    // service holds a bare pointer to it.
    auto delegate = std::make_unique<RecordingDelegate>();
    CXTextSearchInFilesService service;
    service.delegate = delegate.get();
    service.project = projectAt(root);
    service.setOptions(options);
    service.setTool(tool);
    // Delegate, project, options and tool are all set by now, since the search starts with this
    // call. The wait that follows spins the event loop, without which no output of the process
    // would arrive.
    service.search(bytes(text));
    // The caller checks that the search ended (its summary came).
    if (!QTest::qWaitFor([&] { return !delegate->summaries.empty(); }, searchTimeout))
        qWarning("the search for \"%s\" did not end in %d ms", text.constData(), searchTimeout);
    return delegate;
}

// A record is the path, a NUL byte, the line number, a colon and the text up to the line feed. The
// rows cover what may stand in each of these parts and what may stand between records.
void SearchTest::parseOutput_data()
{
    QTest::addColumn<QByteArray>("directory");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("expected"); // "filePath|line|lineText|displayText"
    QTest::addColumn<bool>("holds");           // the file's records, as for ripgrep

    const QByteArray p("/home/u/p");
    // The path as its bytes are, also where they are not UTF-8.
    auto record = [](const char *path, int line, const char *text, const char *display) {
        // The path goes through the same conversion as in the test, so a byte that is not UTF-8 is
        // compared as itself and not as a replacement character. Text and display are plain UTF-8.
        return CXNativePath::fromNative(QByteArray(path)) + '|' + QString::number(line) + '|' +
               QString::fromUtf8(text) + '|' + QString::fromUtf8(display);
    };
    // What follows "name: " in ripgrep's remark about a binary file. The \0 in it is a backslash
    // and a digit, not a NUL byte, so the remark is not mistaken for a record and this literal is
    // not cut short.
    const QByteArray binaryRemark("WARNING: stopped searching binary file after match (found "
                                  "\"\\0\" byte around offset 70000)\n");
    // The literals are split after \0 on purpose. Written in one piece, "\012:" would be read as
    // the octal escape \012, a single line feed, and the record would lose both its separator and
    // its number.
    QTest::newRow("plain") << p
                           << raw("src/a.cpp\0"
                                  "12:int x = 1;\n")
                           << QStringList{record("/home/u/p/src/a.cpp", 12, "int x = 1;",
                                                 "src/a.cpp:12:int x = 1;")}
                           << false;
    // The fault this format ends: the folder "b.::jb" gave the file "b." at line 0.
    QTest::newRow("folder with dot and colons")
        << p
        << raw("b.::jb/3a.cpp\0"
               "48079:\n")
        << QStringList{record("/home/u/p/b.::jb/3a.cpp", 48079, "", "b.::jb/3a.cpp:48079:")}
        << false;
    // The path ends at the NUL byte and nowhere earlier, so ":7:" stays part of the name and the
    // line is 1.
    QTest::newRow("colon digits colon in the name")
        << p
        << raw("b./c:7:d.cpp\0"
               "1:x\n")
        << QStringList{record("/home/u/p/b./c:7:d.cpp", 1, "x", "b./c:7:d.cpp:1:x")} << false;
    // Only the first colon behind the number separates; "1:2:3" further on belongs to the text,
    // and so do the leading blanks.
    QTest::newRow("colon digits colon in the text")
        << p
        << raw("src/b.h\0"
               "7:  case 1:2:3\n")
        << QStringList{record("/home/u/p/src/b.h", 7, "  case 1:2:3", "src/b.h:7:  case 1:2:3")}
        << false;
    // The carriage return belongs to the line end and must reach neither the text nor the display.
    QTest::newRow("line end of a CRLF file")
        << p
        << raw("w.cpp\0"
               "2:two\r\n")
        << QStringList{record("/home/u/p/w.cpp", 2, "two", "w.cpp:2:two")} << false;
    QTest::newRow("non-ASCII") << p
                               << raw("ü/größe.cpp\0"
                                      "2:// Größe\n")
                               << QStringList{record("/home/u/p/ü/größe.cpp", 2, "// Größe",
                                                     "ü/größe.cpp:2:// Größe")}
                               << false;
    // Nothing stands before the colon, so the line is 0, and the record is kept all the same.
    QTest::newRow("no line number")
        << p
        << raw("c.cpp\0"
               ":odd\n")
        << QStringList{record("/home/u/p/c.cpp", 0, "odd", "c.cpp:0:odd")} << false;
    // 99999999999 is more than the 2147483647 an int can hold. The line becomes 0 rather than some
    // wrapped number that would look real.
    QTest::newRow("number beyond 32 bits")
        << p
        << raw("a.h\0"
               "99999999999:x\n")
        << QStringList{record("/home/u/p/a.h", 0, "x", "a.h:0:x")} << false;
    // Directory and path are joined with a slash whatever the directory ends in, which gives "//"
    // here. The display is built from the relative path and is not affected.
    QTest::newRow("directory ending in slash")
        << QByteArray("/home/u/p/")
        << raw("a.h\0"
               "1:y\n")
        << QStringList{record("/home/u/p//a.h", 1, "y", "a.h:1:y")} << false;
    // No line feed ever comes, so only finish() can tell that the record is complete.
    QTest::newRow("last line without line end")
        << p
        << raw("a.h\0"
               "3:end")
        << QStringList{record("/home/u/p/a.h", 3, "end", "a.h:3:end")} << false;
    // Remarks of the tools are no records, and the record after one keeps its path.
    QTest::newRow("remarks around records")
        << p
        << raw("late.cpp: WARNING: stopped searching binary file after match (found "
               "\"\\0\" byte around offset 240000)\nsrc/a.cpp\0"
               "1:x\n"
               "grep: src/x.cpp: Permission denied\nnoext:3:foo\n\n")
        << QStringList{record("/home/u/p/src/a.cpp", 1, "x", "src/a.cpp:1:x")} << false;
    // Different files one after the other: each record carries its own path, and the order of the
    // output is kept.
    QTest::newRow("two records") << p
                                 << raw("a.h\0"
                                        "1:x\nb/c.cpp\0"
                                        "2:y\n")
                                 << QStringList{record("/home/u/p/a.h", 1, "x", "a.h:1:x"),
                                                record("/home/u/p/b/c.cpp", 2, "y", "b/c.cpp:2:y")}
                                 << false;
    // The byte 0xE9 stays in filePath, which must still open the file, while the display carries
    // EF BF BD, the UTF-8 form of U+FFFD, in its place.
    QTest::newRow("name not UTF-8")
        << p
        << raw("caf\xe9/x.cpp\0"
               "1:y\n")
        << QStringList{record("/home/u/p/caf\xe9/x.cpp", 1, "y", "caf\xef\xbf\xbd/x.cpp:1:y")}
        << false;
    // grep in a UTF-8 locale leaves out the lines that are not UTF-8; ripgrep's go here.
    QTest::newRow("line not UTF-8")
        << p
        << raw("l.cpp\0"
               "1:caf\xe9\nl.cpp\0"
               "2:ok\n")
        << QStringList{record("/home/u/p/l.cpp", 2, "ok", "l.cpp:2:ok")} << false;
    // With holding on, a file's records wait until it is clear that no such remark follows. Those
    // of a.h are let go although bin.cpp comes next, both of bin.cpp are dropped by the remark
    // that names it, and the one of b.h comes out at the end.
    QTest::newRow("binary remark drops the file's held records")
        << p
        << raw("a.h\0"
               "1:x\nbin.cpp\0"
               "1:y\nbin.cpp\0"
               "2:z\nbin.cpp: ") +
               binaryRemark +
               raw("b.h\0"
                   "3:w\n")
        << QStringList{record("/home/u/p/a.h", 1, "x", "a.h:1:x"),
                       record("/home/u/p/b.h", 3, "w", "b.h:3:w")}
        << true;
    // The remark names other.cpp, so the record held for c.cpp is not dropped.
    QTest::newRow("binary remark of another file")
        << p
        << raw("c.cpp\0"
               "1:x\nother.cpp: ") +
               binaryRemark
        << QStringList{record("/home/u/p/c.cpp", 1, "x", "c.cpp:1:x")} << true;
}

// Runs the same bytes through the parser in several ways that must all give the same matches in
// the same order.
void SearchTest::parseOutput()
{
    QFETCH(QByteArray, directory);
    QFETCH(QByteArray, output);
    QFETCH(QStringList, expected);
    QFETCH(bool, holds);

    // Whole, and in chunks of every size, so that a record split anywhere comes out whole.
    for (int chunk : {0, 1, 2, 5}) {
        std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches;
        if (chunk == 0 && !holds) {
            // The static function has no switch for holding records, so only rows that do not hold
            // go through it. The others are given to a parser in one piece.
            matches = CXTextSearchInFilesService::searchMatchesFromOutput(directory, output);
        } else {
            matches = std::make_shared<CXList<CXTextSearchInFilesMatch>>();
            CXTextSearchOutputParser parser(directory);
            // Set before the first bytes, since it decides whether records are given out at once
            // or kept back.
            parser.setHoldsFileRecords(holds);
            // For chunk 0 the step is the whole output, so the loop runs once. Steps of 1 cut
            // between the NUL and the number, inside the number, between CR and LF, and in the
            // middle of a character of two bytes.
            const int step = chunk == 0 ? output.size() : chunk;
            for (int at = 0; at < output.size(); at += step)
                parser.appendBytes(output.mid(at, step), matches->vector);
            // Needed after the last bytes: it gives out a record without a line end and those
            // still held for the last file.
            parser.finish(matches->vector);
        }
        QStringList found;
        for (const auto &match : matches->vector)
            found << CXNativePath::fromNative(*match->filePath) + '|' +
                         QString::number(match->lineNumber) + '|' +
                         QString::fromUtf8(*match->lineText) + '|' +
                         QString::fromUtf8(*match->displayText);
        QCOMPARE(found, expected);
        // The location, which is what leads from a row into an editor, must carry the same path
        // and line as the match it is made from.
        for (const auto &match : matches->vector)
            QCOMPARE(match->location(), (CXLocation{CXNativePath::fromNative(*match->filePath),
                                                    match->lineNumber, 0}));
    }
}

// Every row is run with both tools, and the expected rows stand in the order describe() sorts them
// in. A row with no expected rows also expects the exit code for nothing found.
void SearchTest::bothToolsFindTheSameRecords_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<bool>("regularExpression");
    QTest::addColumn<QStringList>("expected");

    // What "widget" finds when case is ignored; other rows are made from it. Left out are the
    // places that are never searched, the first line of latin.cpp, which is not UTF-8, and
    // "W.dget". The order is by character code, so "b./" comes before "b.::" because a slash sorts
    // before a colon.
    const QStringList widgetLines{
        "-lead.cpp|1|Widget -x lead",
        ".hf.cpp|1|Widget hidden file",
        "b./c:7:d.cpp|1|Widget in c7d",
        "b.::jb/3a.cpp|2|Widget jb: 48079:",
        "crlf.cpp|1|Widget one",
        "crlf.cpp|2|widget two",
        "dir.cpp/x.h|1|Widget d",
        "ign2.cpp|1|Widget ign2",
        "ignored.cpp|1|Widget ignored",
        "latin.cpp|2|Widget next to Latin-1",
        "lib/g.cpp|1|std::vector<Widget> all; // -x option",
        QString::fromUtf8("names/caf\uFFFD.cpp|1|Widget in a Latin-1 name"),
        "new\nline.cpp|1|Widget nl",
        "src/a.cpp|3|    Widget w;",
        "src/b.h|1|class widget;",
        "src/b.h|2|widgets here",
        QString::fromUtf8("ü/größe.cpp|1|// Größe: Widget über")};
    // Takes rows out by their exact text. One that is not in the list is passed over silently, so
    // a mistyped row shows only when the search results are compared.
    auto without = [](QStringList rows, const QStringList &gone) {
        for (const QString &row : gone)
            rows.removeAll(row);
        return rows;
    };
    // Sorts again after adding, because appended rows end up behind all others: "with blank" has
    // to stand before the row that begins with "ü".
    auto with = [](QStringList rows, const QStringList &more) {
        rows += more;
        rows.sort();
        return rows;
    };

    QTest::newRow("case ignored") << QByteArray("widget") << false << false << false << widgetLines;
    QTest::newRow("case sensitive")
        << QByteArray("Widget") << true << false << false
        << without(widgetLines,
                   {"crlf.cpp|2|widget two", "src/b.h|1|class widget;", "src/b.h|2|widgets here"});
    // "widgets" has a letter after the word and falls out. "<Widget>" stays, as the angle brackets
    // are no word characters.
    QTest::newRow("whole word") << QByteArray("widget") << false << true << false
                                << without(widgetLines, {"src/b.h|2|widgets here"});
    // A dot in literal text is only a dot, so the "Widget" lines must not appear.
    QTest::newRow("literal by default") << QByteArray("W.dget") << false << false << false
                                        << QStringList{"with blank/e f.cpp|1|W.dget blank"};
    QTest::newRow("regular expression") << QByteArray("W.dget") << false << false << true
                                        << with(widgetLines, {"with blank/e f.cpp|1|W.dget blank"});
    // The anchor counts at the start of each line and not only of the file: "class widget;" would
    // be found on a later line as well.
    QTest::newRow("anchors and alternatives")
        << QByteArray("^int|^class") << true << false << true
        << QStringList{"src/a.cpp|1|int main()", "src/b.h|1|class widget;"};
    // The word rule has to hold for each alternative: "jb" stands alone in its line, but "lea" is
    // only the start of "lead" and must not be found.
    QTest::newRow("whole word alternatives") << QByteArray("jb|lea") << false << true << true
                                             << QStringList{"b.::jb/3a.cpp|2|Widget jb: 48079:"};
    // The text has to reach the tool as a pattern; taken as the option -x it would change the
    // search instead.
    QTest::newRow("leading dash") << QByteArray("-x") << false << false << false
                                  << QStringList{
                                         "-lead.cpp|1|Widget -x lead",
                                         "lib/g.cpp|1|std::vector<Widget> all; // -x option",
                                         "quotes.cpp|2|-x flag"};
    QTest::newRow("quotes and blanks") << QByteArray("\"hi\" now") << false << false << false
                                       << QStringList{"quotes.cpp|1|// say \"hi\" now"};
    // Each character must come through as typed. The test also looks for the file "pwned", which
    // would exist had a shell run the text.
    QTest::newRow("shell characters are text")
        << QByteArray("$(touch pwned); `x`") << false << false << false
        << QStringList{"quotes.cpp|3|$(touch pwned); `x`"};
    QTest::newRow("colon digits colon in the text")
        << QByteArray(": 48079:") << false << false << false
        << QStringList{"b.::jb/3a.cpp|2|Widget jb: 48079:"};
    QTest::newRow("non-ASCII literal")
        << QByteArray("über") << false << false << false
        << QStringList{QString::fromUtf8("ü/größe.cpp|1|// Größe: Widget über")};
    // Text as UTF-8: case is ignored for every letter, a word is made of the letters of
    // any script, and a character of two bytes is one to a regular expression.
    const QString apples = QString::fromUtf8("unicode.cpp|1|// Äpfel σοφία привет");
    const QString upperApples = QString::fromUtf8("unicode.cpp|2|// ÄPFEL ΣΟΦΊΑ ПРИВЕТ");
    const QString appleTree = QString::fromUtf8("unicode.cpp|3|auto äpfelBaum = 1;");
    QTest::newRow("non-ASCII case ignored")
        << QByteArray("ÜBER") << false << false << false
        << QStringList{QString::fromUtf8("ü/größe.cpp|1|// Größe: Widget über")};
    // Both lines hold the same words in different case, so folding that knows only ASCII, or only
    // Latin letters, would lose one of them.
    QTest::newRow("every script's case ignored")
        << QByteArray("äpfel σοφία") << false << false << false << QStringList{apples, upperApples};
    // With case kept, the capitals match the second line alone.
    QTest::newRow("every script's case kept")
        << QByteArray("ПРИВЕТ") << true << false << false << QStringList{upperApples};
    // "Ä" counts as a letter, so there is no word boundary before "pfel". A rule that knows only
    // ASCII letters would see one and find lines here.
    QTest::newRow("whole word next to a non-ASCII letter")
        << QByteArray("pfel") << false << true << false << QStringList{};
    // The third line is missing because "äpfelBaum" goes on after the word; without the whole-word
    // option the next row finds it.
    QTest::newRow("whole non-ASCII word")
        << QByteArray("ÄPFEL") << false << true << false << QStringList{apples, upperApples};
    QTest::newRow("part of a non-ASCII word") << QByteArray("äpfel") << false << false << false
                                              << QStringList{apples, upperApples, appleTree};
    // Two dots stand for "ö" and "ß", which are four bytes. Matched by bytes, the dots would cover
    // the "ö" alone and the pattern would fail.
    QTest::newRow("non-ASCII characters in a regular expression")
        << QByteArray("Gr..e: [[:alpha:]]+ ü") << false << false << true
        << QStringList{QString::fromUtf8("ü/größe.cpp|1|// Größe: Widget über")};
    // "PFEL" fills the four capitals, the Greek word the letters and the Cyrillic word the last
    // capitals, up to the end of the line. The lower-case line fails at its first letter, as case
    // counts here.
    QTest::newRow("classes of every script")
        << QByteArray("Ä[[:upper:]]{4} [[:alpha:]]+ [[:upper:]]+$") << true << false << true
        << QStringList{upperApples};
    // Four letters and an "l" are the whole of "Äpfel". In "äpfelBaum" the same letters are
    // followed by another one, so no whole word matches.
    QTest::newRow("whole words in a regular expression")
        << QByteArray("[[:alpha:]]{4}l") << false << true << true
        << QStringList{apples, upperApples};
    // A line that is not UTF-8 gives no row: grep in a UTF-8 locale leaves it out. Nor
    // does a binary file, also one whose NUL byte comes after a match.
    QTest::newRow("lines that are not UTF-8 left out")
        << QByteArray("latin") << false << false << false
        << QStringList{"latin.cpp|2|Widget next to Latin-1",
                       QString::fromUtf8("names/caf\uFFFD.cpp|1|Widget in a Latin-1 name")};
    // The dot does not stand for the lone byte 0xE9, so the Latin-1 line is not found even by a
    // pattern that allows anything in that place.
    QTest::newRow("a byte that is not UTF-8 is no character")
        << QByteArray("caf. widget") << false << false << true << QStringList{};
    // The alternatives aim at bin.cpp and the excluded folders, at the line before the late NUL
    // byte, and at the line after it. None of them may give a row.
    QTest::newRow("binary files left out") << QByteArray("Widget w -x lead|late NUL|Widget after")
                                           << true << false << true << QStringList{};
    // A line feed in the search text separates patterns, and a line is listed when either is found
    // in it.
    QTest::newRow("one pattern a line")
        << QByteArray("c7d\nlead") << false << false << false
        << QStringList{"-lead.cpp|1|Widget -x lead", "b./c:7:d.cpp|1|Widget in c7d"};
    QTest::newRow("nothing found")
        << QByteArray("absent-word") << false << false << false << QStringList{};
}

// Runs one row with each tool, checks each result for itself, and then compares the two.
void SearchTest::bothToolsFindTheSameRecords()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, wholeWord);
    QFETCH(bool, regularExpression);
    QFETCH(QStringList, expected);
    const CXTextSearchOptions options = optionsOf(caseSensitive, wholeWord, regularExpression);
    const QString root = tree.path();

    std::map<CXTextSearchTool, QStringList> found;
    for (const CXTextSearchTool tool : {CXTextSearchTool::Ripgrep, CXTextSearchTool::Grep}) {
        const auto delegate = runSearch(root, text, options, tool);
        const QString name = toolName(tool);
        QVERIFY2(delegate->summaries.size() == 1, qPrintable(name));
        QCOMPARE(delegate->lists.size(), size_t(1));
        const CXTextSearchSummary &summary = delegate->summaries[0];
        QCOMPARE(summary.program, name);
        QCOMPARE(summary.end, CXTextSearchSummary::End::Finished);
        // Both tools end with 1 when they found nothing and with 0 when they found something. The
        // output goes into the message, because a tool's complaint is the likeliest explanation of
        // another code.
        QVERIFY2(summary.exitCode == (expected.isEmpty() ? 1 : 0),
                 qPrintable(name + ": " + delegate->output()));
        const auto &list = *delegate->lists[0];
        QCOMPARE(summary.matchCount, int(list.vector.size()));
        // Files are counted by the bytes of their paths: two matches in one file are one file.
        QSet<QByteArray> files;
        for (const auto &match : list.vector) {
            files.insert(*match->filePath);
            // The name's own bytes, also where they are not UTF-8.
            const QByteArray path = *match->filePath;
            // Asks the file system with the match's own bytes. A path that had been decoded on the
            // way would have lost the Latin-1 byte and name no file.
            QVERIFY2(isNativeFile(path), path.constData());
            // The row begins with the path in the project and the line.
            QCOMPARE(QString::fromUtf8(*match->displayText),
                     relativeTo(root, *match->filePath) + ':' + QString::number(match->lineNumber) +
                         ':' + QString::fromUtf8(*match->lineText));
            // What the editor's own matcher makes of the line agrees, so a replacement
            // changes what was listed.
            QVERIFY2(CXTextSearchPattern(text, options).matches(lineOf(path, match->lineNumber)),
                     path.constData());
        }
        QCOMPARE(summary.fileCount, files.size());
        found[tool] = describe(list, root);
        // Shows that no shell has run the search text. Checked after each run, so it is also clear
        // which tool did it.
        QVERIFY(!QFileInfo::exists(root + "/pwned"));
        // The rows are the list's alone; the output says only what the list cannot show.
        QVERIFY2(!delegate->output().contains(".cpp:"), qPrintable(delegate->output()));
        // grep leaves such lines out without a word (it takes them for binary data).
        if (text == "latin" && tool == CXTextSearchTool::Ripgrep)
            QVERIFY2(delegate->output().contains(
                         "1 matching lines that are not UTF-8 text are not listed"),
                     qPrintable(name + ": " + delegate->output()));
    }
    // The tools are compared with each other before the table, so a difference between them is
    // reported as such and not as a wrong expectation.
    QCOMPARE(found[CXTextSearchTool::Ripgrep], found[CXTextSearchTool::Grep]);
    QCOMPARE(found[CXTextSearchTool::Grep], expected);
}

void SearchTest::invalidRegularExpression_data()
{
    // The message is the one line that the summary shows, however the tool itself lays its
    // complaint out.
    QTest::addColumn<CXTextSearchTool>("tool");
    QTest::addColumn<QString>("message");
    QTest::newRow("rg") << CXTextSearchTool::Ripgrep
                        << "regex parse error: Widget( error: unclosed group";
    // grep names itself as the guard starts it: by its full path.
    QTest::newRow("grep") << CXTextSearchTool::Grep
                          << QStandardPaths::findExecutable("grep") + ": Unmatched ( or \\(";
}

// An invalid pattern must end as a normal search with an error: one summary, an empty list and the
// tool's own words.
void SearchTest::invalidRegularExpression()
{
    QFETCH(CXTextSearchTool, tool);
    QFETCH(QString, message);

    const auto delegate = runSearch(tree.path(), "Widget(", optionsOf(false, false, true), tool);
    QCOMPARE(delegate->summaries.size(), size_t(1));
    // 2 is the code of both tools for an error, as opposed to 1 for nothing found.
    QCOMPARE(delegate->summaries[0].exitCode, 2);
    QCOMPARE(delegate->summaries[0].toolMessage, message);
    QVERIFY(delegate->lists[0]->vector.empty());
    // The first two words suffice, "regex parse" or grep's path and "Unmatched", since the output
    // may spread over lines what the summary has in one.
    QVERIFY(delegate->output().contains(message.section(' ', 0, 1)));

    // As literal text, the same text is simply not found.
    const auto literal = runSearch(tree.path(), "Widget(", CXTextSearchOptions(), tool);
    // The bracket is now plain text, which no line holds: exit code 1, and no message that could
    // be taken for an error.
    QCOMPARE(literal->summaries.size(), size_t(1));
    QCOMPARE(literal->summaries[0].exitCode, 1);
    QVERIFY(literal->summaries[0].toolMessage.isEmpty());
}

// Automatic must be resolved anew for each search from the PATH of the moment, with ripgrep
// preferred where it is found.
void SearchTest::ripgrepWhenOnThePathOtherwiseGrep()
{
    QCOMPARE(CXTextSearchCommand::resolve(CXTextSearchTool::Automatic), CXTextSearchTool::Ripgrep);
    const auto withRipgrep = runSearch(tree.path(), "c7d", {}, CXTextSearchTool::Automatic);
    QCOMPARE(withRipgrep->summaries.size(), size_t(1));
    QCOMPARE(withRipgrep->summaries[0].program, QStringLiteral("rg"));

    // A PATH that holds grep but no ripgrep.
    QTemporaryDir bin;
    // A folder with nothing but a link to grep. Shortening the real PATH would not do, as both
    // tools may live in the same folder.
    QVERIFY(QFile::link(QStandardPaths::findExecutable("grep"), bin.path() + "/grep"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8());
    QCOMPARE(CXTextSearchCommand::resolve(CXTextSearchTool::Automatic), CXTextSearchTool::Grep);
    const auto withGrep = runSearch(tree.path(), "c7d", {}, CXTextSearchTool::Automatic);
    // The environment belongs to the whole process, and later tests look their tools up in it.
    // runSearch has waited for the end of the search, so nothing needs the short PATH any more.
    qputenv("PATH", path);
    QCOMPARE(withGrep->summaries.size(), size_t(1));
    QCOMPARE(withGrep->summaries[0].program, QStringLiteral("grep"));
    // The fallback has to find the same row as ripgrep would, not merely run.
    QCOMPARE(describe(*withGrep->lists[0], tree.path()),
             QStringList{"b./c:7:d.cpp|1|Widget in c7d"});
}

void SearchTest::matchesStreamInBatches_data()
{
    QTest::addColumn<CXTextSearchTool>("tool");
    QTest::newRow("rg") << CXTextSearchTool::Ripgrep;
    QTest::newRow("grep") << CXTextSearchTool::Grep;
}

void SearchTest::matchesStreamInBatches()
{
    QFETCH(CXTextSearchTool, tool);

    // Enough files and lines that the tools write their output in many pieces.
    QTemporaryDir dir;
    // The word stands twice in a line, yet a line gives one match. 400 files of 200 lines make
    // 80000 matches, which stays under the limit where a search is cut off.
    QByteArray content;
    for (int line = 0; line < 200; ++line)
        content += "int widget" + QByteArray::number(line) + " = compute(widget);\n";
    // The remainder spreads the files over 20 folders of 20 files each, while the running number
    // keeps their names distinct.
    for (int i = 0; i < 400; ++i)
        writeFile(dir.path(), QStringLiteral("m%1/f%2.cpp").arg(i % 20).arg(i), content);

    const auto delegate = runSearch(dir.path(), "widget", {}, tool);
    QCOMPARE(delegate->summaries.size(), size_t(1));
    QCOMPARE(delegate->events.first(), QStringLiteral("start"));
    // The whole list comes once all batches are out, and the summary is the very last event. That
    // is why waiting for the summary means that everything else has come.
    QCOMPARE(delegate->events.mid(delegate->events.size() - 2), (QStringList{"list", "summary"}));
    QCOMPARE(delegate->events.count("batch"), int(delegate->batches.size()));
    QVERIFY(!delegate->batches.empty());

    // The batches are the list, in its order, and no two come closer than the interval
    // while the tool runs, by the times the service gives with them (whole milliseconds of
    // its own steady clock); the last one comes with the end.
    const auto &list = delegate->lists[0]->vector;
    QCOMPARE(list.size(), size_t(400 * 200));
    // Compares pointers, so a batch must hand out the same match objects that the list holds
    // later, in the same order.
    QVERIFY(delegate->batched() == list);
    const auto &progresses = delegate->progresses;
    // Starts at the second batch and leaves out the last one, which may follow at once when the
    // tool ends. Written as i + 1 < size, the condition cannot wrap around for an empty vector;
    // with fewer than three batches there is nothing to compare.
    for (size_t i = 1; i + 1 < progresses.size(); ++i) {
        const qint64 gap =
            progresses[i].elapsedMilliseconds - progresses[i - 1].elapsedMilliseconds;
        QVERIFY2(gap >= CXTextSearchInFilesService::batchIntervalMilliseconds - 1,
                 qPrintable(QString::number(gap)));
    }
    // Progress counts everything so far.
    size_t sofar = 0;
    for (size_t i = 0; i < delegate->batches.size(); ++i) {
        sofar += delegate->batches[i]->vector.size();
        // The progress given with a batch already includes it: after batches of 10 and 5 matches
        // the counts are 10 and 15.
        QCOMPARE(delegate->progresses[i].matchCount, int(sofar));
        QVERIFY(delegate->progresses[i].running);
    }
    QCOMPARE(delegate->summaries[0].fileCount, 400);
    QVERIFY(!delegate->summaries[0].running);
}

// Just over the limit and exactly on it: reaching the limit is still a complete search, and only a
// match beyond it stops the tool.
void SearchTest::moreThanTheLimitStops_data()
{
    QTest::addColumn<CXTextSearchTool>("tool");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("rg over") << CXTextSearchTool::Ripgrep << 100003 << true;
    QTest::newRow("grep over") << CXTextSearchTool::Grep << 100003 << true;
    QTest::newRow("rg at the limit") << CXTextSearchTool::Ripgrep << 100000 << false;
}

void SearchTest::moreThanTheLimitStops()
{
    QFETCH(CXTextSearchTool, tool);
    QFETCH(int, lines);
    QFETCH(bool, stopped);

    QTemporaryDir dir;
    QByteArray content;
    // Half of the lines go into each file, and b.cpp gets the odd one: 100003 gives 50001 and
    // 50002. The limit is thus reached inside the second file that a tool reads, whichever that
    // is.
    for (int i = 0; i < lines / 2; ++i)
        content += "x\n";
    writeFile(dir.path(), "a.cpp", content);
    writeFile(dir.path(), "b.cpp", content + (lines % 2 ? "x\n" : ""));

    const auto delegate = runSearch(dir.path(), "x", {}, tool);
    QCOMPARE(delegate->summaries.size(), size_t(1));
    const CXTextSearchSummary &summary = delegate->summaries[0];
    QCOMPARE(summary.end,
             stopped ? CXTextSearchSummary::End::LimitReached : CXTextSearchSummary::End::Finished);
    // Holds for all rows, since the row that is not stopped has exactly as many lines as the
    // limit. Changing the limit means changing the numbers in the table.
    QCOMPARE(summary.matchCount, CXTextSearchInFilesService::maximumMatchCount);
    QCOMPARE(delegate->lists[0]->vector.size(),
             size_t(CXTextSearchInFilesService::maximumMatchCount));
    // What is cut off the list must not have gone out in a batch before, or a view filled from the
    // batches would show more than the result.
    QVERIFY(delegate->batched() == delegate->lists[0]->vector);
}

void SearchTest::stopKeepsWhatWasFound()
{
    QTemporaryDir dir;
    QByteArray content;
    for (int line = 0; line < 100; ++line)
        content += "widget\n";
    // 30000 matches in 300 files, so that the tool is likely to have more to say when the first
    // batch is out.
    for (int i = 0; i < 300; ++i)
        writeFile(dir.path(), QStringLiteral("f%1.cpp").arg(i), content);

    RecordingDelegate delegate;
    delegate.stopOnFirstBatch = true;
    CXTextSearchInFilesService service;
    service.delegate = &delegate;
    service.project = projectAt(dir.path());
    // Expected to fire twice for this search, once when it begins and once when it ends; the
    // second search comes after the count is taken.
    QSignalSpy running(&service, &CXTextSearchInFilesService::runningChanged);
    service.search(bytes("widget"));
    // Read while the process exists, because QProcess gives 0 once it has ended.
    const qint64 guard = service.process.processId();
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.summaries.size(), size_t(1), searchTimeout);
    QCOMPARE(delegate.summaries[0].end, CXTextSearchSummary::End::Stopped);
    QVERIFY(!service.isRunning());
    QCOMPARE(running.size(), 2);
    QCOMPARE(service.process.state(), QProcess::NotRunning);
    // The state above is what QProcess believes; this asks the system. The time allowed is for a
    // process that still has to be reaped.
    CX_TRY_VERIFY_WITH_TIMEOUT(processGone(guard), 5000);
    // What the tool wrote before the stop is the result; nothing follows it.
    QCOMPARE(delegate.lists.size(), size_t(1));
    QCOMPARE(delegate.summaries[0].matchCount, int(delegate.lists[0]->vector.size()));
    // May be more than the first batch: lines that had been read but not yet given out count as
    // found before the stop.
    QVERIFY(delegate.lists[0]->vector.size() >= delegate.batches[0]->vector.size());
    QCOMPARE(delegate.events.count("summary"), 1);
    service.stop(); // nothing running: nothing happens
    QCOMPARE(delegate.events.count("summary"), 1);

    // Nothing of the stopped search arrives later: what comes before the next search's end
    // is that search's alone.
    writeFile(dir.path(), "marker.cpp", "gadget\n");
    delegate.stopOnFirstBatch = false;
    // Marks where the record of the first search ends, so that events.mid(before) holds what came
    // later and nothing else.
    const int before = int(delegate.events.size());
    const size_t batchesBefore = delegate.batches.size();
    service.search(bytes("gadget"));
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.summaries.size(), size_t(2), searchTimeout);
    // A single match gives a single batch. A late batch or a second end of the stopped search
    // would stand in this list as an extra entry.
    QCOMPARE(delegate.events.mid(before), (QStringList{"start", "batch", "list", "summary"}));
    QCOMPARE(delegate.batches.size(), batchesBefore + 1);
    QCOMPARE(describe(*delegate.batches.back(), dir.path()), QStringList{"marker.cpp|1|gadget"});
    QCOMPARE(describe(*delegate.lists.back(), dir.path()), QStringList{"marker.cpp|1|gadget"});
    QCOMPARE(delegate.summaries[1].end, CXTextSearchSummary::End::Finished);
}

// The same service runs three searches in a row, with the empty one in the middle, so that neither
// the earlier result leaks into it nor it into the next.
void SearchTest::searchWithoutMatchesDeliversEmptyList()
{
    QTemporaryDir dir;
    writeFile(dir.path(), "a.cpp", "Widget w;\n");

    RecordingDelegate delegate;
    CXTextSearchInFilesService service;
    service.delegate = &delegate;
    service.project = projectAt(dir.path());

    service.search(bytes("Widget"));
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(1), searchTimeout);
    QCOMPARE(delegate.lists[0]->vector.size(), size_t(1));

    // A search that finds nothing answers with an empty list, not with silence.
    service.search(bytes("Gadget"));
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(2), searchTimeout);
    QVERIFY(delegate.lists[1]);
    QVERIFY(delegate.lists[1]->vector.empty());
    // A new list object for each search. If the service emptied and reused the old one, the result
    // a view still holds from the search before would vanish.
    QVERIFY(delegate.lists[1] != delegate.lists[0]);

    service.search(bytes("Widget"));
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(3), searchTimeout);
    QCOMPARE(delegate.lists[2]->vector.size(), size_t(1));
}

void SearchTest::toolErrorsStillDeliverMatches_data()
{
    QTest::addColumn<CXTextSearchTool>("tool");
    QTest::addColumn<QString>("message");
    QTest::newRow("rg") << CXTextSearchTool::Ripgrep << "secret.cpp: Permission denied";
    QTest::newRow("grep") << CXTextSearchTool::Grep << "secret.cpp: Permission denied";
}

// One file that can be read and one that cannot: the match must be delivered and the error must be
// reported, neither at the cost of the other.
void SearchTest::toolErrorsStillDeliverMatches()
{
    QFETCH(CXTextSearchTool, tool);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString root = dir.path();
    writeFile(root, "a.cpp", "Widget w;\n");
    writeFile(root, "secret.cpp", "Widget hidden;\n");
    // A temporary directory is open to its owner alone. Another user must be able to enter and
    // list it, or the tool would fail on the folder and never come to the file.
    QVERIFY(QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther));
    // No permission for anybody, the owner included.
    QVERIFY(QFile::setPermissions(root + "/secret.cpp", {}));

    RecordingDelegate delegate;
    CXTextSearchInFilesService service;
    service.delegate = &delegate;
    service.project = projectAt(root);
    service.setTool(tool);
    {
        // The superuser reads any file, so the tool then runs as an ordinary user.
        std::unique_ptr<EffectiveUser> user;
        // Only the start of the process has to happen as the other user, as a process keeps the
        // ids it was started with. The block therefore ends, and switches back, before the wait.
        if (geteuid() == 0) {
            user = std::make_unique<EffectiveUser>(65534);
            QVERIFY(user->active);
        }
        service.search(bytes("Widget"));
    }

    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.summaries.size(), size_t(1), searchTimeout);
    // The tools report 2 when a file could not be read, even if they found matches elsewhere; that
    // must not be taken for a search without a result.
    QVERIFY2(delegate.summaries[0].exitCode == 2, qPrintable(delegate.output()));
    QCOMPARE(describe(*delegate.lists[0], root), QStringList{"a.cpp|1|Widget w;"});
    QVERIFY2(delegate.output().contains(message), qPrintable(delegate.output()));
    QVERIFY2(delegate.summaries[0].toolMessage.contains(message),
             qPrintable(delegate.summaries[0].toolMessage));
    QFile::setPermissions(root + "/secret.cpp", QFile::ReadOwner | QFile::WriteOwner);
}

// Two causes with the same outcome: no folder to start the tool in, and no tool to start.
void SearchTest::toolThatCannotStart_data()
{
    QTest::addColumn<bool>("missingDirectory");
    QTest::addColumn<CXTextSearchTool>("tool");
    QTest::newRow("project directory gone") << true << CXTextSearchTool::Automatic;
    QTest::newRow("grep not on the path") << false << CXTextSearchTool::Grep;
    QTest::newRow("rg not on the path") << false << CXTextSearchTool::Ripgrep;
}

void SearchTest::toolThatCannotStart()
{
    QFETCH(bool, missingDirectory);
    QFETCH(CXTextSearchTool, tool);

    QTemporaryDir dir;
    writeFile(dir.path(), "a.cpp", "Widget w;\n");

    RecordingDelegate delegate;
    CXTextSearchInFilesService service;
    service.delegate = &delegate;
    service.setTool(tool);
    service.project = projectAt(missingDirectory ? dir.path() + "/gone" : dir.path());

    const QByteArray path = qgetenv("PATH");
    // A folder that does not exist, so that no lookup can succeed. For the missing project
    // directory the PATH stays as it is, as there the tool itself must be found.
    if (!missingDirectory)
        qputenv("PATH", dir.path().toUtf8() + "/nothing-here");
    service.search(bytes("Widget"));
    // Put back right after the call, before any check can leave the test. This counts on search()
    // looking the program up before it returns.
    qputenv("PATH", path);

    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.summaries.size(), size_t(1), searchTimeout);
    QCOMPARE(delegate.summaries[0].end, CXTextSearchSummary::End::FailedToStart);
    // A failed start also ends with a list, so a caller that waits for one is not left waiting.
    QVERIFY(delegate.lists[0]->vector.empty());
    // Asked from the summary, because with Automatic it depends on the machine which tool was
    // tried.
    const QString program = delegate.summaries[0].program;
    QVERIFY2(delegate.output().startsWith("Could not start " + program + " in "),
             qPrintable(delegate.output()));
    QVERIFY(delegate.summaries[0].toolMessage.startsWith("Could not start "));
}

void SearchTest::emptyTextOrNoProjectStartsNothing()
{
    QTemporaryDir dir;
    writeFile(dir.path(), "a.cpp", "Widget w;\n");

    RecordingDelegate delegate;
    CXTextSearchInFilesService service;
    service.delegate = &delegate;
    // Text from an earlier search, as it were. It shows that search() clears the output even when
    // it then refuses to start.
    service.processOutput = "left over";

    service.search(bytes("Widget")); // no project yet
    QVERIFY(service.processOutput.isEmpty());
    QCOMPARE(service.process.state(), QProcess::NotRunning);

    service.project = projectAt(dir.path());
    // An empty text and no text at all are refused alike. Given to a tool, an empty pattern would
    // match every line.
    service.search(bytes(""));
    service.search(nullptr);
    QCOMPARE(service.process.state(), QProcess::NotRunning);
    // Not even "start" was reported, so a view does not switch to a running search that will never
    // end.
    QVERIFY(delegate.events.isEmpty());

    // A real search afterwards is the first and only one reported.
    service.search(bytes("Widget"));
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(1), searchTimeout);
    QCOMPARE(delegate.lists[0]->vector.size(), size_t(1));
}

// A second search before the first one has ended must win, whatever the first had already written.
void SearchTest::newSearchReplacesRunningOne()
{
    QTemporaryDir dir;
    writeFile(dir.path(), "a.cpp", "alpha\nbeta\n");

    RecordingDelegate delegate;
    CXTextSearchInFilesService service;
    service.delegate = &delegate;
    service.project = projectAt(dir.path());

    service.search(bytes("alpha"));
    // The process is on its way as soon as search() returns, so the next call surely meets a
    // search in progress; no events are handled in between.
    QVERIFY(service.process.state() != QProcess::NotRunning);
    service.search(bytes("beta"));
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(1), searchTimeout);
    QCOMPARE(describe(*delegate.lists[0], dir.path()), QStringList{"a.cpp|2|beta"});
    // Two starts, one end: the replaced search reports nothing more.
    QCOMPARE(delegate.events.count("start"), 2);
    QCOMPARE(delegate.summaries.size(), size_t(1));
    // The summary carries its search's text, which tells whose end this is.
    QCOMPARE(delegate.summaries[0].text, QByteArray("beta"));

    // Nothing of the stopped search arrives later: the next answer is the next search's.
    service.search(bytes("alpha"));
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(2), searchTimeout);
    QCOMPARE(describe(*delegate.lists[1], dir.path()), QStringList{"a.cpp|1|alpha"});
}

void SearchTest::nonAsciiLinesSurviveChunking()
{
    // Far more output than one read delivers, in two- and three-byte characters, so that
    // chunk boundaries fall inside characters.
    QTemporaryDir dir;
    // 25 bytes a line with "ö", "ß" and "ü" of two bytes and "€" of three, so 30000 lines make
    // 750000 bytes.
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

    CX_TRY_COMPARE_WITH_TIMEOUT(delegate.lists.size(), size_t(1), searchTimeout);
    // Without this the test could pass with everything in one piece and would say nothing about
    // chunks.
    QVERIFY(delegate.batches.size() > 1);
    const auto &matches = delegate.lists[0]->vector;
    QCOMPARE(matches.size(), size_t(30000));
    for (size_t i = 0; i < matches.size(); ++i) {
        // With a single file the matches come in the order of its lines, so the number is the
        // index plus one. Compared by hand, so that a failure names the first wrong match.
        if (*matches[i]->lineText != line.chopped(1) || matches[i]->lineNumber != int(i) + 1)
            QFAIL(qPrintable(
                QString("match %1: %2").arg(i).arg(QString::fromUtf8(*matches[i]->displayText))));
    }
    // The raw output is what the list was made of, readable as "path:line:text"; the
    // output pane gets none of it.
    QVERIFY(!service.processOutput.contains(QChar::ReplacementCharacter));
    QVERIFY(service.processOutput.startsWith(QString::fromUtf8("big.cpp:1:// Größe € widget ü\n")));
    QVERIFY(delegate.output().isEmpty());
}

// Each case is one huge piece, mostly with a normal record after it that shows the parser finding
// its way back.
void SearchTest::longLinesAreCut_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("expected"); // "line|lineText", the text's "x" run counted

    // Megabytes without a line end, as a minified file gives them.
    const QByteArray run(5 * 1024 * 1024, 'x');
    // Stands behind the long piece: if the rest of a cut line were taken for something else, this
    // record would be lost or changed.
    const QByteArray after = raw("n.cpp\0"
                                 "2:after\n");
    // The run is cut to the limit and closed with an ellipsis, so a reader sees that the line goes
    // on.
    const QString cut = QString("x*%1…").arg(CXTextSearchOutputParser::maximumLineTextLength);
    QTest::newRow("record") << raw("m.cpp\0"
                                   "7:") +
                                   run + '\n' + after
                            << QStringList{"7|" + cut, "2|after"};
    QTest::newRow("last line without line end") << raw("m.cpp\0"
                                                       "7:") +
                                                       run
                                                << QStringList{"7|" + cut};
    // The whole line counts for whether it is UTF-8, also the part not kept.
    QTest::newRow("not UTF-8 after the cut") << raw("m.cpp\0"
                                                    "7:") +
                                                    run + "\xe9\n" + after
                                             << QStringList{"2|after"};
    // No NUL byte ever comes, so this is no record, however long it is, and it is dropped.
    QTest::newRow("remark") << run + '\n' + after << QStringList{"2|after"};
    // A path of 64 KiB gives no match either, although a proper record follows it; a path cut
    // short would name another file.
    QTest::newRow("path") << QByteArray(64 * 1024, 'p') +
                                 raw("\0"
                                     "1:x\n") +
                                 after
                          << QStringList{"2|after"};
    // The limit counts characters and not bytes: of the "é"s, each two bytes long, as many are
    // kept as of the "x"s above, and no character is cut in half.
    QTest::newRow("characters of two bytes")
        << raw("m.cpp\0"
               "7:") +
               QByteArray(8 * CXTextSearchOutputParser::maximumLineTextLength, 'y') + '\n' + after
        << QStringList{QString("7|y*%1…").arg(CXTextSearchOutputParser::maximumLineTextLength),
                       "2|after"};
}

// Feeds the output in pieces of 64 KiB, so the long lines of several megabytes are cut while they
// are still coming in.
void SearchTest::longLinesAreCut()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, expected);
    // "y" stands for "é" here, so that the data stays short to read.
    output.replace('y', "\xc3\xa9");

    // The cut must not depend on whether a file's records are given out at once or held back.
    for (const bool holds : {false, true}) {
        CXTextSearchOutputParser parser("/p");
        parser.setHoldsFileRecords(holds);
        std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> matches;
        QString readable;
        for (int at = 0; at < output.size(); at += 65536)
            parser.appendBytes(output.mid(at, 65536), matches, &readable);
        parser.finish(matches, &readable);

        QStringList found;
        for (const auto &match : matches) {
            QString text = QString::fromUtf8(*match->lineText);
            // Shortens a leading run to its letter and length, as the table writes it: four "x"
            // and an ellipsis become "x*4…". The run must be longer than 1, so an ordinary single
            // letter is left alone.
            for (const QChar c : {QChar('x'), QChar(0xE9)}) {
                const int run = text.count(c);
                if (run > 1 && text.startsWith(QString(run, c)))
                    text =
                        QString(c == 'x' ? "x" : "y") + '*' + QString::number(run) + text.mid(run);
            }
            found << QString::number(match->lineNumber) + '|' + text;
            // mid(3) takes "/p/" off the path. The display is built from the cut text, so it is
            // bounded too.
            QCOMPARE(*match->displayText, match->filePath->mid(3) + ':' +
                                              QByteArray::number(match->lineNumber) + ':' +
                                              *match->lineText);
        }
        QCOMPARE(found, expected);
        // What is kept and shown is bounded, whatever came in.
        QVERIFY2(readable.size() < 32 * 1024, qPrintable(QString::number(readable.size())));
    }
}

void SearchTest::longLinesFromTheTools_data()
{
    QTest::addColumn<CXTextSearchTool>("tool");
    QTest::newRow("rg") << CXTextSearchTool::Ripgrep;
    QTest::newRow("grep") << CXTextSearchTool::Grep;
}

// The same cut as above, but with the real tools writing the line.
void SearchTest::longLinesFromTheTools()
{
    QFETCH(CXTextSearchTool, tool);

    QTemporaryDir dir;
    const QString root = dir.path();
    // The first line has the word at both ends and must still be one match. What follows the cut
    // is not lost track of, as the next line has to come out as number 2.
    writeFile(root, "min.cpp",
              "Widget" + QByteArray(3 * 1024 * 1024, 'x') + " Widget\nWidget on line two\n");
    writeFile(root, "b.cpp", "Widget b\n");

    const auto delegate = runSearch(root, "widget", {}, tool);
    QCOMPARE(delegate->summaries.size(), size_t(1));
    QCOMPARE(delegate->summaries[0].end, CXTextSearchSummary::End::Finished);
    // The limit includes the word itself: its 6 letters and the remaining "x"s make exactly the
    // limit, and the three bytes E2 80 A6 are the ellipsis behind it.
    const QByteArray kept = "Widget" +
                            QByteArray(CXTextSearchOutputParser::maximumLineTextLength - 6, 'x') +
                            "\xE2\x80\xA6";
    QCOMPARE(describe(*delegate->lists[0], root),
             (QStringList{"b.cpp|1|Widget b", "min.cpp|1|" + QString::fromUtf8(kept),
                          "min.cpp|2|Widget on line two"}));
    QCOMPARE(delegate->summaries[0].matchCount, 3);
    QVERIFY(delegate->output().size() < 32 * 1024);
}

void SearchTest::openDocumentsAreSearchedAsShown_data()
{
    QTest::addColumn<CXTextSearchTool>("tool");
    QTest::newRow("rg") << CXTextSearchTool::Ripgrep;
    QTest::newRow("grep") << CXTextSearchTool::Grep;
}

// For a file that is open, the text on the screen counts and not the one on the disk, in searching
// as in replacing.
void SearchTest::openDocumentsAreSearchedAsShown()
{
    QFETCH(CXTextSearchTool, tool);

    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString root = dir.path();
    writeFile(root, "src/open.cpp", "Öld a\nkeep\nöld b\n");
    writeFile(root, "closed.cpp", "ÖLD c\n");
    writeFile(root, ".hidden/h.cpp", "öld h\n");
    writeFile(outside.path(), "o.cpp", "öld o\n");

    // The open file has an unsaved line above its matches; other open documents are of
    // files the search does not cover.
    QTextDocument document;
    document.setPlainText(QString::fromUtf8(readFile(root + "/src/open.cpp")));
    QTextCursor cursor(&document);
    cursor.insertText(QString::fromUtf8("// öLD added, not saved, and öldest\n"));
    // Only the first is a file the search covers. The others stand for a hidden folder, another
    // extension, a build folder and a place outside the project: being open must not bring a file
    // into the search.
    const QVector<CXOpenDocumentText> texts{
        {root + "/src/open.cpp", document.toPlainText()},
        {root + "/.hidden/h.cpp", QString::fromUtf8("öld in a hidden folder\n")},
        {root + "/notes.txt", QString::fromUtf8("öld notes\n")},
        {root + "/cmake-build-debug/g.cpp", QString::fromUtf8("öld generated\n")},
        {outside.path() + "/o.cpp", QString::fromUtf8("öld outside\n")}};

    auto delegate = std::make_unique<RecordingDelegate>();
    CXTextSearchInFilesService service;
    service.delegate = delegate.get();
    service.project = projectAt(root);
    service.setTool(tool);
    int asked = 0;
    // Counts the calls: the texts are to be fetched once for a search, so that all documents are
    // searched as they were at one moment.
    service.setOpenDocumentTexts([&] {
        ++asked;
        return texts;
    });
    // Case folded for every letter, whole words: the documents as the tools read files.
    service.setOptions(optionsOf(false, true, false));
    service.search(bytes("ÖLD"));
    CX_TRY_COMPARE_WITH_TIMEOUT(delegate->summaries.size(), size_t(1), searchTimeout);
    QCOMPARE(asked, 1);

    const auto &list = *delegate->lists[0];
    QCOMPARE(describe(list, root),
             (QStringList{QString::fromUtf8("closed.cpp|1|ÖLD c"),
                          QString::fromUtf8("src/open.cpp|1|// öLD added, not saved, and öldest"),
                          QString::fromUtf8("src/open.cpp|2|Öld a"),
                          QString::fromUtf8("src/open.cpp|4|öld b")}));
    QVERIFY(delegate->batched() == list.vector);
    QCOMPARE(delegate->summaries[0].matchCount, 4);
    QCOMPARE(delegate->summaries[0].fileCount, 2);
    QCOMPARE(delegate->summaries[0].exitCode, 0);
    for (const auto &match : list.vector) {
        if (match->filePath->endsWith("open.cpp")) {
            // A match from a document carries the full path just as one from a tool does, so that
            // the two can be handled alike.
            QCOMPARE(*match->filePath, (root + "/src/open.cpp").toUtf8());
            QCOMPARE(*match->displayText, "src/open.cpp:" + QByteArray::number(match->lineNumber) +
                                              ':' + *match->lineText);
        }
    }
    // The rows are the Search pane's; the output has none of them.
    QVERIFY2(!delegate->output().contains("open.cpp"), qPrintable(delegate->output()));

    // Replace in Files changes exactly the lines listed, in the document.
    CXTextReplaceInFiles engine;
    // Tells the engine which files are open: the document for the one that is, null for all
    // others, which are then changed on the disk.
    engine.setOpenDocumentLookup([&](const QString &path) -> QTextDocument * {
        return path == root + "/src/open.cpp" ? &document : nullptr;
    });
    const CXTextReplacementPlan plan =
        engine.plan(root, list, "ÖLD", optionsOf(false, true, false), "new");
    QVERIFY(plan.skippedFiles.isEmpty());
    // One in closed.cpp and three in the document; "öldest" does not count.
    QCOMPARE(plan.replacementCount(), 4);
    const CXTextReplacementResult result = engine.apply(plan);
    QCOMPARE(result.replacementCount, 4);
    QVERIFY(result.skippedFiles.isEmpty());
    QCOMPARE(result.changedDocuments, QStringList{root + "/src/open.cpp"});
    QCOMPARE(document.toPlainText(),
             QString::fromUtf8("// new added, not saved, and öldest\nnew a\nkeep\nnew b\n"));
    // The open file is changed in its document alone and is not saved, so the disk keeps the old
    // text, without the line added above.
    QCOMPARE(readFile(root + "/src/open.cpp"), QByteArray("Öld a\nkeep\nöld b\n"));
    QCOMPARE(readFile(root + "/closed.cpp"), QByteArray("new c\n"));
    QCOMPARE(readFile(root + "/.hidden/h.cpp"), QByteArray("öld h\n"));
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
    // Read before the service goes, for the same reason as in stopKeepsWhatWasFound. It is checked
    // to be positive, as processGone must not be asked about 0.
    const qint64 pid = service->process.processId();
    QVERIFY(pid > 0);

    // The search has only just begun, and no events are handled after this, so the destructor
    // itself has to end the process and wait for it.
    service.reset();
    // Neither running nor left as a zombie.
    QVERIFY(processGone(pid));
    // The delegate outlives the service here; still nothing may be reported to it on the way out.
    QVERIFY(delegate.lists.empty());
}

// One line of text for each row, with the number of replacements expected in it. The rows mirror
// those for the tools, because the editor's own matcher has to agree with what the tools list.
void SearchTest::replacementPattern_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<bool>("regularExpression");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("count");

    QTest::newRow("literal, every case")
        << QByteArray("widget") << false << false << false
        << QByteArray("Widget widget WIDGET widgets") << QByteArray("Gadget")
        << QByteArray("Gadget Gadget Gadget Gadgets") << 4;
    // With literal text the replacement is literal too: "$1" and "\0" are put in as typed. The dot
    // in the pattern does not match the "x" of "axb".
    QTest::newRow("literal keeps $1 and dots")
        << QByteArray("a.b") << true << false << false << QByteArray("a.b axb")
        << QByteArray("$1.\\0") << QByteArray("$1.\\0 axb") << 1;
    QTest::newRow("case sensitive")
        << QByteArray("Widget") << true << false << false << QByteArray("Widget widget")
        << QByteArray("G") << QByteArray("G widget") << 1;
    // The first "w" counts because a bracket follows, and the last because it stands between
    // dashes. In "w_w" and "w2" the underscore and the digit belong to the word, so nothing there
    // is replaced: 2 in all.
    QTest::newRow("whole word") << QByteArray("w") << false << true << false
                                << QByteArray("w(w_w, w2, -w-)") << QByteArray("v")
                                << QByteArray("v(w_w, w2, -v-)") << 2;
    // The braces keep the group's number apart from the text behind it, and "$$" is one dollar
    // sign: "a_old" becomes "a", "_new" and "$".
    QTest::newRow("groups") << QByteArray("(\\w+)_old") << true << false << true
                            << QByteArray("a_old + bb_old") << QByteArray("${1}_new$$")
                            << QByteArray("a_new$ + bb_new$") << 2;
    QTest::newRow("named group") << QByteArray("(?<name>x+)") << true << false << true
                                 << QByteArray("axxb") << QByteArray("[${name}]")
                                 << QByteArray("a[xx]b") << 1;
    QTest::newRow("non-ASCII case ignored")
        << QByteArray("über") << false << false << false << QByteArray("Über über ÜBER")
        << QByteArray("X") << QByteArray("X X X") << 3;
    QTest::newRow("every script's case ignored")
        << QByteArray("ΣΟΦΊΑ привет") << false << false << false
        << QByteArray("σοφία ПРИВЕТ, Σοφία Привет") << QByteArray("=") << QByteArray("=, =") << 2;
    QTest::newRow("non-ASCII case kept")
        << QByteArray("über") << true << false << false << QByteArray("Über über ÜBER")
        << QByteArray("X") << QByteArray("Über X ÜBER") << 1;
    // "Grüe" has one character between "Gr" and "e". Counted in bytes the "ü" would be two and
    // would match, so the untouched word shows that characters are counted.
    QTest::newRow("a character is one to a regular expression")
        << QByteArray("Gr..e") << false << false << true << QByteArray("Größe Grüe")
        << QByteArray("-") << QByteArray("- Grüe") << 1;
    // The middle word alone is replaced: before the others stand "Ä" and an underscore, which both
    // belong to a word.
    QTest::newRow("words of every script")
        << QByteArray("pfel") << false << true << false << QByteArray("Äpfel pfel straße_pfel")
        << QByteArray("X") << QByteArray("Äpfel X straße_pfel") << 1;
    // Letters followed by a digit: "größe2" is replaced whole, while in the second word the digit
    // comes first and nothing follows the letter.
    QTest::newRow("classes of every script")
        << QByteArray("[[:alpha:]]+[[:digit:]]") << true << false << true << QByteArray("größe2 ٣x")
        << QByteArray("_") << QByteArray("_ ٣x") << 1;
    // The line has "old" in it and is still left alone, as the tools would not have listed it
    // either.
    QTest::newRow("a line that is not UTF-8 matches nothing")
        << QByteArray("old") << false << false << false << QByteArray("old caf\xe9")
        << QByteArray("new") << QByteArray("old caf\xe9") << 0;
    // Each line of the text is a pattern of its own, and both are replaced: "a" and "b" give "__",
    // and "c" stays.
    QTest::newRow("one pattern a line")
        << QByteArray("a\nb") << true << false << false << QByteArray("abc") << QByteArray("_")
        << QByteArray("__c") << 2;
    QTest::newRow("no match") << QByteArray("zzz") << false << false << false << QByteArray("abc")
                              << QByteArray("_") << QByteArray("abc") << 0;
}

void SearchTest::replacementPattern()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, wholeWord);
    QFETCH(bool, regularExpression);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, replacement);
    QFETCH(QByteArray, expected);
    QFETCH(int, count);

    const CXTextSearchPattern pattern(text, optionsOf(caseSensitive, wholeWord, regularExpression));
    QVERIFY2(pattern.isValid(), qPrintable(pattern.errorString()));
    QVERIFY(pattern.checkReplacement(replacement, nullptr));
    // matches() and replaceAll() have to agree: a line that counts as a match must have something
    // to replace, and the other way round.
    QCOMPARE(pattern.matches(line), count > 0);
    QByteArray replaced = line;
    // Changes the line in place and returns the number of replacements, so with 0 the line must
    // come out as it went in.
    QCOMPARE(pattern.replaceAll(replaced, replacement), count);
    QCOMPARE(replaced, expected);
}

// Each row is a whole file, compared byte by byte afterwards. Where a reason for skipping is
// given, the expected bytes are the old ones and the preview is empty.
void SearchTest::replaceRewritesFilesExactly_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("permissions"); // octal mode bits
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("regularExpression");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QByteArray>("expected"); // the bytes afterwards
    QTest::addColumn<QString>("skipped");     // the reason, or empty
    QTest::addColumn<QStringList>("preview"); // "line: before -> after"

    // The last line has no line end, and none may be added.
    QTest::newRow("line ends kept")
        << QByteArray("old one\nkeep\nold two") << 0644 << QByteArray("old") << false
        << QString("new") << QByteArray("new one\nkeep\nnew two") << QString()
        << QStringList{"1: old one -> new one", "3: old two -> new two"};
    // The preview shows the lines without their ends, while the file keeps both bytes of each. The
    // third line has two replacements but is one line of the preview.
    QTest::newRow("CRLF kept") << QByteArray("old\r\nkeep\r\nold old\r\n") << 0644
                               << QByteArray("old") << false << QString("brand-new")
                               << QByteArray("brand-new\r\nkeep\r\nbrand-new brand-new\r\n")
                               << QString()
                               << QStringList{"1: old -> brand-new",
                                              "3: old old -> brand-new brand-new"};
    // Each line keeps its own kind of end. The carriage return at the very end has no line feed
    // behind it, so it is part of the text and shows in the preview.
    QTest::newRow("mixed line ends kept")
        << QByteArray("old\r\nold\nold\r") << 0644 << QByteArray("old") << false << QString("x")
        << QByteArray("x\r\nx\nx\r") << QString()
        << QStringList{"1: old -> x", "2: old -> x", "3: old\r -> x\r"};
    // The three bytes of the mark stay at the front of the file and do not show in the preview,
    // where the line begins with its text.
    QTest::newRow("byte-order mark kept")
        << QByteArray("\xEF\xBB\xBFold first\n") << 0644 << QByteArray("old") << false
        << QString("new") << QByteArray("\xEF\xBB\xBFnew first\n") << QString()
        << QStringList{"1: old first -> new first"};
    // The file is replaced by a new one, which would come with default permissions unless the old
    // ones are carried over.
    QTest::newRow("permissions kept")
        << QByteArray("old\n") << 0750 << QByteArray("old") << false << QString("new")
        << QByteArray("new\n") << QString() << QStringList{"1: old -> new"};
    QTest::newRow("non-ASCII") << QByteArray("// Größe old\n") << 0644 << QByteArray("Größe")
                               << false << QString::fromUtf8("Maß") << QByteArray("// Maß old\n")
                               << QString()
                               << QStringList{QString::fromUtf8("1: // Größe old -> // Maß old")};
    QTest::newRow("groups") << QByteArray("int old_a = old_b;\n") << 0644 << QByteArray("old_(\\w)")
                            << true << QString("new_$1") << QByteArray("int new_a = new_b;\n")
                            << QString()
                            << QStringList{"1: int old_a = old_b; -> int new_a = new_b;"};
    QTest::newRow("read-only file")
        << QByteArray("old\n") << 0444 << QByteArray("old") << false << QString("new")
        << QByteArray("old\n") << QString("there is no permission to write it") << QStringList{};
    // The match is on a line that is fine, but another line is not UTF-8, and that rules out the
    // whole file rather than rewriting bytes that cannot be read as text.
    QTest::newRow("not UTF-8") << QByteArray("old\ncaf\xe9\n") << 0644 << QByteArray("old") << false
                               << QString("new") << QByteArray("old\ncaf\xe9\n")
                               << QString("it is not UTF-8 text") << QStringList{};
    QTest::newRow("a character is one to a regular expression")
        << QByteArray("x\xc3\xa9\n") << 0644 << QByteArray("x.") << true << QString("y")
        << QByteArray("y\n") << QString() << QStringList{QString::fromUtf8("1: xé -> y")};
}

void SearchTest::replaceRewritesFilesExactly()
{
    QFETCH(QByteArray, content);
    QFETCH(int, permissions);
    QFETCH(QByteArray, text);
    QFETCH(bool, regularExpression);
    QFETCH(QString, replacement);
    QFETCH(QByteArray, expected);
    QFETCH(QString, skipped);
    QFETCH(QStringList, preview);

    QTemporaryDir dir;
    const QString root = dir.path();
    writeFile(root, "src/f.cpp", content);
    writeFile(root, "other.cpp", "old\n"); // found, and changed, alongside
    const QString path = root + "/src/f.cpp";
    // After writing, because some rows take away the permission to write. stat is called after
    // that, so that the comparison at the end starts from this state.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(permissions)) == 0);
    struct stat before;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &before) == 0);

    const CXTextSearchOptions options = optionsOf(false, false, regularExpression);
    const auto search = runSearch(root, text, options, CXTextSearchTool::Ripgrep);
    QCOMPARE(search->lists.size(), size_t(1));

    CXTextReplaceInFiles engine;
    const CXTextReplacementPlan plan =
        engine.plan(root, *search->lists[0], text, options, replacement);
    QVERIFY2(plan.errorMessage.isEmpty(), qPrintable(plan.errorMessage));
    QStringList shown;
    for (const CXTextFileChange &file : plan.files) {
        // The plan covers other.cpp too in the rows where it matches; the preview column speaks of
        // one file only.
        if (file.displayPath != "src/f.cpp")
            continue;
        for (const CXTextLineChange &line : file.lines)
            shown << QString::number(line.lineNumber) + ": " + line.before + " -> " + line.after;
    }
    QCOMPARE(shown, preview);
    // The plan changes nothing yet.
    QCOMPARE(readFile(path), content);

    const CXTextReplacementResult result = engine.apply(plan);
    QCOMPARE(readFile(path), expected);
    // A skipped file does not hold up the others: in the read-only and the not UTF-8 row this one
    // is changed all the same. Where the search text is not "old", it has no match and stays.
    QCOMPARE(readFile(root + "/other.cpp"),
             text == "old" ? (replacement + "\n").toUtf8() : QByteArray("old\n"));
    QStringList reasons;
    for (const CXTextSkippedFile &file : result.skippedFiles)
        reasons << file.displayPath + ": " + file.reason;
    QCOMPARE(reasons, skipped.isEmpty() ? QStringList{} : QStringList{"src/f.cpp: " + skipped});

    struct stat after;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &after) == 0);
    // The mask takes all permission bits and leaves out those for the file's type.
    QCOMPARE(after.st_mode & 07777, mode_t(permissions));
    // A rewrite is a new file renamed over the old one; a skipped file is not touched.
    if (skipped.isEmpty()) {
        QVERIFY(result.writtenFiles.contains(path));
        // The old and the new file exist side by side until the rename, so they cannot share an
        // inode number. An equal number would mean that the file was overwritten in place.
        QVERIFY(after.st_ino != before.st_ino);
    } else {
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
    QVERIFY(result.changedDocuments.isEmpty());
    // No temporary file is left beside it.
    QCOMPARE(QDir(root + "/src").entryList(QDir::Files | QDir::Hidden), QStringList{"f.cpp"});
}

void SearchTest::replaceChangesOpenDocumentsAsOneUndoStep()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeFile(root, "open.cpp", "old a\nkeep\nold b\n");
    writeFile(root, "closed.cpp", "old c\n");
    const auto search = runSearch(root, "old", {}, CXTextSearchTool::Ripgrep);
    QCOMPARE(search->lists.size(), size_t(1));

    // The open file has unsaved edits: the replacement works on those, not on the disk.
    QTextDocument document;
    // Setting the text starts with an empty undo history, so the edit below is the only step in it
    // before the replacement.
    document.setPlainText("old a\nkeep\nold b\n");
    // Blocks count from 0, so this is the third line, "old b".
    QTextCursor cursor(document.findBlockByNumber(2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(" edited old");
    const QString edited = document.toPlainText();

    CXTextReplaceInFiles engine;
    QStringList asked;
    engine.setOpenDocumentLookup([&](const QString &path) -> QTextDocument * {
        // Keeps the paths asked for, to show further down that the lookup was asked about the
        // closed file as well, and not only about files with a document.
        asked << path;
        return path == root + "/open.cpp" ? &document : nullptr;
    });
    const CXTextReplacementPlan plan = engine.plan(root, *search->lists[0], "old", {}, "new");
    QCOMPARE(plan.files.size(), 2);
    // The order of the files follows the search, which is not fixed, so the open one is picked by
    // its name.
    const CXTextFileChange &open =
        plan.files[0].filePath.endsWith("open.cpp") ? plan.files[0] : plan.files[1];
    QVERIFY(open.inOpenDocument);
    // The lines with matches are the first and the third. The third now has "old" twice, which
    // together with closed.cpp makes the 4 replacements below.
    QCOMPARE(open.lines.size(), 2);
    QCOMPARE(open.lines[1].before, QStringLiteral("old b edited old"));
    QCOMPARE(open.lines[1].after, QStringLiteral("new b edited new"));
    QCOMPARE(plan.replacementCount(), 4);

    const CXTextReplacementResult result = engine.apply(plan);
    QCOMPARE(result.replacementCount, 4);
    QCOMPARE(result.changedDocuments, QStringList{root + "/open.cpp"});
    QCOMPARE(result.writtenFiles, QStringList{root + "/closed.cpp"});
    QCOMPARE(document.toPlainText(), QStringLiteral("new a\nkeep\nnew b edited new\n"));
    QCOMPARE(readFile(root + "/open.cpp"), QByteArray("old a\nkeep\nold b\n"));
    QCOMPARE(readFile(root + "/closed.cpp"), QByteArray("new c\n"));
    QVERIFY(asked.contains(root + "/closed.cpp"));

    // One undo step takes the whole replacement back, and no more.
    document.undo();
    QCOMPARE(document.toPlainText(), edited);
    document.undo();
    QCOMPARE(document.toPlainText(), QStringLiteral("old a\nkeep\nold b\n"));
}

// The plan keeps to what the user has seen: if a file is no longer as it was then, it is left
// alone, even though it still has a match.
void SearchTest::replaceSkipsFilesChangedAfterThePreview()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeFile(root, "a.cpp", "old\n");
    writeFile(root, "b.cpp", "old\n");
    const auto search = runSearch(root, "old", {}, CXTextSearchTool::Grep);
    QCOMPARE(search->lists.size(), size_t(1));
    CXTextReplaceInFiles engine;
    const CXTextReplacementPlan plan = engine.plan(root, *search->lists[0], "old", {}, "new");
    QCOMPARE(plan.files.size(), 2);

    // Still holds "old", so a new search would find it; only the comparison with the text at the
    // time of the plan can tell that it is another file now.
    writeFile(root, "a.cpp", "old, and more since\n");
    QVERIFY(QFile::remove(root + "/b.cpp"));
    const CXTextReplacementResult result = engine.apply(plan);
    QCOMPARE(result.fileCount(), 0);
    QStringList reasons;
    for (const CXTextSkippedFile &file : result.skippedFiles)
        reasons << file.displayPath + ": " + file.reason;
    // The order of the skipped files follows the search, so the reasons are sorted before they are
    // compared.
    reasons.sort();
    QCOMPARE(reasons,
             (QStringList{"a.cpp: it changed after the preview", "b.cpp: it no longer exists"}));
    QCOMPARE(readFile(root + "/a.cpp"), QByteArray("old, and more since\n"));
    QVERIFY(!QFileInfo::exists(root + "/b.cpp"));
}

void SearchTest::replaceSkipsWhatItMustNotTouch()
{
    QTemporaryDir outside;
    writeFile(outside.path(), "x.cpp", "old\n");
    QTemporaryDir dir;
    // One level below the temporary directory, so that "/../../" behind it leads to the folder in
    // which both temporary directories lie, and from there into the other one.
    const QString root = dir.path() + "/project";
    writeFile(root, "in.cpp", "old\n");
    writeFile(root, "ro/r.cpp", "old\n");
    // Binary since the search: the tools skip binary files, the replacement does too.
    writeFile(root, "bin.cpp", raw("old\0"));
    QVERIFY(QFile::link(outside.path(), root + "/linked"));
    QVERIFY(QFile::link(outside.path() + "/x.cpp", root + "/link.cpp"));
    // No entry can be added to this folder, so the file in it cannot be replaced by renaming a new
    // one over it, though the file itself is writable. The mode is set last, after the file has
    // been created.
    QVERIFY(::chmod(QFile::encodeName(root + "/ro").constData(), 0555) == 0);

    // The tools follow no link; records of files behind links or outside are made here as
    // a search of another tree, or an older project, would have them.
    auto matches = std::make_shared<CXList<CXTextSearchInFilesMatch>>();
    // One file that may be changed, and others that each must be turned down for its own reason.
    for (const QString &path :
         {root + "/in.cpp", root + "/ro/r.cpp", root + "/bin.cpp", root + "/linked/x.cpp",
          root + "/link.cpp", outside.path() + "/x.cpp",
          root + "/../../" + QFileInfo(outside.path()).fileName() + "/x.cpp"}) {
        auto match = std::make_shared<CXTextSearchInFilesMatch>(bytes(path.toUtf8()), bytes("old"),
                                                                bytes(""));
        // Set by hand, as no parser made this match. The text "old" given above is the line as the
        // search would have seen it.
        match->lineNumber = 1;
        matches->vector.push_back(match);
    }
    CXTextReplaceInFiles engine;
    const CXTextReplacementPlan plan = engine.plan(root, *matches, "old", {}, "new");
    QCOMPARE(plan.files.size(), 1);
    const CXTextReplacementResult result = engine.apply(plan);
    QCOMPARE(result.writtenFiles, QStringList{root + "/in.cpp"});
    QStringList reasons;
    for (const CXTextSkippedFile &file : result.skippedFiles)
        reasons << file.reason;
    // The path through ".." is the same file as the one outside, and named once.
    QCOMPARE(reasons.count("it is outside the project"), 2);
    QCOMPARE(reasons.count("it is a symbolic link"), 1);
    QCOMPARE(reasons.count("it is a binary file"), 1);
    QCOMPARE(reasons.count("its folder is read-only, so it cannot be replaced safely"), 1);
    // The file behind both links is untouched: neither the link to its folder nor the one to
    // itself was written through.
    QCOMPARE(readFile(outside.path() + "/x.cpp"), QByteArray("old\n"));
    QCOMPARE(readFile(root + "/ro/r.cpp"), QByteArray("old\n"));
    QCOMPARE(readFile(root + "/bin.cpp"), raw("old\0"));
    QCOMPARE(readFile(root + "/in.cpp"), QByteArray("new\n"));
    // Made writable again, since otherwise the temporary directory could not remove the file in
    // it.
    QVERIFY(::chmod(QFile::encodeName(root + "/ro").constData(), 0755) == 0);
}

void SearchTest::replaceRefusesUnusablePatterns_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing group") << QByteArray("(a)b") << "$2"
                                   << "The replacement cannot be used: the pattern has no group 2.";
    QTest::newRow("missing name") << QByteArray("(?<x>a)") << "${y}"
                                  << "The replacement cannot be used: the pattern has no group y.";
    // Only the beginning is fixed; the explanation behind the colon comes from the regular
    // expression library.
    QTest::newRow("invalid pattern") << QByteArray("a(") << "b"
                                     << "The search text cannot be used for replacing: ";
}

// The match is made by hand, because an invalid pattern would never have found one. The refusal
// has to come from plan(), before there is anything to apply.
void SearchTest::replaceRefusesUnusablePatterns()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, replacement);
    QFETCH(QString, message);

    QTemporaryDir dir;
    writeFile(dir.path(), "a.cpp", "ab\n");
    auto matches = std::make_shared<CXList<CXTextSearchInFilesMatch>>();
    auto match = std::make_shared<CXTextSearchInFilesMatch>(bytes((dir.path() + "/a.cpp").toUtf8()),
                                                            bytes("ab"), bytes(""));
    match->lineNumber = 1;
    matches->vector.push_back(match);

    CXTextReplaceInFiles engine;
    const CXTextReplacementPlan plan =
        engine.plan(dir.path(), *matches, text, optionsOf(true, false, true), replacement);
    QVERIFY2(plan.errorMessage.startsWith(message), qPrintable(plan.errorMessage));
    // With an error there is no half of a plan: no file is offered for changing, though a match
    // was given.
    QVERIFY(plan.files.isEmpty());
    QCOMPARE(readFile(dir.path() + "/a.cpp"), QByteArray("ab\n"));
}

void SearchTest::replaceInFilesWithNamesNotUtf8_data()
{
    QTest::addColumn<CXTextSearchTool>("tool");
    QTest::newRow("rg") << CXTextSearchTool::Ripgrep;
    QTest::newRow("grep") << CXTextSearchTool::Grep;
}

void SearchTest::replaceInFilesWithNamesNotUtf8()
{
    QFETCH(CXTextSearchTool, tool);

    QTemporaryDir dir;
    const QString root = dir.path();
    // The literal is split before the "e", which is a hexadecimal digit: "\xdfe" in one piece
    // would be read as a single escape that is too large for a byte.
    const QByteArray folder = QFile::encodeName(root) + "/gr\xf6\xdf"
                                                        "e";
    NativeRemoval removal;
    // The folder goes on the list before the file and both before they are created, which is the
    // order NativeRemoval needs.
    removal.add(folder);
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    const QByteArray name = folder + "/caf\xe9.cpp";
    removal.add(name);
    writeNativeFile(name, "int old = 1;\n");
    // Set apart from creating the file, where the process's mask could take bits away. The value
    // differs from the usual one, so a lost permission is seen below.
    QVERIFY(::chmod(name.constData(), 0640) == 0);

    const auto search = runSearch(root, "old", {}, tool);
    QCOMPARE(search->lists.size(), size_t(1));
    const auto &list = *search->lists[0];
    QCOMPARE(list.vector.size(), size_t(1));
    // The name's bytes, exactly; shown with U+FFFD for the bytes that are not UTF-8.
    const auto &match = list.vector[0];
    // Three bytes in this path are not UTF-8. If any step from the tool's output to the match went
    // through decoded text, they could not come back as they were.
    QCOMPARE(*match->filePath, name);
    QCOMPARE(QString::fromUtf8(*match->displayText),
             QString::fromUtf8("gr\uFFFD\uFFFDe/caf\uFFFD.cpp:1:int old = 1;"));
    // The path travels on as a QString, and converting it back has to give the bytes of the name
    // again; that is what lets the engine open the file.
    QCOMPARE(CXNativePath::toNative(match->location().filePath), name);

    CXTextReplaceInFiles engine;
    const CXTextReplacementPlan plan = engine.plan(root, list, "old", {}, "new");
    // value(0) gives an empty entry for an empty list, so the message can be built even when
    // nothing was skipped.
    QVERIFY2(plan.skippedFiles.isEmpty(), qPrintable(plan.skippedFiles.value(0).reason));
    QCOMPARE(plan.files.size(), 1);
    QCOMPARE(plan.files[0].displayPath, QString::fromUtf8("gr\uFFFD\uFFFDe/caf\uFFFD.cpp"));
    QCOMPARE(CXNativePath::toNative(plan.files[0].filePath), name);
    const CXTextReplacementResult result = engine.apply(plan);
    QVERIFY(result.skippedFiles.isEmpty());
    QCOMPARE(result.writtenFiles, QStringList{plan.files[0].filePath});
    QCOMPARE(readNativeFile(name), QByteArray("int new = 1;\n"));
    struct stat status;
    QVERIFY(::stat(name.constData(), &status) == 0);
    // The new file must have the old one's mode, here as well, where it is created under a name
    // that Qt's file classes cannot handle.
    QCOMPARE(status.st_mode & 07777, mode_t(0640));
    // Nothing else is left in the folder, and no file under a decoded name was made.
    QCOMPARE(nativeEntries(folder), QList<QByteArray>{"caf\xe9.cpp"});
    QCOMPARE(nativeEntries(QFile::encodeName(root)), QList<QByteArray>{"gr\xf6\xdf"
                                                                       "e"});

    // Changed since the preview: skipped, and the file is kept as it is.
    writeNativeFile(name, "int old = 2;\n");
    // The same plan once more: it was made for the content "int old = 1;", so the file that now
    // says 2 is not what was previewed, although "old" is in it again.
    const CXTextReplacementResult again = engine.apply(plan);
    QCOMPARE(again.fileCount(), 0);
    QCOMPARE(again.skippedFiles.size(), 1);
    QCOMPARE(again.skippedFiles[0].reason, QStringLiteral("it changed after the preview"));
    QCOMPARE(readNativeFile(name), QByteArray("int old = 2;\n"));
}

// Creates the application object whose event loop the processes and timers of a search need; the
// documents in these tests are classes of Qt GUI.
QTEST_MAIN(SearchTest)
#include "tst_search.moc"

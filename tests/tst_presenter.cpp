/*
 * Runs CXPresenter against real directories and Qt dialogs and checks three results: what it asks
 * the user, what it changes on disk and what it reports to its delegate. A typical test fills a
 * temporary directory, builds a presenter with a delegate and the shared questions object,
 * registers the dialog answers and then makes the presenter call. The answers come first because
 * the dialogs run inside that call, and the results are checked as soon as it returns. The Qt
 * message handler and standard output belong to the whole process, so code that redirects either
 * must put the earlier one back before a check can leave the test.
 */
#include "cxpresenter.h"
#include "cxproject.h"
#include "dialogquestions.h"

#include "testsupport.h"

#include <QtTest>
#include <QtWidgets>
#include <functional>
#include <unistd.h>

namespace {
// Lives outside any class because a Qt message handler is a plain function and has no object to
// write to. It outlasts a data row, so the test clears it before collecting.
QStringList messages;

// Keeps debug messages and drops the other types without passing them on, so a stray warning does
// not upset the comparison with a single expected line.
void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        messages << message;
}

// Overrides nothing, so calls on it run the bodies in CXPresenterDelegate. It can be instantiated
// only while that base class has no pure virtual method.
class SilentDelegate : public CXPresenterDelegate
{
};

// Keeps what the presenter reports.
class RecordingDelegate : public CXPresenterDelegate
{
public:
    // Stores the shared pointer itself, which keeps a replaced project alive and adds one to its
    // use count. setProjectReachesTheDelegate() relies on that count.
    void presenterDidProjectUpdate(CXPresenter *presenter,
                                   std::shared_ptr<CXProject> project) override
    {
        senders << presenter;
        projects.push_back(project);
    }
    // The pair goes in as one two-element list, old path first, so a test can compare number,
    // order and contents of the renames in one step.
    void presenterDidRenamePath(CXPresenter *, QString oldPath, QString newPath) override
    {
        renames << QStringList{oldPath, newPath};
    }
    void presenterDidFailWithMessage(CXPresenter *, QString message) override
    {
        failures << message;
    }

    // Filled together with projects, so equal indexes in the two lists belong to the same report.
    QList<CXPresenter *> senders;
    std::vector<std::shared_ptr<CXProject>> projects;
    QList<QStringList> renames;
    QStringList failures;
};

// Formats a pointer the way QDebug prints it, so that the result can be found in logged text.
// nospace() keeps QDebug from adding a blank after the address.
QString address(const void *pointer)
{
    QString text;
    QDebug(&text).nospace() << pointer;
    return text;
}

// Collects what the presenter writes to standard output (Qt's own warnings are held back
// meanwhile, since the test log goes there too).
class StandardOutput
{
public:
    StandardOutput()
    {
        // The handler is swapped before the file is opened and the descriptor moved, so Qt
        // messages are already dropped when the redirection starts. The old handler is kept for
        // restore().
        previousHandler =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        file.open();
        // Text still in the stdio buffer was meant for the real output. Without this flush it
        // would be written later, into the temporary file.
        std::fflush(stdout);
        // The duplicate keeps the real output reachable, since dup2() then makes the standard
        // output descriptor refer to the temporary file.
        saved = ::dup(STDOUT_FILENO);
        ::dup2(file.handle(), STDOUT_FILENO);
    }
    // Covers a scope that ends without a call to text(). After text() it changes nothing, because
    // restore() has already run.
    ~StandardOutput() { restore(); }
    // Ends the capture before reading, so the last buffered output reaches the file. The seek is
    // needed because the redirected descriptor shares its position with the file, and the writes
    // have left it at the end.
    QByteArray text()
    {
        restore();
        file.seek(0);
        return file.readAll();
    }

private:
    void restore()
    {
        // A negative value means the output is back in place. The check lets text() and the
        // destructor both call this without closing a descriptor twice or installing the old
        // handler a second time.
        if (saved < 0)
            return;
        // Must come before dup2(): whatever is still buffered belongs to the captured text and
        // would otherwise appear on the real output.
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        saved = -1;
        qInstallMessageHandler(previousHandler);
    }
    QTemporaryFile file;
    int saved = -1;
    QtMessageHandler previousHandler = nullptr;
};

} // namespace

// QtTest runs the private slots in order of declaration, with initTestCase() once at the start. A
// slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. The tests share the window and the questions, while presenters, delegates and directories
// are made anew inside each test.
class PresenterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void delegateDefaultsLogOneLine_data();
    void delegateDefaultsLogOneLine();
    void constructionKeepsWindowAndDelegate();

    void newProjectCreatesDirectoryAndProjectFile_data();
    void newProjectCreatesDirectoryAndProjectFile();
    void newProjectCancelledChangesNothing_data();
    void newProjectCancelledChangesNothing();
    void newProjectThatCannotBeMadeIsNotSet();
    void openProjectReadsTheChosenFile();
    void setProjectReachesTheDelegate();
    void aboutBoxNamesTheProgram();

    void createFile_data();
    void createFile();
    void createDirectory_data();
    void createDirectory();
    void renamePath_data();
    void renamePath();
    void deletePath_data();
    void deletePath();
    void unsafeNamesAreRefused_data();
    void unsafeNamesAreRefused();

private:
    // Declared before questions, which is given its address, so the window is constructed first
    // and destroyed last.
    QWidget window;
    // The window's way of asking, with the real dialogs over it.
    DialogQuestions questions{&window};
};

namespace {
// The handler that was active before initTestCase() ran. dropSizeHintWarnings() passes on to it
// the messages it does not drop.
QtMessageHandler testLogHandler = nullptr;

// The offscreen platform warns about every dialog it shows; that says nothing here.
void dropSizeHintWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // The match is on the message text alone, whatever its type. Other messages go on unchanged,
    // so real warnings still reach the test log.
    if (!text.contains(QLatin1String("propagateSizeHints")))
        testLogHandler(type, context, text);
}
} // namespace

void PresenterTest::initTestCase()
{
    // Installed once and left in place for the whole run. Tests that set a handler of their own
    // put this one back when they are done.
    testLogHandler = qInstallMessageHandler(dropSizeHintWarnings);
    // The dialogs under test are Qt's own, whatever the desktop offers.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void PresenterTest::delegateDefaultsLogOneLine_data()
{
    // Selects the case in the switch of delegateDefaultsLogOneLine(), so a new row needs a
    // matching case there.
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("expected"); // %1: presenter, %2: list

    QTest::newRow("monitor output")
        << 1 << "Unused CXPresenterDelegate presenterDidGetProcessMonitorOutput call";
    // The line is compared exactly, including the doubled blanks around each semicolon and the
    // quotes around the text. %1 is filled in by the test, because the address is not known until
    // the presenter exists.
    QTest::newRow("project update")
        << 2 << "Unused CXPresenterDelegate presenterDidProjectUpdate call  %1  ;  \"Demo\"";
    QTest::newRow("stack nodes")
        << 3 << "Unused CXPresenterDelegate::presenterDidGetProcessStackNodes call  %1  ;  %2";
    QTest::newRow("variable nodes")
        << 4 << "Unused CXPresenterDelegate debuggerDidGetProcessVariableNodes call";
    QTest::newRow("process output")
        << 5 << "Unused CXPresenterDelegate presenterDidGetProcessOutput call  %1  ;  \"out\"";
    QTest::newRow("diagnostics")
        << 6
        << "Unused CXPresenterDelegate presenterDidFinishDiagnosticsDidFinishWithIssuesList call";
    QTest::newRow("text search")
        << 7
        << "Unused CXPresenterDelegate presenterDidFinishTextSearchInFilesWithSearchMatchesList "
           "call";
    QTest::newRow("rename")
        << 8 << "Unused CXPresenterDelegate presenterDidRenamePath call  %1  ;  \"/a\"  ;  \"/b\"";
    QTest::newRow("failure")
        << 9 << "Unused CXPresenterDelegate presenterDidFailWithMessage call  %1  ;  \"why\"";
    QTest::newRow("text search start")
        << 10 << "Unused CXPresenterDelegate presenterDidStartTextSearch call";
    QTest::newRow("text search batch")
        << 11 << "Unused CXPresenterDelegate presenterDidFindTextSearchMatches call";
    QTest::newRow("text search end")
        << 12 << "Unused CXPresenterDelegate presenterDidFinishTextSearch call";
    QTest::newRow("replace in files")
        << 13 << "Unused CXPresenterDelegate presenterDidReplaceInFiles call";
}

// Calls one default method directly on the delegate, with no presenter operation behind it, and
// checks that the debug output is the one expected line.
void PresenterTest::delegateDefaultsLogOneLine()
{
    QFETCH(int, operation);
    QFETCH(QString, expected);

    SilentDelegate delegate;
    auto presenter = std::make_shared<CXPresenter>(nullptr, &delegate);
    auto project = std::make_shared<CXProject>(std::make_shared<QByteArray>("Demo"),
                                               std::make_shared<QByteArray>("/p"));
    // Stays empty; it is there for its address, which the stack nodes row expects in place of %2.
    auto stack = std::make_shared<CXList<CXStackNode>>();

    messages.clear();
    const TraceOn trace;
    // Installed after the presenter, project and list exist, so messages holds just what is logged
    // between here and the point where the old handler returns.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    switch (operation) {
    case 1:
        delegate.presenterDidGetProcessMonitorOutput(presenter.get(), "x");
        break;
    case 2:
        delegate.presenterDidProjectUpdate(presenter.get(), project);
        break;
    case 3:
        delegate.presenterDidGetProcessStackNodes(presenter.get(), stack);
        break;
    case 4:
        // A null list is enough, as the expected line for this row prints no argument. The same
        // holds for the other calls here that pass null.
        delegate.presenterDidGetProcessVariableNodes(presenter.get(), nullptr);
        break;
    case 5:
        delegate.presenterDidGetProcessOutput(presenter.get(), "out");
        break;
    case 6:
        delegate.presenterDidFinishDiagnosticsDidFinishWithIssuesList(presenter.get(), nullptr);
        break;
    case 7:
        delegate.presenterDidFinishTextSearchInFilesWithSearchMatchesList(presenter.get(), nullptr);
        break;
    case 8:
        delegate.presenterDidRenamePath(presenter.get(), "/a", "/b");
        break;
    case 9:
        delegate.presenterDidFailWithMessage(presenter.get(), "why");
        break;
    case 10:
        delegate.presenterDidStartTextSearch(presenter.get(), CXTextSearchSummary());
        break;
    case 11:
        delegate.presenterDidFindTextSearchMatches(presenter.get(), nullptr, CXTextSearchSummary());
        break;
    case 12:
        delegate.presenterDidFinishTextSearch(presenter.get(), CXTextSearchSummary());
        break;
    case 13:
        delegate.presenterDidReplaceInFiles(presenter.get(), CXTextReplacementResult());
        break;
    }
    // Comes before the comparison because a failing QCOMPARE returns at once, which would leave
    // collect() installed for the tests that follow.
    qInstallMessageHandler(previous);

    // Rows without a placeholder pass through unchanged. Comparing with a one-element list also
    // catches a default that logs nothing or logs twice.
    expected.replace("%1", address(presenter.get())).replace("%2", address(stack.get()));
    QCOMPARE(messages, QStringList{expected});
}

void PresenterTest::constructionKeepsWindowAndDelegate()
{
    // Hides the member of the same name, so the pointer check below is made against a widget
    // belonging to this test alone.
    QWidget window;
    SilentDelegate delegate;
    auto presenter = std::make_shared<CXPresenter>(&window, &delegate);
    presenter->setQuestions(&questions);
    QCOMPARE(presenter->parentWidget, &window);
    QCOMPARE(presenter->delegate, static_cast<CXPresenterDelegate *>(&delegate));
    QVERIFY(!presenter->project);
    // shared_from_this() works only on an object already owned by a shared_ptr, so presenters are
    // created with make_shared rather than on the stack.
    QCOMPARE(presenter->shared_from_this().get(), presenter.get());
}

void PresenterTest::newProjectCreatesDirectoryAndProjectFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists"); // the directory exists already, with an old project file

    QTest::newRow("new directory") << "demo" << false;
    // The old project file holds another name and an extra key. Both have to be gone afterwards,
    // so the file must be replaced and not merged.
    QTest::newRow("existing directory") << "demo" << true;
    // The two escaped bytes are one accented letter in UTF-8, and the name also holds quotation
    // marks. The row checks that directory name, JSON escaping and the bytes kept in the project
    // agree on it.
    QTest::newRow("non-ASCII name") << QString::fromUtf8("d\xC3\xA9mo \"1\"") << false;
}

void PresenterTest::newProjectCreatesDirectoryAndProjectFile()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);

    QTemporaryDir parent;
    const QString directory = parent.path() + QLatin1Char('/') + name;
    const QString projectFile = directory + "/CorvexEditProject.cxproject";
    if (exists) {
        QVERIFY(QDir().mkpath(directory));
        QVERIFY(writeFile(projectFile, "{\n    \"name\": \"old\",\n    \"extra\": 1\n}\n"));
    }

    RecordingDelegate delegate;
    auto presenter = std::make_shared<CXPresenter>(&window, &delegate);
    presenter->setQuestions(&questions);
    QObject scope;
    // Both answers are registered before newProject() is called. The returned objects record what
    // the dialogs looked like and can be read once the call is over.
    auto directoryDialog = answerFileDialog(&scope, parent.path());
    auto nameDialog = answerInputDialog(&scope, name);
    presenter->newProject();

    QVERIFY(directoryDialog->shown);
    QCOMPARE(directoryDialog->title, QStringLiteral("Project Parent Directory"));
    QVERIFY(directoryDialog->directoriesOnly);
    QVERIFY(nameDialog->shown);
    QCOMPARE(nameDialog->title, QStringLiteral("New Project"));
    QCOMPARE(nameDialog->label, QStringLiteral("New Project Directory Name"));
    QCOMPARE(nameDialog->echo, QLineEdit::Normal);
    // QCOMPARE treats a null and an empty QString as equal, so this asks only that the field
    // starts without text.
    QCOMPARE(nameDialog->initialText, QString());

    QCOMPARE(entries(directory), QStringList{"CorvexEditProject.cxproject"});
    QJsonObject object;
    object.insert("name", name);
    // Compares the whole text, not just the name, so leftover keys or another layout fail the
    // test.
    QCOMPARE(readAll(projectFile), QJsonDocument(object).toJson(QJsonDocument::Indented));

    QCOMPARE(int(delegate.projects.size()), 1);
    QCOMPARE(delegate.senders, QList<CXPresenter *>{presenter.get()});
    // Comparing shared pointers compares addresses: the delegate must get the very object the
    // presenter keeps, not an equal copy.
    QCOMPARE(delegate.projects[0], presenter->project);
    QCOMPARE(QString::fromUtf8(*presenter->project->name), name);
    QCOMPARE(QString::fromUtf8(*presenter->project->directoryPath), directory);
}

void PresenterTest::newProjectCancelledChangesNothing_data()
{
    QTest::addColumn<bool>("chooseDirectory");
    QTest::addColumn<QString>("name"); // null: the name dialog is cancelled

    QTest::newRow("directory dialog cancelled") << false << QString();
    QTest::newRow("name dialog cancelled") << true << QString();
    // Empty but not null, so the name dialog is accepted with no text, unlike the row above where
    // it is cancelled. Both must end the same way.
    QTest::newRow("empty name") << true << QString("");
}

void PresenterTest::newProjectCancelledChangesNothing()
{
    QFETCH(bool, chooseDirectory);
    QFETCH(QString, name);

    QTemporaryDir parent;
    RecordingDelegate delegate;
    auto presenter = std::make_shared<CXPresenter>(&window, &delegate);
    presenter->setQuestions(&questions);
    QObject scope;
    // A null path makes the helper cancel the file dialog, just as a null name cancels the input
    // dialog.
    auto directoryDialog = answerFileDialog(&scope, chooseDirectory ? parent.path() : QString());
    auto nameDialog = answerInputDialog(&scope, name);
    presenter->newProject();

    QVERIFY(directoryDialog->shown);
    // Cancelling the directory dialog must end the operation before a name is asked for; in that
    // row the prepared name answer stays unused.
    QCOMPARE(nameDialog->shown, chooseDirectory);
    QVERIFY(entries(parent.path()).isEmpty());
    QVERIFY(delegate.projects.empty());
    QVERIFY(!presenter->project);
}

void PresenterTest::newProjectThatCannotBeMadeIsNotSet()
{
    // The name is taken by a file, so the directory cannot be made.
    QTemporaryDir parent;
    QVERIFY(writeFile(parent.filePath("file"), "keep"));
    RecordingDelegate delegate;
    auto presenter = std::make_shared<CXPresenter>(&window, &delegate);
    presenter->setQuestions(&questions);
    QObject scope;
    // The recorded dialog details are ignored here, since
    // newProjectCreatesDirectoryAndProjectFile() checks them already.
    answerFileDialog(&scope, parent.path());
    answerInputDialog(&scope, "file");
    presenter->newProject();

    QVERIFY(delegate.projects.empty());
    QVERIFY(!presenter->project);
    QCOMPARE(delegate.failures.size(), 1);
    // Only the path is required in the message, so its wording can change without breaking the
    // test.
    QVERIFY2(delegate.failures[0].contains(parent.filePath("file")),
             qPrintable(delegate.failures[0]));
    QCOMPARE(readAll(parent.filePath("file")), QByteArray("keep"));
}

void PresenterTest::openProjectReadsTheChosenFile()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("CorvexEditProject.cxproject");
    QVERIFY(writeFile(path, "{\n    \"name\": \"demo\"\n}\n"));

    RecordingDelegate delegate;
    auto presenter = std::make_shared<CXPresenter>(&window, &delegate);
    presenter->setQuestions(&questions);
    QObject scope;
    auto dialog = answerFileDialog(&scope, path);
    presenter->openProject();

    QVERIFY(dialog->shown);
    QCOMPARE(dialog->title, QStringLiteral("Open Corvex-Edit Project File"));
    QCOMPARE(dialog->filters, QStringList{"CorvexEditProject (*.cxproject)"});
    QCOMPARE(dialog->mode, QFileDialog::ExistingFile);
    QCOMPARE(int(delegate.projects.size()), 1);
    QCOMPARE(delegate.projects[0], presenter->project);
    QCOMPARE(*presenter->project->name, QByteArray("demo"));
    // The project keeps the directory that holds the chosen file, not the path of the file, as an
    // absolute path in UTF-8.
    QCOMPARE(*presenter->project->directoryPath, QDir(directory.path()).absolutePath().toUtf8());

    // Cancelled: the project stays.
    auto previous = presenter->project;
    answerFileDialog(&scope, QString());
    presenter->openProject();
    // The same object must still be set, and the unchanged count below shows that the delegate was
    // not told a second time.
    QCOMPARE(presenter->project, previous);
    QCOMPARE(int(delegate.projects.size()), 1);
}

void PresenterTest::setProjectReachesTheDelegate()
{
    RecordingDelegate delegate;
    auto presenter = std::make_shared<CXPresenter>(&window, &delegate);
    presenter->setQuestions(&questions);
    auto first = std::make_shared<CXProject>(std::make_shared<QByteArray>("a"),
                                             std::make_shared<QByteArray>("/a"));
    auto second = std::make_shared<CXProject>(std::make_shared<QByteArray>("b"),
                                              std::make_shared<QByteArray>("/b"));
    presenter->setProject(first);
    presenter->setProject(second);
    QCOMPARE(presenter->project, second);
    QCOMPARE(int(delegate.projects.size()), 2);
    QCOMPARE(delegate.projects[1], second);
    QCOMPARE(first.use_count(), 2L); // ours and the delegate's record: the presenter let go

    // A presenter without a delegate must still take the project; there is just nobody to report
    // it to.
    auto alone = std::make_shared<CXPresenter>(&window, nullptr);

    alone->setQuestions(&questions);
    alone->setProject(first);
    QCOMPARE(alone->project, first);
}

void PresenterTest::aboutBoxNamesTheProgram()
{
    auto presenter = std::make_shared<CXPresenter>(&window, nullptr);
    presenter->setQuestions(&questions);
    QObject scope;
    auto box = answerMessageBox(&scope, QMessageBox::Ok);
    presenter->showAboutInformation();
    QVERIFY(box->shown);
    QVERIFY2(box->title.contains("Corvex-Edit"), qPrintable(box->title));
    // Adjacent string literals are joined by the compiler, so CORVEX_EDIT_VERSION has to be a
    // string literal. The check looks for a part of the text and leaves the rest of it free.
    QVERIFY2(box->text.contains("Corvex-Edit " CORVEX_EDIT_VERSION), qPrintable(box->text));
}

void PresenterTest::createFile_data()
{
    QTest::addColumn<QString>("selected"); // relative to the fixture
    QTest::addColumn<QString>("name");     // null: cancelled
    QTest::addColumn<QString>("created");  // the file expected afterwards, empty
    // Tells whether the path is written to standard output. That happens before success is known:
    // the rows for an existing file and for a path below a file expect both the printed line and a
    // failure.
    QTest::addColumn<bool>("printed");
    QTest::addColumn<QString>("failure"); // a text the failure message holds

    QTest::newRow("in a directory") << "src"
                                    << "a.cpp"
                                    << "src/a.cpp" << true << "";
    QTest::newRow("nested name in a directory") << "src"
                                                << "b.h"
                                                << "src/b.h" << true << "";
    QTest::newRow("existing file keeps its contents") << "src"
                                                      << "main.cpp"
                                                      << "" << true << "already exists";
    // The selected entry is itself a file, so src/main.cpp/x.cpp has no directory to be made in
    // and the creation must fail.
    QTest::newRow("below a file") << "src/main.cpp"
                                  << "x.cpp"
                                  << "" << true << "Could not create";
    QTest::newRow("cancelled") << "src" << QString() << "" << false << "";
    // Confirming an empty name counts as cancelling: no file, no output and no failure message.
    QTest::newRow("empty name") << "src"
                                << ""
                                << "" << false << "";
}

void PresenterTest::createFile()
{
    QFETCH(QString, selected);
    QFETCH(QString, name);
    QFETCH(QString, created);
    QFETCH(bool, printed);
    QFETCH(QString, failure);

    QTemporaryDir fixture;
    QVERIFY(QDir(fixture.path()).mkpath("src"));
    QVERIFY(writeFile(fixture.filePath("src/main.cpp"), "int main() {}\n"));
    const QString path = fixture.filePath(selected);

    RecordingDelegate delegate;
    auto presenter = std::make_shared<CXPresenter>(&window, &delegate);
    presenter->setQuestions(&questions);
    QObject scope;
    auto dialog = answerInputDialog(&scope, name);
    // Starts right before the call and is read before the first check, because a failing check
    // writes to standard output too and its message would end up in the captured text.
    StandardOutput output;
    presenter->createFile(path);
    const QByteArray printedText = output.text();

    QVERIFY(dialog->shown);
    QCOMPARE(dialog->title, QStringLiteral("New File"));
    QCOMPARE(dialog->label, QStringLiteral("New File"));
    QCOMPARE(dialog->initialText, QString());
    // The line is the selected path, a slash and the typed name. Selecting src and typing a.cpp
    // gives the fixture path followed by /src/a.cpp and a line break.
    QCOMPARE(printedText, printed ? (path + "/" + name + "\n").toUtf8() : QByteArray());
    QCOMPARE(readAll(fixture.filePath("src/main.cpp")), QByteArray("int main() {}\n"));
    QStringList expected{"main.cpp"};
    if (!created.isEmpty()) {
        QVERIFY(QFileInfo(fixture.filePath(created)).isFile());
        QCOMPARE(QFileInfo(fixture.filePath(created)).size(), 0);
        // The row gives a path relative to the fixture, while entries() is compared by bare names,
        // hence fileName().
        expected << QFileInfo(created).fileName();
    }
    // The new name was added at the end. For a.cpp the list goes from main.cpp, a.cpp to a.cpp,
    // main.cpp, the order it is compared in.
    expected.sort();
    QCOMPARE(entries(fixture.filePath("src")), expected);
    if (failure.isEmpty()) {
        QVERIFY(delegate.failures.isEmpty());
    } else {
        QCOMPARE(delegate.failures.size(), 1);
        QVERIFY2(delegate.failures[0].contains(failure), qPrintable(delegate.failures[0]));
    }
}

void PresenterTest::createDirectory_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("name"); // null: cancelled
    // False means that no dialog at all may appear, which is the case when the selected entry is a
    // file.
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<QStringList>("after"); // every entry below the fixture afterwards

    QTest::newRow("one level") << "src"
                               << "x" << true << QStringList{"src", "src/a.cpp", "src/x"};
    // A slash is allowed in a directory name, and the missing level x is made along with y.
    QTest::newRow("two levels") << "src"
                                << "x/y" << true
                                << QStringList{"src", "src/a.cpp", "src/x", "src/x/y"};
    QTest::newRow("file selected") << "src/a.cpp"
                                   << "x" << false << QStringList{"src", "src/a.cpp"};
    QTest::newRow("cancelled") << "src" << QString() << true << QStringList{"src", "src/a.cpp"};
    QTest::newRow("empty name") << "src"
                                << "" << true << QStringList{"src", "src/a.cpp"};
}

void PresenterTest::createDirectory()
{
    QFETCH(QString, selected);
    QFETCH(QString, name);
    QFETCH(bool, dialog);
    QFETCH(QStringList, after);

    QTemporaryDir fixture;
    QVERIFY(QDir(fixture.path()).mkpath("src"));
    QVERIFY(writeFile(fixture.filePath("src/a.cpp"), ""));
    const QString path = fixture.filePath(selected);

    auto presenter = std::make_shared<CXPresenter>(&window, nullptr);

    presenter->setQuestions(&questions);
    QObject scope;
    std::shared_ptr<InputDialogSeen> seen;
    std::shared_ptr<bool> anyDialog;
    // Where no dialog is expected, the other helper watches for one, and the flag it returns must
    // still be false after the call.
    if (dialog)
        seen = answerInputDialog(&scope, name);
    else
        anyDialog = closeAnyDialog(&scope);
    StandardOutput output;
    presenter->createDirectoryInPath(path);
    const QByteArray printed = output.text();

    if (dialog) {
        QVERIFY(seen->shown);
        QCOMPARE(seen->title, QStringLiteral("New Directory"));
        QCOMPARE(seen->label, QStringLiteral("New Directory Name"));
        QCOMPARE(seen->initialText, QString());
    } else {
        QVERIFY(!*anyDialog);
    }
    // Unlike createFile(), nothing is printed for a selected file. A null name also counts as
    // empty, so this covers the cancelled row as well.
    const bool made = dialog && !name.isEmpty();
    QCOMPARE(printed, made ? (path + "/" + name + "\n").toUtf8() : QByteArray());

    QStringList all;
    QDirIterator it(fixture.path(), QDir::AllEntries | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << QDir(fixture.path()).relativeFilePath(it.next());
    // QDirIterator promises no order, so the result is sorted, and the lists in the table have to
    // be written in sorted order too.
    all.sort();
    QCOMPARE(all, after);
}

void PresenterTest::renamePath_data()
{
    QTest::addColumn<QString>("selected");
    // The text the dialog starts with: the last part of the selected path, without its directory.
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("name"); // null: cancelled
    QTest::addColumn<QString>("renamedTo");

    QTest::newRow("file") << "src/a.cpp"
                          << "a.cpp"
                          << "b.cpp"
                          << "src/b.cpp";
    QTest::newRow("directory") << "src"
                               << "src"
                               << "lib"
                               << "lib";
    // The existing file must win: the rename is refused, both files stay and keep.cpp keeps its
    // contents.
    QTest::newRow("onto an existing file") << "src/a.cpp"
                                           << "a.cpp"
                                           << "keep.cpp"
                                           << "";
    QTest::newRow("cancelled") << "src/a.cpp"
                               << "a.cpp" << QString() << "";
    // The dialog is expected even though the entry does not exist, so the failure shows only once
    // a name has been given.
    QTest::newRow("missing entry") << "src/gone.cpp"
                                   << "gone.cpp"
                                   << "b.cpp"
                                   << "";
}

void PresenterTest::renamePath()
{
    QFETCH(QString, selected);
    QFETCH(QString, offered);
    QFETCH(QString, name);
    QFETCH(QString, renamedTo);

    QTemporaryDir fixture;
    QVERIFY(QDir(fixture.path()).mkpath("src"));
    QVERIFY(writeFile(fixture.filePath("src/a.cpp"), "a"));
    QVERIFY(writeFile(fixture.filePath("src/keep.cpp"), "keep"));
    const QString path = fixture.filePath(selected);

    RecordingDelegate delegate;
    auto presenter = std::make_shared<CXPresenter>(&window, &delegate);
    presenter->setQuestions(&questions);
    QObject scope;
    auto dialog = answerInputDialog(&scope, name);
    presenter->renamePath(path);

    QVERIFY(dialog->shown);
    QCOMPARE(dialog->title, QStringLiteral("Rename"));
    QCOMPARE(dialog->label, QStringLiteral("New Name"));
    QCOMPARE(dialog->initialText, offered);
    // Renaming src takes its contents along, so keep.cpp is then found under lib. The one row that
    // selects src does rename it, so the selection alone decides.
    const QString keep = selected == "src" ? "lib/keep.cpp" : "src/keep.cpp";
    QCOMPARE(readAll(fixture.filePath(keep)), QByteArray("keep"));
    if (renamedTo.isEmpty()) {
        QVERIFY(delegate.renames.isEmpty());
        // After a refused or cancelled rename the entry is still there, except in the row where it
        // never existed.
        QCOMPARE(QFileInfo::exists(path), selected != "src/gone.cpp");
    } else {
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(QFileInfo::exists(fixture.filePath(renamedTo)));
        // Needs a variable of its own, since the preprocessor would take the comma inside the
        // braces as separating arguments of QCOMPARE.
        const QList<QStringList> expected{{path, fixture.filePath(renamedTo)}};
        QCOMPARE(delegate.renames, expected);
    }
}

void PresenterTest::deletePath_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("answer"); // QMessageBox::NoButton: the box is closed
    QTest::addColumn<QStringList>("after");

    // Everything the fixture in deletePath() creates, in sorted order. The link appears as a
    // single entry, without the files reached through it.
    const QStringList everything{"link",      "outside", "outside/kept.txt", "src",
                                 "src/a.cpp", "src/sub", "src/sub/b.cpp"};
    QTest::newRow("directory, yes")
        << "src" << int(QMessageBox::Yes) << QStringList{"link", "outside", "outside/kept.txt"};
    QTest::newRow("file, yes") << "src/a.cpp" << int(QMessageBox::Yes)
                               << QStringList{"link", "outside", "outside/kept.txt",
                                              "src",  "src/sub", "src/sub/b.cpp"};
    QTest::newRow("cancel") << "src" << int(QMessageBox::Cancel) << everything;
    QTest::newRow("box closed") << "src" << int(QMessageBox::NoButton) << everything;
    // A link to a directory goes; the directory it points to and its files stay.
    QTest::newRow("link to a directory, yes")
        << "link" << int(QMessageBox::Yes)
        << QStringList{"outside",   "outside/kept.txt", "src",
                       "src/a.cpp", "src/sub",          "src/sub/b.cpp"};
}

void PresenterTest::deletePath()
{
    QFETCH(QString, selected);
    QFETCH(int, answer);
    QFETCH(QStringList, after);

    QTemporaryDir fixture;
    QVERIFY(QDir(fixture.path()).mkpath("src/sub"));
    QVERIFY(QDir(fixture.path()).mkpath("outside"));
    QVERIFY(writeFile(fixture.filePath("src/a.cpp"), "a"));
    QVERIFY(writeFile(fixture.filePath("src/sub/b.cpp"), "b"));
    QVERIFY(writeFile(fixture.filePath("outside/kept.txt"), "kept"));
    // Points at a directory inside the fixture, so a deletion that followed the link would show up
    // as a missing outside/kept.txt.
    QVERIFY(QFile::link(fixture.filePath("outside"), fixture.filePath("link")));

    auto presenter = std::make_shared<CXPresenter>(&window, nullptr);

    presenter->setQuestions(&questions);
    QObject scope;
    auto box = answerMessageBox(&scope, QMessageBox::StandardButton(answer));
    presenter->deletePath(fixture.filePath(selected));

    QVERIFY(box->shown);
    QCOMPARE(box->title, QStringLiteral("Delete"));
    QCOMPARE(box->text, QStringLiteral("Are you sure you want to delete?"));
    QCOMPARE(box->buttons, QMessageBox::Yes | QMessageBox::Cancel);
    QVERIFY(!box->defaultButton);

    QStringList all;
    // QDir::System makes the iterator list links whose target is gone, so a dangling link would
    // still be noticed in the result.
    QDirIterator it(fixture.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = QDir(fixture.path()).relativeFilePath(it.next());
        // Drops whatever is reached through the link and keeps the link itself, which has no slash
        // after its name. The expected lists therefore do not depend on whether the iterator
        // follows links.
        if (!entry.startsWith("link/"))
            all << entry;
    }
    all.sort();
    QCOMPARE(all, after);
}

void PresenterTest::unsafeNamesAreRefused_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("made"); // relative to the chosen directory; empty: refused

    // These texts are compared again in unsafeNamesAreRefused(), where a text that matches none of
    // the first three runs a rename. The nine rows below are made for each of the four operations,
    // 36 in all.
    const QStringList operations{"new project", "create file", "create directory", "rename"};
    for (const QString &operation : operations) {
        const QByteArray row = operation.toUtf8();
        QTest::newRow(row + ": dot") << operation << "."
                                     << "";
        QTest::newRow(row + ": dot dot") << operation << ".."
                                         << "";
        // Taken from the chosen directory, this leads to the entry called escaped beside it, whose
        // absence the test checks by name.
        QTest::newRow(row + ": up and over") << operation << "../escaped"
                                             << "";
        // An absolute path outside the chosen directory; %root is the test's own folder.
        QTest::newRow(row + ": absolute") << operation << "%root/escaped"
                                          << "";
        QTest::newRow(row + ": line break") << operation << "a\nb"
                                            << "";
        QTest::newRow(row + ": carriage return") << operation << "a\rb"
                                                 << "";
        // The NUL is added as a QChar because a QString made from a plain C string would end there
        // and leave just the a.
        QTest::newRow(row + ": NUL") << operation << QString("a") + QChar(0) + "b"
                                     << "";
        QTest::newRow(row + ": plain") << operation << "plain.cpp"
                                       << "plain.cpp";
        // Two dots are refused as a whole part of a path, not wherever they occur in a name.
        QTest::newRow(row + ": dots inside") << operation << "a..b"
                                             << "a..b";
    }
    QTest::newRow("create directory: nested") << "create directory"
                                              << "x/y"
                                              << "x/y";
    // Starts inside the chosen directory but leaves it: x, back to chosen, up to the root, then y.
    // Checking the first part alone would not catch it.
    QTest::newRow("create directory: nested dot dot") << "create directory"
                                                      << "x/../../y"
                                                      << "";
    // The file system would read this as x/y, which the row above accepts under that spelling, yet
    // the empty part is refused.
    QTest::newRow("create directory: empty part") << "create directory"
                                                  << "x//y"
                                                  << "";
    QTest::newRow("create file: slash") << "create file"
                                        << "x/y.cpp"
                                        << "";
    QTest::newRow("new project: slash") << "new project"
                                        << "x/y"
                                        << "";
    QTest::newRow("rename: slash") << "rename"
                                   << "x/y.cpp"
                                   << "";
}

// Nothing is created or moved outside the chosen directory, and the user learns why.
void PresenterTest::unsafeNamesAreRefused()
{
    QFETCH(QString, operation);
    QFETCH(QString, name);
    QFETCH(QString, made);

    QTemporaryDir root;
    const QString chosen = root.filePath("chosen");
    const QString escaped = root.filePath("escaped");
    // The temporary directory gets its path at run time, so the table cannot hold it. Names
    // without the placeholder stay as they are.
    name.replace("%root", root.path());
    // With x already there, a name such as x/y.cpp has an existing parent. It must then be refused
    // for the name itself and not because a directory is missing.
    QVERIFY(QDir().mkpath(chosen + "/x"));
    QVERIFY(writeFile(chosen + "/old.cpp", "old"));
    QStringList before;
    // Hidden entries are listed too, so a stray entry whose name begins with a dot is also
    // noticed.
    QDirIterator all(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                     QDirIterator::Subdirectories);
    while (all.hasNext())
        before << all.next();

    RecordingDelegate delegate;
    auto presenter = std::make_shared<CXPresenter>(&window, &delegate);
    presenter->setQuestions(&questions);
    QObject scope;
    // A new project asks for its parent directory first, while the other operations are handed
    // their path as an argument.
    if (operation == "new project")
        answerFileDialog(&scope, chosen);
    answerInputDialog(&scope, name);
    if (operation == "new project")
        presenter->newProject();
    else if (operation == "create file")
        presenter->createFile(chosen);
    else if (operation == "create directory")
        presenter->createDirectoryInPath(chosen);
    else
        presenter->renamePath(chosen + "/old.cpp");

    QStringList after;
    QDirIterator again(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (again.hasNext())
        after << again.next();
    // Checked for accepted names as well, since no row may create this entry.
    QVERIFY(!QFileInfo::exists(escaped));
    if (made.isEmpty()) {
        before.sort();
        after.sort();
        // Equal listings of the whole root show that nothing was added, moved or removed, inside
        // the chosen directory or beside it.
        QCOMPARE(after, before);
        QCOMPARE(delegate.failures.size(), 1);
        QVERIFY(!delegate.failures[0].isEmpty());
        QVERIFY(delegate.projects.empty());
    } else {
        QVERIFY2(QFileInfo::exists(chosen + "/" + made), qPrintable(chosen + "/" + made));
        QVERIFY(delegate.failures.isEmpty());
        // The slash after chosen matters: without it a sibling whose name merely begins with
        // chosen would pass as being inside.
        for (const QString &path : qAsConst(after))
            QVERIFY2(path == chosen || path.startsWith(chosen + "/"), qPrintable(path));
    }
}

// Creates the application object before the test object, which is needed because PresenterTest has
// a QWidget member. The include after it brings in the moc code that a Q_OBJECT class declared in
// a .cpp needs.
QTEST_MAIN(PresenterTest)
#include "tst_presenter.moc"

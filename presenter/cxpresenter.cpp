/*
 * Stands between the window and the services that build, debug, diagnose, search and replace.
 * Commands from the window are checked here, may ask the user through questions, save the
 * documents first where a tool reads the disk, and then go to a service. The services report back
 * through delegate methods, which mostly pass the news on to the window's delegate, or first
 * through a session that keeps state. setProject() hands one shared project to all of them, so its
 * order matters. Without a delegate the results are dropped, and without questions the commands
 * that need an answer do nothing.
 */
#include "cxpresenter.h"
#include "cxtrace.h"

#include "cxclangdservice.h"
#include "cxdebugger.h"
#include "cxdebugsession.h"
#include "cxdiagnosticissuesfixer.h"
#include "cxdiagnosticsservice.h"
#include "cxdocument.h"
#include "cxeditorsession.h"
#include "cxfilewriter.h"
#include "cxopendocuments.h"
#include "cxproject.h"
#include "cxprojectbuilderservice.h"
#include "cxprojectpaths.h"
#include "cxquestions.h"
#include "cxsearchsession.h"
#include "cxstacknode.h"
#include "cxstandardoutput.h"
#include "cxtextsearchinfilesservice.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextDocument>
#include <QTimer>

namespace {
// Written by newProject() and looked for by openProjectAtPath() when it is given a directory, so
// both must use the same name.
const QString projectFileName = QStringLiteral("CorvexEditProject.cxproject");

// Makes a fresh shared copy, the form in which the project and the search take their text.
std::shared_ptr<QByteArray> utf8(const QString &text)
{
    return std::make_shared<QByteArray>(text.toUtf8());
}

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// Why name cannot be an entry of the chosen directory, or empty when it can: "." and ".."
// and a slash would lead out of it (or onto it), a NUL or a line break would make a name no
// tool or list can show. With nested, "x/y" makes both levels, each part a plain name.
QString nameProblem(const QString &name, bool nested)
{
    for (const QChar c : name) {
        if (c == QChar(0))
            return tr("\"%1\" holds a NUL character.").arg(name);
        // The last three are Unicode's own line breaks. simplified() turns the break into a blank,
        // so that the message itself stays on one line.
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) ||
            c == QChar(0x2029) || c == QChar(0x85))
            return tr("\"%1\" holds a line break.").arg(name.simplified());
    }
    // Comes before the split, so that "a/b" is answered with the hint about paths and not examined
    // part by part.
    if (!nested && name.contains(QLatin1Char('/')))
        return tr("\"%1\" holds a \"/\"; give a name, not a path.").arg(name);
    // Empty parts are kept on purpose: "a//b" gives "a", "" and "b", and "/x" starts with "", so
    // both are refused. An empty name gives one empty part and is refused as well.
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty())
            return tr("\"%1\" is not a plain name: it has an empty part.").arg(name);
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return tr("\"%1\" would lead out of the chosen directory.").arg(name);
    }
    return QString();
}

// The entry name makes in directory, when it stays inside it.
QString entryPath(const QString &directory, const QString &name)
{
    // Second guard after nameProblem(): the joined path is compared with the directory, and an
    // empty string is returned when it does not lie inside.
    const QString path = directory + QLatin1Char('/') + name;
    return CXProjectPaths::isInside(directory, path) ? path : QString();
}

// The singular text is used for exactly 1 and holds no number; 0 takes the plural, as in "0
// files".
QString counted(int count, const char *one, const char *many)
{
    return count == 1 ? tr(one) : tr(many).arg(count);
}

CXChangePreview replacementPreview(const CXTextReplacementPlan &plan, const QString &searchText,
                                   const QString &replacement)
{
    CXChangePreview preview;
    preview.title = tr("Replace in Files");
    // All five values go into one arg() call, which fills the places in a single pass. With
    // chained calls a search text such as "%3" would itself be taken for a place and replaced.
    preview.question =
        tr("Replace %1 of \"%2\" with \"%3\" in %4 of %5?")
            .arg(counted(plan.replacementCount(), "1 occurrence", "%1 occurrences"), searchText,
                 replacement, counted(plan.lineCount(), "1 line", "%1 lines"),
                 counted(plan.files.size(), "1 file", "%1 files"));
    for (const CXTextFileChange &file : plan.files) {
        CXChangePreview::File shown;
        shown.displayPath = file.displayPath;
        shown.note = QLatin1Char('(') +
                     counted(file.replacementCount, "1 occurrence", "%1 occurrences") +
                     QLatin1Char(')');
        // Tells the user that this change will land in an open document and still has to be saved.
        if (file.inOpenDocument)
            shown.note += QLatin1Char(' ') + tr("in the editor, not saved");
        for (const CXTextLineChange &line : file.lines)
            shown.lines.append({line.lineNumber, line.before, line.after});
        preview.files.append(shown);
    }
    // Skipped files are part of the preview, so the user sees before agreeing what will stay
    // unchanged.
    for (const CXTextSkippedFile &file : plan.skippedFiles)
        preview.skipped.append({file.displayPath, file.reason});
    return preview;
}
} // namespace

// Creates the services and makes the presenter their delegate, then connects the sessions. The
// parameters are stored near the end, after the wiring, and code intelligence is set up last, when
// the rest is in place.
CXPresenter::CXPresenter(QWidget *parentWidget, CXPresenterDelegate *delegate)
{
    projectBuilderService = std::make_unique<CXProjectBuilderService>(nullptr);
    projectBuilderService->delegate = this;
    debugger = std::make_unique<CXDebugger>(nullptr);
    debugger->delegate = this;
    diagnosticsService = std::make_unique<CXDiagnosticsService>();
    diagnosticsService->delegate = this;
    // The build directory has one owner: Perform Diagnostics asks it, too.
    diagnosticsService->projectBuilderService = projectBuilderService.get();
    diagnosticIssuesFixer = std::make_unique<CXDiagnosticIssuesFixer>();
    // Its findings belong in the output pane, where a desktop user reads them.
    diagnosticIssuesFixer->delegate = this;
    textSearchInFilesService = std::make_unique<CXTextSearchInFilesService>(nullptr);
    textSearchInFilesService->delegate = this;
    textReplaceInFiles = std::make_unique<CXTextReplaceInFiles>();
    editorSession = std::make_unique<CXEditorSession>();
    debugSession = std::make_unique<CXDebugSession>();
    searchSession = std::make_unique<CXSearchSession>();
    // The session is also the connection's context object, so the connection ends with it.
    QObject::connect(debugSession.get(), &CXDebugSession::stopLocationChanged, debugSession.get(),
                     [this] {
                         // Written with this-> because the plain name would mean the constructor's
                         // parameter, which the lambda does not capture.
                         if (!this->delegate)
                             return;
                         // One signal covers both cases: a location means the program stopped
                         // there, no location means it goes on.
                         if (const std::optional<CXLocation> stop = debugSession->stopLocation())
                             this->delegate->presenterDidStopAtLocation(
                                 this, std::make_shared<CXStackNode>(*stop));
                         else
                             this->delegate->presenterDidResume(this);
                     });
    QObject::connect(debugSession.get(), &CXDebugSession::stoppedOutsideProject, debugSession.get(),
                     [this](const QString &message) { reportFailure(message); });
    // A search finds what the user sees: the unsaved text of the open files, not the disk's,
    // so that Replace in Files changes the lines it listed.
    textSearchInFilesService->setOpenDocumentTexts([this] {
        QVector<CXOpenDocumentText> texts;
        // Only modified documents are handed over; for the others the text on disk is the same.
        // Paths are made absolute and clean so that they can be compared with those the search
        // meets.
        for (CXDocument *document : editorSession->openDocuments()->modifiedDocuments())
            texts.append({QDir::cleanPath(QFileInfo(document->filePath()).absoluteFilePath()),
                          document->textDocument()->toPlainText()});
        return texts;
    });

    // The signal brings no values; forwardBuildProgress() reads the current state from the
    // service.
    QObject::connect(projectBuilderService.get(), &CXProjectBuilderService::buildProgressChanged,
                     projectBuilderService.get(), [this] { forwardBuildProgress(); });

    this->parentWidget = parentWidget;
    this->delegate = delegate;
    setUpCodeIntelligence();
}

CXPresenter::~CXPresenter()
{
    // The services stop their processes as they go; nothing of that reaches the window,
    // which is being destroyed.
    delegate = nullptr;
    if (clangdService)
        clangdService->disconnect();
}

void CXPresenter::setQuestions(CXQuestions *questions)
{
    // The editor session asks through the same object, so both must be changed together.
    this->questions = questions;
    editorSession->setQuestions(questions);
}

void CXPresenter::reportFailure(const QString &message)
{
    // Failures raised here and by the builder service and debug session end at this one place.
    // Without a delegate, as during destruction, they are dropped.
    if (delegate)
        delegate->presenterDidFailWithMessage(this, message);
}

// Asks for the parent directory and the name, makes the directory, writes the project file and
// only then sets the project. A cancelled dialog ends it silently, while a bad name or a failed
// write is reported and leaves the current project in place.
void CXPresenter::newProject()
{
    if (!questions)
        return;
    // value_or() turns a cancelled dialog into an empty string, so cancelling and an empty answer
    // take the same way out.
    const QString parentDirectory =
        questions->chooseDirectory(tr("Project Parent Directory")).value_or(QString());
    if (parentDirectory.isEmpty())
        return;
    const QString name =
        questions->askText(tr("New Project"), tr("New Project Directory Name"), QString())
            .value_or(QString());
    if (name.isEmpty())
        return;
    if (const QString problem = nameProblem(name, false); !problem.isEmpty()) {
        reportFailure(tr("No project was created: %1").arg(problem));
        return;
    }

    const QString directory = entryPath(parentDirectory, name);
    // A project that could not be made is not set: the window would show it as if it were.
    if (!QDir::root().mkpath(directory)) {
        reportFailure(
            QCoreApplication::translate("MainWindow", "Could not create the project directory %1.")
                .arg(directory));
        return;
    }
    auto project = std::make_shared<CXProject>(utf8(name), utf8(directory));
    const QString projectFile = directory + QLatin1Char('/') + projectFileName;
    project->settingsFilePath = CXProjectSettings::filePathFor(projectFile);
    project->serialize(utf8(projectFile));
    // No result of serialize() is looked at, so the regular file on disk is what shows that there
    // is a project to open.
    if (!QFileInfo(projectFile).isFile()) {
        reportFailure(
            QCoreApplication::translate("MainWindow", "Could not write the project file %1.")
                .arg(projectFile));
        return;
    }
    setProject(project);
}

void CXPresenter::openProject()
{
    if (!questions)
        return;
    const QString path = questions
                             ->chooseFile(tr("Open Corvex-Edit Project File"), QString(),
                                          tr("CorvexEditProject (*.cxproject)"))
                             .value_or(QString());
    if (path.isEmpty())
        return;
    // What the dialog offers may still be a FIFO or unreadable: that is said, never waited on.
    QByteArray bytes;
    QString problem;
    CXFileStamp stamp;
    // A trial read, bounded by the largest size a project file may have. The bytes are not used
    // further, since openProjectFile() loads the file itself.
    if (!CXFileWriter::readRegularFile(path, CXProject::maximumFileSize, &bytes, &problem,
                                       &stamp)) {
        reportFailure(tr("No project was opened: %1 could not be read (%2).").arg(path, problem));
        return;
    }
    openProjectFile(path);
}

void CXPresenter::openProjectFile(const QString &path)
{
    // The constructor wants a name and a directory; these texts fill the places until the file has
    // been loaded.
    auto project = std::make_shared<CXProject>(std::make_shared<QByteArray>("NOT INITIALIZED"),
                                               std::make_shared<QByteArray>("NOT INITIALIZED"));
    project->deserialize(utf8(path));
    // The user's own settings beside the project file; the project file stays as it is.
    project->settingsFilePath = CXProjectSettings::filePathFor(QFileInfo(path).absoluteFilePath());
    QString problem;
    // A problem with the settings does not keep the project from opening. It is kept and reported
    // after setProject(), when the window already shows the new project.
    project->settings = CXProjectSettings::read(project->settingsFilePath, &problem);
    setProject(project);
    if (!problem.isEmpty())
        reportFailure(problem);
}

void CXPresenter::openProjectAtPath(QString path)
{
    QFileInfo info(path);
    // A directory stands for the project file in it: /home/u/demo becomes
    // /home/u/demo/CorvexEditProject.cxproject.
    if (info.isDir())
        info = QFileInfo(QDir(path).filePath(projectFileName));
    // exists() follows links and is false for a dangling one. Such a link is let through here, so
    // that the read below gives the real reason.
    if (!info.exists() && !info.isSymLink()) {
        reportFailure(
            QCoreApplication::translate("MainWindow", "No project was opened: there is no %1.")
                .arg(info.filePath()));
        return;
    }
    // The reason when it cannot be read (a FIFO, no permission, far too large).
    QByteArray bytes;
    QString problem;
    CXFileStamp stamp;
    if (!CXFileWriter::readRegularFile(info.filePath(), CXProject::maximumFileSize, &bytes,
                                       &problem, &stamp)) {
        reportFailure(
            tr("No project was opened: %1 could not be read (%2).").arg(info.filePath(), problem));
        return;
    }
    // Broken JSON, or JSON that is not an object, gives an empty object here. The one test for a
    // string "name" therefore catches those cases as well as a missing name.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    if (!object.value(QStringLiteral("name")).isString()) {
        reportFailure(QCoreApplication::translate(
                          "MainWindow", "No project was opened: %1 is not a project file.")
                          .arg(info.filePath()));
        return;
    }
    // Made absolute so that the project does not depend on the working directory later.
    openProjectFile(info.absoluteFilePath());
}

// Switches the presenter and its services to another project. Work in the old build directory is
// stopped first, while the builder still holds the old project; then each service gets the same
// shared object. The delegate hears last, so whatever it asks in return is answered for the new
// project.
void CXPresenter::setProject(std::shared_ptr<CXProject> project)
{
    // What waits for the old project's build directory, and any tool working in it, ends
    // with it.
    projectBuilderService->stopBuildDirectoryWork();
    this->project = project;

    projectBuilderService->project = project;
    debugger->project = project;
    debugSession->setProject(project);
    diagnosticsService->setProject(project);
    textSearchInFilesService->project = project;
    diagnosticIssuesFixer->setProject(project);
    // Needs the member project set above, so it cannot move up.
    startCodeIntelligence();

    if (delegate)
        delegate->presenterDidProjectUpdate(this, project);
}

void CXPresenter::showAboutInformation()
{
    if (questions)
        questions->inform(tr("About Corvex-Edit"),
                          tr("Corvex-Edit %1\n\nA small editor and front end for C++ projects "
                             "built with CMake and make and debugged with lldb.")
                              .arg(QStringLiteral(CORVEX_EDIT_VERSION)));
}

void CXPresenter::createFile(QString path)
{
    if (!questions)
        return;
    const QString name =
        questions->askText(tr("New File"), tr("New File"), QString()).value_or(QString());
    if (name.isEmpty())
        return;
    if (const QString problem = nameProblem(name, false); !problem.isEmpty()) {
        reportFailure(tr("No file was created: %1").arg(problem));
        return;
    }

    const QString newPath = entryPath(path, name);
    CXStandardOutput::writeLine(newPath.toUtf8());
    // Only ever a new file: an existing one keeps its contents.
    QFile file(newPath);
    // NewOnly makes the check and the creation one step: a file that appears in between makes
    // open() fail and is not emptied.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // Looked at only after the failure, to choose the message. isSymLink() covers a dangling
        // link, which blocks the name although exists() is false.
        const QFileInfo existing(newPath);
        if (existing.exists() || existing.isSymLink())
            reportFailure(QCoreApplication::translate("MainWindow",
                                                      "%1 already exists; it was left as it is.")
                              .arg(newPath));
        else
            reportFailure(QCoreApplication::translate("MainWindow", "Could not create %1: %2")
                              .arg(newPath, file.errorString()));
        return;
    }
    file.close();
}

void CXPresenter::createDirectoryInPath(QString path)
{
    // A path that is not a directory is passed over without asking for a name.
    if (!QFileInfo(path).isDir())
        return;

    if (!questions)
        return;
    const QString name =
        questions->askText(tr("New Directory"), tr("New Directory Name"), QString())
            .value_or(QString());
    if (name.isEmpty())
        return;
    // Nested names are allowed here, unlike for files: "x/y" creates x and then y in it. "x/../y"
    // is still refused.
    if (const QString problem = nameProblem(name, true); !problem.isEmpty()) {
        reportFailure(tr("No directory was created: %1").arg(problem));
        return;
    }

    const QString newPath = entryPath(path, name);
    CXStandardOutput::writeLine(newPath.toUtf8());
    // mkpath() also succeeds when the directory is already there, so an existing name is no error.
    if (!QDir().mkpath(newPath))
        reportFailure(tr("Could not create the directory %1.").arg(newPath));
}

void CXPresenter::renamePath(QString path)
{
    // The empty parts keep the leading slash: "/a/b" splits into "", "a" and "b", and joins again
    // as "/a/c" after the last one is replaced.
    QStringList parts = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (!questions)
        return;
    const QString name =
        questions->askText(tr("Rename"), tr("New Name"), parts.last()).value_or(QString());
    if (name.isEmpty())
        return;
    // A slash in the new name would turn the rename into a move to another directory.
    if (const QString problem = nameProblem(name, false); !problem.isEmpty()) {
        reportFailure(tr("Nothing was renamed: %1").arg(problem));
        return;
    }

    parts.last() = name;
    const QString newPath = parts.join(QDir::separator());
    // Directories go through QDir and other entries through QFile. QFile::rename() does not
    // replace an existing file; it returns false.
    const QFileInfo info(path);
    bool renamed = false;
    if (info.isDir())
        renamed = QDir::root().rename(path, newPath);
    else if (info.exists())
        renamed = QFile::rename(path, newPath);
    // Told only after success, with both paths, so that the window can follow from the old one to
    // the new one.
    if (renamed && delegate)
        delegate->presenterDidRenamePath(this, path, newPath);
}

void CXPresenter::deletePath(QString path)
{
    if (path.isEmpty())
        return;
    CXQuestion question;
    question.title = tr("Delete");
    question.text = tr("Are you sure you want to delete?");
    question.answers = {{CXQuestion::Answer::Yes, QString()},
                        {CXQuestion::Answer::Cancel, QString()}};
    // Without someone to ask, nothing is deleted; only an explicit Yes goes on.
    if (!questions || questions->ask(question) != CXQuestion::Answer::Yes)
        return;

    const QFileInfo info(path);
    // A link goes, never what it points to.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else if (info.exists() || info.isSymLink())
        QFile::remove(path);
}

void CXPresenter::cleanProject()
{
    projectBuilderService->clean();
}

// Shared gate of the commands whose tools read the sources from disk. False means that a save was
// refused or failed, and the command must then not start.
bool CXPresenter::saveBeforeBuilding()
{
    return editorSession->saveAll();
}

// Makes sure the project knows which program to run, asking the user if needed, and returns
// whether it does. A target is offered first; the file dialog follows when the chosen target
// cannot supply a program or there was no target to choose. Cancelling either dialog gives false.
bool CXPresenter::settleProgram()
{
    const CXProgramChoice choice = CXProjectBuilderService::programChoiceOf(project);
    // Without a project the answer is false; with one that needs no choice it is true, and no
    // question is asked.
    if (!project || choice.need == CXProgramChoice::Need::Nothing)
        return project != nullptr;
    if (!questions)
        return false;
    if (choice.need == CXProgramChoice::Need::Target) {
        const std::optional<QString> name =
            questions->chooseItem(tr("Select target to run"), tr("Run target"), choice.targetNames);
        if (!name)
            return false;
        // A target not built yet is run from the file the user picks.
        if (CXProjectBuilderService::chooseProgramTarget(project, *name))
            return true;
    }
    // Reached in two ways: a file was needed from the start, or the target chosen above was not
    // accepted.
    const std::optional<QString> file =
        questions->chooseFile(tr("Select file to run"), choice.startDirectory, QString());
    if (!file || file->isEmpty())
        return false;
    CXProjectBuilderService::chooseProgramFile(project, *file);
    return true;
}

void CXPresenter::buildProject()
{
    if (saveBeforeBuilding())
        projectBuilderService->build();
}

void CXPresenter::buildAndRunProject()
{
    // The program is not settled here, because the build may yet produce it. If it is still
    // unknown afterwards, projectBuilderServiceDidNeedProgram() asks for it.
    if (saveBeforeBuilding())
        projectBuilderService->buildAndRun();
}

void CXPresenter::runProcess()
{
    // The order counts: when saving is cancelled, the user is not asked for a program as well.
    if (saveBeforeBuilding() && settleProgram())
        projectBuilderService->runProjectExecutable();
}

void CXPresenter::killProcess()
{
    // Both are told, since the program may have been started by the builder or by the debugger.
    projectBuilderService->killProjectExecutable();
    debugger->kill();
}

// The one way by which changed settings reach the project: it compares them with the old ones,
// forgets what no longer fits, stores them and writes them to disk. Callers must pass a changed
// copy, because editing project->settings in place would hide the difference from the comparison.
void CXPresenter::updateProjectSettings(const CXProjectSettings &settings)
{
    if (!project)
        return;
    // Another target or another build directory: the program is settled again.
    const bool otherBuildDirectory = settings.buildType() != project->settings.buildType();
    if (settings.runTarget() != project->settings.runTarget() || otherBuildDirectory) {
        // With the old path left in place, the next run would start the program of the former
        // target or build type.
        project->executablePath.reset();
        project->executableDirectoryPath.reset();
    }
    project->settings = settings;
    // clangd reads the compile database of the build directory in use.
    if (otherBuildDirectory) {
        // Comes after the new settings are stored, so that the restart sees the new build type.
        startCodeIntelligence();
        if (delegate)
            delegate->presenterDidRestartCodeIntelligence(this);
    }
    QString error;
    // A project without a settings path is changed in memory only. A failed write is reported, but
    // the new settings stay in force.
    if (!project->settingsFilePath.isEmpty() &&
        !project->settings.write(project->settingsFilePath, &error))
        reportFailure(error);
}

QList<CXCMakeTarget> CXPresenter::runTargets() const
{
    return CXProjectBuilderService::executableTargetsOf(project);
}

void CXPresenter::chooseRunTarget(QString name)
{
    if (!project)
        return;
    // Works on a copy, so that updateProjectSettings() still finds the old target to compare with
    // and can reset the program.
    CXProjectSettings settings = project->settings;
    settings.setRunTarget(name);
    updateProjectSettings(settings);
}

void CXPresenter::rememberWindowLayout(const QJsonObject &layout)
{
    // An unchanged layout stops here, which spares writing the settings file each time the window
    // reports the same one.
    if (!project || project->settings.windowLayout() == layout)
        return;
    CXProjectSettings settings = project->settings;
    settings.setWindowLayout(layout);
    updateProjectSettings(settings);
}

void CXPresenter::debuggerStart()
{
    // As in runProcess(): save first, then settle the program, and start only if both succeeded.
    if (saveBeforeBuilding() && settleProgram())
        debugger->start();
}

void CXPresenter::debuggerRun()
{
    if (!saveBeforeBuilding())
        return;
    // Running again would end the debugged program's current state, so the user is asked first. No
    // is the default, and without someone to ask the program is not restarted.
    if (debugger->hasProgram()) {
        CXQuestion question;
        question.title = tr("Restart");
        question.text = tr("Restart the program?");
        question.answers = {{CXQuestion::Answer::Yes, QString()},
                            {CXQuestion::Answer::No, QString()}};
        question.defaultAnswer = CXQuestion::Answer::No;
        if (!questions || questions->ask(question) != CXQuestion::Answer::Yes)
            return;
    }
    debugger->run();
}

void CXPresenter::debuggerInterrupt()
{
    debugger->interrupt();
}

void CXPresenter::debuggerSelectFrame(int frameIndex)
{
    debugger->selectFrame(frameIndex);
}

void CXPresenter::debuggerStepIn()
{
    debugger->stepIn();
}

void CXPresenter::debuggerStepOut()
{
    debugger->stepOut();
}

void CXPresenter::debuggerStepOver()
{
    debugger->stepOver();
}

void CXPresenter::debuggerContinue()
{
    debugger->continueProcess();
}

void CXPresenter::debuggerPrintStack()
{
    debugger->printStack();
}

void CXPresenter::debuggerPrintVariables()
{
    debugger->printVariables();
}

void CXPresenter::printVariable(std::shared_ptr<CXVariableNode> node)
{
    debugger->printVariable(node);
}

void CXPresenter::debuggerSendCommand(std::shared_ptr<QByteArray> command)
{
    // The command goes on as it is, without a check or a save, like the other debugger calls above
    // that only pass through.
    debugger->sendCommand(command);
}

void CXPresenter::removeAllBreakpoints()
{
    debugger->removeAllBreakpoints();
}

void CXPresenter::toogleBreakpointForFilePathAtLine(QString filePath, int line)
{
    // Breakpoints are kept relative to the project, so only its own files can carry one:
    // /home/u/demo/src/main.cpp in the project /home/u/demo becomes ./src/main.cpp.
    if (!project || !project->directoryPath || project->directoryPath->isEmpty()) {
        reportFailure(tr("No breakpoint was set: no project is open."));
        return;
    }
    if (filePath.isEmpty()) {
        reportFailure(tr("No breakpoint was set: no file is open."));
        return;
    }
    // An empty key is the sign that the file lies outside the project.
    const QByteArray key = debugSession->breakpointKey(filePath);
    if (key.isEmpty()) {
        reportFailure(tr("No breakpoint was set: %1 is not inside the project.").arg(filePath));
        return;
    }
    // The debugger gets the key and not the path from the editor, so that breakpointLines() finds
    // the same entry later.
    debugger->toogleBreakpointForFilePathAtLine(QString::fromUtf8(key), line);
}

bool CXPresenter::sendProgramInputLine(QString line)
{
    // The line break that ended the input is added again, as a program reading lines waits for it:
    // "abc" is sent as four bytes.
    const QByteArray bytes = line.toUtf8() + '\n';
    // A program under the debugger takes the input first; otherwise it goes to the one the builder
    // runs. closeProgramInput() chooses in the same order, so text and end of input reach the same
    // program.
    if (debugger->hasProgram())
        return debugger->writeProgramInput(bytes);
    return projectBuilderService->writeExecutableInput(bytes);
}

bool CXPresenter::closeProgramInput()
{
    if (debugger->hasProgram())
        return debugger->closeProgramInput();
    return projectBuilderService->closeExecutableInput();
}

void CXPresenter::searchTextInFiles(QString text)
{
    textSearchInFilesService->search(utf8(text));
}

void CXPresenter::setTextSearchOptions(CXTextSearchOptions options)
{
    textSearchInFilesService->setOptions(options);
}

void CXPresenter::stopTextSearch()
{
    textSearchInFilesService->stop();
}

void CXPresenter::setOpenDocumentLookup(CXTextReplaceInFiles::OpenDocumentLookup lookup)
{
    textReplaceInFiles->setOpenDocumentLookup(std::move(lookup));
}

// Replaces the matches of the last finished search in three steps: plan() works out the new lines
// without changing anything, the user confirms the preview, and apply() carries out that same
// plan. Each way out before apply() leaves the files untouched and says why. Afterwards a report
// goes to the output pane, and the delegate hears of the changed files.
void CXPresenter::replaceInFiles(QString replacement)
{
    // While the search runs the list is still growing, so a replacement would cover only part of
    // it.
    if (textSearchInFilesService->isRunning()) {
        reportFailure(QCoreApplication::translate(
            "MainWindow", "Nothing was replaced: the search is still running."));
        return;
    }
    // Text and options come from the search that made the list, not from what the search field
    // holds now.
    const std::optional<CXTextSearchSummary> search = searchSession->finishedSearch();
    const std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches = searchSession->matches();
    if (!search || matches->vector.empty() || !project || !project->directoryPath) {
        reportFailure(QCoreApplication::translate(
            "MainWindow", "Nothing was replaced: there are no search matches to replace."));
        return;
    }
    // The matches belong to the directory that was searched; a file there that is no
    // longer inside the current project is left alone.
    const QString directory = QString::fromUtf8(*project->directoryPath);
    // Reading every listed file can take a moment in a large tree.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const CXTextReplacementPlan plan =
        textReplaceInFiles->plan(directory, *matches, search->text, search->options, replacement);
    // Each override cursor needs its own restore, and it comes before the messages and the
    // question, so that the user does not answer them under a wait cursor.
    QGuiApplication::restoreOverrideCursor();
    if (!plan.errorMessage.isEmpty()) {
        reportFailure(plan.errorMessage);
        return;
    }
    // Used only when the plan holds no file to change; otherwise the preview shows these files
    // with their reasons.
    QString skipped;
    for (const CXTextSkippedFile &file : plan.skippedFiles)
        skipped += QCoreApplication::translate("MainWindow", "Skipped %1: %2.\n")
                       .arg(file.displayPath, file.reason);
    if (plan.files.isEmpty()) {
        if (!skipped.isEmpty())
            forwardProcessOutput(skipped);
        reportFailure(QCoreApplication::translate(
            "MainWindow", "Nothing was replaced: no listed line holds the search text now."));
        return;
    }

    // A missing questions object counts as a refusal, so nothing is ever replaced unconfirmed.
    if (!questions || !questions->confirmChanges(
                          replacementPreview(plan, QString::fromUtf8(search->text), replacement))) {
        reportFailure(QCoreApplication::translate(
            "MainWindow", "Nothing was replaced: the replacement was cancelled."));
        return;
    }

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The counts reported below are those of the result, not of the plan, since a planned file can
    // still be skipped while the changes are applied.
    const CXTextReplacementResult result = textReplaceInFiles->apply(plan);
    QGuiApplication::restoreOverrideCursor();
    QString report =
        QCoreApplication::translate("MainWindow", "Replaced %1 in %2.")
            .arg(result.replacementCount == 1
                     ? QCoreApplication::translate("MainWindow", "1 occurrence")
                     : QCoreApplication::translate("MainWindow", "%1 occurrences")
                           .arg(result.replacementCount),
                 result.fileCount() == 1 ? QCoreApplication::translate("MainWindow", "1 file")
                                         : QCoreApplication::translate("MainWindow", "%1 files")
                                               .arg(result.fileCount()));
    // Files open in the editor are changed there and not on disk, so the report names them as
    // still to be saved.
    if (!result.changedDocuments.isEmpty()) {
        QStringList shown;
        for (const QString &path : result.changedDocuments)
            shown << CXProjectPaths::displayPath(directory, path);
        report += QLatin1Char(' ') + QCoreApplication::translate(
                                         "MainWindow", "Changed in the editor, not saved yet: %1.")
                                         .arg(shown.join(QStringLiteral(", ")));
    }
    report += QLatin1Char('\n');
    for (const CXTextSkippedFile &file : result.skippedFiles)
        report += QCoreApplication::translate("MainWindow", "Skipped %1: %2.\n")
                      .arg(file.displayPath, file.reason);
    forwardProcessOutput(report);
    if (delegate) {
        // Each file written to disk is announced singly, and the summary follows once all have
        // been named. Documents changed in the editor are not in this list.
        for (const QString &path : result.writtenFiles)
            delegate->presenterDidChangeFile(this, path);
        delegate->presenterDidReplaceInFiles(this, result);
    }
}

void CXPresenter::performDiagnostics()
{
    if (saveBeforeBuilding())
        diagnosticsService->performDiagnostics();
}

void CXPresenter::fixAllDiagnosticIssues()
{
    // The fixes read and rewrite the files on disk: what the editor holds goes there first.
    if (!saveBeforeBuilding())
        return;
    // Reset before the call, because the fixer may report changed files while fix() is still
    // running.
    fixChangedFiles = false;
    // Works on the issues of the last diagnosis. diagnosticIssuesFixerDidChangeFile() notes each
    // rewritten file, and diagnosticIssuesFixerDidFinish() decides whether to diagnose again.
    diagnosticIssuesFixer->fix(diagnosticsService->issues);
}

// Joins the output of the builder, debugger, diagnostics, search, fixer and replacement into one
// stream for the window.
void CXPresenter::forwardProcessOutput(const QString &output)
{
    if (delegate)
        delegate->presenterDidGetProcessOutput(this, output);
}

void CXPresenter::projectBuilderServiceDidGetProcessOutput(CXProjectBuilderService *,
                                                           QString output)
{
    forwardProcessOutput(output);
}

void CXPresenter::projectBuilderServiceDidReadExecutableMemoryUsage(CXProjectBuilderService *,
                                                                    QString reading)
{
    if (delegate)
        delegate->presenterDidGetProcessMonitorOutput(this, reading);
}

void CXPresenter::projectBuilderServiceDidEndExecutable(CXProjectBuilderService *)
{
    // An empty reading: the program is gone.
    if (delegate)
        delegate->presenterDidGetProcessMonitorOutput(this, QString());
}

void CXPresenter::projectBuilderServiceDidFailWithMessage(CXProjectBuilderService *,
                                                          QString message)
{
    reportFailure(message);
}

void CXPresenter::projectBuilderServiceDidSampleExecutableMemory(
    CXProjectBuilderService *, qint64 milliseconds, qint64 residentBytes,
    std::optional<double> growthBytesPerSecond)
{
    if (delegate)
        delegate->presenterDidSampleProcessMemory(this, milliseconds, residentBytes,
                                                  growthBytesPerSecond);
}

void CXPresenter::forwardBuildProgress()
{
    // Both values are read from the service at this moment, so the window gets a state that
    // belongs together.
    if (delegate)
        delegate->presenterDidUpdateBuildProgress(this, projectBuilderService->isBuilding(),
                                                  projectBuilderService->buildProgress());
}

void CXPresenter::projectBuilderServiceDidWait(CXProjectBuilderService *, QString message)
{
    if (delegate)
        delegate->presenterDidWait(this, message);
}

void CXPresenter::projectBuilderServiceDidNeedProgram(CXProjectBuilderService *)
{
    // Asked once the chain is over, from the event loop, never from inside its steps.
    QTimer::singleShot(0, projectBuilderService.get(), [this] {
        // The sources were saved before the chain began, so only the program is asked for here. If
        // the user cancels, nothing runs.
        if (settleProgram())
            projectBuilderService->runProjectExecutable();
    });
}

void CXPresenter::debuggerDidGetProcessOutput(CXDebugger *, QString output)
{
    forwardProcessOutput(output);
}

void CXPresenter::debuggerDidGetProcessStackNodes(CXDebugger *,
                                                  std::shared_ptr<CXList<CXStackNode>> list)
{
    if (delegate)
        delegate->presenterDidGetProcessStackNodes(this, list);
}

void CXPresenter::debuggerDidGetProcessVariableNodes(CXDebugger *,
                                                     std::shared_ptr<CXList<CXVariableNode>> list)
{
    if (delegate)
        delegate->presenterDidGetProcessVariableNodes(this, list);
}

void CXPresenter::debuggerDidStopAtLocation(CXDebugger *, std::shared_ptr<CXStackNode> location)
{
    // The window hears of it once the project's file of the frame is known.
    debugSession->programStopped(location);
}

void CXPresenter::debuggerDidResume(CXDebugger *)
{
    // Goes through the session, which also drops a look-up still under way for the last stop. The
    // window hears of it through stopLocationChanged().
    debugSession->programResumed();
}

void CXPresenter::debuggerDidChangeBreakpoints(CXDebugger *)
{
    if (delegate)
        delegate->presenterDidChangeBreakpoints(this);
}

void CXPresenter::diagnosticsServiceDidGetProcessOutput(CXDiagnosticsService *, QString output)
{
    forwardProcessOutput(output);
}

void CXPresenter::diagnosticsServiceDidFinishWithIssuesList(
    CXDiagnosticsService *, std::shared_ptr<CXList<CXDiagnosticIssue>> list)
{
    if (delegate)
        delegate->presenterDidFinishDiagnosticsDidFinishWithIssuesList(this, list);
}

void CXPresenter::textSearchInFilesServiceDidGetProcessOutput(CXTextSearchInFilesService *,
                                                              QString output)
{
    forwardProcessOutput(output);
}

void CXPresenter::textSearchInFilesServiceDidFinishWithSearchMatchesList(
    CXTextSearchInFilesService *, std::shared_ptr<CXList<CXTextSearchInFilesMatch>> list)
{
    qCDebug(lcTrace) << "CXPresenter textSearchInFilesServiceDidFinishWithSearchMatchesList";
    // The session is told before the window, here and in the search methods below, so that a
    // window that reacts at once, for example with a replacement, finds the session up to date.
    searchSession->searchFinished(list);
    if (delegate)
        delegate->presenterDidFinishTextSearchInFilesWithSearchMatchesList(this, list);
}

void CXPresenter::textSearchInFilesServiceDidStartSearch(CXTextSearchInFilesService *,
                                                         const CXTextSearchSummary &summary)
{
    // The session hears of the new search before the window does, so the two do not show different
    // searches.
    searchSession->searchStarted();
    if (delegate)
        delegate->presenterDidStartTextSearch(this, summary);
}

void CXPresenter::textSearchInFilesServiceDidFindSearchMatches(
    CXTextSearchInFilesService *, std::shared_ptr<CXList<CXTextSearchInFilesMatch>> batch,
    const CXTextSearchSummary &progress)
{
    // Only the session needs a real batch; the delegate is called even without one, since the
    // progress is news in itself.
    if (batch)
        searchSession->matchesFound(*batch);
    if (delegate)
        delegate->presenterDidFindTextSearchMatches(this, batch, progress);
}

void CXPresenter::textSearchInFilesServiceDidFinishSearch(CXTextSearchInFilesService *,
                                                          const CXTextSearchSummary &summary)
{
    // The summary carries the text and options of the search, which replaceInFiles() later asks
    // the session for.
    searchSession->searchEnded(summary);
    if (delegate)
        delegate->presenterDidFinishTextSearch(this, summary);
}

void CXPresenter::diagnosticIssuesFixerDidGetOutput(CXDiagnosticIssuesFixer *, QString output)
{
    forwardProcessOutput(output);
}

void CXPresenter::diagnosticIssuesFixerDidChangeFile(CXDiagnosticIssuesFixer *,
                                                     std::shared_ptr<QByteArray> filePath)
{
    // Noted even when there is no delegate or no path, because the new diagnosis depends on this
    // flag alone.
    fixChangedFiles = true;
    if (delegate && filePath)
        delegate->presenterDidChangeFile(this, QString::fromUtf8(*filePath));
}

void CXPresenter::diagnosticIssuesFixerDidFinish(CXDiagnosticIssuesFixer *)
{
    // If no file changed, the list of issues still holds and a second run would find the same.
    if (!fixChangedFiles)
        return;
    // Cleared before the new diagnosis starts, so that one round of fixes leads to one run only.
    fixChangedFiles = false;
    diagnosticsService->performDiagnostics();
}

/*
 * Stands between the window and the services that build, run, debug, search and check a project.
 * The window's requests go to a service or are carried out here after a dialog; the services
 * answer through delegate callbacks, which are passed on to the window's delegate. setProject()
 * gives the services the same shared project, so later changes to its settings are made in place.
 * The matches and summary of the last search are kept between callbacks, because replacing in
 * files works from them. Once the delegate is null, output and failures are dropped silently.
 */
#include "cxpresenter.h"

#include "cxclangdservice.h"
#include "cxdebugger.h"
#include "cxdiagnosticissuesfixer.h"
#include "cxdiagnosticsservice.h"
#include "cxproject.h"
#include "cxprojectbuilderservice.h"
#include "cxprojectpaths.h"
#include "cxstandardoutput.h"
#include "cxtextsearchinfilesservice.h"
#include "replacepreviewdialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>

namespace {
// newProject() writes this name and openProjectAtPath() looks for it when it is given a directory.
const QString projectFileName = QStringLiteral("CorvexEditProject.cxproject");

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
        // simplified() turns the line breaks into spaces, so the message itself stays on one line.
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) ||
            c == QChar(0x2029) || c == QChar(0x85))
            return tr("\"%1\" holds a line break.").arg(name.simplified());
    }
    if (!nested && name.contains(QLatin1Char('/')))
        return tr("\"%1\" holds a \"/\"; give a name, not a path.").arg(name);
    // "/tmp", "a//b" and "a/" each give an empty part and are refused, so a nested name can
    // neither be absolute nor end in a slash.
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
    const QString path = directory + QLatin1Char('/') + name;
    // The cleaned forms are compared: "../x" in /home/u becomes /home/x, which does not start with
    // /home/u/, and the result is empty.
    const QString root = QDir::cleanPath(directory);
    return QDir::cleanPath(path).startsWith(root + QLatin1Char('/')) ? path : QString();
}

} // namespace

CXPresenter::CXPresenter(QWidget *parentWidget, CXPresenterDelegate *delegate)
{
    projectBuilderService = std::make_unique<CXProjectBuilderService>(nullptr);
    projectBuilderService->delegate = this;
    debugger = std::make_unique<CXDebugger>(nullptr);
    debugger->delegate = this;
    // Must exist before the loop below, which also connects the builder that this service has of
    // its own.
    diagnosticsService = std::make_unique<CXDiagnosticsService>();
    diagnosticsService->delegate = this;
    diagnosticIssuesFixer = std::make_unique<CXDiagnosticIssuesFixer>();
    // Its findings belong in the output pane, where a desktop user reads them.
    diagnosticIssuesFixer->delegate = this;
    textSearchInFilesService = std::make_unique<CXTextSearchInFilesService>(nullptr);
    textSearchInFilesService->delegate = this;
    textReplaceInFiles = std::make_unique<CXTextReplaceInFiles>();

    // Both builders' progress reaches the window's progress bar.
    for (CXProjectBuilderService *builder :
         {projectBuilderService.get(), diagnosticsService->projectBuilderService.get()})
        QObject::connect(builder, &CXProjectBuilderService::buildProgressChanged, builder,
                         [this, builder] { forwardBuildProgress(builder); });

    // The parameters hide the members of the same names, hence "this->".
    this->parentWidget = parentWidget;
    this->delegate = delegate;
    setUpCodeIntelligence();
}

CXPresenter::~CXPresenter()
{
    // The services stop their processes as they go; nothing of that reaches the window,
    // which is being destroyed.
    delegate = nullptr;
    // Without arguments disconnect() cuts all of the service's signals, so what it emits while it
    // stops runs no code of a presenter that is half gone.
    if (clangdService)
        clangdService->disconnect();
}

void CXPresenter::reportFailure(const QString &message)
{
    if (delegate)
        delegate->presenterDidFailWithMessage(this, message);
}

// Asks for a parent directory and a name, makes the directory, writes the project file and only
// then sets the project. Giving up in either dialog, or a failure on the way, leaves the current
// project open.
void CXPresenter::newProject()
{
    const QString parentDirectory = QFileDialog::getExistingDirectory(
        parentWidget, QCoreApplication::translate("MainWindow", "Project Parent Directory"),
        QString(), QFileDialog::ShowDirsOnly);
    if (parentDirectory.isEmpty())
        return;

    bool accepted = false;
    const QString name = QInputDialog::getText(
        parentWidget, QCoreApplication::translate("MainWindow", "New Project"),
        QCoreApplication::translate("MainWindow", "New Project Directory Name"), QLineEdit::Normal,
        QString(), &accepted);
    if (!accepted || name.isEmpty())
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
    // Set before the project is in use: updateProjectSettings() saves nothing while this path is
    // empty.
    project->settingsFilePath = CXProjectSettings::filePathFor(projectFile);
    project->serialize(utf8(projectFile));
    // serialize() returns nothing, so whether it worked is judged by the file being there.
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
    const QString path = QFileDialog::getOpenFileName(
        parentWidget, QCoreApplication::translate("MainWindow", "Open Corvex-Edit Project File"),
        QString(), QCoreApplication::translate("MainWindow", "CorvexEditProject (*.cxproject)"));
    if (path.isEmpty())
        return;
    openProjectFile(path);
}

void CXPresenter::openProjectFile(const QString &path)
{
    // Placeholders, so that neither pointer is null when deserialize() runs.
    auto project = std::make_shared<CXProject>(std::make_shared<QByteArray>("NOT INITIALIZED"),
                                               std::make_shared<QByteArray>("NOT INITIALIZED"));
    project->deserialize(utf8(path));
    // The user's own settings beside the project file; the project file stays as it is.
    project->settingsFilePath = CXProjectSettings::filePathFor(QFileInfo(path).absoluteFilePath());
    // A problem with the settings does not stop the project from opening: read() gives defaults
    // for what it could not use, and the message follows once the project is set.
    QString problem;
    project->settings = CXProjectSettings::read(project->settingsFilePath, &problem);
    setProject(project);
    if (!problem.isEmpty())
        reportFailure(problem);
}

// Takes a project file or a directory that holds one. The file is checked here because
// openProjectFile() sets a project whatever it finds at the path.
void CXPresenter::openProjectAtPath(QString path)
{
    QFileInfo info(path);
    if (info.isDir())
        info = QFileInfo(QDir(path).filePath(projectFileName));
    if (!info.isFile()) {
        reportFailure(
            QCoreApplication::translate("MainWindow", "No project was opened: there is no %1.")
                .arg(info.filePath()));
        return;
    }
    QFile file(info.filePath());
    const bool readable = file.open(QIODevice::ReadOnly);
    // If the file did not open, readAll() gives no bytes and the object is empty; a missing key
    // and a broken file end the same way, in the one test below.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    if (!readable || !object.value(QStringLiteral("name")).isString()) {
        reportFailure(QCoreApplication::translate(
                          "MainWindow", "No project was opened: %1 is not a project file.")
                          .arg(info.filePath()));
        return;
    }
    openProjectFile(info.absoluteFilePath());
}

void CXPresenter::setProject(std::shared_ptr<CXProject> project)
{
    this->project = project;

    // The services share this object rather than getting copies. updateProjectSettings() counts on
    // it: it changes the project in place and does not hand it out again.
    projectBuilderService->project = project;
    debugger->project = project;
    diagnosticsService->setProject(project);
    textSearchInFilesService->project = project;
    diagnosticIssuesFixer->setProject(project);
    // Comes before the call to the delegate, so that the services already have the new project if
    // the window calls back from there.
    startCodeIntelligence();

    if (delegate)
        delegate->presenterDidProjectUpdate(this, project);
}

void CXPresenter::showAboutInformation()
{
    // CORVEX_EDIT_VERSION must expand to a string literal; QStringLiteral() takes nothing else.
    QMessageBox::about(parentWidget, QCoreApplication::translate("MainWindow", "About Corvex-Edit"),
                       QCoreApplication::translate(
                           "MainWindow",
                           "Corvex-Edit %1\n\nA small editor and front end for C++ projects "
                           "built with CMake and make and debugged with lldb.")
                           .arg(QStringLiteral(CORVEX_EDIT_VERSION)));
}

// path is the directory that gets the file. The file is left empty, and a failure is reported
// without touching anything already there.
void CXPresenter::createFile(QString path)
{
    bool accepted = false;
    const QString name =
        QInputDialog::getText(parentWidget, QCoreApplication::translate("MainWindow", "New File"),
                              QCoreApplication::translate("MainWindow", "New File"),
                              QLineEdit::Normal, QString(), &accepted);
    if (!accepted || name.isEmpty())
        return;
    if (const QString problem = nameProblem(name, false); !problem.isEmpty()) {
        reportFailure(tr("No file was created: %1").arg(problem));
        return;
    }

    const QString newPath = entryPath(path, name);
    CXStandardOutput::writeLine(newPath.toUtf8());
    // Only ever a new file: an existing one keeps its contents.
    QFile file(newPath);
    // NewOnly makes the check for an existing file and the creation one step, so a file that
    // appears in between is not emptied.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // A link whose target is missing does not "exist" but still takes the name, so it is asked
        // about separately.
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
    if (!QFileInfo(path).isDir())
        return;

    bool accepted = false;
    const QString name = QInputDialog::getText(
        parentWidget, QCoreApplication::translate("MainWindow", "New Directory"),
        QCoreApplication::translate("MainWindow", "New Directory Name"), QLineEdit::Normal,
        QString(), &accepted);
    if (!accepted || name.isEmpty())
        return;
    // Here nested names are allowed: "src/node" makes src and, in it, node.
    if (const QString problem = nameProblem(name, true); !problem.isEmpty()) {
        reportFailure(tr("No directory was created: %1").arg(problem));
        return;
    }

    const QString newPath = entryPath(path, name);
    CXStandardOutput::writeLine(newPath.toUtf8());
    // mkpath() also succeeds when the directory is already there, so that case gives no message.
    if (!QDir().mkpath(newPath))
        reportFailure(tr("Could not create the directory %1.").arg(newPath));
}

// Changes the last part of path only, so an entry is renamed within its directory and never moved.
// path should be absolute: QDir::root() would take a relative one from "/".
void CXPresenter::renamePath(QString path)
{
    // /home/u/a.cpp splits into "", "home", "u" and "a.cpp". The empty first part has to stay,
    // since join() makes the leading slash from it.
    QStringList parts = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    bool accepted = false;
    const QString name =
        QInputDialog::getText(parentWidget, QCoreApplication::translate("MainWindow", "Rename"),
                              QCoreApplication::translate("MainWindow", "New Name"),
                              QLineEdit::Normal, parts.last(), &accepted);
    if (!accepted || name.isEmpty())
        return;
    if (const QString problem = nameProblem(name, false); !problem.isEmpty()) {
        reportFailure(tr("Nothing was renamed: %1").arg(problem));
        return;
    }

    parts.last() = name;
    const QString newPath = parts.join(QDir::separator());
    const QFileInfo info(path);
    // Stays false when path is gone or the system refuses, so the window hears only of renames
    // that took place.
    bool renamed = false;
    if (info.isDir())
        renamed = QDir::root().rename(path, newPath);
    else if (info.exists())
        renamed = QFile::rename(path, newPath);
    if (renamed && delegate)
        delegate->presenterDidRenamePath(this, path, newPath);
}

void CXPresenter::deletePath(QString path)
{
    if (path.isEmpty())
        return;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        parentWidget, QCoreApplication::translate("MainWindow", "Delete"),
        QCoreApplication::translate("MainWindow", "Are you sure you want to delete?"),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::NoButton);
    // Closing the dialog counts as Cancel; nothing is deleted without a clear Yes.
    if (answer != QMessageBox::Yes)
        return;

    // Looked up after the dialog, so it shows the disk as it is once the user has answered.
    // exists() denies a link whose target is missing, which is why isSymLink() is asked as well.
    const QFileInfo info(path);
    // A link goes, never what it points to.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else if (info.exists() || info.isSymLink())
        QFile::remove(path);
}

void CXPresenter::cleanProject()
{
    // The calls to the builder only start something; output, progress and failures come back
    // through the callbacks further down.
    projectBuilderService->clean();
}

void CXPresenter::buildProject()
{
    projectBuilderService->build();
}

void CXPresenter::buildAndRunProject()
{
    projectBuilderService->buildAndRun();
}

void CXPresenter::runProcess()
{
    projectBuilderService->runProjectExecutable();
}

void CXPresenter::killProcess()
{
    // Both sides are told, because the presenter does not keep track of which of them started the
    // program.
    projectBuilderService->killProjectExecutable();
    debugger->kill();
}

// Takes the new settings into the open project, restarts what depends on them and saves them. Pass
// a changed copy of the project's settings, as chooseRunTarget() does: settings built from nothing
// lack the file's unknown members and the mark that forbids overwriting, and saving them would
// lose what the file held.
void CXPresenter::updateProjectSettings(const CXProjectSettings &settings)
{
    if (!project)
        return;
    // Another target or another build directory: the program is settled again.
    const bool otherBuildDirectory = settings.buildType() != project->settings.buildType();
    // The comparisons need the old settings, so they come before the assignment. Going from Debug
    // to Release moves the build from cmake-build-debug to cmake-build-release, so a program path
    // found earlier no longer fits.
    if (settings.runTarget() != project->settings.runTarget() || otherBuildDirectory) {
        project->executablePath.reset();
        project->executableDirectoryPath.reset();
    }
    project->settings = settings;
    // clangd reads the compile database of the build directory in use.
    if (otherBuildDirectory) {
        // Needs the new build type, so it must come after the assignment above.
        startCodeIntelligence();
        if (delegate)
            delegate->presenterDidRestartCodeIntelligence(this);
    }
    // When saving fails the new settings stay in force for the open project; only the file is
    // behind.
    QString error;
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
    // A copy, not new settings, so that everything but the target stays as it was read.
    CXProjectSettings settings = project->settings;
    settings.setRunTarget(name);
    updateProjectSettings(settings);
}

void CXPresenter::debuggerStart()
{
    debugger->start();
}

void CXPresenter::debuggerRun()
{
    // The question is asked only when there is a program to lose, and No is the default button.
    if (debugger->hasProgram()) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            parentWidget, QCoreApplication::translate("MainWindow", "Restart"),
            QCoreApplication::translate("MainWindow", "Restart the program?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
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
    debugger->sendCommand(command);
}

void CXPresenter::removeAllBreakpoints()
{
    debugger->removeAllBreakpoints();
}

void CXPresenter::toogleBreakpointForFilePathAtLine(QString filePath, int line)
{
    // filePath must start with the directory just as it is stored, for only its length is cut off:
    // /home/u/demo has 12 characters, and mid(12) leaves /src/main.cpp for the dot to go before.
    const QString directory =
        project && project->directoryPath ? QString::fromUtf8(*project->directoryPath) : QString();
    // /home/u/demo/src/main.cpp in the project /home/u/demo becomes ./src/main.cpp.
    debugger->toogleBreakpointForFilePathAtLine(QLatin1Char('.') + filePath.mid(directory.size()),
                                                line);
}

bool CXPresenter::sendProgramInputLine(QString line)
{
    // The line end is added here, so callers pass the bare line; a program that reads by lines
    // would otherwise go on waiting.
    const QByteArray bytes = line.toUtf8() + '\n';
    // A program in the debugger comes first, the builder's gets the input otherwise.
    // closeProgramInput() must choose the same way, or the end of input would reach a different
    // program than the lines did.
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

// Plans the edits from the last search, shows them in a preview and applies that same plan once it
// is accepted. Every way out before that leaves the files alone and tells the user why nothing was
// replaced.
void CXPresenter::replaceInFiles(QString replacement)
{
    // Asked first because the start of a search already drops the old matches; the next test would
    // wrongly speak of no matches at all.
    if (textSearchInFilesService->isRunning()) {
        reportFailure(QCoreApplication::translate(
            "MainWindow", "Nothing was replaced: the search is still running."));
        return;
    }
    if (!lastTextSearchMatches || lastTextSearchMatches->vector.empty() || !project ||
        !project->directoryPath) {
        reportFailure(QCoreApplication::translate(
            "MainWindow", "Nothing was replaced: there are no search matches to replace."));
        return;
    }
    // The matches belong to the directory that was searched; a file there that is no
    // longer inside the current project is left alone.
    const QString directory = QString::fromUtf8(*project->directoryPath);
    // Reading every listed file can take a moment in a large tree.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Text and options come from the summary of the finished search, not from the window, whose
    // options may have been changed since the matches were found.
    const CXTextReplacementPlan plan =
        textReplaceInFiles->plan(directory, *lastTextSearchMatches, lastTextSearchSummary.text,
                                 lastTextSearchSummary.options, replacement);
    // Override cursors form a stack, so each one set needs its own restore; this one goes before
    // any message or dialog appears.
    QGuiApplication::restoreOverrideCursor();
    // An error in the plan stops everything, while a skipped file only drops out of it.
    if (!plan.errorMessage.isEmpty()) {
        reportFailure(plan.errorMessage);
        return;
    }
    QString skipped;
    for (const CXTextSkippedFile &file : plan.skippedFiles)
        skipped += QCoreApplication::translate("MainWindow", "Skipped %1: %2.\n")
                       .arg(file.displayPath, file.reason);
    // The skipped files are printed here only when nothing is left to replace; otherwise they go
    // to the preview as part of the plan.
    if (plan.files.isEmpty()) {
        if (!skipped.isEmpty())
            forwardProcessOutput(skipped);
        reportFailure(QCoreApplication::translate(
            "MainWindow", "Nothing was replaced: no listed line holds the search text now."));
        return;
    }

    ReplacePreviewDialog preview(plan, QString::fromUtf8(lastTextSearchSummary.text), replacement,
                                 parentWidget);
    // The dialog is modal, and closing it in any way other than accepting it counts as cancelling.
    if (preview.exec() != QDialog::Accepted) {
        reportFailure(QCoreApplication::translate(
            "MainWindow", "Nothing was replaced: the replacement was cancelled."));
        return;
    }

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The result has a list of skipped files of its own, apart from the plan's; that list goes
    // into the report below.
    const CXTextReplacementResult result = textReplaceInFiles->apply(plan);
    QGuiApplication::restoreOverrideCursor();
    // Both counts choose their own singular or plural: 3 replacements in one file read "Replaced 3
    // occurrences in 1 file."
    QString report =
        QCoreApplication::translate("MainWindow", "Replaced %1 in %2.")
            .arg(result.replacementCount == 1
                     ? QCoreApplication::translate("MainWindow", "1 occurrence")
                     : QCoreApplication::translate("MainWindow", "%1 occurrences")
                           .arg(result.replacementCount),
                 result.fileCount() == 1 ? QCoreApplication::translate("MainWindow", "1 file")
                                         : QCoreApplication::translate("MainWindow", "%1 files")
                                               .arg(result.fileCount()));
    // These documents were changed in the editor and not on disk, so they are named for the user
    // to save.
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
    // Files written to disk are announced one at a time, then the whole result once. Documents
    // changed in the editor are not in the loop; the window learns of them from the result.
    if (delegate) {
        for (const QString &path : result.writtenFiles)
            delegate->presenterDidChangeFile(this, path);
        delegate->presenterDidReplaceInFiles(this, result);
    }
}

void CXPresenter::performDiagnostics()
{
    diagnosticsService->performDiagnostics();
}

void CXPresenter::fixAllDiagnosticIssues()
{
    // Cleared before the fixer starts, because its callbacks set the flag and
    // diagnosticIssuesFixerDidFinish() reads it; a value left from an earlier run would cause a
    // needless new check.
    fixChangedFiles = false;
    diagnosticIssuesFixer->fix(diagnosticsService->issues);
}

// Output of the builder, the debugger, the diagnostics, the search and the fixer all comes through
// here, as does the report of a replacement, so it reaches the window by one call.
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

// The growth may be unset; it is passed on that way and not turned into a zero.
void CXPresenter::projectBuilderServiceDidSampleExecutableMemory(
    CXProjectBuilderService *, qint64 milliseconds, qint64 residentBytes,
    std::optional<double> growthBytesPerSecond)
{
    if (delegate)
        delegate->presenterDidSampleProcessMemory(this, milliseconds, residentBytes,
                                                  growthBytesPerSecond);
}

// Serves the project's builder and that of the diagnostics alike. The state is read from the
// builder that gave the signal, and the delegate is not told which one it was.
void CXPresenter::forwardBuildProgress(const CXProjectBuilderService *service)
{
    if (delegate)
        delegate->presenterDidUpdateBuildProgress(this, service->isBuilding(),
                                                  service->buildProgress());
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
    if (delegate)
        delegate->presenterDidStopAtLocation(this, location);
}

void CXPresenter::debuggerDidResume(CXDebugger *)
{
    if (delegate)
        delegate->presenterDidResume(this);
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
    qDebug() << "CXPresenter textSearchInFilesServiceDidFinishWithSearchMatchesList";
    // Kept for replaceInFiles(). It is the same list the window gets, not a copy, so a change made
    // to it there would show here.
    lastTextSearchMatches = list;
    if (delegate)
        delegate->presenterDidFinishTextSearchInFilesWithSearchMatchesList(this, list);
}

void CXPresenter::textSearchInFilesServiceDidStartSearch(CXTextSearchInFilesService *,
                                                         const CXTextSearchSummary &summary)
{
    // From here until the new list arrives there is nothing to replace, so matches of an older
    // search cannot be used by mistake. The old summary stays, but without matches it is not read.
    lastTextSearchMatches.reset();
    if (delegate)
        delegate->presenterDidStartTextSearch(this, summary);
}

void CXPresenter::textSearchInFilesServiceDidFindSearchMatches(
    CXTextSearchInFilesService *, std::shared_ptr<CXList<CXTextSearchInFilesMatch>> batch,
    const CXTextSearchSummary &progress)
{
    // Batches are only passed on for display; replacing waits for the complete list that comes at
    // the end.
    if (delegate)
        delegate->presenterDidFindTextSearchMatches(this, batch, progress);
}

void CXPresenter::textSearchInFilesServiceDidFinishSearch(CXTextSearchInFilesService *,
                                                          const CXTextSearchSummary &summary)
{
    // Holds the text and options that the matches were found with, which replaceInFiles() needs
    // along with the list.
    lastTextSearchSummary = summary;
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
    // Set even when there is no delegate or path, since the new check depends on it and not on the
    // window.
    fixChangedFiles = true;
    if (delegate && filePath)
        delegate->presenterDidChangeFile(this, QString::fromUtf8(*filePath));
}

void CXPresenter::diagnosticIssuesFixerDidFinish(CXDiagnosticIssuesFixer *)
{
    // If the fixer changed no file, the issues found before still hold and a new check would give
    // nothing new.
    if (!fixChangedFiles)
        return;
    // Cleared before the check starts, so one round of fixes leads to one new check. That check is
    // needed because edits can shift the lines that the old issues point to.
    fixChangedFiles = false;
    diagnosticsService->performDiagnostics();
}

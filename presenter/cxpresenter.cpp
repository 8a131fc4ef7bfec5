#include "cxpresenter.h"

#include "cxdebugger.h"
#include "cxdiagnosticissuesfixer.h"
#include "cxdiagnosticsservice.h"
#include "cxproject.h"
#include "cxprojectbuilderservice.h"
#include "cxstandardoutput.h"
#include "cxtextsearchinfilesservice.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>

namespace {
const QString projectFileName = QStringLiteral("CorvexEditProject.cxproject");

std::shared_ptr<QByteArray> utf8(const QString &text)
{
    return std::make_shared<QByteArray>(text.toUtf8());
}

} // namespace

CXPresenter::CXPresenter(QWidget *parentWidget, CXPresenterDelegate *delegate)
{
    projectBuilderService = std::make_unique<CXProjectBuilderService>(nullptr);
    projectBuilderService->delegate = this;
    debugger = std::make_unique<CXDebugger>(nullptr);
    debugger->delegate = this;
    diagnosticsService = std::make_unique<CXDiagnosticsService>();
    diagnosticsService->delegate = this;
    diagnosticIssuesFixer = std::make_unique<CXDiagnosticIssuesFixer>();
    // Its findings belong in the output pane, where a desktop user reads them.
    diagnosticIssuesFixer->delegate = this;
    textSearchInFilesService = std::make_unique<CXTextSearchInFilesService>(nullptr);
    textSearchInFilesService->delegate = this;

    // Both builders' progress reaches the window's progress bar.
    for (CXProjectBuilderService *builder :
         {projectBuilderService.get(), diagnosticsService->projectBuilderService.get()})
        QObject::connect(builder, &CXProjectBuilderService::buildProgressChanged, builder,
                         [this, builder] { forwardBuildProgress(builder); });

    this->parentWidget = parentWidget;
    this->delegate = delegate;
}

CXPresenter::~CXPresenter()
{
    // The services stop their processes as they go; nothing of that reaches the window,
    // which is being destroyed.
    delegate = nullptr;
}

void CXPresenter::reportFailure(const QString &message)
{
    if (delegate)
        delegate->presenterDidFailWithMessage(this, message);
}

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

    const QString directory = parentDirectory + QLatin1Char('/') + name;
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
    auto project = std::make_shared<CXProject>(std::make_shared<QByteArray>("NOT INITIALIZED"),
                                               std::make_shared<QByteArray>("NOT INITIALIZED"));
    project->deserialize(utf8(path));
    // The user's own settings beside the project file; the project file stays as it is.
    project->settingsFilePath = CXProjectSettings::filePathFor(QFileInfo(path).absoluteFilePath());
    QString problem;
    project->settings = CXProjectSettings::read(project->settingsFilePath, &problem);
    setProject(project);
    if (!problem.isEmpty())
        reportFailure(problem);
}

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

    projectBuilderService->project = project;
    debugger->project = project;
    diagnosticsService->setProject(project);
    textSearchInFilesService->project = project;
    diagnosticIssuesFixer->setProject(project);

    if (delegate)
        delegate->presenterDidProjectUpdate(this, project);
}

void CXPresenter::showAboutInformation()
{
    QMessageBox::about(parentWidget, QCoreApplication::translate("MainWindow", "About Corvex-Edit"),
                       QCoreApplication::translate(
                           "MainWindow",
                           "Corvex-Edit %1\n\nA small editor and front end for C++ projects "
                           "built with CMake and make and debugged with lldb.")
                           .arg(QStringLiteral(CORVEX_EDIT_VERSION)));
}

void CXPresenter::createFile(QString path)
{
    bool accepted = false;
    const QString name =
        QInputDialog::getText(parentWidget, QCoreApplication::translate("MainWindow", "New File"),
                              QCoreApplication::translate("MainWindow", "New File"),
                              QLineEdit::Normal, QString(), &accepted);
    if (!accepted || name.isEmpty())
        return;

    const QString newPath = path + QDir::separator() + name;
    CXStandardOutput::writeLine(newPath.toUtf8());
    // Only ever a new file: an existing one keeps its contents.
    QFile file(newPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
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

    const QString newPath = path + QDir::separator() + name;
    CXStandardOutput::writeLine(newPath.toUtf8());
    QDir().mkpath(newPath);
}

void CXPresenter::renamePath(QString path)
{
    QStringList parts = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    bool accepted = false;
    const QString name =
        QInputDialog::getText(parentWidget, QCoreApplication::translate("MainWindow", "Rename"),
                              QCoreApplication::translate("MainWindow", "New Name"),
                              QLineEdit::Normal, parts.last(), &accepted);
    if (!accepted || name.isEmpty())
        return;

    parts.last() = name;
    const QString newPath = parts.join(QDir::separator());
    const QFileInfo info(path);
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
    if (answer != QMessageBox::Yes)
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
    projectBuilderService->killProjectExecutable();
    debugger->kill();
}

void CXPresenter::updateProjectSettings(const CXProjectSettings &settings)
{
    if (!project)
        return;
    // Another target or another build directory: the program is settled again.
    if (settings.runTarget() != project->settings.runTarget() ||
        settings.buildType() != project->settings.buildType()) {
        project->executablePath.reset();
        project->executableDirectoryPath.reset();
    }
    project->settings = settings;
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
    debugger->run();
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
    const QString directory =
        project && project->directoryPath ? QString::fromUtf8(*project->directoryPath) : QString();
    // /home/u/demo/src/main.cpp in the project /home/u/demo becomes ./src/main.cpp.
    debugger->toogleBreakpointForFilePathAtLine(QLatin1Char('.') + filePath.mid(directory.size()),
                                                line);
}

void CXPresenter::searchTextInFiles(QString text)
{
    textSearchInFilesService->search(utf8(text));
}

void CXPresenter::performDiagnostics()
{
    diagnosticsService->performDiagnostics();
}

void CXPresenter::fixAllDiagnosticIssues()
{
    diagnosticIssuesFixer->fix(diagnosticsService->issues);
}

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
    if (delegate)
        delegate->presenterDidFinishTextSearchInFilesWithSearchMatchesList(this, list);
}

void CXPresenter::diagnosticIssuesFixerDidGetOutput(CXDiagnosticIssuesFixer *, QString output)
{
    forwardProcessOutput(output);
}

void CXPresenter::diagnosticIssuesFixerDidChangeFile(CXDiagnosticIssuesFixer *,
                                                     std::shared_ptr<QByteArray> filePath)
{
    if (delegate && filePath)
        delegate->presenterDidChangeFile(this, QString::fromUtf8(*filePath));
}

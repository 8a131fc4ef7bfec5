#include "cxpresenter.h"

#include "cxproject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <cstdio>

namespace {
const QString projectFileName = QStringLiteral("CorvexEditProject.cxproject");

std::shared_ptr<QByteArray> utf8(const QString &text)
{
    return std::make_shared<QByteArray>(text.toUtf8());
}

void printLine(const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}
} // namespace

CXPresenter::CXPresenter(QWidget *parentWidget, CXPresenterDelegate *delegate)
{
    this->parentWidget = parentWidget;
    this->delegate = delegate;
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
    auto project = std::make_shared<CXProject>(std::make_shared<QByteArray>("NOT INITIALIZED"),
                                               std::make_shared<QByteArray>("NOT INITIALIZED"));
    project->deserialize(utf8(path));
    setProject(project);
}

void CXPresenter::setProject(std::shared_ptr<CXProject> project)
{
    this->project = project;

    // The services take the project here, in this order: the builder and the debugger
    // (their project members), the diagnostics service (setProject), the text search
    // (its project member), then the issue fixer (setProject).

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
    printLine(newPath);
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
    printLine(newPath);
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
    if (info.isSymLink())
        QFile::remove(path);
    else if (info.isDir())
        QDir(path).removeRecursively();
    else if (info.exists())
        QFile::remove(path);
}

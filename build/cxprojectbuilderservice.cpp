#include "cxprojectbuilderservice.h"

#include "cxproject.h"

#include <QFileDialog>
#include <QStringList>

bool CXProjectBuilderService::resolveProjectExecutableIfNeeded(std::shared_ptr<CXProject> project)
{
    if (!project)
        return false;

    if (!project->executablePath || project->executablePath->isEmpty()) {
        const QString directory =
            project->directoryPath ? QString::fromUtf8(*project->directoryPath) : QString();
        const QString chosen =
            QFileDialog::getOpenFileName(nullptr, QObject::tr("Select file to run"), directory);
        if (chosen.isEmpty())
            return false;

        QStringList parts = chosen.split(QLatin1Char('/'), Qt::KeepEmptyParts);
        parts.removeLast();
        project->executableDirectoryPath =
            std::make_shared<QByteArray>(parts.join(QLatin1Char('/')).toUtf8());
        project->executablePath = std::make_shared<QByteArray>(chosen.toUtf8());
    }

    return project->executablePath && !project->executablePath->isEmpty();
}

#ifndef CXPRESENTER_H
#define CXPRESENTER_H

#include "cxpresenterdelegate.h"

#include <QString>
#include <memory>

class QWidget;
class CXProject;

// Coordinates the window and the services: every window command becomes one presenter
// operation, and every service result comes back through the presenter's delegate.
class CXPresenter final : public std::enable_shared_from_this<CXPresenter>
{
public:
    CXPresenter(QWidget *parentWidget, CXPresenterDelegate *delegate);

    // Projects.
    void newProject();
    void openProject();
    void setProject(std::shared_ptr<CXProject> project);
    void showAboutInformation();

    // The file browser's entries; path is the selected one.
    void createFile(QString path);
    void createDirectoryInPath(QString path);
    void renamePath(QString path);
    void deletePath(QString path);

    QWidget *parentWidget = nullptr;
    CXPresenterDelegate *delegate = nullptr;
    std::shared_ptr<CXProject> project;

private:
    void reportFailure(const QString &message);
};

#endif // CXPRESENTER_H

#ifndef CXPRESENTER_H
#define CXPRESENTER_H

#include "cxpresenterdelegate.h"

#include <memory>

class QWidget;
class CXProject;

// Coordinates the window and the services: every window command becomes one presenter
// operation, and every service result comes back through the presenter's delegate.
class CXPresenter final : public std::enable_shared_from_this<CXPresenter>
{
public:
    CXPresenter(QWidget *parentWidget, CXPresenterDelegate *delegate);

    QWidget *parentWidget = nullptr;
    CXPresenterDelegate *delegate = nullptr;
    std::shared_ptr<CXProject> project;
};

#endif // CXPRESENTER_H

#include "cxpresenter.h"

#include "cxproject.h"

CXPresenter::CXPresenter(QWidget *parentWidget, CXPresenterDelegate *delegate)
{
    this->parentWidget = parentWidget;
    this->delegate = delegate;
}

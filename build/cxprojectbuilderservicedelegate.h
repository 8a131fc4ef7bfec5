#ifndef CXPROJECTBUILDERSERVICEDELEGATE_H
#define CXPROJECTBUILDERSERVICEDELEGATE_H

#include <QString>

class CXProjectBuilderService;

class CXProjectBuilderServiceDelegate
{
public:
    virtual void projectBuilderServiceDidGetProcessOutput(CXProjectBuilderService *service,
                                                          QString output);
    virtual void projectBuilderServiceDidFinishPerformance(CXProjectBuilderService *service);

protected:
    ~CXProjectBuilderServiceDelegate() = default;
};

#endif // CXPROJECTBUILDERSERVICEDELEGATE_H

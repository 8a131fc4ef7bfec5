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
    // A memory reading of the project's running program, for example
    // "app: 12345K mapped, 678K private, 0K shared".
    virtual void projectBuilderServiceDidReadExecutableMemoryUsage(CXProjectBuilderService *service,
                                                                   QString reading);
    // The project's program ended or was killed; its last reading is stale.
    virtual void projectBuilderServiceDidEndExecutable(CXProjectBuilderService *service);

protected:
    ~CXProjectBuilderServiceDelegate() = default;
};

#endif // CXPROJECTBUILDERSERVICEDELEGATE_H

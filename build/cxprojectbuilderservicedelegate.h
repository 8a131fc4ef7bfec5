#ifndef CXPROJECTBUILDERSERVICEDELEGATE_H
#define CXPROJECTBUILDERSERVICEDELEGATE_H

#include <QString>
#include <optional>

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
    // The resident memory of the project's running program, read once a second:
    // milliseconds after its start, and its steady growth in bytes per second once it has
    // grown for 30 seconds.
    virtual void
    projectBuilderServiceDidSampleExecutableMemory(CXProjectBuilderService *service,
                                                   qint64 milliseconds, qint64 residentBytes,
                                                   std::optional<double> growthBytesPerSecond);
    // Something the service would not do, and why, for the status bar (for example Clean
    // leaving a build directory alone that it did not make).
    virtual void projectBuilderServiceDidFailWithMessage(CXProjectBuilderService *service,
                                                         QString message);

    // A request waits for the chain that works in the build directory ("Waiting for the
    // configure to finish…"); an empty message: it no longer waits.
    virtual void projectBuilderServiceDidWait(CXProjectBuilderService *service, QString message);
    // A request of this requester was given up before it ran (Kill, another project).
    virtual void projectBuilderServiceDidDropRequest(CXProjectBuilderService *service);
    // Build and Run has built, and which program to run is the user's to choose.
    virtual void projectBuilderServiceDidNeedProgram(CXProjectBuilderService *service);

protected:
    ~CXProjectBuilderServiceDelegate() = default;
};

#endif // CXPROJECTBUILDERSERVICEDELEGATE_H

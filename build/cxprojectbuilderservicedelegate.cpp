/*
 * Gives every callback of the delegate interface an empty default body, so an implementer
 * overrides just the events it cares about and the service can call the rest without effect.
 */
#include "cxprojectbuilderservicedelegate.h"

void CXProjectBuilderServiceDelegate::projectBuilderServiceDidGetProcessOutput(
    CXProjectBuilderService *, QString)
{
}

void CXProjectBuilderServiceDelegate::projectBuilderServiceDidFinishPerformance(
    CXProjectBuilderService *)
{
}

void CXProjectBuilderServiceDelegate::projectBuilderServiceDidReadExecutableMemoryUsage(
    CXProjectBuilderService *, QString)
{
}

void CXProjectBuilderServiceDelegate::projectBuilderServiceDidEndExecutable(
    CXProjectBuilderService *)
{
}

// Without an override the refusal is lost silently: this default does not pass the message on to
// the output callback.
void CXProjectBuilderServiceDelegate::projectBuilderServiceDidFailWithMessage(
    CXProjectBuilderService *, QString)
{
}

void CXProjectBuilderServiceDelegate::projectBuilderServiceDidSampleExecutableMemory(
    CXProjectBuilderService *, qint64, qint64, std::optional<double>)
{
}

void CXProjectBuilderServiceDelegate::projectBuilderServiceDidWait(CXProjectBuilderService *,
                                                                   QString)
{
}

void CXProjectBuilderServiceDelegate::projectBuilderServiceDidDropRequest(CXProjectBuilderService *)
{
}

// The default asks nobody and chooses nothing, so a delegate that should offer the choice must
// override it.
void CXProjectBuilderServiceDelegate::projectBuilderServiceDidNeedProgram(CXProjectBuilderService *)
{
}

#include "cxprojectbuilderservicedelegate.h"

void CXProjectBuilderServiceDelegate::projectBuilderServiceDidGetProcessOutput(
    CXProjectBuilderService *, QString)
{
}

void CXProjectBuilderServiceDelegate::projectBuilderServiceDidFinishPerformance(
    CXProjectBuilderService *)
{
}

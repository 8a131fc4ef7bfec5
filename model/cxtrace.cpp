/*
 * Defines the category once; files that include the header share it.
 */
#include "cxtrace.h"

Q_LOGGING_CATEGORY(lcTrace, "corvex.trace", QtWarningMsg)

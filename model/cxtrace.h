#ifndef CXTRACE_H
#define CXTRACE_H

#include <QLoggingCategory>

// The trace of what the editor does, step by step (a delegate call nobody handles, a
// state of a build chain, a file saved). Off unless QT_LOGGING_RULES turns it on
// ("corvex.trace.debug=true"), so that a user who starts the editor from a terminal sees
// only warnings.
Q_DECLARE_LOGGING_CATEGORY(lcTrace)

#endif // CXTRACE_H

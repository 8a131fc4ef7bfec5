#ifndef CXLSPLOGGING_H
#define CXLSPLOGGING_H

#include <QLoggingCategory>

// The language-server client: dropped messages, sessions, restarts.
Q_DECLARE_LOGGING_CATEGORY(lcLsp)
// What clangd itself writes on its standard error.
Q_DECLARE_LOGGING_CATEGORY(lcClangd)

#endif // CXLSPLOGGING_H

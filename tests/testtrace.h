#ifndef TESTTRACE_H
#define TESTTRACE_H

#include <QLoggingCategory>

// The editor's trace is off unless asked for; a test that reads it asks as a user would,
// for as long as it lives.
class TraceOn
{
public:
    TraceOn() { QLoggingCategory::setFilterRules(QStringLiteral("corvex.trace.debug=true")); }
    ~TraceOn() { QLoggingCategory::setFilterRules(QString()); }
    TraceOn(const TraceOn &) = delete;
    TraceOn &operator=(const TraceOn &) = delete;
};

#endif // TESTTRACE_H

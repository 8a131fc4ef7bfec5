#ifndef CXDISTCCLOG_H
#define CXDISTCCLOG_H

#include <QByteArray>
#include <QString>

// What distcc's client log (DISTCC_LOG) says about where the compiles of a build ran.
class CXDistccLog
{
public:
    // One line for the output pane, for example
    // "distcc: 12 compiles on 127.0.0.1:3632/4, 4 on this machine (4 could not be sent)".
    static QString summary(const QByteArray &log);
};

#endif // CXDISTCCLOG_H

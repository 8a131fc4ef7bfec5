#ifndef CXTEXTSEARCHSUMMARY_H
#define CXTEXTSEARCHSUMMARY_H

#include "cxtextsearchoptions.h"

#include <QByteArray>
#include <QString>

// Where a search stands: while it runs (running is true) and once it has ended.
struct CXTextSearchSummary
{
    enum class End {
        // The tool went through the whole tree (with or without matches or errors).
        Finished,
        // Stopped on request; the counts are what was found until then.
        Stopped,
        // Stopped at maximumMatchCount matches; there are more.
        LimitReached,
        // The tool could not be started; there are no matches.
        FailedToStart
    };

    QByteArray text;
    CXTextSearchOptions options;
    // The project directory that was searched, and the program that searched it.
    QByteArray directoryPath;
    QString program;

    bool running = false;
    End end = End::Finished;
    // Matching lines, and the files they are in.
    int matchCount = 0;
    int fileCount = 0;
    qint64 elapsedMilliseconds = 0;

    // The tool's exit code (0: matches, 1: none, 2: an error such as an invalid regular
    // expression or an unreadable file; 0 and 1 as the list has it) and its error messages
    // joined into one line.
    int exitCode = 0;
    QString toolMessage;
};

#endif // CXTEXTSEARCHSUMMARY_H

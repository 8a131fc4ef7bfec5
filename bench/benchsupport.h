#ifndef BENCHSUPPORT_H
#define BENCHSUPPORT_H

// What the benchmarks share: the median of repeated timings, ways to keep the services'
// own standard-output and log lines out of the printed figures, writing a fixture file,
// and a large file of real C++.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

// A message handler that drops every message, for figures without the services' logs.
inline void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// Writes content to path, replacing what was there.
inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Sends standard output to /dev/null while it lives.
class QuietStandardOutput
{
public:
    QuietStandardOutput()
    {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStandardOutput()
    {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    QuietStandardOutput(const QuietStandardOutput &) = delete;
    QuietStandardOutput &operator=(const QuietStandardOutput &) = delete;

private:
    int saved;
};

// size bytes of real C++ (Qt's own headers), cut at a line end and filled up with one
// comment line; size must leave room for a few dozen bytes of comment.
inline QByteArray realCpp(int size)
{
    QByteArray text;
    const QString headers = QLibraryInfo::location(QLibraryInfo::HeadersPath);
    for (const char *module : {"QtCore", "QtGui", "QtWidgets"}) {
        QDir directory(headers + QLatin1Char('/') + QLatin1String(module));
        const QStringList names =
            directory.entryList({QStringLiteral("q*.h")}, QDir::Files, QDir::Name);
        for (const QString &name : names) {
            QFile file(directory.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += file.readAll();
            if (text.size() >= size)
                break;
        }
        if (text.size() >= size)
            break;
    }
    text.truncate(text.lastIndexOf('\n', size - 40) + 1);
    QByteArray padding = "// ";
    padding += QByteArray(size - text.size() - padding.size() - 1, 'x');
    padding += '\n';
    return text + padding;
}

#endif // BENCHSUPPORT_H

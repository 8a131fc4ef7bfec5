// Times turning a build log into diagnostic issues: 100000 lines, one in five a compiler
// message.
#include "benchsupport.h"
#include "cxdiagnosticsservice.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
QString buildLog(int lines)
{
    const QString project = QStringLiteral("/home/user/project/src/module");
    QString log;
    // Room for about 90 characters a line, so the log isn't copied again and again as it grows.
    log.reserve(lines * 90);
    for (int i = 0; i < lines; ++i) {
        const QString module = QString::number(i % 50);
        const QString line = QString::number(i % 900 + 1);
        if (i % 5 == 0) {
            // Divided by 5 first, because i is a multiple of 5 here and i % 5 would choose the
            // first form each time.
            switch ((i / 5) % 5) {
            case 0:
                log += project + module + "/widget.cpp:" + line +
                       ":5: error: \u2018Gadget\u2019 was not declared in this scope";
                break;
            case 1:
                log += project + module + "/widget.h:" + line +
                       ":23: warning: unused parameter \u2018value\u2019 [-Wunused-parameter]";
                break;
            case 2:
                log += project + module + "/main.cpp:" + line +
                       ":9: warning: unused variable \u2018count\u2019 [-Wunused-variable]";
                break;
            case 3:
                log += project + module + "/shape.cpp:" + line + ":3: note: declared here";
                break;
            default:
                log += project + module + "/io.cpp:" + line +
                       ":10: fatal error: missing.h: No such file or directory";
            }
        } else {
            switch (i % 4) {
            case 0:
                log += "[ " + QString::number(i % 100) +
                       "%] Building CXX object src/CMakeFiles/app.dir/module" + module +
                       "/widget.cpp.o";
                break;
            case 1:
                log += "   " + line + " |     total += compute(values[index], factor);";
                break;
            case 2:
                log += QStringLiteral("      |              ^~~~~~~");
                break;
            default:
                log += project + module + "/widget.cpp: In function \u2018int compute(int)\u2019:";
            }
        }
        log += QLatin1Char('\n');
    }
    return log;
}
} // namespace

int main()
{
    const int lines = 100000;
    const QString log = buildLog(lines);
    std::vector<double> runs;
    size_t count = 0;
    for (int run = 0; run < 7; ++run) {
        // Lives for one pass only, so it is gone before the results are printed.
        QuietStandardOutput quiet;
        QElapsedTimer timer;
        timer.start();
        const auto issues = CXDiagnosticsService::issuesFromOutput(log);
        runs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        // Each pass parses the same log, so the last count stands for all.
        count = issues->vector.size();
    }
    // Sorted so that the middle element, runs[3] of seven, is the median.
    std::sort(runs.begin(), runs.end());
    std::printf("diagnostics_parse_100000_lines_issues: %zu issues\n", count);
    std::printf("diagnostics_parse_100000_lines: %.1f ms\n", runs[runs.size() / 2]);
    return 0;
}

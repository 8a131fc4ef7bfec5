// Streams 100 MB of build-like output through the window's process-output callback, one
// chunk per event-loop turn as a child process would deliver it, and measures how fast the
// output pane takes it in, the longest time the event loop was busy, and the peak memory.
// With --without-line-ends it streams 200 MB that hold no line end at all (a program that
// never ends its line), which must stay within the same memory.
#include "mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <cstdio>
#include <random>
#include <vector>

namespace {
constexpr qint64 linesTotalBytes = 100'000'000;
constexpr qint64 withoutLineEndsTotalBytes = 200'000'000;

double residentMegabytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<int>(qstrlen(field)))
                       .trimmed()
                       .split(' ')
                       .first()
                       .toDouble() /
                   1024.0;
    return -1;
}

// A pool of chunks (4 KiB to 64 KiB) of compiler-like lines of 60 to 120 characters, one
// in twenty carrying "warning:" or "error:". Chunks are cut anywhere, so lines run across
// them; the pool is delivered round and round.
std::vector<QString> makeChunks(bool withoutLineEnds)
{
    std::mt19937 random(7);
    auto pick = [&](int low, int high) {
        return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
    };
    const char *words[] = {"src/",     "build/", "model/",   "cxproject", ".cpp", ".o",
                           "-Wall ",   "-O2 ",   "[ 42%] ",  "Building ", "CXX ", "object ",
                           "Linking ", "note: ", "include ", "template ", "in ",  "std::"};
    QString text;
    text.reserve(6'000'000);
    while (text.size() < 5'000'000) {
        const int length = pick(60, 120);
        QString line;
        const int kind = pick(0, 19);
        if (kind == 0)
            line = QStringLiteral("src/cxproject.cpp:%1:%2: error: ")
                       .arg(pick(1, 999))
                       .arg(pick(1, 80));
        else if (kind == 1)
            line = QStringLiteral("src/cxfile.cpp:%1:%2: warning: ")
                       .arg(pick(1, 999))
                       .arg(pick(1, 80));
        while (line.size() < length)
            line += QLatin1String(words[pick(0, 17)]);
        line.truncate(length);
        text += line;
        text += withoutLineEnds ? QLatin1Char(' ') : QLatin1Char('\n');
    }
    std::vector<QString> chunks;
    for (int at = 0; at < text.size();) {
        const int size = qMin(pick(4096, 65536), text.size() - at);
        chunks.push_back(text.mid(at, size));
        at += size;
    }
    return chunks;
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const bool withoutLineEnds = application.arguments().contains("--without-line-ends");
    const qint64 totalBytes = withoutLineEnds ? withoutLineEndsTotalBytes : linesTotalBytes;
    MainWindow window;
    window.show();
    QApplication::processEvents();
    QTextBrowser *output = window.findChild<QTextBrowser *>(QStringLiteral("output"));

    const std::vector<QString> chunks = makeChunks(withoutLineEnds);
    const QString marker = QStringLiteral("end of the flood");
    const double rssBefore = residentMegabytes("VmRSS:");

    QElapsedTimer clock;
    qint64 delivered = 0;
    std::size_t next = 0;
    qint64 lastTurn = 0;
    qint64 longestStall = 0;
    qint64 ingestDone = -1;
    qint64 displayed = -1;

    // Runs once per event-loop turn: delivers the next chunk while there is one, and
    // measures the time since the previous turn.
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestStall = qMax(longestStall, now - lastTurn);
        lastTurn = now;
        if (ingestDone < 0) {
            const QString &chunk = chunks[next];
            next = (next + 1) % chunks.size();
            window.presenterDidGetProcessOutput(nullptr, chunk);
            delivered += chunk.size();
            if (delivered >= totalBytes) {
                window.presenterDidGetProcessOutput(nullptr,
                                                    QLatin1Char('\n') + marker + QLatin1Char('\n'));
                ingestDone = clock.nsecsElapsed();
            }
        } else if (output->document()->lastBlock().text().endsWith(marker)) {
            displayed = clock.nsecsElapsed();
            turn.stop();
            QApplication::quit();
        }
    });
    clock.start();
    lastTurn = 0;
    turn.start();
    QApplication::exec();

    const double megabytes = static_cast<double>(delivered) / 1e6;
    std::printf("output_stream: %.0f MB %s\n", megabytes,
                withoutLineEnds ? "without line ends" : "of lines");
    std::printf("output_ingest_rate: %.1f MB/s\n",
                megabytes / (static_cast<double>(ingestDone) / 1e9));
    std::printf("output_display_rate: %.1f MB/s\n",
                megabytes / (static_cast<double>(displayed) / 1e9));
    std::printf("output_longest_stall: %.1f ms\n", static_cast<double>(longestStall) / 1e6);
    std::printf("output_peak_rss: %.1f MB\n", residentMegabytes("VmHWM:"));
    std::printf("output_rss_before_streaming: %.1f MB\n", rssBefore);
    std::printf("output_lines_kept: %d lines\n", output->document()->blockCount());
    std::printf("output_characters_kept: %d\n", output->document()->characterCount());
    return 0;
}

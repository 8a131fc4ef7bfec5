// Opens the largest file the editor loads (524288 bytes of real C++: Qt's own headers) in
// a tab of the main window, waits until the highlighter has lexed every line, and has the
// editor paint it; then closes the tab again. For scale it also times the lexing alone, the
// lexing and colouring of every line, and the earlier table of 34 rules applied as separate
// regular expressions.
//
// Then, in the same code with its block comments made line comments, it types "/*" at the
// top, which turns every following line into a comment, and removes it again with two
// backspaces, and reports the longest time one event held the event loop meanwhile (the
// key presses, the lexing steps, the repaints), against lexing and colouring the whole file
// at once in the same run.
#include "benchsupport.h"
#include "codeeditor.h"
#include "highlighter.h"
#include "mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <vector>

namespace {
constexpr int fileSize = 524288;
constexpr int runs = 15;

// The earlier table of 34 rules as regular expressions, applied one after the other.
class LiteralHighlighter : public QSyntaxHighlighter
{
public:
    explicit LiteralHighlighter(QTextDocument *document) : QSyntaxHighlighter(document)
    {
        QTextCharFormat keyword;
        keyword.setForeground(Qt::darkBlue);
        keyword.setFontWeight(QFont::Bold);
        for (const char *word :
             {"char",    "class",     "const",   "double",   "enum",      "explicit",
              "friend",  "inline",    "int",     "long",     "namespace", "operator",
              "private", "protected", "public",  "short",    "signals",   "signed",
              "slots",   "static",    "struct",  "template", "typedef",   "typename",
              "union",   "unsigned",  "virtual", "void",     "volatile",  "bool"})
            rules.push_back(
                {QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(word))), keyword});
        QTextCharFormat className;
        className.setForeground(Qt::darkMagenta);
        className.setFontWeight(QFont::Bold);
        rules.push_back({QRegularExpression(QStringLiteral("\\bQ[A-Za-z]+\\b")), className});
        QTextCharFormat comment;
        comment.setForeground(Qt::red);
        rules.push_back({QRegularExpression(QStringLiteral("//[^\n]*")), comment});
        QTextCharFormat quotation;
        quotation.setForeground(Qt::darkGreen);
        rules.push_back({QRegularExpression(QStringLiteral("\".*\"")), quotation});
        QTextCharFormat function;
        function.setForeground(Qt::blue);
        function.setFontItalic(true);
        rules.push_back({QRegularExpression(QStringLiteral("\\b[A-Za-z0-9_]+(?=\\()")), function});
        blockComment = comment;
    }

protected:
    void highlightBlock(const QString &text) override
    {
        for (const auto &rule : rules) {
            auto matches = rule.first.globalMatch(text);
            while (matches.hasNext()) {
                const auto match = matches.next();
                setFormat(match.capturedStart(), match.capturedLength(), rule.second);
            }
        }
        setCurrentBlockState(0);
        int start = previousBlockState() == 1 ? 0 : text.indexOf(commentStart);
        while (start >= 0) {
            const auto match = commentEnd.match(text, start);
            int length;
            if (match.capturedStart() < 0) {
                setCurrentBlockState(1);
                length = text.length() - start;
            } else {
                length = match.capturedStart() - start + match.capturedLength();
            }
            setFormat(start, length, blockComment);
            start = text.indexOf(commentStart, start + length);
        }
    }

private:
    std::vector<std::pair<QRegularExpression, QTextCharFormat>> rules;
    QTextCharFormat blockComment;
    QRegularExpression commentStart{QStringLiteral("/\\*")};
    QRegularExpression commentEnd{QStringLiteral("\\*/")};
};

// The longest time one event sent through the application held the event loop, nested
// events included, while watching.
class StallWatch : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (depth++ > 0 || !watching) {
            const bool result = QApplication::notify(receiver, event);
            --depth;
            return result;
        }
        QElapsedTimer clock;
        clock.start();
        const bool result = QApplication::notify(receiver, event);
        --depth;
        longest = std::max(longest, clock.nsecsElapsed());
        return result;
    }

    bool watching = false;
    qint64 longest = 0;

private:
    int depth = 0;
};

int fail(const char *why)
{
    std::fprintf(stderr, "bench_open_highlight: %s\n", why);
    return 1;
}

double milliseconds(qint64 nanoseconds)
{
    return static_cast<double>(nanoseconds) / 1e6;
}

void press(QWidget *widget, int key, const QString &text)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &up);
}

Highlighter *highlighterOf(QTextDocument *document)
{
    return document->findChild<Highlighter *>(QString(), Qt::FindDirectChildrenOnly);
}

// Handles events until the highlighter has caught up, then lets the last repaint through.
// Returns the time that took, or -1 after ten seconds.
double settle(Highlighter *highlighter)
{
    QElapsedTimer clock;
    clock.start();
    while (!highlighter->isUpToDate() && clock.elapsed() < 10000)
        QApplication::processEvents();
    if (!highlighter->isUpToDate())
        return -1;
    const double caughtUp = milliseconds(clock.nsecsElapsed());
    QApplication::processEvents();
    return caughtUp;
}

// The time to highlight the text once; with colour, every line's colours are worked out too.
template <typename H>
double highlightOnce(const QString &text, bool colour)
{
    QTextDocument document;
    document.setPlainText(text);
    H highlighter(&document);
    QElapsedTimer clock;
    clock.start();
    highlighter.rehighlight();
    if constexpr (std::is_same_v<H, Highlighter>) {
        if (colour) {
            int ranges = 0;
            for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
                ranges += highlighter.formatsOf(block).size();
            if (ranges == 0)
                std::fprintf(stderr, "bench_open_highlight: no colours\n");
        }
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    StallWatch application(argc, argv);

    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("large.h"));
    const QByteArray bytes = realCpp(fileSize);
    // The same code with line comments for block comments, so that nothing closes a
    // comment typed at its top.
    const QString uncommentedPath = directory.filePath(QStringLiteral("uncommented.h"));
    QByteArray uncommented = bytes;
    while (uncommented.contains("/*") || uncommented.contains("*/")) // each may make a new one
        uncommented.replace("/*", "//").replace("*/", "  ");
    for (const auto &[target, content] : {std::pair(path, bytes), {uncommentedPath, uncommented}}) {
        QFile file(target);
        if (content.size() != fileSize || !file.open(QIODevice::WriteOnly) ||
            file.write(content) != fileSize)
            return fail("cannot write the files to open");
    }

    MainWindow window;
    window.show();
    QApplication::processEvents();
    auto *editor = window.findChild<CodeEditor *>(QStringLiteral("textEdit"));
    auto *closeTab = window.findChild<QAction *>(QStringLiteral("closeTabAction"));

    std::vector<double> open;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        if (!window.openFile(path))
            return fail("cannot open the file");
        Highlighter *highlighter = highlighterOf(editor->document());
        while (editor->document()->lastBlock().userState() == -1 || !highlighter->isUpToDate())
            QApplication::processEvents();
        editor->repaint();
        open.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        // The next run opens it anew; the empty tab stays.
        closeTab->trigger();
        QApplication::processEvents();
        if (editor->document()->characterCount() > 1)
            return fail("the file's tab does not close");
    }

    // Typing at the top of the file: each run types "/*" and removes it again.
    if (!window.openFile(uncommentedPath))
        return fail("cannot open the file");
    Highlighter *highlighter = highlighterOf(editor->document());
    editor->setFocus();
    editor->moveCursor(QTextCursor::Start);
    settle(highlighter);
    std::vector<double> openStall;
    std::vector<double> openCatchUp;
    std::vector<double> closeStall;
    std::vector<double> closeCatchUp;
    for (int run = 0; run < runs; ++run) {
        application.longest = 0;
        application.watching = true;
        press(editor, Qt::Key_Slash, QStringLiteral("/"));
        press(editor, Qt::Key_Asterisk, QStringLiteral("*"));
        openCatchUp.push_back(settle(highlighter));
        application.watching = false;
        if (openCatchUp.back() < 0)
            return fail("the highlighter does not catch up");
        openStall.push_back(milliseconds(application.longest));
        if (!Highlighter::endsInsideComment(editor->document()->lastBlock()))
            return fail("the typed comment does not reach the end of the file");

        application.longest = 0;
        application.watching = true;
        press(editor, Qt::Key_Backspace, QString());
        press(editor, Qt::Key_Backspace, QString());
        closeCatchUp.push_back(settle(highlighter));
        application.watching = false;
        if (closeCatchUp.back() < 0)
            return fail("the highlighter does not catch up");
        closeStall.push_back(milliseconds(application.longest));
        if (Highlighter::endsInsideComment(editor->document()->lastBlock()) ||
            editor->document()->firstBlock().text().startsWith(QLatin1String("/*")))
            return fail("removing the comment start leaves the file in a comment");
    }

    const QString text = QString::fromUtf8(bytes);
    std::vector<double> lexing;
    std::vector<double> scan;
    std::vector<double> literal;
    for (int run = 0; run < runs; ++run) {
        lexing.push_back(highlightOnce<Highlighter>(text, false));
        scan.push_back(highlightOnce<Highlighter>(text, true));
        literal.push_back(highlightOnce<LiteralHighlighter>(text, true));
    }

    std::printf("open_and_highlight_median: %.1f ms\n", median(open));
    std::printf("open_and_highlight_min: %.1f ms\n", *std::min_element(open.begin(), open.end()));
    std::printf("open_and_highlight_max: %.1f ms\n", *std::max_element(open.begin(), open.end()));
    std::printf("lex_every_line_median: %.1f ms\n", median(lexing));
    std::printf("lex_and_colour_every_line_median: %.1f ms\n", median(scan));
    std::printf("literal_rules_highlight_median: %.1f ms\n", median(literal));
    std::printf("typing_comment_start_longest_stall_median: %.1f ms\n", median(openStall));
    std::printf("typing_comment_start_longest_stall_max: %.1f ms\n",
                *std::max_element(openStall.begin(), openStall.end()));
    std::printf("typing_comment_start_caught_up_median: %.1f ms\n", median(openCatchUp));
    std::printf("removing_comment_start_longest_stall_median: %.1f ms\n", median(closeStall));
    std::printf("removing_comment_start_longest_stall_max: %.1f ms\n",
                *std::max_element(closeStall.begin(), closeStall.end()));
    std::printf("removing_comment_start_caught_up_median: %.1f ms\n", median(closeCatchUp));
    // Against lexing and colouring the whole file in one go.
    std::printf("longest_stall_to_lex_and_colour_every_line_ratio: %.2f\n",
                std::max(median(openStall), median(closeStall)) / median(scan));
    std::printf("file_size: %d bytes\n", fileSize);
    std::printf("file_lines: %d lines\n", editor->document()->blockCount());
    return 0;
}

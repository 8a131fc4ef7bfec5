// Opens the largest file the editor loads (524288 bytes of real C++: Qt's own headers) in
// the main window and waits until the highlighter has coloured every line. For scale it
// also times the highlighting alone, and the same rules applied as 34 separate regular
// expressions.
#include "benchsupport.h"
#include "codeeditor.h"
#include "highlighter.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int fileSize = 524288;
constexpr int runs = 15;

// The rules as a table of regular expressions, applied one after the other.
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

template <typename H>
double highlightOnce(const QString &text)
{
    QTextDocument document;
    document.setPlainText(text);
    QElapsedTimer clock;
    clock.start();
    H highlighter(&document);
    highlighter.rehighlight();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("large.h"));
    const QByteArray bytes = realCpp(fileSize);
    QFile file(path);
    if (bytes.size() != fileSize || !file.open(QIODevice::WriteOnly) ||
        file.write(bytes) != fileSize)
        return 1;
    file.close();

    MainWindow window;
    window.show();
    QApplication::processEvents();
    auto *editor = window.findChild<CodeEditor *>(QStringLiteral("textEdit"));

    std::vector<double> open;
    for (int run = 0; run < runs; ++run) {
        // Start from a small file each time, as when the user switches files.
        editor->clear();
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        if (!window.openFile(path))
            return 1;
        while (editor->document()->lastBlock().userState() == -1)
            QApplication::processEvents();
        open.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }

    const QString text = QString::fromUtf8(bytes);
    std::vector<double> scan;
    std::vector<double> literal;
    for (int run = 0; run < runs; ++run) {
        scan.push_back(highlightOnce<Highlighter>(text));
        literal.push_back(highlightOnce<LiteralHighlighter>(text));
    }

    std::printf("open_and_highlight_median: %.1f ms\n", median(open));
    std::printf("open_and_highlight_min: %.1f ms\n", *std::min_element(open.begin(), open.end()));
    std::printf("open_and_highlight_max: %.1f ms\n", *std::max_element(open.begin(), open.end()));
    std::printf("highlight_only_median: %.1f ms\n", median(scan));
    std::printf("literal_rules_highlight_median: %.1f ms\n", median(literal));
    std::printf("file_size: %d bytes\n", fileSize);
    std::printf("file_lines: %d lines\n", editor->document()->blockCount());
    return 0;
}

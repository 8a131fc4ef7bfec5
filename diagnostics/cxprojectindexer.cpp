#include "cxprojectindexer.h"

#include "cxfile.h"
#include "cxsourcecode.h"
#include "cxstandardoutput.h"
#include "cxtextsearchinfilesmatch.h"
#include "cxtextsearchinfilesservice.h"

#include <QString>

#include <algorithm>

namespace {
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

bool isWordAt(const QByteArray &code, int at, const char *word, int length)
{
    return code.mid(at, length) == word &&
           (at == 0 || !CXSourceCode::isIdentifierByte(code[at - 1])) &&
           (at + length == code.size() || !CXSourceCode::isIdentifierByte(code[at + length]));
}

int skipBlanks(const QByteArray &code, int at)
{
    while (at < code.size() && isBlank(code[at]))
        ++at;
    return at;
}

// The code of one line that grep found, without comments and literals. grep gives no
// context, so a line that starts with "*" is taken for the inside of a block comment, and
// what comes before a "*/" for its end.
QByteArray codeOfFoundLine(const QByteArray &lineText)
{
    QByteArray line = lineText;
    const int commentEnd = line.indexOf("*/");
    const int commentStart = line.indexOf("/*");
    if (commentEnd >= 0 && (commentStart < 0 || commentEnd < commentStart))
        line = line.mid(commentEnd + 2);
    const int first = skipBlanks(line, 0);
    if (first < line.size() && (line[first] == '*' || line[first] == '#'))
        return QByteArray(); // a comment, or a macro whose "class" is only text
    bool inBlockComment = false;
    return CXSourceCode::codeOfLine(line, &inBlockComment);
}

// The class that the "class" keyword at keyword defines: "class Name {", "class Name :
// public Base", "class EXPORT Name final", "class alignas(8) [[nodiscard]] Name", or
// "class Name" alone on its line (the body follows). Forward, friend and template
// parameter declarations, elaborated type names, specialisations and out-of-line nested
// classes define nothing here and give an empty name.
QByteArray classDefinedAt(const QByteArray &code, int keyword)
{
    int before = keyword - 1;
    while (before >= 0 && isBlank(code[before]))
        --before;
    if (before >= 0 && (code[before] == '<' || code[before] == ','))
        return QByteArray();

    QByteArray name;
    int at = keyword + 5;
    for (;;) {
        at = skipBlanks(code, at);
        if (code.mid(at, 2) == "[[") {
            const int end = code.indexOf("]]", at + 2);
            if (end < 0)
                return QByteArray();
            at = end + 2;
            continue;
        }
        if (at == code.size() || !CXSourceCode::isIdentifierByte(code[at]))
            break;
        const int start = at;
        while (at < code.size() && CXSourceCode::isIdentifierByte(code[at]))
            ++at;
        const QByteArray word = code.mid(start, at - start);
        at = skipBlanks(code, at);
        if (at < code.size() && code[at] == '(') {
            // An attribute or an export macro with arguments.
            int depth = 0;
            for (; at < code.size(); ++at) {
                depth += code[at] == '(' ? 1 : code[at] == ')' ? -1 : 0;
                if (depth == 0)
                    break;
            }
            if (at == code.size())
                return QByteArray();
            ++at;
            continue;
        }
        if (code.mid(at, 2) == "::")
            return QByteArray();
        if (word != "final")
            name = word;
    }
    if (name.isEmpty() || (name.at(0) >= '0' && name.at(0) <= '9'))
        return QByteArray();
    if (at < code.size() && code[at] != '{' && !(code[at] == ':' && code.mid(at, 2) != "::"))
        return QByteArray();
    // "enum class Color : int;" declares, "class A : public B {" defines.
    const int semicolon = code.indexOf(';', at);
    const int brace = code.indexOf('{', at);
    if (semicolon >= 0 && (brace < 0 || semicolon < brace))
        return QByteArray();
    return name;
}
} // namespace

CXProjectIndexer::CXProjectIndexer()
    : textSearchInFilesService(std::make_unique<CXTextSearchInFilesService>(nullptr))
{
    textSearchInFilesService->delegate = this;
    // The declaration pattern is a regular expression; "Class" counts as well, as before.
    CXTextSearchOptions options;
    options.regularExpression = true;
    textSearchInFilesService->setOptions(options);
}

CXProjectIndexer::~CXProjectIndexer()
{
    textSearchInFilesService->delegate = nullptr;
}

void CXProjectIndexer::index()
{
    textSearchInFilesService->project = project;
    textSearchInFilesService->search(std::make_shared<QByteArray>("class [a-zA-Z]*"));
}

std::shared_ptr<CXFile>
CXProjectIndexer::fileFromClassName(std::shared_ptr<QByteArray> className) const
{
    if (!className)
        return {};
    const auto found = classNameToFile.find(*className);
    return found == classNameToFile.end() ? std::shared_ptr<CXFile>() : found->second;
}

void CXProjectIndexer::textSearchInFilesServiceDidFinishWithSearchMatchesList(
    CXTextSearchInFilesService *, std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches)
{
    classNameToFile.clear();
    if (matches) {
        // The tools walk the tree in an order of their own (ripgrep in parallel): in path
        // order, which file wins for a name declared twice does not change from run to run.
        std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> ordered = matches->vector;
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) {
            const QByteArray left = a->filePath ? *a->filePath : QByteArray();
            const QByteArray right = b->filePath ? *b->filePath : QByteArray();
            return left < right;
        });
        for (const auto &match : ordered) {
            const QByteArray lineText = match->lineText ? *match->lineText : QByteArray();
            CXStandardOutput::writeLine(lineText);
            const QByteArray code = codeOfFoundLine(lineText);
            for (int at = code.indexOf("class"); at >= 0; at = code.indexOf("class", at + 5)) {
                if (!isWordAt(code, at, "class", 5))
                    continue;
                const QByteArray className = classDefinedAt(code, at);
                if (className.isEmpty())
                    continue;
                auto file = std::make_shared<CXFile>();
                file->path =
                    std::make_shared<QByteArray>(match->filePath ? *match->filePath : QByteArray());
                CXStandardOutput::writeLine(className);
                CXStandardOutput::writeLine(*file->path);
                // A header is what a fix can include: it wins over a source file that
                // defines a class of the same name (a test's or a private one). Otherwise
                // the last occurrence in grep's output wins.
                auto &recorded = classNameToFile[className];
                if (recorded && recorded->path &&
                    !CXSourceCode::isSourceFilePath(QString::fromUtf8(*recorded->path)) &&
                    CXSourceCode::isSourceFilePath(QString::fromUtf8(*file->path)))
                    continue;
                recorded = std::move(file);
            }
        }
    }
    if (delegate)
        delegate->projectIndexerDidFinishIndexing(this);
}

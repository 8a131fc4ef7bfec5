#include "cxprojectindexer.h"

#include "cxfile.h"
#include "cxstandardoutput.h"
#include "cxtextsearchinfilesmatch.h"
#include "cxtextsearchinfilesservice.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>

namespace {
const QRegularExpression &classNamePattern()
{
    static const QRegularExpression pattern(QStringLiteral("class ([a-zA-Z]*)"));
    return pattern;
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
            // Forward and friend declarations end in ";" and declare nothing here.
            if (lineText.isEmpty() || lineText.endsWith(';'))
                continue;

            QRegularExpressionMatchIterator names =
                classNamePattern().globalMatch(QString::fromUtf8(lineText));
            while (names.hasNext()) {
                const QByteArray className = names.next().capturedView(1).toUtf8();
                auto file = std::make_shared<CXFile>();
                file->path =
                    std::make_shared<QByteArray>(match->filePath ? *match->filePath : QByteArray());
                CXStandardOutput::writeLine(className);
                CXStandardOutput::writeLine(*file->path);
                // The last occurrence in grep's output wins.
                classNameToFile[className] = std::move(file);
            }
        }
    }
    if (delegate)
        delegate->projectIndexerDidFinishIndexing(this);
}

#include "cxprojectindexer.h"

#include "cxfile.h"
#include "cxstandardoutput.h"
#include "cxtextsearchinfilesmatch.h"
#include "cxtextsearchinfilesservice.h"

#include <QRegularExpression>
#include <QString>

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
        for (const auto &match : matches->vector) {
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

#include "cxdiagnosticissuesfixer.h"

#include "cxdiagnosticsissuefactory.h"
#include "cxfile.h"
#include "cxproject.h"
#include "cxprojectindexer.h"
#include "cxstandardoutput.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
const char *const includeNeededLine = "Need to add this file path include to header:";

bool isIdentifierByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Bytes of non-ASCII characters count as identifier bytes, so that a name is never cut
    // out of a longer identifier.
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u >= 0x80;
}

// Removes the name wherever it stands as a whole identifier just before "," or ")" (blanks
// between are allowed), so the parameter keeps its type and loses its name.
QByteArray withParameterUnnamed(const QByteArray &line, const QByteArray &name, bool *changed)
{
    QByteArray result;
    int copiedUpTo = 0;
    *changed = false;
    for (int at = line.indexOf(name); at >= 0;) {
        const int after = at + name.size();
        int next = after;
        while (next < line.size() && (line[next] == ' ' || line[next] == '\t'))
            ++next;
        const bool wholeIdentifier = (at == 0 || !isIdentifierByte(line[at - 1])) &&
                                     (after == line.size() || !isIdentifierByte(line[after]));
        if (wholeIdentifier && next < line.size() && (line[next] == ',' || line[next] == ')')) {
            result.append(line.constData() + copiedUpTo, at - copiedUpTo);
            copiedUpTo = after;
            *changed = true;
            at = line.indexOf(name, after);
        } else {
            at = line.indexOf(name, at + 1);
        }
    }
    result.append(line.constData() + copiedUpTo, line.size() - copiedUpTo);
    return result;
}
} // namespace

CXDiagnosticIssuesFixer::CXDiagnosticIssuesFixer()
    : projectIndexer(std::make_unique<CXProjectIndexer>())
{
    projectIndexer->delegate = this;
}

CXDiagnosticIssuesFixer::~CXDiagnosticIssuesFixer()
{
    projectIndexer->delegate = nullptr;
}

void CXDiagnosticIssuesFixer::setProject(std::shared_ptr<CXProject> project)
{
    this->project = project;
    projectIndexer->project = std::move(project);
}

void CXDiagnosticIssuesFixer::fix(std::shared_ptr<CXList<CXDiagnosticIssue>> issues)
{
    this->issues = std::move(issues);
    projectIndexer->index();
}

void CXDiagnosticIssuesFixer::projectIndexerDidFinishIndexing(CXProjectIndexer *)
{
    qDebug() << "CXDiagnosticIssuesFixer fix call";
    if (issues) {
        // The list is shared with the window; a copy of the pointers keeps this loop safe
        // from a new request made by a delegate in the middle of it.
        const auto list = issues;
        for (const auto &issue : list->vector) {
            if (!issue)
                continue;
            if (issue->type == CXDiagnosticIssueTypeUndefinedClass)
                fixUndefinedClassIssue(issue);
            else if (issue->type == CXDiagnosticIssueTypeUnusedParameter)
                fixUnusedParameterIssue(issue);
        }
    }
    if (delegate)
        delegate->diagnosticIssuesFixerDidFinish(this);
}

void CXDiagnosticIssuesFixer::fixUndefinedClassIssue(std::shared_ptr<CXDiagnosticIssue> issue)
{
    if (!issue || !issue->data || !issue->data->className || !issue->filePath)
        return;
    const std::shared_ptr<CXFile> file = projectIndexer->fileFromClassName(issue->data->className);
    if (!file || !file->path)
        return;
    CXStandardOutput::writeLine(includeNeededLine);
    CXStandardOutput::writeLine(*file->path);
    reportOutput(QLatin1String(includeNeededLine) + QLatin1Char('\n') +
                 QString::fromUtf8(*file->path) + QLatin1Char('\n'));
}

void CXDiagnosticIssuesFixer::fixUnusedParameterIssue(std::shared_ptr<CXDiagnosticIssue> issue)
{
    if (!issue || !issue->filePath || issue->filePath->isEmpty() || !issue->message)
        return;
    const QString parameter =
        CXDiagnosticsIssueFactory::unusedParameterName(QString::fromUtf8(*issue->message));
    if (parameter.isEmpty())
        return;
    const QByteArray name = parameter.toUtf8();
    const QString shownPath = QString::fromUtf8(*issue->filePath);
    const QString nameText = QString::fromUtf8(name);

    // Only the project's own files are ever rewritten, never a library's header that the
    // compiler happened to warn about.
    if (!isInsideProject(shownPath)) {
        reportOutput(
            QStringLiteral("Left %1 unchanged: the file is outside the project\n").arg(shownPath));
        return;
    }
    const QString path =
        QFileInfo(QDir(QString::fromUtf8(*project->directoryPath)), shownPath).canonicalFilePath();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reportOutput(QStringLiteral("Could not read %1: %2\n").arg(shownPath, file.errorString()));
        return;
    }
    const QByteArray content = file.readAll();
    file.close();

    // Find the line as bytes, so that everything around it (line endings, the final line
    // break, the encoding) is written back exactly as it was.
    int lineStart = 0;
    for (qint32 line = 1; line < issue->lineNumber && lineStart >= 0; ++line) {
        const int lineBreak = content.indexOf('\n', lineStart);
        lineStart = lineBreak < 0 ? -1 : lineBreak + 1;
    }
    if (issue->lineNumber < 1 || lineStart < 0 || lineStart >= content.size()) {
        reportOutput(QStringLiteral("Left %1 unchanged: it has no line %2\n")
                         .arg(shownPath, QString::number(issue->lineNumber)));
        return;
    }
    int lineEnd = content.indexOf('\n', lineStart);
    if (lineEnd < 0)
        lineEnd = content.size();
    if (lineEnd > lineStart && content[lineEnd - 1] == '\r')
        --lineEnd;

    bool changed = false;
    const QByteArray line = content.mid(lineStart, lineEnd - lineStart);
    const QByteArray unnamedLine = withParameterUnnamed(line, name, &changed);
    if (!changed) {
        reportOutput(QStringLiteral("Left %1 unchanged: line %2 no longer names the parameter %3\n")
                         .arg(shownPath, QString::number(issue->lineNumber), nameText));
        return;
    }
    qDebug() << unnamedLine;
    qDebug() << *issue->message;

    // Written to a temporary file and renamed over the original, so that a full disk or a
    // crash never leaves the source half written.
    QSaveFile saveFile(path);
    const QByteArray newContent = content.left(lineStart) + unnamedLine + content.mid(lineEnd);
    if (!saveFile.open(QIODevice::WriteOnly) || saveFile.write(newContent) != newContent.size() ||
        !saveFile.commit()) {
        reportOutput(QStringLiteral("Could not write %1: %2; the file is unchanged\n")
                         .arg(shownPath, saveFile.errorString()));
        saveFile.cancelWriting();
        return;
    }
    reportOutput(QStringLiteral("Unnamed the unused parameter %1 in %2:%3\n")
                     .arg(nameText, shownPath, QString::number(issue->lineNumber)));
    if (delegate)
        delegate->diagnosticIssuesFixerDidChangeFile(this, issue->filePath);
}

void CXDiagnosticIssuesFixer::reportOutput(const QString &output)
{
    if (delegate)
        delegate->diagnosticIssuesFixerDidGetOutput(this, output);
}

bool CXDiagnosticIssuesFixer::isInsideProject(const QString &filePath) const
{
    if (!project || !project->directoryPath || project->directoryPath->isEmpty())
        return false;
    const QDir projectDirectory(QString::fromUtf8(*project->directoryPath));
    const QString directory = projectDirectory.canonicalPath();
    const QString file = QFileInfo(projectDirectory, filePath).canonicalFilePath();
    return !directory.isEmpty() && !file.isEmpty() &&
           file.startsWith(directory.endsWith(QLatin1Char('/')) ? directory
                                                                : directory + QLatin1Char('/'));
}

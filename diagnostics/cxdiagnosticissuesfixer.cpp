#include "cxdiagnosticissuesfixer.h"
#include "cxtrace.h"

#include "cxcompiledatabase.h"
#include "cxdiagnosticsissuefactory.h"
#include "cxfile.h"
#include "cxfilewriter.h"
#include "cxproject.h"
#include "cxprojectbuilderservice.h"
#include "cxprojectindexer.h"
#include "cxprojectpaths.h"
#include "cxsourcecode.h"
#include "cxsourceincludes.h"
#include "cxstandardoutput.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {
// Larger files are no sources a fix would edit.
constexpr qint64 maximumSourceSize = qint64(64) * 1024 * 1024;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The column GCC gives for a byte of a line: tabs advance to the next multiple of eight
// and a multi-byte character counts once.
int displayColumn(const QByteArray &line, int at)
{
    int column = 1;
    for (int i = 0; i < at; ++i) {
        if (line[i] == '\t')
            column = (column - 1) / 8 * 8 + 9;
        else if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80)
            ++column;
    }
    return column;
}

// Where name stands as a parameter that can lose its name: a whole identifier after its
// type and before "," or ")", a default argument ("= 0") or an array's bounds. A name
// before an attribute ("x [[maybe_unused]]") stays: without it, the attribute would
// belong to the type.
std::vector<int> unnameablePlaces(const QByteArray &line, const QByteArray &name)
{
    std::vector<int> places;
    const int comment = line.indexOf("//");
    for (int at = line.indexOf(name); at >= 0; at = line.indexOf(name, at + 1)) {
        const int after = at + name.size();
        if ((at > 0 && CXSourceCode::isIdentifierByte(line[at - 1])) ||
            (after < line.size() && CXSourceCode::isIdentifierByte(line[after])))
            continue;
        if (comment >= 0 && at > comment)
            break;
        int before = at - 1;
        while (before >= 0 && isBlank(line[before]))
            --before;
        // A member (s.x, p->x) or a qualified name (N::x) is no parameter.
        if (before >= 0 && (line[before] == '.' ||
                            (line[before] == '>' && before > 0 && line[before - 1] == '-') ||
                            (line[before] == ':' && before > 0 && line[before - 1] == ':')))
            continue;
        int next = after;
        while (next < line.size() && isBlank(line[next]))
            ++next;
        if (next == line.size())
            continue;
        const char c = line[next];
        const QByteArray pair = line.mid(next, 2);
        if (c == ',' || c == ')' || (c == '=' && pair != "==") || (c == '[' && pair != "[["))
            places.push_back(at);
    }
    return places;
}

// The line with the parameter's name removed together with the blanks between it and its
// type, so that neither "int , int used" nor "f(int )" is left. The compiler's column
// picks the place when it still fits; otherwise every place on the line is taken.
QByteArray withParameterUnnamed(const QByteArray &line, const QByteArray &name, int column,
                                bool *changed)
{
    std::vector<int> places = unnameablePlaces(line, name);
    *changed = !places.empty();
    if (column > 0) {
        for (int at : places) {
            if (at + 1 == column || displayColumn(line, at) == column) {
                places = {at};
                break;
            }
        }
    }
    QByteArray result = line;
    for (auto place = places.rbegin(); place != places.rend(); ++place) {
        int start = *place;
        while (start > 0 && isBlank(result[start - 1]))
            --start;
        // A name that starts its line keeps the line's indentation.
        if (start == 0)
            start = *place;
        result.remove(start, *place + name.size() - start);
    }
    return result;
}

bool isWritableInInclude(const QString &spelling)
{
    for (const QChar c : spelling) {
        if (c.unicode() < 0x20 || c == QLatin1Char('"') || c == QLatin1Char('\\') ||
            c.unicode() == 0x7f)
            return false;
    }
    return !spelling.isEmpty();
}

// Whether an #include of the source at sourceDirectory names the header, whichever
// spelling it uses: a quoted name is looked for beside the source first, as the compiler
// does; any other is taken to be found through an include path when the header's path
// ends with it.
bool namesHeader(const CXIncludeDirective &directive, const QString &sourceDirectory,
                 const QString &header, const QString &headerAsListed)
{
    const QString spelling = QString::fromUtf8(directive.spelling);
    if (spelling.isEmpty())
        return false;
    if (QFileInfo(spelling).isAbsolute())
        return QFileInfo(spelling).canonicalFilePath() == header;
    if (!directive.angled) {
        const QFileInfo beside(QDir(sourceDirectory), spelling);
        if (beside.exists())
            return beside.canonicalFilePath() == header;
    }
    const QString cleaned = QDir::cleanPath(spelling);
    if (cleaned == QLatin1String("..") || cleaned.startsWith(QLatin1String("../")))
        return false;
    const QString tail = QLatin1Char('/') + cleaned;
    return header.endsWith(tail) || headerAsListed.endsWith(tail);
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
    qCDebug(lcTrace) << "CXDiagnosticIssuesFixer fix call";
    workingThrough = true;
    changedFiles.clear();
    includesAdded.clear();
    classesNotFound.clear();
    handledMessages.clear();
    compileDatabase =
        CXCompileDatabase::read(CXProjectBuilderService::buildDirectoryPathOf(project));
    if (issues) {
        // The list is shared with the window; a copy of the pointers keeps this loop safe
        // from a new request made by a delegate in the middle of it.
        const auto list = issues;
        // Unnaming a parameter keeps every line where it is, an added include moves the
        // lines below it: the line-based fixes come first.
        for (const CXDiagnosticIssueType pass :
             {CXDiagnosticIssueTypeUnusedParameter, CXDiagnosticIssueTypeUndefinedClass}) {
            for (const auto &issue : list->vector) {
                if (!issue || issue->type != pass)
                    continue;
                // A header's message comes once for every source that includes it.
                const QByteArray key = (issue->filePath ? *issue->filePath : QByteArray()) + '\n' +
                                       QByteArray::number(issue->lineNumber) + '\n' +
                                       (issue->message ? *issue->message : QByteArray());
                if (handledMessages.contains(key))
                    continue;
                handledMessages.insert(key);
                if (pass == CXDiagnosticIssueTypeUndefinedClass)
                    fixUndefinedClassIssue(issue);
                else
                    fixUnusedParameterIssue(issue);
            }
        }
    }
    workingThrough = false;
    // Each changed file once, after all its fixes, so that an editor loads it only once.
    const QStringList changed = changedFiles;
    changedFiles.clear();
    if (delegate) {
        for (const QString &path : changed)
            delegate->diagnosticIssuesFixerDidChangeFile(
                this, std::make_shared<QByteArray>(path.toUtf8()));
    }
    if (delegate)
        delegate->diagnosticIssuesFixerDidFinish(this);
}

void CXDiagnosticIssuesFixer::fixUndefinedClassIssue(std::shared_ptr<CXDiagnosticIssue> issue)
{
    if (!issue || !issue->data || !issue->data->className || !issue->filePath ||
        issue->filePath->isEmpty())
        return;
    // The index knows classes by their own names; the message may name the namespaces
    // around one (ns::sub::Widget).
    const QString className = QString::fromUtf8(*issue->data->className);
    const int scopeEnd = className.lastIndexOf(QLatin1String("::"));
    const QString ownName = scopeEnd < 0 ? className : className.mid(scopeEnd + 2);
    const std::shared_ptr<CXFile> file =
        projectIndexer->fileFromClassName(std::make_shared<QByteArray>(ownName.toUtf8()));
    const QString source = absolutePath(*issue->filePath);
    if (!file || !file->path || file->path->isEmpty()) {
        // Only where the message is surely about a type: "was not declared in this scope"
        // is mostly said of variables and functions.
        const bool surelyAType =
            issue->message && !issue->message->contains("was not declared in this scope");
        const QString key = source + QLatin1Char('\n') + className;
        if (surelyAType && isInsideProject(source) &&
            !(workingThrough && classesNotFound.contains(key))) {
            if (workingThrough)
                classesNotFound.insert(key);
            reportOutput(QStringLiteral("No include added to %1 for %2: no header of the "
                                        "project defines it\n")
                             .arg(shownPath(source), className));
        }
        return;
    }
    const QString header = QDir::cleanPath(QString::fromUtf8(*file->path));
    const QString shownSource = shownPath(source);
    const QString shownHeader = shownPath(header);

    if (!mayRewrite(source, shownSource))
        return;
    const QString canonicalSource = QFileInfo(source).canonicalFilePath();
    const QString canonicalHeader = QFileInfo(header).canonicalFilePath();
    // Declared further down in the file itself; or the header is gone since the index.
    if (canonicalHeader.isEmpty() || canonicalHeader == canonicalSource)
        return;
    const QString pair = canonicalSource + QLatin1Char('\n') + canonicalHeader;
    // One include or one word about it per source and header in a run, however many
    // messages name the class.
    if (workingThrough && includesAdded.contains(pair))
        return;
    if (workingThrough)
        includesAdded.insert(pair);
    if (CXSourceCode::isSourceFilePath(header)) {
        reportOutput(QStringLiteral("Left %1 unchanged: %2 is defined in %3, which is not a "
                                    "header\n")
                         .arg(shownSource, className, shownHeader));
        return;
    }
    // A generated header is found through the build's include paths, never by a path
    // into one build directory.
    if (isInBuildDirectory(canonicalHeader)) {
        reportOutput(QStringLiteral("Left %1 unchanged: %2 is defined in %3, which lies in a "
                                    "build directory\n")
                         .arg(shownSource, className, shownHeader));
        return;
    }

    const std::optional<QByteArray> content = readSource(canonicalSource, shownSource);
    if (!content)
        return;
    const CXSourceIncludes includes(*content);

    const QString sourceDirectory = QFileInfo(canonicalSource).absolutePath();
    for (const CXIncludeDirective &directive : includes.includes()) {
        if (namesHeader(directive, sourceDirectory, canonicalHeader, header)) {
            reportOutput(QStringLiteral("Left %1 unchanged: it already includes %2 (line %3), "
                                        "which defines %4\n")
                             .arg(shownSource, shownHeader,
                                  QString::number(directive.lineIndex + 1), className));
            return;
        }
    }

    const QString spelling = includeSpelling(canonicalSource, header);
    if (!isWritableInInclude(spelling)) {
        reportOutput(QStringLiteral("Left %1 unchanged: the path of %2 cannot be written in an "
                                    "#include\n")
                         .arg(shownSource, shownHeader));
        return;
    }
    if (!writeAtomically(canonicalSource,
                         includes.withInclude(spelling.toUtf8(), issue->lineNumber), shownSource))
        return;
    const QString report = QStringLiteral("Added #include \"%1\" to %2 for %3\n")
                               .arg(spelling, shownSource, className);
    CXStandardOutput::writeLine(report.trimmed().toUtf8());
    reportOutput(report);
    fileChanged(source);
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
    const QString source = absolutePath(*issue->filePath);
    const QString shownSource = shownPath(source);

    if (!mayRewrite(source, shownSource))
        return;
    const QString path = QFileInfo(source).canonicalFilePath();
    const std::optional<QByteArray> read = readSource(path, shownSource);
    if (!read)
        return;
    const QByteArray &content = *read;

    // Find the line as bytes, so that everything around it (line endings, the final line
    // break, the encoding) is written back exactly as it was.
    int lineStart = 0;
    for (qint32 line = 1; line < issue->lineNumber && lineStart >= 0; ++line) {
        const int lineBreak = content.indexOf('\n', lineStart);
        lineStart = lineBreak < 0 ? -1 : lineBreak + 1;
    }
    if (issue->lineNumber < 1 || lineStart < 0 || lineStart >= content.size()) {
        reportOutput(QStringLiteral("Left %1 unchanged: it has no line %2\n")
                         .arg(shownSource, QString::number(issue->lineNumber)));
        return;
    }
    int lineEnd = content.indexOf('\n', lineStart);
    if (lineEnd < 0)
        lineEnd = content.size();
    if (lineEnd > lineStart && content[lineEnd - 1] == '\r')
        --lineEnd;

    bool changed = false;
    const QByteArray line = content.mid(lineStart, lineEnd - lineStart);
    const QByteArray unnamedLine = withParameterUnnamed(line, name, issue->columnNumber, &changed);
    if (!changed) {
        reportOutput(QStringLiteral("Left %1 unchanged: line %2 has no parameter %3 that can "
                                    "lose its name\n")
                         .arg(shownSource, QString::number(issue->lineNumber), parameter));
        return;
    }
    qCDebug(lcTrace) << unnamedLine;
    qCDebug(lcTrace) << *issue->message;

    if (!writeAtomically(path, content.left(lineStart) + unnamedLine + content.mid(lineEnd),
                         shownSource))
        return;
    reportOutput(QStringLiteral("Unnamed the unused parameter %1 in %2:%3\n")
                     .arg(parameter, shownSource, QString::number(issue->lineNumber)));
    fileChanged(source);
}

bool CXDiagnosticIssuesFixer::mayRewrite(const QString &path, const QString &shownPath)
{
    // Only the project's own sources are ever rewritten: never a library's header that
    // the compiler happened to warn about, nor a file that a build generated.
    if (!isInsideProject(path)) {
        reportOutput(
            QStringLiteral("Left %1 unchanged: the file is outside the project\n").arg(shownPath));
        return false;
    }
    if (isInBuildDirectory(QFileInfo(path).canonicalFilePath())) {
        reportOutput(QStringLiteral("Left %1 unchanged: the file lies in a build directory\n")
                         .arg(shownPath));
        return false;
    }
    // A read-only file stays so, as with every change the editor makes to files.
    if (const QString problem = CXFileWriter::writeProblem(path); !problem.isEmpty()) {
        reportOutput(QStringLiteral("Left %1 unchanged: %2\n").arg(shownPath, problem));
        return false;
    }
    return true;
}

std::optional<QByteArray> CXDiagnosticIssuesFixer::readSource(const QString &path,
                                                              const QString &shownPath)
{
    QByteArray content;
    QString problem;
    if (!CXFileWriter::readRegularFile(path, maximumSourceSize, &content, &problem, &readStamp)) {
        reportOutput(QStringLiteral("Could not read %1: %2\n").arg(shownPath, problem));
        return std::nullopt;
    }
    // The fixes edit lines of 8-bit text; a zero byte means UTF-16 or no text at all,
    // which an inserted line would corrupt.
    if (content.contains('\0')) {
        reportOutput(QStringLiteral("Left %1 unchanged: it is not text in UTF-8 or another 8-bit "
                                    "encoding\n")
                         .arg(shownPath));
        return std::nullopt;
    }
    return content;
}

QString CXDiagnosticIssuesFixer::includeSpelling(const QString &canonicalSource,
                                                 const QString &header)
{
    // The header's own name is kept even when it is a link.
    const QFileInfo headerInfo(header);
    const QString headerPath =
        headerInfo.dir().canonicalPath() + QLatin1Char('/') + headerInfo.fileName();
    // Relative to the including file, which the compiler looks beside first.
    QString relative = QDir(QFileInfo(canonicalSource).absolutePath()).relativeFilePath(headerPath);
    // As the project's own includes are written: through the shortest include directory of
    // the file's compile command that holds the header (include/ gives "mylib/widget.h").
    // A work-through read the database as it began.
    if (!workingThrough)
        compileDatabase =
            CXCompileDatabase::read(CXProjectBuilderService::buildDirectoryPathOf(project));
    QString throughIncludePath;
    if (compileDatabase) {
        for (const QString &directory : compileDatabase->includeDirectoriesOf(canonicalSource)) {
            if (!headerPath.startsWith(directory + QLatin1Char('/')) ||
                isInBuildDirectory(directory + QStringLiteral("/x")))
                continue;
            const QString candidate = headerPath.mid(directory.size() + 1);
            if (throughIncludePath.isEmpty() || candidate.size() < throughIncludePath.size())
                throughIncludePath = candidate;
        }
    }
    const bool besideOrBelow = !relative.startsWith(QLatin1String("../"));
    if (throughIncludePath.isEmpty() ||
        (besideOrBelow && relative.size() <= throughIncludePath.size()))
        return relative;
    return throughIncludePath;
}

bool CXDiagnosticIssuesFixer::isInBuildDirectory(const QString &canonicalPath) const
{
    const QString root = QDir(projectDirectory()).canonicalPath();
    if (root.isEmpty())
        return false;
    for (QString directory = QFileInfo(canonicalPath).path();
         directory.size() > root.size() && directory.startsWith(root);
         directory = QFileInfo(directory).path()) {
        if (CXProjectPaths::isBuildDirectory(directory))
            return true;
    }
    return false;
}

void CXDiagnosticIssuesFixer::reportOutput(const QString &output)
{
    if (delegate)
        delegate->diagnosticIssuesFixerDidGetOutput(this, output);
}

bool CXDiagnosticIssuesFixer::writeAtomically(const QString &path, const QByteArray &content,
                                              const QString &shownPath)
{
    // Only over the version the fix was made from: another program's change in between is
    // never lost.
    const CXFileWriter::Result written = CXFileWriter::write(path, content, readStamp);
    if (!written.ok()) {
        reportOutput(
            written.outcome == CXFileWriter::Outcome::Changed
                ? QStringLiteral("Left %1 unchanged: it changed while it was being fixed\n")
                      .arg(shownPath)
                : QStringLiteral("Could not write %1: %2\n").arg(shownPath, written.reason));
        return false;
    }
    return true;
}

void CXDiagnosticIssuesFixer::fileChanged(const QString &path)
{
    if (workingThrough) {
        if (!changedFiles.contains(path))
            changedFiles << path;
        return;
    }
    if (delegate)
        delegate->diagnosticIssuesFixerDidChangeFile(this,
                                                     std::make_shared<QByteArray>(path.toUtf8()));
}

QString CXDiagnosticIssuesFixer::projectDirectory() const
{
    return project && project->directoryPath ? QString::fromUtf8(*project->directoryPath)
                                             : QString();
}

QString CXDiagnosticIssuesFixer::absolutePath(const QByteArray &printedPath) const
{
    // The compiler names a file as it was given it: CMake gives absolute paths, and a
    // relative one is taken from the project directory.
    return CXProjectPaths::absolutePath(projectDirectory(), QString::fromUtf8(printedPath));
}

QString CXDiagnosticIssuesFixer::shownPath(const QString &path) const
{
    return CXProjectPaths::displayPath(projectDirectory(), path);
}

bool CXDiagnosticIssuesFixer::isInsideProject(const QString &filePath) const
{
    // A fix only rewrites a file that exists, and only one that is really the project's.
    return QFileInfo::exists(CXProjectPaths::absolutePath(projectDirectory(), filePath)) &&
           CXProjectPaths::isInside(projectDirectory(), filePath);
}

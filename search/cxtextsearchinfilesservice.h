#ifndef CXTEXTSEARCHINFILESSERVICE_H
#define CXTEXTSEARCHINFILESSERVICE_H

#include "cxguardedprocess.h"
#include "cxlineassembler.h"
#include "cxlist.h"
#include "cxopendocumenttext.h"
#include "cxtextsearchinfilesmatch.h"
#include "cxtextsearchinfilesservicedelegate.h"
#include "cxtextsearchoptions.h"
#include "cxtextsearchsummary.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <functional>
#include <memory>

class CXProject;
class CXTextSearchOutputParser;

// Searches the project's C++ sources for a text with ripgrep, or with grep where ripgrep is
// not installed (CXTextSearchCommand has the rules both follow), and delivers every
// matching line as a CXTextSearchInFilesMatch: in batches while the tool runs, then all
// matches of the search in one list.
//
// A file open in the editor with unsaved edits is searched in its text, not on disk, so
// that the listed lines are the lines the user sees (and Replace in Files changes them):
// see setOpenDocumentTexts().
class CXTextSearchInFilesService final : public QObject
{
    Q_OBJECT

public:
    // A search that finds more matching lines stops there.
    static constexpr int maximumMatchCount = 100000;
    // The shortest time between two batches of matches.
    static constexpr int batchIntervalMilliseconds = 50;

    explicit CXTextSearchInFilesService(QObject *parent = nullptr);
    ~CXTextSearchInFilesService() override;

    // Starts a search with the current options and returns at once; an empty text or a
    // missing project does nothing. A search still running is stopped without a report.
    void search(std::shared_ptr<QByteArray> text);
    // Stops the running search; what it found until now is reported as its result.
    void stop();
    bool isRunning() const { return searchRunning; }

    CXTextSearchOptions options() const { return searchOptions; }
    void setOptions(const CXTextSearchOptions &options);
    CXTextSearchTool tool() const { return searchTool; }
    void setTool(CXTextSearchTool tool);

    // The open documents whose text differs from their file (unsaved edits), asked once
    // at the start of every search. For each one whose file the search covers (inside the
    // searched directory, a .cpp or .h file, not under a hidden folder, CMakeFiles or a
    // cmake-build-* directory), the tool's records of the file are dropped and the lines
    // of the text that match (CXTextSearchPattern) are listed instead, first, in the same
    // batches, counts and limit, as "path:line:text" with the text's line numbers.
    using OpenDocumentTexts = std::function<QVector<CXOpenDocumentText>()>;
    void setOpenDocumentTexts(OpenDocumentTexts texts);

    void readyReadStandardOutput();
    void stateChanged(QProcess::ProcessState newState);

    // The matches of a tool's whole output; the paths start with directoryPath + "/".
    static std::shared_ptr<CXList<CXTextSearchInFilesMatch>>
    searchMatchesFromOutput(const QByteArray &directoryPath, const QByteArray &output);
    // The tool's error lines as one line for a status bar: the caret lines that point into
    // a pattern are left out. moreLines: lines that came after those given.
    static QString messageFromErrorLines(const QStringList &lines, int moreLines = 0);
    // Error lines kept of one search; later ones are counted, not kept.
    static constexpr int keptErrorLineCount = 1000;

    std::shared_ptr<CXProject> project;
    CXTextSearchInFilesServiceDelegate *delegate = nullptr;
    CXGuardedProcess process;
    // All output of the current search, records as "path:line:text" lines.
    QString processOutput;

signals:
    void runningChanged(bool running);
    void optionsChanged(const CXTextSearchOptions &options);
    void toolChanged(CXTextSearchTool tool);

private:
    void readyReadStandardError();
    void errorOccurred(QProcess::ProcessError error);
    void parseOutput(const QByteArray &bytes, bool atEnd);
    void parseErrors(const QByteArray &bytes, bool atEnd);
    void stopRunningSearch();
    void finishSearch(CXTextSearchSummary::End end);
    void scheduleBatch();
    void deliverBatch();
    void setRunning(bool running);
    CXTextSearchSummary progress() const;
    void reportOutput(const QString &output);
    void searchOpenDocuments(const QByteArray &directoryPath, const QByteArray &text);
    void appendMatches(std::vector<std::shared_ptr<CXTextSearchInFilesMatch>> &found);

    CXTextSearchOptions searchOptions;
    CXTextSearchTool searchTool = CXTextSearchTool::Automatic;
    OpenDocumentTexts openDocumentTexts;

    // The running search: its summary so far (also the directory it searches, kept so that
    // a project change while it runs cannot point its matches at another tree).
    CXTextSearchSummary summary;
    std::unique_ptr<CXTextSearchOutputParser> parser;
    // An error line is cut where the output pane breaks lines.
    CXLineAssembler errorLines{4096};
    QStringList errorMessages;
    int moreErrorLines = 0;
    std::shared_ptr<CXList<CXTextSearchInFilesMatch>> matches;
    std::shared_ptr<CXList<CXTextSearchInFilesMatch>> pendingBatch;
    QSet<QByteArray> filesWithMatches;
    std::shared_ptr<QByteArray> lastFilePath;
    QElapsedTimer searchClock;
    QElapsedTimer batchClock;
    QTimer batchTimer;
    bool searchRunning = false;
    bool processRan = false;
    bool stoppingSearch = false;
    bool limitReached = false;
};

#endif // CXTEXTSEARCHINFILESSERVICE_H

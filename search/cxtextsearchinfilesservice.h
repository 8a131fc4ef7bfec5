#ifndef CXTEXTSEARCHINFILESSERVICE_H
#define CXTEXTSEARCHINFILESSERVICE_H

#include "cxguardedprocess.h"
#include "cxlist.h"
#include "cxtextsearchinfilesmatch.h"
#include "cxtextsearchinfilesservicedelegate.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTextDecoder>
#include <memory>

class CXProject;

// Searches the project's C++ sources for a text with grep and delivers every matching
// line as a CXTextSearchInFilesMatch, all matches of one search in one list.
class CXTextSearchInFilesService final : public QObject
{
    Q_OBJECT

public:
    explicit CXTextSearchInFilesService(QObject *parent = nullptr);
    ~CXTextSearchInFilesService() override;

    // Starts a search and returns at once; an empty text or a missing project does nothing.
    void search(std::shared_ptr<QByteArray> text);

    void readyReadStandardOutput();
    void stateChanged(QProcess::ProcessState newState);

    // grep's arguments for a search text; the text is always one argument after "-e".
    static QStringList grepArguments(const QByteArray &text);

    // Turns grep's "path:line:text" lines into matches whose paths start with
    // directoryPath + "/". Lines of any other form (grep's own messages) give nothing.
    static std::shared_ptr<CXList<CXTextSearchInFilesMatch>>
    searchMatchesFromOutput(const QByteArray &directoryPath, const QString &output);

    std::shared_ptr<CXProject> project;
    CXTextSearchInFilesServiceDelegate *delegate = nullptr;
    CXGuardedProcess process;
    QString processOutput;

private:
    void errorOccurred(QProcess::ProcessError error);
    void stopRunningSearch();
    void finishSearch();
    void reportOutput(const QString &output);

    // The directory the running grep searches, kept so that a project change while grep
    // runs cannot point the matches at another tree.
    QByteArray searchDirectoryPath;
    std::unique_ptr<QTextDecoder> decoder;
    // Matches of the output's whole lines parsed so far, and how much of it they cover.
    std::shared_ptr<CXList<CXTextSearchInFilesMatch>> pendingMatches;
    int parsedLength = 0;
    bool searchRunning = false;
    bool processRan = false;
    bool stoppingSearch = false;
};

#endif // CXTEXTSEARCHINFILESSERVICE_H

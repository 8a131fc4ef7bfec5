#include "cxdocument.h"
#include "cxopendocuments.h"
#include "testsupport.h"
#include "testwait.h"

#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>

class DocumentTest : public QObject
{
    Q_OBJECT

private slots:
    void diskStateFollowsTheFile_data();
    void diskStateFollowsTheFile();
    void keptEditsAreForTheVersionSeen();
    void reloadIsOneUndoStep();
    void twoNamesOfOneFileAreOneDocument();
    void watchReportsEachVersionOnce();
};

namespace {
// Gives the file a modification time a second after the one it had when stamp was taken,
// as a later write or touch has it however coarse the file system's clock is.
bool modifiedLater(const QString &path, const struct stat &stamp)
{
    struct timespec times[2] = {{0, UTIME_OMIT}, stamp.st_mtim};
    times[1].tv_sec += 1;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// The reports in spy (of documentChangedOnDisk or documentMissingOnDisk) about document,
// from the one at index from on.
int reportsAbout(const QSignalSpy &spy, const CXDocument *document, int from = 0)
{
    int count = 0;
    for (int index = from; index < spy.size(); ++index)
        count += qvariant_cast<CXDocument *>(spy.at(index).at(0)) == document;
    return count;
}
} // namespace

void DocumentTest::diskStateFollowsTheFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("state");

    QTest::newRow("nothing") << "nothing" << int(CXDocument::DiskState::Unchanged);
    QTest::newRow("touched") << "touch" << int(CXDocument::DiskState::Unchanged);
    QTest::newRow("same bytes written again") << "same" << int(CXDocument::DiskState::Unchanged);
    QTest::newRow("same size, other bytes") << "other" << int(CXDocument::DiskState::Changed);
    QTest::newRow("replaced by rename") << "replace" << int(CXDocument::DiskState::Changed);
    QTest::newRow("deleted") << "delete" << int(CXDocument::DiskState::Missing);
    // No version of the file at all: it is gone, and nothing is written over it.
    QTest::newRow("a directory in its place") << "directory" << int(CXDocument::DiskState::Missing);
    QTest::newRow("a FIFO in its place") << "fifo" << int(CXDocument::DiskState::Missing);
}

void DocumentTest::diskStateFollowsTheFile()
{
    QFETCH(QString, change);
    QFETCH(int, state);

    QTemporaryDir directory;
    const QString path = directory.filePath("a.cpp");
    QVERIFY(writeFile(path, "abc\n"));
    QString problem;
    std::unique_ptr<CXDocument> document = CXDocument::load(path, &problem);
    QVERIFY2(document, qPrintable(problem));
    struct stat loaded;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &loaded), 0);

    // A write or a touch after the load has a later modification time, whichever tick of
    // the file system's clock the load fell in.
    if (change == "touch") {
        QVERIFY(modifiedLater(path, loaded));
    } else if (change == "same") {
        QVERIFY(writeFile(path, "abc\n"));
        QVERIFY(modifiedLater(path, loaded));
    } else if (change == "other") {
        QVERIFY(writeFile(path, "abd\n"));
        QVERIFY(modifiedLater(path, loaded));
    } else if (change == "replace") {
        QVERIFY(replaceFile(path, "new\n"));
    } else if (change == "delete") {
        QVERIFY(QFile::remove(path));
    } else if (change == "directory") {
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir(directory.path()).mkdir("a.cpp"));
    } else if (change == "fifo") {
        QVERIFY(QFile::remove(path));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    QCOMPARE(int(document->checkDisk()), state);

    // An edit is refused over a change or a removal, and written when forced.
    QTextCursor(document->textDocument()).insertText("x");
    const CXDocument::SaveResult refused = document->save();
    if (state == int(CXDocument::DiskState::Unchanged)) {
        QCOMPARE(refused.outcome, CXDocument::SaveOutcome::Saved);
        QCOMPARE(readAll(path), QByteArray("xabc\n"));
    } else if (change == "directory" || change == "fifo") {
        // Even when forced, what is there is no file to write over: it is left alone.
        QCOMPARE(refused.outcome, CXDocument::SaveOutcome::MissingOnDisk);
        const CXDocument::SaveResult forced = document->save(true);
        QCOMPARE(forced.outcome, CXDocument::SaveOutcome::Failed);
        QVERIFY2(forced.message.contains(change == "fifo" ? "a FIFO is there now"
                                                          : "a directory is there now"),
                 qPrintable(forced.message));
        QVERIFY(document->isModified());
        QCOMPARE(entries(directory.path()), QStringList{"a.cpp"});
    } else {
        QVERIFY(refused.outcome == CXDocument::SaveOutcome::ChangedOnDisk ||
                refused.outcome == CXDocument::SaveOutcome::MissingOnDisk);
        QVERIFY(document->isModified());
        QCOMPARE(document->save(true).outcome, CXDocument::SaveOutcome::Saved);
        QCOMPARE(readAll(path), QByteArray("xabc\n"));
        QCOMPARE(document->checkDisk(), CXDocument::DiskState::Unchanged);
    }
}

void DocumentTest::keptEditsAreForTheVersionSeen()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("a.cpp");
    QVERIFY(writeFile(path, "one\n"));
    std::unique_ptr<CXDocument> document = CXDocument::load(path, nullptr);
    QVERIFY(document);
    struct stat loaded;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &loaded), 0);
    QTextCursor(document->textDocument()).insertText("mine ");

    // As many bytes, written later.
    QVERIFY(writeFile(path, "two\n"));
    QVERIFY(modifiedLater(path, loaded));
    QCOMPARE(document->checkDisk(), CXDocument::DiskState::Changed);
    document->keepEditsOverDisk();
    QVERIFY(document->keepsEditsOverDisk());
    QCOMPARE(document->checkDisk(), CXDocument::DiskState::Changed);
    QVERIFY(document->keepsEditsOverDisk());

    // A newer version than the one the user decided about asks again.
    QVERIFY(writeFile(path, "three\n"));
    QCOMPARE(document->save().outcome, CXDocument::SaveOutcome::ChangedOnDisk);
    QCOMPARE(readAll(path), QByteArray("three\n"));
    document->keepEditsOverDisk();
    QCOMPARE(document->save().outcome, CXDocument::SaveOutcome::Saved);
    QCOMPARE(readAll(path), QByteArray("mine one\n"));
}

void DocumentTest::reloadIsOneUndoStep()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("a.cpp");
    QVERIFY(writeFile(path, "one\r\ntwo\r\n"));
    std::unique_ptr<CXDocument> document = CXDocument::load(path, nullptr);
    QVERIFY(document && document->isWritable());
    // The new version differs in its BOM, its line ends and its text, so the checks below can tell
    // which of the two files the document follows.
    QVERIFY(writeFile(path, "\xEF\xBB\xBFthree\n"));
    QString problem;
    QVERIFY(document->reload(&problem));
    QCOMPARE(document->textDocument()->toPlainText(), QStringLiteral("three\n"));
    QVERIFY(!document->isModified());
    // The bytes of the new version are the ones a save keeps: its BOM and line ends.
    QCOMPARE(document->contentBytes(), QByteArray("\xEF\xBB\xBFthree\n"));
    document->textDocument()->undo();
    // A single undo goes back over the whole reload. The text in memory has plain line feeds,
    // although the first file had CR LF.
    QCOMPARE(document->textDocument()->toPlainText(), QStringLiteral("one\ntwo\n"));
}

void DocumentTest::twoNamesOfOneFileAreOneDocument()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("a.cpp");
    const QString link = directory.filePath("link.cpp");
    QVERIFY(writeFile(path, "x\n"));
    QVERIFY(QFile::link(path, link));
    CXOpenDocuments documents;
    CXDocument *first = documents.open(path, nullptr);
    QVERIFY(first);
    QCOMPARE(documents.open(link, nullptr), first);
    // The path differs only as a string, so comparing the strings alone would open the file a
    // second time.
    QCOMPARE(documents.open(directory.path() + "/./a.cpp", nullptr), first);
    QCOMPARE(int(documents.documents().size()), 1);
}

void DocumentTest::watchReportsEachVersionOnce()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("a.cpp");
    // A second file in the same folder, whose changes are reported after every
    // notification that came before them: a report about it marks that the watch has
    // looked at a.cpp since.
    const QString markerPath = directory.filePath("marker.cpp");
    QVERIFY(writeFile(path, "one\n"));
    QVERIFY(writeFile(markerPath, "marker 0\n"));
    CXOpenDocuments documents;
    CXDocument *document = documents.open(path, nullptr);
    CXDocument *marker = documents.open(markerPath, nullptr);
    QVERIFY(document && marker);
    qRegisterMetaType<CXDocument *>(); // for the spies to keep which document a report is of
    QSignalSpy changed(&documents, &CXOpenDocuments::documentChangedOnDisk);
    QSignalSpy missing(&documents, &CXOpenDocuments::documentMissingOnDisk);
    int markers = 0;
    const auto changeMarker = [&] {
        ++markers;
        const int from = static_cast<int>(changed.size());
        QVERIFY(replaceFile(markerPath, "marker " + QByteArray::number(markers) + "\n"));
        CX_TRY_VERIFY_WITH_TIMEOUT(reportsAbout(changed, marker, from) > 0, 5000);
    };

    // A save of the document's own is no change.
    QTextCursor(document->textDocument()).insertText("mine ");
    QCOMPARE(document->save().outcome, CXDocument::SaveOutcome::Saved);
    changeMarker();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(reportsAbout(changed, document), 0);

    // Replaced twice: the watch (dropped with the old inode) comes back each time.
    for (const QByteArray &text : {QByteArray("two\n"), QByteArray("three\n")}) {
        QVERIFY(replaceFile(path, text));
        const int before = reportsAbout(changed, document);
        CX_TRY_COMPARE_WITH_TIMEOUT(reportsAbout(changed, document), before + 1, 5000);
        // Once: nothing more about it by the time a later change is reported.
        changeMarker();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(reportsAbout(changed, document), before + 1);
    }
    QVERIFY(QFile::remove(path));
    CX_TRY_COMPARE_WITH_TIMEOUT(reportsAbout(missing, document), 1, 5000);
    // Back again (a checkout that deletes, then writes): a change, reported.
    QVERIFY(writeFile(path, "four\n"));
    CX_TRY_COMPARE_WITH_TIMEOUT(reportsAbout(changed, document), 3, 5000);
    changeMarker();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(reportsAbout(changed, document), 3);
    QCOMPARE(reportsAbout(missing, document), 1);
    QCOMPARE(reportsAbout(changed, marker), markers);
    QCOMPARE(reportsAbout(missing, marker), 0);
}

QTEST_MAIN(DocumentTest)
#include "tst_document.moc"

#include "cxdocument.h"
#include "cxopendocuments.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>
#include <sys/stat.h>
#include <utime.h>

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
    QTest::qWait(20); // a later modification time

    if (change == "touch") {
        QCOMPARE(::utime(QFile::encodeName(path).constData(), nullptr), 0);
    } else if (change == "same") {
        QVERIFY(writeFile(path, "abc\n"));
    } else if (change == "other") {
        QVERIFY(writeFile(path, "abd\n"));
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
    QTextCursor(document->textDocument()).insertText("mine ");

    QVERIFY(writeFile(path, "two\n"));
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
    QVERIFY(writeFile(path, "\xEF\xBB\xBFthree\n"));
    QString problem;
    QVERIFY(document->reload(&problem));
    QCOMPARE(document->textDocument()->toPlainText(), QStringLiteral("three\n"));
    QVERIFY(!document->isModified());
    // The bytes of the new version are the ones a save keeps: its BOM and line ends.
    QCOMPARE(document->contentBytes(), QByteArray("\xEF\xBB\xBFthree\n"));
    document->textDocument()->undo();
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
    QCOMPARE(documents.open(directory.path() + "/./a.cpp", nullptr), first);
    QCOMPARE(int(documents.documents().size()), 1);
}

void DocumentTest::watchReportsEachVersionOnce()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("a.cpp");
    QVERIFY(writeFile(path, "one\n"));
    CXOpenDocuments documents;
    CXDocument *document = documents.open(path, nullptr);
    QVERIFY(document);
    QSignalSpy changed(&documents, &CXOpenDocuments::documentChangedOnDisk);
    QSignalSpy missing(&documents, &CXOpenDocuments::documentMissingOnDisk);

    // A save of the document's own is no change.
    QTextCursor(document->textDocument()).insertText("mine ");
    QCOMPARE(document->save().outcome, CXDocument::SaveOutcome::Saved);
    QTest::qWait(400);
    QCOMPARE(changed.size(), 0);

    // Replaced twice: the watch (dropped with the old inode) comes back each time.
    for (const QByteArray &text : {QByteArray("two\n"), QByteArray("three\n")}) {
        QVERIFY(replaceFile(path, text));
        const int before = changed.size();
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), before + 1, 5000);
        QTest::qWait(300);
        QCOMPARE(changed.size(), before + 1);
    }
    QVERIFY(QFile::remove(path));
    QTRY_COMPARE_WITH_TIMEOUT(missing.size(), 1, 5000);
    // Back again (a checkout that deletes, then writes): a change, reported.
    QVERIFY(writeFile(path, "four\n"));
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 3, 5000);
}

QTEST_MAIN(DocumentTest)
#include "tst_document.moc"

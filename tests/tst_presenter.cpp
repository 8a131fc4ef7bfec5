#include "cxpresenter.h"
#include "cxproject.h"

#include <QtTest>

namespace {
QStringList messages;

void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        messages << message;
}

struct SilentDelegate : CXPresenterDelegate
{
};

QString address(const void *pointer)
{
    QString text;
    QDebug(&text).nospace() << pointer;
    return text;
}
} // namespace

class PresenterTest : public QObject
{
    Q_OBJECT

private slots:
    void delegateDefaultsLogOneLine_data();
    void delegateDefaultsLogOneLine();
    void constructionKeepsWindowAndDelegate();
};

void PresenterTest::delegateDefaultsLogOneLine_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("expected"); // %1: presenter, %2: list

    QTest::newRow("monitor output")
        << 1 << "Unused CXPresenterDelegate presenterDidGetProcessMonitorOutput call";
    QTest::newRow("project update")
        << 2 << "Unused CXPresenterDelegate presenterDidProjectUpdate call  %1  ;  \"Demo\"";
    QTest::newRow("stack nodes")
        << 3 << "Unused CXPresenterDelegate::presenterDidGetProcessStackNodes call  %1  ;  %2";
    QTest::newRow("variable nodes")
        << 4 << "Unused CXPresenterDelegate debuggerDidGetProcessVariableNodes call";
    QTest::newRow("process output")
        << 5 << "Unused CXPresenterDelegate presenterDidGetProcessOutput call  %1  ;  \"out\"";
    QTest::newRow("diagnostics")
        << 6
        << "Unused CXPresenterDelegate presenterDidFinishDiagnosticsDidFinishWithIssuesList call";
    QTest::newRow("text search")
        << 7
        << "Unused CXPresenterDelegate presenterDidFinishTextSearchInFilesWithSearchMatchesList "
           "call";
}

void PresenterTest::delegateDefaultsLogOneLine()
{
    QFETCH(int, operation);
    QFETCH(QString, expected);

    SilentDelegate delegate;
    auto presenter = std::make_shared<CXPresenter>(nullptr, &delegate);
    auto project = std::make_shared<CXProject>(std::make_shared<QByteArray>("Demo"),
                                               std::make_shared<QByteArray>("/p"));
    auto stack = std::make_shared<CXList<CXStackNode>>();

    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    switch (operation) {
    case 1:
        delegate.presenterDidGetProcessMonitorOutput(presenter.get(), "x");
        break;
    case 2:
        delegate.presenterDidProjectUpdate(presenter.get(), project);
        break;
    case 3:
        delegate.presenterDidGetProcessStackNodes(presenter.get(), stack);
        break;
    case 4:
        delegate.presenterDidGetProcessVariableNodes(presenter.get(), nullptr);
        break;
    case 5:
        delegate.presenterDidGetProcessOutput(presenter.get(), "out");
        break;
    case 6:
        delegate.presenterDidFinishDiagnosticsDidFinishWithIssuesList(presenter.get(), nullptr);
        break;
    case 7:
        delegate.presenterDidFinishTextSearchInFilesWithSearchMatchesList(presenter.get(), nullptr);
        break;
    }
    qInstallMessageHandler(previous);

    QCOMPARE(messages, QStringList{expected.arg(address(presenter.get()), address(stack.get()))});
}

void PresenterTest::constructionKeepsWindowAndDelegate()
{
    QWidget window;
    SilentDelegate delegate;
    auto presenter = std::make_shared<CXPresenter>(&window, &delegate);
    QCOMPARE(presenter->parentWidget, &window);
    QCOMPARE(presenter->delegate, static_cast<CXPresenterDelegate *>(&delegate));
    QVERIFY(!presenter->project);
    QCOMPARE(presenter->shared_from_this().get(), presenter.get());
}

QTEST_MAIN(PresenterTest)
#include "tst_presenter.moc"

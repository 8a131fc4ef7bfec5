#include <QtTest>
class DiagnosticsTest : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(DiagnosticsTest)
#include "tst_diagnostics.moc"

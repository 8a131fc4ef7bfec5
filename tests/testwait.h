#ifndef TESTWAIT_H
#define TESTWAIT_H

// Waits for a state the product reaches after an event, once: Qt's QTRY_*_WITH_TIMEOUT(t)
// waits up to 3t before it fails, which a ctest timeout must allow for; these wait t and
// then fail naming the test function and what was waited for.

#include <QtTest>

#define CX_TRY_VERIFY_WITH_TIMEOUT(expression, timeout)                                            \
    QVERIFY2(QTest::qWaitFor([&]() { return bool(expression); }, timeout),                         \
             "not reached in " #timeout " ms: " #expression)

#define CX_TRY_VERIFY2_WITH_TIMEOUT(expression, message, timeout)                                  \
    do {                                                                                           \
        if (!QTest::qWaitFor([&]() { return bool(expression); }, timeout))                         \
            QVERIFY2(expression, message);                                                         \
    } while (false)

#define CX_TRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                     \
    do {                                                                                           \
        (void)QTest::qWaitFor([&]() { return (actual) == (expected); }, timeout);                  \
        QCOMPARE(actual, expected);                                                                \
    } while (false)

#endif // TESTWAIT_H

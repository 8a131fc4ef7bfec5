#include "cxdiagnosticsissuefactory.h"

#include "cxstandardoutput.h"
#include <QRegularExpression>
#include <QString>

namespace {
// GCC quotes names with ‘ and ’ in a UTF-8 locale and with ' in any other, so both are
// accepted. A name is a whole C++ identifier, so that Vec3 and my_type_2 are found whole.
QRegularExpression quotedNamePattern(const QString &before, const QString &after)
{
    return QRegularExpression(before +
                              QStringLiteral("[\u2018']([A-Za-z_][A-Za-z0-9_]*)[\u2019']") + after);
}

// A name with the namespaces or classes it is in: ns::sub::Widget.
const QString qualifiedName =
    QStringLiteral("((?:[A-Za-z_][A-Za-z0-9_]*::)*[A-Za-z_][A-Za-z0-9_]*)");
const QString openQuote = QStringLiteral("[\u2018']");
const QString closeQuote = QStringLiteral("[\u2019']");

const QRegularExpression &incompleteTypePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("error: invalid use of incomplete type .*class (?:::)?") + qualifiedName);
    return pattern;
}

// What GCC says of a class named with its namespace that no header declared:
// "'Widget' is not a member of 'ns::sub'" and "'Widget' in namespace 'ns::sub' does not
// name a type". The name and the scope are put together again: ns::sub::Widget.
const QRegularExpression &notAMemberPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("error: ") + openQuote + QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)") +
        closeQuote + QStringLiteral("(?: is not a member of | in namespace )") + openQuote +
        QStringLiteral("(?:::)?") + qualifiedName + closeQuote);
    return pattern;
}

const QRegularExpression &qualifiedNotDeclaredPattern()
{
    static const QRegularExpression pattern(QStringLiteral("error: ") + openQuote +
                                            QStringLiteral("(?:::)?") + qualifiedName + closeQuote +
                                            QStringLiteral(" has not been declare"));
    return pattern;
}

const QRegularExpression &notDeclaredPattern()
{
    static const QRegularExpression pattern =
        quotedNamePattern(QStringLiteral("error: "), QStringLiteral(" has not been declare"));
    return pattern;
}

const QRegularExpression &notDeclaredInScopePattern()
{
    static const QRegularExpression pattern = quotedNamePattern(
        QStringLiteral("error: "), QStringLiteral(" was not declared in this scope"));
    return pattern;
}

// What GCC says of an unknown class used outside a function body: as a member's, a
// variable's or a return type.
const QRegularExpression &doesNotNameTypePattern()
{
    static const QRegularExpression pattern =
        quotedNamePattern(QStringLiteral("error: "), QStringLiteral(" does not name a type"));
    return pattern;
}

const QRegularExpression &unusedParameterPattern()
{
    static const QRegularExpression pattern =
        quotedNamePattern(QStringLiteral("warning: unused parameter "), QString());
    return pattern;
}
} // namespace

std::shared_ptr<CXDiagnosticIssue>
CXDiagnosticsIssueFactory::issue(std::shared_ptr<QByteArray> message,
                                 std::shared_ptr<QByteArray> filePath)
{
    auto issue = std::make_shared<CXDiagnosticIssue>(message, std::move(filePath),
                                                     CXDiagnosticIssueTypeOther);
    const QString text = message ? QString::fromUtf8(*message) : QString();

    // Every class pattern needs "error: "; a build prints thousands of other messages, so they
    // are not tried on those.
    const bool isError = text.contains(QLatin1String("error: "));
    for (const QRegularExpression *pattern :
         {&incompleteTypePattern(), &notAMemberPattern(), &qualifiedNotDeclaredPattern(),
          &notDeclaredPattern(), &notDeclaredInScopePattern(), &doesNotNameTypePattern()}) {
        if (!isError)
            break;
        const QRegularExpressionMatch match = pattern->match(text);
        if (!match.hasMatch())
            continue;
        const QString name = pattern == &notAMemberPattern()
                                 ? match.captured(2) + QStringLiteral("::") + match.captured(1)
                                 : match.captured(1);
        auto className = std::make_shared<QByteArray>(name.toUtf8());
        issue->data = std::make_shared<CXDiagnosticIssueDataUndefinedClass>(className);
        issue->type = CXDiagnosticIssueTypeUndefinedClass;
        CXStandardOutput::writeLine(*className);
        return issue;
    }

    // The fixer takes the parameter's name from the message itself.
    const QString unusedParameter = unusedParameterName(text);
    if (!unusedParameter.isEmpty()) {
        issue->type = CXDiagnosticIssueTypeUnusedParameter;
        CXStandardOutput::writeLine(unusedParameter.toUtf8());
        return issue;
    }

    CXStandardOutput::writeLine(message ? *message : QByteArray());
    return issue;
}

QString CXDiagnosticsIssueFactory::unusedParameterName(const QString &message)
{
    if (!message.contains(QLatin1String("unused parameter")))
        return QString();
    return unusedParameterPattern().match(message).captured(1);
}

#ifndef CXTEXTSEARCHPATTERN_H
#define CXTEXTSEARCHPATTERN_H

#include "cxtextsearchoptions.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

// A search's text and options as a matcher inside the editor, which finds what the search
// tools find (CXTextSearchCommand), so that a replacement changes what the search listed.
// It works on the bytes of a line as the tools do: one byte is one character, case is
// ignored for ASCII letters only, and a word is made of ASCII letters, digits and "_".
// A regular expression is read in the common syntax of the tools' extended expressions;
// a text with line ends is one pattern per line.
class CXTextSearchPattern
{
public:
    CXTextSearchPattern(const QByteArray &text, const CXTextSearchOptions &options);

    bool isValid() const;
    QString errorString() const;

    bool matches(const QByteArray &line) const;
    // Replaces every match in line and returns how many there were. In a regular
    // expression's replacement, $1 or ${1} stand for a group, ${name} for a named one,
    // and $$ for "$"; a literal text's replacement is taken as it is.
    int replaceAll(QByteArray &line, const QByteArray &replacement) const;
    // Whether every group the replacement names exists; error says which does not.
    bool checkReplacement(const QByteArray &replacement, QString *error) const;

private:
    QString expandedReplacement(const QRegularExpressionMatch &match,
                                const QString &replacement) const;

    QRegularExpression expression;
    bool regularExpression = false;
};

#endif // CXTEXTSEARCHPATTERN_H

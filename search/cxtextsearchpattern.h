#ifndef CXTEXTSEARCHPATTERN_H
#define CXTEXTSEARCHPATTERN_H

#include "cxtextsearchoptions.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

// A search's text and options as a matcher inside the editor, which finds what the search
// tools find (CXTextSearchCommand), so that a replacement changes what the search listed.
// It reads a line as UTF-8 text as the tools do: case is ignored for every letter, a word
// is made of letters, digits and "_" of any script, and a line that is not UTF-8 text
// (bytes that are no character, or lone surrogates in a QString) matches nothing. A
// regular expression is read in the common syntax of the tools' extended expressions; a
// text with line ends is one pattern per line.
class CXTextSearchPattern
{
public:
    CXTextSearchPattern(const QByteArray &text, const CXTextSearchOptions &options);

    bool isValid() const;
    QString errorString() const;

    bool matches(const QByteArray &line) const;
    bool matches(QStringView line) const;
    // Replaces every match in line and returns how many there were. In a regular
    // expression's replacement, $1 or ${1} stand for a group, ${name} for a named one,
    // and $$ for "$"; a literal text's replacement is taken as it is.
    int replaceAll(QByteArray &line, const QByteArray &replacement) const;
    int replaceAll(QString &line, const QString &replacement) const;
    // Whether every group the replacement names exists; error says which does not.
    bool checkReplacement(const QByteArray &replacement, QString *error) const;

private:
    QString expandedReplacement(const QRegularExpressionMatch &match,
                                const QString &replacement) const;

    QRegularExpression expression;
    bool regularExpression = false;
};

#endif // CXTEXTSEARCHPATTERN_H

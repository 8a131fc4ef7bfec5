#ifndef CXTEXTRANGE_H
#define CXTEXTRANGE_H

#include <QString>

// A stretch of text in a document. Lines are one-based; columns are one-based and counted
// in UTF-16 code units, which are QString's characters (so column c is index c - 1 of the
// line's QString, also on a line that holds accented letters or emoji). The end is the
// position just past the last character; an empty range marks a position.
struct CXTextRange
{
    int startLine = 0;
    int startColumn = 0;
    int endLine = 0;
    int endColumn = 0;

    bool isValid() const
    {
        return startLine > 0 && startColumn > 0 && endLine > 0 && endColumn > 0 &&
               (endLine > startLine || (endLine == startLine && endColumn >= startColumn));
    }
    bool operator==(const CXTextRange &other) const
    {
        return startLine == other.startLine && startColumn == other.startColumn &&
               endLine == other.endLine && endColumn == other.endColumn;
    }
    bool operator!=(const CXTextRange &other) const { return !(*this == other); }
};

// Replaces the text of a range with newText.
struct CXTextEdit
{
    CXTextRange range;
    QString newText;

    bool operator==(const CXTextEdit &other) const
    {
        return range == other.range && newText == other.newText;
    }
};

#endif // CXTEXTRANGE_H

#ifndef CXTEXTSEARCHOPTIONS_H
#define CXTEXTSEARCHOPTIONS_H

// How a search in files reads its text. All off: the text is found literally, in any case,
// also inside longer words.
struct CXTextSearchOptions
{
    bool caseSensitive = false;
    // The match must not have a letter, a digit or "_" right before or after it.
    bool wholeWord = false;
    // The text is a regular expression in the search tool's extended syntax.
    bool regularExpression = false;

    bool operator==(const CXTextSearchOptions &other) const
    {
        return caseSensitive == other.caseSensitive && wholeWord == other.wholeWord &&
               regularExpression == other.regularExpression;
    }
    bool operator!=(const CXTextSearchOptions &other) const { return !(*this == other); }
};

// The program that searches: ripgrep when it is on the PATH, grep otherwise, or one of
// them by choice. Both give the same records for the same search.
enum class CXTextSearchTool { Automatic, Ripgrep, Grep };

#endif // CXTEXTSEARCHOPTIONS_H

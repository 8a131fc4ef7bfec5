#ifndef CXFUZZYMATCHER_H
#define CXFUZZYMATCHER_H

#include <QString>
#include <QStringList>
#include <optional>

// Matches what the user typed against file paths as a subsequence, ignoring case, and
// ranks the matches: letters in a row rank above scattered ones, letters at the start of a
// word (after '/', '_', '-', '.', a blank, or a capital after a small letter) above others,
// runs that reach the end of a word (a whole path part) above runs that stop inside one, and
// matches in the file name above matches in its folders.
class CXFuzzyMatcher
{
public:
    // The match's score (higher is better), or nothing when pattern is no subsequence.
    static std::optional<int> score(const QString &pattern, const QString &candidate);
    // The best at most limit candidates, best first; an empty pattern keeps the order.
    static QStringList rank(const QString &pattern, const QStringList &candidates, int limit);
};

#endif // CXFUZZYMATCHER_H

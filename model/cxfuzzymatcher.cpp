#include "cxfuzzymatcher.h"

#include <algorithm>
#include <vector>

namespace {
bool separatesWords(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('_') || c == QLatin1Char('-') ||
           c == QLatin1Char('.') || c == QLatin1Char(' ');
}

bool startsWord(const QString &text, int at)
{
    if (at == 0)
        return true;
    const QChar before = text.at(at - 1);
    return separatesWords(before) || (text.at(at).isUpper() && before.isLower());
}

bool endsWord(const QString &text, int at)
{
    if (at + 1 >= text.size())
        return true;
    const QChar after = text.at(at + 1);
    return separatesWords(after) || (after.isUpper() && text.at(at).isLower());
}

// The best score of matching pattern[from..] in candidate[at..], found by a small dynamic
// programme over (pattern index, candidate index); paths are short, so this stays cheap.
int bestScore(const QString &pattern, const QString &candidate, const QString &lowerCandidate,
              int fileNameStart)
{
    const int m = pattern.size();
    const int n = candidate.size();
    constexpr int none = -1000000;
    // score[j]: best score with pattern[0..i] matched and pattern[i] at candidate[j].
    std::vector<int> previous(static_cast<size_t>(n), none);
    std::vector<int> current(static_cast<size_t>(n), none);
    // fromWordStart[j]: the run of letters in a row that ends at j began at a word start.
    std::vector<char> previousFromWordStart(static_cast<size_t>(n), 0);
    std::vector<char> currentFromWordStart(static_cast<size_t>(n), 0);
    for (int i = 0; i < m; ++i) {
        const QChar wanted = pattern.at(i);
        int bestBefore = none; // best of previous[0..j-2]
        for (int j = 0; j < n; ++j) {
            const auto at = static_cast<size_t>(j);
            if (i > 0 && j >= 2)
                bestBefore = std::max(bestBefore, previous[at - 2]);
            current[at] = none;
            if (lowerCandidate.at(j) != wanted)
                continue;
            const bool wordStart = startsWord(candidate, j);
            int gain = 10;
            if (wordStart)
                gain += 25;
            if (j >= fileNameStart)
                gain += 15;
            if (candidate.at(j) == wanted)
                gain += 1; // the same case as typed
            int best = none;
            bool fromWordStart = wordStart;
            if (i == 0) {
                // A first letter early in the file name is better than a late one.
                const int distance = j >= fileNameStart ? j - fileNameStart : 20;
                best = gain - std::min(distance, 20) / 2;
            } else {
                if (bestBefore != none)
                    best = bestBefore + gain;
                if (j >= 1 && previous[at - 1] != none) {
                    // In a row; a run that covers a whole word or path part (node in
                    // node/node.h) says more than one that stops inside it (nodebuilder.h).
                    const bool wholePart = previousFromWordStart[at - 1] && endsWord(candidate, j);
                    const int inRow = previous[at - 1] + gain + 40 + (wholePart ? 45 : 0);
                    if (inRow >= best) {
                        best = inRow;
                        fromWordStart = previousFromWordStart[at - 1] != 0;
                    }
                }
            }
            current[at] = best;
            currentFromWordStart[at] = fromWordStart ? 1 : 0;
        }
        std::swap(previousFromWordStart, currentFromWordStart);
        std::swap(previous, current);
    }
    int result = none;
    for (const int value : previous)
        result = std::max(result, value);
    return result;
}
} // namespace

std::optional<int> CXFuzzyMatcher::score(const QString &pattern, const QString &candidate)
{
    const QString wanted = pattern.toLower();
    if (wanted.isEmpty())
        return 0;
    const QString lower = candidate.toLower();
    // A quick subsequence test first: most candidates fail it.
    int at = 0;
    for (const QChar c : wanted) {
        at = lower.indexOf(c, at);
        if (at < 0)
            return std::nullopt;
        // Step past the letter just used, so that "aa" needs two of them in the candidate.
        ++at;
    }
    // Without a slash lastIndexOf() gives -1, so the file name starts at 0 and covers the whole
    // candidate.
    const int fileNameStart = candidate.lastIndexOf(QLatin1Char('/')) + 1;
    const int value = bestScore(wanted, candidate, lower, fileNameStart);
    // Among equals, the shorter path.
    return value * 8 - std::min(int(candidate.size()), 200) / 4;
}

QStringList CXFuzzyMatcher::rank(const QString &pattern, const QStringList &candidates, int limit)
{
    if (pattern.isEmpty())
        return candidates.mid(0, limit);
    struct Scored
    {
        int score;
        int index;
    };
    std::vector<Scored> scored;
    for (int index = 0; index < candidates.size(); ++index) {
        if (const std::optional<int> value = score(pattern, candidates.at(index)))
            scored.push_back({*value, index});
    }
    // Equal scores fall back to the path text, which keeps the order independent of how the sort
    // moves equal elements.
    auto better = [&](const Scored &a, const Scored &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return candidates.at(a.index) < candidates.at(b.index);
    };
    // A negative limit counts as 0 here, and a limit beyond the matches is cut to their number,
    // which keeps the partial_sort range valid.
    const size_t count = std::min(scored.size(), static_cast<size_t>(std::max(limit, 0)));
    std::partial_sort(scored.begin(), scored.begin() + static_cast<long>(count), scored.end(),
                      better);
    QStringList result;
    result.reserve(static_cast<int>(count));
    for (size_t i = 0; i < count; ++i)
        result << candidates.at(scored[i].index);
    return result;
}

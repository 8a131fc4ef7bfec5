/*
 * Walks the text once and gathers the current word until an unquoted blank or the end closes it.
 * Pieces that touch join into one word, quoted or not: a'b c'"d" gives the single word "ab cd". An
 * open quote or a last backslash gives no list at all, not the words so far.
 */
#include "cxshellwords.h"

#include <QCoreApplication>

namespace {
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r');
}

// The characters a backslash escapes inside double quotes; before any other it stays.
bool escapableInDoubleQuotes(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('$') ||
           c == QLatin1Char('`') || c == QLatin1Char('\n');
}

std::optional<QStringList> failure(QString *error, const char *reason)
{
    if (error)
        *error = QCoreApplication::translate("CXShellWords", reason);
    return std::nullopt;
}
} // namespace

std::optional<QStringList> CXShellWords::split(const QString &text, QString *error)
{
    QStringList words;
    QString word;
    // A quoted empty string is a word too, so "started" is kept apart from the text.
    bool started = false;
    const int size = text.size();
    for (int at = 0; at < size; ++at) {
        const QChar c = text.at(at);
        if (isBlank(c)) {
            // In a run of blanks only the first one finds a started word, so no empty words arise.
            if (started)
                words << word;
            word.clear();
            started = false;
        } else if (c == QLatin1Char('\'')) {
            const int end = text.indexOf(QLatin1Char('\''), at + 1);
            if (end < 0)
                return failure(error, "a single quote is not closed");
            word += text.mid(at + 1, end - at - 1);
            started = true;
            // Stands on the closing quote; the loop's own step moves past it.
            at = end;
        } else if (c == QLatin1Char('"')) {
            started = true;
            for (++at;; ++at) {
                if (at >= size)
                    return failure(error, "a double quote is not closed");
                const QChar inner = text.at(at);
                if (inner == QLatin1Char('"'))
                    break;
                // Before any other character the backslash is kept: "\d" stays two characters.
                if (inner == QLatin1Char('\\') && at + 1 < size &&
                    escapableInDoubleQuotes(text.at(at + 1))) {
                    ++at;
                    // A backslash before a line end joins the lines.
                    if (text.at(at) != QLatin1Char('\n'))
                        word += text.at(at);
                } else {
                    word += inner;
                }
            }
        } else if (c == QLatin1Char('\\')) {
            if (at + 1 >= size)
                return failure(error, "the text ends in a backslash");
            ++at;
            // An escaped line end adds nothing and starts no word, so between blanks it leaves no
            // empty one.
            if (text.at(at) != QLatin1Char('\n')) {
                word += text.at(at);
                started = true;
            }
        } else {
            word += c;
            started = true;
        }
    }
    if (started)
        words << word;
    return words;
}

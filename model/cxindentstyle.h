#ifndef CXINDENTSTYLE_H
#define CXINDENTSTYLE_H

#include <QString>
#include <optional>

// How a file is indented: one level is a tab or a number of spaces, and a tab is shown as
// so many columns.
//
// A file follows its project's settings: an .editorconfig that has something to say about
// it, else the nearest .clang-format (or _clang-format), as clang-format itself finds it.
// Without either, the file's own text tells; a file with no indented line gets four spaces
// a level, as most C++ code has. A tab is drawn three columns wide unless the settings say
// otherwise.
struct CXIndentStyle
{
    enum class Source { Default, EditorConfig, ClangFormat, Text };

    bool usesTabs = false;
    // Columns of one level.
    int indentWidth = 4;
    // Columns of a tab character.
    int tabWidth = 3;
    Source source = Source::Default;

    // The columns of the level after the one columns reach, and of the level before (the
    // level below columns that sit on one, else the one they pass), never below 0.
    int levelAbove(int columns) const;
    int levelBelow(int columns) const;
    // The columns taken by leading whitespace, tabs at tabWidth.
    int columnsOf(const QString &whitespace) const;
    // Leading whitespace of the given columns, in this style.
    QString whitespaceFor(int columns) const;

    // The style of the file at filePath whose text is text.
    static CXIndentStyle forFile(const QString &filePath, const QString &text);

    // The parts, for the tests and for callers that know which applies.
    static std::optional<CXIndentStyle> fromEditorConfig(const QString &filePath);
    static std::optional<CXIndentStyle> fromClangFormat(const QString &filePath);
    static std::optional<CXIndentStyle> fromText(const QString &text);
    // Whether an .editorconfig section's glob takes the path, relative to the folder of the
    // .editorconfig.
    static bool editorConfigGlobMatches(const QString &glob, const QString &relativePath);

    bool operator==(const CXIndentStyle &other) const
    {
        return usesTabs == other.usesTabs && indentWidth == other.indentWidth &&
               tabWidth == other.tabWidth;
    }
};

#endif // CXINDENTSTYLE_H

#ifndef CXCOMPLETIONITEM_H
#define CXCOMPLETIONITEM_H

#include "cxtextrange.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVector>
#include <optional>

// One proposal of a completion list: what is shown (kind, label, detail) and what choosing
// it does to the text.
struct CXCompletionItem
{
    // The values are the language server protocol's CompletionItemKind.
    enum class Kind {
        None = 0,
        Text = 1,
        Method = 2,
        Function = 3,
        Constructor = 4,
        Field = 5,
        Variable = 6,
        Class = 7,
        Interface = 8,
        Module = 9,
        Property = 10,
        Unit = 11,
        Value = 12,
        Enum = 13,
        Keyword = 14,
        Snippet = 15,
        Color = 16,
        File = 17,
        Reference = 18,
        Folder = 19,
        EnumMember = 20,
        Constant = 21,
        Struct = 22,
        Event = 23,
        Operator = 24,
        TypeParameter = 25
    };

    Kind kind = Kind::None;
    QString label;
    QString detail;
    // What the typed prefix is matched against; the label when empty.
    QString filterText;
    // The order of the list; the label when empty.
    QString sortText;
    // Inserted at the cursor, replacing the word before it, when there is no text edit;
    // the label when empty.
    QString insertText;
    // The main change, on the line of the cursor; its range ends at the cursor as the list
    // was asked for, and stretches to wherever the cursor is when the item is chosen.
    std::optional<CXTextEdit> textEdit;
    // Changes elsewhere (an #include the item needs), applied together with the main one.
    QVector<CXTextEdit> additionalTextEdits;

    // A short lower-case word for the kind ("method", "field"); empty for None.
    static QString kindName(Kind kind);
    QString effectiveFilterText() const { return filterText.isEmpty() ? label : filterText; }
    QString effectiveInsertText() const { return insertText.isEmpty() ? label : insertText; }
};

Q_DECLARE_METATYPE(CXCompletionItem)

#endif // CXCOMPLETIONITEM_H

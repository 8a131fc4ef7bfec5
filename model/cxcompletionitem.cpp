/*
 * Turns a completion item's kind into the word that describes it, through one switch that reads no
 * member of the item. A kind without a word gives an empty string, so a caller can test the result
 * with isEmpty().
 */
#include "cxcompletionitem.h"

QString CXCompletionItem::kindName(Kind kind)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new Kind that still lacks its word.
    switch (kind) {
    case Kind::None:
        return QString();
    case Kind::Text:
        return QStringLiteral("text");
    case Kind::Method:
        return QStringLiteral("method");
    case Kind::Function:
        return QStringLiteral("function");
    case Kind::Constructor:
        return QStringLiteral("constructor");
    case Kind::Field:
        return QStringLiteral("field");
    case Kind::Variable:
        return QStringLiteral("variable");
    case Kind::Class:
        return QStringLiteral("class");
    case Kind::Interface:
        return QStringLiteral("interface");
    case Kind::Module:
        return QStringLiteral("module");
    case Kind::Property:
        return QStringLiteral("property");
    case Kind::Unit:
        return QStringLiteral("unit");
    case Kind::Value:
        return QStringLiteral("value");
    case Kind::Enum:
        return QStringLiteral("enum");
    case Kind::Keyword:
        return QStringLiteral("keyword");
    case Kind::Snippet:
        return QStringLiteral("snippet");
    case Kind::Color:
        return QStringLiteral("color");
    case Kind::File:
        return QStringLiteral("file");
    case Kind::Reference:
        return QStringLiteral("reference");
    case Kind::Folder:
        return QStringLiteral("folder");
    case Kind::EnumMember:
        // The word differs from the enumerator's name here, so the name cannot be derived from the
        // word or the reverse.
        return QStringLiteral("enumerator");
    case Kind::Constant:
        return QStringLiteral("constant");
    case Kind::Struct:
        return QStringLiteral("struct");
    case Kind::Event:
        return QStringLiteral("event");
    case Kind::Operator:
        return QStringLiteral("operator");
    case Kind::TypeParameter:
        return QStringLiteral("type parameter");
    }
    // Reached when the number is none of the enumerators, for example 26 cast to Kind.
    return QString();
}

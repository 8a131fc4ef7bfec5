#ifndef CXTOOLLINEPARSER_H
#define CXTOOLLINEPARSER_H

#include "cxlocation.h"

#include <QString>
#include <QStringView>
#include <optional>

// One line of a tool's output read for the place it points at.
struct CXToolLine
{
    enum class Kind {
        // Compiler messages: "path:line:column: severity: text".
        Error,
        Warning,
        Note,
        FatalError,
        // Another one-word severity: clang's remark, an analyser's style or portability.
        Remark,
        // Lines that only point somewhere.
        Context,         // "path:line:column: text", as GCC's "   required from here"
        IncludedFrom,    // a line of an include chain
        FileLine,        // "path:line: text": make's form, and a tool's without columns
        FailedAssertion, // "prog: path:line: function: Assertion `x' failed."
        SanitizerFrame,  // "    #3 0x55d0c1a2b3c4 in f(int) /src/a.cpp:12:5"
        DebuggerFrame,   // lldb's "frame #1: 0x… prog`main at /src/a.cpp:30:5"
    };

    Kind kind = Kind::Context;
    // The path as the line writes it, the line and the column (0: none).
    CXLocation location;
    // A compiler message's text after its severity. Otherwise what the line says besides
    // the place: make's message, the assertion's function and expression, the frame's
    // function (lldb's as "module`function(arguments)"); empty for an include chain.
    QString text;

    bool isCompilerMessage() const { return kind <= Kind::Remark; }
};

// Reads lines of compiler, make, sanitizer, assert() and lldb output. One reading serves
// the output pane's links, the diagnostics list and the debugger's frames, so that they
// all agree on what a line points at.
class CXToolLineParser
{
public:
    CXToolLineParser() = delete;

    // What line points at; empty when it points nowhere (a line of a known form whose
    // place is no place, such as line 0, points nowhere too).
    static std::optional<CXToolLine> read(QStringView line);
    // An lldb frame line, with or without source information (without, its location is
    // invalid); empty when line is no frame line or its place does not read, as with a
    // number beyond 32 bits.
    static std::optional<CXToolLine> readDebuggerFrame(QStringView line);
};

#endif // CXTOOLLINEPARSER_H

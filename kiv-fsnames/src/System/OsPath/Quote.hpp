// Module System.OsPath.Quote: the quoter records of the path literals osp and pstr, whose
// validity is checked while the program that uses them compiles.
#pragma once

#include "System/OsPath/Quote.data.hpp"
#include "rts/rts.hpp"

namespace System::OsPath::Quote {

/*
 * Note [Path literals]
 * ~~~~~~~~~~~~~~~~~~~~
 * A literal is a QuasiQuoter record of four quoters, each applied to the literal's text (a
 * character list) and giving a compile-time computation Q (Control.Monad.Catch.Quote: QFailure
 * of a message, or QValue).  The expression and pattern quoters
 *
 *   1. encode the text strictly (UTF-8 for osp and the POSIX pstr, UTF-16LE for the Windows
 *      pstr); a character the encoding cannot carry gives QFailure of the encoding failure's
 *      text (showEncodingException);
 *   2. test the encoded path (osp: System.OsPath.isValid; POSIX pstr: not empty and no unit 0;
 *      Windows pstr: System.OsPath.Windows.Internal.isValid); an invalid path gives QFailure of
 *      "filepath not valid: " and the path's textual form (a POSIX path: the short byte
 *      string's; a Windows path: its units read as characters, shown as a string);
 *   3. give the code of the literal, modelled here by what it evaluates to: the expression
 *      quoter the path itself, the pattern quoter the view function (==) path, which a scrutinee
 *      matches when it gives True.
 *
 * The type and declaration quoters fail whatever the text, with "illegal QuasiQuote (allowed as
 * expression or pattern only, used as a type)" and "... used as a declaration)".
 *
 * C++ callers have the same literals checked by their own compiler: "C:\\x"_pstr and "a/b"_osp
 * (System/OsPath/Internal/Literal.hpp) do not compile when the text is refused.
 */

/// The quoters of a record: quoteExp, quotePat, quoteType, quoteDec.
rts::Ref quoteExp(rts::Ref q);
rts::Ref quotePat(rts::Ref q);
rts::Ref quoteType(rts::Ref q);
rts::Ref quoteDec(rts::Ref q);
extern const rts::Ref quoteExp_closure, quotePat_closure, quoteType_closure, quoteDec_closure;

}  // namespace System::OsPath::Quote

namespace System::OsPath::Internal {
/// osp: literals of OsPath, under this build's (POSIX) rules.
extern const rts::StaticObj<4> osp_closure;
extern const rts::Ref osp;
}  // namespace System::OsPath::Internal

namespace System::OsPath::Posix {
/// pstr: literals of PosixPath.
extern const rts::StaticObj<4> pstr_closure;
extern const rts::Ref pstr;
}  // namespace System::OsPath::Posix

namespace System::OsPath::Windows {
/// pstr: literals of WindowsPath.
extern const rts::StaticObj<4> pstr_closure;
extern const rts::Ref pstr;
}  // namespace System::OsPath::Windows

// Module Kiv.TypeLits.Experimental: operations on singleton characters and symbols.
#pragma once

#include "Kiv/TypeLits/Experimental.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::TypeLits::Experimental {

/*
 * A singleton character (SChar) is its boxed Char at run time, a singleton symbol (SSymbol) its
 * String and a singleton natural (SNat) its Natural.  The evidence an operation takes first, for
 * a fact about the types, is never looked at.
 *
 *   consSSymbol(C# 'a', "bc")  ==>  "abc";   sNatToSChar(ev, NS 65)  ==>  C# 'A'
 */

/// appendSSymbol a b: a ++ b (kiv-base's list append: the cells of a, then b itself).
rts::Ref appendSSymbol(rts::Ref a, rts::Ref b);
/// consSSymbol c s: one list cell of c and s; evaluates neither.
rts::Ref consSSymbol(rts::Ref c, rts::Ref s);
/// sCharToSNat c: the code point of c, a Natural.
rts::Ref sCharToSNat(rts::Ref c);
/// sNatToSChar evidence n: the character of code point n.  A natural above 0x10FFFF, however
/// large, raises kiv-base's invalid-character error naming it.
rts::Ref sNatToSChar(rts::Ref evidence, rts::Ref n);

extern const rts::Ref appendSSymbol_closure, consSSymbol_closure, sCharToSNat_closure,
    sNatToSChar_closure;

}  // namespace Kiv::TypeLits::Experimental

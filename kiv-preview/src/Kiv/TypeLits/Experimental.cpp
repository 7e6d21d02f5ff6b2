// Module Kiv.TypeLits.Experimental.
#include "Kiv/TypeLits/Experimental.hpp"

#include "Kiv/Internal/CharCode.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Num/Natural.hpp"
#include "Kiv/Types.hpp"

namespace Kiv::TypeLits::Experimental {

using rts::Ref;
namespace Natural = ::Kiv::Num::Natural;

Ref appendSSymbol(Ref a, Ref b) { return ::Kiv::Internal::List::op_plus_plus(a, b); }

Ref consSSymbol(Ref c, Ref s) { return ::Kiv::Types::op_colon(c, s); }

Ref sCharToSNat(Ref c) {
  uint64_t code = ::Kiv::Types::unbox_char(c);
  return ::Kiv::Num::Integer::integerToNaturalThrow(::Kiv::Num::Integer::IS(int64_t(code)));
}

Ref sNatToSChar(Ref, Ref n) {
  // A natural of 2^64 or more is no character code either: it is named whole, not reduced modulo
  // 2^64 first (which would turn 2^64 + 65 into 'A').
  n = rts::eval(n);
  if (n.tag() != Natural::NS_con) ::Kiv::Internal::CharCode::raise_invalid_character_natural(n);
  uint64_t code = rts::raw_field(n.obj(), Natural::NS_slot[0]);
  if (code > ::Kiv::Internal::CharCode::kMaxCharCode)
    ::Kiv::Internal::CharCode::raise_invalid_character_natural(n);
  return ::Kiv::Internal::Show::char_box(code);
}

constinit const Ref appendSSymbol_closure = RTS_FUN(appendSSymbol);
constinit const Ref consSSymbol_closure = RTS_FUN(consSSymbol);
constinit const Ref sCharToSNat_closure = RTS_FUN(sCharToSNat);
constinit const Ref sNatToSChar_closure = RTS_FUN(sNatToSChar);

}  // namespace Kiv::TypeLits::Experimental

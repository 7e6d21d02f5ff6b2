// Module Kiv.Internal.Num: the records of the number classes Num, Real and Integral.
#pragma once

#include "Kiv/Internal/Num.data.hpp"
#include "Kiv/Internal/Record.hpp"

namespace Kiv::Internal::Num {

/*
 *   C:Num       [+][-][*][negate][abs][signum][fromInteger]
 *   C:Real      [Num][Ord][toRational]
 *   C:Integral  [Real][Enum][quot][rem][div][mod][quotRem][divMod][toInteger]
 *
 * Integer and Rational are the big-number library's; they are only named here.
 */
rts::Ref op_plus(rts::Ref num);
rts::Ref op_minus(rts::Ref num);
rts::Ref op_star(rts::Ref num);
rts::Ref negate(rts::Ref num);
rts::Ref abs(rts::Ref num);
rts::Ref signum(rts::Ref num);
rts::Ref fromInteger(rts::Ref num);
rts::Ref S_p1Real(rts::Ref real);
rts::Ref S_p2Real(rts::Ref real);
rts::Ref toRational(rts::Ref real);
rts::Ref S_p1Integral(rts::Ref integral);
rts::Ref S_p2Integral(rts::Ref integral);
rts::Ref quot(rts::Ref integral);
rts::Ref rem(rts::Ref integral);
rts::Ref div(rts::Ref integral);
rts::Ref mod(rts::Ref integral);
rts::Ref quotRem(rts::Ref integral);
rts::Ref divMod(rts::Ref integral);
rts::Ref toInteger(rts::Ref integral);

}  // namespace Kiv::Internal::Num

namespace Kiv::Internal::Num {

/*
 * Records of Int, Word and Integer.  Int and Word arithmetic wraps around; quot, rem, div and mod
 * (and the pairs) raise division by zero for the divisor 0, and Int's quot and div raise overflow
 * for minBound by -1.  fromInteger takes the value modulo 2^64.  There is no ratio type, so
 * toRational raises an error call.  Integral reaches Num and Ord through Real, and Enum directly.
 */
extern const rts::Ref Num_Int, Num_Word, Num_Integer;
extern const rts::Ref Real_Int, Real_Word, Real_Integer;
extern const rts::Ref Integral_Int, Integral_Word, Integral_Integer;

}  // namespace Kiv::Internal::Num

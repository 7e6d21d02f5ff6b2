// Module Kiv.Internal.Num: selectors of the number classes.
#include "Kiv/Internal/Num.hpp"

namespace Kiv::Internal::Num {

// The number is the field's position in its class's record as laid out in Num.hpp; the count
// restarts at 0 for each class, so S_p1Real, S_p1Integral and op_plus all take field 0.
KIV_SELECTOR(op_plus, 0);
KIV_SELECTOR(op_minus, 1);
KIV_SELECTOR(op_star, 2);
KIV_SELECTOR(negate, 3);
KIV_SELECTOR(abs, 4);
KIV_SELECTOR(signum, 5);
KIV_SELECTOR(fromInteger, 6);
KIV_SELECTOR(S_p1Real, 0);
KIV_SELECTOR(S_p2Real, 1);
KIV_SELECTOR(toRational, 2);
KIV_SELECTOR(S_p1Integral, 0);
KIV_SELECTOR(S_p2Integral, 1);
KIV_SELECTOR(quot, 2);
KIV_SELECTOR(rem, 3);
KIV_SELECTOR(div, 4);
KIV_SELECTOR(mod, 5);
KIV_SELECTOR(quotRem, 6);
KIV_SELECTOR(divMod, 7);
KIV_SELECTOR(toInteger, 8);

}  // namespace Kiv::Internal::Num

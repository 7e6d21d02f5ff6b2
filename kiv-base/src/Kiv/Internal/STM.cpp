// Module Kiv.Internal.STM: the instances of transactions.
#include "Kiv/Internal/STM.hpp"

namespace Kiv::Internal::STM {

using namespace Kiv::Internal::Base;

// Every field is an IO operation, so transactions are sequenced exactly as IO actions are. Only
// the record objects are distinct from IO's.
KIV_STATIC_RECORD(Functor_STM, C_Functor, 2, KIV_F(Functor_IO_fmap),
                  KIV_F(Functor_IO_op_lt_dollar));
KIV_STATIC_RECORD(Applicative_STM, C_Applicative, 6, KIV_R(Functor_STM), KIV_F(Applicative_IO_pure),
                  KIV_F(Applicative_IO_op_lt_star_gt), KIV_F(Applicative_IO_liftA2),
                  KIV_F(Applicative_IO_op_star_gt), KIV_F(Applicative_IO_op_lt_star));
KIV_STATIC_RECORD(Monad_STM, C_Monad, 4, KIV_R(Applicative_STM), KIV_F(Monad_IO_op_gt_gt_eq),
                  KIV_F(Applicative_IO_op_star_gt), KIV_F(Applicative_IO_pure));

}  // namespace Kiv::Internal::STM

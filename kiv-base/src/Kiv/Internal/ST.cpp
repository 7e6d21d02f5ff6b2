// Module Kiv.Internal.ST: runST and the instances of strict state threads.
#include "Kiv/Internal/ST.hpp"

namespace Kiv::Internal::ST {

using namespace Kiv::Internal::Base;

// The strict runST adds no machinery of its own: it passes the action straight to run_action from
// Base, so the thread runs there on the calling thread.
rts::Ref runST(rts::Ref action) { return run_action(action); }
constinit const rts::Ref runST_closure = RTS_FUN(runST);

// The ST records are filled with the IO operations unchanged, since an ST action has the same form
// as an IO action. Only the record objects themselves are new.
KIV_STATIC_RECORD(Functor_ST, C_Functor, 2, KIV_F(Functor_IO_fmap), KIV_F(Functor_IO_op_lt_dollar));
KIV_STATIC_RECORD(Applicative_ST, C_Applicative, 6, KIV_R(Functor_ST), KIV_F(Applicative_IO_pure),
                  KIV_F(Applicative_IO_op_lt_star_gt), KIV_F(Applicative_IO_liftA2),
                  KIV_F(Applicative_IO_op_star_gt), KIV_F(Applicative_IO_op_lt_star));
KIV_STATIC_RECORD(Monad_ST, C_Monad, 4, KIV_R(Applicative_ST), KIV_F(Monad_IO_op_gt_gt_eq),
                  KIV_F(Applicative_IO_op_star_gt), KIV_F(Applicative_IO_pure));

}  // namespace Kiv::Internal::ST

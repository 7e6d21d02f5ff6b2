// Module Kiv.Internal.Base: Maybe, Either, NonEmpty, and the classes of computations (Functor,
// Applicative, Monad, Alternative, MonadPlus, MonadFail) and of combinations (Semigroup, Monoid),
// with their instances for Maybe, Either e, lists and IO.
#pragma once

#include "Kiv/Internal/Base.data.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::Base {

/*
 * Class records, superclass records first (Base.data):
 *
 *   C:Functor      [fmap][<$]
 *   C:Applicative  [Functor][pure][<*>][liftA2][*>][<*]
 *   C:Monad        [Applicative][>>=][>>][return]
 *   C:Alternative  [Applicative][empty][<|>][some][many]
 *   C:MonadPlus    [Alternative][Monad][mzero][mplus]
 *   C:MonadFail    [Monad][fail]
 *   C:Semigroup    [<>][sconcat][stimes]      stimes takes the multiplier's Integral record first
 *   C:Monoid       [Semigroup][mempty][mappend][mconcat]
 *
 * An IO action is a function of the world token (rts::World); the IO instances run the actions
 * they are given in order and suspend what they compute from the results (fmap f m gives f r
 * unevaluated), as the pure instances do.
 */

// Selectors: evaluate the record and return the field, evaluated.
rts::Ref fmap(rts::Ref functor);
rts::Ref op_lt_dollar(rts::Ref functor);
rts::Ref S_p1Applicative(rts::Ref applicative);
rts::Ref pure(rts::Ref applicative);
rts::Ref op_lt_star_gt(rts::Ref applicative);
rts::Ref liftA2(rts::Ref applicative);
rts::Ref op_star_gt(rts::Ref applicative);
rts::Ref op_lt_star(rts::Ref applicative);
rts::Ref S_p1Monad(rts::Ref monad);
rts::Ref op_gt_gt_eq(rts::Ref monad);
rts::Ref op_gt_gt(rts::Ref monad);
rts::Ref return_(rts::Ref monad);
rts::Ref S_p1Alternative(rts::Ref alternative);
rts::Ref empty(rts::Ref alternative);
rts::Ref op_lt_bar_gt(rts::Ref alternative);
rts::Ref some(rts::Ref alternative);
rts::Ref many(rts::Ref alternative);
rts::Ref S_p1MonadPlus(rts::Ref monad_plus);
rts::Ref S_p2MonadPlus(rts::Ref monad_plus);
rts::Ref mzero(rts::Ref monad_plus);
rts::Ref mplus(rts::Ref monad_plus);
rts::Ref S_p1MonadFail(rts::Ref monad_fail);
rts::Ref fail(rts::Ref monad_fail);
rts::Ref op_lt_gt(rts::Ref semigroup);
rts::Ref sconcat(rts::Ref semigroup);
rts::Ref stimes(rts::Ref semigroup);
rts::Ref S_p1Monoid(rts::Ref monoid);
rts::Ref mempty(rts::Ref monoid);
rts::Ref mappend(rts::Ref monoid);
rts::Ref mconcat(rts::Ref monoid);

/// Functor default <$: fmap of the function that always gives x.
rts::Ref Functor_default_op_lt_dollar(rts::Ref functor, rts::Ref x, rts::Ref t);

/// Semigroup default stimes (semigroup record, Integral record of n, n, x): n copies of x joined
/// with <>, by repeated doubling, so about twice log2 n appends; each append is suspended until
/// the result is demanded.  n <= 0 raises "stimes: positive multiplier expected" without a call
/// stack.  The literals 0, 1 and 2 are made with toEnum of the Integral record's Enum record.
rts::Ref Semigroup_default_stimes(rts::Ref semigroup, rts::Ref integral, rts::Ref n, rts::Ref x);
extern const rts::Ref Semigroup_default_stimes_closure;

// Instances (static records; the objects of the IO ones are named for records built on them).
extern const rts::StaticObj<2> Functor_IO_closure;
extern const rts::StaticObj<6> Applicative_IO_closure;
extern const rts::StaticObj<4> Monad_IO_closure;
extern const rts::StaticObj<2> Functor_Maybe_closure, Functor_List_closure;
extern const rts::StaticObj<4> Monad_Maybe_closure, Monad_Either_closure, Monad_List_closure;
extern const rts::Ref Functor_IO, Applicative_IO, Monad_IO;
extern const rts::Ref Functor_Maybe, Applicative_Maybe, Monad_Maybe, Alternative_Maybe,
    MonadPlus_Maybe, MonadFail_Maybe;
extern const rts::Ref Functor_Either, Applicative_Either, Monad_Either;
extern const rts::Ref Functor_List, Applicative_List, Monad_List, Alternative_List, MonadPlus_List,
    MonadFail_List, Semigroup_List, Monoid_List;

/// Runs an IO or ST action.  Chains of >> and >>= of the IO and ST records (partial applications
/// of their exported operations) are followed in a loop, so an action that ends in the rest of a
/// long sequence (mapM_ over a million elements, a loop that calls itself last) runs in constant
/// native stack; every other action is run by rts::run_io.
rts::Ref run_action(rts::Ref action);

// The IO operations, also used by the records of strict state threads (same representation).
rts::Ref Functor_IO_fmap(rts::Ref f, rts::Ref m, rts::World);
rts::Ref Functor_IO_op_lt_dollar(rts::Ref x, rts::Ref m, rts::World);
rts::Ref Applicative_IO_pure(rts::Ref x, rts::World);
rts::Ref Applicative_IO_op_lt_star_gt(rts::Ref mf, rts::Ref mx, rts::World);
rts::Ref Applicative_IO_liftA2(rts::Ref f, rts::Ref ma, rts::Ref mb, rts::World);
rts::Ref Applicative_IO_op_star_gt(rts::Ref ma, rts::Ref mb, rts::World);
rts::Ref Applicative_IO_op_lt_star(rts::Ref ma, rts::Ref mb, rts::World);
rts::Ref Monad_IO_op_gt_gt_eq(rts::Ref m, rts::Ref k, rts::World);
extern const rts::Ref Functor_IO_fmap_closure, Functor_IO_op_lt_dollar_closure,
    Applicative_IO_pure_closure, Applicative_IO_op_lt_star_gt_closure,
    Applicative_IO_liftA2_closure, Applicative_IO_op_star_gt_closure,
    Applicative_IO_op_lt_star_closure, Monad_IO_op_gt_gt_eq_closure;

}  // namespace Kiv::Internal::Base

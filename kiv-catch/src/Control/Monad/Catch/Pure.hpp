// Module Control.Monad.Catch.Pure: CatchT, which gives any computation type throwing and catching
// of exceptions as values, and its instances.
#pragma once

#include "Control/Monad/Catch.hpp"
#include "Control/Monad/Catch/Pure.data.hpp"
#include "rts/rts.hpp"

namespace Control::Monad::Catch::Pure {

/*
 * A CatchT computation over m is its inner m computation, whose result is Left of a SomeException
 * (it ended by that exception) or Right of its value; CatchT, runCatchT and mapCatchT allocate
 * nothing.  Every operation runs its computations through m's >>= and return alone, and a Left
 * goes through every step unchanged, as the very value:
 *
 *   x >>= k          a Left of x ends it; k runs on Right's value
 *   throwM d e       return (Left (toException e)), converted when demanded
 *   catch d x h      a Left whose exception d accepts goes to h; any other outcome is given back
 *   <|>, mplus       the second runs when the first gives any Left, whose exception is dropped
 *   empty, mzero     Left of a user error with an empty description, one shared value
 *   fail msg         Left of the user error of msg; m's own failure is never used
 *   many v           the values of v's runs up to its first Left, whose exception is dropped
 *   generalBracket   acquire's Left: nothing else runs.  release runs after use's Left (with
 *                    ExitCaseException) or Right (ExitCaseSuccess); release's Left wins, else a use
 *                    Left is given again as a new SomeException with an empty context
 *   mask f           f id: nothing is masked
 *
 * Exceptions raised by other means (by m, by evaluating a value) pass through all of them.  The
 * call stacks the class operations take are ignored.  mfix's fixed value, demanded when the outcome
 * is a Left, raises "empty mfix argument".  Foldable sees the Right values inside m's structure
 * and skips the Left ones; Traversable keeps the Left ones in their places.
 */

/// CatchT, runCatchT: the computation itself.  runCatch: the outcome of a CatchT over Identity.
rts::Ref CatchT(rts::Ref inner);
rts::Ref runCatchT(rts::Ref x);
rts::Ref runCatch(rts::Ref x);
/// mapCatchT f x: f applied to the inner computation of x.
rts::Ref mapCatchT(rts::Ref f, rts::Ref x);
extern const rts::Ref CatchT_closure, runCatchT_closure, runCatch_closure, mapCatchT_closure;

// Instances, built on request from m's records (the class of each argument is in its name).
rts::Ref Functor_CatchT(rts::Ref monad);
rts::Ref Applicative_CatchT(rts::Ref monad);
rts::Ref Monad_CatchT(rts::Ref monad);
rts::Ref MonadFail_CatchT(rts::Ref monad);
rts::Ref MonadFix_CatchT(rts::Ref monad_fix);
rts::Ref Foldable_CatchT(rts::Ref foldable);
rts::Ref Traversable_CatchT(rts::Ref monad, rts::Ref traversable);
rts::Ref Alternative_CatchT(rts::Ref monad);
rts::Ref MonadPlus_CatchT(rts::Ref monad);
rts::Ref MonadIO_CatchT(rts::Ref monad_io);
rts::Ref MonadState_CatchT(rts::Ref monad_state);
rts::Ref MonadReader_CatchT(rts::Ref monad_reader);
rts::Ref MonadWriter_CatchT(rts::Ref monad_writer);
rts::Ref MonadRWS_CatchT(rts::Ref monad_rws);
rts::Ref MonadThrow_CatchT(rts::Ref monad);
rts::Ref MonadCatch_CatchT(rts::Ref monad);
rts::Ref MonadMask_CatchT(rts::Ref monad);
/// MonadTrans CatchT: lift m gives Right of m's value.
extern const rts::Ref MonadTrans_CatchT;

extern const rts::Ref Functor_CatchT_closure, Applicative_CatchT_closure, Monad_CatchT_closure,
    MonadFail_CatchT_closure, MonadFix_CatchT_closure, Foldable_CatchT_closure,
    Traversable_CatchT_closure, Alternative_CatchT_closure, MonadPlus_CatchT_closure,
    MonadIO_CatchT_closure, MonadState_CatchT_closure, MonadReader_CatchT_closure,
    MonadWriter_CatchT_closure, MonadRWS_CatchT_closure, MonadThrow_CatchT_closure,
    MonadCatch_CatchT_closure, MonadMask_CatchT_closure;

}  // namespace Control::Monad::Catch::Pure

// Module Control.Monad.Catch, continued: the instances of the three classes for the transformers
// of Kiv.Internal.Trans, each built on request from the record of the same class for the inner
// computation type m (and, for the writer families, the Monoid record of the output).
#pragma once

#include "rts/rts.hpp"

namespace Control::Monad::Catch {

/*
 * Note [Transformer instances]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * Every operation pushes its own site ("throwM", "catch", "mask", "uninterruptibleMask",
 * "generalBracket", named for m's operation it calls) on the received stack and calls m's record:
 *
 *   throwM   m's throwM, lifted (StateT: then return (x, s); WriterT: (x, mempty); ...)
 *   catch    m's catch on the unwrapped computation; ReaderT's and RWST's handler sees the same
 *            environment, StateT's and RWST's the state the protected computation started from;
 *            the output of a failed WriterT or RWST computation is lost
 *   mask     m's mask, the restore function lifted through the environment and state
 *
 * generalBracket runs m's generalBracket on unwrapped steps; what release is given:
 *
 *               on success                          on exception or abort
 *   ReaderT     the same environment                the same environment
 *   StateT      the state use left                  the state acquire left
 *   WriterT     output acquire <> use <> release    acquire <> release (use's is lost)
 *   RWST        both of the above
 *   MaybeT      acquire's Nothing: neither use nor release runs, the result is Nothing; use's
 *               Nothing: release gets ExitCaseAbort and the result is Nothing
 *   ExceptT     acquire's Left: neither runs, that Left is the result; use's Left: release gets
 *               ExitCaseAbort; release's Left wins over use's
 *
 * The final state and output are release's.  Both namesakes of StateT, WriterT and RWST evaluate
 * every pair and triple in the bracket; elsewhere the lazy ones keep theirs unevaluated.  ContT
 * only throws.
 */

rts::Ref MonadThrow_IdentityT(rts::Ref throw_m);
rts::Ref MonadCatch_IdentityT(rts::Ref catch_m);
rts::Ref MonadMask_IdentityT(rts::Ref mask_m);
rts::Ref MonadThrow_ReaderT(rts::Ref throw_m);
rts::Ref MonadCatch_ReaderT(rts::Ref catch_m);
rts::Ref MonadMask_ReaderT(rts::Ref mask_m);
rts::Ref MonadThrow_StateT_Lazy(rts::Ref throw_m);
rts::Ref MonadCatch_StateT_Lazy(rts::Ref catch_m);
rts::Ref MonadMask_StateT_Lazy(rts::Ref mask_m);
rts::Ref MonadThrow_StateT_Strict(rts::Ref throw_m);
rts::Ref MonadCatch_StateT_Strict(rts::Ref catch_m);
rts::Ref MonadMask_StateT_Strict(rts::Ref mask_m);
rts::Ref MonadThrow_WriterT_Lazy(rts::Ref throw_m, rts::Ref monoid);
rts::Ref MonadCatch_WriterT_Lazy(rts::Ref catch_m, rts::Ref monoid);
rts::Ref MonadMask_WriterT_Lazy(rts::Ref mask_m, rts::Ref monoid);
rts::Ref MonadThrow_WriterT_Strict(rts::Ref throw_m, rts::Ref monoid);
rts::Ref MonadCatch_WriterT_Strict(rts::Ref catch_m, rts::Ref monoid);
rts::Ref MonadMask_WriterT_Strict(rts::Ref mask_m, rts::Ref monoid);
rts::Ref MonadThrow_RWST_Lazy(rts::Ref throw_m, rts::Ref monoid);
rts::Ref MonadCatch_RWST_Lazy(rts::Ref catch_m, rts::Ref monoid);
rts::Ref MonadMask_RWST_Lazy(rts::Ref mask_m, rts::Ref monoid);
rts::Ref MonadThrow_RWST_Strict(rts::Ref throw_m, rts::Ref monoid);
rts::Ref MonadCatch_RWST_Strict(rts::Ref catch_m, rts::Ref monoid);
rts::Ref MonadMask_RWST_Strict(rts::Ref mask_m, rts::Ref monoid);
rts::Ref MonadThrow_MaybeT(rts::Ref throw_m);
rts::Ref MonadCatch_MaybeT(rts::Ref catch_m);
rts::Ref MonadMask_MaybeT(rts::Ref mask_m);
rts::Ref MonadThrow_ExceptT(rts::Ref throw_m);
rts::Ref MonadCatch_ExceptT(rts::Ref catch_m);
rts::Ref MonadMask_ExceptT(rts::Ref mask_m);
rts::Ref MonadThrow_ContT(rts::Ref throw_m);

extern const rts::Ref MonadThrow_IdentityT_closure, MonadCatch_IdentityT_closure,
    MonadMask_IdentityT_closure, MonadThrow_ReaderT_closure, MonadCatch_ReaderT_closure,
    MonadMask_ReaderT_closure, MonadThrow_StateT_Lazy_closure, MonadCatch_StateT_Lazy_closure,
    MonadMask_StateT_Lazy_closure, MonadThrow_StateT_Strict_closure,
    MonadCatch_StateT_Strict_closure, MonadMask_StateT_Strict_closure,
    MonadThrow_WriterT_Lazy_closure, MonadCatch_WriterT_Lazy_closure,
    MonadMask_WriterT_Lazy_closure, MonadThrow_WriterT_Strict_closure,
    MonadCatch_WriterT_Strict_closure, MonadMask_WriterT_Strict_closure,
    MonadThrow_RWST_Lazy_closure, MonadCatch_RWST_Lazy_closure, MonadMask_RWST_Lazy_closure,
    MonadThrow_RWST_Strict_closure, MonadCatch_RWST_Strict_closure, MonadMask_RWST_Strict_closure,
    MonadThrow_MaybeT_closure, MonadCatch_MaybeT_closure, MonadMask_MaybeT_closure,
    MonadThrow_ExceptT_closure, MonadCatch_ExceptT_closure, MonadMask_ExceptT_closure,
    MonadThrow_ContT_closure;

}  // namespace Control::Monad::Catch

// Module Control.Monad.Catch: raising, catching and masking exceptions and running brackets in any
// computation type that has an instance of the three classes; the instances for IO, ST, STM,
// Either SomeException, Maybe, lists and Q; the combinators written once over the classes.
#pragma once

#include "Control/Monad/Catch.data.hpp"
#include "Control/Monad/Catch/Quote.hpp"
#include "Control/Monad/Catch/Transformers.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "rts/rts.hpp"

namespace Control::Monad::Catch {

/*
 * Note [Class records]
 * ~~~~~~~~~~~~~~~~~~~~
 *   C:MonadThrow  [Monad m][throwM]
 *   C:MonadCatch  [MonadThrow m][catch]
 *   C:MonadMask   [MonadCatch m][mask][uninterruptibleMask][generalBracket]
 *
 *   throwM               cs d x                       raises x (Exception record d)
 *   catch                cs d act h                   act, or h e for an exception e that d accepts
 *   mask, uninterrupt.   cs body                      body restore
 *   generalBracket       cs acquire release use       (b, c): use's result, release's result
 *
 * Every operation takes the caller's call stack cs first.  An operation that calls another one at
 * one of this module's call sites passes cs with the site's entry pushed, suspended until the
 * callee demands it, or cs itself when it is frozen.  The combinators below call the operations
 * with cs frozen (once, twice or three times, as each says), so nothing inside them adds entries;
 * the ones that raise again on their own push their "throwM" site onto the stack they received.
 */

// ---- Accessors: evaluate the record and return the field, evaluated ----------------------------

rts::Ref S_p1MonadThrow(rts::Ref record);  // the Monad record
rts::Ref throwM(rts::Ref record);
rts::Ref S_p1MonadCatch(rts::Ref record);  // the MonadThrow record
rts::Ref catch_(rts::Ref record);
rts::Ref S_p1MonadMask(rts::Ref record);  // the MonadCatch record
rts::Ref mask(rts::Ref record);
rts::Ref uninterruptibleMask(rts::Ref record);
rts::Ref generalBracket(rts::Ref record);
extern const rts::Ref S_p1MonadThrow_closure, throwM_closure, S_p1MonadCatch_closure, catch_closure,
    S_p1MonadMask_closure, mask_closure, uninterruptibleMask_closure, generalBracket_closure;

// ---- ExitCase and Handler -----------------------------------------------------------------------

/// Show (ExitCase b) from the Show record of b: "ExitCaseSuccess 5", "(ExitCaseSuccess (-5))" at
/// precedence 11, "ExitCaseException " and the text of the exception held, "ExitCaseAbort".
rts::Ref Show_ExitCase(rts::Ref show_b);
extern const rts::Ref Show_ExitCase_closure;

/// Functor (Handler m) from the Monad record of m: fmap and <$ change the handler's result, never
/// which exceptions it accepts.
rts::Ref Functor_Handler(rts::Ref monad);
extern const rts::Ref Functor_Handler_closure;

// ---- Call sites ---------------------------------------------------------------------------------

/// The label ("throwIO") and source location of the call of throwIO in MonadThrow IO's throwM;
/// other libraries make them the top entry of their own static call stacks.
extern const rts::Ref throwIOSiteName, throwIOSiteLoc;

// ---- Instances ----------------------------------------------------------------------------------

/*
 * Note [IO masking]
 * ~~~~~~~~~~~~~~~~~
 * States as getMaskingState# numbers them: 0 unmasked, 1 masked uninterruptibly, 2 masked
 * interruptibly.  restore always runs its action in the state found on entry.
 *
 *   found   mask: body runs in        uninterruptibleMask: body runs in
 *   0       2                         1
 *   1       1                         1
 *   2       2                         1
 *
 * generalBracket: acquire, the release of either path and the rethrow run masked (2 when entered
 * unmasked, else the state found); use runs under restore.  When use raises se, release gets
 * ExitCaseException se and se is raised again with the entries "throwM" and "throwIO" pushed on
 * cs; an exception of that release replaces se.  When use returns b, release gets ExitCaseSuccess
 * b and the result is (b, c).  When use leaves by a C++ exception (not a language exception:
 * std::invalid_argument from a toolkit reader, std::bad_alloc), release gets ExitCaseAbort, still
 * masked, and the C++ exception leaves unchanged; this is the only case of ExitCaseAbort.
 */
extern const rts::StaticObj<2> MonadThrow_IO_closure, MonadCatch_IO_closure;
extern const rts::StaticObj<4> MonadMask_IO_closure;
extern const rts::Ref MonadThrow_IO, MonadCatch_IO, MonadMask_IO;
rts::Ref MonadThrow_IO_throwM(rts::Ref cs, rts::Ref d, rts::Ref x, rts::World);
rts::Ref MonadCatch_IO_catch(rts::Ref cs, rts::Ref d, rts::Ref act, rts::Ref h, rts::World);
rts::Ref MonadMask_IO_mask(rts::Ref cs, rts::Ref body, rts::World);
rts::Ref MonadMask_IO_uninterruptibleMask(rts::Ref cs, rts::Ref body, rts::World);
rts::Ref MonadMask_IO_generalBracket(rts::Ref cs, rts::Ref acquire, rts::Ref release, rts::Ref use,
                                     rts::World);

/// MonadThrow (ST s): throwIO with the call stack pushed, raised when the step runs.
extern const rts::Ref MonadThrow_ST;
rts::Ref MonadThrow_ST_throwM(rts::Ref cs, rts::Ref d, rts::Ref x, rts::World);

/// MonadThrow STM: raises the exception (converted when demanded) when the step runs.  MonadCatch
/// STM: catchSTM# with a handler that takes what d accepts; the failed branch's writes are undone.
/// The call stack is ignored.
extern const rts::Ref MonadThrow_STM, MonadCatch_STM;
rts::Ref MonadThrow_STM_throwM(rts::Ref cs, rts::Ref d, rts::Ref x, rts::World);
rts::Ref MonadCatch_STM_catch(rts::Ref cs, rts::Ref d, rts::Ref act, rts::Ref h, rts::World);

/// MonadThrow Maybe and MonadThrow []: Nothing and the empty list; the exception is lost.
extern const rts::Ref MonadThrow_Maybe, MonadThrow_List;

/// MonadThrow Q: the failure of Q whose message is the exception's show, computed when demanded.
extern const rts::Ref MonadThrow_Q;
rts::Ref MonadThrow_Q_throwM(rts::Ref cs, rts::Ref d, rts::Ref x);

/*
 * Either SomeException: exceptions are Left values.  throwM gives Left of the exception converted
 * (when demanded); catch evaluates the computation and hands a Left whose exception d accepts to
 * the handler, any other Left is given back as it is.  The bracket evaluates acquire, use and
 * release in order, nothing masked: release's Left wins over use's.  The call stack is ignored.
 */
extern const rts::StaticObj<2> MonadThrow_Either_SomeException_closure,
    MonadCatch_Either_SomeException_closure;
extern const rts::Ref MonadThrow_Either_SomeException, MonadCatch_Either_SomeException;
rts::Ref MonadThrow_Either_SomeException_throwM(rts::Ref cs, rts::Ref d, rts::Ref x);
rts::Ref MonadCatch_Either_SomeException_catch(rts::Ref cs, rts::Ref d, rts::Ref v, rts::Ref h);
/// mask and uninterruptibleMask of Either: the body applied to the identity.
rts::Ref MonadMask_Either_mask(rts::Ref cs, rts::Ref body);

/// The records of Either e built from the evidence that e is SomeException (evaluated by each
/// operation, which reads nothing from it).
rts::Ref MonadThrow_Either(rts::Ref evidence);
rts::Ref MonadCatch_Either(rts::Ref evidence);
rts::Ref MonadMask_Either(rts::Ref evidence);
extern const rts::Ref MonadThrow_Either_closure, MonadCatch_Either_closure,
    MonadMask_Either_closure;

// ---- Combinators --------------------------------------------------------------------------------
// cs first, then the class record, then the Exception record where the combinator is typed by one.
// The stack each passes to the class operation is written F1 (frozen once), F2, F3.

/// mask_, uninterruptibleMask_ (MonadMask): act masked, without a restore function.  F1.
rts::Ref mask_(rts::Ref cs, rts::Ref mask_rec, rts::Ref act);
rts::Ref uninterruptibleMask_(rts::Ref cs, rts::Ref mask_rec, rts::Ref act);

/// catchAll, catchIOError (MonadCatch): catch at SomeException / IOException, waiting for act and
/// h. F1.
rts::Ref catchAll(rts::Ref cs, rts::Ref catch_rec);
rts::Ref catchIOError(rts::Ref cs, rts::Ref catch_rec);

/// catchIf d p act h: h e when p e is True, else e raised again (throwM, site pushed on cs).  F1.
rts::Ref catchIf(rts::Ref cs, rts::Ref catch_rec, rts::Ref d, rts::Ref p, rts::Ref act, rts::Ref h);
/// handleIf d p h act: catchIf with cs frozen.  F2 to catch.
rts::Ref handleIf(rts::Ref cs, rts::Ref catch_rec, rts::Ref d, rts::Ref p, rts::Ref h,
                  rts::Ref act);
/// catchJust d sel act h: h b when sel e is Just b, else e raised again.  F1.
rts::Ref catchJust(rts::Ref cs, rts::Ref catch_rec, rts::Ref d, rts::Ref sel, rts::Ref act,
                   rts::Ref h);
/// handleJust d sel h act: catchJust with cs frozen.  F2 to catch.
rts::Ref handleJust(rts::Ref cs, rts::Ref catch_rec, rts::Ref d, rts::Ref sel, rts::Ref h,
                    rts::Ref act);
/// handle d: the function of h and act that catches.  F1.
rts::Ref handle(rts::Ref cs, rts::Ref catch_rec, rts::Ref d);
/// handleIOError, handleAll: functions of h and act catching IOException / every exception.  F2.
rts::Ref handleIOError(rts::Ref cs, rts::Ref catch_rec);
rts::Ref handleAll(rts::Ref cs, rts::Ref catch_rec);
/// try d act: Right of act's value, or Left of an exception d accepts.  F1.
rts::Ref try_(rts::Ref cs, rts::Ref catch_rec, rts::Ref d, rts::Ref act);
/// tryJust d sel act: Right of the value, Left b when sel e is Just b, else e raised again.  F1.
rts::Ref tryJust(rts::Ref cs, rts::Ref catch_rec, rts::Ref d, rts::Ref sel, rts::Ref act);
/// catches (Foldable record of the collection first): the first Handler whose type accepts the
/// exception handles it; when none does, it is raised again.  F1.
rts::Ref catches(rts::Ref cs, rts::Ref foldable, rts::Ref catch_rec, rts::Ref act,
                 rts::Ref handlers);
/// onException act what: when act raises, what and then the exception again.  F2.
rts::Ref onException(rts::Ref cs, rts::Ref catch_rec, rts::Ref act, rts::Ref what);
/// bracket acquire release use: use's value; release runs on every exit.  F1.
rts::Ref bracket(rts::Ref cs, rts::Ref mask_rec, rts::Ref acquire, rts::Ref release, rts::Ref use);
/// bracket_ before after thing: bracket ignoring the resource.  F2 to generalBracket.
rts::Ref bracket_(rts::Ref cs, rts::Ref mask_rec, rts::Ref before, rts::Ref after, rts::Ref thing);
/// finally act fin.  F3 to generalBracket.
rts::Ref finally(rts::Ref cs, rts::Ref mask_rec, rts::Ref act, rts::Ref fin);
/// bracketOnError acquire release use: release runs only on an exception or an abort.  F1.
rts::Ref bracketOnError(rts::Ref cs, rts::Ref mask_rec, rts::Ref acquire, rts::Ref release,
                        rts::Ref use);
/// onError act h: h runs only when act ends by an exception or an abort.  F2 to generalBracket.
rts::Ref onError(rts::Ref cs, rts::Ref mask_rec, rts::Ref act, rts::Ref h);

extern const rts::Ref mask__closure, uninterruptibleMask__closure, catchAll_closure,
    catchIOError_closure, catchIf_closure, handleIf_closure, catchJust_closure, handleJust_closure,
    handle_closure, handleIOError_closure, handleAll_closure, try_closure, tryJust_closure,
    catches_closure, onException_closure, bracket_closure, bracket__closure, finally_closure,
    bracketOnError_closure, onError_closure;

}  // namespace Control::Monad::Catch

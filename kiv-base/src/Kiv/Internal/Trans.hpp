// Module Kiv.Internal.Trans: computation types built on an inner computation type (reader, state,
// writer, reader-writer-state, optional result, failure, continuation), their Monad records, the
// lifting of inner computations, and the classes that reach into them (MonadTrans, MonadIO,
// MonadFix, MonadState, MonadReader, MonadWriter, MonadRWS).
#pragma once

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/Trans.data.hpp"
#include "Kiv/Tuple.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::Trans {

/*
 * Representations.  None of these types has an object of its own: a computation is the inner value
 * below, built and taken apart directly.  M is the Monad record of the inner type m, W the Monoid
 * record of the output.
 *
 *   Identity a            a itself
 *   IdentityT m a         an m computation of a
 *   ReaderT r m a         a function of the environment r to an m computation of a
 *   StateT s m a          a function of the state s to an m computation of (a, s')
 *   WriterT w m a         an m computation of (a, w)
 *   RWST r w s m a        a function of r and s to an m computation of (a, s', w)
 *   MaybeT m a            an m computation of Maybe a; Nothing is the failure
 *   ExceptT e m a         an m computation of Either e a; Left is the failure
 *   ContT r m a           a function of the continuation (a to an m computation of r) to an m
 *                         computation of r
 *
 * Lazy and strict namesakes.  The lazy StateT, WriterT and RWST take apart the pair (triple) an
 * inner step gives only when a component is demanded (selector thunks); the strict ones evaluate it
 * as soon as the step has run.  Everything else is the same.
 *
 * Monad records: Functor and Applicative come from >>= and return (fmap f m = m >>= return . f,
 * mf <*> mx = mf >>= \f -> mx >>= return . f, ...), each operation built once per record.  The
 * records are built on request from the inner records, Monoid first where there is one; IdentityT's
 * record is M itself, Identity's and ContT's are one shared record each.
 *
 * Class records:
 *   C:MonadTrans   [lift]                              lift takes the inner Monad record first
 *   C:MonadIO      [Monad][liftIO]
 *   C:MonadFix     [Monad][mfix]
 *   C:MonadState   [Monad][get][put][state]
 *   C:MonadReader  [Monad][ask][local][reader]
 *   C:MonadWriter  [Monoid][Monad][writer][tell][listen][pass]
 *   C:MonadRWS     [Monoid][MonadReader][MonadWriter][MonadState]
 */

// ---- Selectors: evaluate the record and return the field, evaluated ----------------------------

rts::Ref lift(rts::Ref monad_trans);
rts::Ref S_p1MonadIO(rts::Ref monad_io);
rts::Ref liftIO(rts::Ref monad_io);
rts::Ref S_p1MonadFix(rts::Ref monad_fix);
rts::Ref mfix(rts::Ref monad_fix);
rts::Ref S_p1MonadState(rts::Ref monad_state);
rts::Ref get(rts::Ref monad_state);
rts::Ref put(rts::Ref monad_state);
rts::Ref state(rts::Ref monad_state);
rts::Ref S_p1MonadReader(rts::Ref monad_reader);
rts::Ref ask(rts::Ref monad_reader);
rts::Ref local(rts::Ref monad_reader);
rts::Ref reader(rts::Ref monad_reader);
rts::Ref S_p1MonadWriter(rts::Ref monad_writer);  // the Monoid record
rts::Ref S_p2MonadWriter(rts::Ref monad_writer);  // the Monad record
rts::Ref writer(rts::Ref monad_writer);
rts::Ref tell(rts::Ref monad_writer);
rts::Ref listen(rts::Ref monad_writer);
rts::Ref pass(rts::Ref monad_writer);
rts::Ref S_p1MonadRWS(rts::Ref monad_rws);  // the Monoid record
rts::Ref S_p2MonadRWS(rts::Ref monad_rws);  // MonadReader
rts::Ref S_p3MonadRWS(rts::Ref monad_rws);  // MonadWriter
rts::Ref S_p4MonadRWS(rts::Ref monad_rws);  // MonadState

// ---- Monad records ------------------------------------------------------------------------------

/// The Monad record (with its Functor and Applicative) of the computations whose >>= and return
/// are the function values `bind` and `ret`.
rts::Ref monad_of(rts::Ref bind, rts::Ref ret);

/// Identity: >>= applies the continuation to the value, return is the identity.
extern const rts::Ref Monad_Identity;
/// IdentityT over m: the Monad record of m itself.
rts::Ref Monad_IdentityT(rts::Ref monad);
rts::Ref Monad_ReaderT(rts::Ref monad);
rts::Ref Monad_StateT_Lazy(rts::Ref monad);
rts::Ref Monad_StateT_Strict(rts::Ref monad);
rts::Ref Monad_WriterT_Lazy(rts::Ref monoid, rts::Ref monad);
rts::Ref Monad_WriterT_Strict(rts::Ref monoid, rts::Ref monad);
rts::Ref Monad_RWST_Lazy(rts::Ref monoid, rts::Ref monad);
rts::Ref Monad_RWST_Strict(rts::Ref monoid, rts::Ref monad);
rts::Ref Monad_MaybeT(rts::Ref monad);
rts::Ref Monad_ExceptT(rts::Ref monad);
/// ContT: needs nothing of m; one shared record.
extern const rts::Ref Monad_ContT;

// ---- Lifting ------------------------------------------------------------------------------------

/*
 * lift M m for each transformer: IdentityT m itself; ReaderT the function that ignores the
 * environment and gives m; StateT the function of s giving m >>= \a -> return (a, s); WriterT
 * m >>= \a -> return (a, mempty); RWST the function of r and s giving m >>= \a -> return
 * (a, s, mempty); MaybeT m >>= return . Just; ExceptT m >>= return . Right; ContT the function of
 * k giving m >>= k.  The writer families' records are built from the Monoid record.
 */
extern const rts::Ref MonadTrans_IdentityT, MonadTrans_ReaderT, MonadTrans_StateT_Lazy,
    MonadTrans_StateT_Strict, MonadTrans_MaybeT, MonadTrans_ExceptT, MonadTrans_ContT;
rts::Ref MonadTrans_WriterT_Lazy(rts::Ref monoid);
rts::Ref MonadTrans_WriterT_Strict(rts::Ref monoid);
rts::Ref MonadTrans_RWST_Lazy(rts::Ref monoid);
rts::Ref MonadTrans_RWST_Strict(rts::Ref monoid);

/// liftCatch of the state modules: given an inner catch (a function of the protected computation
/// and the handler), the StateT computation of v with handler h: at state s, catch (v s)
/// (\e -> h e s); the handler starts from the state the protected computation started from.
rts::Ref liftCatch_StateT_Lazy(rts::Ref catch_op, rts::Ref v, rts::Ref h);
rts::Ref liftCatch_StateT_Strict(rts::Ref catch_op, rts::Ref v, rts::Ref h);
extern const rts::Ref liftCatch_StateT_Lazy_closure, liftCatch_StateT_Strict_closure;

// ---- Instances of the classes -------------------------------------------------------------------

/// MonadIO IO: liftIO is the identity.
extern const rts::Ref MonadIO_IO;
/// MonadFix Identity: mfix f is the value v = f v (a value that demands itself is a loop).
extern const rts::Ref MonadFix_Identity;

}  // namespace Kiv::Internal::Trans

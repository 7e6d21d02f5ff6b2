// The primitive operations the run-time layer serves: exceptions and masking, threads,
// synchronising variables, transactions, waiting, weak and stable pointers, sparks and the smaller
// services.
#pragma once

#include <cstdint>
#include <tuple>

#include "rts/layout.hpp"
#include "rts/object.hpp"

namespace rts::prim {

/*
 * Each operation is named after the primitive operation it serves (docs/NAMING.md: `takeMVar#` is
 * takeMVar_h) and takes its arguments in the primitive's order, raw ones as C++ scalars; an action
 * takes the world token last and returns its results without it, several as a std::tuple.  Actions
 * passed in (`io`) are functions of the world token; transactions (`stm`) likewise.
 *
 * Objects made here are unlifted: their references carry tag 0 and are never evaluated.  Where a
 * result has no value (the second result of a failed try), it is the null reference.
 */
using Int = int64_t;
using StablePtr = Word;  // a raw word; 0 is no stable pointer

// ---- Exceptions and masking ---------------------------------------------------------------------
// catch#: runs io; on a language exception runs handler(exception, world) masked (interruptibly
// unless masked harder); a queued asynchronous exception is taken once unmasked again.
Ref catch_h(Ref io, Ref handler, World);
[[noreturn]] Ref raise_h(Ref exception);
[[noreturn]] Ref raiseIO_h(Ref exception, World);
[[noreturn]] Ref raiseUnderflow_h(World);
[[noreturn]] Ref raiseOverflow_h(World);
[[noreturn]] Ref raiseDivZero_h(World);
// Run io in the masking state named, then restore the state found; unmasking (on entry to
// unmaskAsyncExceptions#, or on leaving a mask for the unmasked state) takes queued exceptions.
Ref maskAsyncExceptions_h(Ref io, World);
Ref maskUninterruptible_h(Ref io, World);
Ref unmaskAsyncExceptions_h(Ref io, World);
// 0 unmasked, 1 masked uninterruptibly, 2 masked interruptibly.
Int getMaskingState_h(World);

// ---- Delimited continuations --------------------------------------------------------------------
// Prompt tags and prompts work; capturing a continuation (control0#) raises an exception that says
// it is not available (no part of a native C++ stack can be captured and resumed soundly).
Ref newPromptTag_h(World);
Ref prompt_h(Ref tag, Ref io, World);
Ref control0_h(Ref tag, Ref f, World);

// ---- Transactional memory (rts/stm.cpp) ---------------------------------------------------------
Ref atomically_h(Ref stm, World);
[[noreturn]] Ref retry_h(World);
Ref catchRetry_h(Ref first, Ref alternative, World);
Ref catchSTM_h(Ref stm, Ref handler, World);
Ref newTVar_h(Ref value, World);
Ref readTVar_h(Ref tvar, World);
Ref readTVarIO_h(Ref tvar, World);
void writeTVar_h(Ref tvar, Ref value, World);

// ---- Synchronising variables and I/O ports (rts/mvar.cpp) ---------------------------------------
Ref newMVar_h(World);
Ref takeMVar_h(Ref mvar, World);
std::tuple<Int, Ref> tryTakeMVar_h(Ref mvar, World);
void putMVar_h(Ref mvar, Ref value, World);
Int tryPutMVar_h(Ref mvar, Ref value, World);
Ref readMVar_h(Ref mvar, World);
std::tuple<Int, Ref> tryReadMVar_h(Ref mvar, World);
Int isEmptyMVar_h(Ref mvar, World);
// An I/O port is written once: readIOPort# waits for the value and empties the port again,
// writeIOPort# gives 1, or 0 when the port holds a value already.
Ref newIOPort_h(World);
Ref readIOPort_h(Ref port, World);
Int writeIOPort_h(Ref port, Ref value, World);

// ---- Waiting ------------------------------------------------------------------------------------
void delay_h(Int microseconds, World);
void waitRead_h(Int fd, World);
void waitWrite_h(Int fd, World);

// ---- Threads ------------------------------------------------------------------------------------
Ref fork_h(Ref io, World);
Ref forkOn_h(Int capability, Ref io, World);
void killThread_h(Ref thread, Ref exception, World);
void labelThread_h(Ref thread, Ref label, World);
// (1, label) or (0, null).
std::tuple<Int, Ref> threadLabel_h(Ref thread, World);
// (status, capability, locked): the status is the why-blocked code of a live thread (0 running),
// kThreadFinished or kThreadDied (rts/thread.hpp) of an ended one.
std::tuple<Int, Int, Int> threadStatus_h(Ref thread, World);
void yield_h(World);
Int isCurrentThreadBound_h(World);
void noDuplicate_h(World);
Ref listThreads_h(World);

// ---- Weak pointers (rts/weak.cpp) ---------------------------------------------------------------
Ref mkWeak_h(Ref key, Ref value, Ref finalizer, World);
Ref mkWeakNoFinalizer_h(Ref key, Ref value, World);
// Adds the C finaliser fptr(ptr), or fptr(eptr, ptr) when flag is 1; 0 if the weak pointer is dead.
Int addCFinalizerToWeak_h(Addr fptr, Addr ptr, Int flag, Addr eptr, Ref weak, World);
// (1, value) while the key lives, else (0, null).
std::tuple<Int, Ref> deRefWeak_h(Ref weak, World);
// Kills the weak pointer and runs its C finalisers; (1, the finaliser) to run, or (0, null).
std::tuple<Int, Ref> finalizeWeak_h(Ref weak, World);

// ---- Stable pointers and names (rts/stable.cpp, rts/stable_name.cpp) ----------------------------
StablePtr makeStablePtr_h(Ref value, World);
Ref deRefStablePtr_h(StablePtr p, World);
Ref makeStableName_h(Ref value, World);

// ---- Compact regions (rts/compact_prim.cpp; Note [Compact regions] in rts/compact.hpp) ----------
Ref compactNew_h(Word size, World);
void compactResize_h(Ref region, Word size, World);
Int compactContains_h(Ref region, Ref value, World);
Int compactContainsAny_h(Ref value, World);
std::tuple<Addr, Word> compactGetFirstBlock_h(Ref region, World);
std::tuple<Addr, Word> compactGetNextBlock_h(Ref region, Addr block, World);
Addr compactAllocateBlock_h(Word size, Addr previous, World);
std::tuple<Ref, Addr> compactFixupPointers_h(Addr first, Addr root, World);
Ref compactAdd_h(Ref region, Ref value, World);
Ref compactAddWithSharing_h(Ref region, Ref value, World);
Word compactSize_h(Ref region, World);

// ---- Sparks (rts/spark.cpp) ---------------------------------------------------------------------
std::tuple<Int, Ref> getSpark_h(World);
Int numSparks_h(World);

// ---- Keeping a value alive ----------------------------------------------------------------------
Ref keepAlive_h(Ref value, Ref io, World);

// ---- Heap objects of the interpreter: not available yet; each raises an exception that says so
// -----
Ref mkApUpd0_h(Ref bco);
Ref newBCO_h(Ref instrs, Ref literals, Ref ptrs, Int arity, Ref bitmap, World);
std::tuple<Int, Ref> getApStackVal_h(Ref ap_stack, Int offset);

// ---- The heap inspector's view of an object (rts/unpack.cpp, Note [Consistent copies])
// ----------- unpackClosure#: the start of the object's standard info record (its info pointer -
// 16), a fresh byte array holding a copy of its words, header first, and a fresh frozen array of
// its references in the inspector's order (rts/unpack.hpp).  closureSize#: its size in words.
// Neither evaluates the value.
std::tuple<Addr, Ref, Ref> unpackClosure_h(Ref value);
Int closureSize_h(Ref value);

// ---- Cost centres (plain build: there are none; rts/prof.hpp), tracing (writes nothing), allocation counter
// ------
Ref clearCCS_h(Ref io, World);
Int whereFrom_h(Ref value, Addr buffer, World);
void traceEvent_h(Addr message, World);
void traceMarker_h(Addr message, World);
void traceBinaryEvent_h(Addr message, Int length, World);
void setThreadAllocationCounter_h(int64_t value, World);

// ---- Stack snapshots (rts/snapshot.cpp, Note [Stack snapshots]) ---------------------------------
// A copy of the calling thread's, or of the given thread's, whole language stack: the topmost of
// fresh STACK objects, one per chunk, linked by their underflow frames.  Copying another thread's
// stack may wait, interruptibly, until that thread next polls.
Ref cloneMyStack_h(World);
Ref cloneThreadStack_h(Ref thread, World);

}  // namespace rts::prim

namespace rts {

// Raises the run-time layer's exception for an operation this build does not offer; its text is the
// message, a string literal ("the interpreter's heap objects are not available in this build").
[[noreturn]] void raise_unavailable(const char* message);

}  // namespace rts

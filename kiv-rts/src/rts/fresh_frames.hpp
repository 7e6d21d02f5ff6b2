// Entries of functions that consume a list, and of the actions that do: their frames are built
// over cleared stack memory.
#pragma once

#include <type_traits>

namespace rts {

/*
 * Note [Fresh frames]
 * ~~~~~~~~~~~~~~~~~~~
 * The frames a consumer keeps while it walks a list (its own, the entry it hands the list to, the
 * loop's) are built in stack memory that earlier calls of the program used.  A slot such a frame
 * never writes on the path it takes (an alignment pad, a spill slot of another branch, the unused
 * part of a buffer) still holds what was there: often the list's first object, which the program's
 * own calls had in their frames or saved registers just before (making the list, the loader's
 * first binding of the consumer's symbol).  Whether it does depends on the layout of the stack, so
 * the same program kept its whole list in one run and nothing in the next (Note [Streaming a list]
 * in rts/gc.hpp says why one such word keeps every cell produced since).
 *
 * So the entry of a consumer is a frameless stub: it clears `bytes` of the dead stack below its
 * caller and jumps to the consumer's body, whose frames down to the loop are then built over zeros.
 * The stub writes no register an argument may be in (only %r11 and %xmm15, which no call passes
 * anything in) and pushes nothing, so the body receives the call exactly as the stub did.  `bytes`
 * must cover the frames that stay live while the loop runs; the frames below the loop are the
 * loop's own business (it clears the dead stack as it walks: scrub_while_walking in rts/gc.hpp).
 * The streaming tests fill the stack below the caller with copies of the list's head before they
 * call each consumer, and fail when a frame is not covered.  The clearing costs a store per 16
 * bytes on every call (about 10 ns for the default 1 KiB).
 *
 * A consumer that gives an action (kiv-indexed's newListArray in strict ST or IO) walks its list
 * when the action runs, not when it is made, and the frames of a run begin with the action's own
 * entry: the generic call of a closure, which reads the captured values and calls the body.  That
 * entry's frame lies over whatever the calls that made the list and the action left there; in
 * newListArray's, an alignment pad never written held the list's first suspension in most runs of
 * the streaming tests.  So such an action is a rts::fresh_frames_closure (rts/fun.hpp), whose
 * entries are stubs of the same kind in front of the closure's own: every frame of a run, the
 * entry's included, is built over zeros.  The action keeps its list, since it may run again;
 * dropping it is the caller's part, who runs it as soon as it is made and keeps it in no
 * variable.  Its body hands its own parameter over to the loop as any consumer does.
 *
 * The caller's own frame and registers are out of reach: what the program holds in them when it
 * calls (a variable it no longer uses, a callee-saved register the compiler did not reuse) stays
 * there for the whole walk.  So the caller computes every other argument first and makes the list
 * last in time, in the call (Note [Calling a consumer] in rts/gc.hpp).
 *
 *   namespace { Ref total_(Ref xs) { rts::Handover list(xs); ... } }
 *   RTS_FRESH_FRAMES_ENTRY(Ref, total, (Ref), total_)   // defines Ref total(Ref)
 *   Ref fill = rts::fresh_frames_closure<fill_from>(xs);  // an action: Ref fill_from(Ref, World)
 */
#if defined(__CET__)
#define RTS_FRESH_FRAMES_ENDBR "endbr64\n\t"
#else
#define RTS_FRESH_FRAMES_ENDBR ""
#endif

/// The body of a fresh-frames stub: clears `bytes` (a positive multiple of 64) of the dead stack
/// below its caller and jumps to `target`, a function of the stub's own type (Note [Fresh frames]).
/// For a [[gnu::naked]] function, whose body it must be alone.
#define RTS_FRESH_FRAMES_STUB(bytes, target) \
  asm(RTS_FRESH_FRAMES_ENDBR                 \
      "lea -%c1(%%rsp), %%r11\n\t"           \
      "pxor %%xmm15, %%xmm15\n"              \
      "1:\n\t"                               \
      "movups %%xmm15, (%%r11)\n\t"          \
      "movups %%xmm15, 16(%%r11)\n\t"        \
      "movups %%xmm15, 32(%%r11)\n\t"        \
      "movups %%xmm15, 48(%%r11)\n\t"        \
      "add $64, %%r11\n\t"                   \
      "cmp %%rsp, %%r11\n\t"                 \
      "jb 1b\n\t"                            \
      "jmp %P0"                              \
      :                                      \
      : "i"(target), "i"(bytes))

/// Defines `result name params` (params: the parameter types in parentheses) as a stub that clears
/// `bytes` (a multiple of 64) of the dead stack below its caller and continues in `body`, a
/// function of the same type with internal linkage (Note [Fresh frames]).
#define RTS_FRESH_FRAMES_ENTRY_CLEARING(bytes, result, name, params, body)                        \
  static_assert(std::is_same_v<result(*) params, decltype(&(body))>,                              \
                "the body of a fresh-frames entry has the entry's type");                         \
  static_assert((bytes) > 0 && (bytes) % 64 == 0, "fresh frames are cleared 64 bytes at a time"); \
  [[gnu::naked]] result name params { RTS_FRESH_FRAMES_STUB(bytes, &(body)); }

/// The same, clearing the default of 1 KiB.
#define RTS_FRESH_FRAMES_ENTRY(result, name, params, body) \
  RTS_FRESH_FRAMES_ENTRY_CLEARING(1024, result, name, params, body)

}  // namespace rts

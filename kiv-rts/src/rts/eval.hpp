// Evaluation: suspended computations (thunks), their update, and constants computed on first use.
#pragma once

#include <tuple>

#include "rts/context.hpp"
#include "rts/exception.hpp"
#include "rts/gc.hpp"
#include "rts/layout.hpp"
#include "rts/object.hpp"

namespace rts {

/*
 * Note [Thunks]
 * ~~~~~~~~~~~~~
 * A thunk is [info][aux][payload].  Its info table is a ThunkInfoTable: the thunk's own record,
 * then at info + 24 its black-hole twin, a BLACKHOLE record.  The state of a thunk is its info
 * word:
 *
 *   info = the thunk's own     unevaluated; aux is 0
 *   info = the twin            being evaluated; aux is the owner's thread object (+8 once somebody
 *                              waits), or, for an instant, 0 or the value while it changes state
 *   info = IND / IND_STATIC    evaluated; aux is the value: tagged, or an untagged reference to an
 *                              unlifted object (an array, say)
 *   info = WHITEHOLE           for an instant, while an unlifted value is stored (below)
 *
 * Evaluating claims the thunk by compare-and-swap of the info word to the twin, stores the owner,
 * pushes an UPDATE frame and runs the code.  The code returns the value or, as a tail call, another
 * reference whose value is the value; the evaluator follows such chains in a loop, so a chain of
 * any length costs no native stack.  On success every thunk claimed on the way gets the value (aux
 * first, then the info word, with release order) and its payload references are cleared, so an
 * evaluated thunk keeps only its value alive.  On an exception every one of them is put back as it
 * was, so the next demand evaluates (and raises) again.  Another thread that meets a claimed thunk
 * waits for it; the owner meeting its own claimed thunk raises the non-termination exception.
 *
 * A waiter tells an owner from a value in aux by the tag: owners are untagged, values tagged.  An
 * unlifted value is untagged too, so it is stored the other way round: aux becomes 0, the info word
 * a WHITEHOLE (which evaluation waits out), aux the value, and the info word the indirection.  A
 * waiter that reads an untagged word looks at the info word again before it takes the word for an
 * owner; an indirection always holds its value.
 *
 * The payload stays intact while a thunk is claimed, which is what makes putting it back possible.
 *
 * A thunk made by once_thunk is not updated: it is neither claimed nor given its value, and every
 * demand runs its code again (two threads may run it at once).  Its twin's SRT word is kOnceThunk;
 * a twin of an updating thunk has 0 there.  Such a thunk keeps what it captured and nothing it
 * produced, which is what a list made and walked once wants (Note [Streaming a list] in gc.hpp).
 */
struct ThunkInfoTable {
  StdInfo std;
  Info info;  // entry: the code
  StdInfo twin_std;
  Info twin;
};
#ifndef KIV_PROFILING
static_assert(offsetof(ThunkInfoTable, twin) - offsetof(ThunkInfoTable, info) == 24);
#else
static_assert(offsetof(ThunkInfoTable, twin) - offsetof(ThunkInfoTable, info) == 40);
#endif
inline constexpr size_t kTwinDistance =
    offsetof(ThunkInfoTable, twin) - offsetof(ThunkInfoTable, info);

constexpr uint32_t thunk_type(uint32_t ptrs, uint32_t nptrs) {
  return sized_closure_type(THUNK, ptrs, nptrs);
}

constexpr ThunkInfoTable thunk_info(ThunkCode code, uint32_t type, uint32_t ptrs, uint32_t nptrs) {
  return ThunkInfoTable{{ptrs, nptrs, type, 0}, {code}, {1, 0, BLACKHOLE, 0}, {nullptr}};
}

constexpr uint32_t kOnceThunk = 1;

constexpr ThunkInfoTable once_thunk_info(ThunkCode code, uint32_t type, uint32_t ptrs,
                                         uint32_t nptrs) {
  return ThunkInfoTable{{ptrs, nptrs, type, 0}, {code}, {1, 0, BLACKHOLE, kOnceThunk}, {nullptr}};
}

/// Whether the thunk of this info table is updated with its value (see once_thunk).
inline bool updates(const Info* thunk) {
  const auto* t = reinterpret_cast<const ThunkInfoTable*>(reinterpret_cast<const char*>(thunk) -
                                                          offsetof(ThunkInfoTable, info));
  return t->twin_std.srt != kOnceThunk;
}

inline const Info* blackhole_twin(const Info* thunk) {
  return reinterpret_cast<const Info*>(reinterpret_cast<const char*>(thunk) + kTwinDistance);
}
inline const Info* twin_original(const Info* twin) {
  return reinterpret_cast<const Info*>(reinterpret_cast<const char*>(twin) - kTwinDistance);
}
inline std::atomic_ref<Word> thunk_aux(Obj* o) {
  return std::atomic_ref<Word>(o->words()[kHeaderWords]);
}
inline ThunkCode thunk_code(const Info* info) { return info->entry.code; }

/// Evaluation to weak head normal form.  The result is tagged (but for an unlifted object, which
/// is its own value and stays untagged); use it, not the argument.
/// A thunk evaluated before (an indirection) is followed inline: callers keep holding the untagged
/// reference to a thunk they demanded once, and demand it again.
[[nodiscard]] Ref eval_slow(Ref r);
[[nodiscard]] inline Ref eval(Ref r) {
  if (__builtin_expect(r.evaluated(), 1)) return r;
  Obj* o = r.obj();
  uint32_t type = o->info_acquire()->type();
  if (__builtin_expect(is_ind_type(type), 1))
    return Ref{thunk_aux(o).load(std::memory_order_acquire)};
  return eval_slow(r);
}

/// Evaluates r for what the evaluation does (updates a thunk, raises its failure) and drops the
/// value: `rts::demand(x);` where the value itself is not wanted.
inline void demand(Ref r) { (void)eval(r); }

/// The number of the evaluated constructor object r refers to, counted from 1.
inline unsigned con_number(Ref r) {
  unsigned t = r.tag();
  return t < kMaxTag ? t : con_index(r.obj()->info_relaxed()) + 1;
}

/*
 * ---- Thunks built from C++ functions ------------------------------------------------------------
 * thunk<F>(c1, ..., cn) suspends F(c1, ..., cn).  F returns the value, or another reference whose
 * value is the value.  Its payload holds the captured values, references first, exactly as the layout
 * of an object of the same fields would.
 */
template <auto F, class Params = typename Signature<decltype(F)>::Params>
struct RTS_INTERNAL ThunkOf;
template <auto F, class... Cs>
struct RTS_INTERNAL ThunkOf<F, std::tuple<Cs...>> {
  using Layout = FieldLayout<Cs...>;

  static Ref code(Obj* self) {
    const Word* p = self->words() + kThunkHeaderWords;
    return [p]<size_t... I>(std::index_sequence<I...>) {
      return F(from_word<Cs>(p[Layout::slot[I]])...);
    }
    (std::index_sequence_for<Cs...>{});
  }

  static constexpr ThunkInfoTable table =
      thunk_info(&code, thunk_type(Layout::ptrs, Layout::nptrs), Layout::ptrs, Layout::nptrs);
  // The same code as a constant in static data (no captured values).
  static constexpr ThunkInfoTable static_table = thunk_info(&code, THUNK_STATIC, 0, 0);
  // The same code in a thunk that is not updated.
  static constexpr ThunkInfoTable once_table =
      once_thunk_info(&code, thunk_type(Layout::ptrs, Layout::nptrs), Layout::ptrs, Layout::nptrs);
};

/// A fresh thunk of F(captures...):  `Ref t = rts::thunk<sum>(xs, int64_t{0});`
template <auto F, class... Cs>
[[nodiscard]] Ref thunk_of(Cs... captures) {
  using T = ThunkOf<F>;
  static_assert(std::is_same_v<std::tuple<Cs...>, typename Signature<decltype(F)>::Params>,
                "captured values must match the parameters of the suspended function");
  Obj* o = alloc(kThunkHeaderWords + sizeof...(Cs));
  o->words()[kHeaderWords] = 0;
  T::Layout::store(o->words() + kThunkHeaderWords, captures...);
  o->info.store(&T::table.info, std::memory_order_relaxed);
  return Ref{reinterpret_cast<Word>(o)};
}

template <auto F, class... Cs>
Ref thunk(Cs... captures) {
  return thunk_of<F>(captures...);
}

/// A thunk of F(captures...) that is not updated: every demand runs F again and the thunk keeps
/// only its captured values (Note [Thunks]).  For a list a library makes and walks once itself,
/// where a stale reference to an updated thunk would pin every cell produced since (Note
/// [Streaming a list] in gc.hpp); never for a value a caller may demand twice, whose work would be
/// done twice.  `Ref rest = rts::once_thunk<next_cell>(state, int64_t{i + 1});`
template <auto F, class... Cs>
[[nodiscard]] Ref once_thunk(Cs... captures) {
  using T = ThunkOf<F>;
  static_assert(std::is_same_v<std::tuple<Cs...>, typename Signature<decltype(F)>::Params>,
                "captured values must match the parameters of the suspended function");
  Obj* o = alloc(kThunkHeaderWords + sizeof...(Cs));
  o->words()[kHeaderWords] = 0;
  T::Layout::store(o->words() + kThunkHeaderWords, captures...);
  o->info.store(&T::once_table.info, std::memory_order_relaxed);
  return Ref{reinterpret_cast<Word>(o)};
}

/*
 * consuming_thunk<F>(list, captures...) suspends F(handover, captures...), where F's first
 * parameter is an rts::Handover& over the thunk's own payload slot holding `list`.  F takes the
 * list from it and walks it; while F runs, the thunk under evaluation does not pin the cells F
 * has passed (Note [Consuming thunks] in gc.cpp).  For a value made from a list it consumes (an
 * array built from a lazily produced list, a fold):
 *
 *   Ref sum_code(rts::Handover& list) { Ref xs = list.take(); ... rts::scrub_while_walking(n); ... }
 *   Ref total = rts::consuming_thunk<sum_code>(xs);
 */
template <auto F, class Params = typename Signature<decltype(F)>::Params>
struct RTS_INTERNAL ConsumingThunkOf;
template <auto F, class... Cs>
struct RTS_INTERNAL ConsumingThunkOf<F, std::tuple<Handover&, Cs...>> {
  using Layout = FieldLayout<Ref, Cs...>;
  static_assert(Layout::slot[0] == 0, "the list is the payload's first word");

  static Ref code(Obj* self) {
    Word* p = self->words() + kThunkHeaderWords;
    Handover list(Handover::Captured{p});
    try {
      Ref r = [&]<size_t... I>(std::index_sequence<I...>) {
        return F(list, from_word<Cs>(p[Layout::slot[I + 1]])...);
      }
      (std::index_sequence_for<Cs...>{});
      list.finish();
      return r;
    } catch (const LangException& e) {
      list.put_back(e.value());
      throw;
    } catch (...) {
      list.put_back(Ref{0});
      throw;
    }
  }

  static constexpr ThunkInfoTable table =
      thunk_info(&code, thunk_type(Layout::ptrs, Layout::nptrs), Layout::ptrs, Layout::nptrs);
};

/// A thunk of F(handover of list, captures...):  `Ref a = rts::consuming_thunk<build>(xs, n);`
template <auto F, class... Cs>
[[nodiscard]] Ref consuming_thunk(Ref list, Cs... captures) {
  using T = ConsumingThunkOf<F>;
  static_assert(
      std::is_same_v<std::tuple<Handover&, Cs...>, typename Signature<decltype(F)>::Params>,
      "a consuming thunk's function takes the list's Handover, then the captured values");
  Obj* o = alloc(kThunkHeaderWords + 1 + sizeof...(Cs));
  o->words()[kHeaderWords] = 0;
  T::Layout::store(o->words() + kThunkHeaderWords, list, captures...);
  o->info.store(&T::table.info, std::memory_order_relaxed);
  return Ref{reinterpret_cast<Word>(o)};
}

/*
 * An overloaded name (a program's own `Ref link(Ref, Ref)` beside the C library's `link`) has no
 * type of its own, so `auto F` cannot take it.  When the captured values are references, these take
 * F as a function of that many references, which picks that overload.  Other overloads are named
 * with a cast: thunk<static_cast<Ref (*)(Ref, int64_t)>(f)>(r, n).
 */
template <Ref (*F)()>
Ref thunk() {
  return thunk_of<F>();
}
template <Ref (*F)(Ref)>
Ref thunk(Ref a) {
  return thunk_of<F>(a);
}
template <Ref (*F)(Ref, Ref)>
Ref thunk(Ref a, Ref b) {
  return thunk_of<F>(a, b);
}
template <Ref (*F)(Ref, Ref, Ref)>
Ref thunk(Ref a, Ref b, Ref c) {
  return thunk_of<F>(a, b, c);
}
template <Ref (*F)(Ref, Ref, Ref, Ref)>
Ref thunk(Ref a, Ref b, Ref c, Ref d) {
  return thunk_of<F>(a, b, c, d);
}

/*
 * A constant computed on first use: a static thunk of no captured values, in writable data.
 *
 *   Ref compute_table();
 *   constinit rts::StaticThunk table_closure = rts::static_thunk<compute_table>();
 *   extern const rts::Ref table = RTS_TAGGED(table_closure, 0);
 */
using StaticThunk = StaticObj<1>;

/// The initialiser of a constant F() computed on first use (see above).
template <auto F>
constexpr StaticThunk static_thunk() {
  static_assert(Signature<decltype(F)>::arity == 0, "a constant captures nothing");
  return StaticThunk{&ThunkOf<F>::static_table.info, {0}};
}

// The indirection an evaluated thunk turns into.
extern const Info* const ind_info;
extern const Info* const ind_static_info;

/*
 * ---- Selector thunks ----------------------------------------------------------------------------
 * selector(i, r) suspends "field i of the constructor r evaluates to", evaluated when demanded.
 */
/// A fresh selector thunk of field `field` (below 64) of what r evaluates to.
[[nodiscard]] Ref selector(unsigned field, Ref r);

}  // namespace rts

// Function values: static functions and closures built from C++ functions, partial applications,
// and generic application.
#pragma once

#include <algorithm>
#include <tuple>
#include <type_traits>

#include "rts/eval.hpp"
#include "rts/fresh_frames.hpp"
#include "rts/layout.hpp"
#include "rts/object.hpp"

namespace rts {

/*
 * A function value is a FUN object [info][captured values] whose info table records its arity and
 * the kind of each argument.  Generic application calls it when given exactly `arity` arguments,
 * builds a partial application (PAP) when given fewer, and applies the result to the rest when
 * given more.
 *
 * The function record below the standard one (what the heap inspector reads) holds the argument
 * bitmap: one bit per argument, 1 for a raw one.  Above the info pointer we keep the generic call
 * (arguments and results as arrays of words), a direct call for the common shape "references in,
 * one reference out", and the argument kinds.
 */
// A function's type (its record's fun_type): ARG_GEN, its argument bitmap in the record, or
// ARG_GEN_BIG, a large bitmap the record points to, for the functions made here; the other types
// name a standard argument pattern whose bitmap is in the table stg_arg_bitmaps (rts/frames.hpp).
enum FunType : uint32_t {
  ARG_GEN = 0,
  ARG_GEN_BIG = 1,
  ARG_BCO = 2,
  ARG_NONE = 3,
  ARG_N = 4,
  ARG_P = 5,
  ARG_F = 6,
  ARG_D = 7,
  ARG_L = 8,
  ARG_V16 = 9,
  ARG_V32 = 10,
  ARG_V64 = 11,
  ARG_NN = 12,
  ARG_NP = 13,
  ARG_PN = 14,
  ARG_PP = 15,
  ARG_NNN = 16,
  ARG_NNP = 17,
  ARG_NPN = 18,
  ARG_NPP = 19,
  ARG_PNN = 20,
  ARG_PNP = 21,
  ARG_PPN = 22,
  ARG_PPP = 23,
  ARG_PPPP = 24,
  ARG_PPPPP = 25,
  ARG_PPPPPP = 26,
  ARG_PPPPPPP = 27,
  ARG_PPPPPPPP = 28,
  N_ARG_TYPES = 29,
};

struct FunExtra {
  int32_t slow_apply_offset;
  uint32_t reserved;
  Word arg_bitmap;
  uint32_t fun_type;
  uint32_t arity;
};
static_assert(sizeof(FunExtra) == 24);

// Direct calls of functions whose arguments are all references and whose result is one reference.
constexpr unsigned kMaxDirectArity = 6;
union DirectCall {
  std::nullptr_t none;
  Ref (*p1)(Obj*, Ref);
  Ref (*p2)(Obj*, Ref, Ref);
  Ref (*p3)(Obj*, Ref, Ref, Ref);
  Ref (*p4)(Obj*, Ref, Ref, Ref, Ref);
  Ref (*p5)(Obj*, Ref, Ref, Ref, Ref, Ref);
  Ref (*p6)(Obj*, Ref, Ref, Ref, Ref, Ref, Ref);

  constexpr DirectCall(std::nullptr_t = nullptr) : none(nullptr) {}
  constexpr DirectCall(Ref (*f)(Obj*, Ref)) : p1(f) {}
  constexpr DirectCall(Ref (*f)(Obj*, Ref, Ref)) : p2(f) {}
  constexpr DirectCall(Ref (*f)(Obj*, Ref, Ref, Ref)) : p3(f) {}
  constexpr DirectCall(Ref (*f)(Obj*, Ref, Ref, Ref, Ref)) : p4(f) {}
  constexpr DirectCall(Ref (*f)(Obj*, Ref, Ref, Ref, Ref, Ref)) : p5(f) {}
  constexpr DirectCall(Ref (*f)(Obj*, Ref, Ref, Ref, Ref, Ref, Ref)) : p6(f) {}
};

struct FunInfoTable {
  FunExtra extra;
  StdInfo std;
  Info info;  // entry: the generic call
  DirectCall direct;
  uint16_t arity;
  uint8_t result_words;
  uint8_t direct_refs;  // 1: call through `direct`
  uint32_t reserved;
  const Kind* kinds;
  Word large_bitmap[2];  // size word and bits, for arities beyond a small bitmap
};
#ifndef KIV_PROFILING
static_assert(offsetof(FunInfoTable, info) - offsetof(FunInfoTable, extra) == 40);
static_assert(offsetof(FunInfoTable, info) - offsetof(FunInfoTable, std) == 16);
#else
static_assert(offsetof(FunInfoTable, info) - offsetof(FunInfoTable, extra) == 56);
static_assert(offsetof(FunInfoTable, info) - offsetof(FunInfoTable, std) == 32);
#endif

inline const FunInfoTable& fun_table(const Info* i) {
  return *reinterpret_cast<const FunInfoTable*>(reinterpret_cast<const char*>(i) -
                                                offsetof(FunInfoTable, info));
}
constexpr unsigned fun_tag(unsigned arity) { return arity < kMaxTag ? arity : kMaxTag; }

constexpr unsigned kSmallBitmapArgs = 58;

// The most arguments a function value takes: generic application gathers them in a buffer of this
// many words, and the argument bitmap has one bit for each.
constexpr unsigned kMaxArity = 64;

template <size_t N>
constexpr Word raw_arg_bits(const std::array<Kind, N>& kinds) {
  Word bits = 0;
  for (size_t i = 0; i < N && i < 64; i++)
    if (kinds[i] != Kind::P) bits |= Word(1) << i;
  return bits;
}

template <class R, class... As>
constexpr FunInfoTable fun_info(GenericCall call, DirectCall direct, uint32_t ptrs, uint32_t nptrs,
                                uint32_t type, const Kind* kinds,
                                const std::array<Kind, sizeof...(As)>& kind_array) {
  constexpr uint32_t arity = sizeof...(As);
  Word bits = raw_arg_bits(kind_array);
  bool small = arity <= kSmallBitmapArgs;
  constexpr bool refs = std::is_same_v<R, Ref> && (std::is_same_v<As, Ref> && ...) && arity >= 1 &&
                        arity <= kMaxDirectArity;
  return FunInfoTable{
      {0, 0,
       small ? (bits << 6) | arity
             : Word(offsetof(FunInfoTable, large_bitmap) - offsetof(FunInfoTable, info)),
       small ? ARG_GEN : ARG_GEN_BIG, arity},
      {ptrs, nptrs, type, 0},
      {call},
      direct,
      uint16_t(arity),
      uint8_t(ResultShape<R>::words),
      uint8_t(refs),
      0,
      kinds,
      {arity, bits}};
}

constexpr uint32_t fun_closure_type(uint32_t ptrs, uint32_t nptrs) {
  return sized_closure_type(FUN, ptrs, nptrs);
}

/*
 * FunOf<F, NCaps>: the function value of the C++ function F whose first NCaps parameters are
 * captured values and whose other parameters are the arguments.
 */
template <auto F, size_t NCaps, class Params = typename Signature<decltype(F)>::Params,
          class Idx = std::make_index_sequence<std::tuple_size_v<Params> - NCaps>>
struct RTS_INTERNAL FunOf;

template <auto F, size_t NCaps, class... Ps, size_t... A>
struct RTS_INTERNAL FunOf<F, NCaps, std::tuple<Ps...>, std::index_sequence<A...>> {
  using R = typename Signature<decltype(F)>::Result;
  template <size_t I>
  using P = std::tuple_element_t<I, std::tuple<Ps...>>;
  using CapIdx = std::make_index_sequence<NCaps>;

  template <size_t... C>
  static FieldLayout<P<C>...> layout_of(std::index_sequence<C...>);
  using Layout = decltype(layout_of(CapIdx{}));

  static constexpr unsigned arity = sizeof...(A);
  static_assert(arity <= kMaxArity, "a function value takes at most 64 arguments");
  static constexpr std::array<Kind, arity> kinds{kind_of<P<NCaps + A>>...};
  static constexpr unsigned tag = fun_tag(arity);

  template <size_t... C>
  static R call(Obj* self, std::index_sequence<C...>, P<NCaps + A>... args) {
    RTS_LIBRARY_COST_CENTRE();  // Note [Cost centres] in rts/prof.hpp
    [[maybe_unused]] const Word* caps = self->words() + kHeaderWords;
    return F(from_word<P<C>>(caps[Layout::slot[C]])..., args...);
  }

  // An argument word taken from the caller's array: read, then cleared.
  template <class T>
  static T take(Word& w) {
    Word v = w;
    w = 0;
    return from_word<T>(v);
  }

  static void generic(Obj* self, Word* args, Word* results) {
    if constexpr (std::is_void_v<R>) {
      call(self, CapIdx{}, take<P<NCaps + A>>(args[A])...);
    } else {
      ResultShape<R>::store(call(self, CapIdx{}, take<P<NCaps + A>>(args[A])...), results);
    }
    (void)args;
    (void)results;
  }

  // A function of no captured values is called straight, which the compiler makes a jump: no
  // frame of its own lies between the caller and F (Note [Fresh frames] in rts/fresh_frames.hpp).
  // The profiling build goes through call(), which enters the library's cost centre.
  static Ref direct(Obj* self, P<NCaps + A>... args) {
    if constexpr (NCaps == 0 && !kProfiling) {
      (void)self;
      return F(args...);
    } else {
      return call(self, CapIdx{}, args...);
    }
  }

  static constexpr bool has_direct = std::is_same_v<R, Ref> &&
                                     (std::is_same_v<P<NCaps + A>, Ref> && ...) && arity >= 1 &&
                                     arity <= kMaxDirectArity;

  static constexpr DirectCall direct_call() {
    if constexpr (has_direct) {
      return DirectCall(&direct);
    } else {
      return DirectCall(nullptr);
    }
  }

  static constexpr FunInfoTable table = fun_info<R, P<NCaps + A>...>(
      &generic, direct_call(), Layout::ptrs, Layout::nptrs,
      NCaps == 0 ? FUN_STATIC : fun_closure_type(Layout::ptrs, Layout::nptrs), kinds.data(), kinds);

  // The same function value entered through fresh-frames stubs (fresh_frames_closure): each entry
  // clears the dead stack below its caller and jumps to the entry above, so every frame of the
  // call, the entry's own included, is built over cleared memory (Note [Fresh frames]).
  struct Fresh {
    [[gnu::naked]] static void generic(Obj*, Word*, Word*) {
      RTS_FRESH_FRAMES_STUB(1024, &FunOf::generic);
    }
    [[gnu::naked]] static Ref direct(Obj*, P<NCaps + A>...) {
      RTS_FRESH_FRAMES_STUB(1024, &FunOf::direct);
    }
    static constexpr DirectCall direct_call() {
      if constexpr (has_direct) {
        return DirectCall(&direct);
      } else {
        return DirectCall(nullptr);
      }
    }
    static constexpr FunInfoTable table = fun_info<R, P<NCaps + A>...>(
        &generic, direct_call(), Layout::ptrs, Layout::nptrs,
        fun_closure_type(Layout::ptrs, Layout::nptrs), kinds.data(), kinds);
  };
};

// The static function value of F: one object for the whole program, never allocated.
template <auto F>
RTS_INTERNAL inline constinit const StaticObj<0> static_fun{&FunOf<F, 0>::table.info};

// A tagged reference to the static function value of F, usable in constinit data.
#define RTS_FUN(F) \
  (::rts::Ref{reinterpret_cast<::rts::Word>(&::rts::static_fun<F>) + ::rts::FunOf<F, 0>::tag})

/// The static function value of F:  `Ref f = rts::fun<plus>();`
template <auto F>
inline Ref fun() {
  return Ref::make(&static_fun<F>, FunOf<F, 0>::tag);
}

// A closure of the function value T over the captured values, entered through `table`.
template <class T, class... Cs>
Ref closure_with(const FunInfoTable& table, Cs... captures) {
  Obj* o = T::Layout::ptrs == 0 ? alloc_atomic(kHeaderWords + sizeof...(Cs))
                                : alloc(kHeaderWords + sizeof...(Cs));
  T::Layout::store(o->words() + kHeaderWords, captures...);
  o->info.store(&table.info, std::memory_order_relaxed);
  return Ref::make(o, T::tag);
}

/// A new closure of F over the captured values; F's first parameters receive them:
/// `Ref add_x = rts::closure<plus>(x);`
template <auto F, class... Cs>
[[nodiscard]] Ref closure(Cs... captures) {
  using T = FunOf<F, sizeof...(Cs)>;
  return closure_with<T>(T::table, captures...);
}

/// The same as closure<F>, but whose entries build every frame of a call over cleared stack
/// memory (Note [Fresh frames] in rts/fresh_frames.hpp): for an action that walks a list it
/// captured, where a frame of its entry would keep a word an earlier call left there, and with it
/// the list.  `Ref fill = rts::fresh_frames_closure<fill_from>(xs);`
template <auto F, class... Cs>
[[nodiscard]] Ref fresh_frames_closure(Cs... captures) {
  static_assert(sizeof...(Cs) > 0,
                "a function of no captured values is made fresh by its own entry");
  using T = FunOf<F, sizeof...(Cs)>;
  return closure_with<T>(T::Fresh::table, captures...);
}

/*
 * ---- Application --------------------------------------------------------------------------------
 * A partial application is [PAP info][arity left (low half) | arguments held (high half)][function]
 * [arguments...].
 */
extern const Info* const pap_info;

/*
 * Note [Generic application takes its arguments]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * A function's generic call reads its arguments from an array of words in the caller's frame (or
 * in the application's own buffer), and that array would hold each of them for the whole call: a
 * list given to a consumer among raw or world arguments stayed alive from its first cell to its
 * last (Note [Streaming a list] in gc.hpp).  So the generic call takes its arguments: it clears
 * each word as it reads it, and the arguments live on in the called function's parameters only.
 * apply_words and apply_words_checked take the words they pass on the same way; a partial or
 * suspended application keeps its own copies (they are the value), and an application that
 * needs its words again gives a copy.
 */
/// Applies f to n arguments given as words, which it takes (clears); writes nres result words.
void apply_words(Ref f, Word* args, unsigned n, Word* results, unsigned nres);
/// The same, checking that each argument is of the kind the function takes (kinds[i] for
/// args[i]); a wrong kind is a panic.  apply() calls it in the debug build.
void apply_words_checked(Ref f, Word* args, const Kind* kinds, unsigned n, Word* results,
                         unsigned nres);

//// The arity of an evaluated function value or partial application.
unsigned arity_of(Ref f);

/// Applies the function value f to the arguments (references or raw values) and gives its result
/// as R (a reference by default, a raw value, void, or a std::tuple of several results); f may be
/// unevaluated, and fewer arguments than its arity give a partial application:
/// `Ref s = rts::apply(plus, a, b);`  `double d = rts::apply<double>(half, 3.0);`
/// Recursion through apply is deep recursion (Note [Native stack budget]): a direct call is made
/// only while the native stack has room; otherwise the generic path continues on a fresh stack.
template <class R = Ref, class... As>
R apply(Ref f, As... as) {
  constexpr unsigned n = sizeof...(As);
  if constexpr (std::is_same_v<R, Ref> && (std::is_same_v<As, Ref> && ...) && n >= 1 &&
                n <= kMaxDirectArity) {
    f = eval(f);
    const Info* i = f.obj()->info_relaxed();
    if (__builtin_expect(is_fun_type(i->type()), 1)) {
      const FunInfoTable& t = fun_table(i);
      if (__builtin_expect(t.direct_refs && t.arity == n && !stack_low(), 1)) {
        if constexpr (n == 1) return t.direct.p1(f.obj(), as...);
        if constexpr (n == 2) return t.direct.p2(f.obj(), as...);
        if constexpr (n == 3) return t.direct.p3(f.obj(), as...);
        if constexpr (n == 4) return t.direct.p4(f.obj(), as...);
        if constexpr (n == 5) return t.direct.p5(f.obj(), as...);
        if constexpr (n == 6) return t.direct.p6(f.obj(), as...);
      }
    }
  }
  Word args[n > 0 ? n : 1] = {to_word(as)...};
  Word results[std::max(1u, ResultShape<R>::words)];
#ifdef KIV_DEBUG
  static constexpr Kind kinds[n > 0 ? n : 1] = {kind_of<As>...};
  apply_words_checked(f, args, kinds, n, results, ResultShape<R>::words);
#else
  // A function value of exactly these arguments is called through its generic entry from here,
  // which takes them (Note [Generic application takes its arguments]); the general way
  // otherwise.
  if constexpr (n >= 1) {
    f = eval(f);
    const Info* i = f.obj()->info_relaxed();
    if (__builtin_expect(is_fun_type(i->type()) && !stack_low(), 1)) {
      const FunInfoTable& t = fun_table(i);
      if (__builtin_expect(t.arity == n && t.result_words == ResultShape<R>::words, 1)) {
        t.info.entry.call(f.obj(), args, results);
        if constexpr (std::is_void_v<R>) {
          return;
        } else {
          return ResultShape<R>::load(results);
        }
      }
    }
  }
  apply_words(f, args, n, results, ResultShape<R>::words);
#endif
  if constexpr (!std::is_void_v<R>) return ResultShape<R>::load(results);
}

//// Runs an IO action (a function of the world token) and gives its result.
inline Ref run_io(Ref action) { return apply<Ref>(action, World{}); }

/// Panics when the arguments of a call of a function's own arity are not of its kinds
/// (call_exact checks with it in the debug build).
void check_exact_kinds(const FunInfoTable& t, const Kind* kinds, unsigned n);

/// Applies f to the arguments and gives its one result, as apply does; a function value that
/// takes exactly these arguments is called through its generic entry, without the general
/// application: one native frame less on every call, which a raise inside also unwinds faster.
/// When the native stack is low it goes the general way, which continues on a fresh stack
/// (Note [Native stack budget] in rts/context.hpp).
/// For loops that run actions step by step:  `Ref r = rts::call_exact(step, x, rts::World{});`
template <class... As>
Ref call_exact(Ref f, As... as) {
  constexpr unsigned n = sizeof...(As);
  static_assert(n >= 1 && n <= kMaxArity);
  f = eval(f);
  const Info* i = f.obj()->info_relaxed();
  if (__builtin_expect(is_fun_type(i->type()) && !stack_low(), 1)) {
    const FunInfoTable& t = fun_table(i);
    if (__builtin_expect(t.arity == n && t.result_words == 1, 1)) {
#ifdef KIV_DEBUG
      static constexpr Kind kinds[n] = {kind_of<As>...};
      check_exact_kinds(t, kinds, n);
#endif
      Word args[n] = {to_word(as)...};
      Word result;
      t.info.entry.call(f.obj(), args, &result);
      return Ref{result};
    }
  }
  return apply<Ref>(f, as...);
}

/*
 * A suspended application: a thunk (AP) that applies f to the arguments when demanded.  The
 * arguments are references.
 */
/// A fresh AP of f applied to the n references at args.
[[nodiscard]] Ref suspend_apply_n(Ref f, const Ref* args, unsigned n);
/// A fresh AP of f applied to the given references:  `Ref later = rts::suspend_apply(f, x);`
template <class... As>
requires(sizeof...(As) >= 1 && (std::is_same_v<As, Ref> && ...)) [[nodiscard]] Ref
    suspend_apply(Ref f, As... as) {
  const Ref args[] = {as...};
  return suspend_apply_n(f, args, unsigned(sizeof...(As)));
}

}  // namespace rts

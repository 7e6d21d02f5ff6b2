// Generic application, partial applications and suspended applications.
#include "rts/fun.hpp"

#include <algorithm>

#include "rts/exception.hpp"

namespace rts {

namespace {

constinit const StdInfoTable pap_table = {{0, 0, PAP, 0}, {nullptr}};

Ref make_pap(Ref fun, unsigned left, const Word* held, unsigned nheld, const Word* more,
             unsigned nmore) {
  Obj* o = alloc(kHeaderWords + 2 + nheld + nmore);
  Word* w = payload(o);
  w[0] = Word(left) | (Word(nheld + nmore) << 32);
  w[1] = fun.bits;
  std::copy(held, held + nheld, w + 2);
  std::copy(more, more + nmore, w + 2 + nheld);
  o->info.store(&pap_table.info, std::memory_order_relaxed);
  return Ref::make(o, fun_tag(left));
}

void call_entry(Obj* fun, const FunInfoTable& t, Word* args, Word* results, unsigned nres) {
  if (__builtin_expect(nres != t.result_words, 0))
    panic("function value applied with a result of the wrong shape");
  t.info.entry.call(fun, args, results);
}

}  // namespace

constinit const Info* const pap_info = &pap_table.info;

unsigned arity_of(Ref f) {
  const Info* i = f.obj()->info_relaxed();
  if (is_fun_type(i->type())) return fun_table(i).arity;
  if (i->type() == PAP) return unsigned(uint32_t(payload(f.obj())[0]));
  return 0;
}

namespace {

// The arguments given to a function value, from argument `from` of its own, are of its kinds.
void check_kinds(const FunInfoTable& t, unsigned from, const Kind* kinds, unsigned n) {
  for (unsigned i = 0; i < n; i++)
    if (t.kinds[from + i] != kinds[i])
      panic("function value applied to an argument of another kind");
}

// Generic application; kinds, when given, are checked against the function's at every step.  The
// words it passes on are taken (Note [Generic application takes its arguments] in fun.hpp).
void apply_loop(Ref f, Word* args, const Kind* kinds, unsigned n, Word* results, unsigned nres) {
  for (;;) {
    f = eval(f);
    Obj* o = f.obj();
    const Info* i = o->info_relaxed();
    Obj* fun;
    const Word* held = nullptr;
    unsigned nheld = 0;
    if (is_fun_type(i->type())) {
      fun = o;
    } else if (i->type() == PAP) {
      fun = Ref{payload(o)[1]}.obj();
      nheld = unsigned(payload(o)[0] >> 32);
      held = payload(o) + 2;
    } else {
      panic("application of a value that is not a function");
    }
    const FunInfoTable& t = fun_table(fun->info_relaxed());
    unsigned left = t.arity - nheld;
    if (kinds != nullptr) check_kinds(t, nheld, kinds, std::min(n, left));
    if (n < left) {
      if (nres != 1) panic("partial application with a result of the wrong shape");
      results[0] = make_pap(nheld ? Ref{payload(o)[1]} : f, left - n, held, nheld, args, n).bits;
      return;
    }
    // The held arguments and these in one buffer of exactly their size, so that none of its
    // words is left over from earlier calls while the function runs (Note [Fresh frames] in
    // rts/fresh_frames.hpp).
    Word* all = args;
    if (nheld != 0) {
      all = static_cast<Word*>(__builtin_alloca((nheld + left) * sizeof(Word)));
      std::copy(held, held + nheld, all);
      std::copy(args, args + left, all + nheld);
      std::fill(args, args + left, Word{0});
    }
    if (n == left) {
      call_entry(fun, t, all, results, nres);
      return;
    }
    // More arguments than the function takes: its result is a function; apply that to the rest.
    Word r;
    call_entry(fun, t, all, &r, 1);
    f = Ref{r};
    args += left;
    if (kinds != nullptr) kinds += left;
    n -= left;
  }
}

static_assert(Kind{} == Kind::P);
constexpr Kind kAllReferences[kMaxArity] = {};

}  // namespace

void apply_words(Ref f, Word* args, unsigned n, Word* results, unsigned nres) {
  if (__builtin_expect(stack_low(), 0)) {
    run_on_fresh_stack([&] { apply_loop(f, args, nullptr, n, results, nres); });
    return;
  }
  apply_loop(f, args, nullptr, n, results, nres);
}

void apply_words_checked(Ref f, Word* args, const Kind* kinds, unsigned n, Word* results,
                         unsigned nres) {
  if (__builtin_expect(stack_low(), 0)) {
    run_on_fresh_stack([&] { apply_loop(f, args, kinds, n, results, nres); });
    return;
  }
  apply_loop(f, args, kinds, n, results, nres);
}

void check_exact_kinds(const FunInfoTable& t, const Kind* kinds, unsigned n) {
  check_kinds(t, 0, kinds, n);
}

namespace {

Ref ap_code(Obj* self) {
  const Word* p = self->words() + kThunkHeaderWords;
  Word r;
  unsigned n = unsigned(p[0] >> 32);
  // The application keeps its own words while it runs (a thunk that raises is put back as it
  // was): the function takes a copy.
  Word* args = static_cast<Word*>(__builtin_alloca(std::max(n, 1u) * sizeof(Word)));
  std::copy(p + 2, p + 2 + n, args);
  // The arguments of a suspended application are references: a function that takes a raw word
  // in their place is refused here, in every build (it costs a byte compare per argument).
  if (n <= kMaxArity) {
    apply_words_checked(Ref{p[1]}, args, kAllReferences, n, &r, 1);
  } else {
    apply_words(Ref{p[1]}, args, n, &r, 1);
  }
  return Ref{r};
}
constinit const ThunkInfoTable ap_table = thunk_info(&ap_code, AP, 0, 0);

}  // namespace

Ref suspend_apply_n(Ref f, const Ref* args, unsigned n) {
  Obj* o = alloc(kThunkHeaderWords + 2 + n);
  Word* w = o->words() + kThunkHeaderWords;
  o->words()[kHeaderWords] = 0;
  w[0] = Word(n) << 32;
  w[1] = f.bits;
  for (unsigned i = 0; i < n; i++) w[2 + i] = args[i].bits;
  o->info.store(&ap_table.info, std::memory_order_relaxed);
  return Ref{reinterpret_cast<Word>(o)};
}

}  // namespace rts

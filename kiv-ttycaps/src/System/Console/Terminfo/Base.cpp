// Module System.Console.Terminfo.Base: the terminal lock, opening descriptions, lookups and their
// combinations.  The output half is Base/Output.cpp.
#include "System/Console/Terminfo/Base.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "Kiv/CString.hpp"
#include "Kiv/Internal/Foreign.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Errno.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/System/Environment.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "System/Console/Terminfo/Base/Lock.hpp"

namespace System::Console::Terminfo::Base {

using rts::Ref;
using rts::World;
namespace KB = Kiv::Internal::Base;
namespace Enc = Kiv::Internal::IO::Encoding;

// ---- The terminal lock (Note [The terminal lock]) -----------------------------------------------

namespace lock {

namespace {

struct TerminalLock {
  std::atomic<const void*> owner{nullptr};  // a thread's context, or the finaliser's token
  unsigned depth = 0;                       // the owner's
  std::atomic<unsigned> waiting{0};         // threads in `waiters`
  std::atomic<unsigned> queued_count{0};    // descriptions in `queued`
  std::mutex m;                             // guards the two vectors
  std::vector<rts::ThreadControl*> waiters;
  std::vector<kiv_terminal*> queued;  // descriptions whose finaliser found the lock taken
};

TerminalLock& the_lock() {
  static auto* l = new TerminalLock;  // never torn down: a finaliser may run at exit
  return *l;
}

// The finaliser's token as owner: no context of its own is needed.
const void* finaliser_token() { return &the_lock(); }

/*
 * Taking and letting go are one atomic word, `owner`, with no mutex on the way when nobody waits
 * and nothing is queued.  A waiter or a finaliser first announces itself (`waiting`,
 * `queued_count`) and then tries to take the lock; the owner first lets the lock go and then looks
 * at the announcements.  All four are sequentially consistent, so of two such steps that cross,
 * one sees the other: either the newcomer takes the free lock, or the owner sees it announced and
 * wakes it or takes the lock back to release the queued descriptions.
 */
bool try_take(TerminalLock& l, const void* me) {
  const void* none = nullptr;
  return l.owner.compare_exchange_strong(none, me);
}

// Waits interruptibly until the lock is free and takes it.
void wait_for(TerminalLock& l, const void* me) {
  rts::ThreadControl* self = rts::self_control();
  for (;;) {
    {
      std::lock_guard<std::mutex> g(l.m);
      l.waiters.push_back(self);
      ++l.waiting;
    }
    bool taken;
    {
      rts::BlockedScope blocked(rts::BlockedOnMVar, Ref{0}, rts::wake_parked, self);
      taken = rts::park(self, blocked, [&] { return try_take(l, me); });
    }
    {
      std::lock_guard<std::mutex> g(l.m);
      l.waiters.erase(std::find(l.waiters.begin(), l.waiters.end(), self));
      --l.waiting;
    }
    if (taken) return;
    rts::interruption_point();
  }
}

void take() {
  TerminalLock& l = the_lock();
  const void* me = rts::ctx();
  if (l.owner.load(std::memory_order_relaxed) == me) {
    ++l.depth;
    return;
  }
  if (!try_take(l, me)) wait_for(l, me);
  l.depth = 1;
}

// Releases the queued descriptions (the lock held).
void release_queued(TerminalLock& l) {
  std::vector<kiv_terminal*> queued;
  {
    std::lock_guard<std::mutex> g(l.m);
    queued.swap(l.queued);
    l.queued_count -= unsigned(queued.size());
  }
  for (kiv_terminal* d : queued) kiv_ttycaps_del_curterm(d);
}

// The owner, at depth 0: releases what was queued, lets the lock go, wakes the waiters, and takes
// the lock back when a description was queued meanwhile and nobody else has taken it.
void let_go(TerminalLock& l, const void* me) {
  for (;;) {
    if (l.queued_count.load() != 0) release_queued(l);
    l.owner.store(nullptr);
    if (l.waiting.load() != 0) {
      // Under the mutex, so that every waiter is still waiting (and its control block alive).
      std::lock_guard<std::mutex> g(l.m);
      for (rts::ThreadControl* w : l.waiters) rts::unpark(w);
    }
    if (l.queued_count.load() == 0 || !try_take(l, me)) return;
  }
}

void give_back() {
  TerminalLock& l = the_lock();
  if (--l.depth == 0) let_go(l, l.owner.load(std::memory_order_relaxed));
}

}  // namespace

Current::Current(kiv_terminal* t) {
  take();
  previous_ = kiv_ttycaps_set_curterm(t);
}

Current::~Current() {
  if (restore_) kiv_ttycaps_set_curterm(previous_);
  give_back();
}

void release_description(void* description) {
  auto* d = static_cast<kiv_terminal*>(description);
  TerminalLock& l = the_lock();
  {
    std::lock_guard<std::mutex> g(l.m);
    l.queued.push_back(d);
    ++l.queued_count;
  }
  // The holder, if there is one, releases it; otherwise the finaliser does, holding the lock.
  if (try_take(l, finaliser_token())) let_go(l, finaliser_token());
}

kiv_terminal* description(Ref terminal) {
  Ref fp = rts::eval(terminal);
  return reinterpret_cast<kiv_terminal*>(
      const_cast<uint8_t*>(Kiv::Internal::Foreign::ForeignPtr_field<0>(fp)));
}

std::string c_string(Ref s, const char* location) {
  Ref encoding = Enc::getForeignEncoding(World{});
  std::u32string cps = Enc::string_code_points(s);
  std::string bytes;
  if (Enc::encode(Enc::codec_of(encoding), cps.data(), cps.size(), bytes, Enc::mode_of(encoding)) !=
      Enc::kOk)
    Enc::throw_encoding_error(location);
  return bytes;
}

std::string c_name(Ref s, const char* location) {
  std::string bytes = c_string(s, location);
  Kiv::Internal::IO::Errno::refuse_nul(bytes, location, s);
  return bytes;
}

Ref from_c_string(const char* p) {
  size_t n = std::strlen(p);
  const auto* bytes = reinterpret_cast<const uint8_t*>(p);
  Ref list = Kiv::Types::Nil;
  size_t i = n;
  // ASCII takes the static boxes of its characters; anything else is decoded properly.
  while (i > 0 && bytes[i - 1] < 0x80) {
    --i;
    list = Kiv::Types::op_colon(Kiv::Internal::Show::char_box(bytes[i]), list);
  }
  if (i == 0) return list;
  Ref encoding = Enc::getForeignEncoding(World{});
  std::u32string text;
  Enc::decode(Enc::codec_of(encoding), bytes, n, text, Enc::mode_of(encoding));
  return Enc::make_string(text);
}

}  // namespace lock

// ---- Terminals ----------------------------------------------------------------------------------

namespace {

KIV_CALL_SITE(setup_term_site, "throwIO", "kiv-ttycaps", "System.Console.Terminfo.Base",
              "libraries/kiv-ttycaps/System/Console/Terminfo/Base", 95, 18, 95, 25);

inline constexpr char kSetupTermPrefix[] = "setupTerm: ";
inline constexpr char kNoEntry[] = "Couldn't look up terminfo entry ";
inline constexpr char kDumb[] = "dumb";
inline constexpr char kTerm[] = "TERM";

Ref setup_term_error_text(Ref e) {
  return Kiv::CString::lit_append(kSetupTermPrefix, SetupTermError_field<0>(rts::eval(e)));
}

}  // namespace

KIV_SHOW_RECORD(Show_SetupTermError, setup_term_error_text);
KIV_EXCEPTION_RECORD(Exception_SetupTermError, S_tcSetupTermError, Show_SetupTermError);

Ref setupTerm(Ref name, World w) {
  std::string name_bytes = lock::c_name(name, "setupTerm");
  int status = 0;
  kiv_terminal* made = nullptr;
  {
    lock::Current current(nullptr);
    kiv_ttycaps_setupterm(name_bytes.c_str(), &status);
    // On success the new description is current, and putting the previous terminal back hands
    // it to us.  On failure the current terminal stays as the library left it.
    if (status == 1) made = kiv_ttycaps_set_curterm(current.previous());
    current.keep_current();
  }
  if (status != 1) {
    Ref message = Kiv::CString::lit_append(
        kNoEntry,
        Kiv::Internal::Show::shows(Kiv::Internal::Show::Show_List_Char, name, Kiv::Types::Nil));
    return Kiv::Internal::Exception::throwIO(setup_term_site_stack, Exception_SetupTermError,
                                             SetupTermError(message), w);
  }
  namespace KI = Kiv::Internal::Types;
  return Kiv::Internal::Foreign::newForeignPtr(
      KI::FunPtr(reinterpret_cast<rts::Addr>(&lock::release_description)),
      KI::Ptr(reinterpret_cast<rts::Addr>(made)), w);
}

Ref setupTermFromEnv(World w) {
  Ref value = Kiv::Internal::System::Environment::lookupEnv(Kiv::CString::lit(kTerm), w);
  Ref name = Kiv::Types::Nil;
  if (is_just(value)) name = from_just(value);
  if (rts::eval(name).tag() == Kiv::Types::Nil_con) name = Kiv::CString::lit(kDumb);
  return setupTerm(name, w);
}

Ref run(Ref capability, Ref t) { return rts::apply(capability, t, World{}); }

namespace {
Ref run_capability(Ref t, Ref c) { return run(c, t); }
}  // namespace

Ref getCapability(Ref t, Ref c) { return rts::thunk<run_capability>(t, c); }

namespace {

// Puts back the terminal that withCurTerm found, however its action ends.  The lock is taken
// uninterruptibly here: a kill must not unwind from a destructor, and nobody holds the lock for
// long.
struct PutBack {
  kiv_terminal* previous;
  ~PutBack() {
    rts::MaskGuard masked(rts::MaskState::MaskedUninterruptible);
    lock::Current back(previous);
    back.keep_current();
  }
};

}  // namespace

Ref withCurTerm(Ref t, Ref action, World) {
  kiv_terminal* d = lock::description(t);
  kiv_terminal* previous;
  {
    lock::Current current(d);
    previous = current.previous();
    current.keep_current();
  }
  Ref r;
  {
    // The action runs without the lock (Note [The terminal lock]).
    PutBack put_back{previous};
    r = KB::run_action(action);
  }
  Kiv::Internal::Foreign::keep_alive(t);
  return r;
}

constinit const Ref setupTerm_closure = RTS_FUN(setupTerm);
constinit const Ref setupTermFromEnv_closure = RTS_FUN(setupTermFromEnv);
constinit const Ref getCapability_closure = RTS_FUN(getCapability);
constinit const Ref withCurTerm_closure = RTS_FUN(withCurTerm);

// ---- Lookups ------------------------------------------------------------------------------------

namespace {

// The C call of a lookup, with t current.
template <class R, class Call>
R with_terminal(Ref t, Call call) {
  kiv_terminal* d = lock::description(t);
  R r;
  {
    lock::Current current(d);
    r = call();
  }
  Kiv::Internal::Foreign::keep_alive(t);
  return r;
}

Ref number_of(int n) { return n < 0 ? KB::Nothing : KB::Just(Kiv::Types::I_h(n)); }
Ref flag_of(int n) { return KB::Just(Kiv::Types::box_bool(n > 0)); }
Ref guard_of(int n) { return n > 0 ? KB::Just(Kiv::Tuple::Unit) : KB::Nothing; }

}  // namespace

Ref bytes_of(const char* s) {
  // From the thread's free lists of scanned memory, a pop, rather than the collector's unscanned
  // allocation, which takes its lock (as kiv-fsnames' path arrays, Note [Path arrays]): the bytes
  // of a capability string practically never read as a heap address.
  size_t n = std::strlen(s) + 1;
  rts::Obj* o = rts::alloc(rts::kHeaderWords + 1 + (n + sizeof(rts::Word) - 1) / sizeof(rts::Word));
  rts::payload(o)[0] = rts::Word(n);
  o->info.store(&rts::arr_words_table.info, std::memory_order_relaxed);
  Ref bytes = Ref::make(o, 0);
  std::memcpy(rts::byte_array_contents(bytes), s, n);
  return bytes;
}

Ref get_bytes(const char* name, Ref t) {
  kiv_terminal* d = lock::description(t);
  Ref bytes{0};
  {
    lock::Current current(d);
    // The description's own string: copied while t is current (and alive).
    const char* s = kiv_ttycaps_tigetstr(name);
    if (s != nullptr) bytes = bytes_of(s);
  }
  Kiv::Internal::Foreign::keep_alive(t);
  return bytes;
}

Ref string_of_bytes(Ref bytes) {
  return lock::from_c_string(reinterpret_cast<const char*>(rts::byte_array_contents(bytes)));
}

namespace {

Ref string_of(const char* name, Ref t) {
  Ref bytes = get_bytes(name, t);
  return bytes.null() ? KB::Nothing : KB::Just(string_of_bytes(bytes));
}

}  // namespace

Ref get_num(const char* name, Ref t) {
  return number_of(with_terminal<int>(t, [&] { return kiv_ttycaps_tigetnum(name); }));
}
Ref get_flag(const char* name, Ref t) {
  return flag_of(with_terminal<int>(t, [&] { return kiv_ttycaps_tigetflag(name); }));
}
Ref get_str(const char* name, Ref t) { return string_of(name, t); }

Ref tiGetNum(Ref name, Ref t, World) { return get_num(lock::c_name(name, "tiGetNum").c_str(), t); }
Ref tiGetFlag(Ref name, Ref t, World) {
  return get_flag(lock::c_name(name, "tiGetFlag").c_str(), t);
}
Ref tiGuardFlag(Ref name, Ref t, World) {
  std::string n = lock::c_name(name, "tiGuardFlag");
  return guard_of(with_terminal<int>(t, [&] { return kiv_ttycaps_tigetflag(n.c_str()); }));
}
Ref tiGetStr(Ref name, Ref t, World) {
  return string_of(lock::c_name(name, "tiGetStr").c_str(), t);
}

constinit const Ref tiGetNum_closure = RTS_FUN(tiGetNum);
constinit const Ref tiGetFlag_closure = RTS_FUN(tiGetFlag);
constinit const Ref tiGuardFlag_closure = RTS_FUN(tiGuardFlag);
constinit const Ref tiGetStr_closure = RTS_FUN(tiGetStr);

// ---- Combinations of lookups --------------------------------------------------------------------

namespace {

bool nothing(Ref m) { return rts::con_number(rts::eval(m)) == KB::Nothing_con; }

// fmap f over a looked-up Maybe, and x in place of its value: decided when demanded.
Ref map_maybe(Ref f, Ref m) {
  return nothing(m) ? KB::Nothing : KB::Just(rts::suspend_apply(f, from_just(m)));
}
Ref replace_maybe(Ref x, Ref m) { return nothing(m) ? KB::Nothing : KB::Just(x); }

Ref fmap_(Ref f, Ref c, Ref t, World) { return rts::thunk<map_maybe>(f, run(c, t)); }
Ref replace(Ref x, Ref c, Ref t, World) { return rts::thunk<replace_maybe>(x, run(c, t)); }
Ref pure_(Ref x, Ref, World) { return KB::Just(x); }
Ref ap(Ref cf, Ref c, Ref t, World) {
  Ref mf = run(cf, t);
  if (nothing(mf)) return KB::Nothing;
  Ref mx = run(c, t);
  if (nothing(mx)) return KB::Nothing;
  return KB::Just(rts::suspend_apply(from_just(mf), from_just(mx)));
}
Ref lift_a2(Ref f, Ref a, Ref b, Ref t, World) {
  Ref ma = run(a, t);
  if (nothing(ma)) return KB::Nothing;
  Ref mb = run(b, t);
  if (nothing(mb)) return KB::Nothing;
  return KB::Just(rts::suspend_apply(f, from_just(ma), from_just(mb)));
}
Ref then_(Ref a, Ref b, Ref t, World) { return nothing(run(a, t)) ? KB::Nothing : run(b, t); }
Ref before(Ref a, Ref b, Ref t, World) {
  Ref ma = run(a, t);
  if (nothing(ma)) return KB::Nothing;
  return nothing(run(b, t)) ? KB::Nothing : ma;
}
Ref bind(Ref m, Ref k, Ref t, World) {
  Ref mx = run(m, t);
  if (nothing(mx)) return KB::Nothing;
  return run(rts::apply(k, from_just(mx)), t);
}
Ref empty_(Ref, World) { return KB::Nothing; }
Ref or_else(Ref a, Ref b, Ref t, World) {
  Ref ma = run(a, t);
  return nothing(ma) ? run(b, t) : ma;
}
// The values of c's runs until the first Nothing, in order.
Ref runs_until_nothing(Ref c, Ref t) {
  rts::RefVector values;
  for (;;) {
    Ref m = run(c, t);
    if (nothing(m)) break;
    values.push_back(from_just(m));
  }
  Ref list = Kiv::Types::Nil;
  for (size_t i = values.size(); i-- > 0;) list = Kiv::Types::op_colon(values[i], list);
  return list;
}
Ref some_(Ref c, Ref t, World) {
  Ref list = runs_until_nothing(c, t);
  return rts::eval(list).tag() == Kiv::Types::Nil_con ? KB::Nothing : KB::Just(list);
}
Ref many_(Ref c, Ref t, World) { return KB::Just(runs_until_nothing(c, t)); }

}  // namespace

KIV_STATIC_RECORD(Functor_Capability, KB::C_Functor, 2, KIV_F(fmap_), KIV_F(replace));
KIV_STATIC_RECORD(Applicative_Capability, KB::C_Applicative, 6, KIV_R(Functor_Capability),
                  KIV_F(pure_), KIV_F(ap), KIV_F(lift_a2), KIV_F(then_), KIV_F(before));
KIV_STATIC_RECORD(Monad_Capability, KB::C_Monad, 4, KIV_R(Applicative_Capability), KIV_F(bind),
                  KIV_F(then_), KIV_F(pure_));
KIV_STATIC_RECORD(Alternative_Capability, KB::C_Alternative, 5, KIV_R(Applicative_Capability),
                  KIV_F(empty_), KIV_F(or_else), KIV_F(some_), KIV_F(many_));
KIV_STATIC_RECORD(MonadPlus_Capability, KB::C_MonadPlus, 4, KIV_R(Alternative_Capability),
                  KIV_R(Monad_Capability), KIV_F(empty_), KIV_F(or_else));

}  // namespace System::Console::Terminfo::Base

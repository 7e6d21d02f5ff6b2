// Module System.Semaphore: named semaphores over the C library's, with fresh names, interruptible
// waiting threads and the releasing bracket of abstract semaphores.
#include "System/Semaphore.hpp"

#include <sys/times.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "Control/Monad/Catch.hpp"
#include "Kiv/ClassesList.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Foreign.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/Thread.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "System/Semaphore/Posix.hpp"
#include "kiv/values.hpp"

namespace System::Semaphore {

using rts::Ref;
using rts::World;
namespace KB = Kiv::Internal::Base;
namespace Catch = Control::Monad::Catch;
namespace Ex = Kiv::Internal::Exception;
namespace IOE = Kiv::Internal::IO::Exception;
namespace SemaphorePosix = System::Semaphore::Posix;
namespace Stack = Kiv::Internal::Stack;
namespace Thread = Kiv::Internal::Thread;

// ---- Call sites ---------------------------------------------------------------------------------

#define SEMAPHORE_SITE(id, fn, line, c1, c2)                \
  KIV_CALL_SITE(id, fn, "kiv-jobslots", "System.Semaphore", \
                "libraries/kiv-jobslots/src/System/Semaphore", line, c1, line, c2)

namespace {
SEMAPHORE_SITE(createTrySite, "try", 140, 13, 19);         // create_sem
SEMAPHORE_SITE(createRethrowSite, "throwM", 143, 25, 34);  // createSemaphore, the failure again
SEMAPHORE_SITE(waitTrySite, "try", 293, 19, 25);           // forkWaitOnSemaphoreInterruptible
SEMAPHORE_SITE(bracketSite, "bracket_", 320, 23, 34);      // withAbstractSem
}  // namespace

// ---- Names --------------------------------------------------------------------------------------

Ref SemaphoreName(Ref s) { return s; }
Ref getSemaphoreName(Ref n) { return n; }
constinit const Ref SemaphoreName_closure = RTS_FUN(SemaphoreName);
constinit const Ref getSemaphoreName_closure = RTS_FUN(getSemaphoreName);
KIV_STATIC_RECORD(Eq_SemaphoreName, Kiv::Classes::C_Eq, 2,
                  KIV_F(Kiv::Classes::Eq_List_Char_op_eq_eq),
                  KIV_F(Kiv::Classes::Eq_List_Char_op_slash_eq));

std::string base62_digits(int64_t v) {
  static constexpr char kDigits[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  uint64_t u = v == INT64_MIN ? uint64_t(INT64_MAX) : v < 0 ? uint64_t(-v) : uint64_t(v);
  std::string out;
  do {
    out.insert(out.begin(), kDigits[u % 62]);
    u /= 62;
  } while (u != 0);
  return out;
}

namespace {

/*
 * The seed of fresh names.  The clock ticks since an arbitrary moment (times()) make two calls of
 * one process differ; the process id in the high half makes two processes differ even when they
 * start within one tick, which every process just started would otherwise share: 33 names leaked
 * by one run would then be the first 33 candidates of every later run.
 */
int64_t fresh_seed() {
  tms ignored;
  auto ticks = uint64_t(::times(&ignored));
  return int64_t((uint64_t(::getpid()) << 32) | (ticks & 0xffffffffu));
}

// Candidate k of a prefix: prefix ++ "_" ++ the digits of seed + k (wrapping), made when read.
Ref candidate(Ref prefix, int64_t seed, int64_t k) {
  std::string tail = "_" + base62_digits(int64_t(uint64_t(seed) + uint64_t(k)));
  return Kiv::Internal::List::op_plus_plus(prefix, kiv::make_string(tail));
}

// The open of a new semaphore, as an action: the Semaphore of the name and the system's semaphore.
Ref open_new(Ref name, Ref n, World) {
  int64_t count = Kiv::Types::unbox_int(n);
  Ref sem = SemaphorePosix::semOpen(name, {true, true}, SemaphorePosix::stdFileMode, count);
  return Semaphore(name, sem);
}

// create_sem: the open inside try at SomeException, the outcome an Either.
Ref create_sem(Ref name, Ref n) {
  Ref attempt = rts::closure<open_new>(name, n);
  return rts::eval(KB::run_action(Catch::try_(createTrySite_stack, Catch::MonadCatch_IO,
                                              Ex::Exception_SomeException, attempt)));
}

// The failure of a create again, unchanged, with "throwIO" of kiv-catch over "throwM".
[[noreturn]] void raise_again(Ref se) {
  Ref cs = Stack::push_site(Catch::throwIOSiteName, Catch::throwIOSiteLoc, createRethrowSite_stack);
  Ex::throwIO(cs, Ex::Exception_SomeException, se, World{});
  __builtin_unreachable();
}

// Whether a caught exception is one of the asynchronous kind (a kill, a stack overflow).
bool is_asynchronous(Ref se) {
  Ref m = rts::eval(rts::apply(Ex::fromException(IOE::Exception_AsyncException), se));
  return rts::con_number(m) == KB::Just_con;
}

}  // namespace

// ---- Creating and opening -----------------------------------------------------------------------

Ref createSemaphore(Ref name, Ref n, World) {
  Ref outcome = create_sem(name, n);
  if (rts::con_number(outcome) == KB::Left_con) raise_again(KB::Left_field<0>(outcome));
  return KB::Right_field<0>(outcome);
}

Ref freshSemaphore(Ref prefix, Ref n, World) {
  int64_t seed = fresh_seed();
  for (int64_t k = 0;; ++k) {
    Ref outcome = create_sem(candidate(prefix, seed, k), n);
    if (rts::con_number(outcome) == KB::Right_con) return KB::Right_field<0>(outcome);
    Ref value = KB::Left_field<0>(outcome);
    // A kill that arrived during a try ends freshSemaphore: retrying would swallow it.
    if (is_asynchronous(value)) Ex::rethrowIO(value, World{});
    if (k == 32) raise_again(value);
    rts::poll_async();  // one queued while the try's outcome was made is taken before the next
  }
}

Ref openSemaphore(Ref name, World) {
  return Semaphore(name,
                   SemaphorePosix::semOpen(name, {false, false}, SemaphorePosix::stdFileMode, 0));
}

// ---- Waiting, releasing, reading ----------------------------------------------------------------

namespace {
// The name and the system's semaphore of a Semaphore.
struct Parts {
  Ref name, sem;
};
Parts parts_of(Ref s) {
  s = rts::eval(s);
  return {Semaphore_field_semaphoreName(s), Semaphore_field_semaphore(s)};
}
}  // namespace

Ref waitOnSemaphore(Ref s, World) {
  Parts p = parts_of(s);
  SemaphorePosix::semThreadWait(p.sem, p.name);
  return Kiv::Tuple::Unit;
}

Ref tryWaitOnSemaphore(Ref s, World) {
  Parts p = parts_of(s);
  return Kiv::Types::box_bool(SemaphorePosix::semTryWait(p.sem, p.name));
}

Ref releaseSemaphore(Ref s, Ref n, World) {
  int64_t count = Kiv::Types::unbox_int(n);
  if (count <= 0) return Kiv::Tuple::Unit;
  Parts p = parts_of(s);
  bool was_unmasked = rts::mask_state() == rts::MaskState::Unmasked;
  {
    rts::MaskGuard masked(was_unmasked ? rts::MaskState::MaskedInterruptible : rts::mask_state());
    sem_t* address = SemaphorePosix::sem_address(p.sem);
    for (int64_t i = 0; i < count; ++i) {
      int r;
      do r = ::sem_post(address);
      while (r == -1 && errno == EINTR);
      if (r == -1) {
        int err = errno;
        Kiv::Internal::Foreign::keep_alive(p.sem);
        SemaphorePosix::raise_errno("semPost", err, p.name);
      }
    }
    Kiv::Internal::Foreign::keep_alive(p.sem);
  }
  if (was_unmasked) rts::poll_async();  // what was queued while the posts ran masked
  return Kiv::Tuple::Unit;
}

Ref destroySemaphore(Ref s, World) {
  SemaphorePosix::semUnlink(parts_of(s).name);
  return Kiv::Tuple::Unit;
}

Ref getSemaphoreValue(Ref s, World) {
  Parts p = parts_of(s);
  return Kiv::Types::box_int(SemaphorePosix::semGetValue(p.sem, p.name));
}

// ---- Waiting in a thread of its own -------------------------------------------------------------

namespace {

// The interruptible wait as an action: True once the unit is taken.
Ref interruptible_wait(Ref s, World) {
  Parts p = parts_of(s);
  return Kiv::Types::box_bool(SemaphorePosix::semInterruptibleWait(p.sem, p.name));
}

// The waiting thread: the wait inside try, masked, then k's action for the outcome, still masked.
Ref waiter(Ref s, Ref k, World) {
  std::optional<rts::MaskGuard> masked;
  if (rts::mask_state() == rts::MaskState::Unmasked)
    masked.emplace(rts::MaskState::MaskedInterruptible);
  Ref wait = rts::closure<interruptible_wait>(s);
  Ref outcome = KB::run_action(
      Catch::try_(waitTrySite_stack, Catch::MonadCatch_IO, Ex::Exception_SomeException, wait));
  return KB::run_action(rts::apply(k, outcome));
}

}  // namespace

Ref forkWaitOnSemaphoreInterruptible(Ref s, Ref k, World w) {
  // The thread starts masked already, so a kill that comes at once still finds the wait's try.
  std::optional<rts::MaskGuard> masked;
  if (rts::mask_state() == rts::MaskState::Unmasked)
    masked.emplace(rts::MaskState::MaskedInterruptible);
  return WaitId(Thread::forkIO(rts::closure<waiter>(s, k), w));
}

Ref interruptWaitOnSemaphore(Ref w, World world) {
  return Thread::killThread(WaitId_field_waitingThreadId(rts::eval(w)), world);
}

// ---- Abstract semaphores ------------------------------------------------------------------------

namespace {
Ref acquire_step(Ref sem, World) {
  return KB::run_action(AbstractSem_field_acquireSem(rts::eval(sem)));
}
Ref release_step(Ref sem, Ref, Ref, World) {
  return KB::run_action(AbstractSem_field_releaseSem(rts::eval(sem)));
}
Ref use_step(Ref action, Ref, World) { return KB::run_action(action); }
Ref first_of(Ref pair) { return Kiv::Tuple::Tuple2_field<0>(rts::eval(pair)); }
}  // namespace

Ref withAbstractSem(Ref sem, Ref action, World) {
  Ref pair = Catch::MonadMask_IO_generalBracket(
      Stack::freezeCallStack(bracketSite_stack), rts::closure<acquire_step>(sem),
      rts::closure<release_step>(sem), rts::closure<use_step>(action), World{});
  return rts::thunk<first_of>(pair);
}

constinit const Ref createSemaphore_closure = RTS_FUN(createSemaphore);
constinit const Ref freshSemaphore_closure = RTS_FUN(freshSemaphore);
constinit const Ref openSemaphore_closure = RTS_FUN(openSemaphore);
constinit const Ref waitOnSemaphore_closure = RTS_FUN(waitOnSemaphore);
constinit const Ref tryWaitOnSemaphore_closure = RTS_FUN(tryWaitOnSemaphore);
constinit const Ref releaseSemaphore_closure = RTS_FUN(releaseSemaphore);
constinit const Ref destroySemaphore_closure = RTS_FUN(destroySemaphore);
constinit const Ref getSemaphoreValue_closure = RTS_FUN(getSemaphoreValue);
constinit const Ref forkWaitOnSemaphoreInterruptible_closure =
    RTS_FUN(forkWaitOnSemaphoreInterruptible);
constinit const Ref interruptWaitOnSemaphore_closure = RTS_FUN(interruptWaitOnSemaphore);
constinit const Ref withAbstractSem_closure = RTS_FUN(withAbstractSem);

}  // namespace System::Semaphore

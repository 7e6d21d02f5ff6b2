// The primitive operations of exceptions, masking, threads and waiting.
#include <poll.h>
#include <sched.h>

#include <chrono>

#include "rts/fun.hpp"
#include "rts/prim.hpp"
#include "rts/thread.hpp"

namespace rts::prim {

namespace {

// Runs io in masking state s and restores the state found; leaving for the unmasked state takes
// what was queued meanwhile.
Ref run_masked(MaskState s, Ref io) {
  Ref r;
  MaskState found = mask_state();
  {
    MaskGuard mask(s);
    if (s == MaskState::Unmasked) poll_async();
    r = run_io(io);
  }
  if (found == MaskState::Unmasked) poll_async();
  return r;
}

ThreadObj* thread_of(Ref t) { return reinterpret_cast<ThreadObj*>(t.obj()); }

}  // namespace

/*
 * ---- Exceptions and masking ---------------------------------------------------------------------
 */
Ref catch_h(Ref io, Ref handler, World) {
  Ref r = catch_(io, handler);
  poll_async();
  return r;
}

Ref raise_h(Ref exception) { raise(exception); }
Ref raiseIO_h(Ref exception, World) { raise(exception); }
Ref raiseUnderflow_h(World) { raise_underflow(); }
Ref raiseOverflow_h(World) { raise_overflow(); }
Ref raiseDivZero_h(World) { raise_divide_by_zero(); }

Ref maskAsyncExceptions_h(Ref io, World) { return run_masked(MaskState::MaskedInterruptible, io); }
Ref maskUninterruptible_h(Ref io, World) {
  return run_masked(MaskState::MaskedUninterruptible, io);
}
Ref unmaskAsyncExceptions_h(Ref io, World) { return run_masked(MaskState::Unmasked, io); }

Int getMaskingState_h(World) {
  switch (mask_state()) {
    case MaskState::Unmasked:
      return 0;
    case MaskState::MaskedUninterruptible:
      return 1;
    case MaskState::MaskedInterruptible:
      return 2;
  }
  return 0;
}

/*
 * ---- Threads ------------------------------------------------------------------------------------
 */
Ref fork_h(Ref io, World) { return fork_thread(io); }
Ref forkOn_h(Int capability, Ref io, World) {
  return fork_thread(io, capability < 0 ? 0 : capability);
}

void killThread_h(Ref thread, Ref exception, World) {
  throw_to(thread, exception);
  poll_async();
}

void labelThread_h(Ref thread, Ref label, World) {
  std::atomic_ref<Word>(thread_of(thread)->label.bits).store(label.bits, std::memory_order_release);
}

std::tuple<Int, Ref> threadLabel_h(Ref thread, World) {
  Ref label{std::atomic_ref<Word>(thread_of(thread)->label.bits).load(std::memory_order_acquire)};
  return {label.null() ? 0 : 1, label};
}

std::tuple<Int, Int, Int> threadStatus_h(Ref thread, World) {
  ThreadObj* t = thread_of(thread);
  uint16_t what = std::atomic_ref<uint16_t>(t->what_next).load(std::memory_order_acquire);
  Int status = what == ThreadComplete ? kThreadFinished
               : what == ThreadKilled ? kThreadDied
                                      : std::atomic_ref<uint16_t>(t->why_blocked).load();
  Int locked =
      (std::atomic_ref<uint32_t>(t->flags).load(std::memory_order_relaxed) & kTsoLocked) != 0;
  return {status, thread_control(t)->capability, locked};
}

void yield_h(World) {
  poll_async();
  sched_yield();
}

// Every language thread is an OS thread of its own.
Int isCurrentThreadBound_h(World) { return 1; }

// A thunk is never evaluated twice at once here (Note [Thunks]), so there is nothing to do.
void noDuplicate_h(World) {}

Ref listThreads_h(World) { return list_threads(); }

/*
 * ---- Waiting ------------------------------------------------------------------------------------
 */
void delay_h(Int microseconds, World) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::microseconds(microseconds > 0 ? microseconds : 0);
  ThreadControl* self = self_control();
  bool interrupted = false;
  {
    BlockedScope blocked(BlockedOnDelay, Ref{0}, wake_parked, self);
    std::unique_lock<std::mutex> lock(self->park_mutex);
    while (Clock::now() < deadline) {
      if (blocked.interrupted()) {
        interrupted = true;
        break;
      }
      self->park_cv.wait_until(lock, deadline);
    }
  }
  if (interrupted) interruption_point();
  poll_async();
}

namespace {

// Waits until the descriptor is ready; a thrown exception is noticed within a poll period.
void wait_fd(Int fd, short events, WhyBlocked why) {
  constexpr int kPollMillis = 10;
  bool interrupted = false;
  {
    BlockedScope blocked(why, Ref{0}, nullptr, nullptr);
    for (;;) {
      if (blocked.interrupted()) {
        interrupted = true;
        break;
      }
      pollfd p{int(fd), events, 0};
      int n = ::poll(&p, 1, kPollMillis);
      if (n > 0) break;  // ready, or an error the next read or write reports
    }
  }
  if (interrupted) interruption_point();
}

}  // namespace

void waitRead_h(Int fd, World) { wait_fd(fd, POLLIN, BlockedOnRead); }
void waitWrite_h(Int fd, World) { wait_fd(fd, POLLOUT, BlockedOnWrite); }

}  // namespace rts::prim

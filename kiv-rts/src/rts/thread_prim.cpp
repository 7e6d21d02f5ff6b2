// The primitive operations of exceptions, masking, threads and waiting.
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "rts/fun.hpp"
#include "rts/prim.hpp"
#include "rts/thread.hpp"

namespace rts {

/*
 * ---- Waiting for a descriptor (Note [Waiting for a descriptor])
 * ----------------------------------------------
 */
FdWait::FdWait() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

FdWait::~FdWait() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void FdWait::wake(void* self) {
  auto* w = static_cast<FdWait*>(self);
  if (w->wake_fd_ >= 0) {
    uint64_t one = 1;
    while (::write(w->wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
}

void FdWait::cancel() {
  cancelled_.store(true, std::memory_order_release);
  wake(this);
}

bool FdWait::wait(int fd, short events, WhyBlocked why) {
  // Without a wake-up descriptor, a thrower's wake-up cannot reach the poll: look every 10 ms.
  const int timeout = wake_fd_ >= 0 ? -1 : 10;
  bool ready = false, interrupted = false;
  {
    BlockedScope blocked(why, Ref{0}, &FdWait::wake, this);
    for (;;) {
      if (cancelled_.load(std::memory_order_acquire)) break;
      if (blocked.interrupted()) {
        interrupted = true;
        break;
      }
      pollfd p[2] = {{fd, events, 0}, {wake_fd_, POLLIN, 0}};
      int n = ::poll(p, wake_fd_ >= 0 ? 2 : 1, timeout);
      if (n < 0 && errno != EINTR && errno != EAGAIN) {
        ready = true;  // the call itself reports what is wrong with the descriptor
        break;
      }
      if (n > 0 && p[1].revents != 0) {
        uint64_t count;
        while (::read(wake_fd_, &count, sizeof count) < 0 && errno == EINTR) {
        }
      }
      if (n > 0 && p[0].revents != 0) {
        ready = !cancelled_.load(std::memory_order_acquire);
        break;
      }
    }
  }
  if (interrupted) interruption_point();
  return ready;
}

bool fd_ready(int fd, short events) {
  pollfd p{fd, events, 0};
  int n;
  do n = ::poll(&p, 1, 0);
  while (n < 0 && errno == EINTR);
  return n != 0;
}

}  // namespace rts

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

// Waits until the descriptor is ready (Note [Waiting for a descriptor]).
void wait_fd(Int fd, short events, WhyBlocked why) {
  FdWait w;
  w.wait(int(fd), events, why);
}

}  // namespace

void waitRead_h(Int fd, World) { wait_fd(fd, POLLIN, BlockedOnRead); }
void waitWrite_h(Int fd, World) { wait_fd(fd, POLLOUT, BlockedOnWrite); }

}  // namespace rts::prim

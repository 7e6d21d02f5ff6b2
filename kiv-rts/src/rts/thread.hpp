// Language threads: forking, asynchronous exceptions and their delivery, and interruptible waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "rts/context.hpp"
#include "rts/exception.hpp"

namespace rts {

/*
 * Every language thread is an OS thread registered with the collector, with its context, thread
 * object and language stack (rts/context.hpp).  fork_thread starts one; the process waits for
 * nothing but its main thread.  An exception that nothing in a forked thread catches is reported on
 * standard error and ends that thread alone.
 *
 * Why a thread is blocked, beyond the codes of rts/context.hpp; the numbers are the ones the heap
 * inspector reads.
 */
constexpr WhyBlocked BlockedOnRead = WhyBlocked(3);
constexpr WhyBlocked BlockedOnWrite = WhyBlocked(4);
constexpr WhyBlocked BlockedOnDelay = WhyBlocked(5);
constexpr WhyBlocked BlockedOnSTM = WhyBlocked(6);
// A call that cannot be woken directly and runs in timed slices (kiv-base's Errno::retry_sliced).
constexpr WhyBlocked BlockedOnCCall_Interruptible = WhyBlocked(11);
constexpr WhyBlocked BlockedOnMsgThrowTo = WhyBlocked(12);
constexpr WhyBlocked BlockedOnMVarRead = WhyBlocked(14);

// The status codes of a finished thread, after the blocking codes (threadStatus#).
constexpr int64_t kThreadFinished = 16;
constexpr int64_t kThreadDied = 17;

/*
 * Note [Asynchronous exceptions]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * killThread# (throw_to) queues the exception on the target's thread object (`blocked_exceptions`,
 * oldest first) and waits until the target takes it.  The target takes it
 *
 *   - at a poll (poll_async) while unmasked: every evaluation of a thunk polls, as do the thread
 * and masking operations and the end of a handler;
 *   - at an interruptible point while unmasked or masked interruptibly: a wait that really blocks
 *     (an MVar, a transaction's retry, delay#, a thunk another thread evaluates, a file descriptor,
 *     and the waits of later libraries that use BlockedScope);
 *   - never while masked uninterruptibly: the thrower keeps waiting until the target unmasks.
 *
 * Taking it raises it as an AsyncException (a LangException) in the target, so handlers, frames and
 * claimed thunks unwind as for any exception; a thunk under evaluation is put back and evaluated
 * again on its next demand.  A thread that throws to itself raises at once, masked or not.  A
 * thread that ends with exceptions still queued releases their throwers.
 */
class AsyncException : public LangException {
 public:
  using LangException::LangException;
};

/*
 * The run-time layer's per-thread state beside the thread object, reached from it; it lives as long
 * as the thread object.  Fields other than the two mutexes and the atomics belong to the thread
 * itself unless said otherwise.
 */
struct ThreadControl {
  std::mutex mutex;               // guards the exception queue, `wake` and `finished`
  void (*wake)(void*) = nullptr;  // wakes the thread out of its current blocking wait
  void* wake_arg = nullptr;
  bool finished = false;
  std::mutex park_mutex;  // park(): the thread's own sleeping place
  std::condition_variable park_cv;
  std::atomic<Word> waits_for_thunk{0};  // the claimed thunk the thread waits for, and its owner
  std::atomic<Word> waits_for_owner{0};
  std::atomic<bool> stm_woken{false};  // a variable a retried transaction read has changed
  void* trec = nullptr;                // the running transaction (rts/stm.cpp)
  int64_t capability = 0;
  // Copies of the language stack (Note [Stack snapshots] in rts/snapshot.cpp): whether the thread
  // is inside a BlockedScope, where it leaves its stack alone, and how many it has entered, both
  // under `mutex`; how many requests for a copy wait in its queue.
  bool stack_still = false;
  uint64_t still_epoch = 0;
  std::atomic<uint32_t> stack_requests{0};
};

// The control block of a thread, made on first use.
ThreadControl* thread_control(ThreadObj* t);
inline ThreadControl* self_control() { return thread_control(ctx()->tso); }

/*
 * Polls: take a queued asynchronous exception if the thread may receive it here.
 *   poll_async()          only while unmasked
 *   interruption_point()  while unmasked or masked interruptibly (at a wait that blocks)
 */
void deliver_async(bool interruptible);
inline bool async_pending(ThreadObj* t) {
  return std::atomic_ref<Word>(t->blocked_exceptions.bits).load(std::memory_order_acquire) != 0;
}
inline void poll_async() {
  if (__builtin_expect(async_pending(ctx()->tso), 0)) deliver_async(false);
}
inline void interruption_point() {
  if (async_pending(ctx()->tso)) deliver_async(true);
}

/*
 * Note [Interruptible waits]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~
 * A blocking wait that an asynchronous exception may interrupt lives inside a BlockedScope, which
 * records why the thread is blocked and how to wake it: `wake(arg)` is called by a thrower, on its
 * own thread, after it has queued an exception.  The waiting code sleeps only while `interrupted()`
 * is false, checked under the same lock as its own wake-up condition, and `wake` takes that lock
 * before it notifies, so no wake-up is lost.  When `interrupted()` turns true the wait undoes
 * whatever it registered (a queue entry, say) and calls interruption_point(), which raises.  Waits
 * built on park() pass wake_parked and the thread's control block.
 *
 *   BlockedScope blocked(BlockedOnRead, Ref{0}, wake_parked, self);
 *   if (!park(self, blocked, [&] { return ready(); })) interruption_point();
 *
 * While masked uninterruptibly, interrupted() stays false and the wait goes on.  A wait must not
 * hold the lock that `wake` takes while it constructs or destroys the scope, nor any lock while it
 * constructs it (the constructor may copy the stack for another thread, which allocates).  Inside
 * the scope the thread leaves its language stack alone: other threads copy it meanwhile (Note
 * [Stack snapshots] in rts/snapshot.cpp).
 */
class BlockedScope {
 public:
  BlockedScope(WhyBlocked why, Ref on, void (*wake)(void*), void* arg);
  BlockedScope(const BlockedScope&) = delete;
  BlockedScope& operator=(const BlockedScope&) = delete;
  ~BlockedScope();

  bool interrupted() const;

 private:
  Context* c_;
  ThreadControl* self_;
};

void wake_parked(void* control);

// Wakes a thread sleeping in park().
void unpark(ThreadControl* t);

// Sleeps until done() holds (true) or the wait is interrupted (false); done() is checked under the
// thread's park mutex, after a short spin.  With a deadline, also returns false when it passes.
template <class Done>
bool park(ThreadControl* self, const BlockedScope& blocked, Done done) {
  for (int spin = 0; spin < 200; spin++) {
    if (done()) return true;
    __builtin_ia32_pause();
  }
  std::unique_lock<std::mutex> lock(self->park_mutex);
  while (!done()) {
    if (blocked.interrupted()) return false;
    self->park_cv.wait(lock);
  }
  return true;
}

/*
 * Note [Waiting for a descriptor]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * A thread that waits for a file descriptor to become readable or writable sleeps in poll() on
 * the descriptor and on a wake-up descriptor of its own (an eventfd), inside a BlockedScope whose
 * wake writes to the eventfd.  A thrower's wake-up and a cancel() from whoever owns the descriptor
 * (a handle being closed) both end the poll at once; a write that comes before the poll is kept
 * by the eventfd, so none is lost.  The wait takes a queued asynchronous exception while unmasked
 * or masked interruptibly, as every interruptible wait does.  Ready means that the next read or
 * write will not block, or that it will report the descriptor's error or end.
 *
 *   rts::FdWait w;                      // before the descriptor's lock is let go
 *   if (!w.wait(fd, POLLIN, rts::BlockedOnRead)) ...  // cancelled
 */
class FdWait {
 public:
  FdWait();
  FdWait(const FdWait&) = delete;
  FdWait& operator=(const FdWait&) = delete;
  ~FdWait();

  /// Waits until fd is ready for `events` (POLLIN, POLLOUT): true; false once cancel() has been
  /// called (before or during the wait).  Raises a queued asynchronous exception it may take.
  bool wait(int fd, short events, WhyBlocked why);
  /// From any thread: ends the wait with false.
  void cancel();

 private:
  static void wake(void* self);
  int wake_fd_;  // -1 when none could be made: the wait then looks again every few milliseconds
  std::atomic<bool> cancelled_{false};
};

/// Whether fd is ready for `events` now (poll without waiting; an error or hang-up counts).
bool fd_ready(int fd, short events);

/*
 * Threads.
 */
// Starts a thread that runs the IO action; it inherits the caller's masking state.
Ref fork_thread(Ref action, int64_t capability = -1);
// Throws the exception to the thread and waits until it has been taken (Note [Asynchronous
// exceptions]).  Nothing happens if the thread has ended.
void throw_to(Ref thread, Ref exception);

/*
 * Waiting for a thunk another thread evaluates (the evaluator's side).  Before it sleeps on a thunk
 * owned by `owner`, a thread records the edge and raises the non-termination exception if the
 * owners' chain of waits leads back to itself; two threads each waiting for the other's thunk thus
 * end in an exception instead of a hang.
 */
void enter_thunk_wait(Context* c, Obj* thunk, Word owner);
void leave_thunk_wait(Context* c);

// The thread objects of the threads that have not ended, as a fresh array (listThreads#).
Ref list_threads();

}  // namespace rts

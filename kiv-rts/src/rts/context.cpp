// Thread contexts: attaching OS threads, the language stack's chunks, and running on a fresh stack.
#define GC_THREADS
#define GC_NO_THREAD_REDIRECTS
#include "rts/context.hpp"

#include <gc/gc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

#include "rts/exception.hpp"
#include "rts/gc.hpp"
#include "rts/prof.hpp"

namespace rts {

constinit thread_local Context* tls_context = nullptr;
constinit thread_local char* tls_native_limit = nullptr;
// The bytes of fresh stacks the language thread stands on, up to and including this OS thread's
// own when it is one of them (Note [Native stack budget]).
constinit thread_local size_t tls_fresh_stack_bytes = 0;

// Small bitmap words: the payload size in bits 0..5; every payload word here is a reference.
constinit const FrameInfoTable update_frame_table = {1, UPDATE_FRAME, 0, {nullptr}};
constinit const FrameInfoTable catch_frame_table = {1, CATCH_FRAME, 0, {nullptr}};
constinit const FrameInfoTable underflow_frame_table = {1, UNDERFLOW_FRAME, 0, {nullptr}};
constinit const FrameInfoTable stop_frame_table = {0, STOP_FRAME, 0, {nullptr}};

namespace {

// A stack chunk's size is in the chunk (stack_size), as a byte array's is.
constinit const StdInfoTable stack_table = {{0, 0, STACK, 0}, {nullptr}};
constinit const StdInfoTable tso_table = {fixed_std_info<ThreadObj, TSO, kThreadPointers>(),
                                          {nullptr}};

constexpr uint32_t kFirstChunkWords = 1024;
constexpr uint32_t kChunkWords = 8192;
/*
 * Note [Fresh stacks under the address sanitizer]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * The address sanitizer marks the red zones around a frame's variables as it enters the function
 * and clears them as it returns.  A frame left by an exception never returns, so at every throw the
 * sanitizer clears the whole of the thread's stack from the stack pointer to its top: but only when
 * that span is at most 64 MiB; above that it warns once ("ignoring requested
 * __asan_handle_no_return") and clears nothing.  A throw deep in a 512 MiB fresh stack (the
 * stack-overflow exception at the end of the budget, a language exception at the bottom of a long
 * chain of thunks) then leaves every unwound frame's red zones marked, and the next code to run
 * there, the sanitizer's own at the next throw included, is reported as overflowing a buffer.
 *
 * So in the sanitizer's builds a fresh stack is 48 MiB: deep work runs on more of them, under the
 * same budget, and every throw is cleared after as in any other code.  A fresh stack is a thread
 * of its own, which the sanitizer knows from its start; no stack is switched within a thread, so
 * there is nothing more to tell it.
 */
#ifdef RTS_ADDRESS_SANITIZER
constexpr size_t kFreshStackBytes = size_t(48) << 20;
#else
constexpr size_t kFreshStackBytes = size_t(512) << 20;
#endif
// A fresh stack smaller than this is not worth starting: the budget counts as spent.
constexpr size_t kLeastFreshStackBytes = size_t(4) << 20;

// The budget of fresh stacks by default (Note [Native stack budget]): 1 GiB, whatever the
// machine's memory; more where the sanitizers make every frame larger, most under the address
// sanitizer's red zones.
#if defined(RTS_ADDRESS_SANITIZER)
constexpr size_t kDefaultStackLimit = size_t(6) << 30;
#elif defined(KIV_SANITIZED_FRAMES)
constexpr size_t kDefaultStackLimit = size_t(4) << 30;
#else
constexpr size_t kDefaultStackLimit = size_t(1) << 30;
#endif
std::atomic<size_t> fresh_stack_limit{0};  // 0: not set yet

std::atomic<uint64_t> next_thread_id{1};

Stack* new_chunk(uint32_t words) {
  auto* s = reinterpret_cast<Stack*>(alloc(sizeof(Stack) / sizeof(Word) + words));
  s->info.store(&stack_table.info, std::memory_order_relaxed);
  s->stack_size = words;
  s->sp = s->end();
  return s;
}

// The lowest address the calling thread's native stack may reach before deep work moves elsewhere.
char* native_limit() {
  pthread_attr_t attr;
  void* base = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
  }
  if (base == nullptr) return nullptr;
  // A quarter of the stack, at most 1 MiB: room for what runs between two checks, a collection
  // started by an allocation included, which takes some tens of KiB.  On a small stack (a thread
  // of a C program) at least 64 KiB, if the stack has twice that.
  size_t margin =
      std::min(std::max(std::min<size_t>(size / 4, size_t(1) << 20), size_t(64) << 10), size / 2);
  return static_cast<char*>(base) + margin;
}

// Ends the context of a thread that attached itself, when the thread ends.
struct Detacher {
  bool registered_here = false;
  ~Detacher() {
    Context* c = tls_context;
    if (c == nullptr) return;
    c->tso->what_next = ThreadComplete;
    c->tso->context = nullptr;
    tls_context = nullptr;
    free_traced(c);
    if (registered_here) GC_unregister_my_thread();
  }
};
thread_local Detacher detacher;

}  // namespace

Context* attach_thread() {
  init();
  if (!GC_thread_is_registered()) {
    GC_stack_base sb;
    GC_get_stack_base(&sb);
    GC_register_my_thread(&sb);
    detacher.registered_here = true;
  }
  auto* c = static_cast<Context*>(alloc_traced(sizeof(Context)));
  *c = Context{};
  tls_context = c;  // alloc() below counts into this context
  tls_native_limit = native_limit();
  c->ccs = main_ccs();  // every thread starts under MAIN (Note [Cost centres] in rts/prof.hpp)

  auto* t = reinterpret_cast<ThreadObj*>(alloc(sizeof(ThreadObj) / sizeof(Word)));
  t->info.store(&tso_table.info, std::memory_order_relaxed);
  t->what_next = ThreadRunning;
  t->why_blocked = NotBlocked;
  t->id = next_thread_id.fetch_add(1, std::memory_order_relaxed);
  t->context = c;
#ifdef KIV_PROFILING
  t->cccs = c->ccs;
#endif

  Stack* s = new_chunk(kFirstChunkWords);
  s->sp = s->end() - 1;
  s->sp[0] = reinterpret_cast<Word>(stop_frame_info());
  t->stack = s;
  t->tot_stack_size = s->stack_size;

  c->tso = t;
  c->stack = s;
  c->owner_word = reinterpret_cast<Word>(t);
  (void)&detacher;  // construct it now, so that it runs at thread exit
  return c;
}

void grow_stack(Context* c, unsigned words) {
  Stack* below = c->stack;
  uint32_t need = words + 2;
  Stack* s;
  if (c->spare != nullptr && c->spare->stack_size >= need) {
    s = std::exchange(c->spare, nullptr);
  } else {
    s = new_chunk(std::max(kChunkWords, need));
  }
  Word* e = s->end();
  e[-2] = reinterpret_cast<Word>(underflow_frame_info());
  e[-1] = reinterpret_cast<Word>(below);
  s->sp = e - 2;
  c->stack = s;
  c->tso->stack = s;
  c->tso->tot_stack_size += s->stack_size;
}

void shrink_stack(Context* c) {
  Stack* s = c->stack;
  auto* below = reinterpret_cast<Stack*>(s->sp[1]);
  s->sp[1] = 0;
  c->tso->tot_stack_size -= s->stack_size;
  c->spare = s;
  c->stack = below;
  c->tso->stack = below;
}

Stack* clone_stack(Context* c) {
  // Copy the chunks bottom first, so that each copy's underflow frame can name the copy below it.
  std::vector<Stack*> chunks;
  for (Stack* s = c->stack;;) {
    chunks.push_back(s);
    Word* last = s->end() - 2;
    if (s->sp <= last && reinterpret_cast<const Info*>(last[0]) == underflow_frame_info()) {
      s = reinterpret_cast<Stack*>(last[1]);
    } else {
      break;
    }
  }
  Stack* below = nullptr;
  for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) {
    Stack* s = *it;
    Stack* copy = new_chunk(s->stack_size);
    size_t used = size_t(s->end() - s->sp);
    copy->sp = copy->end() - used;
    std::copy(s->sp, s->end(), copy->sp);
    if (below != nullptr) copy->end()[-1] = reinterpret_cast<Word>(below);
    below = copy;
  }
  return below;
}

namespace {

struct FreshStackJob {
  const std::function<void()>* fn;
  Context* context;
  size_t fresh_bytes;  // the budget used once this stack is counted
  std::exception_ptr error;
};

void* fresh_stack_main(void* arg) {
  auto* job = static_cast<FreshStackJob*>(arg);
  GC_stack_base sb;
  GC_get_stack_base(&sb);
  GC_register_my_thread(&sb);
  tls_context = job->context;  // act for the waiting thread
  tls_native_limit = native_limit();
  tls_fresh_stack_bytes = job->fresh_bytes;
  try {
    (*job->fn)();
  } catch (...) {
    // Not swallowed: carried back and rethrown on the waiting thread.
    job->error = std::current_exception();
  }
  tls_context = nullptr;
  GC_unregister_my_thread();
  return nullptr;
}

}  // namespace

size_t stack_limit() {
  size_t limit = fresh_stack_limit.load(std::memory_order_relaxed);
  if (limit == 0) {
    size_t expected = 0;
    fresh_stack_limit.compare_exchange_strong(expected, kDefaultStackLimit,
                                              std::memory_order_relaxed);
    limit = fresh_stack_limit.load(std::memory_order_relaxed);
  }
  return limit;
}

void set_stack_limit(size_t bytes) {
  fresh_stack_limit.store(std::max<size_t>(bytes, 1), std::memory_order_relaxed);
}

void run_on_fresh_stack(const std::function<void()>& fn) {
  Context* c = ctx();
  size_t used = tls_fresh_stack_bytes, limit = stack_limit();
  size_t size = used < limit ? std::min(kFreshStackBytes, limit - used) : 0;
  if (size < kLeastFreshStackBytes) raise_stack_overflow();
  FreshStackJob job{&fn, c, used + size, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, fresh_stack_main, &job);
  pthread_attr_destroy(&attr);
  // No thread for the stack (the system's limits on threads or mappings): as if the budget were
  // spent, which the program can catch, rather than the end of the process.
  if (rc != 0) raise_stack_overflow();
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace rts

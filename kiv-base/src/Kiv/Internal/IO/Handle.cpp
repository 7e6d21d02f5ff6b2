// Module Kiv.Internal.IO.Handle.
#include "Kiv/Internal/IO/Handle.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Foreign.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Errno.hpp"
#include "Kiv/Internal/IO/Finalizer.hpp"
#include "Kiv/Internal/IO/Messages.hpp"
#include "Kiv/Internal/Messages.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "rts/fresh_frames.hpp"

namespace Kiv::Internal::IO::Handle {

using rts::Ref;
namespace Enc = Kiv::Internal::IO::Encoding;
namespace IOE = Kiv::Internal::IO::Exception;

namespace {

constexpr size_t kBufferBytes = 8192;
constexpr size_t kChunkChars = 4096;  // characters produced before they are written
enum class Buffering { None, Line, Block };

/*
 * Note [Handle operations]
 * ~~~~~~~~~~~~~~~~~~~~~~~~
 * A handle is a box around the address of its State, which the box's finaliser frees.  Every
 * operation holds the handle through a Held: the evaluated box, kept alive until the operation
 * has let go of the State (Note [Finalised objects] in Foreign.hpp), and the State's lock.  So a
 * State is never freed while an operation holds it, whichever thread runs finalisers.
 *
 * A descriptor that is not a regular file (a pipe, a terminal, a socket, a FIFO) may make a read
 * or write wait.  Such a call is made only once the descriptor is ready (a poll that does not
 * wait, under the lock); otherwise the operation registers a waiter in the State, lets go of the
 * lock, waits interruptibly (rts::FdWait), takes the lock again and looks again: the handle may
 * have been closed meanwhile.  Writes to such a descriptor go PIPE_BUF bytes at a time, which a
 * ready pipe takes whole.  hClose cancels every registered waiter before it closes the
 * descriptor, so a reader blocked on a handle another thread closes wakes with the closed-handle
 * error, never reading from a descriptor number reused meanwhile; and no thread ever waits for
 * the lock behind a blocked call.
 *
 * A failed write keeps what was not written in the buffer and raises; the next flush (hFlush,
 * hClose, a full buffer) tries those bytes again, so a failure is reported until the caller deals
 * with it.  hClose closes the descriptor whether or not that flush succeeds, and raises its
 * failure.  A write that takes none of its bytes and reports no error (a device or a file system
 * in user space may answer so) fails with EIO: asked again it may answer the same for good, and a
 * loop of writes that return at once never waits, so not even a kill would end it.  The finaliser
 * of a handle dropped unclosed flushes without waiting (Note [A dropped handle]).
 */
struct Waiter {
  rts::FdWait wait;
  Waiter* next = nullptr;
};

struct State {
  constexpr State(int fd_, bool readable_, bool writable_, Buffering buffering_ = Buffering::Block,
                  const char* label_ = nullptr)
      : fd(fd_), readable(readable_), writable(writable_), buffering(buffering_), label(label_) {}

  int fd;
  bool readable, writable;
  bool closed = false;
  bool may_block = true;  // not a regular file: calls wait for readiness first
  Buffering buffering = Buffering::Block;
  Enc::Codec codec = Enc::Codec::Utf8;
  Enc::OnFailure on_failure = Enc::OnFailure::Error;
  const char* label = nullptr;  // the name of a standard handle
  // Plain memory only, so the state needs no destructor: the standard handles' states are static
  // and must not be torn down at exit (nor cost start-up code).
  char* path = nullptr;    // malloc'd
  uint8_t* out = nullptr;  // bytes written, not yet flushed: malloc'd, kBufferBytes
  size_t out_len = 0;
  Waiter* waiters = nullptr;  // threads waiting for the descriptor, on their own stacks
  std::mutex lock;

  const char* name() const { return label ? label : path; }
};

constinit State stdin_state{0, true, false, Buffering::Line, "<stdin>"};
constinit State stdout_state{1, false, true, Buffering::Line, "<stdout>"};
constinit State stderr_state{2, false, true, Buffering::None, "<stderr>"};

State* state_of(Ref box) {
  return reinterpret_cast<State*>(const_cast<uint8_t*>(Handle_field<0>(box)));
}

// A handle held for one operation (Note [Handle operations]).
class Held {
 public:
  explicit Held(Ref h) : box(rts::eval(h)), s(state_of(box)), lock_(s->lock) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (lock_.owns_lock()) lock_.unlock();
    Foreign::keep_alive(box);  // after the last use of the State
  }

  // Waits, without the lock, until the descriptor is ready for `events` or the handle is closed
  // (the caller looks at the State again).  An asynchronous exception taken while waiting leaves
  // with the lock held again and the waiter gone.
  void wait(short events, rts::WhyBlocked why) {
    Waiter w;
    w.next = s->waiters;
    s->waiters = &w;
    int fd = s->fd;
    struct Relock {
      Held& held;
      Waiter& w;
      ~Relock() {
        held.lock_.lock();
        for (Waiter** p = &held.s->waiters; *p != nullptr; p = &(*p)->next) {
          if (*p == &w) {
            *p = w.next;
            break;
          }
        }
      }
    };
    lock_.unlock();
    Relock relock{*this, w};
    w.wait.wait(fd, events, why);
  }

  const Ref box;
  State* const s;

 private:
  std::unique_lock<std::mutex> lock_;
};

[[noreturn]] void closed_error(const char* op, Ref h, State* s) {
  Errno::throw_io_error(op, IOE::IllegalOperation, Messages::kHandleClosed, Base::Just(h),
                        s->name());
}

void check_open(const char* op, Held& h) {
  if (h.s->closed) closed_error(op, h.box, h.s);
}
void check_writable(const char* op, Held& h) {
  check_open(op, h);
  if (!h.s->writable)
    Errno::throw_io_error(op, IOE::IllegalOperation, Messages::kNotWritable, Base::Just(h.box),
                          h.s->name());
}
void check_readable(const char* op, Held& h) {
  check_open(op, h);
  if (!h.s->readable)
    Errno::throw_io_error(op, IOE::IllegalOperation, Messages::kNotReadable, Base::Just(h.box),
                          h.s->name());
}

// One read of at most n bytes into p, waiting for the descriptor as long as needed (lock held on
// entry and exit); 0 at the end of the file.
size_t read_some(const char* op, Held& h, uint8_t* p, size_t n) {
  for (;;) {
    check_readable(op, h);
    State* s = h.s;
    if (s->may_block && !rts::fd_ready(s->fd, POLLIN)) {
      h.wait(POLLIN, rts::BlockedOnRead);
      continue;
    }
    ssize_t r = ::read(s->fd, p, n);
    if (r >= 0) return size_t(r);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {  // a descriptor set not to wait
      h.wait(POLLIN, rts::BlockedOnRead);
      continue;
    }
    Errno::throw_errno_handle(op, errno, Base::Just(h.box), s->name());
  }
}

// Waits until the descriptor takes a write (lock held on entry and exit, let go while waiting).
void await_writable(const char* op, Held& h) {
  for (;;) {
    check_open(op, h);
    if (!h.s->may_block || rts::fd_ready(h.s->fd, POLLOUT)) return;
    h.wait(POLLOUT, rts::BlockedOnWrite);
  }
}

enum class Call {
  Write,
  Send,  // a send that neither waits nor raises SIGPIPE, to a socket (Note [A dropped handle])
};

// One write of at most n bytes (n > 0) from p to fd, tried again when interrupted: the count (never
// 0), or -errno: -EAGAIN when it would wait, -EIO when it took nothing (Note [Handle operations]).
ssize_t write_some(int fd, const uint8_t* p, size_t n, Call call = Call::Write) {
  for (;;) {
    ssize_t r =
        call == Call::Send ? ::send(fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL) : ::write(fd, p, n);
    if (r > 0) return r;
    if (r == 0) return -EIO;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? -EAGAIN : -errno;
  }
}

// One write of the handle's, of at most n bytes from p, once the descriptor takes it (at most
// PIPE_BUF bytes where it may wait).
ssize_t write_once(State* s, const uint8_t* p, size_t n) {
  return write_some(s->fd, p, s->may_block ? std::min<size_t>(n, PIPE_BUF) : n);
}

// Writes the caller's n bytes whole (memory that stays valid while the lock is let go); raises
// the failure of the system.
void write_all(const char* op, Held& h, const uint8_t* p, size_t n) {
  while (n > 0) {
    await_writable(op, h);
    ssize_t r = write_once(h.s, p, n);
    if (r == -EAGAIN) {
      h.wait(POLLOUT, rts::BlockedOnWrite);
      continue;
    }
    if (r < 0) Errno::throw_errno_handle(op, int(-r), Base::Just(h.box), h.s->name());
    p += r;
    n -= size_t(r);
  }
}

// Flushes the write buffer (lock held).  Bytes written leave the front of the buffer; on failure
// the rest stays buffered and the error raises.  While the lock is let go to wait, other threads
// may append or flush, so the buffer is read afresh after every wait.
void flush_locked(const char* op, Held& h) {
  State* s = h.s;
  while (s->out_len > 0) {
    await_writable(op, h);
    if (s->out_len == 0) break;
    ssize_t r = write_once(s, s->out, s->out_len);
    if (r == -EAGAIN) {
      h.wait(POLLOUT, rts::BlockedOnWrite);
      continue;
    }
    if (r < 0) Errno::throw_errno_handle(op, int(-r), Base::Just(h.box), s->name());
    std::memmove(s->out, s->out + r, s->out_len - size_t(r));
    s->out_len -= size_t(r);
  }
}

// Writes what is left in a buffer to fd (the handle's descriptor, or a description of the
// finaliser's own on the same file) without reporting: at the end of the process, or of a
// handle's box.  The errno of the first failure, or 0.
int drain(State* s, int fd, Call call = Call::Write) {
  size_t done = 0;
  while (done < s->out_len) {
    ssize_t r = write_some(fd, s->out + done, s->out_len - done, call);
    if (r < 0) return int(-r);
    done += size_t(r);
  }
  s->out_len = 0;
  return 0;
}

/*
 * Output of the standard handles still buffered when the process ends is written out.  A failure
 * is reported on standard error, as the error's text, and a process that was ending with success
 * ends with status 1 instead: output lost on a full device must not look like success.
 */
void flush_std_at_exit(int status, void*) {
  bool failed = false;
  for (State* s : {&stdout_state, &stderr_state}) {
    std::lock_guard<std::mutex> g(s->lock);
    if (s->closed || s->out_len == 0) continue;
    if (int err = drain(s, s->fd)) {
      s->out_len = 0;
      failed = true;
      if (s == &stderr_state) continue;
      char text[256];
      unsigned kind = rts::con_number(rts::eval(Errno::errno_kind(err)));
      std::string m = std::string("kiv: ") + s->name() +
                      ": hFlush: " + ::Kiv::Internal::Messages::kIOErrorTypeTexts[kind - 1] + " (" +
                      strerror_r(err, text, sizeof text) + ")\n";
      ssize_t ignored = ::write(2, m.data(), m.size());
      (void)ignored;
    }
  }
  if (failed && status == 0) {
    std::fflush(nullptr);
    ::_exit(1);
  }
}

void note_std_output(State* s) {
  static std::once_flag once;
  if (s == &stdout_state || s == &stderr_state)
    std::call_once(once, [] { ::on_exit(flush_std_at_exit, nullptr); });
}

/*
 * Note [A dropped handle]
 * ~~~~~~~~~~~~~~~~~~~~~~~
 * A handle dropped unclosed is flushed and closed by the finaliser of its box, which runs on the
 * one thread that runs every finaliser of the process.  That thread must never wait on a peer: a
 * FIFO whose reader has stopped reading would hold it in a write for good, and then no other
 * finaliser runs again (every other dropped handle keeps its descriptor, every foreign object its
 * memory).  So the final flush writes all of its bytes only to a descriptor that never waits (a
 * regular file, a block device, the memory devices: State::may_block unset).  To one that may
 * wait it writes what the descriptor takes at once and drops the rest; then it closes.
 *
 * Nor may that flush change the descriptor's open file description: the descriptor may be a
 * duplicate of the caller's, or one a child inherited, and the description's status flags belong
 * to every holder.  Were O_NONBLOCK set on it for the flush, the blocking writes of another
 * process would fail with EAGAIN meanwhile (which most programs take for a hard error, losing
 * their output), and setting the saved flags back would undo whatever another holder had set in
 * between.  So the flush leaves the description alone, and has a way not to wait for each kind of
 * descriptor:
 *  - a socket: send with MSG_DONTWAIT, which makes that one call not wait;
 *  - a pipe or FIFO: a description of its own, opened with O_NONBLOCK through the descriptor's
 *    entry in /proc/self/fd, which opens the same pipe (checked by device and inode) whatever
 *    name, if any, it was opened by; a FIFO without a reader refuses such an open (ENXIO);
 *  - a terminal: the same, with O_NOCTTY, checked to be the same terminal (TIOCGDEV: an entry
 *    opened through /dev/tty opens whatever terminal controls the process now).  Not the master
 *    of a pseudo-terminal, though: its entry names the multiplexer, and opening that makes a new
 *    pair;
 *  - any other device that may wait: none, since opening a device may do more than give a
 *    description (a tape drive rewinds its tape when a description of it closes).
 * Where there is no way (no /proc, no permission, a master, another device) the bytes are dropped
 * unwritten.
 *
 * A finaliser must not end the process either.  A write to a pipe whose reader has gone raises
 * SIGPIPE at the writing thread, and the signal's default action ends the program, at whatever
 * collection found the handle; a library must not change the program's dispositions to prevent
 * that.  (An anonymous pipe opens through /proc without a reader, and a reader may go between the
 * open and the write.)  So SIGPIPE is blocked on the thread for the writes to a description of
 * the finaliser's own, and the one that a write failing with EPIPE raised is taken (sigtimedwait,
 * without waiting) before the mask is set back, unless one was pending already: then the two are
 * one signal, which is the program's.  Sends ask for no signal (MSG_NOSIGNAL).  Either way the
 * bytes are dropped, as for any peer that does not take them.
 *
 * The alternatives lose more.  A bounded wait stalls every other finaliser for as long as the
 * bound, per stuck handle, and any bound is a guess; a thread of its own for each such flush keeps
 * that thread and the descriptor for good when the peer never reads.  A program that wants every
 * byte delivered to a slow peer closes its handle (hClose waits, interruptibly); the finaliser
 * only makes sure that a forgotten one costs its unwritten bytes at most.  The standard handles are
 * not finalised: their output is written at exit (flush_std_at_exit), waiting as long as it takes.
 */

// A new open file description, for writes that do not wait, of the pipe, FIFO or terminal that fd
// is open on; -1 where there is none to be had (Note [A dropped handle]).
int own_description(int fd, const struct stat& st) {
  bool terminal = S_ISCHR(st.st_mode) && ::isatty(fd);
  unsigned number;
  if (!S_ISFIFO(st.st_mode) && !terminal) return -1;
  if (terminal && ::ioctl(fd, TIOCGPTN, &number) == 0) return -1;  // a master
  char entry[32];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  int own;
  do own = ::open(entry, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (own == -1 && errno == EINTR);
  if (own == -1) return -1;
  struct stat again;
  unsigned device = 0, own_device = 0;
  bool same = ::fstat(own, &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino &&
              again.st_rdev == st.st_rdev &&
              (!terminal || (::ioctl(fd, TIOCGDEV, &device) == 0 &&
                             ::ioctl(own, TIOCGDEV, &own_device) == 0 && device == own_device));
  if (same) return own;
  ::close(own);
  return -1;
}

// SIGPIPE blocked on the calling thread for the guard's life (Note [A dropped handle]).
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe_, &saved_);
    sigset_t pending;
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
  }
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;
  ~SigpipeBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

  // Takes the SIGPIPE that a write failing with EPIPE raised, unless one was pending before.
  void take_raised() {
    if (was_pending_) return;
    const timespec now{0, 0};
    while (sigtimedwait(&sigpipe_, nullptr, &now) == -1 && errno == EINTR) {
    }
  }

 private:
  sigset_t sigpipe_, saved_;
  bool was_pending_;
};

// Writes what the descriptor takes without waiting, and without changing its open file
// description, then forgets the buffer (the box is dead; Note [A dropped handle]).  What is not
// written is dropped: nobody is left to tell.
void drain_what_fits(State* s) {
  if (s->out_len == 0) return;
  int flags = ::fcntl(s->fd, F_GETFL);
  struct stat st;
  // A descriptor not open for writing fails its writes: another description must not take them.
  if (flags != -1 && (flags & O_ACCMODE) != O_RDONLY && ::fstat(s->fd, &st) == 0) {
    if (S_ISSOCK(st.st_mode)) {
      drain(s, s->fd, Call::Send);
    } else if (int own = own_description(s->fd, st); own != -1) {
      SigpipeBlocked blocked;
      if (drain(s, own) == EPIPE) blocked.take_raised();
      ::close(own);
    }
  }
  s->out_len = 0;
}

// The box of an unclosed handle is dead (Note [A dropped handle]); no operation holds its State.
void finalize(void* data) {
  auto* s = static_cast<State*>(data);
  if (!s->closed) {
    if (s->may_block)
      drain_what_fits(s);
    else
      drain(s, s->fd);
    ::close(s->fd);
  }
  std::free(s->out);
  std::free(s->path);
  delete s;
}

Ref handle_of(State* s) { return Handle(reinterpret_cast<rts::Addr>(s)); }

// Appends bytes to the write buffer, writing out as the buffering asks (lock held).
void put_bytes(const char* op, Held& h, const uint8_t* p, size_t n) {
  State* s = h.s;
  if (s->out_len + n > kBufferBytes) {
    flush_locked(op, h);
    if (n >= kBufferBytes) {
      write_all(op, h, p, n);
      return;
    }
  }
  if (!s->out) s->out = static_cast<uint8_t*>(std::malloc(kBufferBytes));
  if (!s->out) Errno::throw_errno_handle(op, ENOMEM, Base::Just(h.box), s->name());
  std::memcpy(s->out + s->out_len, p, n);
  s->out_len += n;
  if (s->buffering == Buffering::None ||
      (s->buffering == Buffering::Line && std::memchr(p, '\n', n)))
    flush_locked(op, h);
}

void encode_into(const char* op, Held& h, const char32_t* cs, size_t n) {
  State* s = h.s;
  size_t bad;
  if (s->codec == Enc::Codec::Utf8 && n <= kChunkChars) {
    uint8_t bytes[4 * kChunkChars];
    size_t len = Enc::utf8_encode_into(cs, n, bytes, s->on_failure, &bad);
    put_bytes(op, h, bytes, len);
  } else {
    std::string bytes;
    bad = Enc::encode(s->codec, cs, n, bytes, s->on_failure);
    put_bytes(op, h, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  if (bad != Enc::kOk) Enc::throw_encoding_error(op, h.box);
}

int open_flags(Ref mode, bool& readable, bool& writable) {
  switch (rts::con_number(rts::eval(mode))) {
    case ReadMode_con:
      readable = true, writable = false;
      return O_RDONLY;
    case WriteMode_con:
      readable = false, writable = true;
      return O_WRONLY | O_CREAT | O_TRUNC;
    case AppendMode_con:
      readable = false, writable = true;
      return O_WRONLY | O_CREAT | O_APPEND;
    default:
      readable = true, writable = true;
      return O_RDWR | O_CREAT;
  }
}

Ref open_action(Ref path, Ref mode, rts::World w) { return openFile(path, mode, w); }

Ref write_action(Ref text, Ref h, rts::World w) { return hPutStr(h, text, w); }

}  // namespace

constinit const rts::StaticObj<1> stdin_obj{&Handle_info.info,
                                            {reinterpret_cast<rts::Word>(&stdin_state)}};
constinit const rts::StaticObj<1> stdout_obj{&Handle_info.info,
                                             {reinterpret_cast<rts::Word>(&stdout_state)}};
constinit const rts::StaticObj<1> stderr_obj{&Handle_info.info,
                                             {reinterpret_cast<rts::Word>(&stderr_state)}};
constinit const Ref stdin_ = RTS_TAGGED(stdin_obj, Handle_tag);
constinit const Ref stdout_ = RTS_TAGGED(stdout_obj, Handle_tag);
constinit const Ref stderr_ = RTS_TAGGED(stderr_obj, Handle_tag);

namespace {
// Whether a read or write of the descriptor can wait: pipes, FIFOs, sockets, terminals and other
// devices can; regular files, block devices and the memory devices that answer at once (null,
// zero, full, random, urandom: character major 1) cannot, and get no poll before each call.
bool descriptor_may_block(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return true;
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return false;
  if (S_ISCHR(st.st_mode) && major(st.st_rdev) == 1) {
    unsigned m = minor(st.st_rdev);
    return !(m == 3 || m == 5 || m == 7 || m == 8 || m == 9);
  }
  return true;
}
}  // namespace

Ref make_handle(int fd, const std::string& path, bool readable, bool writable) {
  auto* s = new State{fd, readable, writable};
  s->may_block = descriptor_may_block(fd);
  s->path = strdup(path.c_str());
  Ref h = handle_of(s);
  add_finalizer(h.obj(), finalize, s);
  return h;
}

int handle_fd(Ref h) {
  Held held(h);
  return held.s->closed ? -1 : held.s->fd;
}

void with_descriptor(Ref h, const char* op, const std::function<void(int fd)>& use) {
  Held held(h);
  check_open(op, held);
  use(held.s->fd);
}

OpenedFile open_path_bytes(const std::string& path, Ref mode) {
  OpenedFile r;
  int flags = open_flags(mode, r.readable, r.writable) | O_CLOEXEC | O_NOCTTY;
  if (path.find('\0') != std::string::npos) {
    r.err = EINVAL;
    return r;
  }
  // Opening a FIFO for reading would wait for a writer inside open(), where nothing can interrupt
  // it; opened without waiting, the first read waits for the writer instead, interruptibly.
  bool no_wait = !r.writable;
  int fd;
  do fd = ::open(path.c_str(), flags | (no_wait ? O_NONBLOCK : 0), 0666);
  while (fd == -1 && errno == EINTR);
  if (fd == -1) {
    r.err = errno;
    return r;
  }
  if (no_wait) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    r.directory = true;
    return r;
  }
  r.fd = fd;
  return r;
}

Ref openFile(Ref path, Ref mode, rts::World) {
  std::string p = Enc::encode_fs(path, "openFile");
  OpenedFile f = open_path_bytes(p, mode);
  if (f.directory)
    Errno::throw_io_error("openFile", IOE::InappropriateType, "is a directory", Base::Nothing,
                          p.c_str());
  if (f.fd == -1) {
    errno = f.err;
    Errno::throw_errno("openFile", std::string_view(p));
  }
  return make_handle(f.fd, p, f.readable, f.writable);
}

Ref fdToHandle(Ref fd, Ref mode, rts::World) {
  bool readable, writable;
  open_flags(mode, readable, writable);
  int n = Derived::unbox<int32_t>(fd);
  return make_handle(n, "<fd:" + std::to_string(n) + ">", readable, writable);
}

Ref hClose(Ref h, rts::World) {
  Held held(h);
  State* s = held.s;
  if (s->closed) return Tuple::Unit;
  std::exception_ptr failed;
  try {
    flush_locked("hClose", held);
  } catch (const rts::AsyncException&) {
    throw;  // interrupted while waiting to write: the handle stays open, its bytes buffered
  } catch (const rts::LangException&) {
    if (s->closed) return Tuple::Unit;  // closed by another thread meanwhile
    failed = std::current_exception();
  }
  s->out_len = 0;
  s->closed = true;
  for (Waiter* w = s->waiters; w != nullptr; w = w->next) w->wait.cancel();
  int err = ::close(s->fd) != 0 && errno != EINTR ? errno : 0;
  if (failed) std::rethrow_exception(failed);
  if (err) Errno::throw_errno_handle("hClose", err, Base::Just(held.box), s->name());
  return Tuple::Unit;
}

Ref hFlush(Ref h, rts::World) {
  Held held(h);
  check_writable("hFlush", held);
  flush_locked("hFlush", held);
  return Tuple::Unit;
}

// The string is handed over to the loop, whose cell is its only reference to it, and the dead
// stack below is cleared as it goes (Note [Streaming a list] in rts/gc.hpp); the
// entry gives the loop's frame fresh memory (Note [Fresh frames] in rts/fresh_frames.hpp).
static Ref hPutStr_(Ref h, Ref str, rts::World) {
  rts::Handover text(str);
  State* s;
  {
    Held held(h);
    check_writable("hPutStr", held);
    s = held.s;
  }
  note_std_output(s);
  // Characters are produced without the lock (producing one may write to a handle), a chunk at a
  // time, and the chunk is written under the lock.
  constexpr size_t kChunk = kChunkChars;
  // Below the frame's own slots, which the entry's clearing reaches that way; what the chunk held
  // before is overwritten within its first kChunk characters.
  auto* chunk = static_cast<char32_t*>(__builtin_alloca(kChunk * sizeof(char32_t)));
  Ref cell = text.take();
  uint64_t walked = 0;
  for (;;) {
    size_t n = 0;
    bool done = false;
    try {
      while (n < kChunk) {
        cell = rts::eval(cell);
        rts::scrub_while_walking(++walked);
        if (cell.tag() != ::Kiv::Types::op_colon_con) {
          done = true;
          break;
        }
        chunk[n] = ::Kiv::Types::unbox_char(::Kiv::Types::op_colon_field<0>(cell));
        ++n;
        cell = ::Kiv::Types::op_colon_field<1>(cell);
      }
    } catch (...) {
      Held held(h);
      if (!held.s->closed) encode_into("hPutStr", held, chunk, n);
      throw;
    }
    Held held(h);
    check_writable("hPutStr", held);
    encode_into("hPutStr", held, chunk, n);
    if (done) return Tuple::Unit;
  }
}
RTS_FRESH_FRAMES_ENTRY(Ref, hPutStr, (Ref, Ref, rts::World), hPutStr_)

namespace {
[[noreturn]] void illegal_buffer_size(Ref h, const char* op, int64_t n) {
  std::string d = "illegal buffer size ";
  d += n < 0 ? "(" + std::to_string(n) + ")" : std::to_string(n);
  Errno::throw_io_error(op, IOE::InvalidArgument, d.c_str(), Base::Just(h), nullptr);
}
uint8_t* ptr_addr(Ref p) {
  return const_cast<uint8_t*>(::Kiv::Internal::Types::Ptr_field<0>(rts::eval(p)));
}
}  // namespace

Ref hGetBuf(Ref h, Ref ptr, Ref count, rts::World) {
  int64_t n = ::Kiv::Types::unbox_int(count);
  if (n == 0) return ::Kiv::Types::box_int(0);
  Held held(h);
  check_readable("hGetBuf", held);
  if (n < 0) illegal_buffer_size(held.box, "hGetBuf", n);
  uint8_t* dst = ptr_addr(ptr);
  size_t want = size_t(n), got = 0;
  while (got < want) {
    size_t r = read_some("hGetBuf", held, dst + got, want - got);
    if (r == 0) break;
    got += r;
  }
  return ::Kiv::Types::box_int(int64_t(got));
}

Ref hPutBuf(Ref h, Ref ptr, Ref count, rts::World) {
  int64_t n = ::Kiv::Types::unbox_int(count);
  Held held(h);
  check_writable("hPutBuf", held);
  if (n < 0) illegal_buffer_size(held.box, "hPutBuf", n);
  put_bytes("hPutBuf", held, ptr_addr(ptr), size_t(n));
  return Tuple::Unit;
}

namespace {
// Appends the rest of the bytes to `out` (lock held on entry and exit).  A file's size is read
// whole at once, with one more byte to see its end.
void read_rest_locked(const char* op, Held& h, std::string& out) {
  check_readable(op, h);
  struct stat st;
  size_t chunk = ::fstat(h.s->fd, &st) == 0 && st.st_size > 0 ? size_t(st.st_size) + 1 : 65536;
  for (;;) {
    size_t at = out.size();
    out.resize(at + chunk);
    size_t r = read_some(op, h, reinterpret_cast<uint8_t*>(out.data()) + at, chunk);
    out.resize(at + r);
    if (r == 0) return;
    chunk = std::max<size_t>(chunk, 65536);
  }
}
}  // namespace

void read_rest(Ref h, const char* op, std::string& out) {
  Held held(h);
  read_rest_locked(op, held, out);
}

Ref hGetContents_p(Ref h, rts::World) {
  std::u32string text;
  {
    Held held(h);
    std::string bytes;
    read_rest_locked("hGetContents'", held, bytes);
    State* s = held.s;
    if (Enc::decode(s->codec, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), text,
                    s->on_failure) != Enc::kOk)
      Enc::throw_decoding_error("hGetContents'", held.box);
  }
  return Enc::make_string(text);
}

Ref hSetEncoding(Ref h, Ref enc, rts::World) {
  Enc::Codec c = Enc::codec_of(enc);
  Enc::OnFailure f = Enc::mode_of(enc);
  Held held(h);
  check_open("hSetEncoding", held);
  held.s->codec = c;
  held.s->on_failure = f;
  return Tuple::Unit;
}

Ref hGetEncoding(Ref h, rts::World) {
  Held held(h);
  check_open("hGetEncoding", held);
  Ref enc = Enc::TextEncoding(uint64_t(held.s->codec), uint64_t(held.s->on_failure));
  return Base::Just(enc);
}

Ref withFile(Ref path, Ref mode, Ref action, rts::World w) {
  return ::Kiv::Internal::Exception::bracket(rts::closure<open_action>(path, mode), hClose_closure,
                                             action, w);
}

Ref writeFile(Ref path, Ref text, rts::World w) {
  return withFile(path, WriteMode, rts::closure<write_action>(text), w);
}

Ref readFile_p(Ref path, rts::World w) {
  return withFile(path, ReadMode, hGetContents_p_closure, w);
}

constinit const Ref openFile_closure = RTS_FUN(openFile);
constinit const Ref fdToHandle_closure = RTS_FUN(fdToHandle);
constinit const Ref hClose_closure = RTS_FUN(hClose);
constinit const Ref hFlush_closure = RTS_FUN(hFlush);
constinit const Ref hPutStr_closure = RTS_FUN(hPutStr);
constinit const Ref hGetBuf_closure = RTS_FUN(hGetBuf);
constinit const Ref hPutBuf_closure = RTS_FUN(hPutBuf);
constinit const Ref hGetContents_p_closure = RTS_FUN(hGetContents_p);
constinit const Ref hSetEncoding_closure = RTS_FUN(hSetEncoding);
constinit const Ref hGetEncoding_closure = RTS_FUN(hGetEncoding);
constinit const Ref withFile_closure = RTS_FUN(withFile);
constinit const Ref writeFile_closure = RTS_FUN(writeFile);
constinit const Ref readFile_p_closure = RTS_FUN(readFile_p);

}  // namespace Kiv::Internal::IO::Handle

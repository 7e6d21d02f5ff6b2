// Module Kiv.Internal.IO.Handle.
#include "Kiv/Internal/IO/Handle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Errno.hpp"
#include "Kiv/Internal/IO/Finalizer.hpp"
#include "Kiv/Internal/IO/Messages.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"

namespace Kiv::Internal::IO::Handle {

using rts::Ref;
namespace Enc = Kiv::Internal::IO::Encoding;
namespace IOE = Kiv::Internal::IO::Exception;

namespace {

// Capacity of a handle's write buffer; put_bytes sends a put of at least this many bytes that does
// not fit straight to the descriptor.
constexpr size_t kBufferBytes = 8192;
// hPutStr encodes at most this many characters at a time, so encode_into's UTF-8 stack buffer
// needs 4 * 4096 = 16384 bytes.
constexpr size_t kChunkChars = 4096;  // characters produced before they are written
enum class Buffering { None, Line, Block };

// One per handle, its address held in field 0 of the Handle object; after construction its fields
// are read and changed under lock, except in finalize.
struct State {
  constexpr State(int fd_, bool readable_, bool writable_, Buffering buffering_ = Buffering::Block,
                  const char* label_ = nullptr)
      : fd(fd_), readable(readable_), writable(writable_), buffering(buffering_), label(label_) {}

  int fd;
  bool readable, writable;
  // Set only by hClose and never cleared; the check functions raise IllegalOperation once it is
  // set.
  bool closed = false;
  Buffering buffering = Buffering::Block;
  Enc::Codec codec = Enc::Codec::Utf8;
  Enc::OnFailure on_failure = Enc::OnFailure::Error;
  const char* label = nullptr;  // the name of a standard handle
  // Plain memory only, so the state needs no destructor: the standard handles' states are static
  // and must not be torn down at exit (nor cost start-up code).
  char* path = nullptr;    // malloc'd
  uint8_t* out = nullptr;  // bytes written, not yet flushed: malloc'd, kBufferBytes
  size_t out_len = 0;
  std::mutex lock;

  // The file name attached to raised errors: a standard handle's label, else the path given at
  // creation.
  const char* name() const { return label ? label : path; }
};

// Descriptors 0, 1 and 2; stderr is unbuffered, so each put on it is flushed at once, while stdout
// flushes at each newline.
constinit State stdin_state{0, true, false, Buffering::Line, "<stdin>"};
constinit State stdout_state{1, false, true, Buffering::Line, "<stdout>"};
constinit State stderr_state{2, false, true, Buffering::None, "<stderr>"};

// Evaluates h and turns its first raw field back into the State pointer that handle_of or the
// static objects stored there.
State* state(Ref h) {
  return reinterpret_cast<State*>(const_cast<uint8_t*>(
      reinterpret_cast<const uint8_t*>(rts::raw_field(rts::eval(h).obj(), 0))));
}

[[noreturn]] void closed_error(const char* op, Ref h, State* s) {
  Errno::throw_io_error(op, IOE::IllegalOperation, Messages::kHandleClosed, Base::Just(h),
                        s->name());
}

void check_open(const char* op, Ref h, State* s) {
  if (s->closed) closed_error(op, h, s);
}
void check_writable(const char* op, Ref h, State* s) {
  // Closed is tested first, so writing to a closed read-only handle reports it closed, not
  // unwritable.
  check_open(op, h, s);
  if (!s->writable)
    Errno::throw_io_error(op, IOE::IllegalOperation, Messages::kNotWritable, Base::Just(h),
                          s->name());
}
void check_readable(const char* op, Ref h, State* s) {
  check_open(op, h, s);
  if (!s->readable)
    Errno::throw_io_error(op, IOE::IllegalOperation, Messages::kNotReadable, Base::Just(h),
                          s->name());
}

// Writes all n bytes, retrying after interruptions and short writes; the errno on failure, or 0.
int write_all(int fd, const uint8_t* p, size_t n) {
  // A short write advances and loops: 10 bytes with write returning 6 leave p + 6 and n = 4 for
  // the next call; EINTR retries, any other errno returns at once.
  while (n > 0) {
    ssize_t r = Errno::blocking([&] { return ::write(fd, p, n); });
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += r;
    n -= size_t(r);
  }
  return 0;
}

// Flushes the write buffer (lock held).  On failure the bytes stay buffered and the error raises.
void flush_locked(const char* op, Ref h, State* s) {
  if (s->out_len == 0) return;
  int err = write_all(s->fd, s->out, s->out_len);
  s->out_len = 0;
  if (err) Errno::throw_errno_handle(op, err, Base::Just(h), s->name());
}

// Output of the standard handles that is still buffered when the process ends.
void flush_std_at_exit() {
  // Registered with atexit; errors of these last writes are dropped, and stdin is left out since
  // it is never written.
  for (State* s : {&stdout_state, &stderr_state}) {
    std::lock_guard<std::mutex> g(s->lock);
    if (!s->closed && s->out_len) write_all(s->fd, s->out, s->out_len);
    s->out_len = 0;
  }
}

// Registers the exit flush once per process, on the first hPutStr to stdout or stderr; other
// handles are flushed by hClose or finalize.
void note_std_output(State* s) {
  static std::once_flag once;
  if (s == &stdout_state || s == &stderr_state)
    std::call_once(once, [] { std::atexit(flush_std_at_exit); });
}

// Run by the collector once the Handle object is unreachable: writes unflushed bytes and closes
// the descriptor unless hClose already did, ignoring errors, then frees path, buffer and state.
void finalize(void* data) {
  auto* s = static_cast<State*>(data);
  if (!s->closed) {
    if (s->out_len) write_all(s->fd, s->out, s->out_len);
    ::close(s->fd);
  }
  std::free(s->out);
  std::free(s->path);
  delete s;
}

Ref handle_of(State* s) { return Handle(reinterpret_cast<rts::Addr>(s)); }

// Appends bytes to the write buffer, writing out as the buffering asks (lock held).
void put_bytes(const char* op, Ref h, State* s, const uint8_t* p, size_t n) {
  // With 8000 bytes buffered, a put of 500 exceeds 8192, so the 8000 are flushed and the 500
  // buffered; a put of 10000 is written directly after the flush.
  if (s->out_len + n > kBufferBytes) {
    flush_locked(op, h, s);
    if (n >= kBufferBytes) {
      int err = write_all(s->fd, p, n);
      if (err) Errno::throw_errno_handle(op, err, Base::Just(h), s->name());
      return;
    }
  }
  // The buffer is allocated on first use; a failed malloc raises as ENOMEM.
  if (!s->out) s->out = static_cast<uint8_t*>(std::malloc(kBufferBytes));
  if (!s->out) Errno::throw_errno_handle(op, ENOMEM, Base::Just(h), s->name());
  std::memcpy(s->out + s->out_len, p, n);
  s->out_len += n;
  // Line buffering flushes the whole buffer when the new bytes hold any newline, text after it
  // included; None flushes on every put.
  if (s->buffering == Buffering::None ||
      (s->buffering == Buffering::Line && std::memchr(p, '\n', n)))
    flush_locked(op, h, s);
}

void encode_into(const char* op, Ref h, State* s, const char32_t* cs, size_t n) {
  size_t bad;
  // UTF-8 chunks of at most kChunkChars characters encode into a stack buffer; other codecs or
  // longer runs go through a std::string.
  if (s->codec == Enc::Codec::Utf8 && n <= kChunkChars) {
    uint8_t bytes[4 * kChunkChars];
    size_t len = Enc::utf8_encode_into(cs, n, bytes, s->on_failure, &bad);
    put_bytes(op, h, s, bytes, len);
  } else {
    std::string bytes;
    bad = Enc::encode(s->codec, cs, n, bytes, s->on_failure);
    put_bytes(op, h, s, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // Raised only after the encoder's bytes have been put, so whatever it produced stays queued.
  if (bad != Enc::kOk) Enc::throw_encoding_error(op, h);
}

// Any constructor other than the three named ones opens for reading and writing, creating the file
// but not truncating it.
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

// The standard Handle objects: one field holding the State address, the same layout handle_of
// builds, so state() reads both alike.
constinit const rts::StaticObj<1> stdin_obj{&Handle_info.info,
                                            {reinterpret_cast<rts::Word>(&stdin_state)}};
constinit const rts::StaticObj<1> stdout_obj{&Handle_info.info,
                                             {reinterpret_cast<rts::Word>(&stdout_state)}};
constinit const rts::StaticObj<1> stderr_obj{&Handle_info.info,
                                             {reinterpret_cast<rts::Word>(&stderr_state)}};
constinit const Ref stdin_ = RTS_TAGGED(stdin_obj, 1);
constinit const Ref stdout_ = RTS_TAGGED(stdout_obj, 1);
constinit const Ref stderr_ = RTS_TAGGED(stderr_obj, 1);

// New handles start block-buffered with UTF-8 and Error; finalize frees the strdup'd path once the
// Handle object is unreachable.
Ref make_handle(int fd, const std::string& path, bool readable, bool writable) {
  auto* s = new State{fd, readable, writable};
  s->path = strdup(path.c_str());
  Ref h = handle_of(s);
  add_finalizer(h.obj(), finalize, s);
  return h;
}

int handle_fd(Ref h) {
  State* s = state(h);
  std::lock_guard<std::mutex> g(s->lock);
  return s->closed ? -1 : s->fd;
}

// Failures come back in the OpenedFile rather than raising; a path with a NUL byte gets EINVAL
// without calling open, since c_str would cut it short.
OpenedFile open_path_bytes(const std::string& path, Ref mode) {
  OpenedFile r;
  int flags = open_flags(mode, r.readable, r.writable) | O_CLOEXEC | O_NOCTTY;
  if (path.find('\0') != std::string::npos) {
    r.err = EINVAL;
    return r;
  }
  int fd;
  // open is retried on EINTR; any other errno is returned in err.
  do fd = Errno::blocking([&] { return ::open(path.c_str(), flags, 0666); });
  while (fd == -1 && errno == EINTR);
  if (fd == -1) {
    r.err = errno;
    return r;
  }
  struct stat st;
  // A directory can be opened read-only, so it is caught here and its descriptor closed; a failing
  // fstat keeps the descriptor.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    r.directory = true;
    return r;
  }
  r.fd = fd;
  return r;
}

// Directories raise InappropriateType with no handle; other failures restore errno from f.err so
// throw_errno reports it with the encoded path.
Ref openFile(Ref path, Ref mode, rts::World) {
  std::string p = Enc::encode_fs(path, "openFile");
  OpenedFile f = open_path_bytes(p, mode);
  if (f.directory)
    Errno::throw_io_error("openFile", IOE::InappropriateType, "is a directory", Base::Nothing,
                          p.c_str());
  if (f.fd == -1) {
    errno = f.err;
    Errno::throw_errno("openFile", p.c_str());
  }
  return make_handle(f.fd, p, f.readable, f.writable);
}

// The mode only sets readable and writable; its flags are discarded and the descriptor is used as
// given, fd 3 being named "<fd:3>".
Ref fdToHandle(Ref fd, Ref mode, rts::World) {
  bool readable, writable;
  open_flags(mode, readable, writable);
  int n = int(rts::raw_field(rts::eval(fd).obj(), 0));
  return make_handle(n, "<fd:" + std::to_string(n) + ">", readable, writable);
}

// Closing twice returns unit; closed is set before close, so the handle counts as closed even if a
// step fails; a write error outranks a close error, and EINTR from close is not reported.
Ref hClose(Ref h, rts::World) {
  State* s = state(h);
  std::lock_guard<std::mutex> g(s->lock);
  if (s->closed) return Tuple::Unit;
  int err = s->out_len ? write_all(s->fd, s->out, s->out_len) : 0;
  s->out_len = 0;
  s->closed = true;
  if (::close(s->fd) != 0 && errno != EINTR && !err) err = errno;
  if (err) Errno::throw_errno_handle("hClose", err, Base::Just(h), s->name());
  return Tuple::Unit;
}

Ref hFlush(Ref h, rts::World) {
  State* s = state(h);
  std::lock_guard<std::mutex> g(s->lock);
  check_writable("hFlush", h, s);
  flush_locked("hFlush", h, s);
  return Tuple::Unit;
}

Ref hPutStr(Ref h, Ref str, rts::World) {
  State* s = state(h);
  {
    std::lock_guard<std::mutex> g(s->lock);
    // Checked once up front so a closed handle raises before any character is forced.
    check_writable("hPutStr", h, s);
  }
  note_std_output(s);
  // Characters are produced without the lock (producing one may write to a handle), a chunk at a
  // time, and the chunk is written under the lock.
  constexpr size_t kChunk = kChunkChars;
  char32_t chunk[kChunk];
  Ref cell = str;
  // Each pass gathers up to 4096 characters: a 10000-character string is written as 4096, 4096 and
  // 1808, the last pass ending with done.
  for (;;) {
    size_t n = 0;
    bool done = false;
    try {
      while (n < kChunk) {
        cell = rts::eval(cell);
        if (cell.tag() != ::Kiv::Types::op_colon_con) {
          done = true;
          break;
        }
        // Forces the Char at the head and reads its raw field as the code point.
        chunk[n] = char32_t(rts::raw_field(rts::eval(rts::field(cell.obj(), 0)).obj(), 0));
        ++n;
        cell = rts::field(cell.obj(), 1);
      }
    } catch (...) {
      std::lock_guard<std::mutex> g(s->lock);
      if (!s->closed) encode_into("hPutStr", h, s, chunk, n);
      throw;
    }
    std::lock_guard<std::mutex> g(s->lock);
    // Rechecked because another thread may have closed the handle while characters were forced
    // without the lock.
    check_writable("hPutStr", h, s);
    encode_into("hPutStr", h, s, chunk, n);
    if (done) return Tuple::Unit;
  }
}

namespace {
// A negative count is shown in parentheses: -5 gives "illegal buffer size (-5)", with no file
// name.
[[noreturn]] void illegal_buffer_size(Ref h, const char* op, int64_t n) {
  std::string d = "illegal buffer size ";
  d += n < 0 ? "(" + std::to_string(n) + ")" : std::to_string(n);
  Errno::throw_io_error(op, IOE::InvalidArgument, d.c_str(), Base::Just(h), nullptr);
}
uint8_t* ptr_addr(Ref p) {
  return reinterpret_cast<uint8_t*>(rts::raw_field(rts::eval(p).obj(), 0));
}
}  // namespace

Ref hGetBuf(Ref h, Ref ptr, Ref count, rts::World) {
  int64_t n = int64_t(rts::raw_field(rts::eval(count).obj(), 0));
  // A count of 0 returns 0 before any check, even for a closed handle.
  if (n == 0) return ::Kiv::Types::I_h(0);
  State* s = state(h);
  std::lock_guard<std::mutex> g(s->lock);
  check_readable("hGetBuf", h, s);
  if (n < 0) illegal_buffer_size(h, "hGetBuf", n);
  uint8_t* dst = ptr_addr(ptr);
  size_t want = size_t(n), got = 0;
  // Reads until full or read returns 0: asking 100 with reads of 60 then 0 returns 60.
  while (got < want) {
    ssize_t r = Errno::retry_eintr(
        "hGetBuf", [&] { return ::read(s->fd, dst + got, want - got); }, s->name());
    if (r == 0) break;
    got += size_t(r);
  }
  return ::Kiv::Types::I_h(int64_t(got));
}

Ref hPutBuf(Ref h, Ref ptr, Ref count, rts::World) {
  int64_t n = int64_t(rts::raw_field(rts::eval(count).obj(), 0));
  State* s = state(h);
  std::lock_guard<std::mutex> g(s->lock);
  // Unlike hGetBuf, a zero count still raises on a closed or unwritable handle; the bytes follow
  // the handle's buffering through put_bytes.
  check_writable("hPutBuf", h, s);
  if (n < 0) illegal_buffer_size(h, "hPutBuf", n);
  put_bytes("hPutBuf", h, s, ptr_addr(ptr), size_t(n));
  return Tuple::Unit;
}

Ref hGetContents_p(Ref h, rts::World) {
  State* s = state(h);
  std::u32string text;
  {
    std::lock_guard<std::mutex> g(s->lock);
    check_readable("hGetContents'", h, s);
    std::vector<uint8_t> bytes;
    struct stat st;
    // A 1000-byte file gets one read of up to 1001 bytes, then a 65536-byte read returning 0;
    // pipes and empty files start at 65536.
    size_t chunk = ::fstat(s->fd, &st) == 0 && st.st_size > 0 ? size_t(st.st_size) + 1 : 65536;
    for (;;) {
      size_t at = bytes.size();
      bytes.resize(at + chunk);
      ssize_t r = Errno::retry_eintr(
          "hGetContents'", [&] { return ::read(s->fd, bytes.data() + at, chunk); }, s->name());
      bytes.resize(at + size_t(r));
      if (r == 0) break;
      chunk = std::max<size_t>(chunk, 65536);
    }
    // The rest is read wholly under the lock before decoding; the handle stays open, and the
    // string is built after unlocking.
    if (Enc::decode(s->codec, bytes.data(), bytes.size(), text, s->on_failure) != Enc::kOk)
      Enc::throw_decoding_error("hGetContents'", h);
  }
  return Enc::make_string(text);
}

Ref hSetEncoding(Ref h, Ref enc, rts::World) {
  State* s = state(h);
  // Taken from enc before locking; later reads and writes use the new codec, bytes already
  // buffered keep the old one.
  Enc::Codec c = Enc::codec_of(enc);
  Enc::OnFailure f = Enc::mode_of(enc);
  std::lock_guard<std::mutex> g(s->lock);
  check_open("hSetEncoding", h, s);
  s->codec = c;
  s->on_failure = f;
  return Tuple::Unit;
}

Ref hGetEncoding(Ref h, rts::World) {
  State* s = state(h);
  std::lock_guard<std::mutex> g(s->lock);
  check_open("hGetEncoding", h, s);
  Ref enc = Enc::TextEncoding(uint64_t(s->codec), uint64_t(s->on_failure));
  return Base::Just(enc);
}

// bracket gets open_action as acquire and hClose_closure as release, with action receiving the
// handle.
Ref withFile(Ref path, Ref mode, Ref action, rts::World w) {
  return ::Kiv::Internal::Exception::bracket(rts::closure<open_action>(path, mode), hClose_closure,
                                             action, w);
}

Ref writeFile(Ref path, Ref text, rts::World w) {
  // WriteMode creates or truncates the file; output still buffered after hPutStr is written by
  // hClose.
  return withFile(path, WriteMode, rts::closure<write_action>(text), w);
}

Ref readFile_p(Ref path, rts::World w) {
  // hGetContents_p reads everything strictly, so closing the handle afterwards loses no text.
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

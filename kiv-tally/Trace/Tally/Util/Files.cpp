// Module Trace.Tally.Util: the UTF-8 file helpers (Note [Writing a file whole]).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Errno.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Tuple.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "System/Directory/OsPath.hpp"
#include "System/FilePath/Posix.hpp"
#include "System/OsPath/Internal.hpp"
#include "Trace/Tally/Util.hpp"

namespace Trace::Tally::Util {

using rts::Ref;
namespace Enc = Kiv::Internal::IO::Encoding;
namespace Errno = Kiv::Internal::IO::Errno;
namespace IOH = Kiv::Internal::IO::Handle;
namespace IOE = Kiv::Internal::IO::Exception;

namespace {

Ref read_utf8(Ref h, rts::World w) {
  IOH::hSetEncoding(h, Enc::utf8, w);
  return IOH::hGetContents_p(h, w);
}

// The file a path names once a final symbolic link is followed (repeatedly), so that replacing it
// replaces what writing through the link would have written.  A link that leads nowhere, or a
// path that cannot be examined, is replaced itself.
std::string final_target(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0 || size_t(n) == sizeof buf) return path;
    std::string target(buf, size_t(n));
    if (target[0] != '/') {
      size_t slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = target;
  }
  return path;
}

// A new file beside `target`, created exclusively with the mode a new file gets: its descriptor,
// and its name in `temp`.  A failure raises the error of opening `shown` (the caller's path).
int create_beside(const std::string& target, const std::string& shown, std::string& temp) {
  static std::atomic<uint64_t> counter{0};
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.size() > 200) base.resize(200);
  for (int attempt = 0;; ++attempt) {
    uint64_t unique = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (uint64_t(::getpid()) << 40) ^ (counter.fetch_add(1) * 0x9e3779b97f4a7c15u);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(unique));
    temp = dir + "." + base + suffix;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return fd;
    if (errno == EINTR || (errno == EEXIST && attempt < 100)) continue;
    Errno::throw_errno("openFile", shown.c_str());
  }
}

// Closes h, discarding an IOException (the file is abandoned anyway).
void close_quietly(Ref h) {
  try {
    IOH::hClose(h, rts::World{});
  } catch (const rts::LangException& e) {
    if (System::Directory::Internal::Common::io_exception_of(e.value()).null()) throw;
  }
}

}  // namespace

void create_parent_directory(Ref path) {
  Ref dir = System::FilePath::Posix::takeDirectory(path);
  Ref os = System::OsPath::Internal::encodeFS(dir, rts::World{});
  System::Directory::OsPath::createDirectoryIfMissing(Kiv::Types::True, os, rts::World{});
}

void write_file_whole(Ref path, const std::function<void(Ref handle)>& write) {
  std::string dest = Enc::encode_fs(path, "openFile");
  if (dest.find('\0') != std::string::npos) {
    errno = EINVAL;
    Errno::throw_errno("openFile", dest.c_str());
  }
  std::string target = final_target(dest);
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    Errno::throw_io_error("openFile", IOE::InappropriateType, "is a directory",
                          Kiv::Internal::Base::Nothing, dest.c_str());

  rts::MaskState caller = rts::mask_state();
  rts::MaskGuard mask(caller == rts::MaskState::Unmasked ? rts::MaskState::MaskedInterruptible
                                                         : caller);
  std::string temp;
  int fd = create_beside(target, dest, temp);
  try {
    Ref h = IOH::make_handle(fd, dest, false, true);
    try {
      rts::MaskGuard restore(caller);
      write(h);
    } catch (...) {
      close_quietly(h);
      throw;
    }
    IOH::hClose(h, rts::World{});
    if (::rename(temp.c_str(), target.c_str()) != 0) Errno::throw_errno("rename", dest.c_str());
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

Ref readFileUtf8(Ref path, rts::World w) {
  return IOH::withFile(path, IOH::ReadMode, RTS_FUN(read_utf8), w);
}

Ref writeFileUtf8(Ref path, Ref text, rts::World) {
  create_parent_directory(path);
  write_file_whole(path, [&](Ref h) {
    IOH::hSetEncoding(h, Enc::utf8, rts::World{});
    IOH::hPutStr(h, text, rts::World{});
  });
  return Kiv::Tuple::Unit;
}

Ref catchIO(Ref act, Ref handler, rts::World w) {
  return Kiv::Internal::Exception::catch_(IOE::Exception_IOException, act, handler, w);
}

constinit const Ref readFileUtf8_closure = RTS_FUN(readFileUtf8);
constinit const Ref writeFileUtf8_closure = RTS_FUN(writeFileUtf8);
constinit const Ref catchIO_closure = RTS_FUN(catchIO);

}  // namespace Trace::Tally::Util

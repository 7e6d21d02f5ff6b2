// Module System.Directory.OsPath: copyFile and copyFileWithMetadata (Note [Replacing a file]).
#include "System/Directory/OsPath/Copy.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "System/Directory/Internal/Posix.hpp"
#include "System/Directory/OsPath.hpp"
#include "System/Directory/OsPath/Query.hpp"
#include "System/OsPath/Posix/Internal.hpp"

namespace System::Directory::OsPath {

using rts::Ref;
namespace KB = Kiv::Internal::Base;
namespace C = System::Directory::Internal::Common;
namespace IOH = Kiv::Internal::IO::Handle;
namespace Px = System::Directory::Internal::Posix;
namespace PI = System::OsPath::Posix::Internal;
namespace IOE = Kiv::Internal::IO::Exception;

namespace {

Ref temp_template() {
  static const rts::Root t(C::os_from_bytes(".copyFile.tmp"));
  return t.get();
}

// Refuses src and dst that are one file: the same device and inode once links are followed.  A
// path that cannot be examined is no match; the copy itself then reports it.
void refuse_same_file(Ref src, Ref dst) {
  std::string s(C::os_bytes(src)), d(C::os_bytes(dst));
  struct stat a, b;
  if (s.find('\0') != std::string::npos || d.find('\0') != std::string::npos) return;
  if (::stat(s.c_str(), &a) == -1 || ::stat(d.c_str(), &b) == -1) return;
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    C::raise_io(
        Kiv::Internal::Stack::emptyCallStack,
        C::io_error(IOE::InvalidArgument, "", "source and destination are the same file", dst));
}

// Runs f, discarding an IOException it raises.
template <class F>
void ignoring_io(F&& f) {
  try {
    f();
  } catch (const rts::LangException& ex) {
    if (C::io_exception_of(ex.value()).null()) throw;
  }
}

// The source's permission bits set on the open temporary file: through its descriptor, never its
// path, which another process could have replaced meanwhile.
void copy_mode_to(Ref src, Ref h) {
  C::with_location("copyPermissions", [&] {
    mode_t mode = Kiv::Internal::Types::W32_h_field<0>(
        rts::eval(Px::modeFromMetadata(Px::getFileMetadata(src, rts::World{}))));
    IOH::with_descriptor(h, "copyPermissions", [&](int fd) {
      if (::fchmod(fd, mode & 07777) == -1) C::throw_errno_path("fchmod", Ref{0});
    });
    return Kiv::Tuple::Unit;
  });
}

// The replacement itself, masked as Note [Replacing a file] says; `caller` is the masking state
// the caller had, in which the data and the permissions are copied.
void with_replacement_file(Ref src, Ref dst, rts::MaskState caller) {
  Ref pair =
      rts::eval(C::openBinaryTempFile(PI::takeDirectory(dst), temp_template(), rts::World{}));
  Ref tmp = Kiv::Tuple::Tuple2_field<0>(pair), h = Kiv::Tuple::Tuple2_field<1>(pair);
  std::string tmp_bytes(C::os_bytes(tmp));
  try {
    try {
      rts::MaskGuard restore(caller);
      copyFileToHandle(src, h, rts::World{});
      ignoring_io([&] { copy_mode_to(src, h); });
    } catch (...) {
      ignoring_io([&] { IOH::hClose(h, rts::World{}); });
      throw;
    }
    IOH::hClose(h, rts::World{});
    renameFile(tmp, dst, rts::World{});
  } catch (...) {
    ::unlink(tmp_bytes.c_str());
    throw;
  }
}

}  // namespace

Ref copyFileToHandle(Ref src, Ref h, rts::World) {
  return C::with_location("copyFileToHandle", [&] {
    Ref in = C::open_binary_file(src, IOH::ReadMode);
    try {
      C::copyHandleData(in, h, rts::World{});
    } catch (...) {
      IOH::hClose(in, rts::World{});
      throw;
    }
    IOH::hClose(in, rts::World{});
    return Kiv::Tuple::Unit;
  });
}

Ref copyFile(Ref src, Ref dst, rts::World) {
  return C::with_location("copyFile", [&] {
    refuse_same_file(src, dst);
    return C::with_location("atomicCopyFileContents", [&] {
      return C::with_location("withReplacementFile", [&] {
        rts::MaskState caller = rts::mask_state();
        rts::MaskGuard mask(caller == rts::MaskState::Unmasked ? rts::MaskState::MaskedInterruptible
                                                               : caller);
        with_replacement_file(src, dst, caller);
        return Kiv::Tuple::Unit;
      });
    });
  });
}

Ref copyPermissionsFromMetadata(Ref m, Ref path, rts::World) {
  return Px::setFileMode(path, Px::modeFromMetadata(m), rts::World{});
}

Ref copyTimesFromMetadata(Ref m, Ref path, rts::World) {
  return setFileTimes(path, KB::Just(Px::accessTimeFromMetadata(m)),
                      KB::Just(Px::modificationTimeFromMetadata(m)), rts::World{});
}

Ref copyFileWithMetadata(Ref src, Ref dst, rts::World) {
  return C::with_location("copyFileWithMetadata", [&] {
    refuse_same_file(src, dst);
    return Px::copyFileWithMetadataInternal(copyPermissionsFromMetadata_closure,
                                            copyTimesFromMetadata_closure, src, dst, rts::World{});
  });
}

constinit const Ref copyFile_closure = RTS_FUN(copyFile);
constinit const Ref copyFileWithMetadata_closure = RTS_FUN(copyFileWithMetadata);
constinit const Ref copyFileToHandle_closure = RTS_FUN(copyFileToHandle);
constinit const Ref copyPermissionsFromMetadata_closure = RTS_FUN(copyPermissionsFromMetadata);
constinit const Ref copyTimesFromMetadata_closure = RTS_FUN(copyTimesFromMetadata);

}  // namespace System::Directory::OsPath

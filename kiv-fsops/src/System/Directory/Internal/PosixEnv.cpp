// Module System.Directory.Internal.Posix: the well-known directories and the environment.
#include "System/Directory/Internal/PosixEnv.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/ShortByteString.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Types.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "System/Directory/Internal/Config.hpp"
#include "System/OsPath.hpp"
#include "kiv/values.hpp"

namespace System::Directory::Internal::Posix {

using rts::Ref;
namespace KB = Kiv::Internal::Base;
namespace C = System::Directory::Internal::Common;
namespace IOE = Kiv::Internal::IO::Exception;

namespace {

// The call site whose frozen stack getEnvOs attaches to the NoSuchThing it raises for an unset
// variable.
KIV_CALL_SITE(getEnvSite, "throwIO", "kiv-fsops", "System.Directory.Internal.Posix",
              "libraries/kiv-fsops/System/Directory/Internal/Posix", 386, 7, 386, 14);

// The value of a variable, or nullptr when it is not set.  A name holding a NUL byte names no
// variable (the C library would look up its prefix).
const char* env_of(Ref name) {
  std::string n(C::os_bytes(name));
  if (n.find('\0') != std::string::npos) return nullptr;
  return std::getenv(n.c_str());
}

// Turns a C literal into the path-like value that env_of and getEnvOs take as a variable name, as
// getPath does for "PATH".
Ref env_literal(const char* name) { return C::os_from_bytes(name); }

Ref list_of(std::initializer_list<const char*> items) {
  std::vector<const char*> v(items);
  Ref out = Kiv::Types::Nil;
  // The list is built from the last item back, so the items keep their order: {"a", "b"} gives "a"
  // : ("b" : Nil).
  for (size_t i = v.size(); i > 0; --i) out = Kiv::Types::op_colon(C::os_from_bytes(v[i - 1]), out);
  return out;
}

}  // namespace

Ref getHomeDirectoryInternal(rts::World) {
  if (const char* home = std::getenv("HOME")) return C::os_from_bytes(home);
  uid_t uid = ::geteuid();
  // sysconf gives -1 when the system states no size limit; the buffer then starts at 1024 bytes.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? size_t(size) : 1024, '\0');
  struct passwd pw, *found = nullptr;
  int err;
  // ERANGE means the entry did not fit the buffer, so the buffer doubles (1024, 2048, 4096, ...)
  // and the call is made again until the entry fits or another error comes.
  while ((err = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found)) == ERANGE)
    buf.resize(buf.size() * 2);
  // Any other error code is raised as that errno's IOException at "getpwuid_r", with no path.
  if (err != 0)
    C::raise_io(Kiv::Internal::Stack::emptyCallStack, C::errno_error("getpwuid_r", err, Ref{0}));
  // A zero return with no entry found means the effective user has no password entry.
  if (found == nullptr)
    C::raise_io(
        Kiv::Internal::Stack::emptyCallStack,
        C::io_error(IOE::NoSuchThing, "getpwuid_r", "no password entry for the user", Ref{0}));
  return C::os_from_bytes(pw.pw_dir);
}

// The documents directory is the home directory itself, with the same failures.
Ref getUserDocumentsDirectoryInternal(rts::World) { return getHomeDirectoryInternal(rts::World{}); }

Ref getAppUserDataDirectoryInternal(Ref name, rts::World) {
  Ref home = getHomeDirectoryInternal(rts::World{});
  std::string joined(C::os_bytes(home));
  joined += "/.";
  joined += C::os_bytes(name);
  return C::os_from_bytes(joined);
}

Ref getXdgDirectoryFallback(Ref get_home, Ref kind, rts::World) {
  // get_home is run on every call, so its value is never cached here.
  Ref home = rts::apply(get_home, rts::World{});
  static const char* const suffixes[] = {".local/share", ".config", ".cache", ".local/state"};
  // Constructor numbers count from 1, so k - 1 indexes suffixes: a kind numbered 2 gives
  // ".config".
  unsigned k = rts::con_number(rts::eval(kind));  // XdgData is 1
  return System::OsPath::combine(home, C::os_from_bytes(suffixes[k - 1]));
}

Ref getXdgDirectoryListFallback(Ref kind, rts::World) {
  // Every kind other than XdgDataDirs gets the single "/etc/xdg".
  if (rts::con_number(rts::eval(kind)) == C::XdgDataDirs_con)
    return list_of({"/usr/local/share/", "/usr/share/"});
  return list_of({"/etc/xdg"});
}

Ref getTemporaryDirectoryInternal(rts::World) {
  const char* tmp = std::getenv("TMPDIR");
  return C::os_from_bytes(tmp ? tmp : "/tmp");
}

Ref lookupEnvOs(Ref name, rts::World) {
  const char* value = env_of(name);
  return value ? KB::Just(C::os_from_bytes(value)) : KB::Nothing;
}

Ref getEnvOs(Ref name, rts::World) {
  if (const char* value = env_of(name)) return C::os_from_bytes(value);
  // The name is shown as a quoted byte string inside the location; the description stays empty.
  std::string location =
      "env var " + Kiv::Internal::ShortByteString::show_bytes(C::os_bytes(name)) + " not found";
  C::raise_io(getEnvSite_stack, C::io_error(IOE::NoSuchThing, location.c_str(), "", Ref{0}));
}

Ref getPath(rts::World) {
  // An unset PATH raises getEnvOs' NoSuchThing here, before any splitting.
  return System::OsPath::splitSearchPath(getEnvOs(env_literal("PATH"), rts::World{}));
}

Ref findExecutablesLazyInternal(Ref search, Ref name, rts::World) {
  Ref dirs = getPath(rts::World{});
  // search receives the directories in PATH order together with the name; how lazily it looks is
  // left to search.
  return rts::apply(search, dirs, name);
}

Ref exeExtensionInternal() { return Config::exeExtension; }

// Each closure wraps its function as a run-time value that the run-time layer can apply.
constinit const Ref getHomeDirectoryInternal_closure = RTS_FUN(getHomeDirectoryInternal);
constinit const Ref getUserDocumentsDirectoryInternal_closure =
    RTS_FUN(getUserDocumentsDirectoryInternal);
constinit const Ref getAppUserDataDirectoryInternal_closure =
    RTS_FUN(getAppUserDataDirectoryInternal);
constinit const Ref getXdgDirectoryFallback_closure = RTS_FUN(getXdgDirectoryFallback);
constinit const Ref getXdgDirectoryListFallback_closure = RTS_FUN(getXdgDirectoryListFallback);
constinit const Ref getTemporaryDirectoryInternal_closure = RTS_FUN(getTemporaryDirectoryInternal);
constinit const Ref lookupEnvOs_closure = RTS_FUN(lookupEnvOs);
constinit const Ref getEnvOs_closure = RTS_FUN(getEnvOs);
constinit const Ref getPath_closure = RTS_FUN(getPath);
constinit const Ref findExecutablesLazyInternal_closure = RTS_FUN(findExecutablesLazyInternal);

}  // namespace System::Directory::Internal::Posix

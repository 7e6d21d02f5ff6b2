// Module System.Directory.OsPath: creating, removing and renaming.
#include "System/Directory/OsPath.hpp"

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "System/Directory/Internal/Posix.hpp"
#include "System/OsPath/Posix/Internal.hpp"

namespace System::Directory::OsPath {

using rts::Ref;
namespace KB = Kiv::Internal::Base;
namespace C = System::Directory::Internal::Common;
namespace Px = System::Directory::Internal::Posix;
namespace PI = System::OsPath::Posix::Internal;
namespace IOE = Kiv::Internal::IO::Exception;
namespace Ex = Kiv::Internal::Exception;
namespace Stack = Kiv::Internal::Stack;
using Kiv::Types::unbox_bool;

namespace {

#define OSPATH_SITE(id, line, c1, c2)                                  \
  KIV_CALL_SITE(id, "ioError", "kiv-fsops", "System.Directory.OsPath", \
                "libraries/kiv-fsops/System/Directory/OsPath", line, c1, line, c2)

OSPATH_SITE(createDirsOneSite, 320, 43, 50);    // createDirs, one directory: raised again
OSPATH_SITE(createDirsAgainSite, 324, 23, 30);  // createDirs, the try after the parents
OSPATH_SITE(createDirExistsSite, 350, 33, 40);  // createDir, exists but not a directory
OSPATH_SITE(createDirOtherSite, 351, 39, 46);   // createDir, any other failure
OSPATH_SITE(removeDirLinkSite, 450, 9, 16);     // removeDirectoryRecursive, directory link
OSPATH_SITE(removeNotDirSite, 452, 9, 16);      // removeDirectoryRecursive, not a directory
OSPATH_SITE(renameDirNotDirSite, 578, 25, 32);  // renameDirectory, not a directory
OSPATH_SITE(renameFileAgainSite, 651, 9, 16);   // renameFile, the rename failure again
OSPATH_SITE(checkNotDirSite, 656, 15, 22);      // checkNotDir, is a directory

// Raises the error again with the frozen stack of one call site (id_stack of KIV_CALL_SITE).
[[noreturn]] void raise_at(Ref site, Ref e) { C::raise_io(Stack::freezeCallStack(site), e); }

inline Ref unit() { return Kiv::Tuple::Unit; }
Ref just_fd(int fd) { return KB::Just(Kiv::Internal::Types::I32_h(fd)); }

// Runs body and gives the IOException it raised, or a null reference when it returned; any
// other exception passes through.
template <class F>
Ref io_failure(F&& body) {
  try {
    body();
    return Ref{0};
  } catch (const rts::LangException& ex) {
    Ref e = C::io_exception_of(ex.value());
    if (e.null()) throw;
    return e;
  }
}

}  // namespace

// ---- Creating -----------------------------------------------------------------------------------

Ref createDirectory(Ref path, rts::World) {
  return Px::createDirectoryInternal(path, rts::World{});
}

Ref pathIsDirectory(Ref path, rts::World) {
  return C::with_location("pathIsDirectory", [&] {
    return C::fileTypeIsDirectory(
        Px::fileTypeFromMetadata(Px::getFileMetadata(path, rts::World{})));
  });
}

namespace {

// The directories to create, the whole path first and its shortest prefix last.
using Dirs = rts::RefVector;

// One creation: success, the reaction to a missing parent, or a failure raised again.  A
// directory already there (or a link to one) is success; an entry of any other kind there is
// the creation's failure, also when the test itself fails, as for a dangling symbolic link.
template <class Reaction>
void create_dir(Ref dir, Reaction&& on_missing_parent) {
  Ref e = io_failure([&] { Px::createDirectoryInternal(dir, rts::World{}); });
  if (e.null()) return;
  unsigned kind = C::io_kind(e);
  if (kind == IOE::NoSuchThing_con) {
    on_missing_parent(e);
    return;
  }
  if (kind == IOE::AlreadyExists_con || kind == IOE::PermissionDenied_con) {
    bool is_dir = false;
    Ref test = io_failure([&] { is_dir = unbox_bool(pathIsDirectory(dir, rts::World{})); });
    if (test.null() && is_dir) return;
    raise_at(createDirExistsSite_stack, e);
  }
  raise_at(createDirOtherSite_stack, e);
}

void create_dirs(const Dirs& dirs, size_t i) {
  if (i == dirs.size()) return;
  Ref dir = dirs[i];
  if (i + 1 == dirs.size()) {
    create_dir(dir, [](Ref e) { raise_at(createDirsOneSite_stack, e); });
    return;
  }
  create_dir(dir, [&](Ref) {
    create_dirs(dirs, i + 1);
    create_dir(dir, [](Ref e2) { raise_at(createDirsAgainSite_stack, e2); });
  });
}

}  // namespace

Ref createDirectoryIfMissing(Ref parents, Ref path, rts::World) {
  // The running joins of the components, the whole path last.
  Dirs prefixes;
  for (Ref parts = rts::eval(PI::splitDirectories(C::simplifyPosix(path)));
       parts.tag() == Kiv::Types::op_colon_con;
       parts = rts::eval(Kiv::Types::op_colon_field<1>(parts))) {
    Ref part = Kiv::Types::op_colon_field<0>(parts);
    prefixes.push_back(prefixes.empty() ? part : PI::combine(prefixes.back(), part));
  }
  if (prefixes.empty()) return unit();
  Dirs dirs;
  size_t keep = unbox_bool(parents) ? prefixes.size() : 1;
  for (size_t i = 0; i < keep; ++i) dirs.push_back(prefixes[prefixes.size() - 1 - i]);
  create_dirs(dirs, 0);
  return unit();
}

// ---- Removing -----------------------------------------------------------------------------------

Ref removeFile(Ref path, rts::World) {
  return Px::removePathInternal(Kiv::Types::False, path, rts::World{});
}

Ref removeDirectory(Ref path, rts::World) {
  return Px::removePathInternal(Kiv::Types::True, path, rts::World{});
}

namespace {

/*
 * Note [Removing a tree]
 * ~~~~~~~~~~~~~~~~~~~~~~
 * remove_at(variant, dir, name) removes one entry, named relative to the open directory `dir`
 * (a Maybe RawHandle; Nothing for the working directory):
 *
 *   1. its status without following a final link (fstatat, AT_SYMLINK_NOFOLLOW);
 *   2. forcing only, for a directory: the owner's read, write and search bits added (fchmodat,
 *      AT_SYMLINK_NOFOLLOW), failures ignored;
 *   3. for a directory (never a link to one): open it (openat, O_NOFOLLOW | O_DIRECTORY), read all
 *      its names through a duplicate descriptor and close that stream, then remove each child
 *      relative to the open descriptor, which is closed once they are done;
 *   4. the entry itself (unlinkat, AT_REMOVEDIR for a directory).
 *
 * A symbolic link is removed as a link; a directory swapped for a link between steps 1 and 3 makes
 * the O_NOFOLLOW open fail instead of leading the walk outside the tree.  The path given loses its
 * trailing separators first: with them the system resolves a final link in steps 1 and 3 (a
 * trailing separator asks for a directory), and "link/" would remove the entries of the directory
 * the link points to.  The stopping variant ends at the first failure.  The forcing variant runs
 * every step and every child, raises the first failure at the end, and takes an entry that has
 * vanished (NoSuchThing) as removed.  An IOException raised on the way names its entry by its path
 * from the path given (built only then), so that it can be handed back to a call; the descriptor
 * limit, reached in a tree deeper than it, is such a failure.  Each level is one more C++ frame,
 * so the walk passes the run-time layer's stack check.
 */
enum class Variant { Stopping, Forcing };

// An entry of the walk: its name in its parent, and the parent's entry (null for the path given).
struct WalkEntry {
  Ref name;
  const WalkEntry* up;
};

// The entry's path from the path given.
Ref path_of(const WalkEntry& at) {
  rts::RefVector names;
  for (const WalkEntry* e = &at; e != nullptr; e = e->up) names.push_back(e->name);
  Ref path = names.back();
  for (size_t i = names.size() - 1; i-- > 0;) path = PI::combine(path, names[i]);
  return path;
}

// Runs one call on the entry `at`; an IOException it raises leaves naming the entry's path, with
// the context it had.
template <class F>
auto on_entry(const WalkEntry& at, F&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const rts::LangException& ex) {
    Ref e = C::io_exception_of(ex.value());
    if (e.null()) throw;
    Ref se = rts::eval(Ex::some_exception(ex.value()));
    rts::raise(Ex::SomeException(Ex::SomeException_field<0>(se), C::ioeSetOsPath(e, path_of(at)),
                                 Ex::SomeException_field<2>(se)));
  }
}

// Runs steps and keeps the first IOException; the forcing variant's way of running a group.
class FirstError {
 public:
  template <class F>
  void run(F&& step) {
    Ref e = io_failure(step);
    if (!e.null() && kept_.null()) kept_ = e;
  }
  void finish() const {
    if (!kept_.null()) C::raise_first_error(kept_);
  }

 private:
  Ref kept_{0};
};

void remove_at(Variant v, Ref dir, Ref name, const WalkEntry& at);

// The names in a directory opened at fd, but "." and "..", read before any is removed.
void children_of(Ref fd, rts::RefVector& names) {
  Ref list = Px::readDirToEnd(fd, rts::World{});
  for (list = rts::eval(list); list.tag() == Kiv::Types::op_colon_con;
       list = rts::eval(Kiv::Types::op_colon_field<1>(list))) {
    Ref n = Kiv::Types::op_colon_field<0>(list);
    if (C::is_real_entry(C::os_bytes(n))) names.push_back(n);
  }
}

void remove_children(Variant v, Ref dir, Ref name, const WalkEntry& at) {
  Ref fd = on_entry(at, [&] { return Px::open_directory_at(dir, name); });
  int raw = Kiv::Internal::Types::I32_h_field<0>(rts::eval(fd));
  try {
    rts::RefVector names;
    on_entry(at, [&] { children_of(fd, names); });
    Ref parent = just_fd(raw);
    auto remove_child = [&](Ref child) {
      WalkEntry below{child, &at};
      rts::with_stack_room([&] { remove_at(v, parent, child, below); });
    };
    if (v == Variant::Stopping) {
      for (Ref child : names) remove_child(child);
    } else {
      FirstError first;
      for (Ref child : names) first.run([&] { remove_child(child); });
      first.finish();
    }
  } catch (...) {  // every way out, C++ exceptions included
    on_entry(at, [&] { Px::closeRaw(fd, rts::World{}); });
    throw;
  }
  on_entry(at, [&] { Px::closeRaw(fd, rts::World{}); });
}

void remove_entry(Variant v, Ref dir, Ref name, const WalkEntry& at) {
  Ref m = on_entry(at, [&] { return Px::getMetadataAt(C::NoFollow, dir, name, rts::World{}); });
  Ref type = Px::fileTypeFromMetadata(m);
  unsigned k = rts::con_number(rts::eval(type));
  bool directory = k == C::Directory_con;  // not DirectoryLink
  auto remove_self = [&] {
    on_entry(at, [&] { Px::removePathAt(type, dir, name, rts::World{}); });
  };
  if (v == Variant::Stopping) {
    if (directory) remove_children(v, dir, name, at);
    remove_self();
    return;
  }
  if (C::is_directory_type(type)) {
    io_failure([&] {
      Px::setModeAt(C::NoFollow, dir, name, Px::setForceRemoveMode(Px::modeFromMetadata(m)),
                    rts::World{});
    });
  }
  FirstError first;
  if (directory) first.run([&] { remove_children(v, dir, name, at); });
  first.run(remove_self);
  first.finish();
}

void remove_at(Variant v, Ref dir, Ref name, const WalkEntry& at) {
  if (v == Variant::Stopping) return remove_entry(v, dir, name, at);
  Ref e = io_failure([&] { remove_entry(v, dir, name, at); });
  if (!e.null() && C::io_kind(e) != IOE::NoSuchThing_con) C::raise_rejected(e);
}

// The path given, without trailing separators ("/" stays), for the walk's calls.
Ref without_trailing_separators(Ref path) { return PI::dropTrailingPathSeparator(path); }

}  // namespace

Ref removeDirectoryRecursive(Ref path, rts::World) {
  return C::with_location("removeDirectoryRecursive", [&] {
    Ref name = without_trailing_separators(path);
    WalkEntry root{path, nullptr};
    Ref m = on_entry(root, [&] { return Px::getSymbolicLinkMetadata(name, rts::World{}); });
    switch (rts::con_number(rts::eval(Px::fileTypeFromMetadata(m)))) {
      case C::Directory_con:
        remove_at(Variant::Stopping, KB::Nothing, name, root);
        return unit();
      case C::DirectoryLink_con:
        raise_at(removeDirLinkSite_stack,
                 C::io_error(IOE::InappropriateType, "", "is a directory symbolic link", path));
      default:
        raise_at(removeNotDirSite_stack,
                 C::io_error(IOE::InappropriateType, "", "not a directory", path));
    }
  });
}

Ref removePathForcibly(Ref path, rts::World) {
  return C::with_location("removePathForcibly", [&] {
    remove_at(Variant::Forcing, KB::Nothing, without_trailing_separators(path),
              WalkEntry{path, nullptr});
    return unit();
  });
}

Ref removeDirectoryLink(Ref path, rts::World) {
  return C::with_location("removeDirectoryLink", [&] {
    return Px::removePathInternal(Kiv::Types::False, path, rts::World{});
  });
}

// ---- Renaming and links -------------------------------------------------------------------------

Ref renamePath(Ref from, Ref to, rts::World) {
  return C::with_location("renamePath",
                          [&] { return Px::renamePathInternal(from, to, rts::World{}); });
}

namespace {
// Refuses a path that is a directory; a path whose status cannot be read passes.
void check_not_dir(Ref path) {
  Ref m{0};
  if (!io_failure([&] { m = Px::getSymbolicLinkMetadata(path, rts::World{}); }).null()) return;
  if (C::is_directory_type(Px::fileTypeFromMetadata(m)))
    raise_at(checkNotDirSite_stack,
             C::io_error(IOE::InappropriateType, "", "is a directory", path));
}
}  // namespace

Ref renameFile(Ref from, Ref to, rts::World) {
  return C::with_location("renameFile", [&] {
    check_not_dir(from);
    Ref e = io_failure([&] { renamePath(from, to, rts::World{}); });
    if (!e.null()) {
      check_not_dir(to);
      raise_at(renameFileAgainSite_stack, e);
    }
    return unit();
  });
}

Ref renameDirectory(Ref from, Ref to, rts::World) {
  return C::with_location("renameDirectory", [&] {
    if (!unbox_bool(pathIsDirectory(from, rts::World{})))
      raise_at(renameDirNotDirSite_stack,
               C::io_error(IOE::InappropriateType, "renameDirectory", "not a directory", from));
    return renamePath(from, to, rts::World{});
  });
}

Ref createFileLink(Ref target, Ref link, rts::World) {
  return C::with_location("createFileLink", [&] {
    return Px::createSymbolicLink(Kiv::Types::False, target, link, rts::World{});
  });
}

Ref createDirectoryLink(Ref target, Ref link, rts::World) {
  return C::with_location("createDirectoryLink", [&] {
    return Px::createSymbolicLink(Kiv::Types::True, target, link, rts::World{});
  });
}

constinit const Ref createDirectory_closure = RTS_FUN(createDirectory);
constinit const Ref createDirectoryIfMissing_closure = RTS_FUN(createDirectoryIfMissing);
constinit const Ref removeFile_closure = RTS_FUN(removeFile);
constinit const Ref removeDirectory_closure = RTS_FUN(removeDirectory);
constinit const Ref removeDirectoryRecursive_closure = RTS_FUN(removeDirectoryRecursive);
constinit const Ref removePathForcibly_closure = RTS_FUN(removePathForcibly);
constinit const Ref renameFile_closure = RTS_FUN(renameFile);
constinit const Ref renameDirectory_closure = RTS_FUN(renameDirectory);
constinit const Ref renamePath_closure = RTS_FUN(renamePath);
constinit const Ref createFileLink_closure = RTS_FUN(createFileLink);
constinit const Ref createDirectoryLink_closure = RTS_FUN(createDirectoryLink);
constinit const Ref removeDirectoryLink_closure = RTS_FUN(removeDirectoryLink);
constinit const Ref pathIsDirectory_closure = RTS_FUN(pathIsDirectory);

}  // namespace System::Directory::OsPath

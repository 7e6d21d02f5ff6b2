// Module System.Directory.OsPath: where things are (Note [Canonical paths] in Where.hpp).
#include "System/Directory/OsPath/Where.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "System/Directory/Internal/Config.hpp"
#include "System/Directory/Internal/Posix.hpp"
#include "System/Directory/Internal/PosixEnv.hpp"
#include "System/Directory/OsPath/Query.hpp"
#include "System/OsPath.hpp"
#include "kiv/values.hpp"

namespace System::Directory::OsPath {

using rts::Ref;
namespace KB = Kiv::Internal::Base;
namespace C = System::Directory::Internal::Common;
namespace Ex = Kiv::Internal::Exception;
namespace Px = System::Directory::Internal::Posix;
namespace OP = System::OsPath;
using Kiv::Types::box_bool;
using Kiv::Types::unbox_bool;

namespace {

Ref is_does_not_exist(Ref e) {
  // Passed as a closure so that specializeErrorString can recognize a NoSuchThing error.
  return box_bool(C::io_kind(e) == Kiv::Internal::IO::Exception::NoSuchThing_con);
}
constinit const Ref is_does_not_exist_closure = RTS_FUN(is_does_not_exist);

Ref empty_path() { return C::os_from_bytes(""); }

// Whether a path is absolute: a drive that is not a relative one.
bool is_absolute(Ref path) {
  // A path whose drive is empty counts as relative, and so does a non-empty drive that
  // isRelativeDrive accepts.
  Ref drive = OP::takeDrive(path);
  return !C::os_bytes(drive).empty() && !unbox_bool(OP::PI::isRelativeDrive(drive));
}

}  // namespace

// ---- The current directory ----------------------------------------------------------------------

Ref getCurrentDirectory(rts::World) {
  return C::with_location("getCurrentDirectory", [&] {
    // The message and the does-not-exist test are handed to specializeErrorString together with
    // the system call it runs, so the wording applies only to the failures that test selects.
    return C::specializeErrorString(kiv::make_string("Current working directory no longer exists"),
                                    is_does_not_exist_closure,
                                    Px::getCurrentDirectoryInternal_closure, rts::World{});
  });
}

Ref setCurrentDirectory(Ref path, rts::World) {
  // No location is added, so the system's error reaches the caller as it is.
  return Px::setCurrentDirectoryInternal(path, rts::World{});
}

namespace {
// The third argument is the previous directory that bracket acquired; it is not needed here,
// because bracket's release action restores it.
Ref run_in(Ref dir, Ref act, Ref, rts::World) {
  Px::setCurrentDirectoryInternal(dir, rts::World{});
  return rts::apply(act, rts::World{});
}
}  // namespace

Ref withCurrentDirectory(Ref dir, Ref act, rts::World) {
  // The working directory is process-wide state, so every thread sees the change while act runs.
  // bracket restores the old directory even when act raises; if the first getCurrentDirectory
  // fails, act never runs.
  return Ex::bracket(getCurrentDirectory_closure, Px::setCurrentDirectoryInternal_closure,
                     rts::closure<run_in>(dir, act), rts::World{});
}

Ref makeAbsolute(Ref path, rts::World) {
  return with_location_path("makeAbsolute", path, [&] {
    Ref simple = C::simplifyPosix(Px::prependCurrentDirectory(path, rts::World{}));
    // The trailing separator follows the input: "a/" becomes "<cwd>/a/" and "a" becomes "<cwd>/a",
    // whatever simplification did to it.
    std::string_view p = C::os_bytes(path);
    return !p.empty() && p.back() == '/' ? OP::addTrailingPathSeparator(simple)
                                         : OP::dropTrailingPathSeparator(simple);
  });
}

Ref makeRelativeToCurrentDirectory(Ref path, rts::World) {
  // A failure to read the current directory propagates with getCurrentDirectory's location.
  return OP::makeRelative(getCurrentDirectory(rts::World{}), path);
}

// ---- Canonical paths ----------------------------------------------------------------------------

namespace {

// The number of further symbolic links attempt_realpath may follow. When it reaches 0, the last
// fallback is returned, so a loop of links ends instead of recursing forever.
constexpr int kLinkBudget = 63;

// The system's answers without error values: a miss is only a reason to try the next candidate.
bool exists_quiet(Ref path) { return status_mode_quiet(C::os_bytes(path)) != 0; }

Ref realpath_quiet(Ref path) {
  std::string p(C::os_bytes(path));
  if (p.find('\0') != std::string::npos) return Ref{0};
  char buf[PATH_MAX + 1];
  // Any realpath failure, including a component that is missing or unreadable, answers a null
  // reference instead of an error.
  if (::realpath(p.c_str(), buf) == nullptr) return Ref{0};
  return C::os_from_bytes(buf);
}

Ref readlink_quiet(Ref path) {
  std::string p(C::os_bytes(path));
  if (p.find('\0') != std::string::npos) return Ref{0};
  std::string buf(256, '\0');
  for (;;) {
    // readlink neither terminates the result nor reports truncation, so a result that fills the
    // buffer may be cut off. The buffer then doubles (256, 512, 1024, ...) until a shorter answer
    // proves the whole target was read. A path that is not a link answers null.
    ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n == -1) return Ref{0};
    if (size_t(n) < buf.size()) return C::os_from_bytes(std::string_view(buf.data(), size_t(n)));
    buf.resize(buf.size() * 2);
  }
}

// Declared ahead because the follow callback that attempt_realpath passes to walk_candidates calls
// attempt_realpath again.
Ref attempt_realpath(int budget, Ref fallback, Ref path);

// Walks the candidates (prefix, rest) of the path, the whole path first; the answer of the first
// one that gives one, or a null reference.  A link found at the start of the rest is followed
// with `follow`.
template <class Follow>
Ref walk_candidates(Ref path, Follow&& follow) {
  rts::RefVector parts, prefixes;
  // For parts p0, p1, p2 the prefixes are p0, p0/p1 and p0/p1/p2, each built by combine from the
  // previous one.
  for (Ref l = rts::eval(OP::splitDirectories(path)); l.tag() == Kiv::Types::op_colon_con;
       l = rts::eval(Kiv::Types::op_colon_field<1>(l))) {
    Ref part = Kiv::Types::op_colon_field<0>(l);
    prefixes.push_back(prefixes.empty() ? part : OP::combine(prefixes.back(), part));
    parts.push_back(part);
  }
  size_t n = parts.size();
  // Built back to front: with n = 3, rests[2] is the empty path, rests[1] is p2 and rests[0] is
  // p1/p2.
  rts::RefVector rests;  // rests[k] joins parts k+1 .. n-1 (the rest after prefix k)
  rests.resize(n);
  Ref rest = empty_path();
  for (size_t k = n; k > 0; --k) {
    rests[k - 1] = rest;
    rest = OP::combine(parts[k - 1], rest);
  }
  // The longest prefix is tried first, so the deepest existing ancestor wins; prefixes that do not
  // exist or that realpath cannot resolve are skipped.
  for (size_t k = n; k > 0; --k) {
    Ref prefix = prefixes[k - 1], after = rests[k - 1];
    if (!exists_quiet(prefix)) continue;
    Ref r = realpath_quiet(prefix);
    if (r.null()) continue;
    Ref here = OP::combine(r, after);
    // The whole path exists and was resolved, so nothing is left to follow.
    if (k == n) return here;
    // parts[k] is the first component that did not pass the tests above. If the resolved prefix
    // holds it as a link (for example a dangling one), its target is followed; otherwise the
    // resolved prefix plus the rest is the answer.
    Ref target = readlink_quiet(OP::combine(r, parts[k]));
    if (target.null()) return here;
    // The parts after the link, joined as joinPath does.
    Ref tail = empty_path();
    // Joins parts k+1 .. n-1, the components after the link.
    for (size_t j = n; j > k + 1; --j) tail = OP::combine(parts[j - 1], tail);
    // The link's target is placed in the resolved directory and the rest is appended after it.
    // follow gets both this path and the unresolved answer, which the caller uses as the fallback.
    return follow(here, OP::combine(OP::combine(r, target), tail));
  }
  // Null only when no prefix could be examined and resolved, even down to p0 alone.
  return Ref{0};
}

Ref attempt_realpath(int budget, Ref fallback, Ref path) {
  // Once the budget is spent, the answer of the candidate that started the chain is returned.
  if (budget <= 0) return fallback;
  Ref answer = walk_candidates(
      path, [&](Ref, Ref next) { return attempt_realpath(budget - 1, fallback, next); });
  return answer.null() ? path : answer;
}

}  // namespace

Ref canonicalizePath(Ref path, rts::World) {
  // Only making the path absolute can raise; every later miss just moves on to the next candidate.
  Ref p = with_location_path("canonicalizePath", path,
                             [&] { return Px::prependCurrentDirectory(path, rts::World{}); });
  Ref answer = walk_candidates(
      p, [&](Ref here, Ref next) { return attempt_realpath(kLinkBudget, here, next); });
  // Nothing could be resolved, so the absolute path itself is simplified instead.
  if (answer.null()) answer = p;
  return OP::dropTrailingPathSeparator(C::simplifyPosix(answer));
}

// ---- Well-known directories ---------------------------------------------------------------------

Ref getHomeDirectory(rts::World) {
  return C::with_location("getHomeDirectory",
                          [&] { return Px::getHomeDirectoryInternal(rts::World{}); });
}

Ref getUserDocumentsDirectory(rts::World) {
  return C::with_location("getUserDocumentsDirectory",
                          [&] { return Px::getUserDocumentsDirectoryInternal(rts::World{}); });
}

Ref getAppUserDataDirectory(Ref name, rts::World) {
  return C::with_location("getAppUserDataDirectory",
                          [&] { return Px::getAppUserDataDirectoryInternal(name, rts::World{}); });
}

// No location is added here, unlike the other well-known directories.
Ref getTemporaryDirectory(rts::World) { return Px::getTemporaryDirectoryInternal(rts::World{}); }

namespace {
Ref xdg_value(const char* variable) {
  Ref v = rts::eval(Px::lookupEnvOs(C::os_from_bytes(variable), rts::World{}));
  // Null means the variable is unset; a set but empty value is returned as it is.
  return v.tag() == KB::Just_con ? KB::Just_field<0>(v) : Ref{0};
}
}  // namespace

Ref getXdgDirectory(Ref kind, Ref path, rts::World) {
  return C::with_location("getXdgDirectory", [&] {
    static const char* const variables[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                            "XDG_STATE_HOME"};
    // The assertion ties the table's length to the span of constructors from XdgData to XdgState.
    // The order of the entries must still match the constructors, because the index is the
    // constructor number minus XdgData_con.
    static_assert(std::size(variables) == C::XdgState_con - C::XdgData_con + 1);
    Ref value = xdg_value(variables[rts::con_number(rts::eval(kind)) - C::XdgData_con]);
    // A relative value, an empty one included, is ignored like an unset one, and the fallback
    // built from the home directory is used.
    Ref base = !value.null() && is_absolute(value)
                   ? value
                   : Px::getXdgDirectoryFallback(getHomeDirectory_closure, kind, rts::World{});
    return C::simplifyPosix(OP::combine(base, path));
  });
}

Ref getXdgDirectoryList(Ref kind, rts::World) {
  return C::with_location("getXdgDirectoryList", [&] {
    // Every kind other than XdgDataDirs reads XDG_CONFIG_DIRS.
    bool data = rts::con_number(rts::eval(kind)) == C::XdgDataDirs_con;
    Ref value = xdg_value(data ? "XDG_DATA_DIRS" : "XDG_CONFIG_DIRS");
    // An empty value is no list: splitting it would give the working directory.
    if (value.null() || C::os_bytes(value).empty())
      return Px::getXdgDirectoryListFallback(kind, rts::World{});
    return OP::splitSearchPath(value);
  });
}

Ref exeExtension() { return Internal::Config::exeExtension; }

// ---- Search -------------------------------------------------------------------------------------

namespace {

// The matches in order; the first only when `first_only`.  `pred` null accepts every candidate.
void search(Ref pred, Ref dirs, Ref name, bool first_only, rts::RefVector& found) {
  auto consider = [&](Ref candidate) {
    unsigned m = status_mode_quiet(C::os_bytes(candidate));
    // Only existing non-directories reach pred, so pred is never called for missing candidates; a
    // candidate pred rejects is skipped.
    if (m == 0 || S_ISDIR(m)) return;
    if (!pred.null() && !unbox_bool(rts::apply(pred, candidate, rts::World{}))) return;
    found.push_back(candidate);
  };
  if (is_absolute(name)) {
    // An absolute name is tested once, on its own, and dirs is never read.
    consider(OP::combine(empty_path(), name));
    return;
  }
  for (dirs = rts::eval(dirs); dirs.tag() == Kiv::Types::op_colon_con;
       dirs = rts::eval(Kiv::Types::op_colon_field<1>(dirs))) {
    consider(OP::combine(Kiv::Types::op_colon_field<0>(dirs), name));
    // With first_only, the rest of dirs is not evaluated once a match is found.
    if (first_only && !found.empty()) return;
  }
}

Ref first_of(const rts::RefVector& found) {
  return found.empty() ? KB::Nothing : KB::Just(found[0]);
}

Ref list_of(const rts::RefVector& found) {
  Ref out = Kiv::Types::Nil;
  // Built from the end so the list keeps the order in which matches were found.
  for (size_t i = found.size(); i > 0; --i) out = Kiv::Types::op_colon(found[i - 1], out);
  return out;
}

Ref is_executable(Ref path, rts::World) {
  // getPermissions raises when the file cannot be examined, so the failure propagates out of the
  // search instead of skipping that candidate.
  return C::executable(getPermissions(path, rts::World{}));
}
constinit const Ref is_executable_closure = RTS_FUN(is_executable);

// Config's exeExtension is added to every name searched for as an executable.
Ref executable_name(Ref name) { return OP::addExtension(name, Internal::Config::exeExtension); }

// A step of the lazy search: the candidates of `dirs` are tried in order, and the first match is
// yielded with the search of the rest behind it, which runs only when that is read.
Ref lazy_search_step(Ref pred, Ref dirs, Ref name, rts::World) {
  for (dirs = rts::eval(dirs); dirs.tag() == Kiv::Types::op_colon_con;
       dirs = rts::eval(Kiv::Types::op_colon_field<1>(dirs))) {
    Ref candidate = OP::combine(Kiv::Types::op_colon_field<0>(dirs), name);
    unsigned m = status_mode_quiet(C::os_bytes(candidate));
    if (m == 0 || S_ISDIR(m)) continue;
    // pred is applied without a null check, so the lazy search needs a real predicate, unlike
    // search.
    if (!unbox_bool(rts::apply(pred, candidate, rts::World{}))) continue;
    // The rest of the search captures only the remaining directories, so later candidates are
    // examined only when the caller runs this step.
    Ref rest =
        C::ListT(rts::closure<lazy_search_step>(pred, Kiv::Types::op_colon_field<1>(dirs), name));
    return KB::Just(Kiv::Tuple::Tuple2(candidate, rest));
  }
  return KB::Nothing;
}

// The first step: an absolute name is its own only candidate, whatever the directories.
Ref lazy_search_start(Ref pred, Ref dirs, Ref name, rts::World) {
  // The single empty directory makes the name its own only candidate.
  if (is_absolute(name)) dirs = Kiv::Types::op_colon(empty_path(), Kiv::Types::Nil);
  return lazy_search_step(pred, dirs, name, rts::World{});
}

}  // namespace

Ref findFilesWithLazy(Ref pred, Ref dirs, Ref name) {
  // Nothing is examined until the caller runs the returned ListT, which is why no World is taken.
  return C::ListT(rts::closure<lazy_search_start>(pred, dirs, name));
}

Ref findFileWith(Ref pred, Ref dirs, Ref name, rts::World) {
  rts::RefVector found;
  search(pred, dirs, name, true, found);
  return first_of(found);
}

Ref findFilesWith(Ref pred, Ref dirs, Ref name, rts::World) {
  rts::RefVector found;
  search(pred, dirs, name, false, found);
  return list_of(found);
}

Ref findFile(Ref dirs, Ref name, rts::World) {
  // A null predicate makes search accept every existing non-directory.
  return findFileWith(Ref{0}, dirs, name, rts::World{});
}
Ref findFiles(Ref dirs, Ref name, rts::World) {
  return findFilesWith(Ref{0}, dirs, name, rts::World{});
}

Ref findExecutable(Ref name, rts::World) {
  // The directories are read once, before the search starts.
  Ref dirs = Px::getPath(rts::World{});
  return findFileWith(is_executable_closure, dirs, executable_name(name), rts::World{});
}

Ref findExecutables(Ref name, rts::World) {
  Ref dirs = Px::getPath(rts::World{});
  return findFilesWith(is_executable_closure, dirs, executable_name(name), rts::World{});
}

Ref findExecutablesInDirectories(Ref dirs, Ref name, rts::World) {
  // The given directories replace the ones from getPath, but the executable extension and the
  // executable test still apply.
  return findFilesWith(is_executable_closure, dirs, executable_name(name), rts::World{});
}

// Like the closures in Query.cpp, these are constinit. getCurrentDirectory_closure and
// getHomeDirectory_closure are also used above, as bracket's acquire action and the XDG fallback's
// source of the home directory.
constinit const Ref getCurrentDirectory_closure = RTS_FUN(getCurrentDirectory);
constinit const Ref setCurrentDirectory_closure = RTS_FUN(setCurrentDirectory);
constinit const Ref withCurrentDirectory_closure = RTS_FUN(withCurrentDirectory);
constinit const Ref makeAbsolute_closure = RTS_FUN(makeAbsolute);
constinit const Ref makeRelativeToCurrentDirectory_closure =
    RTS_FUN(makeRelativeToCurrentDirectory);
constinit const Ref canonicalizePath_closure = RTS_FUN(canonicalizePath);
constinit const Ref getHomeDirectory_closure = RTS_FUN(getHomeDirectory);
constinit const Ref getUserDocumentsDirectory_closure = RTS_FUN(getUserDocumentsDirectory);
constinit const Ref getAppUserDataDirectory_closure = RTS_FUN(getAppUserDataDirectory);
constinit const Ref getTemporaryDirectory_closure = RTS_FUN(getTemporaryDirectory);
constinit const Ref getXdgDirectory_closure = RTS_FUN(getXdgDirectory);
constinit const Ref getXdgDirectoryList_closure = RTS_FUN(getXdgDirectoryList);
constinit const Ref findFile_closure = RTS_FUN(findFile);
constinit const Ref findFiles_closure = RTS_FUN(findFiles);
constinit const Ref findFileWith_closure = RTS_FUN(findFileWith);
constinit const Ref findFilesWith_closure = RTS_FUN(findFilesWith);
constinit const Ref findFilesWithLazy_closure = RTS_FUN(findFilesWithLazy);
constinit const Ref findExecutable_closure = RTS_FUN(findExecutable);
constinit const Ref findExecutables_closure = RTS_FUN(findExecutables);
constinit const Ref findExecutablesInDirectories_closure = RTS_FUN(findExecutablesInDirectories);

}  // namespace System::Directory::OsPath

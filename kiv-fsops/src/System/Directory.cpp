// Module System.Directory: each operation converts, runs the OsPath operation, converts back.
#include "System/Directory.hpp"

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Types.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "System/Directory/Internal/Config.hpp"
#include "System/Directory/OsPath.hpp"
#include "System/Directory/OsPath/Copy.hpp"
#include "System/Directory/OsPath/Where.hpp"
#include "System/OsPath.hpp"

namespace System::Directory {

using rts::Ref;
namespace C = System::Directory::Internal::Common;
namespace D = System::Directory::OsPath;

namespace {

// Converts a character-string path to an OsPath with the file-system encoding, and dec converts
// back. Each call gets a fresh World token, so the conversion runs as an action at the point it is
// called.
Ref enc(Ref s) { return System::OsPath::encodeFS(s, rts::World{}); }
Ref dec(Ref p) { return System::OsPath::decodeFS(p, rts::World{}); }

// Walks the whole list first and calls F on each element as it goes, collecting the results in a
// vector. Only then does it rebuild the list, so a conversion failure anywhere raises before any
// result list exists. An infinite list never returns.
template <Ref (*F)(Ref)>
Ref map_list(Ref xs) {
  rts::RefVector out;
  for (xs = rts::eval(xs); xs.tag() == Kiv::Types::op_colon_con;
       xs = rts::eval(Kiv::Types::op_colon_field<1>(xs)))
    out.push_back(F(Kiv::Types::op_colon_field<0>(xs)));
  // Building from the last element keeps the order: out = [F "a", F "b"] gives F "a" : (F "b" :
  // []).
  Ref list = Kiv::Types::Nil;
  for (size_t i = out.size(); i > 0; --i) list = Kiv::Types::op_colon(out[i - 1], list);
  return list;
}

// Just p becomes Just (dec p). Any other constructor, Nothing included, comes back as the
// evaluated value.
Ref dec_maybe(Ref m) {
  m = rts::eval(m);
  return m.tag() == Kiv::Internal::Base::Just_con
             ? Kiv::Internal::Base::Just(dec(Kiv::Internal::Base::Just_field<0>(m)))
             : m;
}

// The caller's predicate on strings, as a predicate on OsPath candidates.
Ref string_pred(Ref pred, Ref candidate, rts::World) {
  // Each candidate is decoded before the caller's predicate sees it. The predicate's action result
  // is returned unchanged.
  return rts::apply(pred, dec(candidate), rts::World{});
}

}  // namespace

// The result passes through unconverted, so this also serves getPermissions, the does*Exist
// checks, getFileSize and the time getters, whose results are not unit.
#define PATH_TO_UNIT(name) \
  Ref name(Ref path, rts::World) { return D::name(enc(path), rts::World{}); }
// The single result is decoded back to a string after the OsPath operation has run.
#define PATH_TO_PATH(name) \
  Ref name(Ref path, rts::World) { return dec(D::name(enc(path), rts::World{})); }
// Encoding into named locals fixes the order to a before b; C++ leaves the order of function
// arguments unspecified. A failing a is therefore always the error reported, even when b would
// also fail.
#define TWO_PATHS(name)                 \
  Ref name(Ref a, Ref b, rts::World) {  \
    Ref x = enc(a);                     \
    Ref y = enc(b);                     \
    return D::name(x, y, rts::World{}); \
  }
// These take no path, so only the returned path is decoded.
#define NO_ARGS_TO_PATH(name) \
  Ref name(rts::World) { return dec(D::name(rts::World{})); }

PATH_TO_UNIT(createDirectory)
PATH_TO_UNIT(removeDirectory)
PATH_TO_UNIT(removeDirectoryRecursive)
PATH_TO_UNIT(removePathForcibly)
PATH_TO_UNIT(removeFile)
PATH_TO_UNIT(removeDirectoryLink)
PATH_TO_UNIT(getPermissions)
PATH_TO_UNIT(doesPathExist)
PATH_TO_UNIT(doesFileExist)
PATH_TO_UNIT(doesDirectoryExist)
PATH_TO_UNIT(pathIsSymbolicLink)
PATH_TO_UNIT(getFileSize)
PATH_TO_UNIT(getAccessTime)
PATH_TO_UNIT(getModificationTime)
PATH_TO_UNIT(setCurrentDirectory)
PATH_TO_PATH(getSymbolicLinkTarget)
PATH_TO_PATH(getAppUserDataDirectory)
PATH_TO_PATH(makeAbsolute)
PATH_TO_PATH(canonicalizePath)
PATH_TO_PATH(makeRelativeToCurrentDirectory)
TWO_PATHS(renameDirectory)
TWO_PATHS(renameFile)
TWO_PATHS(renamePath)
TWO_PATHS(createFileLink)
TWO_PATHS(createDirectoryLink)
TWO_PATHS(copyFile)
TWO_PATHS(copyFileWithMetadata)
TWO_PATHS(copyPermissions)
NO_ARGS_TO_PATH(getCurrentDirectory)
NO_ARGS_TO_PATH(getHomeDirectory)
NO_ARGS_TO_PATH(getUserDocumentsDirectory)
NO_ARGS_TO_PATH(getTemporaryDirectory)

Ref isSymbolicLink(Ref path, rts::World) { return pathIsSymbolicLink(path, rts::World{}); }

// Only the path is encoded; the parents flag goes through as it is.
Ref createDirectoryIfMissing(Ref parents, Ref path, rts::World) {
  return D::createDirectoryIfMissing(parents, enc(path), rts::World{});
}

// The permissions value is not a path and passes through unchanged; the time setters below do the
// same with their time.
Ref setPermissions(Ref path, Ref permissions, rts::World) {
  return D::setPermissions(enc(path), permissions, rts::World{});
}

Ref setAccessTime(Ref path, Ref time, rts::World) {
  return D::setAccessTime(enc(path), time, rts::World{});
}

Ref setModificationTime(Ref path, Ref time, rts::World) {
  return D::setModificationTime(enc(path), time, rts::World{});
}

// The whole returned list is decoded before anything is returned, so one entry that cannot be
// decoded fails the whole call.
Ref getDirectoryContents(Ref path, rts::World) {
  return map_list<dec>(D::getDirectoryContents(enc(path), rts::World{}));
}

Ref listDirectory(Ref path, rts::World) {
  return map_list<dec>(D::listDirectory(enc(path), rts::World{}));
}

// Only dir is encoded; the action is handed over unchanged.
Ref withCurrentDirectory(Ref dir, Ref act, rts::World) {
  return D::withCurrentDirectory(enc(dir), act, rts::World{});
}

// The kind is passed through unchanged, while the path is encoded and the result decoded.
Ref getXdgDirectory(Ref kind, Ref path, rts::World) {
  return dec(D::getXdgDirectory(kind, enc(path), rts::World{}));
}

Ref getXdgDirectoryList(Ref kind, rts::World) {
  return map_list<dec>(D::getXdgDirectoryList(kind, rts::World{}));
}

// The Maybe result is decoded through dec_maybe, so Nothing passes as it is.
Ref findExecutable(Ref name, rts::World) {
  return dec_maybe(D::findExecutable(enc(name), rts::World{}));
}

Ref findExecutables(Ref name, rts::World) {
  return map_list<dec>(D::findExecutables(enc(name), rts::World{}));
}

Ref findExecutablesInDirectories(Ref dirs, Ref name, rts::World) {
  // The dirs list is encoded whole before the name, which keeps the argument order left to right.
  Ref ds = map_list<enc>(dirs);
  Ref n = enc(name);
  return map_list<dec>(D::findExecutablesInDirectories(ds, n, rts::World{}));
}

Ref findFileWith(Ref pred, Ref dirs, Ref name, rts::World) {
  Ref ds = map_list<enc>(dirs);
  Ref n = enc(name);
  // The closure wraps the caller's string predicate so the OsPath search can call it on OsPath
  // candidates.
  return dec_maybe(D::findFileWith(rts::closure<string_pred>(pred), ds, n, rts::World{}));
}

Ref findFilesWith(Ref pred, Ref dirs, Ref name, rts::World) {
  Ref ds = map_list<enc>(dirs);
  Ref n = enc(name);
  return map_list<dec>(D::findFilesWith(rts::closure<string_pred>(pred), ds, n, rts::World{}));
}

Ref findFile(Ref dirs, Ref name, rts::World) {
  Ref ds = map_list<enc>(dirs);
  Ref n = enc(name);
  return dec_maybe(D::findFile(ds, n, rts::World{}));
}

Ref findFiles(Ref dirs, Ref name, rts::World) {
  Ref ds = map_list<enc>(dirs);
  Ref n = enc(name);
  return map_list<dec>(D::findFiles(ds, n, rts::World{}));
}

// Built once, on the first call, and held by a function-local static Root. Later calls return that
// same object, and C++ makes the one-time initialisation thread-safe.
Ref emptyPermissions() {
  static const rts::Root p(
      C::Permissions(Kiv::Types::False, Kiv::Types::False, Kiv::Types::False, Kiv::Types::False));
  return p.get();
}

Ref exeExtension() {
  // The configured extension is decoded with so and evaluated once, so any decoding error is
  // raised on the first call only.
  static const rts::Root e(rts::eval(C::so(Internal::Config::exeExtension)));
  return e.get();
}

}  // namespace System::Directory

// Module System.Directory.Internal.Common: the value types of the directory operations, the
// lexical simplification of paths, the error utilities and the effectful list.
#pragma once

#include <string>
#include <string_view>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "System/Directory/Internal/Common.data.hpp"
#include "rts/rts.hpp"

namespace System::Directory::Internal::Common {

/*
 * Note [Paths and errors]
 * ~~~~~~~~~~~~~~~~~~~~~~~
 * A path (OsPath) is an immutable string of bytes without a terminator; os_bytes reads it and
 * os_from_bytes makes one.  Every comparison of paths in this library is byte for byte.
 *
 * A failure is an IOException (handle, kind, location, description, errno, path).  An operation
 * that fails puts its own name in front of the location, joined by ":" (ioeAddLocation), so a
 * location reads outermost operation first: "renameFile:renamePath:" followed by what the system
 * call said.  with_location<F> does that for a C++ body: it catches the IOExceptions the body
 * raises and raises them again with the location added; other exceptions pass untouched.
 */

// ---- Paths as bytes -----------------------------------------------------------------------------

/// The bytes of a path (evaluates it); valid while the path is reachable.
std::string_view os_bytes(rts::Ref path);
/// A new path holding a copy of the bytes.
rts::Ref os_from_bytes(std::string_view bytes);
/// The constant paths "." and "..".
extern const rts::Ref dotPath, dotDotPath;

// ---- The value types ----------------------------------------------------------------------------

/// Permissions' selectors, in field order.
rts::Ref readable(rts::Ref p);
rts::Ref writable(rts::Ref p);
rts::Ref executable(rts::Ref p);
rts::Ref searchable(rts::Ref p);
/// isNoFollow: True for NoFollow.  fileTypeIsDirectory: Directory and DirectoryLink.
/// fileTypeIsLink: SymbolicLink and DirectoryLink.
rts::Ref isNoFollow(rts::Ref w);
rts::Ref fileTypeIsDirectory(rts::Ref t);
rts::Ref fileTypeIsLink(rts::Ref t);
extern const rts::Ref readable_closure, writable_closure, executable_closure, searchable_closure,
    isNoFollow_closure, fileTypeIsDirectory_closure, fileTypeIsLink_closure;

bool is_no_follow(rts::Ref w);
bool is_directory_type(rts::Ref file_type);

// ---- Lexical simplification ---------------------------------------------------------------------

/// The entries but "." and "..", produced as they are consumed.
rts::Ref dropSpecialDotDirs(rts::Ref entries);
/// Whether an entry stays in a listing: it is neither "." nor "..".
bool is_real_entry(std::string_view name);
/// "." and ".." resolved within a list of components: [a, b, .., c] gives [a, c]; leading ".."
/// that cancel nothing stay.
rts::Ref expandDots(rts::Ref components);
/// Every separator replaced by the preferred one ('/' both, so the same bytes in a new path).
rts::Ref normalisePathSeps(rts::Ref path);
/// The empty path unchanged, any other normalised: "a//./b/" gives "a/b/"; ".." stays.
rts::Ref simplifyPosix(rts::Ref path);
/// "." for the empty path, the path itself otherwise.
rts::Ref emptyToCurDir(rts::Ref path);
/// The simplification of Windows paths on this system's separators: ".." resolved, "a/../" gives
/// "./", "/.." gives "/".
rts::Ref simplifyWindows(rts::Ref path);
/// A trailing run of separators made one: "a//" gives "a/", "///" gives "/".
rts::Ref normaliseTrailingSep(rts::Ref path);
extern const rts::Ref dropSpecialDotDirs_closure, expandDots_closure, normalisePathSeps_closure,
    simplifyPosix_closure, emptyToCurDir_closure, simplifyWindows_closure,
    normaliseTrailingSep_closure;

// ---- Input/output errors ------------------------------------------------------------------------

/// The error with `location` in front of its location: "new:old", or "new" when the old one is
/// empty.  The location is made when it is read.
rts::Ref ioeAddLocation(rts::Ref e, rts::Ref location);
/// The error with its path set to the path, decoded with the file-system encoding when read (bytes
/// that are not UTF-8 round-trip, so the path can be handed back to a call).
rts::Ref ioeSetOsPath(rts::Ref e, rts::Ref path);
/// tryIOErrorType p act: Right of act's result, Left of an IOException p accepts; one it rejects
/// is raised again, any other exception passes through.
rts::Ref tryIOErrorType(rts::Ref pred, rts::Ref act, rts::World);
/// specializeErrorString text p act: act, with the description of an error p accepts replaced.
rts::Ref specializeErrorString(rts::Ref text, rts::Ref pred, rts::Ref act, rts::World);
/// ignoreIOExceptions act: act, with an IOException it raises discarded.
rts::Ref ignoreIOExceptions(rts::Ref act, rts::World);
/// sequenceWithIOErrors_ acts: runs every action; the first IOException is raised at the end.
/// Any other exception ends the walk at once.
rts::Ref sequenceWithIOErrors_(rts::Ref acts, rts::World);
/// rightOrError d x: the Right of x, or an error of the display text of the Left exception.
rts::Ref rightOrError(rts::Ref d, rts::Ref x);
/// so: a path decoded as UTF-8; os: a string encoded as UTF-8.  Failure raises an error.
rts::Ref so(rts::Ref path);
rts::Ref os(rts::Ref text);
extern const rts::Ref ioeAddLocation_closure, ioeSetOsPath_closure, tryIOErrorType_closure,
    specializeErrorString_closure, ignoreIOExceptions_closure, sequenceWithIOErrors__closure,
    rightOrError_closure, so_closure, os_closure;

/// The IOException a raised value holds, or a null reference when it holds another exception.
rts::Ref io_exception_of(rts::Ref raised);
/// Raises an IOException with the call stack given (the exception context of the raise).
[[noreturn]] void raise_io(rts::Ref cs, rts::Ref e);
/// An IOException: no handle, the kind, location, description, no errno, and the path set with
/// ioeSetOsPath when `path` is not null.
rts::Ref io_error(rts::Ref kind, const char* location, const char* description, rts::Ref path);
/// The IOException of error number err with location and, when `path` is not null, the path.
rts::Ref errno_error(const char* location, int err, rts::Ref path);
/// Raises errno_error for errno.
[[noreturn]] void throw_errno_path(const char* location, rts::Ref path);
/// The kind of an IOException (its constructor number, AlreadyExists being 1).
unsigned io_kind(rts::Ref e);

/// The raises of tryIOErrorType (an error its predicate rejects) and of sequenceWithIOErrors_ (the
/// first error, raised at the end), with their call sites.
[[noreturn]] void raise_rejected(rts::Ref e);
[[noreturn]] void raise_first_error(rts::Ref e);

/// Runs body; an IOException it raises is raised again with `location` added in front.
template <class F>
auto with_location(const char* location, F&& body) -> decltype(body());
[[noreturn]] void reraise_with_location(const rts::LangException& ex, const char* location);

template <class F>
auto with_location(const char* location, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const rts::LangException& ex) {
    reraise_with_location(ex, location);
  }
}

// ---- Handles ------------------------------------------------------------------------------------

/// copyHandleData from to: copies until the end of `from` in blocks of 131072 bytes; failures get
/// "copyData" in front of their location.  Neither handle is flushed or closed.
rts::Ref copyHandleData(rts::Ref from, rts::Ref to, rts::World);
/// withBinaryFile path mode f: f of the file opened (close-on-exec, binary) in the IOMode, closed
/// again however f ends.
rts::Ref withBinaryFile(rts::Ref path, rts::Ref mode, rts::Ref f, rts::World);
/// Opens a path in an IOMode with close-on-exec: a handle of kiv-base's.
rts::Ref open_binary_file(rts::Ref path, rts::Ref mode);
/// openBinaryTempFile dir template: a new file in dir, created exclusively (mode 0600,
/// close-on-exec) and opened for binary writing, named as the template with a unique part before
/// its extension (".copyFile.tmp" gives ".copyFileAb3xYz.tmp"): the pair (path, handle).
rts::Ref openBinaryTempFile(rts::Ref dir, rts::Ref name_template, rts::World);
inline constexpr size_t copyHandleData_bufferSize = 131072;
extern const rts::Ref copyHandleData_closure, withBinaryFile_closure, openBinaryTempFile_closure;

// ---- Actions and effectful lists ----------------------------------------------------------------

/// andM monad a b: a, then b only when a gave True.
rts::Ref andM(rts::Ref monad, rts::Ref a, rts::Ref b);
/// The effectful list: unListT gives its step, an action yielding Nothing or Just (x, rest).
rts::Ref unListT(rts::Ref l);
rts::Ref emptyListT(rts::Ref applicative);
rts::Ref maybeToListT(rts::Ref applicative, rts::Ref act);
rts::Ref listToListT(rts::Ref applicative, rts::Ref xs);
rts::Ref liftJoinListT(rts::Ref monad, rts::Ref act);
rts::Ref listTHead(rts::Ref functor, rts::Ref l);
rts::Ref listTToList(rts::Ref monad, rts::Ref l);
extern const rts::Ref andM_closure, unListT_closure, emptyListT_closure, maybeToListT_closure,
    listToListT_closure, liftJoinListT_closure, listTHead_closure, listTToList_closure;

}  // namespace System::Directory::Internal::Common

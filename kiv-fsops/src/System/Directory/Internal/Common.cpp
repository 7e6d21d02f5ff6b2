// Module System.Directory.Internal.Common: the value types' helpers, lexical simplification, the
// error utilities, handle copying and the effectful list (Note [Paths and errors] in Common.hpp).
#include "System/Directory/Internal/Common.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Control/Monad/Catch.hpp"
#include "Kiv/CString.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Errno.hpp"
#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/ShortByteString.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "System/OsPath/Posix/Internal.hpp"
#include "System/OsPath/Strings.hpp"
#include "kiv/values.hpp"

namespace System::Directory::Internal::Common {

using rts::Ref;
namespace KB = Kiv::Internal::Base;
namespace Ex = Kiv::Internal::Exception;
namespace IOE = Kiv::Internal::IO::Exception;
namespace Enc = Kiv::Internal::IO::Encoding;
namespace IOH = Kiv::Internal::IO::Handle;
namespace Stack = Kiv::Internal::Stack;
namespace PI = System::OsPath::Posix::Internal;
namespace Str = System::OsPath::Strings;
namespace KT = Kiv::Types;
namespace Tuple = Kiv::Tuple;
using Kiv::Types::box_bool;
using Kiv::Types::unbox_bool;

namespace {

// Defines a call-site record for this module. The same line is given as both start and end, with
// columns c1 and c2; raise sites use the matching *_stack values as their call stack.
#define COMMON_SITE(id, fn, line, c1, c2)                                \
  KIV_CALL_SITE(id, fn, "kiv-fsops", "System.Directory.Internal.Common", \
                "libraries/kiv-fsops/System/Directory/Internal/Common", line, c1, line, c2)

COMMON_SITE(errorSite, "error", 110, 26, 31);            // rightOrError, so, os
COMMON_SITE(tryIOErrorTypeSite, "throwIO", 87, 57, 64);  // tryIOErrorType, rejected
COMMON_SITE(specializeSite, "throwIO", 99, 16, 23);      // specializeErrorString
COMMON_SITE(sequenceSite, "ioError", 75, 30, 37);        // sequenceWithIOErrors_

}  // namespace

// ---- Paths as bytes -----------------------------------------------------------------------------

std::string_view os_bytes(Ref path) { return Kiv::Internal::ShortByteString::bytes_of(path); }
// Wraps raw bytes as a path, the reverse of os_bytes.
Ref os_from_bytes(std::string_view bytes) {
  return Kiv::Internal::ShortByteString::from_bytes(bytes);
}

namespace {
// Both paths are built through os and held in static thunks, so each is made on first evaluation.
// dotPath and dotDotPath are untagged, so users evaluate them first, as emptyToCurDir and
// simplifyWindows do.
Ref make_dot() { return os(Kiv::CString::lit(".")); }
Ref make_dot_dot() { return os(Kiv::CString::lit("..")); }
constinit rts::StaticThunk dotPath_thunk = rts::static_thunk<make_dot>();
constinit rts::StaticThunk dotDotPath_thunk = rts::static_thunk<make_dot_dot>();
}  // namespace
constinit const Ref dotPath = RTS_UNTAGGED(dotPath_thunk);
constinit const Ref dotDotPath = RTS_UNTAGGED(dotDotPath_thunk);

// ---- The value types ----------------------------------------------------------------------------

namespace {
// Evaluates the record and then the field, so the result is already in weak head normal form.
// Fields 0 to 3 are readable, writable, executable and searchable.
template <unsigned I>
Ref permission_field(Ref p) {
  return rts::eval(rts::field(rts::eval(p).obj(), I));
}
}  // namespace

Ref readable(Ref p) { return permission_field<0>(p); }
Ref writable(Ref p) { return permission_field<1>(p); }
Ref executable(Ref p) { return permission_field<2>(p); }
Ref searchable(Ref p) { return permission_field<3>(p); }

bool is_no_follow(Ref w) { return rts::con_number(rts::eval(w)) == NoFollow_con; }
// DirectoryLink counts as a directory here and also as a link in fileTypeIsLink, so it satisfies
// both tests.
bool is_directory_type(Ref t) {
  unsigned k = rts::con_number(rts::eval(t));
  return k == Directory_con || k == DirectoryLink_con;
}

Ref isNoFollow(Ref w) { return box_bool(is_no_follow(w)); }
Ref fileTypeIsDirectory(Ref t) { return box_bool(is_directory_type(t)); }
Ref fileTypeIsLink(Ref t) {
  unsigned k = rts::con_number(rts::eval(t));
  return box_bool(k == SymbolicLink_con || k == DirectoryLink_con);
}

constinit const Ref readable_closure = RTS_FUN(readable);
constinit const Ref writable_closure = RTS_FUN(writable);
constinit const Ref executable_closure = RTS_FUN(executable);
constinit const Ref searchable_closure = RTS_FUN(searchable);
constinit const Ref isNoFollow_closure = RTS_FUN(isNoFollow);
constinit const Ref fileTypeIsDirectory_closure = RTS_FUN(fileTypeIsDirectory);
constinit const Ref fileTypeIsLink_closure = RTS_FUN(fileTypeIsLink);

// ---- Lexical simplification ---------------------------------------------------------------------

bool is_real_entry(std::string_view name) { return name != "." && name != ".."; }

// Skips "." and ".." in a loop until it reaches a real entry, then conses that entry onto a thunk
// of the rest. The list is produced lazily: [".", "..", "a", "b"] gives "a" : <thunk of ["b"]>.
Ref dropSpecialDotDirs(Ref xs) {
  for (;;) {
    xs = rts::eval(xs);
    if (xs.tag() == Kiv::Types::Nil_con) return Kiv::Types::Nil;
    Ref x = KT::op_colon_field<0>(xs), rest = KT::op_colon_field<1>(xs);
    if (is_real_entry(os_bytes(x)))
      return Kiv::Types::op_colon(x, rts::thunk<dropSpecialDotDirs>(rest));
    xs = rest;
  }
}

namespace {
// The components kept, each a path of the list given or the "..": the stack of expandDots.
void expand_dots(Ref xs, rts::RefVector& kept) {
  // Drops ".". A ".." cancels the last kept component, unless nothing is kept or the last kept one
  // is itself "..", in which case the ".." is kept. For example, ["a", "..", "..", "b", "."] gives
  // ["..", "b"].
  for (xs = rts::eval(xs); xs.tag() == Kiv::Types::op_colon_con;
       xs = rts::eval(KT::op_colon_field<1>(xs))) {
    Ref c = KT::op_colon_field<0>(xs);
    std::string_view b = os_bytes(c);
    if (b == ".") continue;
    if (b == "..") {
      if (kept.empty() || os_bytes(kept.back()) == "..")
        kept.push_back(c);
      else
        kept.pop_back();
      continue;
    }
    kept.push_back(c);
  }
}

// Builds the list from element from onwards, working back from the end so the order is kept.
Ref list_of(const rts::RefVector& v, size_t from = 0) {
  Ref out = Kiv::Types::Nil;
  for (size_t i = v.size(); i > from; --i) out = Kiv::Types::op_colon(v[i - 1], out);
  return out;
}
}  // namespace

Ref expandDots(Ref components) {
  rts::RefVector kept;
  expand_dots(components, kept);
  return list_of(kept);
}

// Rebuilds the path from its own bytes, so the result has the same bytes as the input.
Ref normalisePathSeps(Ref path) { return os_from_bytes(os_bytes(path)); }

// An empty path is returned as is instead of being normalised.
Ref simplifyPosix(Ref path) { return os_bytes(path).empty() ? path : PI::normalise(path); }

Ref emptyToCurDir(Ref path) { return os_bytes(path).empty() ? rts::eval(dotPath) : path; }

namespace {
// Collapses a run of trailing '/' to one and leaves other strings untouched. For example, "a//"
// gives "a/" and "///" gives "/".
std::string trailing_sep_normalised(std::string_view b) {
  size_t end = b.size();
  while (end > 0 && b[end - 1] == '/') --end;
  if (end == b.size()) return std::string(b);
  return std::string(b.substr(0, end)) + '/';
}
}  // namespace

Ref normaliseTrailingSep(Ref path) {
  return os_from_bytes(trailing_sep_normalised(os_bytes(path)));
}

// Splits off the drive, resolves dots in the rest, drops ".." that would climb above an absolute
// root, and keeps one trailing separator. For example, drive "/" with rest "../a/./b/" keeps
// ["..", "a", "b"], drops the leading "..", joins "a/b", adds "/" and gives "/a/b/".
Ref simplifyWindows(Ref path) {
  if (os_bytes(path).empty()) return path;
  Ref halves = rts::eval(PI::splitDrive(path));
  Ref drive = Tuple::Tuple2_field<0>(halves), rest = Tuple::Tuple2_field<1>(halves);
  Ref new_drive = normaliseTrailingSep(normalisePathSeps(drive));
  // Every drive of this system is a run of '/', so a path with a drive is absolute.
  bool absolute = !os_bytes(drive).empty();
  std::string_view rest_bytes = os_bytes(rest);
  bool trailing = !rest_bytes.empty() && rest_bytes.back() == '/';
  rts::RefVector kept;
  expand_dots(PI::splitDirectories(rest), kept);
  size_t from = 0;
  if (absolute)
    while (from < kept.size() && os_bytes(kept[from]) == "..") ++from;
  Ref joined = PI::joinPath(list_of(kept, from));
  // A relative path that simplifies to nothing becomes ".".
  if (!absolute && os_bytes(joined).empty()) joined = rts::eval(dotPath);
  // At an absolute root with nothing left, no separator is added, so the drive alone stays as it
  // is.
  if (trailing && !(absolute && os_bytes(joined).empty()))
    joined = PI::addTrailingPathSeparator(joined);
  return PI::joinDrive(new_drive, joined);
}

constinit const Ref dropSpecialDotDirs_closure = RTS_FUN(dropSpecialDotDirs);
constinit const Ref expandDots_closure = RTS_FUN(expandDots);
constinit const Ref normalisePathSeps_closure = RTS_FUN(normalisePathSeps);
constinit const Ref simplifyPosix_closure = RTS_FUN(simplifyPosix);
constinit const Ref emptyToCurDir_closure = RTS_FUN(emptyToCurDir);
constinit const Ref simplifyWindows_closure = RTS_FUN(simplifyWindows);
constinit const Ref normaliseTrailingSep_closure = RTS_FUN(normaliseTrailingSep);

// ---- Input/output errors ------------------------------------------------------------------------

namespace {

// The six fields of an IOException, and a copy with one of them replaced.
Ref with_field(Ref e, unsigned i, Ref value) {
  e = rts::eval(e);
  Ref f[] = {IOE::IOError_field<0>(e), IOE::IOError_field<1>(e), IOE::IOError_field<2>(e),
             IOE::IOError_field<3>(e), IOE::IOError_field<4>(e), IOE::IOError_field<5>(e)};
  // Fails the build if IOError's slot count no longer matches the six fields copied here. i must
  // be below 6.
  static_assert(std::size(f) == std::size(IOE::IOError_slot));
  f[i] = value;
  return IOE::IOError(f[0], f[1], f[2], f[3], f[4], f[5]);
}

// An empty old location gives the new one alone; otherwise the result is "new:old", so "copyData"
// over "hGetBuf" gives "copyData:hGetBuf".
Ref joined_location(Ref location, Ref old) {
  Ref o = rts::eval(old);
  if (o.tag() == Kiv::Types::Nil_con) return location;
  return Kiv::Internal::List::op_plus_plus(location, Kiv::CString::lit_append(":", o));
}

// The file-system encoding's decoding (with round trip), as every path in an error is decoded:
// the path can be encoded back to these very bytes and handed to another call.
Ref decode_error_path(Ref path) { return Enc::decode_fs(os_bytes(path)); }

}  // namespace

Ref ioeAddLocation(Ref e, Ref location) {
  // The old location is read before the copy, and the join is left as a thunk until it is needed.
  Ref old = IOE::IOError_field<2>(rts::eval(e));
  return with_field(e, 2, rts::thunk<joined_location>(location, old));
}

Ref ioeSetOsPath(Ref e, Ref path) {
  // The path is stored as Just of a lazily decoded string in field 5.
  return with_field(e, 5, KB::Just(rts::thunk<decode_error_path>(path)));
}

// Returns a null Ref when the raised value is not an IOException, which callers test with null().
Ref io_exception_of(Ref raised) {
  Ref m = rts::eval(
      rts::apply(Ex::fromException(IOE::Exception_IOException), Ex::some_exception(raised)));
  return m.tag() == KB::Just_con ? KB::Just_field<0>(m) : Ref{0};
}

// ioError throws, so control never returns from here.
void raise_io(Ref cs, Ref e) {
  IOE::ioError(cs, e, rts::World{});
  __builtin_unreachable();
}

unsigned io_kind(Ref e) { return rts::con_number(rts::eval(IOE::IOError_field<1>(rts::eval(e)))); }

// A null path leaves the path field Nothing; otherwise ioeSetOsPath fills it.
Ref io_error(Ref kind, const char* location, const char* description, Ref path) {
  Ref e = IOE::IOError(KB::Nothing, kind, kiv::make_string(location), kiv::make_string(description),
                       KB::Nothing, KB::Nothing);
  return path.null() ? e : ioeSetOsPath(e, path);
}

Ref errno_error(const char* location, int err, Ref path) {
  Ref e = Kiv::Internal::IO::Errno::errno_to_io_error(location, err, KB::Nothing, nullptr);
  return path.null() ? e : ioeSetOsPath(e, path);
}

// Reads errno at the moment of the call, so nothing that can change errno may run between the
// failing call and this one.
void throw_errno_path(const char* location, Ref path) {
  raise_io(Stack::emptyCallStack, errno_error(location, errno, path));
}

// The bare throw rethrows the exception being handled, so this must be called inside a catch
// block. Exceptions that are not IOExceptions leave unchanged.
void reraise_with_location(const rts::LangException& ex, const char* location) {
  Ref e = io_exception_of(ex.value());
  if (e.null()) throw;
  raise_io(Stack::emptyCallStack, ioeAddLocation(e, kiv::make_string(location)));
}

void raise_rejected(Ref e) { raise_io(tryIOErrorTypeSite_stack, e); }

void raise_first_error(Ref e) { raise_io(Stack::freezeCallStack(sequenceSite_stack), e); }

// Returns the Either: a Right, or a Left whose error the predicate accepts. A rejected error is
// raised again with this module's call site.
Ref tryIOErrorType(Ref pred, Ref act, rts::World) {
  Ref r = rts::eval(Ex::try_(IOE::Exception_IOException, act, rts::World{}));
  if (r.tag() == KB::Right_con) return r;
  Ref e = KB::Left_field<0>(r);
  if (unbox_bool(rts::apply(pred, e))) return r;
  raise_rejected(e);
}

// An accepted error has its description, field 3, replaced by text and is raised again. Rejected
// errors escape from tryIOErrorType unchanged.
Ref specializeErrorString(Ref text, Ref pred, Ref act, rts::World) {
  Ref r = rts::eval(tryIOErrorType(pred, act, rts::World{}));
  if (r.tag() == KB::Right_con) return KB::Right_field<0>(r);
  raise_io(specializeSite_stack, with_field(KB::Left_field<0>(r), 3, text));
}

// Only IOExceptions are caught and the result is discarded; other exceptions propagate.
Ref ignoreIOExceptions(Ref act, rts::World) {
  Ex::try_(IOE::Exception_IOException, act, rts::World{});
  return Kiv::Tuple::Unit;
}

// Runs every action even after a failure and remembers only the first IOException, then raises it
// once all have run. For example, [ok, fail e1, fail e2] runs all three and raises e1.
Ref sequenceWithIOErrors_(Ref acts, rts::World) {
  Ref kept{0};
  for (acts = rts::eval(acts); acts.tag() == Kiv::Types::op_colon_con;
       acts = rts::eval(KT::op_colon_field<1>(acts))) {
    Ref r =
        rts::eval(Ex::try_(IOE::Exception_IOException, KT::op_colon_field<0>(acts), rts::World{}));
    if (r.tag() == KB::Left_con && kept.null()) kept = KB::Left_field<0>(r);
  }
  if (kept.null()) return Kiv::Tuple::Unit;
  raise_first_error(kept);
}

// A Right gives its evaluated value. A Left becomes error with the exception's displayException
// text, where d is the Exception dictionary used to show it.
Ref rightOrError(Ref d, Ref x) {
  x = rts::eval(x);
  if (x.tag() == KB::Right_con) return rts::eval(KB::Right_field<0>(x));
  Ref message = rts::apply(Ex::displayException(d), KB::Left_field<0>(x));
  return Ex::error(errorSite_stack, message);
}

// The UTF-8 conversions report a failure as a Left of the exception; rightOrError raises it as an
// error whose message is the failure's text.
Ref so(Ref path) {
  return rightOrError(Ex::Exception_SomeException,
                      Str::decodeUtf(Control::Monad::Catch::MonadThrow_Either_SomeException, path));
}

Ref os(Ref text) {
  return rightOrError(Ex::Exception_SomeException,
                      Str::encodeUtf(Control::Monad::Catch::MonadThrow_Either_SomeException, text));
}

constinit const Ref ioeAddLocation_closure = RTS_FUN(ioeAddLocation);
constinit const Ref ioeSetOsPath_closure = RTS_FUN(ioeSetOsPath);
constinit const Ref tryIOErrorType_closure = RTS_FUN(tryIOErrorType);
constinit const Ref specializeErrorString_closure = RTS_FUN(specializeErrorString);
constinit const Ref ignoreIOExceptions_closure = RTS_FUN(ignoreIOExceptions);
constinit const Ref sequenceWithIOErrors__closure = RTS_FUN(sequenceWithIOErrors_);
constinit const Ref rightOrError_closure = RTS_FUN(rightOrError);
constinit const Ref so_closure = RTS_FUN(so);
constinit const Ref os_closure = RTS_FUN(os);

// ---- Handles ------------------------------------------------------------------------------------

Ref copyHandleData(Ref from, Ref to, rts::World) {
  // The buffer is owned by unique_ptr, so it is freed even if hGetBuf or hPutBuf raises. The loop
  // writes each chunk of n bytes and stops at the first read of 0 or fewer.
  return with_location("copyData", [&] {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[copyHandleData_bufferSize]);
    Ref ptr = Kiv::Internal::Types::Ptr(static_cast<rts::Addr>(buffer.get()));
    Ref size = Kiv::Types::box_int(int64_t(copyHandleData_bufferSize));
    for (;;) {
      Ref n = rts::eval(IOH::hGetBuf(from, ptr, size, rts::World{}));
      if (KT::I_h_field<0>(n) <= 0) break;
      IOH::hPutBuf(to, ptr, n, rts::World{});
    }
    return Kiv::Tuple::Unit;
  });
}

Ref open_binary_file(Ref path, Ref mode) {
  std::string p(os_bytes(path));
  IOH::OpenedFile f = IOH::open_path_bytes(p, mode);
  // A directory is reported as InappropriateType before the descriptor is checked.
  if (f.directory)
    raise_io(Stack::emptyCallStack,
             io_error(IOE::InappropriateType, "openBinaryFile", "is a directory", path));
  if (f.fd == -1) {
    // errno is set from the open's saved error so that throw_errno_path reports that error.
    errno = f.err;
    throw_errno_path("openBinaryFile", path);
  }
  return IOH::make_handle(f.fd, p, f.readable, f.writable);
}

namespace {
Ref open_action(Ref path, Ref mode, rts::World) { return open_binary_file(path, mode); }
}  // namespace

Ref withBinaryFile(Ref path, Ref mode, Ref f, rts::World) {
  // bracket opens the file, runs f on the handle and closes it with hClose even when f raises.
  return Ex::bracket(rts::closure<open_action>(path, mode), IOH::hClose_closure, f, rts::World{});
}

Ref openBinaryTempFile(Ref dir, Ref name_template, rts::World) {
  std::string_view t = os_bytes(name_template);
  // The unique part goes before the extension: the last '.' that does not start the name.
  size_t dot = t.find_last_of('.');
  if (dot == 0 || dot == std::string_view::npos) dot = t.size();
  std::string name = std::string(t.substr(0, dot)) + "XXXXXX" + std::string(t.substr(dot));
  std::string p(os_bytes(PI::combine(dir, os_from_bytes(name))));
  // A path containing NUL is reported as EINVAL against dir before mkostemps is called.
  if (p.find('\0') != std::string::npos) {
    errno = EINVAL;
    throw_errno_path("openBinaryTempFile", dir);
  }
  // mkostemps rewrites the XXXXXX in p in place, so p holds the real file name afterwards. The
  // handle is write-only.
  int fd = ::mkostemps(p.data(), int(t.size() - dot), O_CLOEXEC);
  if (fd == -1) throw_errno_path("openBinaryTempFile", dir);
  return Kiv::Tuple::Tuple2(os_from_bytes(p), IOH::make_handle(fd, p, false, true));
}

constinit const Ref copyHandleData_closure = RTS_FUN(copyHandleData);
constinit const Ref openBinaryTempFile_closure = RTS_FUN(openBinaryTempFile);
constinit const Ref withBinaryFile_closure = RTS_FUN(withBinaryFile);

// ---- Actions and effectful lists ----------------------------------------------------------------

namespace {

Ref and_then(Ref monad, Ref second, Ref first_result) {
  // b runs only when a gave True; otherwise the result is False without running b.
  if (unbox_bool(first_result)) return second;
  return rts::apply(KB::return_(monad), Kiv::Types::False);
}

Ref functor_of_applicative(Ref applicative) { return KB::S_p1Applicative(applicative); }

// maybeToListT's step: Nothing, or Just (x, emptyListT).
Ref single_step(Ref applicative, Ref m) {
  m = rts::eval(m);
  if (m.tag() == KB::Nothing_con) return KB::Nothing;
  return KB::Just(Tuple::Tuple2(KB::Just_field<0>(m), rts::thunk<emptyListT>(applicative)));
}

Ref first_of(Ref pair) { return Tuple::Tuple2_field<0>(rts::eval(pair)); }

// Nothing stays Nothing; Just (x, rest) gives Just x, with x taken lazily.
Ref first_element(Ref m) {
  m = rts::eval(m);
  if (m.tag() == KB::Nothing_con) return KB::Nothing;
  return KB::Just(rts::thunk<first_of>(KB::Just_field<0>(m)));
}

Ref cons_onto(Ref monad, Ref x, Ref rest) {
  return rts::apply(KB::return_(monad), Kiv::Types::op_colon(x, rest));
}

// Nothing ends the list with []. Otherwise the rest is collected first and x is consed on, so the
// whole ListT runs before anything is returned.
Ref to_list_step(Ref monad, Ref m) {
  m = rts::eval(m);
  if (m.tag() == KB::Nothing_con) return rts::apply(KB::return_(monad), Kiv::Types::Nil);
  Ref pair = rts::eval(KB::Just_field<0>(m));
  Ref x = Tuple::Tuple2_field<0>(pair), rest = Tuple::Tuple2_field<1>(pair);
  return rts::apply(KB::op_gt_gt_eq(monad), listTToList(monad, rest),
                    rts::closure<cons_onto>(monad, x));
}

}  // namespace

Ref andM(Ref monad, Ref a, Ref b) {
  return rts::apply(KB::op_gt_gt_eq(monad), a, rts::closure<and_then>(monad, b));
}

Ref unListT(Ref l) { return ListT_field<0>(rts::eval(l)); }

// A ListT whose single step is pure Nothing, the empty list.
Ref emptyListT(Ref applicative) { return ListT(rts::apply(KB::pure(applicative), KB::Nothing)); }

// Maps single_step over the action, so Nothing gives an empty list and Just x gives a one-element
// list.
Ref maybeToListT(Ref applicative, Ref act) {
  return ListT(rts::suspend_apply(KB::fmap(functor_of_applicative(applicative)),
                                  rts::closure<single_step>(applicative), act));
}

// Each step is a pure Just (head, thunk of the rest), so later steps are built only when demanded;
// [] gives emptyListT.
Ref listToListT(Ref applicative, Ref xs) {
  xs = rts::eval(xs);
  if (xs.tag() == Kiv::Types::Nil_con) return emptyListT(applicative);
  Ref step = KB::Just(Kiv::Tuple::Tuple2(
      KT::op_colon_field<0>(xs), rts::thunk<listToListT>(applicative, KT::op_colon_field<1>(xs))));
  return ListT(rts::suspend_apply(KB::pure(applicative), step));
}

Ref liftJoinListT(Ref monad, Ref act) {
  // Runs act, then runs the ListT it returns, flattening the two layers into one ListT.
  return ListT(rts::suspend_apply(KB::op_gt_gt_eq(monad), act, unListT_closure));
}

Ref listTHead(Ref functor, Ref l) {
  // Runs only the first step of the list, not the rest.
  return rts::apply(KB::fmap(functor), RTS_FUN(first_element), unListT(l));
}

Ref listTToList(Ref monad, Ref l) {
  return rts::apply(KB::op_gt_gt_eq(monad), unListT(l), rts::closure<to_list_step>(monad));
}

constinit const Ref andM_closure = RTS_FUN(andM);
constinit const Ref unListT_closure = RTS_FUN(unListT);
constinit const Ref emptyListT_closure = RTS_FUN(emptyListT);
constinit const Ref maybeToListT_closure = RTS_FUN(maybeToListT);
constinit const Ref listToListT_closure = RTS_FUN(listToListT);
constinit const Ref liftJoinListT_closure = RTS_FUN(liftJoinListT);
constinit const Ref listTHead_closure = RTS_FUN(listTHead);
constinit const Ref listTToList_closure = RTS_FUN(listTToList);

}  // namespace System::Directory::Internal::Common

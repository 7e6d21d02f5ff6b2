// The shared utilities: lexical simplification, error locations and paths, error filters, the
// conversions, handle copying and the effectful list.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Tuple.hpp"
#include "System/Directory.hpp"
#include "System/Directory/OsPath.hpp"
#include "fsops_support.hpp"

namespace {

using rts::Ref;
using namespace fsops_support;
namespace KB = Kiv::Internal::Base;
namespace IOH = Kiv::Internal::IO::Handle;
namespace IOE = Kiv::Internal::IO::Exception;
namespace KT = Kiv::Types;
namespace Enc = Kiv::Internal::IO::Encoding;
namespace D = System::Directory::OsPath;
namespace Directory = System::Directory;

using Strings = std::vector<std::string>;

TEST(Simplify, DotEntriesAreDroppedAsTheListIsConsumed) {
  EXPECT_EQ(strings(C::dropSpecialDotDirs(paths({".", "..", "a", "...", ".b", ""}))),
            (Strings{"a", "...", ".b", ""}));
  // A failing tail is not reached while only the first entries are read.
  Ref failing =
      rts::thunk<Kiv::Internal::Exception::errorWithoutStackTrace>(kiv::make_string("tail"));
  Ref xs = KT::op_colon(P(".."), KT::op_colon(P("a"), failing));
  Ref kept = rts::eval(C::dropSpecialDotDirs(xs));
  EXPECT_EQ(bytes(rts::field(kept.obj(), 0)), "a");
}

TEST(Simplify, ExpandDotsResolvesAgainstKeptComponents) {
  struct Case {
    Strings in, out;
  } cases[] = {
      {{"a", "b", "..", "c"}, {"a", "c"}},
      {{"a", "..", ".."}, {".."}},
      {{"..", ".."}, {"..", ".."}},
      {{"..", "a", ".."}, {".."}},
      {{".", "a", ".", "b", "."}, {"a", "b"}},
      {{"/", "..", "a"}, {"a"}},
      {{"x", "y", "z", "..", "..", "..", "..", "w"}, {"..", "w"}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(strings(C::expandDots(paths(c.in))), c.out);
}

TEST(Simplify, PathForms) {
  struct Case {
    Ref (*op)(Ref);
    std::string in, out;
  } cases[] = {
      {C::simplifyPosix, "", ""},
      {C::simplifyPosix, "a/../b", "a/../b"},
      {C::simplifyPosix, "//a/./b//", "/a/b/"},
      {C::simplifyPosix, "./", "./"},
      {C::emptyToCurDir, "", "."},
      {C::emptyToCurDir, "x", "x"},
      {C::normaliseTrailingSep, "a//", "a/"},
      {C::normaliseTrailingSep, "///", "/"},
      {C::normaliseTrailingSep, "a", "a"},
      {C::normaliseTrailingSep, "", ""},
      {C::normalisePathSeps, "a//b", "a//b"},
  };
  for (const Case& c : cases) EXPECT_EQ(bytes(c.op(P(c.in))), c.out) << c.in;

  const char* windows[][2] = {
      {"", ""},
      {"/", "/"},
      {"//", "/"},
      {"a", "a"},
      {"a/", "a/"},
      {"a/..", "."},
      {"a/../", "./"},
      {".", "."},
      {"./", "./"},
      {"..", ".."},
      {"/..", "/"},
      {"/../", "/"},
      {"/a/..", "/"},
      {"/a/b/..", "/a"},
      {"//a/../b/", "/b/"},
      {"/a//", "/a/"},
      {"a//b", "a/b"},
      {"x/.", "x"},
      {"../a", "../a"},
      {"..//..", "../.."},
      {"a/b/../../..", ".."},
      {"a/../../", "../"},
      {"/a/b/../../..", "/"},
  };
  for (auto& w : windows) EXPECT_EQ(bytes(C::simplifyWindows(P(w[0]))), w[1]) << w[0];
}

Ref sample_error(const char* location) {
  return IOE::IOError(KB::Nothing, IOE::NoSuchThing, kiv::make_string(location),
                      kiv::make_string("gone"), KB::Nothing, KB::Nothing);
}

TEST(Errors, AddLocationJoinsOutermostFirst) {
  struct Case {
    const char* old_location;
    const char* added;
    const char* result;
  } cases[] = {
      {"", "new", "new"},
      {"x", "", ":x"},
      {"x", "copyData", "copyData:x"},
      {"renamePath:rename", "renameFile", "renameFile:renamePath:rename"},
  };
  for (const Case& c : cases) {
    IOErr e = fields_of(C::ioeAddLocation(sample_error(c.old_location), kiv::make_string(c.added)));
    EXPECT_EQ(e.location, c.result);
    EXPECT_EQ(e.description, "gone");
    EXPECT_EQ(e.kind, NoSuchThing);
  }
  // The old location is read only when the new one is.
  Ref lazy = IOE::IOError(
      KB::Nothing, IOE::NoSuchThing,
      rts::thunk<Kiv::Internal::Exception::errorWithoutStackTrace>(kiv::make_string("no")), KT::Nil,
      KB::Nothing, KB::Nothing);
  Ref added = C::ioeAddLocation(lazy, kiv::make_string("f"));
  EXPECT_THROW(kiv::to_string(rts::field(rts::eval(added).obj(), 2)), rts::LangException);
}

// The path field of the IOException f raises, encoded back with the file-system encoding.
std::string error_path_bytes(const std::function<void()>& f) {
  try {
    f();
  } catch (const rts::LangException& e) {
    Ref x = C::io_exception_of(e.value());
    Ref p = rts::eval(rts::field(rts::eval(x).obj(), 5));
    if (p.tag() != KB::Just_con) return "(no path)";
    return Enc::encode_fs(rts::field(p.obj(), 0), "test");
  }
  return "(no exception)";
}

TEST(Errors, PathsInErrorsRoundTripThroughTheFileSystemEncoding) {
  const std::string missing =
      "/nonexistent-kiv/a\xc3\xa9\xff\x80"
      "b";
  const Ref as_string = Enc::decode_fs(missing);  // U+DCFF, U+DC80 for the bytes that are not UTF-8
  struct Case {
    const char* name;
    std::function<void()> raise;
  };
  const Case cases[] = {
      {"ioeSetOsPath",
       [&] {
         C::raise_io(Kiv::Internal::Stack::emptyCallStack,
                     C::ioeSetOsPath(sample_error("x"), P(missing)));
       }},
      {"a call of the directory operations", [&] { D::removeFile(P(missing), rts::World{}); }},
      {"a call on character strings", [&] { Directory::removeFile(as_string, rts::World{}); }},
      {"a handle of the standard library",
       [&] { IOH::openFile(as_string, IOH::ReadMode, rts::World{}); }},
  };
  for (const Case& c : cases) EXPECT_EQ(error_path_bytes(c.raise), missing) << c.name;
}

// Actions that count their runs, then raise or return.
int g_runs = 0;
Ref failing_io(Ref location, rts::World) {
  ++g_runs;
  C::raise_io(Kiv::Internal::Stack::emptyCallStack, sample_error(kiv::to_string(location).c_str()));
}
Ref failing_other(rts::World) {
  ++g_runs;
  return Kiv::Internal::Exception::errorWithoutStackTrace(kiv::make_string("other"));
}
Ref succeeding(rts::World) {
  ++g_runs;
  return Kiv::Tuple::Unit;
}
Ref fail_io(const char* location) { return rts::closure<failing_io>(kiv::make_string(location)); }
Ref accept_kind(Ref kind, Ref e) {
  return kiv::make_bool(fields_of(e).kind == int(kiv::to_int(kind)));
}

TEST(Errors, SequenceRunsEveryActionAndRaisesTheFirstFailure) {
  g_runs = 0;
  IOErr e = io_error_of([] {
    rts::run_io(rts::suspend_apply(
        C::sequenceWithIOErrors__closure,
        kiv::make_list({fail_io("first"), RTS_FUN(succeeding), fail_io("third")})));
  });
  EXPECT_EQ(g_runs, 3);
  EXPECT_EQ(e.location, "first");

  g_runs = 0;
  EXPECT_THROW(rts::run_io(rts::suspend_apply(
                   C::sequenceWithIOErrors__closure,
                   kiv::make_list({fail_io("a"), RTS_FUN(failing_other), RTS_FUN(succeeding)}))),
               rts::LangException);
  EXPECT_EQ(g_runs, 2);  // the error call ends the walk
  EXPECT_TRUE(
      Kiv::Tuple::Unit.bits ==
      rts::eval(rts::run_io(rts::suspend_apply(C::sequenceWithIOErrors__closure, KT::Nil))).bits);
}

TEST(Errors, TryIOErrorTypeKeepsAcceptedKindsAndRaisesOthers) {
  Ref accept_missing = rts::closure<accept_kind>(kiv::make_int(NoSuchThing));
  Ref accept_exists = rts::closure<accept_kind>(kiv::make_int(AlreadyExists));
  Ref r = rts::eval(
      rts::run_io(rts::suspend_apply(C::tryIOErrorType_closure, accept_missing, fail_io("kept"))));
  ASSERT_EQ(r.tag(), 1u);  // Left
  EXPECT_EQ(fields_of(rts::field(r.obj(), 0)).location, "kept");
  IOErr e = io_error_of([&] {
    rts::run_io(rts::suspend_apply(C::tryIOErrorType_closure, accept_exists, fail_io("passed")));
  });
  EXPECT_EQ(e.location, "passed");
  IOErr s = io_error_of([&] {
    rts::run_io(rts::suspend_apply(C::specializeErrorString_closure, kiv::make_string("better"),
                                   accept_missing, fail_io("loc")));
  });
  EXPECT_EQ(s.description, "better");
  EXPECT_EQ(s.location, "loc");
  // ignoreIOExceptions swallows input/output errors only.
  rts::run_io(rts::suspend_apply(C::ignoreIOExceptions_closure, fail_io("x")));
  EXPECT_THROW(
      rts::run_io(rts::suspend_apply(C::ignoreIOExceptions_closure, RTS_FUN(failing_other))),
      rts::LangException);
}

TEST(Errors, ConversionsRoundTripUtf8AndRejectBadInput) {
  EXPECT_EQ(kiv::to_u32string(C::so(P("h\xc3\xa9"))), U"hé");
  EXPECT_EQ(bytes(C::os(kiv::make_string(U"hé"))), "h\xc3\xa9");
  EXPECT_THROW(kiv::to_string(C::so(P("\xff"))), rts::LangException);
  EXPECT_THROW(C::os(kiv::make_string(std::u32string(1, char32_t(0xD800)))), rts::LangException);
}

class Handles : public Scratch {};

TEST_F(Handles, CopyHandleDataCopiesEveryBlockAndNothingFromAnEmptySource) {
  std::string big(3 * 131072 + 17, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
  touch("big", big);
  touch("empty");
  for (const char* name : {"big", "empty"}) {
    Ref in = C::open_binary_file(P(path(name)), IOH::ReadMode);
    Ref out = C::open_binary_file(P(path(std::string(name) + ".copy")), IOH::WriteMode);
    rts::run_io(rts::suspend_apply(C::copyHandleData_closure, in, out));
    IOH::hClose(out, rts::World{});
    IOH::hClose(in, rts::World{});
    EXPECT_EQ(fs::file_size(path(std::string(name) + ".copy")), fs::file_size(path(name)));
  }
  std::ifstream copy(path("big.copy"), std::ios::binary);
  std::string copied((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(copied == big) << "the copy differs";
}

TEST_F(Handles, TemporaryFilesAreNewCloseOnExecAndNamedAfterTheTemplate) {
  std::string seen;
  for (int i = 0; i < 2; ++i) {
    Ref pair = rts::eval(rts::run_io(
        rts::suspend_apply(C::openBinaryTempFile_closure, P(dir_), P(".copyFile.tmp"))));
    std::string name = bytes(rts::field(pair.obj(), 0));
    Ref h = rts::field(pair.obj(), 1);
    EXPECT_EQ(name.rfind(path(".copyFile"), 0), 0u) << name;
    EXPECT_EQ(name.size(), path(".copyFile.tmp").size() + 6) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_NE(name, seen);
    seen = name;
    EXPECT_TRUE(::fcntl(IOH::handle_fd(h), F_GETFD) & FD_CLOEXEC);
    struct stat st;
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    IOH::hClose(h, rts::World{});
  }
  IOErr e = io_error_of([&] {
    rts::run_io(
        rts::suspend_apply(C::openBinaryTempFile_closure, P(path("missing")), P(".copyFile.tmp")));
  });
  EXPECT_EQ(e.kind, NoSuchThing);
  EXPECT_EQ(e.location, "openBinaryTempFile");
  EXPECT_EQ(e.path, std::optional<std::string>(path("missing")));
}

// Effectful lists over IO: the elements, and which steps ran.
std::vector<int64_t> g_steps;
Ref step_of(Ref n, rts::World) {
  g_steps.push_back(kiv::to_int(n));
  return KB::Just(kiv::make_int(kiv::to_int(n)));
}

TEST(EffectfulLists, StepsRunInOrderAndOnlyWhenNeeded) {
  Ref list = C::listToListT(KB::Applicative_IO,
                            kiv::make_list(std::vector<int64_t>{1, 2, 3}, kiv::make_int));
  Ref all = rts::run_io(C::listTToList(KB::Monad_IO, list));
  EXPECT_EQ(kiv::to_vector(all, kiv::to_int), (std::vector<int64_t>{1, 2, 3}));
  Ref head =
      rts::eval(rts::run_io(C::listTHead(KB::Functor_IO, C::emptyListT(KB::Applicative_IO))));
  EXPECT_EQ(head.tag(), 1u);  // Nothing

  g_steps.clear();
  Ref one = C::maybeToListT(KB::Applicative_IO, rts::closure<step_of>(kiv::make_int(7)));
  Ref joined =
      C::liftJoinListT(KB::Monad_IO, rts::suspend_apply(KB::Applicative_IO_pure_closure, one));
  EXPECT_TRUE(g_steps.empty());  // building runs nothing
  Ref got = rts::eval(rts::run_io(C::listTHead(KB::Functor_IO, joined)));
  ASSERT_EQ(got.tag(), 2u);
  EXPECT_EQ(kiv::to_int(rts::field(got.obj(), 0)), 7);
  EXPECT_EQ(g_steps, (std::vector<int64_t>{7}));
}

int g_second_runs = 0;
Ref second_true(rts::World) {
  ++g_second_runs;
  return KT::True;
}
Ref give(Ref b, rts::World) { return b; }

TEST(EffectfulLists, AndMRunsTheSecondActionOnlyAfterTrue) {
  g_second_runs = 0;
  Ref no = rts::run_io(C::andM(KB::Monad_IO, rts::closure<give>(KT::False), RTS_FUN(second_true)));
  EXPECT_FALSE(kiv::to_bool(no));
  EXPECT_EQ(g_second_runs, 0);
  Ref yes = rts::run_io(C::andM(KB::Monad_IO, rts::closure<give>(KT::True), RTS_FUN(second_true)));
  EXPECT_TRUE(kiv::to_bool(yes));
  EXPECT_EQ(g_second_runs, 1);
}

}  // namespace

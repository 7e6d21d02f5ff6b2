// Creating, removing and renaming: the errors of every operation, directory creation with its
// parents, removal of trees that hold links leading outside, and renames with their checks.
#include "System/Directory/OsPath.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Tuple.hpp"
#include "System/Directory/Internal/Posix.hpp"
#include "fsops_support.hpp"

namespace {

using rts::Ref;
using namespace fsops_support;
namespace D = System::Directory::OsPath;
namespace IOH = Kiv::Internal::IO::Handle;
namespace KT = Kiv::Types;

// Runs the IO action to completion; a raised exception propagates to io_error_of.
void run(Ref action) { rts::run_io(action); }

// The tree every error case starts from: a file, a directory with one file, a link to the
// directory and a dangling link.
class Tree : public Scratch {
 protected:
  // The links are relative, so ld resolves to d inside the folder and dang resolves to nothing.
  void SetUp() override {
    Scratch::SetUp();
    touch("f", "text");
    mkdir("d");
    touch("d/x");
    symlink("d", "ld");
    symlink("nowhere", "dang");
  }
};

// Notable cases: a dangling link counts as existing for createDirectoryIfMissing, and
// removeDirectoryRecursive refuses a link to a directory instead of following it. renameFile
// reports the destination when that is the directory. A path with an embedded NUL fails in fstatat
// and is reported with the NUL kept.
TEST_F(Tree, EveryErrorNamesItsOperationsAndPath) {
  // Constructor numbers of two more kinds, used only in this test.
  constexpr int UnsatisfiedConstraints = 9, IllegalOperation = 6;
  auto p = [&](const std::string& name) { return P(path(name)); };
  // Suspended applications: building the cases runs nothing, and each action runs only when passed
  // to run below.
  auto one = [](Ref f, Ref a) { return rts::suspend_apply(f, a); };
  auto two = [](Ref f, Ref a, Ref b) { return rts::suspend_apply(f, a, b); };
  struct Case {
    const char* what;
    Ref action;
    int kind;
    std::string location, description, path;
  } cases[] = {
      {"createDirectory on a file", one(D::createDirectory_closure, p("f")), AlreadyExists, "mkdir",
       "File exists", "f"},
      {"createDirectory, parent missing", one(D::createDirectory_closure, p("m/x")), NoSuchThing,
       "mkdir", "No such file or directory", "m/x"},
      {"createDirectoryIfMissing False, parent missing",
       two(D::createDirectoryIfMissing_closure, KT::False, p("m/x")), NoSuchThing, "mkdir",
       "No such file or directory", "m/x"},
      {"createDirectoryIfMissing on a file",
       two(D::createDirectoryIfMissing_closure, KT::True, p("f")), AlreadyExists, "mkdir",
       "File exists", "f"},
      {"createDirectoryIfMissing on a dangling link",
       two(D::createDirectoryIfMissing_closure, KT::True, p("dang")), AlreadyExists, "mkdir",
       "File exists", "dang"},
      {"createDirectoryIfMissing below a file",
       two(D::createDirectoryIfMissing_closure, KT::True, p("f/sub")), InappropriateType, "mkdir",
       "Not a directory", "f/sub"},
      {"removeFile, missing", one(D::removeFile_closure, p("m")), NoSuchThing, "unlink",
       "No such file or directory", "m"},
      {"removeFile on a directory", one(D::removeFile_closure, p("d")), InappropriateType, "unlink",
       "Is a directory", "d"},
      {"removeDirectory, not empty", one(D::removeDirectory_closure, p("d")),
       UnsatisfiedConstraints, "rmdir", "Directory not empty", "d"},
      {"removeDirectoryRecursive on a link to a directory",
       one(D::removeDirectoryRecursive_closure, p("ld")), InappropriateType,
       "removeDirectoryRecursive", "not a directory", "ld"},
      {"removeDirectoryRecursive on a file", one(D::removeDirectoryRecursive_closure, p("f")),
       InappropriateType, "removeDirectoryRecursive", "not a directory", "f"},
      {"removeDirectoryRecursive, missing", one(D::removeDirectoryRecursive_closure, p("m")),
       NoSuchThing, "removeDirectoryRecursive:lstat", "No such file or directory", "m"},
      {"removePathForcibly of a path holding a NUL byte",
       one(D::removePathForcibly_closure, P(path("d") + std::string(1, '\0') + "x")),
       InvalidArgument, "removePathForcibly:fstatat", "Invalid argument",
       std::string("d") + '\0' + "x"},
      {"renameFile from a directory", two(D::renameFile_closure, p("d"), p("n")), InappropriateType,
       "renameFile", "is a directory", "d"},
      {"renameFile onto a directory", two(D::renameFile_closure, p("f"), p("d")), InappropriateType,
       "renameFile", "is a directory", "d"},
      {"renameFile, missing", two(D::renameFile_closure, p("m"), p("n")), NoSuchThing,
       "renameFile:renamePath:rename", "No such file or directory", "m"},
      {"renameDirectory from a file", two(D::renameDirectory_closure, p("f"), p("n")),
       InappropriateType, "renameDirectory:renameDirectory", "not a directory", "f"},
      {"renameDirectory, missing", two(D::renameDirectory_closure, p("m"), p("n")), NoSuchThing,
       "renameDirectory:pathIsDirectory:stat", "No such file or directory", "m"},
      {"renamePath, missing", two(D::renamePath_closure, p("m"), p("n")), NoSuchThing,
       "renamePath:rename", "No such file or directory", "m"},
      {"createFileLink over a file", two(D::createFileLink_closure, p("t"), p("f")), AlreadyExists,
       "createFileLink:symlink", "File exists", "f"},
      {"createDirectoryLink over a file", two(D::createDirectoryLink_closure, p("t"), p("f")),
       AlreadyExists, "createDirectoryLink:symlink", "File exists", "f"},
      {"removeDirectoryLink, missing", one(D::removeDirectoryLink_closure, p("m")), NoSuchThing,
       "removeDirectoryLink:unlink", "No such file or directory", "m"},
      {"pathIsDirectory, missing", one(D::pathIsDirectory_closure, p("m")), NoSuchThing,
       "pathIsDirectory:stat", "No such file or directory", "m"},
      {"withBinaryFile, missing",
       rts::suspend_apply(C::withBinaryFile_closure, p("m"), IOH::ReadMode, IOH::hClose_closure),
       NoSuchThing, "openBinaryFile", "No such file or directory", "m"},
  };
  // Each case must fail with exactly the kind, location, description and full path listed.
  // Locations joined by colons name the outer operation first and the failing call after it, as in
  // renameFile:renamePath:rename.
  for (const Case& c : cases) {
    IOErr e = io_error_of([&] { run(c.action); });
    EXPECT_EQ(e.kind, c.kind) << c.what;
    EXPECT_EQ(e.location, c.location) << c.what;
    EXPECT_EQ(e.description, c.description) << c.what;
    EXPECT_EQ(e.path, std::optional<std::string>(path(c.path))) << c.what;
  }
  // Nothing of it changed the tree.
  for (const char* name : {"f", "d/x", "ld", "dang"}) EXPECT_TRUE(exists(name)) << name;
  // m is the missing name that several cases use; no failed creation left it behind.
  EXPECT_FALSE(exists("m"));

  // copyHandleData names itself in front of the handle's own location.
  Ref in = C::open_binary_file(p("f"), IOH::ReadMode);
  Ref out = C::open_binary_file(p("copy"), IOH::WriteMode);
  IOH::hClose(in, rts::World{});
  IOErr e = io_error_of([&] { run(rts::suspend_apply(C::copyHandleData_closure, in, out)); });
  EXPECT_EQ(e.kind, IllegalOperation);
  EXPECT_EQ(e.location, "copyData:hGetBuf");
  // out is still open after the failure and is closed here; the copy file it created goes with the
  // folder.
  IOH::hClose(out, rts::World{});
}

class Create : public Scratch {};

TEST_F(Create, MissingParentsAreCreatedAndExistingDirectoriesAccepted) {
  // An empty path is accepted with either flag and creates nothing.
  for (Ref flag : {KT::False, KT::True})
    run(rts::suspend_apply(D::createDirectoryIfMissing_closure, flag, P("")));
  // With parents requested, the "." component and the trailing separator are passed over, and a,
  // a/b and a/b/c are all created.
  run(rts::suspend_apply(D::createDirectoryIfMissing_closure, KT::True, P(path("a/b/./c/"))));
  EXPECT_TRUE(fs::is_directory(path("a/b/c")));
  symlink("a", "la");
  // Directories that already exist, a link to one and a path through that link are each accepted
  // without error.
  for (const char* name : {"a/b/c", "a", "la", "la/b"})
    run(rts::suspend_apply(D::createDirectoryIfMissing_closure, KT::True, P(path(name))));
  // Without parents, creation succeeds when the parent a/b exists.
  run(rts::suspend_apply(D::createDirectoryIfMissing_closure, KT::False, P(path("a/b/d"))));
  EXPECT_TRUE(fs::is_directory(path("a/b/d")));
  EXPECT_FALSE(fs::exists(path("m")));
}

class Remove : public Scratch {};

// A tree whose links lead outside it: to a directory and to a file that must survive.
TEST_F(Remove, LinksInsideATreeAreRemovedNotFollowed) {
  mkdir("keep");
  touch("keep/file", "precious");
  // Each remover starts from a freshly built t, since the first pass deletes it.
  for (auto remove : {D::removeDirectoryRecursive_closure, D::removePathForcibly_closure}) {
    mkdir("t");
    mkdir("t/sub");
    touch("t/sub/g");
    symlink(path("keep"), "t/sub/dirlink");
    symlink(path("keep/file"), "t/filelink");
    // The links point at keep and keep/file by absolute path. Removal must unlink them, and
    // keep/file keeps its 8 bytes of "precious".
    run(rts::suspend_apply(remove, P(path("t"))));
    EXPECT_FALSE(exists("t"));
    EXPECT_TRUE(exists("keep/file"));
    EXPECT_EQ(fs::file_size(path("keep/file")), 8u);
  }
  // A link given itself is removed; its target stays.
  symlink(path("keep"), "lk");
  run(rts::suspend_apply(D::removePathForcibly_closure, P(path("lk"))));
  EXPECT_FALSE(exists("lk"));
  EXPECT_TRUE(exists("keep/file"));
  // Nothing there is no failure.
  run(rts::suspend_apply(D::removePathForcibly_closure, P(path("never"))));
}

// A final link given with trailing separators is still the link: the system would resolve it.
TEST_F(Tree, RecursiveRemovalsNeverFollowAFinalLinkGivenWithTrailingSeparators) {
  for (const char* given : {"ld/", "ld//"}) {
    SCOPED_TRACE(given);
    // A trailing separator would make the system resolve ld to d. removeDirectoryRecursive still
    // sees a link and refuses it, reporting the path as given, separators included.
    IOErr e = io_error_of([&] { D::removeDirectoryRecursive(P(path(given)), rts::World{}); });
    EXPECT_EQ(e.kind, InappropriateType);
    EXPECT_EQ(e.description, "not a directory");
    EXPECT_EQ(e.path, std::optional<std::string>(path(given)));
    EXPECT_TRUE(exists("ld"));
    EXPECT_TRUE(exists("d/x"));

    // removePathForcibly deletes the link itself and leaves d/x. The link is recreated for the
    // next spelling.
    D::removePathForcibly(P(path(given)), rts::World{});
    EXPECT_FALSE(exists("ld"));
    EXPECT_TRUE(exists("d/x")) << "the target's entries stay";
    symlink("d", "ld");
  }
  // A directory given with a trailing separator is removed as without it.
  D::removeDirectoryRecursive(P(path("d/")), rts::World{});
  EXPECT_FALSE(exists("d"));
}

class Rename : public Scratch {};

TEST_F(Rename, RenamesMoveEntriesAndLinksPointWhereTold) {
  touch("f", "1");
  mkdir("d");
  // Each rename takes the previous target, so e is consumed by renamePath and only g and d2
  // remain.
  run(rts::suspend_apply(D::renameFile_closure, P(path("f")), P(path("g"))));
  run(rts::suspend_apply(D::renameDirectory_closure, P(path("d")), P(path("e"))));
  run(rts::suspend_apply(D::renamePath_closure, P(path("e")), P(path("d2"))));
  EXPECT_TRUE(exists("g") && exists("d2") && !exists("f") && !exists("e"));
  // The relative target g is stored as given, so read_symlink returns "g" and it resolves beside
  // the link.
  run(rts::suspend_apply(D::createFileLink_closure, P("g"), P(path("lg"))));
  EXPECT_EQ(fs::read_symlink(path("lg")), "g");
  run(rts::suspend_apply(D::createDirectoryLink_closure, P("d2"), P(path("ld"))));
  // pathIsDirectory follows ld to d2 and reports true.
  EXPECT_TRUE(
      kiv::to_bool(rts::run_io(rts::suspend_apply(D::pathIsDirectory_closure, P(path("ld"))))));
  // removeDirectoryLink removes only the link; d2 stays.
  run(rts::suspend_apply(D::removeDirectoryLink_closure, P(path("ld"))));
  EXPECT_FALSE(exists("ld"));
  EXPECT_TRUE(exists("d2"));
}

}  // namespace

namespace {

// The text of the exception an action raises: its description and the call stack of the raise.
std::string raised_text(Ref action) {
  // Returns e.what(), which carries the description and the call stack; other exception types pass
  // through.
  try {
    rts::run_io(action);
  } catch (const rts::LangException& e) {
    return e.what();
  }
  return "no exception";
}

// The last case runs removeFile inside sequenceWithIOErrors_, so its failure is raised again from
// Common and names Common's site rather than removeFile's.
TEST_F(Tree, FailuresRaisedAgainNameTheirCallSite) {
  // Each expected site is matched as a substring of the raised text, so the text around it may
  // vary.
  const std::string at = ", called at libraries/kiv-fsops/System/Directory/";
  struct Case {
    Ref action;
    std::string site;
  } cases[] = {
      {rts::suspend_apply(D::createDirectoryIfMissing_closure, KT::True, P(path("f"))),
       "ioError" + at + "OsPath:350:33 in kiv-fsops:System.Directory.OsPath"},
      {rts::suspend_apply(D::createDirectoryIfMissing_closure, KT::False, P(path("m/x"))),
       "ioError" + at + "OsPath:320:43 in kiv-fsops:System.Directory.OsPath"},
      {rts::suspend_apply(D::createDirectoryIfMissing_closure, KT::True, P(path("f/x"))),
       "ioError" + at + "OsPath:351:39 in kiv-fsops:System.Directory.OsPath"},
      {rts::suspend_apply(
           C::sequenceWithIOErrors__closure,
           kiv::make_list({rts::suspend_apply(D::removeFile_closure, P(path("m")))})),
       "ioError" + at + "Internal/Common:75:30 in kiv-fsops:System.Directory.Internal.Common"},
  };
  for (const Case& c : cases) {
    std::string text = raised_text(c.action);
    EXPECT_NE(text.find(c.site), std::string::npos) << text;
  }
}

}  // namespace

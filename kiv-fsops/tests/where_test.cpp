// Where things are: canonical and absolute paths, the working directory, the environment's
// directories and the searches along directory lists and PATH.
#include "System/Directory/OsPath/Where.hpp"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "System/Directory/Internal/PosixEnv.hpp"
#include "System/Directory/OsPath/Query.hpp"
#include "fsops_support.hpp"

namespace {

using rts::Ref;
using namespace fsops_support;
namespace D = System::Directory::OsPath;
namespace Px = System::Directory::Internal::Posix;
namespace KB = Kiv::Internal::Base;

// Sets (or with nullopt unsets) an environment variable for one scope.
class EnvVar {
 public:
  // Remembers the variable's prior value before changing it, so the destructor can put back
  // exactly what was there, including the case where it was unset. An empty string sets the
  // variable to empty, which differs from nullopt, which removes it.
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // Undoes the constructor: setenv with overwrite when the variable existed before, unsetenv when
  // it did not. Nested EnvVar objects for one name unwind correctly because C++ destroys them in
  // reverse order of creation.
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Stored as the pointer passed in, not as a copy; each call in these tests passes a string
  // literal, which outlives the object.
  const char* name_;
  std::optional<std::string> old_;
};

// Changes the working directory for one scope.
class InDir {
 public:
  // Saves the working directory with getcwd before the chdir. A failed chdir records a test
  // failure but does not abort, and the destructor still returns to old_.
  explicit InDir(const std::string& dir) {
    char buf[PATH_MAX];
    old_ = ::getcwd(buf, sizeof buf);
    EXPECT_EQ(::chdir(dir.c_str()), 0);
  }
  // The return is checked as well, since every later step in the process depends on the working
  // directory being put back.
  ~InDir() { EXPECT_EQ(::chdir(old_.c_str()), 0); }

 private:
  std::string old_;
};

// Converts a Maybe value to std::optional. It evaluates the value, maps the Nothing constructor to
// nullopt, and otherwise reads field 0 of the other constructor as bytes.
std::optional<std::string> maybe(Ref m) {
  m = rts::eval(m);
  if (m.tag() == KB::Nothing_con) return std::nullopt;
  return bytes(rts::field(m.obj(), 0));
}

// Fixture over Scratch that also keeps the scratch folder's fully resolved path. canonicalizePath
// resolves links, so its results start with real_ rather than dir_ whenever the scratch folder
// itself sits behind a link.
class Where : public Scratch {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    char buf[PATH_MAX];
    // ASSERT ends SetUp on failure, so no test body runs with real_ empty.
    ASSERT_NE(::realpath(dir_.c_str(), buf), nullptr);
    real_ = buf;
  }
  // Runs canonicalizePath on p and returns the result as bytes.
  std::string canon(const std::string& p) { return bytes(D::canonicalizePath(P(p), rts::World{})); }
  std::string real_;  // the scratch folder with its links resolved
};

// Existing prefixes are resolved through links, "." and "..". Whatever follows the first missing
// component is kept verbatim, including "..". A dangling link is replaced by its target text, with
// later components appended. A link cycle is left unresolved. Example: "lb/./../b/" gives lb →
// a/b, then ".." → a, then b → real_/a/b, and the trailing slash is dropped.
TEST_F(Where, CanonicalPathsResolveWhatExistsAndKeepTheRest) {
  mkdir("a");
  mkdir("a/b");
  symlink("a/b", "lb");
  symlink("missing-target/x", "dangling");
  symlink("loop2", "loop1");
  symlink("loop1", "loop2");
  // The target is relative to the directory holding the link, so "a/up" means real_/c. That does
  // not exist, so "a/up/z" gives real_/c/z.
  symlink("../c", "a/up");  // points into the missing part, relative to its directory
  struct Case {
    std::string path, want;
  } cases[] = {
      {path("lb/./../b/"), real_ + "/a/b"},
      {path("a/missing/more"), real_ + "/a/missing/more"},
      {path("a/missing/../more"), real_ + "/a/missing/../more"},
      {path("dangling"), real_ + "/missing-target/x"},
      {path("dangling/y"), real_ + "/missing-target/x/y"},
      {path("a/up/z"), real_ + "/c/z"},
      {path("loop1"), real_ + "/loop1"},
      {path("loop1/tail"), real_ + "/loop1/tail"},
      {"/", "/"},
  };
  // The input path is streamed into the failure message so a failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(canon(c.path), c.want) << c.path;
  // Relative inputs resolve against the working directory. From real_/a, "b/../missing" gives
  // real_/a/missing, and the empty path gives the directory itself.
  InDir in(path("a"));
  EXPECT_EQ(canon("b/../missing"), real_ + "/a/missing");
  EXPECT_EQ(canon(""), real_ + "/a");
}

// Once the working directory has been removed, a relative canonicalizePath and getCurrentDirectory
// both fail with NoSuchThing. makeAbsolute on an absolute input still succeeds.
TEST_F(Where, ARemovedWorkingDirectoryIsTheOnlyFailure) {
  mkdir("gone");
  InDir in(path("gone"));
  ASSERT_EQ(::rmdir(path("gone").c_str()), 0);
  IOErr e = io_error_of([&] { D::canonicalizePath(P("rel"), rts::World{}); });
  EXPECT_EQ(e.kind, NoSuchThing);
  // rfind at position 0 checks only that the location starts with this prefix; the rest of the
  // location is not checked.
  EXPECT_EQ(e.location.rfind("canonicalizePath:", 0), 0u) << e.location;
  EXPECT_EQ(e.path, "rel");
  e = io_error_of([&] { D::getCurrentDirectory(rts::World{}); });
  EXPECT_EQ(e.kind, NoSuchThing);
  EXPECT_EQ(e.location, "getCurrentDirectory:getcwd");
  EXPECT_EQ(e.description, "Current working directory no longer exists");
  // An absolute path needs no working directory.
  EXPECT_EQ(bytes(D::makeAbsolute(P("/x/./y/"), rts::World{})), "/x/y/");
}

// Relative paths get the working directory prefixed. "." and repeated separators collapse, but
// ".." is left in place. A trailing separator survives, once, only if the input had one. Example:
// "x//y/" becomes cwd + "/x/y/".
TEST_F(Where, MakeAbsoluteKeepsOneTrailingSeparatorOnlyWhenGiven) {
  InDir in(dir_);
  char buf[PATH_MAX];
  // The expected prefix comes from getcwd rather than dir_, so it matches whatever form the system
  // reports.
  std::string cwd = ::getcwd(buf, sizeof buf);
  struct Case {
    std::string path, want;
  } cases[] = {{"x//y/", cwd + "/x/y/"},
               {"x/./y", cwd + "/x/y"},
               {"/a/b//", "/a/b/"},
               {"/a/../b", "/a/../b"},
               {"", cwd},
               {"/", "/"}};
  for (const Case& c : cases)
    EXPECT_EQ(bytes(D::makeAbsolute(P(c.path), rts::World{})), c.want) << c.path;
}

// An action that checks the working directory and then fails.
Ref failing_in(Ref expected, rts::World) {
  char buf[PATH_MAX];
  // Checks that the action runs inside the target directory. The expectation uses the resolved
  // path because getcwd reports resolved paths.
  EXPECT_EQ(std::string(::getcwd(buf, sizeof buf)), bytes(expected));
  // readlink on "/" fails because the root is not a symbolic link, which gives a predictable
  // IOError to propagate.
  return D::getSymbolicLinkTarget(P("/"), rts::World{});  // raises
}

// withCurrentDirectory must restore the working directory even when the action raises. The error's
// location shows that the action's own error reaches the caller.
TEST_F(Where, WithCurrentDirectoryRestoresAfterAFailure) {
  mkdir("sub");
  char buf[PATH_MAX];
  std::string before = ::getcwd(buf, sizeof buf);
  IOErr e = io_error_of([&] {
    // The expected directory is bound into the closure as its argument, and the World is supplied
    // when the action runs.
    D::withCurrentDirectory(P(path("sub")), rts::closure<failing_in>(P(real_ + "/sub")),
                            rts::World{});
  });
  EXPECT_EQ(e.location, "getSymbolicLinkTarget:readlink");
  EXPECT_EQ(std::string(::getcwd(buf, sizeof buf)), before);
}

// getHomeDirectory returns HOME as it is, even when empty, and falls back to the password entry
// only when HOME is unset. The application and documents directories are built on HOME without
// removing its trailing slash, as "/home/u//.x" shows.
TEST(Environment, HomeTemporaryAndApplicationDirectories) {
  {
    EnvVar home("HOME", "");
    EXPECT_EQ(bytes(D::getHomeDirectory(rts::World{})), "");
  }
  {
    EnvVar home("HOME", std::nullopt);  // from the password entry instead
    EXPECT_FALSE(bytes(D::getHomeDirectory(rts::World{})).empty());
  }
  EnvVar home("HOME", "/home/u/");
  EXPECT_EQ(bytes(D::getAppUserDataDirectory(P("x"), rts::World{})), "/home/u//.x");
  EXPECT_EQ(bytes(D::getUserDocumentsDirectory(rts::World{})), "/home/u/");
  // TMPDIR cases: empty stays empty, unset falls back to /tmp, and any other value is returned
  // unchanged.
  for (auto [value, want] : {std::pair<std::optional<std::string>, std::string>{"", ""},
                             {std::nullopt, "/tmp"},
                             {"/scratch", "/scratch"}}) {
    // Declared inside the loop so that each case's TMPDIR is restored before the next case sets
    // its own.
    EnvVar tmp("TMPDIR", value);
    EXPECT_EQ(bytes(D::getTemporaryDirectory(rts::World{})), want);
  }
}

// lookupEnvOs gives Nothing for an unset variable. getEnvOs instead raises NoSuchThing whose
// location names the variable and whose description and path are empty. findExecutables with PATH
// unset reports PATH the same way.
TEST(Environment, AMissingVariableIsNamedInTheError) {
  EnvVar unset("KIV_NO_SUCH_VARIABLE", std::nullopt);
  EXPECT_EQ(maybe(Px::lookupEnvOs(P("KIV_NO_SUCH_VARIABLE"), rts::World{})), std::nullopt);
  IOErr e = io_error_of([&] { Px::getEnvOs(P("KIV_NO_SUCH_VARIABLE"), rts::World{}); });
  EXPECT_EQ(e.kind, NoSuchThing);
  EXPECT_EQ(e.location, "env var \"KIV_NO_SUCH_VARIABLE\" not found");
  EXPECT_EQ(e.description, "");
  EXPECT_EQ(e.path, std::nullopt);
  // PATH stays unset until the end of the test, when this object is destroyed.
  EnvVar path("PATH", std::nullopt);
  e = io_error_of([&] { D::findExecutables(P("sh"), rts::World{}); });
  EXPECT_EQ(e.location, "env var \"PATH\" not found");
}

// An XDG home variable counts only when it is set, non-empty and absolute; otherwise the default
// under HOME is used. A value that counts has repeated and trailing separators tidied before the
// name is joined. For example, "/etc//conf/" with "app" gives "/etc/conf/app".
TEST(Environment, XdgVariablesCountOnlyWhenAbsoluteAndNotEmpty) {
  EnvVar home("HOME", "/h");
  struct Case {
    std::optional<std::string> value;
    std::string want;
  } homes[] = {{std::nullopt, "/h/.config/app"},
               {"", "/h/.config/app"},
               {"relative/dir", "/h/.config/app"},
               {"/etc//conf/", "/etc/conf/app"}};
  for (const Case& c : homes) {
    EnvVar v("XDG_CONFIG_HOME", c.value);
    EXPECT_EQ(bytes(D::getXdgDirectory(C::XdgConfig, P("app"), rts::World{})), c.want)
        << c.value.value_or("(unset)");
  }
  EnvVar data("XDG_DATA_HOME", std::nullopt);
  EnvVar state("XDG_STATE_HOME", std::nullopt);
  // An empty name yields the base directory itself, with no trailing separator.
  EXPECT_EQ(bytes(D::getXdgDirectory(C::XdgData, P(""), rts::World{})), "/h/.local/share");
  EXPECT_EQ(bytes(D::getXdgDirectory(C::XdgState, P("s"), rts::World{})), "/h/.local/state/s");

  using Strings = std::vector<std::string>;
  // Directory lists: unset or empty falls back to the defaults, which keep their trailing slashes.
  // A set value is split on ':' and kept in order.
  struct ListCase {
    std::optional<std::string> value;
    Strings want;
  } lists[] = {{std::nullopt, {"/usr/local/share/", "/usr/share/"}},
               {"", {"/usr/local/share/", "/usr/share/"}},
               {"/b:/a", {"/b", "/a"}}};
  for (const ListCase& c : lists) {
    EnvVar v("XDG_DATA_DIRS", c.value);
    EXPECT_EQ(strings(D::getXdgDirectoryList(C::XdgDataDirs, rts::World{})), c.want)
        << c.value.value_or("(unset)");
  }
  EnvVar conf("XDG_CONFIG_DIRS", "");
  // An empty XDG_CONFIG_DIRS gives the single default directory.
  EXPECT_EQ(strings(D::getXdgDirectoryList(C::XdgConfigDirs, rts::World{})), Strings{"/etc/xdg"});
}

// Four directories in which only d1/tool and d3/tool are executable files. d2/tool is a plain file
// and d4/tool is a directory, so a search must reject both of those.
class Search : public Where {
 protected:
  void SetUp() override {
    Where::SetUp();
    for (const char* d : {"d1", "d2", "d3", "d4"}) mkdir(d);
    touch("d1/tool");
    touch("d2/tool");  // not executable
    touch("d3/tool");
    // The file modes are set explicitly below, rather than left to however touch creates files.
    mkdir("d4/tool");  // a directory of that name
    ::chmod(path("d1/tool").c_str(), 0755);
    ::chmod(path("d3/tool").c_str(), 0755);
    ::chmod(path("d2/tool").c_str(), 0644);
  }
};

// PATH here is d4, d3, an empty element, d2, d1. The hits are d3/tool, then "./tool" for the empty
// element (the working directory d1, reported relative), then d1/tool. findExecutable gives the
// first hit.
TEST_F(Search, ExecutablesComeInPathOrderAnEmptyElementBeingTheWorkingDirectory) {
  InDir in(path("d1"));
  EnvVar p("PATH", path("d4") + ":" + path("d3") + "::" + path("d2") + ":" + path("d1"));
  EXPECT_EQ(strings(D::findExecutables(P("tool"), rts::World{})),
            (std::vector<std::string>{path("d3/tool"), "./tool", path("d1/tool")}));
  EXPECT_EQ(maybe(D::findExecutable(P("tool"), rts::World{})), path("d3/tool"));
  EXPECT_EQ(maybe(D::findExecutable(P("no-such-tool"), rts::World{})), std::nullopt);
  // An explicit directory list gets the same executable test, so d2's plain file is skipped.
  EXPECT_EQ(strings(D::findExecutablesInDirectories(paths({path("d2"), path("d1")}), P("tool"),
                                                    rts::World{})),
            std::vector<std::string>{path("d1/tool")});
}

// findFiles needs only a file, not execute permission: d4's directory is skipped but d2's plain
// file counts. An empty directory list gives no results. An absolute name is looked up by itself,
// whatever the list holds.
TEST_F(Search, FilesInListOrderAndAbsoluteNamesAlone) {
  Ref dirs = paths({path("d4"), path("d2"), path("d1")});
  EXPECT_EQ(strings(D::findFiles(dirs, P("tool"), rts::World{})),
            (std::vector<std::string>{path("d2/tool"), path("d1/tool")}));
  EXPECT_EQ(maybe(D::findFile(dirs, P("tool"), rts::World{})), path("d2/tool"));
  EXPECT_EQ(strings(D::findFiles(paths({}), P("tool"), rts::World{})), std::vector<std::string>{});
  EXPECT_EQ(strings(D::findFiles(paths({path("d4")}), P(path("d3/tool")), rts::World{})),
            std::vector<std::string>{path("d3/tool")});
}

// A predicate that fails on everything it is asked about.
Ref refusing(Ref candidate, rts::World) {
  return D::getSymbolicLinkTarget(candidate, rts::World{});
}

// Accepts d2's tool and fails on any other candidate it is asked about.
Ref only_d2(Ref candidate, rts::World) {
  // A substring test on the whole candidate path; acceptance is signalled with the True
  // constructor.
  if (bytes(candidate).find("/d2/") != std::string::npos) return Kiv::Types::True;
  return D::getSymbolicLinkTarget(candidate, rts::World{});
}

// findFilesWithLazy returns an effectful list that tests a candidate only when that position is
// read. Reading the head stops at d2's candidate. Forcing the whole list reaches d1's candidate,
// and the predicate's error carries d1's path.
TEST_F(Search, TheLazySearchTestsACandidateOnlyWhenReadThatFar) {
  namespace C = System::Directory::Internal::Common;
  Ref found = D::findFilesWithLazy(rts::fun<only_d2>(), paths({path("d4"), path("d2"), path("d1")}),
                                   P("tool"));
  // The head stops at d2: d1's candidate, on which the predicate fails, is never tried.
  EXPECT_EQ(maybe(KB::run_action(C::listTHead(KB::Functor_IO, found))), path("d2/tool"));
  IOErr e = io_error_of([&] { KB::run_action(C::listTToList(KB::Monad_IO, found)); });
  EXPECT_EQ(e.path, path("d1/tool"));
  // An absolute name is the only candidate, whatever the directories.
  Ref alone = D::findFilesWithLazy(rts::fun<only_d2>(), paths({path("d1")}), P(path("d2/tool")));
  EXPECT_EQ(strings(KB::run_action(C::listTToList(KB::Monad_IO, alone))),
            std::vector<std::string>{path("d2/tool")});
}

// An exception from the predicate is not treated as a rejection. It propagates out of findFileWith
// carrying the candidate's path.
TEST_F(Search, APredicatesFailureReachesTheCaller) {
  IOErr e = io_error_of(
      [&] { D::findFileWith(rts::fun<refusing>(), paths({path("d1")}), P("tool"), rts::World{}); });
  EXPECT_EQ(e.location, "getSymbolicLinkTarget:readlink");
  EXPECT_EQ(e.path, path("d1/tool"));
}

}  // namespace

// Queries: existence and type tests (without an exception per miss), links, sizes, times,
// permissions and listings in the order the directory gives them.
#include "System/Directory/OsPath/Query.hpp"

#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Num/Integer.hpp"
#include "System/Directory/Internal/Posix.hpp"
#include "fsops_support.hpp"

// Every C++ exception thrown in the process, counted.
static int thrown = 0;
namespace __cxxabiv1 {
// Replaces the C++ runtime's throw entry point, so every throw in the process adds one to `thrown`
// before being handed on to the next definition the dynamic linker finds.
extern "C" void __cxa_throw(void* obj, std::type_info* type, void (*dtor)(void*)) {
  ++thrown;
  using Throw = void (*)(void*, std::type_info*, void (*)(void*));
  // The lookup is static, so it runs once, on the first throw.
  static Throw real = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  real(obj, type, dtor);
  // The runtime's `__cxa_throw` unwinds and never returns, so control cannot reach past the
  // forwarded call.
  __builtin_unreachable();
}
}  // namespace __cxxabiv1

namespace {

using rts::Ref;
using namespace fsops_support;
namespace D = System::Directory::OsPath;
namespace Px = System::Directory::Internal::Posix;
namespace KB = Kiv::Internal::Base;
using Kiv::Types::box_bool;
using Kiv::Types::unbox_bool;

// The fixture holds a five-byte file `f`, a directory `d`, links `lf` to `f` and `ld` to `d`, and
// `dang`, which points to a name that does not exist.
class Query : public Scratch {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    touch("f", "12345");
    mkdir("d");
    symlink("f", "lf");
    symlink("d", "ld");
    symlink("nowhere", "dang");
  }
  // Follows links, as `stat` does. A failed call is only an EXPECT, so the test goes on and gets a
  // zeroed struct back.
  struct stat status(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(::stat(path(name).c_str(), &st), 0) << name;
    return st;
  }
};

// The misses cover a dangling link, a path through a regular file, an empty path, and a path with
// an embedded NUL byte. None of them may throw.
TEST_F(Query, ExistenceTestsAnswerWithoutRaisingOrThrowing) {
  struct Case {
    std::string path;
    bool exists, file, dir;
  } cases[] = {
      {path("f"), true, true, false},
      {path("d"), true, false, true},
      {path("lf"), true, true, false},
      {path("ld"), true, false, true},
      {path("dang"), false, false, false},
      {path("none"), false, false, false},
      {path("f/x"), false, false, false},
      {"", false, false, false},
      {path("f") + std::string(1, '\0'), false, false, false},
  };
  // Only the difference is checked, so throws made earlier in the process do not count.
  int before = thrown;
  for (const Case& c : cases) {
    // `dang` exists only as a link. These queries follow it and so report false.
    EXPECT_EQ(unbox_bool(D::doesPathExist(P(c.path), rts::World{})), c.exists) << c.path;
    EXPECT_EQ(unbox_bool(D::doesFileExist(P(c.path), rts::World{})), c.file) << c.path;
    EXPECT_EQ(unbox_bool(D::doesDirectoryExist(P(c.path), rts::World{})), c.dir) << c.path;
  }
  EXPECT_EQ(thrown, before) << "a miss made a C++ exception";
  // The count is live: a query that does raise is seen.
  io_error_of([&] { D::pathIsSymbolicLink(P(path("none")), rts::World{}); });
  EXPECT_GT(thrown, before);
}

// `dang` counts as a link even though its target is missing, because the test is made without
// following.
TEST_F(Query, LinksAreSeenAsLinksAndReadAsStored) {
  for (auto [name, link] : {std::pair{"lf", true}, {"ld", true}, {"dang", true}, {"f", false}})
    EXPECT_EQ(unbox_bool(D::pathIsSymbolicLink(P(path(name)), rts::World{})), link) << name;
  IOErr e = io_error_of([&] { D::pathIsSymbolicLink(P(path("none")), rts::World{}); });
  EXPECT_EQ(e.kind, NoSuchThing);
  EXPECT_EQ(e.location, "pathIsSymbolicLink:lstat");
  EXPECT_EQ(e.path, path("none"));
  // The target comes back as it is stored, the relative "nowhere", without being resolved against
  // the link's folder.
  EXPECT_EQ(bytes(D::getSymbolicLinkTarget(P(path("dang")), rts::World{})), "nowhere");
  // `f` is not a link, so `readlink` fails, and the location names that call.
  e = io_error_of([&] { D::getSymbolicLinkTarget(P(path("f")), rts::World{}); });
  EXPECT_EQ(e.location, "getSymbolicLinkTarget:readlink");
}

TEST_F(Query, SizesFollowLinksAndTheEmptyPathIsNoFile) {
  // The size is taken through `lf` from `f`, so the answer is 5, the length of "12345".
  Ref n = D::getFileSize(P(path("lf")), rts::World{});
  EXPECT_TRUE(
      unbox_bool(Kiv::Num::Integer::integerEq(n, Kiv::Num::Integer::integerFromInt64_h(5))));
  IOErr e = io_error_of([&] { D::getFileSize(P(""), rts::World{}); });
  EXPECT_EQ(e.kind, NoSuchThing);
  EXPECT_EQ(e.location, "getFileSize:stat");
}

TEST_F(Query, SettingOneTimeLeavesTheOther) {
  // Known starting values of 100 and 200 seconds let the test show which of the two times was left
  // alone.
  struct timespec t[2] = {{100, 0}, {200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("f").c_str(), t, 0), 0);
  // The arguments come back as the `tv_sec` 5000 and `tv_nsec` 7 checked below.
  D::setModificationTime(P(path("f")), Px::utc_time_of(5000, 7), rts::World{});
  EXPECT_EQ(status("f").st_atim.tv_sec, 100);
  EXPECT_EQ(status("f").st_mtim.tv_sec, 5000);
  EXPECT_EQ(status("f").st_mtim.tv_nsec, 7);
  D::setAccessTime(P(path("lf")), Px::utc_time_of(-86401, 0), rts::World{});  // through the link
  // A time before the epoch, −86401 s, is set and read back as it is.
  EXPECT_EQ(status("f").st_atim.tv_sec, -86401);
  EXPECT_EQ(status("f").st_mtim.tv_sec, 5000);
  // What was set reads back the same.
  Ref got = rts::eval(D::getModificationTime(P(path("f")), rts::World{}));
  Ref want = rts::eval(Px::utc_time_of(5000, 7));
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(unbox_bool(
        Kiv::Num::Integer::integerEq(rts::field(got.obj(), i), rts::field(want.obj(), i))));

  IOErr e = io_error_of(
      [&] { D::setModificationTime(P(path("none")), Px::utc_time_of(1, 0), rts::World{}); });
  EXPECT_EQ(e.kind, NoSuchThing);
  EXPECT_EQ(e.location, "setModificationTime:setFileTimes");
  EXPECT_EQ(e.path, path("none"));
  // Neither time given: nothing is asked, so a missing path is no failure.
  D::setFileTimes(P(path("none")), KB::Nothing, KB::Nothing, rts::World{});
  e = io_error_of([&] { D::getAccessTime(P(path("none")), rts::World{}); });
  EXPECT_EQ(e.location, "getAccessTime:stat");
}

TEST_F(Query, PermissionsAreReadSetAndCopiedThroughLinks) {
  // With mode 0600 the file is readable and writable but not searchable.
  ASSERT_EQ(::chmod(path("f").c_str(), 0600), 0);
  Ref p = D::getPermissions(P(path("f")), rts::World{});
  EXPECT_TRUE(unbox_bool(C::readable(p)));
  EXPECT_TRUE(unbox_bool(C::writable(p)));
  EXPECT_FALSE(unbox_bool(C::searchable(p)));
  // Setting the owner's executable bit on top of 0600 gives 0700.
  D::setPermissions(P(path("f")), D::setOwnerExecutable(Kiv::Types::True, p), rts::World{});
  EXPECT_EQ(status("f").st_mode & 0777, 0700u);
  EXPECT_TRUE(unbox_bool(C::searchable(D::getPermissions(P(""), rts::World{}))));  // "" is "."
  // The mode of the file lf points to, onto the file a link to "g" points to.
  touch("g");
  symlink("g", "lg");
  // 0741 has group and other bits, so the check below shows that the whole mode is copied and not
  // only the owner's part.
  ASSERT_EQ(::chmod(path("f").c_str(), 0741), 0);
  // Both links are followed: the mode is read from `f` and written to `g`.
  D::copyPermissions(P(path("lf")), P(path("lg")), rts::World{});
  EXPECT_EQ(status("g").st_mode & 07777, 0741u);
  IOErr e = io_error_of([&] { D::copyPermissions(P(path("none")), P(path("g")), rts::World{}); });
  EXPECT_EQ(e.location, "copyPermissions:stat");
  EXPECT_EQ(e.path, path("none"));
  // The pure updates change one field and keep the others.
  Ref q = D::setOwnerSearchable(Kiv::Types::True, p);
  EXPECT_TRUE(unbox_bool(C::searchable(q)));
  EXPECT_TRUE(unbox_bool(C::readable(q)));
  EXPECT_FALSE(unbox_bool(C::executable(q)));
}

TEST_F(Query, ListingsKeepTheDirectorysOrder) {
  // The name for i is n(i·7919 mod 97), so i = 1 gives n62. The 40 names are distinct and are not
  // created in sorted order.
  for (int i = 0; i < 40; ++i) touch("d/n" + std::to_string(i * 7919 % 97));
  std::vector<std::string> order;
  // Raw `readdir` gives the order the directory itself keeps, with "." and ".." included.
  DIR* d = ::opendir(path("d").c_str());
  ASSERT_NE(d, nullptr);
  while (struct dirent* e = ::readdir(d)) order.push_back(e->d_name);
  ::closedir(d);
  // `getDirectoryContents` keeps "." and ".."; `listDirectory` gives the same order with those two
  // left out.
  EXPECT_EQ(strings(D::getDirectoryContents(P(path("d")), rts::World{})), order);
  std::vector<std::string> real;
  for (auto& n : order)
    if (n != "." && n != "..") real.push_back(n);
  EXPECT_EQ(strings(D::listDirectory(P(path("d")), rts::World{})), real);

  mkdir("empty");
  EXPECT_EQ(strings(D::listDirectory(P(path("empty")), rts::World{})), std::vector<std::string>{});
  // The failure is labelled with `getDirectoryContents`, so the listing of a file fails in that
  // call's `opendir`.
  IOErr e = io_error_of([&] { D::listDirectory(P(path("f")), rts::World{}); });
  EXPECT_EQ(e.location, "getDirectoryContents:opendir");
  EXPECT_EQ(e.path, path("f"));
}

}  // namespace

// The character-string facade: arguments converted before anything is done, results converted
// back, and the operations' own failures unchanged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "System/Directory.hpp"
#include "System/Directory/OsPath/Where.hpp"
#include "System/OsPath.hpp"
#include "fsops_support.hpp"

namespace {

using rts::Ref;
using namespace fsops_support;
namespace Directory = System::Directory;
namespace D = System::Directory::OsPath;
using Kiv::Types::unbox_bool;

// Builds a string value from UTF-8 text. Every facade argument below is made this way rather than
// as an OS path.
Ref str(const std::string& utf8) { return kiv::make_string(utf8); }
// A string no file-system encoding can hold: a lone surrogate that is no escaped byte.
Ref bad(const std::string& prefix) {
  // Each char of the prefix becomes one code point. The surrogate appended after them is what
  // makes the whole string unconvertible.
  std::u32string s(prefix.begin(), prefix.end());
  s.push_back(0xD800);
  return kiv::make_string(s);
}

// Walks a cons list. Each step evaluates the cell, reads its head (field 0) as text and continues
// with the evaluated tail (field 1). The first cell whose tag is not the cons constructor ends the
// walk, so an empty list gives an empty vector.
std::vector<std::string> texts(Ref xs) {
  std::vector<std::string> out;
  for (xs = rts::eval(xs); xs.tag() == Kiv::Types::op_colon_con;
       xs = rts::eval(rts::field(xs.obj(), 1)))
    out.push_back(kiv::to_string(rts::field(xs.obj(), 0)));
  return out;
}

using Facade = Scratch;

// The first path is valid and the second cannot be converted, so each operation must fail on
// conversion before acting on the first. A rename that ran would move src or dir away, and every
// later case would then find it missing.
TEST_F(Facade, ASecondPathThatCannotBeConvertedTouchesNothing) {
  touch("src", "contents");
  mkdir("dir");
  using Op = Ref (*)(Ref, Ref, rts::World);
  struct Case {
    const char* what;
    Op op;
    const char* first;
  } cases[] = {
      {"renameFile", Directory::renameFile, "src"},
      {"renamePath", Directory::renamePath, "src"},
      {"renameDirectory", Directory::renameDirectory, "dir"},
      {"copyFile", Directory::copyFile, "src"},
      {"copyFileWithMetadata", Directory::copyFileWithMetadata, "src"},
      {"copyPermissions", Directory::copyPermissions, "src"},
      {"createFileLink", Directory::createFileLink, "src"},
  };
  ::chmod(path("src").c_str(), 0640);
  // After each case the folder must hold exactly dir and src, so nothing was created at x or
  // beside it.
  for (const Case& c : cases) {
    IOErr e = io_error_of([&] { c.op(str(path(c.first)), bad(path("x")), rts::World{}); });
    EXPECT_EQ(e.kind, InvalidArgument) << c.what;
    EXPECT_TRUE(exists(c.first)) << c.what;
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dir", "src"})) << c.what;
  }
  // The mode set before the loop must still be 0640, so no case changed src's permissions.
  struct stat st;
  ASSERT_EQ(::stat(path("src").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(Facade, ResultsComeBackAsStringsInTheOperationsOrder) {
  mkdir("d");
  touch("d/caf\xc3\xa9");
  touch("d/raw\xff");  // not UTF-8: decoded to an escape and back to the same byte
  touch("d/plain");
  // Five entries: the three files plus "." and "..", which getDirectoryContents includes.
  EXPECT_EQ(texts(Directory::getDirectoryContents(str(path("d")), rts::World{})).size(), 5u);
  Ref names = Directory::listDirectory(str(path("d")), rts::World{});
  std::vector<std::string> native = strings(D::listDirectory(P(path("d")), rts::World{}));
  // Each name converted back to a path gives the bytes the directory holds, in its order.
  std::vector<std::string> round;
  // encodeFS turns each string back into path bytes. The vectors match only if every name, raw\xff
  // included, returns to its bytes in the directory's order.
  for (Ref xs = rts::eval(names); xs.tag() == Kiv::Types::op_colon_con;
       xs = rts::eval(rts::field(xs.obj(), 1)))
    round.push_back(bytes(System::OsPath::encodeFS(rts::field(xs.obj(), 0), rts::World{})));
  EXPECT_EQ(round, native);
  // Searches: the same matches as the native operation, converted.
  touch("e");
  // d is searched before the scratch folder and e lies only in the scratch folder, so a found
  // result must name that copy.
  Ref dirs = kiv::make_list({str(path("d")), str(dir_)});
  Ref found = rts::eval(Directory::findFile(dirs, str("e"), rts::World{}));
  // The result must be the constructor that carries the found path in field 0.
  ASSERT_EQ(found.tag(), 2u);
  EXPECT_EQ(kiv::to_string(rts::field(found.obj(), 0)), path("e"));
  // findFiles returns every match across the directories; plain exists only in d.
  EXPECT_EQ(texts(Directory::findFiles(dirs, str("plain"), rts::World{})),
            std::vector<std::string>{path("d/plain")});
}

// A predicate on strings: true for names that end in "é".
Ref ends_in_e_acute(Ref candidate, rts::World) {
  // The candidate arrives as a string and is read back as UTF-8. Its last two bytes must be the
  // encoding of é, and the size check keeps names shorter than two bytes from being sliced.
  std::string s = kiv::to_string(candidate);
  return Kiv::Types::box_bool(s.size() >= 2 && s.substr(s.size() - 2) == "\xc3\xa9");
}

TEST_F(Facade, PredicatesSeeStrings) {
  mkdir("a");
  mkdir("b");
  touch("a/caf\xc3\xa9");
  touch("b/caf\xc3\xa9");
  Ref dirs = kiv::make_list({str(path("a")), str(path("b"))});
  // Both directories hold a match and the predicate accepts both, so the result keeps the order of
  // dirs: a before b.
  EXPECT_EQ(texts(Directory::findFilesWith(rts::fun<ends_in_e_acute>(), dirs, str("caf\xc3\xa9"),
                                           rts::World{})),
            (std::vector<std::string>{path("a/caf\xc3\xa9"), path("b/caf\xc3\xa9")}));
}

TEST(FacadeConstants, PermissionsAndExtension) {
  // exeExtension is a single string, wrapped in a one-element list so texts can read it; it is
  // empty here.
  EXPECT_EQ(texts(kiv::make_list({Directory::exeExtension()})), std::vector<std::string>{""});
  Ref p = Directory::emptyPermissions();
  // setOwnerReadable returns a new value. r has only readable set, while p itself still reads
  // false.
  Ref r = Directory::setOwnerReadable(Kiv::Types::True, p);
  EXPECT_TRUE(unbox_bool(C::readable(r)));
  for (Ref f : {C::writable(r), C::executable(r), C::searchable(r), C::readable(p)})
    EXPECT_FALSE(unbox_bool(f));
}

TEST_F(Facade, FailuresPassThroughUnchanged) {
  // dang points at a missing target, yet isSymbolicLink reports true, so the link itself is
  // inspected and not followed.
  symlink("nowhere", "dang");
  EXPECT_TRUE(unbox_bool(Directory::isSymbolicLink(str(path("dang")), rts::World{})));
  // A missing path fails in both the facade and the native operation. Location, path and kind must
  // agree, so the facade adds no wrapping of its own.
  IOErr a = io_error_of([&] { Directory::isSymbolicLink(str(path("none")), rts::World{}); });
  IOErr b = io_error_of([&] { D::pathIsSymbolicLink(P(path("none")), rts::World{}); });
  EXPECT_EQ(a.location, b.location);
  EXPECT_EQ(a.path, b.path);
  EXPECT_EQ(a.kind, b.kind);
}

}  // namespace

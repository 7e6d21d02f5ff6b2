// The POSIX path rules: one case table per family of operations, every row run on character
// lists and on 8-bit strings, which must give the same units.
#include <gtest/gtest.h>

#include "path_support.hpp"

namespace {

using path_support::Case;
using path_support::check_table;
using namespace std::string_literals;

// An empty piece comes back as ".", whether it sits at either end, between two colons or is the
// whole string, so "" gives one "." and ":" gives two. Only ':' separates pieces: ';' stays inside
// a piece, and double quotes are kept as ordinary units, so the piece "\"a b\"" keeps its quotes.
TEST(PosixPaths, SeparatorsAndSearchPaths) {
  check_table({
      {"splitSearchPath", {""}, R"(["."])"},
      {"splitSearchPath", {":"}, R"([".","."])"},
      {"splitSearchPath", {"a:b"}, R"(["a","b"])"},
      {"splitSearchPath", {"a:"}, R"(["a","."])"},
      {"splitSearchPath", {":a"}, R"([".","a"])"},
      {"splitSearchPath", {"a::b"}, R"(["a",".","b"])"},
      {"splitSearchPath", {"\"a b\":c"}, R"([""a b"","c"])"},  // quotes are ordinary units
      {"splitSearchPath", {"a;b"}, R"(["a;b"])"},
      {"splitSearchPath", {"/bin::/usr/bin"}, R"(["/bin",".","/usr/bin"])"},
  });
}

// The extension starts at the last dot of the file name only. A dot inside a directory name
// ("a.b/c") gives no extension, and a leading dot makes the whole name the extension (".profile",
// "."). addExtension puts one dot in front unless the extension already starts with one, and an
// empty extension returns the path unchanged. isExtensionOf accepts the extension with or without
// its dot but must match a whole tail after a dot, so "ar.gz" fails and "gz" is no extension of
// "gz". stripExtension strips a literal suffix: "b/c" comes off "a.b/c" to leave "a".
TEST(PosixPaths, Extensions) {
  check_table({
      {"splitExtension", {"file.txt"}, R"(("file",".txt"))"},
      {"splitExtension", {"file.tar.gz"}, R"(("file.tar",".gz"))"},
      {"splitExtension", {"file"}, R"(("file",""))"},
      {"splitExtension", {"file."}, R"(("file","."))"},
      {"splitExtension", {".profile"}, R"(("",".profile"))"},  // a dot file is all extension
      {"splitExtension", {"dir/.profile"}, R"(("dir/",".profile"))"},
      {"splitExtension", {"a.b/c"}, R"(("a.b/c",""))"},
      {"splitExtension", {"a.b/"}, R"(("a.b/",""))"},
      {"splitExtension", {"."}, R"(("","."))"},
      {"splitExtension", {".."}, R"((".","."))"},
      {"splitExtension", {""}, R"(("",""))"},
      {"takeExtension", {"/dir.d/file"}, R"("")"},
      {"dropExtension", {".profile"}, R"("")"},
      {"addExtension", {"file", "txt"}, R"("file.txt")"},
      {"addExtension", {"file", ".txt"}, R"("file.txt")"},
      {"addExtension", {"file.", "txt"}, R"("file..txt")"},
      {"addExtension", {"file", ""}, R"("file")"},
      {"addExtension", {"", "txt"}, R"(".txt")"},
      {"addExtension", {"/", "txt"}, R"("/.txt")"},
      {"addExtension", {"dir/", "txt"}, R"("dir/.txt")"},
      {"addExtension", {"file.tar", "gz"}, R"("file.tar.gz")"},
      {"replaceExtension", {"file.txt", "md"}, R"("file.md")"},
      {"replaceExtension", {"file.txt", ""}, R"("file")"},
      {"replaceExtensions", {"file.tar.gz", "zip"}, R"("file.zip")"},
      {"hasExtension", {".profile"}, "True"},
      {"hasExtension", {"file."}, "True"},
      {"hasExtension", {"a.b/c"}, "False"},
      {"hasExtension", {""}, "False"},
      {"isExtensionOf", {"gz", "file.tar.gz"}, "True"},
      {"isExtensionOf", {".gz", "file.tar.gz"}, "True"},
      {"isExtensionOf", {"tar.gz", "file.tar.gz"}, "True"},
      {"isExtensionOf", {"ar.gz", "file.tar.gz"}, "False"},
      {"isExtensionOf", {"", "file"}, "False"},
      {"isExtensionOf", {"", "file."}, "True"},
      {"isExtensionOf", {"gz", "gz"}, "False"},
      {"stripExtension", {"txt", "file.txt"}, R"(Just "file")"},
      {"stripExtension", {".txt", "file.txt"}, R"(Just "file")"},
      {"stripExtension", {"tar.gz", "file.tar.gz"}, R"(Just "file")"},
      {"stripExtension", {"txt", "file.md"}, "Nothing"},
      {"stripExtension", {"txt", "txt"}, "Nothing"},
      {"stripExtension", {"txt", ".txt"}, R"(Just "")"},
      {"stripExtension", {"", "x"}, R"(Just "x")"},
      {"stripExtension", {"b/c", "a.b/c"}, R"(Just "a")"},
      {"splitExtensions", {"a/b.tar.gz"}, R"(("a/b",".tar.gz"))"},
      {"splitExtensions", {".bashrc"}, R"(("",".bashrc"))"},
      {"splitExtensions", {"a.b/c"}, R"(("a.b/c",""))"},
      {"splitExtensions", {"a/.x.y"}, R"(("a/",".x.y"))"},
  });
}

// A POSIX drive is the leading run of slashes, so "//a" splits into "//" and "a", and isDrive
// holds only for a non-empty all-slash path. isRelativeDrive wants a letter, a colon and no '/'
// after it. joinDrive adds '/' only when the first path does not end in one, ignoring a leading
// slash on the second, so "a/" and "/b" give "a//b". splitFileName puts "./" for an empty
// directory where splitFileName_ leaves it empty. takeDirectory drops the name and then trailing
// separators but keeps a root ("/foo" gives "/", "//a" gives "//"), and an empty result becomes
// ".". combine returns an absolute second path alone, and joinPath folds combine from the right,
// so an absolute piece discards what precedes it. replaceBaseName joins the new name literally,
// giving "dir//abs".
TEST(PosixPaths, DrivesFileNamesCombiningAndSplitting) {
  check_table({
      {"splitDrive", {"/a/b"}, R"(("/","a/b"))"},
      {"splitDrive", {"//a"}, R"(("//","a"))"},
      {"splitDrive", {"a/b"}, R"(("","a/b"))"},
      {"splitDrive", {""}, R"(("",""))"},
      {"isDrive", {"/"}, "True"},
      {"isDrive", {"///"}, "True"},
      {"isDrive", {""}, "False"},
      {"isDrive", {"/a"}, "False"},
      {"hasDrive", {"/a"}, "True"},
      {"hasDrive", {"a/"}, "False"},
      {"joinDrive", {"a", "b"}, R"("a/b")"},
      {"joinDrive", {"/", "b"}, R"("/b")"},
      {"joinDrive", {"a/", "/b"}, R"("a//b")"},
      {"joinDrive", {"//", "x"}, R"("//x")"},
      {"joinDrive", {"", "b"}, R"("b")"},
      {"joinDrive", {"a", ""}, R"("a")"},
      {"isRelativeDrive", {"c:"}, "True"},
      {"isRelativeDrive", {"c:foo"}, "True"},
      {"isRelativeDrive", {"c:/"}, "False"},
      {"isRelativeDrive", {"C:\\"}, "True"},  // a backslash is no POSIX separator
      {"isRelativeDrive", {"1:"}, "False"},
      {"isRelativeDrive", {"/"}, "False"},
      {"isAbsolute", {"/a"}, "True"},
      {"isAbsolute", {"//"}, "True"},
      {"isAbsolute", {"./a"}, "False"},
      {"isAbsolute", {""}, "False"},
      {"isRelative", {"/a"}, "False"},
      {"isRelative", {"a"}, "True"},
      {"splitFileName", {"dir/file"}, R"(("dir/","file"))"},
      {"splitFileName", {"file"}, R"(("./","file"))"},
      {"splitFileName", {"/file"}, R"(("/","file"))"},
      {"splitFileName", {"dir/"}, R"(("dir/",""))"},
      {"splitFileName", {""}, R"(("./",""))"},
      {"splitFileName", {"a//b"}, R"(("a//","b"))"},
      {"splitFileName_", {"file"}, R"(("","file"))"},
      {"dropFileName", {"dir/file"}, R"("dir/")"},
      {"dropFileName", {"file"}, R"("./")"},
      {"dropFileName", {""}, R"("./")"},
      {"takeFileName", {"dir/"}, R"("")"},
      {"takeDirectory", {"foo"}, R"(".")"},
      {"takeDirectory", {"/foo"}, R"("/")"},
      {"takeDirectory", {"foo/"}, R"("foo")"},
      {"takeDirectory", {"/"}, R"("/")"},
      {"takeDirectory", {""}, R"(".")"},
      {"takeDirectory", {"a/b/c"}, R"("a/b")"},
      {"takeDirectory", {"a//b"}, R"("a")"},
      {"takeDirectory", {"//a"}, R"("//")"},
      {"takeDirectory", {"./a"}, R"(".")"},
      {"takeDirectory", {"a/b/"}, R"("a/b")"},
      {"replaceDirectory", {"a/b", "c"}, R"("c/b")"},
      {"replaceDirectory", {"a/b", "c/"}, R"("c/b")"},
      {"replaceDirectory", {"a/b", ""}, R"("b")"},
      {"replaceDirectory", {"a/", "c"}, R"("c")"},
      {"replaceFileName", {"dir/file", "new"}, R"("dir/new")"},
      {"replaceFileName", {"file", "new"}, R"("new")"},
      {"replaceFileName", {"dir/file", "/abs"}, R"("/abs")"},
      {"replaceFileName", {"dir/file", ""}, R"("dir/")"},
      {"takeBaseName", {"dir/file.tar.gz"}, R"("file.tar")"},
      {"takeBaseName", {".profile"}, R"("")"},
      {"takeBaseName", {"dir/"}, R"("")"},
      {"replaceBaseName", {"dir/file.txt", "new"}, R"("dir/new.txt")"},
      {"replaceBaseName", {"file.txt", "new"}, R"("new.txt")"},
      {"replaceBaseName", {"dir/file.txt", "new.md"}, R"("dir/new.md.txt")"},
      {"replaceBaseName", {"dir/.profile", "x"}, R"("dir/x.profile")"},
      {"replaceBaseName", {"dir/file", "/abs"}, R"("dir//abs")"},
      {"replaceBaseName", {"dir/file", ""}, R"("dir/")"},
      {"addTrailingPathSeparator", {""}, R"("/")"},
      {"addTrailingPathSeparator", {"a"}, R"("a/")"},
      {"addTrailingPathSeparator", {"a/"}, R"("a/")"},
      {"dropTrailingPathSeparator", {""}, R"("")"},
      {"dropTrailingPathSeparator", {"/"}, R"("/")"},
      {"dropTrailingPathSeparator", {"//"}, R"("//")"},
      {"dropTrailingPathSeparator", {"a/"}, R"("a")"},
      {"dropTrailingPathSeparator", {"a//"}, R"("a")"},
      {"dropTrailingPathSeparator", {"/a/"}, R"("/a")"},
      {"combine", {"a", "b"}, R"("a/b")"},
      {"combine", {"a/", "b"}, R"("a/b")"},
      {"combine", {"a//", "b"}, R"("a//b")"},
      {"combine", {"", "b"}, R"("b")"},
      {"combine", {"a", ""}, R"("a")"},
      {"combine", {"a", "/b"}, R"("/b")"},
      {"combine", {"/", "b"}, R"("/b")"},
      {"combine", {"a", "b/"}, R"("a/b/")"},
      {"joinPath", {}, R"("")"},
      {"joinPath", {"a", "b", "c"}, R"("a/b/c")"},
      {"joinPath", {"/", "a"}, R"("/a")"},
      {"joinPath", {"a", "/b", "c"}, R"("/b/c")"},
      {"joinPath", {"a", "", "b"}, R"("a/b")"},
      {"joinPath", {"a/", "", "b/", "c"}, R"("a/b/c")"},
      {"splitPath", {"/a/b"}, R"(["/","a/","b"])"},
      {"splitPath", {"a//b/"}, R"(["a//","b/"])"},
      {"splitPath", {"//a"}, R"(["//","a"])"},
      {"splitPath", {"/"}, R"(["/"])"},
      {"splitPath", {""}, R"([])"},
      {"splitDirectories", {"/a/b/"}, R"(["/","a","b"])"},
      {"splitDirectories", {"//a"}, R"(["//","a"])"},
      {"splitDirectories", {"a//b"}, R"(["a","b"])"},
      {"splitDirectories", {"/"}, R"(["/"])"},
      {"splitDirectories", {""}, R"([])"},
  });
}

// normalise collapses runs of separators, drops "." components and a leading "./" before a name,
// and keeps a trailing separator. It never resolves "..", and an empty result reads ".".
// makeRelative compares drives literally, so "//a" is no prefix of "/a/b". It then compares
// components with repeated separators ignored but "." kept, so "a/./b" is no prefix of "a/b/c". On
// any mismatch the path comes back whole, which is why no ".." appears, and an equal path gives
// ".". isValid refuses the empty path and any NUL. makeValid turns each NUL into '_' and the empty
// path into "_".
TEST(PosixPaths, NormalisationEqualityRelativePathsValidity) {
  check_table({
      {"normalise", {""}, R"(".")"},
      {"normalise", {"."}, R"(".")"},
      {"normalise", {"./"}, R"("./")"},
      {"normalise", {".//"}, R"("./")"},
      {"normalise", {"./."}, R"("./")"},
      {"normalise", {".."}, R"("..")"},
      {"normalise", {"../"}, R"("../")"},
      {"normalise", {"/"}, R"("/")"},
      {"normalise", {"//"}, R"("/")"},
      {"normalise", {"/."}, R"("/")"},
      {"normalise", {"/./"}, R"("/")"},
      {"normalise", {"///a//b/"}, R"("/a/b/")"},
      {"normalise", {"a/./b"}, R"("a/b")"},
      {"normalise", {"a/../b"}, R"("a/../b")"},  // ".." is never resolved
      {"normalise", {"/../a/.."}, R"("/../a/..")"},
      {"normalise", {"a/."}, R"("a/")"},
      {"normalise", {"a//"}, R"("a/")"},
      {"normalise", {"./a"}, R"("a")"},
      {"normalise", {"./a/"}, R"("a/")"},
      {"normalise", {"a/b."}, R"("a/b.")"},
      {"normalise", {"a/.b"}, R"("a/.b")"},
      {"normalise", {"c:/./x"}, R"("c:/x")"},
      {"equalFilePath", {"a/b", "a//b/"}, "True"},
      {"equalFilePath", {"a", "./a"}, "True"},
      {"equalFilePath", {"/a", "//a"}, "True"},
      {"equalFilePath", {"", "."}, "True"},
      {"equalFilePath", {"./", "."}, "True"},
      {"equalFilePath", {"a", "A"}, "False"},
      {"equalFilePath", {"a/../b", "b"}, "False"},
      {"makeRelative", {"/home/user", "/home/user/file"}, R"("file")"},
      {"makeRelative", {"/home/user/", "/home/user/file"}, R"("file")"},
      {"makeRelative", {"/home", "/home"}, R"(".")"},
      {"makeRelative", {"/a/", "/a"}, R"(".")"},
      {"makeRelative", {"/home", "/usr"}, R"("/usr")"},  // never made with ".."
      {"makeRelative", {"/", "/a"}, R"("a")"},
      {"makeRelative", {"a/b", "a/b/c"}, R"("c")"},
      {"makeRelative", {"", "a"}, R"("a")"},
      {"makeRelative", {"a", "/b"}, R"("/b")"},
      {"makeRelative", {"/a", "b"}, R"("b")"},
      {"makeRelative", {"//a", "/a/b"}, R"("/a/b")"},
      {"makeRelative", {"/a/b", "/a/c/d"}, R"("/a/c/d")"},
      {"makeRelative", {"/a/b/c", "/a/b"}, R"("/a/b")"},
      {"makeRelative", {"a/./b", "a/b/c"}, R"("a/b/c")"},
      {"makeRelative", {"/a//b", "/a/b//c/"}, R"("c/")"},
      {"isValid", {""}, "False"},
      {"isValid", {"a\0b"s}, "False"},
      {"isValid", {"/"}, "True"},
      {"isValid", {"a b"}, "True"},
      {"makeValid", {""}, R"("_")"},
      {"makeValid", {"\0"s}, R"("_")"},
      {"makeValid", {"a\0b\0"s}, R"("a_b_")"},
      {"makeValid", {"a/b"}, R"("a/b")"},
  });
}

}  // namespace

namespace {

using path_support::Family;
using rts::Ref;

// Where an operation's result is one of its arguments unchanged, it is that argument itself.
TEST(PosixPaths, AnArgumentReturnedUnchangedIsReturnedItself) {
  // same is the index of the argument the result must be. component picks which half of a
  // pair-valued result that is, and -1 means the whole result.
  struct Row {
    std::string op;
    std::vector<std::string> args;
    int same;       // the argument the result is
    int component;  // of a pair: the half that is it, else -1
  } rows[] = {
      {"joinDrive", {"", "b"}, 1, -1},
      {"joinDrive", {"a", ""}, 0, -1},
      {"combine", {"a", "/b"}, 1, -1},
      {"combine", {"a", ""}, 0, -1},
      {"combine", {"", "b"}, 1, -1},
      {"addTrailingPathSeparator", {"a/"}, 0, -1},
      {"dropTrailingPathSeparator", {"a"}, 0, -1},
      {"dropTrailingPathSeparator", {"//"}, 0, -1},
      {"addExtension", {"file", ""}, 0, -1},
      {"replaceExtension", {"file", ""}, 0, -1},
      {"makeRelative", {"/home", "/usr"}, 1, -1},
      {"makeValid", {"a/b"}, 0, -1},
      {"splitExtension", {"a.b/c"}, 0, 0},
      {"splitFileName_", {"file"}, 0, 1},
      {"splitFileName_", {"dir/"}, 0, 0},
      {"splitFileName", {"file"}, 0, 1},
  };
  // Both families run every row. The check compares heap objects after evaluation, not units, so
  // an operation that rebuilt an equal path would fail here.
  for (const Row& row : rows)
    for (const Family* f : {&path_support::chars(), &path_support::bytes()}) {
      kiv::RefVector args;
      for (const auto& a : row.args) args.push_back(f->path(a));
      Ref r =
          args.size() == 1 ? f->unary.at(row.op)(args[0]) : f->binary.at(row.op)(args[0], args[1]);
      if (row.component >= 0) r = kiv::component(r, size_t(row.component));
      EXPECT_EQ(rts::eval(r).obj(), rts::eval(args[size_t(row.same)]).obj())
          << row.op << " on " << f->name;
    }
}

// raising builds a value whose evaluation throws a language exception. A call that throws on such
// a path therefore shows that it read it.
Ref raising() { return kiv::raising(kiv::StdException::divide_by_zero); }

// A pair is returned before the path is read, except the 8-bit splitFileName, which finds its
// split point first; combine reads its second path first and not the first when the second
// replaces it.
TEST(PosixPaths, WhatIsReadWhen) {
  namespace FilePathPosix = ::System::FilePath::Posix;
  namespace PI = ::System::OsPath::Posix::Internal;
  // These splits build their pair before reading the argument. Only demanding a half evaluates the
  // path and throws.
  for (auto split :
       {FilePathPosix::splitDrive, FilePathPosix::splitExtension, FilePathPosix::splitExtensions,
        FilePathPosix::splitFileName, FilePathPosix::splitFileName_, PI::splitDrive,
        PI::splitExtension, PI::splitExtensions}) {
    Ref pair = split(raising());
    EXPECT_THROW(kiv::to_string(kiv::component(pair, 0)), rts::LangException);
  }
  // The 8-bit splitFileName and splitFileName_ find their split point before building the pair, so
  // the call itself throws.
  EXPECT_THROW(PI::splitFileName(raising()), rts::LangException);
  EXPECT_THROW(PI::splitFileName_(raising()), rts::LangException);
  // combine reads its second path first. "/b" is absolute and replaces the first path, which is
  // then never evaluated, in the character form and in the 8-bit form alike.
  EXPECT_EQ(kiv::to_string(FilePathPosix::combine(raising(), kiv::make_string("/b"))), "/b");
  EXPECT_EQ(path_support::byte_text(PI::combine(raising(), path_support::byte_path("/b"))), "/b");
}

// The character splitSearchPath reads its argument only as far as the pieces examined.
TEST(PosixPaths, SearchPathPiecesComeOneAtATime) {
  namespace KT = ::Kiv::Types;
  auto c = [](char ch) { return kiv::make_char(char32_t(ch)); };
  // The list is 'a', ':', ':' followed by a throwing tail. The first piece "a" and the "." between
  // the two colons are settled before the tail is needed.
  Ref s = KT::op_colon(c('a'), KT::op_colon(c(':'), KT::op_colon(c(':'), raising())));
  Ref pieces = System::FilePath::Posix::splitSearchPath(s);
  Ref first = rts::eval(pieces);
  EXPECT_EQ(kiv::to_string(rts::field(first.obj(), 0)), "a");
  Ref second = rts::eval(rts::field(first.obj(), 1));
  EXPECT_EQ(kiv::to_string(rts::field(second.obj(), 0)), ".");
  // Only what follows the second piece must look at the tail to learn whether a third piece
  // exists, so demanding it throws.
  EXPECT_THROW(rts::demand(rts::field(second.obj(), 1)), rts::LangException);
}

TEST(PosixPaths, GetSearchPathReadsPath) {
  const char* old = getenv("PATH");
  // The value is copied because the setenv calls below may invalidate the pointer getenv returned.
  // A null pointer records that PATH was unset.
  std::string saved = old ? old : "";
  auto search_path = [] {
    return kiv::to_vector(System::FilePath::Posix::getSearchPath(rts::World{}), kiv::to_string);
  };
  setenv("PATH", "/bin::/usr/bin", 1);
  // The empty middle entry of PATH reads as ".", as in the splitSearchPath table.
  EXPECT_EQ(search_path(), (std::vector<std::string>{"/bin", ".", "/usr/bin"}));
  setenv("PATH", "", 1);
  EXPECT_EQ(search_path(), (std::vector<std::string>{"."}));
  // With PATH unset, getSearchPath throws rather than falling back on a default list.
  unsetenv("PATH");
  EXPECT_THROW(search_path(), rts::LangException);  // no default search path
  // PATH is restored only when it was set at the start; otherwise it stays unset, as the test
  // found it. The EXPECT checks above do not abort the test, so this line always runs.
  if (old) setenv("PATH", saved.c_str(), 1);
}

}  // namespace

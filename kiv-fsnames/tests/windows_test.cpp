// The Windows path rules: one case table per family of operations, every row run on character
// lists, on 16-bit strings and through the typed facade.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Kiv/Internal/Types.hpp"
#include "windows_support.hpp"

namespace {

using rts::Ref;
using windows_support::Case;
using windows_support::check_cases;

// Search paths split on ';' alone, so "a:b" stays whole. Empty pieces are dropped, and a piece
// wrapped in a pair of quotes loses them, so even "" becomes an empty entry. An unpaired quote
// stays as an ordinary character. Results show each string in double quotes with no escaping, so
// """ is a string of one quote.
TEST(WindowsPaths, SeparatorsAndSearchPaths) {
  check_cases({
      {"splitSearchPath", {""}, "[]"},
      {"splitSearchPath", {";"}, "[]"},
      {"splitSearchPath", {"a;b"}, R"(["a","b"])"},
      {"splitSearchPath", {"a;;b"}, R"(["a","b"])"},  // empty pieces are dropped, not "."
      {"splitSearchPath", {"a:b"}, R"(["a:b"])"},
      {"splitSearchPath", {R"("C:\Program Files";b)"}, R"(["C:\Program Files","b"])"},
      {"splitSearchPath", {R"("")"}, R"([""])"},
      {"splitSearchPath", {R"(")"}, R"(["""])"},
      {"splitSearchPath", {R"("a)"}, R"([""a"])"},
      {"splitSearchPath", {R"("a;b")"}, R"([""a","b""])"},  // a quote does not protect a ';'
  });
}

// A drive is either a letter and ':' with any separators after it, or a UNC server with its one
// separator; the share goes to the rest. The extended prefix matches in either case and with
// either separator, so "//?/unc/srv", with no separator after the server, is all drive. Only an
// ASCII letter makes a letter drive, so "1:x" and "é:x" have none, and joinDrive then puts '\'
// between the parts as it does for "a".
TEST(WindowsPaths, DrivesAndRelativePaths) {
  // isDrive holds only when nothing follows the drive. A path is relative unless its drive is
  // absolute, so "\a" and "C:a" count as relative while the extended "\\?\C:a" does not.
  check_cases({
      {"splitDrive", {R"(C:\foo)"}, R"(("C:\","foo"))"},
      {"splitDrive", {R"(c:\/x)"}, R"(("c:\/","x"))"},
      {"splitDrive", {R"(C:foo)"}, R"(("C:","foo"))"},
      {"splitDrive", {R"(\\server\share\x)"}, R"(("\\server\","share\x"))"},
      {"splitDrive", {R"(\\?\UNC\server\share)"}, R"(("\\?\UNC\server\","share"))"},
      {"splitDrive", {R"(//?/unc/srv)"}, R"(("//?/unc/srv",""))"},
      {"splitDrive", {R"(\\?\C:\x)"}, R"(("\\?\C:\","x"))"},
      {"splitDrive", {R"(\\?\x)"}, R"(("\\?\","x"))"},  // a share named '?'
      {"splitDrive", {R"(\foo)"}, R"(("","\foo"))"},
      {"splitDrive", {R"(//)"}, R"(("//",""))"},
      {"splitDrive", {"1:x"}, R"(("","1:x"))"},
      {"splitDrive", {"é:x"}, R"(("","é:x"))"},
      {"isDrive", {"C:"}, "True"},
      {"isDrive", {R"(C:\)"}, "True"},
      {"isDrive", {R"(\\server)"}, "True"},
      {"isDrive", {"//"}, "True"},
      {"isDrive", {R"(C:\a)"}, "False"},
      {"isDrive", {R"(\\server\share)"}, "False"},
      {"isDrive", {R"(\)"}, "False"},
      {"isDrive", {""}, "False"},
      {"hasDrive", {R"(\a)"}, "False"},
      {"joinDrive", {"C:", "foo"}, R"("C:foo")"},
      {"joinDrive", {R"(C:\)", "foo"}, R"("C:\foo")"},
      {"joinDrive", {R"(\\server)", "x"}, R"("\\server\x")"},
      {"joinDrive", {"a", "b"}, R"("a\b")"},
      {"joinDrive", {"1:", "x"}, R"("1:\x")"},
      {"isRelative", {R"(\a)"}, "True"},
      {"isRelative", {"C:a"}, "True"},
      {"isRelative", {""}, "True"},
      {"isRelative", {R"(C:\a)"}, "False"},
      {"isRelative", {R"(\\server\a)"}, "False"},
      {"isRelative", {R"(\\?\C:a)"}, "False"},
      {"isAbsolute", {R"(\\?\C:a)"}, "True"},
      {"isAbsolute", {"C:a"}, "False"},
  });
}

// The extension is looked for only after the drive, so a '.' inside a server or extended UNC name
// is not one. addExtension puts the name straight after "C:" or "C:\", but after a bare server
// name it first adds '\'.
TEST(WindowsPaths, Extensions) {
  check_cases({
      {"splitExtension", {"file.txt"}, R"(("file",".txt"))"},
      {"splitExtension", {R"(a.b\c)"}, R"(("a.b\c",""))"},
      {"splitExtension", {R"(\\server.com)"}, R"(("\\server.com",""))"},  // the '.' is in the drive
      {"splitExtension", {"C:.txt"}, R"(("C:",".txt"))"},
      {"splitExtension", {R"(\\?\UNC\a.b)"}, R"(("\\?\UNC\a.b",""))"},
      {"addExtension", {"C:", "txt"}, R"("C:.txt")"},
      {"addExtension", {R"(\\server)", "txt"}, R"("\\server\.txt")"},
      {"addExtension", {R"(C:\)", "txt"}, R"("C:\.txt")"},
      {"replaceExtension", {R"(\\server)", ".x"}, R"("\\server\.x")"},
      {"takeExtensions", {R"(C:x.tar.gz)"}, R"(".tar.gz")"},
      {"isExtensionOf", {"TXT", "a.txt"}, "False"},  // extensions keep their case
      {"stripExtension", {"txt", R"(C:\a.txt)"}, R"(Just "C:\a")"},
      {"takeBaseName", {R"(\\?\C:file.x)"}, R"("file")"},
  });
}

// The plain UNC drive stops after the server, so "share" comes out as a file name, while the
// extended UNC drive takes the share too and leaves no file name. takeDirectory of a bare name is
// ".". replaceFileName with a name that holds a drive returns that name whole, and
// replaceDirectory joins "D:" to the name with no separator.
TEST(WindowsPaths, FileNamesAndDirectories) {
  check_cases({
      {"splitFileName_", {"C:foo"}, R"(("C:","foo"))"},
      {"splitFileName_", {R"(\foo)"}, R"(("\","foo"))"},
      {"splitFileName_", {R"(\\server)"}, R"(("\\server",""))"},
      {"splitFileName_", {R"(\\server\share)"}, R"(("\\server\","share"))"},
      {"splitFileName_", {R"(\\?\UNC\server\share)"}, R"(("\\?\UNC\server\share",""))"},
      {"splitFileName_", {R"(\\?\UNC\server\share\file)"}, R"(("\\?\UNC\server\share\","file"))"},
      {"splitFileName_", {R"(\\?\C:file)"}, R"(("\\?\C:","file"))"},
      {"splitFileName_", {R"(\\?\C:\file)"}, R"(("\\?\C:\","file"))"},
      {"splitFileName_", {R"(\\?\foo)"}, R"(("\\?\","foo"))"},
      {"splitFileName", {"foo"}, R"(("./","foo"))"},  // './' with '/' under these rules too
      {"splitFileName", {"C:"}, R"(("C:",""))"},
      {"takeDirectory", {R"(C:\foo)"}, R"("C:\")"},
      {"takeDirectory", {"C:foo"}, R"("C:")"},
      {"takeDirectory", {R"(\\server\share)"}, R"("\\server\")"},
      {"takeDirectory", {"foo"}, R"(".")"},
      {"replaceFileName", {"C:file", "new"}, R"("C:new")"},
      {"replaceFileName", {R"(a\b)", "D:x"}, R"("D:x")"},
      {"replaceDirectory", {R"(C:\a\b)", "D:"}, R"("D:b")"},
      {"replaceBaseName", {R"(C:\a\f.txt)", "g"}, R"("C:\a\g.txt")"},
  });
}

// Dropping a trailing separator never cuts into a drive, so "C:\", "\\server\", "\" and "\\" are
// kept. The share in "\\server\share\" is not part of the drive, so it loses its separator, and a
// run of mixed separators goes at once. combine returns the second path alone when it has any
// drive or starts with a separator, and ignores an empty second path. joinPath folds combine from
// the left, so "C:b" drops "a". splitPath keeps each component's separator as written.
TEST(WindowsPaths, TrailingSeparatorsCombiningAndSplitting) {
  check_cases({
      {"addTrailingPathSeparator", {""}, R"("\")"},
      {"addTrailingPathSeparator", {"C:"}, R"("C:\")"},
      {"addTrailingPathSeparator", {"a/"}, R"("a/")"},
      {"dropTrailingPathSeparator", {R"(C:\)"}, R"("C:\")"},
      {"dropTrailingPathSeparator", {R"(\\server\)"}, R"("\\server\")"},
      {"dropTrailingPathSeparator", {R"(\)"}, R"("\")"},
      {"dropTrailingPathSeparator", {R"(\\)"}, R"("\\")"},
      {"dropTrailingPathSeparator", {R"(a\/)"}, R"("a")"},
      {"dropTrailingPathSeparator", {R"(\\server\share\)"}, R"("\\server\share")"},
      {"combine", {R"(C:\foo)", "bar"}, R"("C:\foo\bar")"},
      {"combine", {R"(C:\foo)", "D:bar"}, R"("D:bar")"},  // any drive replaces the first path
      {"combine", {R"(C:\foo)", R"(\bar)"}, R"("\bar")"},
      {"combine", {"C:", "foo"}, R"("C:foo")"},
      {"combine", {"foo/", "bar"}, R"("foo/bar")"},
      {"combine", {"a", ""}, R"("a")"},
      {"joinPath", {"a", "C:b", "c"}, R"("C:b\c")"},
      {"joinPath", {R"(\\server)", "share", "x"}, R"("\\server\share\x")"},
      {"splitPath", {R"(C:\foo\bar)"}, R"(["C:\","foo\","bar"])"},
      {"splitPath", {R"(\foo)"}, R"(["\","foo"])"},
      {"splitPath", {"C:foo"}, R"(["C:","foo"])"},
      {"splitPath", {R"(\\?\UNC\srv\a/b)"}, R"(["\\?\UNC\srv\","a/","b"])"},
      {"splitDirectories", {R"(C:\foo\bar\)"}, R"(["C:\","foo","bar"])"},
      {"splitDirectories", {R"(//server/a//)"}, R"(["//server/","a"])"},
  });
}

// normalise upper-cases a letter drive, writes every separator as '\', collapses runs and removes
// "." components while keeping "..". A trailing separator or trailing "." stays as a trailing '\',
// except when the drive is a letter with no separator after it. The drive after "\\?\" and a
// server name keep their case, a component with its own letter drive becomes the drive, and an
// empty path gives ".".
TEST(WindowsPaths, Normalise) {
  check_cases({
      {"normalise", {"c:/foo/./bar"}, R"("C:\foo\bar")"},
      {"normalise", {"c:"}, R"("C:")"},
      {"normalise", {R"(c:\\\)"}, R"("C:\")"},
      {"normalise", {R"(C:\.)"}, R"("C:\")"},
      {"normalise", {R"(C:\a\.)"}, R"("C:\a\")"},
      {"normalise", {R"(C:foo\)"}, R"("C:foo")"},  // a relative drive loses the trailing '\'
      {"normalise", {R"(c:\foo\)"}, R"("C:\foo\")"},
      {"normalise", {"//server/share"}, R"("\\server\share")"},
      {"normalise", {R"(\\server\share\)"}, R"("\\server\share\")"},
      {"normalise", {R"(\\?\c:\x)"}, R"("\\?\c:\x")"},  // extended-length drives keep their case
      {"normalise", {R"(\\SrV/x)"}, R"("\\SrV\x")"},
      {"normalise", {"/a/b/"}, R"("\a\b\")"},
      {"normalise", {"//a"}, R"("\\a")"},
      {"normalise", {"a/../b"}, R"("a\..\b")"},
      {"normalise", {R"(a\C:b)"}, R"("C:b")"},
      {"normalise", {R"(\\?\C:foo)"}, R"("\\?\C:\foo")"},
      {"normalise", {""}, R"(".")"},
      {"normalise", {"."}, R"(".")"},
      {"normalise", {"./"}, R"(".\")"},
  });
}

// normalise is not idempotent: a component with a letter drive of its own becomes the drive of
// the result, after the drive of the path was normalised, so its letter and its separators are
// only rewritten by a second pass.
TEST(WindowsPaths, NormaliseTwiceDiffers) {
  // The second row feeds the first row's result back in.
  check_cases({
      {"normalise", {"a/c:/b"}, R"("c:/b")"},
      {"normalise", {"c:/b"}, R"("C:\b")"},
  });
}

// Paths are equal when they match after folding case one character to one, with '/' and '\' alike,
// a trailing separator ignored and a leading "./" ignored; "C:foo" and "C:\foo" still differ.
// makeRelative matches the base the same way and returns the rest as written, keeping its case and
// separators. On another drive, or when the base is not a prefix, the path comes back whole, and a
// path equal to the base gives ".".
TEST(WindowsPaths, EqualityAndRelativePaths) {
  check_cases({
      {"equalFilePath", {R"(C:\Foo)", "c:/foo"}, "True"},
      {"equalFilePath", {R"(a\)", "A"}, "True"},
      {"equalFilePath", {R"(\\server\share)", "//SERVER/share/"}, "True"},
      {"equalFilePath", {"a", "./a"}, "True"},
      {"equalFilePath", {R"(A\b\)", "a/B"}, "True"},
      {"equalFilePath", {"C:foo", R"(C:\foo)"}, "False"},
      {"equalFilePath", {"Straße", "STRASSE"}, "False"},  // one character to one, no more
      {"equalFilePath", {"ǅ", "ǆ"}, "True"},
      {"makeRelative", {R"(C:\Home)", R"(c:\home\bob)"}, R"("bob")"},
      {"makeRelative", {R"(C:\home)", R"(D:\home\bob)"}, R"("D:\home\bob")"},
      {"makeRelative", {R"(C:\home)", "c:/HOME/"}, R"(".")"},
      {"makeRelative", {R"(\home)", R"(\home\bob)"}, R"("bob")"},
      {"makeRelative", {"/Home", R"(\home\bob)"}, R"("bob")"},
      {"makeRelative", {R"(C:\a)", R"(C:\b\c)"}, R"("C:\b\c")"},
      {"makeRelative", {"c:/", R"(C:\x)"}, R"("x")"},
      {"makeRelative", {R"(C:\Home)", R"(c:\home\Bob/Docs)"}, R"("Bob/Docs")"},
      {"makeRelative", {R"(\\srv\a)", R"(\\SRV\A\b)"}, R"("b")"},
  });
}

TEST(WindowsPaths, Validity) {
  std::vector<Case> table;  // ref-container-ok: texts
  // Refused: an empty path, ':' anywhere past the drive as in "\\server\C:x", '*', '|' and control
  // characters. A reserved name, "clock$" included, is refused alone, with one or more extensions,
  // with a trailing space or dot, or as any component. Also refused: a server missing after "\\"
  // or "//", and an extended drive without its separator.
  for (const char* bad : {"", R"(C:\foo:bar)", R"(x\y*)", "a\tb", "con", "Con.txt", "nul.tar.gz",
                          R"(a\con\b)", "aux ", "clock$", R"(\\)", "//", R"(\\?\UNC\server)",
                          R"(\\?\C:)", "a|b", "lpt9.", R"(\\server\C:x)"})
    table.push_back({"isValid", {bad}, "False"});
  // Accepted: bare drives, names that only contain or extend a reserved name ("conx", "xcon",
  // "COM10", "COM0"), "." and ".." components, and non-ASCII letters.
  for (const char* good : {"C:", R"(C:\foo)", "conx", "COM10", "COM0", R"(\\server)",
                           R"(\\?\UNC\server\)", R"(\\?\C:\)", "xcon", R"(a\.\..)", "ünïcödé"})
    table.push_back({"isValid", {good}, "True"});
  check_cases(table);
  // makeValid writes '_' for each forbidden or control character, and for an empty path. It
  // appends '_' to a reserved name before its first '.', writes "drive" where the server name is
  // empty (with "//\x" the rest goes too), and adds the separator an extended drive needs. The
  // last row is built with its length so that its NUL byte survives.
  check_cases({
      {"makeValid", {""}, R"("_")"},
      {"makeValid", {R"(\\)"}, R"("\\drive")"},
      {"makeValid", {"//"}, R"("//drive")"},
      {"makeValid", {R"(//\x)"}, R"("//drive")"},
      {"makeValid", {R"(\\?\UNC\server)"}, R"("\\?\UNC\server\")"},
      {"makeValid", {R"(\\?\C:)"}, R"("\\?\C:\")"},
      {"makeValid", {R"(\\?\C:a*)"}, R"("\\?\C:\a_")"},
      {"makeValid", {R"(C:\foo:bar)"}, R"("C:\foo_bar")"},
      {"makeValid", {"file*?.txt"}, R"("file__.txt")"},
      {"makeValid", {"con"}, R"("con_")"},
      {"makeValid", {"con.txt"}, R"("con_.txt")"},
      {"makeValid", {"aux "}, R"("aux _")"},
      {"makeValid", {R"(a\con\b)"}, R"("a\con_\b")"},
      {"makeValid", {R"(a/NUL.x.y//b)"}, R"("a/NUL_.x.y//b")"},
      {"makeValid", {R"(C:\foo\bar.txt)"}, R"("C:\foo\bar.txt")"},
      {"makeValid", {"co<n"}, R"("co_n")"},
      {"makeValid", {std::string("\\\\se\0rver\\x", 11)}, R"("\\se_rver\x")"},
  });
}

// getSearchPath reads PATH and splits it as splitSearchPath does: the empty piece is dropped, the
// quoted piece unquoted and "x:y" kept whole.
TEST(WindowsPaths, GetSearchPath) {
  namespace FilePathWindows = ::System::FilePath::Windows;
  // With overwrite 1, setenv changes PATH for the rest of the process, so any later code that
  // reads PATH sees this value.
  ASSERT_EQ(setenv("PATH", R"(C:\bin;;"C:\Program Files";x:y)", 1), 0);
  std::string shown;
  // Each entry is followed by '|', so an empty entry would show as "||".
  for (Ref p : kiv::to_vector(FilePathWindows::getSearchPath(rts::World{})))
    shown += kiv::to_string(p) + "|";
  EXPECT_EQ(shown, R"(C:\bin|C:\Program Files|x:y|)");
}

TEST(WindowsPaths, UnitsAndConstants) {
  namespace FilePathWindows = ::System::FilePath::Windows;
  namespace WindowsInternal = ::System::OsPath::Windows::Internal;
  // Each ASCII code point is checked both as a character and as a 16-bit unit, so the two modules
  // must agree on the path, search-path and extension separators.
  for (char32_t c = 0; c < 128; ++c) {
    Ref ch = kiv::make_char(c), unit = ::Kiv::Internal::Types::W16_h(uint16_t(c));
    bool sep = c == '/' || c == '\\';
    EXPECT_EQ(kiv::to_bool(FilePathWindows::isPathSeparator(ch)), sep) << uint32_t(c);
    EXPECT_EQ(kiv::to_bool(WindowsInternal::isPathSeparator(unit)), sep) << uint32_t(c);
    EXPECT_EQ(kiv::to_bool(FilePathWindows::isSearchPathSeparator(ch)), c == ';') << uint32_t(c);
    EXPECT_EQ(kiv::to_bool(WindowsInternal::isSearchPathSeparator(unit)), c == ';') << uint32_t(c);
    EXPECT_EQ(kiv::to_bool(WindowsInternal::isExtSeparator(unit)), c == '.') << uint32_t(c);
  }
  // '\' is listed first, ahead of '/'.
  EXPECT_EQ(kiv::to_u32string(FilePathWindows::pathSeparators), U"\\/");
  // The four constants are compared as one list; the u32string is built with length 4 so that the
  // NUL character is part of it.
  EXPECT_EQ(kiv::to_u32string(kiv::make_list({FilePathWindows::_slash, FilePathWindows::_colon,
                                              FilePathWindows::_question, FilePathWindows::_nul})),
            std::u32string(U"/:?\0", 4));
  // Every reserved name is refused, alone and with an extension, and nothing longer is.
  kiv::RefVector bad = kiv::to_vector(FilePathWindows::badElements);
  EXPECT_EQ(kiv::to_string(bad[0]), "CON");
  // Each entry with ".txt" appended is refused, and the same entry with '0' appended is an
  // ordinary valid name.
  for (size_t i = 0; i < bad.size(); ++i) {
    std::string name = kiv::to_string(bad[i]);
    EXPECT_FALSE(kiv::to_bool(FilePathWindows::isValid(kiv::make_string(name + ".txt")))) << name;
    EXPECT_TRUE(kiv::to_bool(FilePathWindows::isValid(kiv::make_string(name + "0")))) << name;
  }
  // These look reserved but are accepted: a digit 0, two digits, and "CLOCK" without its '$'.
  for (const char* name : {"COM0", "LPT0", "COM10", "CLOCK"})
    EXPECT_TRUE(kiv::to_bool(FilePathWindows::isValid(kiv::make_string(name)))) << name;
}

}  // namespace

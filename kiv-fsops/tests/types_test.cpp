// The value types of the directory operations: their textual forms, readers, order and
// enumerations, and the executable extension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/Internal/Enum.hpp"
#include "Kiv/Internal/Read.hpp"
#include "Kiv/Internal/Show.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "System/Directory/Internal/Config.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace C = System::Directory::Internal::Common;
namespace Show = Kiv::Internal::Show;
namespace Read = Kiv::Internal::Read;
namespace Enum = Kiv::Internal::Enum;
namespace KT = Kiv::Types;

// Boxes a machine integer as a precedence or index argument.
Ref I(int64_t n) { return KT::I_h(n); }
Ref B(bool b) { return b ? KT::True : KT::False; }

// Calls `showsPrec` at precedence p, with an empty string as the tail, and turns the result into a
// C++ string.
std::string show_at(Ref record, int64_t p, Ref x) {
  return kiv::to_string(rts::apply(Show::showsPrec(record), I(p), x, KT::Nil));
}

// The constructor numbers (from 0) of every reading that leaves only blanks of the text at
// precedence p.
std::vector<int> readings(Ref record, int64_t p, const std::string& text) {
  // Each element of the `readsPrec` result is a pair of a parsed value and the text left over.
  std::vector<int> out;
  Ref rs = rts::apply(Read::readsPrec(record), I(p), kiv::make_string(text));
  // Follows cons cells until a cell is no longer a `:` node, which ends the list.
  for (rs = rts::eval(rs); rs.tag() == KT::op_colon_con; rs = rts::eval(rts::field(rs.obj(), 1))) {
    Ref pair = rts::eval(rts::field(rs.obj(), 0));
    // A reading that leaves anything other than spaces did not use the whole text, so it is
    // skipped.
    if (kiv::to_string(rts::field(pair.obj(), 1)).find_first_not_of(' ') != std::string::npos)
      continue;
    // Constructor numbers start at 1, so the 1 taken off here gives 0-based indices.
    out.push_back(int(rts::con_number(rts::eval(rts::field(pair.obj(), 0)))) - 1);
  }
  return out;
}

// `at_most` stops the walk on lists that never end. The default is 16.
std::vector<int> numbers(Ref xs, size_t at_most = 16) {
  std::vector<int> out;
  for (xs = rts::eval(xs); xs.tag() == KT::op_colon_con && out.size() < at_most;
       xs = rts::eval(rts::field(xs.obj(), 1)))
    out.push_back(int(rts::con_number(rts::eval(rts::field(xs.obj(), 0)))) - 1);
  return out;
}

TEST(Types, PermissionsShowsAsARecordParenthesisedFromPrecedenceEleven) {
  Ref p = C::Permissions(B(false), B(true), B(false), B(true));
  const char* text =
      "Permissions {readable = False, writable = True, executable = False, searchable = True}";
  // A record is shown unparenthesised at precedence 10 and parenthesised from 11 on.
  EXPECT_EQ(show_at(C::Show_Permissions, 10, p), text);
  EXPECT_EQ(show_at(C::Show_Permissions, 11, p), std::string("(") + text + ")");
  EXPECT_EQ(kiv::to_string(rts::apply(Show::showList(C::Show_XdgDirectory),
                                      kiv::make_list({C::XdgCache, C::XdgState}), KT::Nil)),
            "[XdgCache,XdgState]");
  // A constructor without fields never gets parentheses, even at 11.
  EXPECT_EQ(show_at(C::Show_WhetherFollow, 11, C::FollowLinks), "FollowLinks");
}

TEST(Types, ReadersAcceptExactlyTheWrittenForms) {
  const std::string perm =
      "Permissions {readable = True, writable = (False), executable = True, searchable = False}";
  struct Case {
    Ref record;
    int64_t prec;
    std::string text;
    std::vector<int> expected;
  } cases[] = {
      {C::Read_FileType, 0, " (( DirectoryLink )) ", {3}},
      {C::Read_FileType, 11, "Directorylink", {}},
      {C::Read_XdgDirectoryList, 11, "XdgConfigDirs", {1}},
      {C::Read_Permissions, 11, perm, {0}},
      {C::Read_Permissions, 12, perm, {}},
      {C::Read_Permissions, 12, "(" + perm + ")", {0}},
      {C::Read_Permissions,
       0,
       "Permissions {writable = True, readable = True, executable = True, searchable = False}",
       {}},
      {C::Read_Permissions, 0, "Permissions {readable = True, writable = True}", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(readings(c.record, c.prec, c.text), c.expected) << c.text << " at " << c.prec;
}

TEST(Types, PermissionsCompareFieldByFieldInDeclarationOrder) {
  Ref a = C::Permissions(B(false), B(true), B(true), B(true));
  Ref b = C::Permissions(B(true), B(false), B(false), B(false));
  // The first fields already differ (False < True), so the later fields have no effect on the
  // result.
  EXPECT_EQ(kiv::compare(C::Ord_Permissions, a, b), std::strong_ordering::less);
  Ref c = C::Permissions(B(true), B(false), B(false), B(true));
  // `b` and `c` differ only in the last field, where False < True.
  EXPECT_EQ(kiv::compare(C::Ord_Permissions, b, c), std::strong_ordering::less);
  EXPECT_TRUE(kiv::to_bool(rts::apply(Kiv::Classes::op_eq_eq(C::Eq_Permissions), c,
                                      C::Permissions(B(true), B(false), B(false), B(true)))));
}

TEST(Types, EnumerationsStepByConstructorNumber) {
  Ref ft = C::Enum_FileType, xd = C::Enum_XdgDirectory;
  // XdgState (3) and XdgConfig (1) give a step of −2. The next value, −1, is out of range, so the
  // list stops at {3, 1}.
  EXPECT_EQ(numbers(rts::apply(Enum::enumFromThen(xd), C::XdgState, C::XdgConfig)),
            (std::vector<int>{3, 1}));
  // Counting from 0 in steps of 2 with a limit of 1 stops after 0.
  EXPECT_EQ(numbers(rts::apply(Enum::enumFromThenTo(ft), C::File, C::Directory, C::SymbolicLink)),
            (std::vector<int>{0}));
  // Counting down from 2 in steps of −2 with a limit of 1 stops after 2.
  EXPECT_EQ(numbers(rts::apply(Enum::enumFromThenTo(ft), C::Directory, C::File, C::SymbolicLink)),
            (std::vector<int>{2}));
  // The list counts down, but its start, 1, already lies below the limit of 2, so it is empty.
  EXPECT_EQ(numbers(rts::apply(Enum::enumFromThenTo(ft), C::SymbolicLink, C::File, C::Directory)),
            (std::vector<int>{}));
  EXPECT_EQ(numbers(rts::apply(Enum::enumFromTo(ft), C::Directory, C::File)), (std::vector<int>{}));
  // A zero step never ends: take a prefix of the list.
  EXPECT_EQ(numbers(rts::apply(Enum::enumFromThen(ft), C::Directory, C::Directory), 5),
            (std::vector<int>{2, 2, 2, 2, 2}));
  // `con_number` starts at 1, so `toEnum 1` gives 2.
  EXPECT_EQ(rts::con_number(rts::eval(rts::apply(Enum::toEnum(C::Enum_XdgDirectoryList), I(1)))),
            2u);
  // Index 4 lies past the last `FileType` constructor, which is index 3.
  EXPECT_THROW(kiv::force(rts::apply(Enum::toEnum(ft), I(4))), rts::LangException);
  EXPECT_THROW(kiv::force(rts::apply(Enum::toEnum(C::Enum_XdgDirectoryList), I(-1))),
               rts::LangException);
  EXPECT_THROW(kiv::force(rts::apply(Enum::succ(ft), C::DirectoryLink)), rts::LangException);
  // Field 1 of the `Bounded` record holds the largest value, whose constructor number is 4.
  EXPECT_EQ(rts::con_number(rts::eval(rts::field(rts::eval(C::Bounded_FileType).obj(), 1))), 4u);
}

TEST(Types, ExeExtensionIsTheEmptyPath) {
  // The executable extension on this platform is empty.
  EXPECT_EQ(C::os_bytes(System::Directory::Internal::Config::exeExtension), "");
}

}  // namespace

// The path literals: the quoter records osp and pstr with their messages, and the same literals
// checked by the C++ compiler.
#include <gtest/gtest.h>

#include "Control/Monad/Catch/Quote.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/ShortByteString.hpp"
#include "System/OsPath/Posix.hpp"
#include "System/OsPath/Quote.hpp"
#include "System/OsPath/Strings.hpp"
#include "System/OsPath/Windows.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace SBS = ::Kiv::Internal::ShortByteString;
namespace OsPathQuote = ::System::OsPath::Quote;

/// What a quoter of `record` gives on the text: "ok" and the value, or the failure's message.
struct Quoted {
  bool ok;
  std::string message;
  Ref value{0};
};
Quoted quote(Ref (*quoter)(Ref), Ref record, const std::u32string& text) {
  Ref q = rts::eval(rts::apply(quoter(record), kiv::make_string(text)));
  Ref field = rts::field(q.obj(), 0);
  if (q.tag() == ::Control::Monad::Catch::Quote::QFailure_con)
    return {false, kiv::to_string(field)};
  return {true, "", field};
}

std::string bytes(Ref p) { return std::string(SBS::bytes_of(p)); }

struct Literal {
  const char* name;
  Ref record;
  bool wide;
};
const Literal kLiterals[] = {{"osp", System::OsPath::Internal::osp, false},
                             {"POSIX pstr", System::OsPath::Posix::pstr, false},
                             {"Windows pstr", System::OsPath::Windows::pstr, true}};

TEST(PathLiterals, ValidTextGivesThePathAndAPattern) {
  for (const Literal& l : kLiterals) {
    Quoted e = quote(OsPathQuote::quoteExp, l.record, U"dir/fil\u00e9");
    ASSERT_TRUE(e.ok) << l.name << ": " << e.message;
    EXPECT_EQ(bytes(e.value), l.wide ? std::string("d\0i\0r\0/\0f\0i\0l\0\xe9\0", 16)
                                     : std::string("dir/fil\xc3\xa9"))
        << l.name;
    // The pattern matches exactly the values equal to the literal's.
    Quoted p = quote(OsPathQuote::quotePat, l.record, U"dir/fil\u00e9");
    ASSERT_TRUE(p.ok) << l.name;
    EXPECT_TRUE(kiv::to_bool(rts::apply(p.value, SBS::from_bytes(bytes(e.value))))) << l.name;
    EXPECT_FALSE(kiv::to_bool(rts::apply(p.value, SBS::from_bytes("dir/file")))) << l.name;
  }
}

TEST(PathLiterals, Messages) {
  struct Case {
    Ref record;
    std::u32string text;
    std::string message;
  };
  const Case cases[] = {
      {System::OsPath::Internal::osp, U"", R"(filepath not valid: "")"},
      {System::OsPath::Posix::pstr, U"", R"(filepath not valid: "")"},
      {System::OsPath::Internal::osp, std::u32string(U"a\0b", 3),
       R"(filepath not valid: "a\NULb")"},
      {System::OsPath::Posix::pstr, std::u32string(1, 0), R"(filepath not valid: "\NUL")"},
      {System::OsPath::Windows::pstr, U"", R"(filepath not valid: "")"},
      {System::OsPath::Windows::pstr, U"con.txt", R"(filepath not valid: "con.txt")"},
      {System::OsPath::Windows::pstr, U"C:\\a*", R"(filepath not valid: "C:\\a*")"},
      {System::OsPath::Windows::pstr, U"\\\\", R"(filepath not valid: "\\\\")"},
      {System::OsPath::Windows::pstr, U"x\u00e9\U0001F600|",
       R"(filepath not valid: "x\233\55357\56832|")"},  // the units, as characters
  };
  for (const Case& c : cases) {
    for (auto quoter : {OsPathQuote::quoteExp, OsPathQuote::quotePat}) {
      Quoted q = quote(quoter, c.record, c.text);
      EXPECT_FALSE(q.ok);
      EXPECT_EQ(q.message, c.message);
    }
  }
  // POSIX rules: what Windows refuses is a valid POSIX literal, and the reverse.
  EXPECT_TRUE(quote(OsPathQuote::quoteExp, System::OsPath::Posix::pstr, U"con:*").ok);
  EXPECT_TRUE(quote(OsPathQuote::quoteExp, System::OsPath::Windows::pstr, U"C:\\").ok);
}

TEST(PathLiterals, EncodingFailsFirst) {
  // A lone surrogate has no UTF-8 or UTF-16 form: the encoder's text, before any validity test
  // (the empty remainder would be valid, the NUL would not).
  namespace Str = ::System::OsPath::Strings;
  namespace Enc = ::Kiv::Internal::IO::Encoding;
  std::u32string text = std::u32string(U"\xd800") + char32_t(0);
  for (const Literal& l : kLiterals) {
    Ref failure = rts::field(
        rts::eval(Str::posixEncodeWith(l.wide ? Enc::utf16le : Enc::utf8, kiv::make_string(text)))
            .obj(),
        0);
    Quoted q = quote(OsPathQuote::quoteExp, l.record, text);
    EXPECT_FALSE(q.ok) << l.name;
    EXPECT_EQ(q.message, kiv::to_string(Str::showEncodingException(failure))) << l.name;
    EXPECT_EQ(q.message.find("filepath"), std::string::npos) << l.name;
  }
}

TEST(PathLiterals, TypesAndDeclarationsAreRefused) {
  for (const Literal& l : kLiterals)
    for (const std::u32string& text : {std::u32string(U"a"), std::u32string(U"")}) {
      EXPECT_EQ(quote(OsPathQuote::quoteType, l.record, text).message,
                "illegal QuasiQuote (allowed as expression or pattern only, used as a type)");
      EXPECT_EQ(quote(OsPathQuote::quoteDec, l.record, text).message,
                "illegal QuasiQuote (allowed as expression or pattern only, used as a "
                "declaration)");
    }
}

// The C++ forms: a valid literal compiles to its path (an invalid one does not compile; see
// tests/compile/).
TEST(PathLiterals, CheckedByTheCompiler) {
  using System::OsPath::Internal::literals::operator""_osp;
  {
    using namespace System::OsPath::Posix::literals;
    EXPECT_EQ(bytes("/usr/lib"_pstr), "/usr/lib");
    EXPECT_EQ(bytes("caf\u00e9"_pstr), "caf\xc3\xa9");
  }
  EXPECT_EQ(bytes("a/b"_osp), "a/b");
  using namespace System::OsPath::Windows::literals;
  EXPECT_EQ(bytes(R"(C:\x)"_pstr), std::string("C\0:\0\\\0x\0", 8));
  EXPECT_EQ(bytes("\U0001F600"_pstr), std::string("\x3d\xd8\x00\xde", 4));
  EXPECT_TRUE(kiv::to_bool(System::OsPath::Windows::isAbsolute(R"(\\server\share)"_pstr)));
}

}  // namespace

// OS-native strings: conversions to and from characters, their failures, and the native facade.
#include "System/OsPath/Strings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Control/Monad/Catch.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/ShortByteString.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "System/OsPath.hpp"
#include "System/OsPath/Internal.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace SBS = ::Kiv::Internal::ShortByteString;
namespace Enc = ::Kiv::Internal::IO::Encoding;
namespace Str = ::System::OsPath::Strings;
namespace OP = ::System::OsPath;
namespace Catch = ::Control::Monad::Catch;
namespace Stack = ::Kiv::Internal::Stack;

// Copies the byte view into a std::string so that EXPECT_EQ compares whole contents, embedded NUL
// bytes included.
std::string bytes(Ref s) { return std::string(SBS::bytes_of(s)); }
// The value is forced with eval first, because a lazy result has no constructor number until it is
// evaluated.
bool is_just(Ref m) { return rts::con_number(rts::eval(m)) == ::Kiv::Internal::Base::Just_con; }
// Precondition: the value is a Just, whose payload is field 0 of the evaluated constructor.
Ref from_just(Ref m) { return rts::field(rts::eval(m).obj(), 0); }

TEST(OsStrings, BytesThatAreNotUtf8SurviveDecodeFSAndEncodeFS) {
  // The inputs are invalid lead bytes, an encoded surrogate (ED A0 80), a cut-off two-byte
  // sequence, an embedded NUL and the empty string. The NUL case is built with an explicit length
  // of 3, because the plain literal would stop at the NUL.
  for (const std::string& b :
       std::vector<std::string>{"\xff\xfe/a\x80", "caf\xc3\xa9/\xed\xa0\x80", "\xc3",
                                std::string("a\0b", 3), std::string()}) {
    Ref s = OP::decodeFS(SBS::from_bytes(b), rts::World{});
    EXPECT_EQ(bytes(OP::encodeFS(s, rts::World{})), b);
  }
}

TEST(OsStrings, EncodeFSThenDecodeFSGivesTheStringBack) {
  // Cases are empty, accented Latin with CJK, a code point above 0xFFFF, and the lone low
  // surrogate U+DC80, which encodeFS accepts.
  for (std::u32string s : {U"", U"h\u00e9llo/\u65e5\u672c", U"\U0001F600", U"a\xdc80"}) {
    Ref p = OP::encodeFS(kiv::make_string(s), rts::World{});
    EXPECT_EQ(kiv::to_u32string(OP::decodeFS(p, rts::World{})), s);
  }
  // A surrogate outside the round-trip range has no file-system encoding.
  EXPECT_THROW(OP::encodeFS(kiv::make_string(U"a\xd800"), rts::World{}), rts::LangException);
}

// Failures come back in the shape of each conversion.
TEST(OsStrings, UtfConversionsReportFailuresThroughTheirRecord) {
  // MonadThrow_Maybe turns a failed conversion into Nothing instead of an exception.
  Ref ok = OP::Internal::encodeUtf(Catch::MonadThrow_Maybe, kiv::make_string(U"h\u00e9"));
  ASSERT_TRUE(is_just(ok));
  EXPECT_EQ(bytes(from_just(ok)), "h\xc3\xa9");
  // U+DC80 survives encodeFS but not strict UTF-8, so encodeUtf gives Nothing here.
  EXPECT_FALSE(
      is_just(OP::Internal::encodeUtf(Catch::MonadThrow_Maybe, kiv::make_string(U"a\xdc80"))));
  // 0xFF never occurs in UTF-8, so decoding stops at it.
  EXPECT_FALSE(is_just(OP::Internal::decodeUtf(Catch::MonadThrow_Maybe, SBS::from_bytes("a\xff"))));
  Ref text = OP::Internal::decodeUtf(Catch::MonadThrow_Maybe, SBS::from_bytes("h\xc3\xa9"));
  EXPECT_EQ(kiv::to_u32string(from_just(text)), U"h\u00e9");

  // Through Either SomeException the failure is the value, whose text says what and where.
  Ref left = rts::eval(OP::Internal::encodeUtf(Catch::MonadThrow_Either_SomeException,
                                               kiv::make_string(U"ab\xd800")));
  // A failure comes back as constructor 0, the Left of the Either, rather than being thrown.
  ASSERT_EQ(kiv::con_index(left), 0u);
  // The offset counts characters before the bad one: 'a' and 'b' come first, so U+D800 sits at
  // offset 2.
  Ref failure = rts::eval(Str::posixEncodeWith(Enc::utf8, kiv::make_string(U"ab\xd800")));
  EXPECT_EQ(kiv::to_string(Str::showEncodingException(rts::field(failure.obj(), 0))),
            "cannot encode character U+D800 with UTF-8 at offset 2");
  // 0xC3 begins a two-byte sequence, but '(' is not a continuation byte, so decoding fails at byte
  // offset 2.
  Ref bad = rts::eval(Str::posixDecodeWith(Enc::utf8, SBS::from_bytes("ok\xc3(")));
  ASSERT_EQ(kiv::con_index(bad), 0u);
  EXPECT_EQ(kiv::to_string(Str::showEncodingException(rts::field(bad.obj(), 0))),
            "cannot decode byte 0xC3 with UTF-8 at offset 2");
}

// The expected text "f, called at tests/Test/Caller:5:3 in kiv-test:Test.Caller" shows how these
// arguments appear in the rendered frame.
KIV_CALL_SITE(caller, "f", "kiv-test", "Test.Caller", "tests/Test/Caller", 5, 3, 5, 9);

// The raised error's text, call stack included.
std::string raised_text(Ref cs, Ref s) {
  try {
    // The result is lazy, so it must be forced inside the try for the error to surface here.
    rts::demand(OP::Internal::unsafeEncodeUtf(cs, s));
  } catch (const rts::LangException& e) {
    return e.what();
  }
  // This sentinel makes a missing raise fail the find checks below rather than pass silently.
  return "nothing raised";
}

TEST(OsStrings, UnsafeEncodeUtfRaisesWithItsCallSiteOnTheCallersStack) {
  // With valid input the call stack is never consulted, so an empty one is enough.
  EXPECT_EQ(bytes(OP::Internal::unsafeEncodeUtf(Stack::emptyCallStack, kiv::make_string("a/b"))),
            "a/b");
  Ref bad = kiv::make_string(U"\xdc80");
  std::string pushed = raised_text(caller_stack, bad);
  EXPECT_NE(pushed.find("cannot encode character U+DC80 with UTF-8 at offset 0"), std::string::npos)
      << pushed;
  size_t site = pushed.find(
      "unsafeEncodeUtf, called at libraries/kiv-fsnames/System/OsPath/Internal:56:19 in "
      "kiv-fsnames:System.OsPath.Internal");
  size_t outer = pushed.find("f, called at tests/Test/Caller:5:3 in kiv-test:Test.Caller");
  EXPECT_NE(site, std::string::npos) << pushed;
  EXPECT_NE(outer, std::string::npos) << pushed;
  // The site frame comes before the caller's frame, so unsafeEncodeUtf pushed its own site onto
  // the stack it was given.
  EXPECT_LT(site, outer) << pushed;
  // A frozen stack takes no pushes, so only the caller's frame is left.
  std::string frozen = raised_text(Stack::freezeCallStack(caller_stack), bad);
  EXPECT_EQ(frozen.find("unsafeEncodeUtf"), std::string::npos) << frozen;
  EXPECT_NE(frozen.find("f, called at tests/Test/Caller"), std::string::npos) << frozen;
}

TEST(OsStrings, PackUnpackAndFromBytes) {
  // Holds 'a', a NUL and 0xFF: one ASCII byte, one zero byte and one byte that is not UTF-8.
  Ref p = SBS::from_bytes(std::string("a\0\xff", 3));
  EXPECT_EQ(bytes(OP::Internal::pack(OP::Internal::unpack(p))), std::string("a\0\xff", 3));
  // unpack yields one element per byte.
  EXPECT_EQ(kiv::to_vector(OP::Internal::unpack(p)).size(), 3u);
  EXPECT_EQ(kiv::to_vector(OP::Internal::unpack(SBS::empty)).size(), 0u);
  Ref b = SBS::from_bytes("xyz");
  // Pointer equality shows that fromBytes hands back the very object it was given.
  EXPECT_EQ(from_just(OP::Internal::fromBytes(Catch::MonadThrow_Maybe, b)).obj(),
            rts::eval(b).obj());
  // A string of 16-bit units needs an even number of bytes.
  EXPECT_FALSE(is_just(Str::windowsFromBytes(Catch::MonadThrow_Maybe, b)));
  // Two bytes make exactly one 16-bit unit, so the check passes.
  EXPECT_TRUE(is_just(Str::windowsFromBytes(Catch::MonadThrow_Maybe, SBS::from_bytes("xy"))));
}

TEST(OsStrings, WindowsStringsHoldLittleEndianUnits) {
  Ref w = Str::windowsEncodeFS(kiv::make_string(U"a\u00e9\U0001F600"), rts::World{});
  // 'a' is 61 00 and é is E9 00. U+1F600 becomes the surrogate pair D83D DE00, with each unit
  // stored low byte first as 3D D8 00 DE.
  EXPECT_EQ(bytes(w), std::string("a\0\xe9\0\x3d\xd8\x00\xde", 8));
  EXPECT_EQ(kiv::to_u32string(Str::windowsDecodeFS(w, rts::World{})), U"a\u00e9\U0001F600");
  Ref utf = Str::windowsEncodeUtf(Catch::MonadThrow_Maybe, kiv::make_string("ab"));
  // Every ASCII character takes two bytes, its code followed by a zero.
  EXPECT_EQ(bytes(from_just(utf)), std::string("a\0b\0", 4));
}

// The facade's pairs are returned before the path is read.
TEST(OsStrings, NativeFacadePairsWaitForTheirHalves) {
  // Forcing this value throws a divide-by-zero exception.
  Ref raising = kiv::raising(kiv::StdException::divide_by_zero);
  for (auto split : {OP::splitFileName, OP::splitDrive, OP::splitExtension, OP::splitExtensions}) {
    Ref pair = split(raising);
    // split itself must not throw, so the pair is built without reading the path, and only forcing
    // a half raises.
    EXPECT_THROW(rts::demand(kiv::component(pair, 1)), rts::LangException);
  }
  Ref pair = OP::splitFileName(SBS::from_bytes("dir/file.txt"));
  // The directory half keeps its trailing separator.
  EXPECT_EQ(bytes(kiv::component(pair, 0)), "dir/");
  EXPECT_EQ(bytes(kiv::component(pair, 1)), "file.txt");
  EXPECT_EQ(bytes(OP::combine(SBS::from_bytes("a"), SBS::from_bytes("b"))), "a/b");
  Ref parts = OP::splitPath(SBS::from_bytes("//a/b/"));
  // A leading "//" stays a single component, and each component keeps its trailing separator.
  EXPECT_EQ(kiv::to_vector(parts, bytes), (std::vector<std::string>{"//", "a/", "b/"}));
}

}  // namespace

// Info tables: reading and writing both layouts, the closure types and their header sizes,
// StgInfoTable's instances, and the splitting of constructor descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "Kiv/Exts/Heap/InfoTableProf.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Generics.hpp"
#include "Kiv/Internal/Types.hpp"
#include "support.hpp"

namespace {

using namespace support;
namespace KB = Kiv::Internal::Base;
namespace KT = Kiv::Types;
namespace ClosureTypes = Kiv::Exts::Heap::ClosureTypes;
namespace KI = Kiv::Internal::Types;
namespace Utils = Kiv::Exts::Heap::Utils;

// Wraps a raw address as a Ptr value, so the library's readers and writers can work on local test
// buffers.
Ref ptr(const void* p) { return KI::Ptr(static_cast<rts::Addr>(p)); }

TEST(InfoTable, ReadingTakesTheFourFieldsOfEitherLayoutAndConvertsTheTypeWhenDemanded) {
  struct Case {
    bool profiling;
    uint32_t type;
    bool converts;
  } cases[] = {{false, 65, true}, {false, 66, false}, {true, 3, true}, {true, 66, false}};
  for (const Case& c : cases) {
    // The profiling layout puts 16 bytes (four uint32s) before the four fields. In the plain
    // layout those sentinel values are simply overwritten.
    uint32_t memory[8] = {0xdead, 0xbeef, 0xfeed, 0xface};  // two profiling words in front
    uint32_t* fields = memory + (c.profiling ? 4 : 0);
    // srtlen is all ones to show the field is read back as an unsigned 32-bit value.
    fields[0] = 1, fields[1] = 2, fields[2] = c.type, fields[3] = 0xffffffff;
    // Both readers are given the start of the record; the profiling reader reaches the fields past
    // its 16-byte prefix.
    Ref itbl =
        rts::eval(c.profiling ? Kiv::Exts::Heap::InfoTableProf::peekItbl(ptr(memory), World{})
                              : Kiv::Exts::Heap::InfoTable::peekItbl(ptr(memory), World{}));
    EXPECT_EQ(number<uint32_t>(InfoTableTypes::ptrs(itbl)), 1u);
    EXPECT_EQ(number<uint32_t>(InfoTableTypes::nptrs(itbl)), 2u);
    EXPECT_EQ(number<uint32_t>(InfoTableTypes::srtlen(itbl)), 0xffffffffu);
    // Reading fills entry and code with Nothing whatever lies in memory.
    EXPECT_EQ(con(InfoTableTypes::entry(itbl)), KB::Nothing_con);
    EXPECT_EQ(con(InfoTableTypes::code(itbl)), KB::Nothing_con);
    // Evaluating the record itself already succeeded, even for type 66. Only demanding tipe
    // converts the number, and the valid range is 0 to 65.
    std::string failure = raised([&] { (void)tipe(itbl); });
    if (c.converts) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(tipe(itbl), c.type);
    } else {
      EXPECT_EQ(failure, "toEnum{ClosureType}: tag (66) is outside of enumeration's range (0,65)");
    }
  }
}

TEST(InfoTable, WritingWritesTheFieldsAndTheCodeAndNothingMore) {
  // Left holds code as bytes and Right holds it as 32-bit words; both are wrapped in Just.
  auto code_bytes = KB::Just(KB::Left(kiv::make_list({KI::W8_h(0xab), KI::W8_h(0xcd)})));
  auto code_words =
      KB::Just(KB::Right(kiv::make_list({KI::W32_h(1), KI::W32_h(2), KI::W32_h(0x11223344)})));
  struct Case {
    bool profiling;
    Ref code;
    // Four 32-bit fields make 16 bytes. Two code bytes give 18 and three code words give 28. The
    // profiling layout adds its 16-byte prefix, giving 32 and 44.
    size_t written;  // bytes from the start of the record
  } cases[] = {{false, KB::Nothing, 16},
               {false, code_words, 28},
               {false, code_bytes, 18},
               {true, KB::Nothing, 32},
               {true, code_words, 44}};
  for (const Case& c : cases) {
    Ref itbl = InfoTableTypes::StgInfoTable(KB::Nothing, KI::W32_h(4), KI::W32_h(5),
                                            ClosureTypes::THUNK_SELECTOR, KI::W32_h(6), c.code);
    // Filled with 0x77 so that any byte the writer leaves untouched can be recognised afterwards.
    uint8_t memory[64];
    std::memset(memory, 0x77, sizeof memory);
    if (c.profiling) {
      Kiv::Exts::Heap::InfoTableProf::pokeItbl(ptr(memory), itbl, World{});
    } else {
      Kiv::Exts::Heap::InfoTable::pokeItbl(ptr(memory), itbl, World{});
    }
    size_t at = c.profiling ? 16 : 0;
    uint32_t fields[4];
    std::memcpy(fields, memory + at, sizeof fields);
    EXPECT_EQ(fields[0], 4u);
    EXPECT_EQ(fields[1], 5u);
    EXPECT_EQ(fields[2], uint32_t(rts::THUNK_SELECTOR));
    EXPECT_EQ(fields[3], 6u);
    // The byte at written - 1 must have changed, which shows the writer reaches the expected end.
    EXPECT_EQ(memory[c.written - 1 + 0] == 0x77, false) << "the last byte written";
    // Every byte from written onwards must still be 0x77, so the writer went no further.
    for (size_t k = c.written; k < sizeof memory; k++) EXPECT_EQ(memory[k], 0x77) << k;
    if (c.profiling) {
      // The profiling writer starts after the prefix and leaves those 16 bytes untouched.
      for (size_t k = 0; k < 16; k++) EXPECT_EQ(memory[k], 0x77) << "the profiling words";
    }
    // Read back: the four fields, entry and code Nothing.
    Ref back =
        rts::eval(c.profiling ? Kiv::Exts::Heap::InfoTableProf::peekItbl(ptr(memory), World{})
                              : Kiv::Exts::Heap::InfoTable::peekItbl(ptr(memory), World{}));
    // Reading yields code Nothing even after code was written, so the written record is compared
    // against this code-less one.
    Ref plain =
        InfoTableTypes::StgInfoTable(KB::Nothing, KI::W32_h(4), KI::W32_h(5),
                                     ClosureTypes::THUNK_SELECTOR, KI::W32_h(6), KB::Nothing);
    EXPECT_TRUE(kiv::equal(InfoTableTypes::Eq_StgInfoTable, back, plain));
  }
  // A plain-layout record with code as bytes, which must land right after the 16 field bytes, at
  // 16 and 17.
  uint8_t bytes[20] = {};
  Kiv::Exts::Heap::InfoTable::pokeItbl(
      ptr(bytes),
      InfoTableTypes::StgInfoTable(KB::Nothing, KI::W32_h(0), KI::W32_h(0), ClosureTypes::TSO,
                                   KI::W32_h(0), code_bytes),
      World{});
  EXPECT_EQ(bytes[16], 0xab);
  EXPECT_EQ(bytes[17], 0xcd);
}

TEST(InfoTable, InstancesOfStgInfoTable) {
  Ref a = InfoTableTypes::StgInfoTable(
      KB::Nothing, KI::W32_h(1), KI::W32_h(0), ClosureTypes::CONSTR_1_0, KI::W32_h(2),
      KB::Just(KB::Left(kiv::make_list({KI::W8_h(1), KI::W8_h(2)}))));
  // Precedence 11 is above application, so the whole record text is wrapped in parentheses.
  EXPECT_EQ(show(InfoTableTypes::Show_StgInfoTable, a, 11),
            "(StgInfoTable {entry = Nothing, ptrs = 1, nptrs = 0, tipe = CONSTR_1_0, srtlen = 2, "
            "code = Just (Left [1,2])})");
  Ref b = InfoTableTypes::StgInfoTable(
      KB::Nothing, KI::W32_h(1), KI::W32_h(0), ClosureTypes::CONSTR, KI::W32_h(2),
      KB::Just(KB::Left(kiv::make_list({KI::W8_h(1), KI::W8_h(2)}))));
  // a and b differ only in tipe, which is compared by its constructor.
  EXPECT_FALSE(kiv::equal(InfoTableTypes::Eq_StgInfoTable, a, b)) << "tipe by constructor";
  EXPECT_TRUE(kiv::equal(InfoTableTypes::Eq_StgInfoTable, a, a));
  // The entry address 0x10 is shown as 0x followed by 16 zero-padded hex digits.
  Ref entry = InfoTableTypes::StgInfoTable(KB::Just(KI::FunPtr(reinterpret_cast<rts::Addr>(0x10))),
                                           KI::W32_h(1), KI::W32_h(0), ClosureTypes::CONSTR_1_0,
                                           KI::W32_h(2), KB::Nothing);
  EXPECT_EQ(show(InfoTableTypes::Show_StgInfoTable, entry),
            "StgInfoTable {entry = Just 0x0000000000000010, ptrs = 1, nptrs = 0, tipe = "
            "CONSTR_1_0, srtlen = 2, code = Nothing}");
  // ((entry, (ptrs, nptrs)), (tipe, (srtlen, code))) under the one constructor.
  Ref rep = rts::eval(
      rts::apply(Kiv::Internal::Generics::from(InfoTableTypes::Generic_StgInfoTable), entry));
  // Evaluates a generic-representation node and returns its field i; the lines below use it to
  // step through the wrappers.
  auto part = [](Ref r, unsigned i) { return rts::field(rts::eval(r).obj(), i); };
  // Strips the datatype and constructor wrappers, leaving the nested product of six fields.
  Ref product = part(part(rep, 0), 0);
  // Field 1 is the (tipe, (srtlen, code)) half; its field 0 is tipe's selector wrapper, and that
  // wrapper's field 0 holds the constant.
  Ref tipe_field = part(part(part(product, 1), 0), 0);
  EXPECT_EQ(con(part(tipe_field, 0)), ClosureTypes::CONSTR_1_0_con);
  // The path 0, 1, 1 reaches the nptrs selector inside (entry, (ptrs, nptrs)); its field 0 is the
  // constant holding the value.
  Ref nptrs_field = part(part(part(part(product, 0), 1), 1), 0);
  EXPECT_EQ(number<uint32_t>(part(nptrs_field, 0)), 0u);
}

TEST(ClosureTypes, NamesNumbersAndHeaderSizes) {
  struct Case {
    uint32_t number;
    const char* name;
    int64_t header;
  } cases[] = {{0, "INVALID_OBJECT", 1},
               {15, "THUNK", 2},
               {20, "THUNK_0_2", 2},
               {21, "THUNK_STATIC", 1},
               {22, "THUNK_SELECTOR", 2},
               {24, "AP", 2},
               {26, "AP_STACK", 2},
               {25, "PAP", 1},
               {52, "TSO", 1},
               {65, "N_CLOSURE_TYPES", 1}};
  for (const Case& c : cases) {
    Ref t = ClosureTypes::closure_type_of(c.number);
    EXPECT_EQ(show(ClosureTypes::Show_ClosureType, t), c.name);
    // Constructor numbers run one above the closure type numbers, so type 0 is constructor 1.
    EXPECT_EQ(con(t), c.number + 1);
    // Expected header sizes: 2 for THUNK, THUNK_0_2, THUNK_SELECTOR, AP and AP_STACK, and 1 for
    // the rest listed, including THUNK_STATIC and PAP.
    EXPECT_EQ(kiv::to_int(ClosureTypes::closureTypeHeaderSize(t)), c.header) << c.name;
  }
}

// A constructor's info record with its description behind it, as the library reads it.
struct Described {
  // The record is followed by the 16-byte entry and then the text, so 16 from the record's end
  // lands on text.
  int32_t offset = 16;  // from the record's end to the text
  uint32_t reserved = 0;
  uint8_t record[16] = {};
  uint8_t entry[16] = {};
  // 64 bytes hold the longest description in the table, terminator included, for strcpy.
  char text[64];
};

// The package is the text before the first colon, the module is the leading dotted words that
// start upper case, and the rest is the name. When the package is empty, no module word exists,
// the name would be empty, or there is no colon, package and module come back empty and the whole
// text is the name.
TEST(Utils, DescriptionsSplitIntoPackageModuleAndName) {
  struct Case {
    const char* text;
    const char* package;
    const char* module;
    const char* name;
  } cases[] = {
      {"main:Main.Foo", "main", "Main", "Foo"},
      {"pkg:Data.Map.Internal.Bin", "pkg", "Data.Map.Internal", "Bin"},
      {"pkg:X.:->.+", "pkg", "X", ":->.+"},
      {"kiv-base:Kiv.Internal.Base.:|", "kiv-base", "Kiv.Internal.Base", ":|"},
      {"p:\xc7\x85x.Y", "p", "\xc7\x85x", "Y"},  // a title-case letter starts a module word
      {"p:\xc3\x84.\xc3\xa9", "p", "\xc3\x84", "\xc3\xa9"},
      {":Foo", "", "", ":Foo"},
      {"pkg:foo", "", "", "pkg:foo"},
      {"pkg:A.B.", "", "", "pkg:A.B."},
      {"NoColon.At.All", "", "", "NoColon.At.All"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Described d;
    std::strcpy(d.text, c.text);
    // The description is reached from the record's address, through the offset stored in front of
    // it.
    Ref triple = Utils::dataConNames(ptr(d.record), World{});
    auto [p, m, n] = kiv::components<3>(triple);
    EXPECT_EQ(kiv::to_string(p), c.package);
    EXPECT_EQ(kiv::to_string(m), c.module);
    EXPECT_EQ(kiv::to_string(n), c.name);
  }
}

// Module words are pushed onto the front of the accumulator, so the result lists the newest first
// with "Acc" last. Collection stops at a word that is not upper case, or at a final word with no
// dot after it. "A.B." takes both words and leaves an empty rest.
TEST(Utils, ParseModOccTakesModuleWordsWhileTheyStartUpperCase) {
  struct Case {
    const char* text;
    std::vector<std::string> words;  // newest first
    const char* rest;
  } cases[] = {
      {"Data.Map.Bin", {"Map", "Data"}, "Bin"},
      {"X.:->.+", {"X"}, ":->.+"},
      {"Foo.bar.Baz", {"Foo"}, "bar.Baz"},
      {"Foo", {}, "Foo"},
      {"foo.Bar", {}, "foo.Bar"},
      {"A.B.", {"B", "A"}, ""},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Ref result =
        Utils::parseModOcc(kiv::make_list({kiv::make_string("Acc")}), kiv::make_string(c.text));
    auto [words, rest] = kiv::components<2>(result);
    std::vector<std::string> got = kiv::to_vector(words, [](Ref w) { return kiv::to_string(w); });
    std::vector<std::string> expected = c.words;
    expected.push_back("Acc");
    EXPECT_EQ(got, expected);
    EXPECT_EQ(kiv::to_string(rest), c.rest);
  }
}

}  // namespace

// Tags and constructor numbers, static objects, descriptions, narrow raw fields.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.hpp"

namespace {

using rts::Ref;

// A type of nine constructors, the first and last without fields.
#define NINE(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8)
#define NINE_INFO(i) \
  constinit const auto c##i##_info = rts::con_info("kiv-rts-tests:Test.C" #i, i, 0, 1);
NINE(NINE_INFO)
constinit const auto first_info = rts::con_info("kiv-rts-tests:Test.First", 0, 0, 0);
constinit const rts::StaticObj<0> first_closure{&first_info.info};
constinit const Ref first = RTS_TAGGED(first_closure, 1);

const rts::Info* const nine[] = {&c0_info.info, &c1_info.info, &c2_info.info,
                                 &c3_info.info, &c4_info.info, &c5_info.info,
                                 &c6_info.info, &c7_info.info, &c8_info.info};

TEST(Object, TagsCapAtSevenAndTheNumberComesFromTheInfoTable) {
  for (unsigned i = 0; i < 9; i++) {
    // Built untagged, as a suspended reference would look, and tagged by evaluation.
    Ref built = rts::construct(nine[i], 0, int64_t(i));
    Ref r = rts::eval(built);
    EXPECT_EQ(r.tag(), i < 6 ? i + 1 : 7) << i;
    EXPECT_EQ(rts::con_number(r), i + 1) << i;
    EXPECT_EQ(r.obj(), built.obj());
  }
}

TEST(Object, InfoTablesAreLaidOutForTheInspector) {
  const rts::Info* i = &c8_info.info;
  const char* base = reinterpret_cast<const char*>(i);
  uint32_t fields[4];
  std::memcpy(fields, base - 16, sizeof fields);
  EXPECT_EQ(fields[0], 0u);               // pointers
  EXPECT_EQ(fields[1], 1u);               // non-pointers
  EXPECT_EQ(fields[2], rts::CONSTR_0_1);  // closure type
  EXPECT_EQ(fields[3], 8u);               // constructor number from 0
  // The description offset lies below the record, and below its two profiling words there.
  int32_t offset;
  std::memcpy(&offset, base - (rts::kProfWords == 0 ? 24 : 40), sizeof offset);
  EXPECT_STREQ(base + offset, "kiv-rts-tests:Test.C8");
  EXPECT_EQ(first_info.std.type, rts::CONSTR_NOCAF);
}

TEST(Object, StaticObjectsAreTheVeryObjectsEveryUseGives) {
  EXPECT_EQ(rts::eval(first), first);
  EXPECT_EQ(rts::eval(Ref{first.bits & ~rts::kTagMask}), first);
  EXPECT_EQ(first.obj(), reinterpret_cast<const rts::Obj*>(&first_closure));
}

constinit const auto narrow_info = rts::con_info("kiv-rts-tests:Test.Narrow", 0, 0, 1);

TEST(Object, NarrowFieldsReadOnlyTheirOwnLowBytes) {
  Ref r = rts::construct(&narrow_info.info, 1, int64_t{0x7766554433221180});
  EXPECT_EQ(rts::narrow_field<int8_t>(r.obj(), 0), int8_t(-128));
  EXPECT_EQ(rts::narrow_field<uint16_t>(r.obj(), 0), 0x1180);
  EXPECT_EQ(rts::narrow_field<int32_t>(r.obj(), 0), 0x33221180);
  rts::init_narrow(r.obj(), 0, uint8_t{0x01});
  EXPECT_EQ(rts::raw_field(r.obj(), 0), 0x7766554433221101u);  // the rest of the slot untouched
}

Ref mixed_thunk(Ref a, int64_t b) { return fixtures::box(fixtures::unbox(a) + b); }
Ref mixed_fun(Ref a, int64_t b, Ref x) {
  return fixtures::box(fixtures::unbox(a) + b + fixtures::unbox(x));
}

TEST(Object, InfoTablesOfFixedSizeObjectsCountEveryWordOfTheObject) {
  // What the inspector computes from the standard record (header, then ptrs + nptrs words) must
  // be the object's real size, or it reads past the object or misses its last fields.
  struct Case {
    const char* what;
    Ref object;
    size_t words;
  } cases[] = {
      {"thread object", Ref{reinterpret_cast<rts::Word>(rts::current_thread())},
       sizeof(rts::ThreadObj) / sizeof(rts::Word)},
      {"constructor", fixtures::cons(fixtures::box(1), fixtures::nil), rts::kProfWords + 3},
      {"thunk", rts::thunk<mixed_thunk>(fixtures::box(1), int64_t{2}), rts::kProfWords + 4},
      {"closure", rts::closure<mixed_fun>(fixtures::box(1), int64_t{2}), rts::kProfWords + 3},
      {"selector thunk", rts::selector(0, fixtures::box(1)), rts::kProfWords + 3},
  };
  for (const Case& c : cases) {
    const rts::Info* i = c.object.obj()->info_relaxed();
    EXPECT_EQ(rts::header_words(i->type()) + i->std().ptrs + i->std().nptrs, c.words) << c.what;
  }
  EXPECT_EQ(rts::current_thread()->info.load()->std().ptrs, rts::kThreadPointers);
}

}  // namespace

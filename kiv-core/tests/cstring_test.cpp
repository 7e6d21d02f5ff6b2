// String-literal decoders: laziness at a page edge, UTF-8 arithmetic, cut sequences, shared tails.
#include "Kiv/CString.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Kiv::CString;
using rts::Addr;
using rts::Ref;
using Octets = std::vector<uint8_t>;
using Codes = std::vector<int64_t>;

Ref cons_f() { return Kiv::Types::op_colon_closure; }
Ref first_of(Ref a, Ref) { return a; }
Ref never_called(Ref, Ref) {
  ADD_FAILURE() << "the folding function was called";
  return Kiv::Types::Nil;
}
Ref one_char_list(int64_t c) {
  return Kiv::Types::op_colon(Kiv::Types::C_h(uint64_t(c)), Kiv::Types::Nil);
}

int64_t code_of(Ref box) { return int64_t(rts::raw_field(rts::eval(box).obj(), 0)); }
Ref head_of(Ref cell) { return rts::field(cell.obj(), 0); }
Ref tail_of(Ref cell) { return rts::field(cell.obj(), 1); }

// The code points of a whole list, walked in a loop; `end` receives the object the list ends in.
Codes codes(Ref list, Ref* end = nullptr) {
  Codes out;
  for (list = rts::eval(list); list.tag() == Kiv::Types::op_colon_con;
       list = rts::eval(tail_of(list)))
    out.push_back(code_of(head_of(list)));
  if (end) *end = list;
  return out;
}

/*
 * Two pages, the second inaccessible: a literal copied so that its last byte is the last readable
 * one faults as soon as anything reads past it.
 */
class GuardPage {
 public:
  GuardPage() : page_(size_t(sysconf(_SC_PAGESIZE))) {
    void* m = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<uint8_t*>(m);
    if (mprotect(base_ + page_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
  }
  ~GuardPage() { munmap(base_, 2 * page_); }
  GuardPage(const GuardPage&) = delete;
  GuardPage& operator=(const GuardPage&) = delete;

  Addr at_end(const Octets& bytes) {
    uint8_t* p = base_ + page_ - bytes.size();
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
  }

 private:
  size_t page_;
  uint8_t* base_;
};

/*
 * The six lazy decoders seen alike: each gives a list (the appending forms end in `tail`, the
 * folding forms fold with `:` over `tail`).
 */
struct LazyForm {
  const char* name;
  bool utf8;
  std::function<Ref(Addr, Ref tail)> decode;
};
const LazyForm kLazyForms[] = {
    {"unpackCString#", false, [](Addr a, Ref) { return unpackCString_h(a); }},
    {"unpackAppendCString#", false, [](Addr a, Ref t) { return unpackAppendCString_h(a, t); }},
    {"unpackFoldrCString#", false,
     [](Addr a, Ref t) { return unpackFoldrCString_h(a, cons_f(), t); }},
    {"unpackCStringUtf8#", true, [](Addr a, Ref) { return unpackCStringUtf8_h(a); }},
    {"unpackAppendCStringUtf8#", true,
     [](Addr a, Ref t) { return unpackAppendCStringUtf8_h(a, t); }},
    {"unpackFoldrCStringUtf8#", true,
     [](Addr a, Ref t) { return unpackFoldrCStringUtf8_h(a, cons_f(), t); }},
};
bool ends_in_tail(const LazyForm& f) {
  return std::strstr(f.name, "Append") || std::strstr(f.name, "Foldr");
}

TEST(CString, EmptyLiteralGivesTheSharedEndTheTailOrTheInitialValue) {
  Addr empty = Addr("");
  EXPECT_EQ(unpackCString_h(empty), Kiv::Types::Nil);
  EXPECT_EQ(unpackCStringUtf8_h(empty), Kiv::Types::Nil);

  Ref evaluated_tail = one_char_list('z');
  EXPECT_EQ(unpackAppendCString_h(empty, evaluated_tail), evaluated_tail);
  EXPECT_EQ(unpackAppendCStringUtf8_h(empty, evaluated_tail), evaluated_tail);

  // A suspended tail (or initial value) is evaluated and its own value comes back.
  Ref suspended = rts::thunk<one_char_list>(int64_t{'z'});
  Ref got = unpackAppendCString_h(empty, suspended);
  EXPECT_TRUE(got.evaluated());
  EXPECT_EQ(got, rts::eval(suspended));

  Ref z = rts::thunk<one_char_list>(int64_t{'y'});
  Ref folded = unpackFoldrCString_h(empty, rts::fun<never_called>(), z);
  EXPECT_TRUE(folded.evaluated());
  EXPECT_EQ(folded, rts::eval(z));
  EXPECT_EQ(unpackFoldrCStringUtf8_h(empty, rts::fun<never_called>(), z), rts::eval(z));
}

TEST(CString, ByteDecodersGiveOneFreshBoxPerByte) {
  Addr lit = Addr("\xE9\x01\xFF\xE9");
  EXPECT_EQ(codes(unpackCString_h(lit)), (Codes{0xE9, 0x01, 0xFF, 0xE9}));
  Ref first = rts::eval(unpackCString_h(lit));
  Ref fourth = rts::eval(tail_of(rts::eval(tail_of(rts::eval(tail_of(first))))));
  EXPECT_NE(head_of(first), head_of(fourth));  // no shared table of character boxes
  EXPECT_TRUE(head_of(first).evaluated());
}

// Every lazy decoder reads a literal whose terminator is the last readable byte to its end.
TEST(CString, LiteralEndingAtAPageEdgeDecodesWithoutReadingPastIt) {
  GuardPage page;
  Ref tail = one_char_list('!');
  for (const LazyForm& f : kLazyForms) {
    SCOPED_TRACE(f.name);
    Addr lit = page.at_end({'k', 'i', 'v', 0});
    Ref end;
    Codes want{'k', 'i', 'v'};
    if (ends_in_tail(f)) want.push_back('!');
    EXPECT_EQ(codes(f.decode(lit, tail), &end), want);
    EXPECT_EQ(end, Kiv::Types::Nil);
  }
}

// Demanding the first character reads its own bytes and nothing more: here the literal has no
// terminator at all, and the byte after the first character is on the inaccessible page.
TEST(CString, FirstCharacterReadsOneSequenceAndAllocatesOneCell) {
  GuardPage page;
  struct Case {
    bool utf8;
    Octets bytes;
    int64_t code;
  } cases[] = {{false, {'x'}, 'x'}, {true, {'x'}, 'x'}, {true, {0xF0, 0x9F, 0x98, 0x80}, 0x1F600}};
  // A cell, its character box and the suspended rest: [info head tail] [info code] [info aux pos].
  const int64_t one_cell = 8 * (3 + 2 + 3 + 3 * rts::kProfWords);
  for (const Case& c : cases) {
    Addr lit = page.at_end(c.bytes);
    for (const LazyForm& f : kLazyForms) {
      if (f.utf8 != c.utf8) continue;
      SCOPED_TRACE(f.name);
      Ref list = rts::eval(f.decode(lit, Kiv::Types::Nil));
      ASSERT_EQ(list.tag(), 2u);
      EXPECT_EQ(code_of(head_of(list)), c.code);
    }
    int64_t before = rts::allocation_counter();
    Ref list = c.utf8 ? unpackCStringUtf8_h(lit) : unpackCString_h(lit);
    EXPECT_EQ(before - rts::allocation_counter(), one_cell);
    EXPECT_EQ(code_of(head_of(list)), c.code);
  }
}

TEST(CString, FoldIgnoringTheRestStopsAfterOneCharacter) {
  GuardPage page;
  Addr byte = page.at_end({'q'});
  EXPECT_EQ(code_of(unpackFoldrCString_h(byte, rts::fun<first_of>(), Kiv::Types::Nil)), 'q');
  Addr seq = page.at_end({0xE2, 0x82, 0xAC});
  EXPECT_EQ(code_of(unpackFoldrCStringUtf8_h(seq, rts::fun<first_of>(), Kiv::Types::Nil)), 0x20AC);
}

TEST(CString, Utf8DecodesByTheLeadByteWithoutValidating) {
  struct Case {
    const char* what;
    Octets bytes;
    Codes want;
  } cases[] = {
      {"two bytes", {0xC3, 0xA9}, {0xE9}},
      {"three bytes", {0xE2, 0x82, 0xAC}, {0x20AC}},
      {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, {0x1F600}},
      {"overlong zero, then more", {0xC0, 0x80, 'x'}, {0, 'x'}},
      {"mixed with ASCII", {'a', 0xC3, 0xA9, 'b', 0x7F}, {'a', 0xE9, 'b', 0x7F}},
      {"0xE9 is a three-byte lead", {0xE9, 0x80, 0x80}, {0x9000}},
      {"surrogate", {0xED, 0xA0, 0x80}, {0xD800}},
      {"continuation bits unchecked", {0xC3, 0x28}, {(3 << 6) + (0x28 - 0x80)}},
      {"continuation byte as lead", {0x80, 0x80}, {-4096}},
      {"0xF8 as four-byte lead", {0xF8, 0x80, 0x80, 0x80}, {0x200000}},
      {"largest four-byte value", {0xFF, 0xBF, 0xBF, 0xBF}, {0x3FFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Octets lit = c.bytes;
    lit.push_back(0);
    EXPECT_EQ(codes(unpackCStringUtf8_h(lit.data())), c.want);
  }
}

// A 0 inside a sequence is the end of the text: the cut sequence gives no character, and with the 0
// as the last readable byte any read past it would fault.
TEST(CString, Utf8SequenceCutByTheTerminatorEndsTheText) {
  GuardPage page;
  struct Case {
    Octets bytes;
    Codes want;
  } cases[] = {
      {{0xC3, 0}, {}},
      {{'a', 0xC3, 0}, {'a'}},
      {{'a', 0xE2, 0x82, 0}, {'a'}},
      {{0xE2, 0}, {}},
      {{0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0}, {0xE9}},
      {{0xF0, 0}, {}},
      {{0xFF, 0xBF, 0}, {}},
  };
  Ref tail = one_char_list('!');
  for (const Case& c : cases) {
    Addr lit = page.at_end(c.bytes);
    for (const LazyForm& f : kLazyForms) {
      if (!f.utf8) continue;
      SCOPED_TRACE(f.name);
      Codes want = c.want;
      if (ends_in_tail(f)) want.push_back('!');
      EXPECT_EQ(codes(f.decode(lit, tail)), want);
    }
  }
}

TEST(CString, NBytesIsEagerAndCountsZeroBytesAsCharacters) {
  GuardPage page;
  Addr bytes = page.at_end({0x61, 0x00, 0x62});  // no terminator: exactly three bytes are read
  Ref list = unpackNBytes_h(bytes, 3);
  Codes got;
  for (Ref l = list; l.tag() == Kiv::Types::op_colon_con;
       l = tail_of(l)) {  // built at once: nothing left to evaluate
    ASSERT_TRUE(tail_of(l).evaluated());
    got.push_back(code_of(head_of(l)));
  }
  EXPECT_EQ(got, (Codes{0x61, 0x00, 0x62}));
  for (int64_t n : {int64_t{0}, int64_t{-1}, INT64_MIN})
    EXPECT_EQ(unpackNBytes_h(bytes, n), Kiv::Types::Nil) << n;
}

TEST(CString, AppendingFormsEndInTheTailsOwnObject) {
  Ref tail = one_char_list('!');
  EXPECT_EQ(codes(unpackAppendCString_h(Addr("ab"), tail)), (Codes{'a', 'b', '!'}));
  Ref l = rts::eval(unpackAppendCString_h(Addr("ab"), tail));
  EXPECT_EQ(rts::eval(tail_of(rts::eval(tail_of(l)))), tail);
  l = rts::eval(unpackAppendCStringUtf8_h(Addr("\xC3\xA9"), tail));
  EXPECT_EQ(rts::eval(tail_of(l)), tail);
  // A suspended tail is shared too: the list ends in the tail's value, not a copy of it.
  Ref suspended = rts::thunk<one_char_list>(int64_t{'?'});
  l = rts::eval(unpackAppendCString_h(Addr("a"), suspended));
  EXPECT_EQ(rts::eval(tail_of(l)), rts::eval(suspended));
}

// A long literal walked with collections on the way: what the suspensions hold stays alive.
TEST(CString, LongLiteralSurvivesCollectionsWhileWalked) {
  std::string text(rts::gc_stress_size(200000, 20000), 'a');
  for (size_t i = 0; i < text.size(); i++) text[i] = char('a' + i % 26);
  Ref tail = one_char_list('!');
  rts::Root keep(tail);
  Ref l =
      rts::eval(unpackAppendCString_h(Addr(text.c_str()), rts::thunk<one_char_list>(int64_t{'!'})));
  size_t i = 0;
  for (; l.tag() == Kiv::Types::op_colon_con && i < text.size(); i++) {
    ASSERT_EQ(code_of(head_of(l)), text[i]) << i;
    if (i % 5000 == 0) rts::collect();
    l = rts::eval(tail_of(l));
  }
  EXPECT_EQ(i, text.size());
  EXPECT_EQ(codes(l), (Codes{'!'}));
}

// Walked in a function of its own (as a caller would), a long literal leaves nothing behind it
// alive: the walked cells are garbage at once, so the heap stays small however long the text.
// Every character costs some 80 bytes; a walk whose prefix stayed reachable would need them all.
[[gnu::noinline]] int64_t walk_codes(Ref l) {
  int64_t sum = 0;
  for (l = rts::eval(l); l.tag() == Kiv::Types::op_colon_con; l = rts::eval(tail_of(l)))
    sum += code_of(head_of(l));
  return sum;
}

TEST(CString, WalkedLiteralKeepsNoPrefixAlive) {
  const std::string text(size_t(6) << 20, 'k');
  const Addr lit = Addr(text.c_str());
  EXPECT_EQ(walk_codes(unpackCString_h(lit)), int64_t('k') * int64_t(text.size()));
  EXPECT_EQ(walk_codes(unpackCStringUtf8_h(lit)), int64_t('k') * int64_t(text.size()));
  EXPECT_LT(rts::heap_size(), size_t(160) << 20);
}

TEST(CString, FunctionValuesCallTheDecoders) {
  Addr lit = Addr("h\xC3\xA9");
  EXPECT_EQ(codes(rts::apply(unpackCString_h_closure, lit)), (Codes{'h', 0xC3, 0xA9}));
  EXPECT_EQ(codes(rts::apply(unpackCStringUtf8_h_closure, lit)), (Codes{'h', 0xE9}));
  Ref tail = one_char_list('!');
  EXPECT_EQ(codes(rts::apply(unpackAppendCString_h_closure, lit, tail)),
            (Codes{'h', 0xC3, 0xA9, '!'}));
  EXPECT_EQ(codes(rts::apply(unpackAppendCStringUtf8_h_closure, lit, tail)),
            (Codes{'h', 0xE9, '!'}));
  EXPECT_EQ(codes(rts::apply(unpackFoldrCString_h_closure, lit, cons_f(), tail)),
            (Codes{'h', 0xC3, 0xA9, '!'}));
  EXPECT_EQ(codes(rts::apply(unpackFoldrCStringUtf8_h_closure, lit, cons_f(), tail)),
            (Codes{'h', 0xE9, '!'}));
  EXPECT_EQ(codes(rts::apply(unpackNBytes_h_closure, lit, int64_t{2})), (Codes{'h', 0xC3}));
  EXPECT_EQ(rts::apply<int64_t>(cstringLength_h_closure, lit), 3);
}

TEST(CString, LengthCountsBytesBeforeTheFirstZero) {
  GuardPage page;
  EXPECT_EQ(cstringLength_h(Addr("")), 0);
  EXPECT_EQ(cstringLength_h(Addr("a\0b")), 1);
  EXPECT_EQ(cstringLength_h(page.at_end({0xC3, 0xA9, 'x', 0})), 3);
}

TEST(CString, BytesHasFourStaticConstructors) {
  const Ref want[] = {One, Two, Three, Four};
  for (unsigned i = 0; i < 4; i++) {
    EXPECT_EQ(Bytes_closure_tbl[i], want[i]);
    EXPECT_EQ(want[i].tag(), i + 1);
  }
}

}  // namespace

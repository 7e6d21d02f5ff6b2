// The debugging aid that finds the words of the stack, of the caller's registers and of static
// data referring into an object: each is found, placed in the frame or variable it lies in, and
// nothing else is reported.
#include "rts/referrers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "fixtures.hpp"

namespace {

using rts::Ref;
using rts::Referrer;

std::vector<Referrer> of_place(const std::vector<Referrer>& found, Referrer::Place place) {
  std::vector<Referrer> some;
  std::copy_if(found.begin(), found.end(), std::back_inserter(some),
               [&](const Referrer& r) { return r.place == place; });
  return some;
}

// A frame of a named function holding a word into the object in one of its slots, with the
// object referred to by an interior, tagged address; the frame below it (the one that asks) holds
// nothing.
[[gnu::noinline]] std::vector<Referrer> asked_below(Ref object) {
  std::vector<Referrer> found = rts::referrers(object);
  asm volatile("" ::: "memory");
  return found;
}
[[gnu::noinline]] std::vector<Referrer> holding_frame(Ref object) {
  volatile rts::Word slot = object.bits + 8;  // inside the object, past its header
  std::vector<Referrer> found = asked_below(fixtures::box(0));
  found = asked_below(object);
  asm volatile("" ::"r"(&slot) : "memory");
  return found;
}

TEST(Referrers, FindsAStackSlotInTheFrameOfItsFunction) {
  rts::Root object(fixtures::cons(fixtures::box(1), fixtures::nil));
  std::vector<Referrer> stack = of_place(holding_frame(object.get()), Referrer::Place::kStack);
  // The slot's word is the only one holding that interior address: it lies in holding_frame's
  // frame, one frame out from the frame that asked, below the frame's canonical address.
  auto slot = std::find_if(stack.begin(), stack.end(),
                           [&](const Referrer& r) { return r.value == object.get().bits + 8; });
  ASSERT_NE(slot, stack.end());
  EXPECT_NE(slot->symbol.find("holding_frame"), std::string::npos) << rts::describe(*slot);
  EXPECT_EQ(slot->depth, 1);
  EXPECT_LT(slot->offset, 0);
}

rts::Word static_word = 0;

TEST(Referrers, FindsAStaticVariableAndNothingForAnUnreferredObject) {
  Ref object = fixtures::box(7);
  static_word = object.bits;
  std::vector<Referrer> found = of_place(rts::referrers(object), Referrer::Place::kStatic);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].symbol.find("static_word"), std::string::npos) << found[0].symbol;
  EXPECT_EQ(found[0].address, &static_word);
  EXPECT_EQ(found[0].offset, 0);
  static_word = 0;
  EXPECT_TRUE(of_place(rts::referrers(object), Referrer::Place::kStatic).empty());
}

// A value kept in a callee-saved register across the call is reported as the caller's register.
TEST(Referrers, FindsACalleeSavedRegisterOfTheCaller) {
  Ref object = fixtures::box(3);
  std::vector<Referrer> found;
  register rts::Word held asm("r12") = object.bits;
  asm volatile("" : "+r"(held));
  found = rts::referrers(object);
  asm volatile("" ::"r"(held));
  auto reg = std::find_if(found.begin(), found.end(), [](const Referrer& r) {
    return r.place == Referrer::Place::kRegister && r.symbol == "r12";
  });
  ASSERT_NE(reg, found.end());
  EXPECT_EQ(reg->value, object.bits);
  EXPECT_NE(rts::describe(*reg).find("r12"), std::string::npos);
}

TEST(Referrers, PrintsOneLinePerWordAndTheFrames) {
  Ref object = fixtures::box(5);
  static_word = object.bits;
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  rts::print_referrers(object, out);
  std::fclose(out);
  std::string printed(text);
  std::free(text);
  static_word = 0;
  EXPECT_NE(printed.find("words referring to"), std::string::npos) << printed;
  EXPECT_NE(printed.find("static_word"), std::string::npos) << printed;
}

}  // namespace

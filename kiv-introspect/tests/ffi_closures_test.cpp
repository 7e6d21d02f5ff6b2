// The scalar fields of thread objects and stack chunks in both layouts, and the decoders of a
// thread's codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Kiv/Exts/Heap/FFIClosures.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Types.hpp"
#include "stack_support.hpp"

namespace {

using namespace stack_support;
using rts::World;
namespace Plain = Kiv::Exts::Heap::FFIClosures_ProfilingDisabled;
namespace Prof = Kiv::Exts::Heap::FFIClosures_ProfilingEnabled;
namespace Build = Kiv::Exts::Heap::FFIClosures;
namespace KI = Kiv::Internal::Types;
namespace KB = Kiv::Internal::Base;

std::string text(Ref record, Ref x) { return support::show(record, x); }
std::string what_next(uint16_t code) {
  return text(C::Show_WhatNext, Plain::parseWhatNext(KI::W16_h(code)));
}
std::string why_blocked(uint16_t code) {
  return text(C::Show_WhyBlocked, Plain::parseWhyBlocked(KI::W16_h(code)));
}
std::string flags(uint32_t word) {
  return support::show(Kiv::Internal::Show::Show_List(C::Show_TsoFlags),
                       Plain::parseTsoFlags(KI::W32_h(word)));
}

TEST(ThreadCodes, EachCodeAndFlagWordDecodes) {
  struct {
    uint16_t code;
    const char* text;
  } next[] = {{0, "WhatNextUnknownValue 0"},
              {1, "ThreadRunKiv"},
              {2, "ThreadInterpret"},
              {3, "ThreadKilled"},
              {4, "ThreadComplete"},
              {5, "WhatNextUnknownValue 5"},
              {65535, "WhatNextUnknownValue 65535"}};
  for (auto& c : next) EXPECT_EQ(what_next(c.code), c.text);
  const char* blocked[] = {"NotBlocked",
                           "BlockedOnMVar",
                           "BlockedOnBlackHole",
                           "BlockedOnRead",
                           "BlockedOnWrite",
                           "BlockedOnDelay",
                           "BlockedOnSTM",
                           "BlockedOnDoProc",
                           "WhyBlockedUnknownValue 8",
                           "WhyBlockedUnknownValue 9",
                           "BlockedOnCCall",
                           "BlockedOnCCall_Interruptible",
                           "BlockedOnMsgThrowTo",
                           "ThreadMigrating",
                           "BlockedOnMVarRead",
                           "WhyBlockedUnknownValue 15"};
  for (uint16_t code = 0; code < 16; code++) EXPECT_EQ(why_blocked(code), blocked[code]) << code;

  const std::string seven =
      "TsoLocked,TsoBlockx,TsoInterruptible,TsoStoppedOnBreakpoint,TsoMarked,TsoSqueezed,"
      "TsoAllocLimit";
  struct {
    uint32_t word;
    std::string text;
  } words[] = {{0, "[]"},
               {0x1, "[TsoFlagsUnknownValue 1]"},
               {0x3, "[TsoLocked,TsoFlagsUnknownValue 1]"},
               {0x82, "[TsoLocked,TsoSqueezed]"},
               {0x1FE, "[" + seven + ",TsoFlagsUnknownValue 32]"},
               {0xFFFFFFFF, "[" + seven + ",TsoFlagsUnknownValue 4294966817]"}};
  for (auto& c : words) EXPECT_EQ(flags(c.word), c.text) << c.word;

  // The rest of the list waits until it is demanded.
  Ref list = rts::eval(Plain::parseTsoFlags(KI::W32_h(0x1FE)));
  EXPECT_EQ(rts::field(list.obj(), 1).tag(), 0u);

  // isSet shares a bit either way round; unset toggles the mask's bits.
  EXPECT_TRUE(kiv::to_bool(Plain::isSet(KI::W32_h(0x6), KI::W32_h(0x4))));
  EXPECT_TRUE(kiv::to_bool(Plain::isSet(KI::W32_h(0x4), KI::W32_h(0x6))));
  EXPECT_FALSE(kiv::to_bool(Plain::isSet(KI::W32_h(0x8), KI::W32_h(0x6))));
  EXPECT_EQ(support::number<uint32_t>(Plain::unset(KI::W32_h(0x6), KI::W32_h(0x4))), 0x2u);
  EXPECT_EQ(support::number<uint32_t>(Plain::unset(KI::W32_h(0x4), KI::W32_h(0x6))), 0x2u);
  // The profiling module's decoders are the same.
  EXPECT_EQ(text(C::Show_WhyBlocked, Prof::parseWhyBlocked(KI::W16_h(14))), "BlockedOnMVarRead");
}

// The words of a thread object or stack chunk, written here at the offsets of one layout.
struct Words {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(200, 0);
  template <class V>
  void put(size_t offset, V v) {
    std::memcpy(bytes.data() + offset, &v, sizeof v);
  }
  Ref ptr() { return KI::Ptr(bytes.data()); }
};

Words thread_words(size_t shift) {
  Words w;
  w.put<uint16_t>(shift + 32, 3);
  w.put<uint32_t>(shift + 36, 0x84);
  w.put<uint16_t>(shift + 40, 14);
  w.put<uint64_t>(shift + 56, 0x1122334455667788);
  w.put<uint32_t>(shift + 64, 4);
  w.put<uint32_t>(shift + 68, 1);
  w.put<int64_t>(shift + 120, -5);
  w.put<uint32_t>(shift + 128, 9216);
  return w;
}

Ref explode(int64_t) { rts::raise_overflow(); }

TEST(ThreadFields, BothLayoutsReadTheirOffsetsWhenTheActionRuns) {
  for (size_t shift : {0, 16}) {
    SCOPED_TRACE(shift);
    Words w = thread_words(shift);
    // What the other layout would read is garbage: a what-next of 99 at byte 32 or 48.
    w.put<uint16_t>((shift ^ 16) + 32, 99);
    Ref never = rts::thunk<explode>(int64_t{0});
    Ref fields = shift == 0 ? Plain::peekTSOFields(never, w.ptr(), World{})
                            : Prof::peekTSOFields(never, w.ptr(), World{});
    EXPECT_TRUE(rts::is_thunk(never)) << "the first argument is never evaluated";
    // Changing the words afterwards changes nothing: the codes were copied.
    std::vector<uint8_t> saved = w.bytes;
    std::fill(w.bytes.begin(), w.bytes.end(), 0xff);
    auto field = [&](Ref (*plain)(Ref), Ref (*prof)(Ref)) {
      return shift == 0 ? plain(fields) : prof(fields);
    };
    EXPECT_EQ(text(C::Show_WhatNext, field(Plain::tso_what_next, Prof::tso_what_next)),
              "ThreadKilled");
    EXPECT_EQ(text(C::Show_WhyBlocked, field(Plain::tso_why_blocked, Prof::tso_why_blocked)),
              "BlockedOnMVarRead");
    EXPECT_EQ(support::show(Kiv::Internal::Show::Show_List(C::Show_TsoFlags),
                            field(Plain::tso_flags, Prof::tso_flags)),
              "[TsoBlockx,TsoSqueezed]");
    EXPECT_EQ(support::number<uint64_t>(field(Plain::tso_threadId, Prof::tso_threadId)),
              0x1122334455667788u);
    EXPECT_EQ(support::number<uint32_t>(field(Plain::tso_saved_errno, Prof::tso_saved_errno)), 4u);
    EXPECT_EQ(support::number<uint32_t>(field(Plain::tso_dirty, Prof::tso_dirty)), 1u);
    EXPECT_EQ(support::number<int64_t>(field(Plain::tso_alloc_limit, Prof::tso_alloc_limit)), -5);
    EXPECT_EQ(support::number<uint32_t>(field(Plain::tso_tot_stack_size, Prof::tso_tot_stack_size)),
              9216u);
    EXPECT_EQ(con(field(Plain::tso_prof, Prof::tso_prof)), KB::Nothing_con);

    Words s;
    s.put<uint32_t>(shift + 8, 8192);
    s.put<uint8_t>(shift + 12, 1);
    s.put<uint8_t>(shift + 13, 2);
    s.put<uint64_t>(shift + 16, 0xabcdef0);
    Ref stack = shift == 0 ? Plain::peekStackFields(s.ptr(), World{})
                           : Prof::peekStackFields(s.ptr(), World{});
    auto sfield = [&](Ref (*plain)(Ref), Ref (*prof)(Ref)) {
      return shift == 0 ? plain(stack) : prof(stack);
    };
    EXPECT_EQ(support::number<uint32_t>(sfield(Plain::stack_size, Prof::stack_size)), 8192u);
    EXPECT_EQ(support::number<uint8_t>(sfield(Plain::stack_dirty, Prof::stack_dirty)), 1u);
    EXPECT_EQ(support::number<uint8_t>(sfield(Plain::stack_marking, Prof::stack_marking)), 2u);
    EXPECT_EQ(support::number<uint64_t>(sfield(Plain::stack_sp, Prof::stack_sp)), 0xabcdef0u);
  }
}

TEST(ThreadFields, ThisBuildsLayoutIsTheRunTimeLayersOwn) {
  // Kiv.Exts.Heap.FFIClosures reads the layout this build has (the profiling one with
  // KIV_PROFILING).  The calling thread's object, masked uninterruptibly, and a chunk of its stack.
  auto* t = rts::current_thread();
  Ref fields{0};
  {
    rts::MaskGuard mask(rts::MaskState::MaskedUninterruptible);
    fields =
        Build::peekTSOFields(Kiv::Types::Nil, KI::Ptr(reinterpret_cast<rts::Addr>(t)), World{});
  }
  EXPECT_EQ(con(Build::tso_what_next(fields)), C::ThreadRunKiv_con);
  EXPECT_EQ(con(Build::tso_why_blocked(fields)), C::NotBlocked_con);
  EXPECT_EQ(
      support::show(Kiv::Internal::Show::Show_List(C::Show_TsoFlags), Build::tso_flags(fields)),
      "[TsoBlockx]");
  EXPECT_EQ(support::number<uint64_t>(Build::tso_threadId(fields)), t->id);
  EXPECT_EQ(support::number<uint32_t>(Build::tso_tot_stack_size(fields)), t->tot_stack_size);

  rts::Stack* s = rts::clone_stack(rts::ctx());
  Ref stack = Build::peekStackFields(KI::Ptr(reinterpret_cast<rts::Addr>(s)), World{});
  EXPECT_EQ(support::number<uint32_t>(Build::stack_size(stack)), s->stack_size);
  EXPECT_EQ(support::number<uint64_t>(Build::stack_sp(stack)), word_of(s->sp));
}

}  // namespace

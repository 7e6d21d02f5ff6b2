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
namespace FFIClosures_ProfilingDisabled = Kiv::Exts::Heap::FFIClosures_ProfilingDisabled;
namespace FFIClosures_ProfilingEnabled = Kiv::Exts::Heap::FFIClosures_ProfilingEnabled;
namespace FFIClosures = Kiv::Exts::Heap::FFIClosures;
namespace KI = Kiv::Internal::Types;
namespace KB = Kiv::Internal::Base;

// Renders x through the given Show record with support::show. Every decoder check in this file
// compares that rendered text, not the constructor number.
std::string text(Ref record, Ref x) { return support::show(record, x); }
// Boxes the code as a Word16 and decodes it with the non-profiling module's parseWhatNext. The
// table below expects codes 1 to 4 to get their own names. Any other code, such as 0, 5 or 65535,
// comes back as WhatNextUnknownValue carrying the code itself.
std::string what_next(uint16_t code) {
  return text(Closures::Show_WhatNext,
              FFIClosures_ProfilingDisabled::parseWhatNext(KI::W16_h(code)));
}
std::string why_blocked(uint16_t code) {
  return text(Closures::Show_WhyBlocked,
              FFIClosures_ProfilingDisabled::parseWhyBlocked(KI::W16_h(code)));
}
// parseTsoFlags yields a list, so it is shown with Show_List over Show_TsoFlags. Named flags come
// out in a fixed order, and any bits left over are gathered into one TsoFlagsUnknownValue at the
// end of the list.
std::string flags(uint32_t word) {
  return support::show(Kiv::Internal::Show::Show_List(Closures::Show_TsoFlags),
                       FFIClosures_ProfilingDisabled::parseTsoFlags(KI::W32_h(word)));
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
  // Indexed by the code itself, so the loop below can use the code as the array index. Codes 8, 9
  // and 15 have no name.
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
  // The bound of 16 matches the sixteen entries of blocked, so blocked[code] never reads past the
  // array.
  for (uint16_t code = 0; code < 16; code++) EXPECT_EQ(why_blocked(code), blocked[code]) << code;

  // The seven named flags in the order the decoder emits them. The 0x82 and 0x84 cases place
  // TsoLocked at 0x2, TsoBlockx at 0x4 and TsoSqueezed at 0x80. For 0x1FE, clearing the seven
  // named bits leaves 0x20, shown as unknown value 32. For 0xFFFFFFFF, 4294967295 minus the named
  // bits (478) leaves 4294966817.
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
  Ref list = rts::eval(FFIClosures_ProfilingDisabled::parseTsoFlags(KI::W32_h(0x1FE)));
  // Field 1 of the evaluated cons cell is its tail. A pointer tag of 0 there is what marks it as
  // not yet evaluated.
  EXPECT_EQ(rts::field(list.obj(), 1).tag(), 0u);

  // isSet shares a bit either way round; unset toggles the mask's bits.
  EXPECT_TRUE(kiv::to_bool(FFIClosures_ProfilingDisabled::isSet(KI::W32_h(0x6), KI::W32_h(0x4))));
  // isSet is true when the two words share any bit: 0x4 & 0x6 is 0x4, so the answer is the same
  // whichever argument comes first.
  EXPECT_TRUE(kiv::to_bool(FFIClosures_ProfilingDisabled::isSet(KI::W32_h(0x4), KI::W32_h(0x6))));
  // 0x8 & 0x6 is 0, so no bit is shared.
  EXPECT_FALSE(kiv::to_bool(FFIClosures_ProfilingDisabled::isSet(KI::W32_h(0x8), KI::W32_h(0x6))));
  // 0x6 with the bits of 0x4 toggled gives 0x2.
  EXPECT_EQ(support::number<uint32_t>(
                FFIClosures_ProfilingDisabled::unset(KI::W32_h(0x6), KI::W32_h(0x4))),
            0x2u);
  // 0x4 with the bits of 0x6 toggled also gives 0x2, so the result does not depend on argument
  // order here.
  EXPECT_EQ(support::number<uint32_t>(
                FFIClosures_ProfilingDisabled::unset(KI::W32_h(0x4), KI::W32_h(0x6))),
            0x2u);
  // The profiling module's decoders are the same.
  EXPECT_EQ(
      text(Closures::Show_WhyBlocked, FFIClosures_ProfilingEnabled::parseWhyBlocked(KI::W16_h(14))),
      "BlockedOnMVarRead");
}

// The words of a thread object or stack chunk, written here at the offsets of one layout.
struct Words {
  // 200 zeroed bytes cover the highest write, which is a four-byte field at 16 + 128. Every field
  // not written explicitly therefore reads as 0.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(200, 0);
  template <class V>
  void put(size_t offset, V v) {
    // memcpy writes v's bytes in host order at any offset, whatever the alignment of the buffer
    // position.
    std::memcpy(bytes.data() + offset, &v, sizeof v);
  }
  // The pointer is into the vector's storage, so the Words value must stay alive, and must not be
  // resized, while the address is read.
  Ref ptr() { return KI::Ptr(bytes.data()); }
};

// Writes the scalar fields at the non-profiling offsets plus shift. They are: what-next 3 at 32,
// flags 0x84 at 36, why-blocked 14 at 40, thread id at 56, saved errno 4 at 64, dirty 1 at 68,
// allocation limit -5 at 120, and total stack size 9216 at 128.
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

// Raises on evaluation, so a thunk built from it reveals any attempt to evaluate it.
Ref explode(int64_t) { rts::raise_overflow(); }

TEST(ThreadFields, BothLayoutsReadTheirOffsetsWhenTheActionRuns) {
  // Shift 0 is the non-profiling layout; shift 16 is the profiling layout, whose fields lie 16
  // bytes later.
  for (size_t shift : {0, 16}) {
    SCOPED_TRACE(shift);
    Words w = thread_words(shift);
    // What the other layout would read is garbage: a what-next of 99 at byte 32 or 48.
    w.put<uint16_t>((shift ^ 16) + 32, 99);
    Ref never = rts::thunk<explode>(int64_t{0});
    Ref fields = shift == 0 ? FFIClosures_ProfilingDisabled::peekTSOFields(never, w.ptr(), World{})
                            : FFIClosures_ProfilingEnabled::peekTSOFields(never, w.ptr(), World{});
    EXPECT_TRUE(rts::is_thunk(never)) << "the first argument is never evaluated";
    // Changing the words afterwards changes nothing: the codes were copied.
    std::vector<uint8_t> saved = w.bytes;
    // The buffer is overwritten with 0xff after the action has run. Any field read lazily from
    // memory would now decode to all-ones values and fail the checks below.
    std::fill(w.bytes.begin(), w.bytes.end(), 0xff);
    // Picks the accessor of the layout that matches shift, so that one list of checks serves both
    // readers.
    auto field = [&](Ref (*plain)(Ref), Ref (*prof)(Ref)) {
      return shift == 0 ? plain(fields) : prof(fields);
    };
    // Code 3 was written, which the code table names ThreadKilled.
    EXPECT_EQ(text(Closures::Show_WhatNext, field(FFIClosures_ProfilingDisabled::tso_what_next,
                                                  FFIClosures_ProfilingEnabled::tso_what_next)),
              "ThreadKilled");
    EXPECT_EQ(text(Closures::Show_WhyBlocked, field(FFIClosures_ProfilingDisabled::tso_why_blocked,
                                                    FFIClosures_ProfilingEnabled::tso_why_blocked)),
              "BlockedOnMVarRead");
    // 0x84 holds bits 0x4 and 0x80, which the decoder names TsoBlockx and TsoSqueezed.
    EXPECT_EQ(support::show(Kiv::Internal::Show::Show_List(Closures::Show_TsoFlags),
                            field(FFIClosures_ProfilingDisabled::tso_flags,
                                  FFIClosures_ProfilingEnabled::tso_flags)),
              "[TsoBlockx,TsoSqueezed]");
    EXPECT_EQ(support::number<uint64_t>(field(FFIClosures_ProfilingDisabled::tso_threadId,
                                              FFIClosures_ProfilingEnabled::tso_threadId)),
              0x1122334455667788u);
    EXPECT_EQ(support::number<uint32_t>(field(FFIClosures_ProfilingDisabled::tso_saved_errno,
                                              FFIClosures_ProfilingEnabled::tso_saved_errno)),
              4u);
    EXPECT_EQ(support::number<uint32_t>(field(FFIClosures_ProfilingDisabled::tso_dirty,
                                              FFIClosures_ProfilingEnabled::tso_dirty)),
              1u);
    // The allocation limit is read as a signed 64-bit value, so -5 comes back unchanged.
    EXPECT_EQ(support::number<int64_t>(field(FFIClosures_ProfilingDisabled::tso_alloc_limit,
                                             FFIClosures_ProfilingEnabled::tso_alloc_limit)),
              -5);
    EXPECT_EQ(support::number<uint32_t>(field(FFIClosures_ProfilingDisabled::tso_tot_stack_size,
                                              FFIClosures_ProfilingEnabled::tso_tot_stack_size)),
              9216u);
    // Expected to be Nothing in both layouts, even though the first argument is a thunk that would
    // raise if it were forced.
    EXPECT_EQ(
        con(field(FFIClosures_ProfilingDisabled::tso_prof, FFIClosures_ProfilingEnabled::tso_prof)),
        KB::Nothing_con);

    // A stack chunk in the same shifted scheme: size 8192 at 8, dirty 1 at 12, marking 2 at 13,
    // and sp at 16.
    Words s;
    s.put<uint32_t>(shift + 8, 8192);
    s.put<uint8_t>(shift + 12, 1);
    s.put<uint8_t>(shift + 13, 2);
    s.put<uint64_t>(shift + 16, 0xabcdef0);
    Ref stack = shift == 0 ? FFIClosures_ProfilingDisabled::peekStackFields(s.ptr(), World{})
                           : FFIClosures_ProfilingEnabled::peekStackFields(s.ptr(), World{});
    auto sfield = [&](Ref (*plain)(Ref), Ref (*prof)(Ref)) {
      return shift == 0 ? plain(stack) : prof(stack);
    };
    EXPECT_EQ(support::number<uint32_t>(sfield(FFIClosures_ProfilingDisabled::stack_size,
                                               FFIClosures_ProfilingEnabled::stack_size)),
              8192u);
    EXPECT_EQ(support::number<uint8_t>(sfield(FFIClosures_ProfilingDisabled::stack_dirty,
                                              FFIClosures_ProfilingEnabled::stack_dirty)),
              1u);
    EXPECT_EQ(support::number<uint8_t>(sfield(FFIClosures_ProfilingDisabled::stack_marking,
                                              FFIClosures_ProfilingEnabled::stack_marking)),
              2u);
    EXPECT_EQ(support::number<uint64_t>(sfield(FFIClosures_ProfilingDisabled::stack_sp,
                                               FFIClosures_ProfilingEnabled::stack_sp)),
              0xabcdef0u);
  }
}

TEST(ThreadFields, ThisBuildsLayoutIsTheRunTimeLayersOwn) {
  // Kiv.Exts.Heap.FFIClosures reads the layout this build has (the profiling one with
  // KIV_PROFILING).  The calling thread's object, masked uninterruptibly, and a chunk of its stack.
  auto* t = rts::current_thread();
  // Declared outside the block so the result survives once the mask guard's scope has ended.
  Ref fields{0};
  {
    // The read happens while the guard holds the masked-uninterruptible state. That is why the
    // flags below are expected to be TsoBlockx alone, without TsoInterruptible.
    rts::MaskGuard mask(rts::MaskState::MaskedUninterruptible);
    fields = FFIClosures::peekTSOFields(Kiv::Types::Nil, KI::Ptr(reinterpret_cast<rts::Addr>(t)),
                                        World{});
  }
  // The calling thread is running and not blocked while it reads its own object.
  EXPECT_EQ(con(FFIClosures::tso_what_next(fields)), Closures::ThreadRunKiv_con);
  EXPECT_EQ(con(FFIClosures::tso_why_blocked(fields)), Closures::NotBlocked_con);
  EXPECT_EQ(support::show(Kiv::Internal::Show::Show_List(Closures::Show_TsoFlags),
                          FFIClosures::tso_flags(fields)),
            "[TsoBlockx]");
  // Compared against the run-time layer's own struct members, so the reader's offsets must match
  // this build's layout.
  EXPECT_EQ(support::number<uint64_t>(FFIClosures::tso_threadId(fields)), t->id);
  EXPECT_EQ(support::number<uint32_t>(FFIClosures::tso_tot_stack_size(fields)), t->tot_stack_size);

  // A cloned chunk of the current context's stack gives a real stack object whose fields can be
  // read and compared.
  rts::Stack* s = rts::clone_stack(rts::ctx());
  Ref stack = FFIClosures::peekStackFields(KI::Ptr(reinterpret_cast<rts::Addr>(s)), World{});
  EXPECT_EQ(support::number<uint32_t>(FFIClosures::stack_size(stack)), s->stack_size);
  // sp is read as a 64-bit number, so it is compared with the address converted by word_of.
  EXPECT_EQ(support::number<uint64_t>(FFIClosures::stack_sp(stack)), word_of(s->sp));
}

}  // namespace

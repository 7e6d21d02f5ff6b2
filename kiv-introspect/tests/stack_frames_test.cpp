// The readers of frames: the C functions and the primitives over chunks built here and over a
// snapshot of the run-time layer's own frames, the fatal path, the constants and frame sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/Exts/Stack/Constants.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Show.hpp"
#include "cbits/Stack.h"
#include "cbits/Stack_c.h"
#include "stack_support.hpp"

namespace {

using namespace stack_support;
using rts::World;
using support::raised;
namespace Constants = Kiv::Exts::Stack::Constants;
namespace KT = Kiv::Types;
namespace KB = Kiv::Internal::Base;

// Each small table's second argument is its payload in words, and the frame takes one word more:
// ret_small_2 spans 3 words at offset 0, ret_small_0 spans 1 at 90, and the update frame spans 2
// at 91. The third argument is the small bitmap, which is read back below as bits 0b10 with size
// 2.
constinit const rts::FrameInfoTable update = small_frame(rts::UPDATE_FRAME, 1);
constinit const rts::FrameInfoTable stop = small_frame(rts::STOP_FRAME, 0);
constinit const rts::FrameInfoTable underflow = small_frame(rts::UNDERFLOW_FRAME, 1);
constinit const rts::FrameInfoTable ret_small_0 = small_frame(rts::RET_SMALL, 0);
constinit const rts::FrameInfoTable ret_small_2 = small_frame(rts::RET_SMALL, 2, 0b10);
// These tables give no payload count. A RET_FUN frame's size comes from its function (5 = 3 + 2 at
// offset 3), and a RET_BCO frame's size comes from its object's bitmap (11 = 2 + 9 at offset 79).
constinit const rts::FrameInfoTable ret_fun = small_frame(rts::RET_FUN, 0);
constinit const rts::FrameInfoTable ret_bco = small_frame(rts::RET_BCO, 0);
// The large bitmap's first word is its bit count, 70, so the frame spans 1 + 70 = 71 words. The
// readers return a pointer to the bit words, &ret_big.bitmap[1], not to the count.
constinit const auto ret_big = big_frame<3>({70, 0b1011, 0b11});
// This single zero word is passed as the large-bitmap words of the two function tables whose
// argument bitmap is small.
constexpr Word kNone[1] = {0};
// fun_gen packs 5 arguments with bits 0b10110 into one word. fun_pp reads back as size 2 with
// bitmap word 0. fun_big stores a 60-bit large bitmap whose words start at fun_big.bitmap[1].
constinit const auto fun_gen = fun_table<1>(rts::ARG_GEN, rts::frame_bitmap(5, 0b10110), kNone);
constinit const auto fun_pp = fun_table<1>(rts::ARG_PP, 0, kNone);
constinit const auto fun_big = fun_table<2>(rts::ARG_GEN_BIG, 0, {60, 0b1});
// A RET_FUN frame names one of these static function closures in its third word, and the argument
// readers follow it to the closure's table.
constinit const rts::StaticObj<0> gen_fn{&fun_gen.info}, pp_fn{&fun_pp.info}, big_fn{&fun_big.info};
// Payload word 4 of the object holds its bitmap size 9, and word 5 holds its bits, 8 + 5 * 8 = 48
// bytes into the object. A RET_BCO frame naming it therefore spans 2 + 9 = 11 words.
constinit const rts::StdInfoTable bco_table = {{3, 2, rts::BCO, 0}, {nullptr}};
constinit const rts::StaticObj<7> bco{&bco_table.info, {0, 0, 0, 0, 9, 0b101, 0}};

/*
 * One chunk of every kind of frame, its offsets noted:
 *   0 RET_SMALL(2)  3 RET_FUN(size 2)  8 RET_BIG(70)  79 RET_BCO(9)  90 RET_SMALL(0)
 *   91 UPDATE  93 UNDERFLOW to a chunk of an update frame and a stop frame
 */
struct Fixture {
  // This is the lower chunk: an update frame at offset 0 and a stop frame at offset 2. Top's
  // underflow frame links to it.
  rts::Stack* below;
  rts::Stack* top;
  // The lower chunk is built first because the upper chunk's underflow frame stores its address as
  // its last word.
  Fixture() {
    Ref x = kiv::make_int(1);
    below = make_chunk({word_of(&update.info), x.bits, word_of(&stop.info)});
    // RET_SMALL(2) holds x at payload word 0 and the plain 5 at payload word 1; kiv_getWord reads
    // the 5 back at sp offset 2.
    std::vector<Word> w = {word_of(&ret_small_2.info), x.bits, 5};
    // RET_FUN at offset 3 holds the size word 2, then the function, then two payload words.
    w.insert(w.end(), {word_of(&ret_fun.info), 2, Ref::make(&gen_fn, 2).bits, 0, 0});
    w.push_back(word_of(&ret_big.info));
    // RET_BIG at offset 8 has 70 zero payload words, which fill out the size its bitmap declares.
    w.resize(w.size() + 70, 0);
    w.insert(w.end(), {word_of(&ret_bco.info), Ref::make(&bco, 0).bits});
    // RET_BCO at offset 79 holds the object, then the 9 argument words its bitmap covers.
    w.resize(w.size() + 9, 0);
    // RET_SMALL(0) sits at 90, the update frame at 91 with x as its updatee at 92, and the
    // underflow frame at 93 with the lower chunk as its payload.
    w.insert(w.end(), {word_of(&ret_small_0.info), word_of(&update.info), x.bits,
                       word_of(&underflow.info), word_of(below)});
    top = make_chunk(w, 3);
  }
  // The C-side readers take a chunk as an integer address paired with a word offset from sp.
  uint64_t stack() const { return word_of(top); }
  // Readers that take a frame pointer directly get sp plus the offset, counted in words from the
  // top frame.
  const Word* frame(uint64_t offset) const { return top->sp + offset; }
};

TEST(StackFrames, SizesBitmapsAndLinksOfEachKindOfFrame) {
  Fixture f;
  // The expected sizes follow the offsets noted above; each next offset is the previous one plus
  // its size, e.g. 8 + 71 = 79.
  struct Case {
    uint64_t offset;
    uint64_t size;
  } sizes[] = {{0, 3}, {3, 5}, {8, 71}, {79, 11}, {90, 1}, {91, 2}, {93, 2}};
  for (const Case& c : sizes) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(stackFrameSize(f.top, c.offset), c.size);
    kiv_StackFrameLocation next = kiv_advanceStackFrameLocation(f.stack(), c.offset);
    if (c.offset == 93) {
      // An underflow frame that ends its chunk leads to offset 0 of the next chunk.
      EXPECT_EQ(next.stack, word_of(f.below));
      EXPECT_EQ(next.offset, 0u);
    } else {
      EXPECT_EQ(next.stack, f.stack());
      EXPECT_EQ(next.offset, c.offset + c.size);
    }
    // Flag 1 marks that a next frame exists, both within the chunk and across the underflow link.
    EXPECT_EQ(next.flag, 1);
    // Only the underflow frame yields a linked chunk; every other frame reads as nullptr.
    EXPECT_EQ(getUnderflowFrameStack(f.top, c.offset), c.offset == 93 ? f.below : nullptr);
  }
  // After the stop frame, the last of the stack: no next frame.
  kiv_StackFrameLocation end = kiv_advanceStackFrameLocation(word_of(f.below), 2);
  EXPECT_EQ(end.flag, 0);
  EXPECT_EQ(end.stack, 0u);

  // Small bitmaps: a frame's, and a function's own, the table's and a large one's size.
  EXPECT_EQ(getBitmapSize(f.frame(0)), 2u);
  EXPECT_EQ(getBitmapWord(f.frame(0)), 0b10u);
  kiv_SmallBitmap small = kiv_getSmallBitmap(f.stack(), 0);
  EXPECT_EQ(small.bits, 0b10u);
  EXPECT_EQ(small.size, 2u);
  // Read at offset 3, the ARG_GEN function gen_fn gives 5 argument bits, 0b10110.
  kiv_SmallBitmap args = kiv_getRetFunSmallBitmap(f.stack(), 3);
  EXPECT_EQ(args.bits, 0b10110u);
  EXPECT_EQ(args.size, 5u);
  // This is a detached RET_FUN frame whose word 2 is overwritten with each function in turn.
  // getRetFunSize reports 5, 2 and 60, not the frame's size word 2, so it reads the function's
  // argument layout.
  std::vector<Word> frame_words = {word_of(&ret_fun.info), 2, 0, 0, 0};
  struct {
    const void* fn;
    uint64_t size;
    uint64_t big;
  } funs[] = {{&gen_fn, 5, 0}, {&pp_fn, 2, 0}, {&big_fn, 60, 1}};
  for (auto& fn : funs) {
    frame_words[2] = Ref::make(fn.fn, 1).bits;
    EXPECT_EQ(getRetFunBitmapSize(frame_words.data()), fn.size);
    EXPECT_EQ(getRetFunSize(frame_words.data()), fn.size);
    EXPECT_EQ(isArgGenBigRetFunType(frame_words.data()), fn.big);
  }
  frame_words[2] = Ref::make(&pp_fn, 1).bits;
  EXPECT_EQ(getRetFunBitmapWord(frame_words.data()), 0u);  // ARG_PP: two references
  frame_words[2] = Ref::make(&big_fn, 1).bits;
  // For ARG_GEN_BIG, the bit words come from the function's own table, past its count.
  EXPECT_EQ(getRetFunLargeBitmap(nullptr, frame_words.data()), &fun_big.bitmap[1]);

  // Large bitmaps: the frame's, through its layout word; the byte-code object's, from byte 48.
  EXPECT_EQ(getLargeBitmapSize(f.frame(8)), 70u);
  EXPECT_EQ(getLargeBitmap(nullptr, f.frame(8)), &ret_big.bitmap[1]);
  kiv_LargeBitmapRef large = kiv_getLargeBitmap(f.stack(), 8);
  EXPECT_EQ(large.words, &ret_big.bitmap[1]);
  EXPECT_EQ(large.size, 70u);
  // The size 9 is read from the object's payload, not from ret_bco's table.
  EXPECT_EQ(getBCOLargeBitmapSize(f.frame(79)), 9u);
  EXPECT_EQ(getBCOLargeBitmap(nullptr, f.frame(79)),
            reinterpret_cast<const uint64_t*>(&bco.payload[5]));

  // Words and references at offsets from sp, not from a frame; info tables; the chunk's own.
  EXPECT_EQ(kiv_getWord(f.stack(), 2), 5u);
  // sp[92] is x, the update frame's updatee.
  EXPECT_EQ(kiv_getStackClosure(f.stack(), 92), f.top->sp[92]);
  EXPECT_EQ(getStackClosure(f.frame(92)), f.top->sp[92]);
  EXPECT_EQ(kiv_getUnderflowFrameNextChunk(f.stack(), 93), word_of(f.below));
  EXPECT_EQ(getUnderflowFrameNextChunk(f.frame(93)), f.below);
  // The reported info-table address is that of the table's bitmap field, not its info field.
  EXPECT_EQ(kiv_getInfoTableAddr(f.stack(), 91), &update.bitmap);
  EXPECT_EQ(getItbl(f.frame(91)), &update.bitmap);
  // The low tag bits 3 on the chunk address are ignored. The result lies 16 bytes before the
  // address stack_info returns.
  EXPECT_EQ(kiv_getStackInfoTableAddr(f.stack() | 3),
            reinterpret_cast<const char*>(stack_info()) - 16);
  // The chunk's stack_size field comes back unchanged.
  EXPECT_EQ(kiv_getStackFields(f.stack()), f.top->stack_size);
  // gen_fn is ARG_GEN, so the frame at offset 3 is not of the big kind.
  EXPECT_EQ(kiv_isArgGenBigRetFunType(f.stack(), 3), 0);
}

// Functions of more arguments than a small bitmap holds have a large one.
using R = Ref;
// Sixty parameters give this function its arity; its body is not run by the test below.
R wide(R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R,
       R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R) {
  return KT::Nil;
}

TEST(StackFramesDeathTest, TheSmallBitmapWordOfAFunctionWithALargeBitmapEndsTheProcess) {
  Ref fn = rts::fun<wide>();
  // The frame's size word 60 matches the arity, and getRetFunSize reads 60 from the function.
  std::vector<Word> frame = {word_of(&ret_fun.info), 60, fn.bits};
  EXPECT_EQ(isArgGenBigRetFunType(frame.data()), 1u);
  EXPECT_EQ(getRetFunSize(frame.data()), 60u);
  // Asking a large-bitmap function for a one-word bitmap panics, exiting with code 254 and putting
  // the closure's hex address in the message.
  EXPECT_EXIT((void)getRetFunBitmapWord(frame.data()), testing::ExitedWithCode(254),
              "kiv: panic: Unexpected ARG_GEN_BIG StgRetFun closure 0x[0-9a-f]+");
}

// This is the innermost of three nested calls: it clones the current stack inside catchSTM, inside
// catchRetry, inside atomically, so the snapshot starts with those frames.
Ref transaction_frames(rts::World) {
  return Kiv::Internal::StackSnapshot::cloneMyStack(rts::World{});
}
Ref in_catch_stm(rts::World) {
  return rts::prim::catchSTM_h(RTS_FUN(transaction_frames), KT::Nil, rts::World{});
}
Ref in_catch_retry(rts::World) {
  return rts::prim::catchRetry_h(RTS_FUN(in_catch_stm), KT::Nil, rts::World{});
}

TEST(StackFrames, TheRunTimeLayersFramesHaveTheSizesOfTheConstants) {
  // The snapshot's top frames are expected in the order catchSTM, catchRetry, atomically, then the
  // stop frame that ends the stack.
  Ref snapshot = rts::prim::atomically_h(RTS_FUN(in_catch_retry), rts::World{});
  const rts::Stack* s = reinterpret_cast<const rts::Stack*>(support::unbox(snapshot).obj());
  struct {
    uint32_t type;
    Ref size;
  } expected[] = {{rts::CATCH_STM_FRAME, Constants::sizeStgCatchSTMFrame},
                  {rts::CATCH_RETRY_FRAME, Constants::sizeStgCatchRetryFrame},
                  {rts::ATOMICALLY_FRAME, Constants::sizeStgAtomicallyFrame},
                  {rts::STOP_FRAME, Constants::sizeStgClosure}};
  uint64_t offset = 0;
  for (auto& e : expected) {
    const Word* frame = s->sp + offset;
    // Each frame's type is read from its info word before its size is checked against the
    // constant.
    EXPECT_EQ(reinterpret_cast<const rts::Info*>(frame[0])->type(), e.type);
    EXPECT_EQ(int64_t(stackFrameSize(s, offset)), kiv::to_int(e.size));
    offset += stackFrameSize(s, offset);
  }
  // offset - 1 is the stop frame's start, since it spans sizeStgClosure = 1 word; no frame follows
  // it.
  EXPECT_EQ(kiv_advanceStackFrameLocation(word_of(s), offset - 1).flag, 0);
}

TEST(StackConstants, OffsetsSizesAndWordsOfBytes) {
  struct {
    Ref constant;
    int64_t value;
  } constants[] = {
      {Constants::bytesInWord, 8},
      {Constants::offsetStgClosurePayload, 1},
      {Constants::offsetStgUpdateFrameUpdatee, 1},
      {Constants::offsetStgCatchFrameHandler, 1},
      {Constants::offsetStgCatchSTMFrameCode, 1},
      {Constants::offsetStgCatchSTMFrameHandler, 2},
      {Constants::offsetStgAtomicallyFrameCode, 1},
      {Constants::offsetStgAtomicallyFrameResult, 2},
      {Constants::offsetStgCatchRetryFrameRunningAltCode, 1},
      {Constants::offsetStgCatchRetryFrameRunningFirstCode, 2},
      {Constants::offsetStgCatchRetryFrameAltCode, 3},
      {Constants::offsetStgRetFunFrameSize, 1},
      {Constants::offsetStgRetFunFrameFun, 2},
      {Constants::offsetStgRetFunFramePayload, 3},
      {Constants::offsetStgBCOFrameInstrs, 8},
      {Constants::offsetStgBCOFrameLiterals, 16},
      {Constants::offsetStgBCOFramePtrs, 24},
      {Constants::offsetStgBCOFrameArity, 32},
      {Constants::offsetStgBCOFrameSize, 36},
      {Constants::sizeStgClosure, 1},
      {Constants::sizeStgUpdateFrame, 2},
      {Constants::sizeStgCatchFrame, 2},
      {Constants::sizeStgCatchSTMFrame, 3},
      {Constants::sizeStgAtomicallyFrame, 3},
      {Constants::sizeStgCatchRetryFrame, 4},
      {Constants::sizeStgRetFunFrame, 3},
  };
  for (auto& c : constants) EXPECT_EQ(kiv::to_int(c.constant), c.value);

  // Byte counts that are whole words divide by 8, negatives included: -8 gives -1.
  for (auto [bytes, words] : {std::pair{16, 2}, {0, 0}, {-8, -1}, {8, 1}}) {
    EXPECT_EQ(kiv::to_int(Constants::bytesToWords(Constants::ByteOffset(kiv::make_int(bytes)))),
              words);
    EXPECT_EQ(kiv::to_int(Constants::byteOffsetToWordOffset(kiv::make_int(bytes))), words);
  }
  // bytesToWords raises this error for any byte count that is not a multiple of 8, such as 12 and
  // -3.
  std::string misaligned =
      "Unexpected struct alignment!\ncall stack:\n  error, called at "
      "libraries/kiv-introspect/Kiv/Exts/Stack/Constants:121:7 in "
      "kiv-introspect:Kiv.Exts.Stack.Constants";
  for (int64_t bytes : {12, 12, -3})
    EXPECT_EQ(raised([&] { (void)Constants::bytesToWords(kiv::make_int(bytes)); }), misaligned);

  // A WordOffset is its Int: the same text and arithmetic.
  Ref three = Constants::WordOffset(kiv::make_int(3));
  // Precedence 11 adds no parentheses to the non-negative 3.
  EXPECT_EQ(support::show(Constants::Show_WordOffset, three, 11), "3");
  // 3 plus the RET_FUN payload offset 3 gives 6 words.
  EXPECT_EQ(kiv::to_int(Constants::offsetInWords(
                rts::apply(Kiv::Internal::Num::op_plus(Constants::Num_WordOffset), three,
                           Constants::offsetStgRetFunFramePayload))),
            6);
}

TEST(StackFrames, TheSizeOfEachDecodedFrame) {
  // One table typed RET_FUN serves every frame below, so the sizes come from the constructors, not
  // from the table.
  Ref itbl = Kiv::Exts::Heap::InfoTable::Types::StgInfoTable(
      KB::Nothing, Kiv::Internal::Types::W32_h(0), Kiv::Internal::Types::W32_h(0),
      Kiv::Exts::Heap::ClosureTypes::RET_FUN, Kiv::Internal::Types::W32_h(0), KB::Nothing);
  Ref x = kiv::make_int(1);
  // This builds n payload fields, references at even indexes and plain words at odd ones; each
  // field counts one word.
  auto fields = [&](int n) {
    kiv::ListBuilder l;
    for (int i = 0; i < n; i++)
      l.push(i % 2 ? Closures::StackWord(Word(i)) : Closures::StackBox(Closures::asBox(x)));
    return l.finish();
  };
  // The underflow frame's size counts only its own two words, not the chunk's frames.
  Ref chunk = Closures::GenStgStackClosure(itbl, 0, KT::Nil);
  struct {
    Ref frame;
    int64_t size;
  } cases[] = {
      {Closures::UpdateFrame(itbl, x), 2},          {Closures::CatchFrame(itbl, x), 2},
      {Closures::CatchStmFrame(itbl, x, x), 3},     {Closures::CatchRetryFrame(itbl, 0, x, x), 4},
      {Closures::AtomicallyFrame(itbl, x, x), 3},   {Closures::UnderflowFrame(itbl, chunk), 2},
      {Closures::RetSmall(itbl, fields(3)), 4},     {Closures::RetBig(itbl, KT::Nil), 1},
      {Closures::RetFun(itbl, 4, x, fields(4)), 7}, {Closures::RetBCO(itbl, x, KT::Nil), 2},
  };
  // RetSmall and RetBig add their payload lengths to the info word: 1 + 3 = 4 and 1 + 0 = 1.
  // RetFun adds its four fields to three header words, 3 + 4 = 7. RetBCO counts the info word and
  // the object, 2 + 0.
  for (auto& c : cases) EXPECT_EQ(kiv::to_int(Kiv::Exts::Stack::stackFrameSize(c.frame)), c.size);
  // A stop frame has no size here, so the decoder raises its error.
  EXPECT_EQ(raised([&] { (void)Kiv::Exts::Stack::stackFrameSize(Closures::StopFrame(itbl)); }),
            "Unexpected stack frame type\ncall stack:\n  error, called at "
            "libraries/kiv-introspect/Kiv/Exts/Stack:33:20 in kiv-introspect:Kiv.Exts.Stack");
}

}  // namespace

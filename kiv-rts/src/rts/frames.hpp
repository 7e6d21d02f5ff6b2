// Language-stack frames of several payload words, the layout of the transaction frames, and the
// table of standard argument bitmaps.
#pragma once

#include <array>

#include "rts/context.hpp"
#include "rts/fun.hpp"

namespace rts {

/*
 * ---- Frame layouts
 * --------------------------------------------------------------------------------- A frame is its
 * info pointer followed by the payload words its info table's small bitmap counts (bits 0..5), one
 * bitmap bit per payload word from bit 6 up, 1 for a raw word.  The frames the run-time layer
 * pushes:
 *
 *   UPDATE_FRAME       [info][thunk under evaluation]                        size 1
 *   CATCH_FRAME        [info][handler]                                       size 1
 *   UNDERFLOW_FRAME    [info][next chunk down]                               size 1
 *   STOP_FRAME         [info]                                                size 0
 *   ATOMICALLY_FRAME   [info][transaction][result]                           size 2
 *   CATCH_RETRY_FRAME  [info][running alternative][first][alternative]       size 3, word 1 raw
 *   CATCH_STM_FRAME    [info][transaction][handler]                          size 2
 *
 * An ATOMICALLY frame's result is no_object (rts/unpack.hpp) while its transaction runs and the
 * value it returned while that is being committed; a CATCH_RETRY frame's running-alternative word
 * is 0 while the first branch runs and 1 while the alternative does.  Frames of the other kinds
 * (RET_SMALL, RET_BIG, RET_FUN, RET_BCO) are never pushed here.
 */

/// A frame's small bitmap word: `size` payload words, `raw` one bit per word (1: not a reference).
constexpr Word frame_bitmap(unsigned size, Word raw = 0) { return (raw << 6) | size; }

/// Pushes a frame of N payload words on construction and pops it on destruction, also while an
/// exception unwinds; the payload is cleared as it is popped, so the frame keeps nothing alive.
/// The frame's owner may change its payload words while it is on the stack:
///
///   WideFrame<3> frame(c, &catch_retry_frame_table.info, {0, first.bits, alternative.bits});
///   frame.payload(0) = 1;  // the alternative runs now
template <unsigned N>
class WideFrame {
 public:
  WideFrame(Context* c, const Info* frame_info, const std::array<Word, N>& payload) : c_(c) {
    Stack* s = c->stack;
    Word* sp = s->sp - (N + 1);
    if (__builtin_expect(sp < s->area(), 0)) {
      grow_stack(c, N + 1);
      s = c->stack;
      sp = s->sp - (N + 1);
    }
    sp[0] = reinterpret_cast<Word>(frame_info);
    for (unsigned i = 0; i < N; i++) sp[1 + i] = payload[i];
    s->sp = sp;
    frame_ = sp;
  }
  WideFrame(const WideFrame&) = delete;
  WideFrame& operator=(const WideFrame&) = delete;
  ~WideFrame() {
    Stack* s = c_->stack;
    Word* sp = s->sp;
    RTS_CHECK(sp == frame_, "a frame popped that is not the topmost");
    for (unsigned i = 0; i < N; i++) sp[1 + i] = 0;
    sp += N + 1;
    s->sp = sp;
    if (__builtin_expect(reinterpret_cast<const Info*>(*sp) == underflow_frame_info(), 0))
      shrink_stack(c_);
  }

  /// Payload word i, counted from 0.
  Word& payload(unsigned i) { return frame_[1 + i]; }

 private:
  Context* c_;
  Word* frame_;
};

}  // namespace rts

/*
 * The small argument bitmap of every standard function type (FunType in rts/fun.hpp), indexed by
 * the type: the bitmap word a function of that argument pattern has in its record, size in bits
 * 0..5 and a 1 bit per raw argument word, as fun_info() writes it.  ARG_N, ARG_F, ARG_D and ARG_L
 * take one raw word, ARG_V16, ARG_V32 and ARG_V64 two, four and eight.  ARG_GEN, ARG_GEN_BIG and
 * ARG_BCO keep their bitmaps elsewhere; their entries are 0.
 */
extern "C" const rts::Word stg_arg_bitmaps[rts::N_ARG_TYPES];

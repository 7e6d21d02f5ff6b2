// Helpers of kiv-scrib's walks: values known without evaluating, lists made a chunk at a time,
// and the frames of work stacks kept in the collected heap.
#pragma once

#include <cstdint>

#include "Documentation/Scrib/Internal/Frames.data.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Documentation::Scrib::Internal {

/*
 * Note [Chunks of lazy lists]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * A text or list that kiv-scrib produces (the textual form of a tree, a joined run of texts, a
 * trimmed text) is built a chunk at a time: when its next cell is demanded, the producer writes as
 * many cells as it can up to a fixed budget and suspends the rest in one thunk.  It goes on only
 * over values that are already evaluated: a cell, character or subtree that is still a suspended
 * computation ends the chunk, and is evaluated only when the producer starts the next chunk with
 * it, that is when the text has been read that far.  Evaluating what is already evaluated does
 * nothing a caller can see, so the text is exactly as lazy as one made cell by cell (a prefix of an
 * infinite or failing text works, and a failure surfaces when its part of the text is reached),
 * while a chunk of plain characters costs one cell each and one thunk in all.
 *
 * A chunk is gathered in a buffer on the native stack, cleared when it is made: the part a chunk
 * does not fill would otherwise hold whatever earlier calls left there, and the collector, which
 * reads the stack conservatively, would take a stale word for a reference.  One such word to an
 * early cell of a text keeps every cell made after it alive, since the cells lead forward.
 */

/// The value r has already, without evaluating anything: true and `value` when r is tagged, an
/// evaluated thunk or a constructor; false when finding it would mean evaluating r.
inline bool known(rts::Ref r, rts::Ref& value) {
  if (r.evaluated()) {
    value = r;
    return true;
  }
  const rts::Info* i = r.obj()->info_acquire();
  uint32_t type = i->type();
  if (rts::is_ind_type(type)) {
    value = rts::Ref{rts::thunk_aux(r.obj()).load(std::memory_order_acquire)};
    return value.evaluated();
  }
  if (rts::is_constr_type(type)) {
    value = rts::Ref::make(r.obj(), rts::con_tag_of_index(rts::con_index(i)));
    return true;
  }
  return false;
}

/// Characters gathered for one chunk of a text (Note [Chunks of lazy lists]), made into cells in
/// front of what follows them all at once, last first, so that each cell is complete when made.
class TextChunk {
 public:
  /// The budget; one step of a producer, which starts below it, may write up to kSlack more
  /// characters (the longest, a table cell's record up to its contents, writes 114).
  static constexpr int kBudget = 240;
  static constexpr int kSlack = 192;

  bool full() const { return n_ >= kBudget; }
  bool empty() const { return n_ == 0; }
  void put(char32_t c) {
    RTS_CHECK(n_ < kBudget + kSlack, "a step wrote more than a text chunk's slack");
    buf_[n_++] = c;
  }
  void put(const char* ascii) {
    while (*ascii != 0) put(char32_t(uint8_t(*ascii++)));
  }
  /// The decimal text of n, with a leading '-' when it is negative.
  void put_int(int64_t n);
  /// The characters in front of `tail`.
  rts::Ref finish(rts::Ref tail) const;

 private:
  char32_t buf_[kBudget + kSlack] = {};
  int n_ = 0;
};

/// Elements (references) gathered for one chunk of a list, as TextChunk gathers characters.  The
/// chunk lies on the native stack, where the collector sees it.
class ListChunk {
 public:
  static constexpr int kBudget = 128;

  bool full() const { return n_ >= kBudget; }
  bool empty() const { return n_ == 0; }
  void put(rts::Ref x) { buf_[n_++] = x; }
  rts::Ref finish(rts::Ref tail) const {
    for (int i = n_; i-- > 0;) tail = ::Kiv::Types::op_colon(buf_[i], tail);
    return tail;
  }

 private:
  rts::Ref buf_[kBudget] = {};
  int n_ = 0;
};

/*
 * ---- Frames of work stacks ------------------------------------------------------------------
 * A work stack that outlives the call that made it (the rest of a text, of a right fold) is a
 * chain of immutable frames: a step, a number, a value and the frame below.  Pushing makes a new
 * frame; popping reads one; nothing is ever changed, so a suspended rest that is run twice (after
 * an exception rolled it back) finds the stack as it was.
 */
struct Step {
  uint64_t step;
  uint64_t n;
  rts::Ref value;
};

inline rts::Ref push(rts::Ref below, uint64_t step, uint64_t n, rts::Ref value) {
  return Frames::Frame(step, n, value, below);
}
inline bool is_bottom(rts::Ref frames) { return rts::con_number(frames) == Frames::Bottom_con; }
/// The top frame's step, and the frames below it.
inline Step top(rts::Ref frames, rts::Ref& below) {
  const rts::Obj* o = frames.obj();
  below = rts::field(o, Frames::Frame_slot[3]);
  return Step{rts::raw_field(o, Frames::Frame_slot[0]), rts::raw_field(o, Frames::Frame_slot[1]),
              rts::field(o, Frames::Frame_slot[2])};
}

/// The lists of a small array joined in order, made a chunk at a time; the last list is shared,
/// never copied.  `pieces` holds at least one list, every one of them evaluated.
rts::Ref concat_lists(rts::Ref pieces);

}  // namespace Documentation::Scrib::Internal

// Text made in runs: the output helpers that the escapers and the printers share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Kiv/Internal/Show.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Text::XHtml::Internals::output {

/*
 * Note [Output in runs]
 * ~~~~~~~~~~~~~~~~~~~~~
 * The escapers and the printers make their text as it is read, but not one suspension per
 * character: each demand of the rest makes a run of up to kRunCells evaluated cells at once and
 * ends it with a suspension of what follows (or with the text that follows the whole output).
 *
 * A run evaluates nothing once it has made a character.  Only at its start, before its first
 * character, does it evaluate what it reads (a cell of the input, an element, a name); from then
 * on it reads what is evaluated already, and the first computation not yet run ends the run.  So
 * the output demands exactly what a character-by-character producer would: nothing of the input
 * is evaluated before the output that needs it is demanded, an input that fails fails where the
 * output reaches it (the characters before it have been handed out), and an unbounded input gives
 * an unbounded output read as far as it is read.  A tree or text that is evaluated already (say,
 * printed a second time) costs one suspension per kRunCells characters.
 *
 * The cells of a run are linked front to back as they are made; none is reachable from outside
 * before the run returns its first one.  Characters that come from the input keep the input's own
 * box; fixed pieces use the shared boxes of the ASCII characters.
 */
inline constexpr size_t kRunCells = 512;

/// The value of r without running anything: r evaluated, the value of an evaluated suspension,
/// a constructor (tagged now), or null for a computation not run yet.  With `may_evaluate` the
/// computation is run.
inline rts::Ref value_now(rts::Ref r, bool may_evaluate) {
  if (__builtin_expect(r.evaluated(), 1)) return r;
  if (may_evaluate) return rts::eval(r);
  rts::Obj* o = r.obj();
  uint32_t type = o->info_acquire()->type();
  if (rts::is_ind_type(type)) return rts::Ref{rts::thunk_aux(o).load(std::memory_order_acquire)};
  if (rts::is_constr_type(type)) return rts::eval(r);
  return rts::Ref{0};
}

/// One run of output cells.
class Run {
 public:
  /// Whether the run may still evaluate (it has made no character yet).
  bool may_evaluate() const { return count_ == 0; }
  bool full() const { return count_ >= kRunCells; }
  size_t count() const { return count_; }

  /// Appends a character: an evaluated Char box.
  void put(rts::Ref ch) {
    rts::Obj* o = rts::alloc(rts::kHeaderWords + 2);
    rts::payload(o)[0] = ch.bits;
    rts::payload(o)[1] = Kiv::Types::Nil.bits;
    o->info.store(&Kiv::Types::op_colon_info.info, std::memory_order_relaxed);
    rts::Ref cell = rts::Ref::make(o, Kiv::Types::op_colon_con);
    if (last_ != nullptr)
      rts::payload(last_)[1] = cell.bits;
    else
      first_ = cell;
    last_ = o;
    ++count_;
  }
  void put_ascii(char c) { put(Kiv::Internal::Show::char_box(uint8_t(c))); }
  void put_text(const char* s) {
    for (; *s != '\0'; ++s) put_ascii(*s);
  }
  /// Appends the decimal digits of n.
  void put_decimal(uint64_t n) {
    char digits[24];
    int k = 0;
    do {
      digits[k++] = char('0' + n % 10);
      n /= 10;
    } while (n != 0);
    while (k > 0) put_ascii(digits[--k]);
  }

  /// The run followed by `tail`: its first cell, or `tail` itself when it is empty.
  rts::Ref end(rts::Ref tail) {
    if (last_ == nullptr) return tail;
    rts::payload(last_)[1] = tail.bits;
    return first_;
  }

 private:
  rts::Ref first_{0};
  rts::Obj* last_ = nullptr;
  size_t count_ = 0;
};

}  // namespace Text::XHtml::Internals::output

// Helpers of kiv-scrib's walks: chunks of text and lists, joined lists.
#include "Documentation/Scrib/Internal/Text.hpp"

namespace Documentation::Scrib::Internal {

using rts::Ref;

namespace {
constexpr unsigned kNil = ::Kiv::Types::Nil_con;
}  // namespace

void TextChunk::put_int(int64_t n) {
  char digits[24];
  int k = 0;
  uint64_t m = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
  do {
    digits[k++] = char('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (n < 0) put('-');
  while (k > 0) put(char32_t(digits[--k]));
}

Ref TextChunk::finish(Ref tail) const {
  for (int i = n_; i-- > 0;)
    tail = ::Kiv::Types::op_colon(::Kiv::Internal::Show::char_box(buf_[i]), tail);
  return tail;
}

namespace {

// The rest of the joined lists from `cell`, a cell (evaluated or not) of list i.
Ref concat_from(Ref pieces, int64_t i, Ref cell) {
  const int64_t last = rts::small_array_size(pieces) - 1;
  ListChunk out;
  for (;;) {
    if (i == last) return out.finish(cell);
    Ref c;
    if (!known(cell, c)) {
      if (!out.empty()) return out.finish(rts::thunk<concat_from>(pieces, i, cell));
      c = rts::eval(cell);
    }
    if (c.tag() == kNil) {
      cell = rts::read_small_array(pieces, ++i);
      continue;
    }
    if (out.full()) return out.finish(rts::thunk<concat_from>(pieces, i, c));
    out.put(::Kiv::Types::op_colon_field<0>(c));
    cell = ::Kiv::Types::op_colon_field<1>(c);
  }
}

}  // namespace

Ref concat_lists(Ref pieces) {
  return rts::eval(concat_from(pieces, 0, rts::read_small_array(pieces, 0)));
}

}  // namespace Documentation::Scrib::Internal

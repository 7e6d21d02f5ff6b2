// The coverage files read from their bytes (Note [Reading the coverage files]).
#include "Trace/Tally/Scan.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Internal/Read.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Types.hpp"
#include "Trace/Tally/Support.hpp"

namespace Trace::Tally::scan {

using rts::Ref;
namespace KT = Kiv::Types;
namespace Enc = Kiv::Internal::IO::Encoding;
namespace IOH = Kiv::Internal::IO::Handle;
namespace Integer = Kiv::Num::Integer;

Ref read_utf8_bytes(Ref path) {
  Ref h = IOH::openFile(path, IOH::ReadMode, rts::World{});
  std::string bytes;
  try {
    // Through the handle, which waits for a FIFO or a slow device as every read does: a kill
    // reaches it, and the handle is closed below on that way out too.
    IOH::read_rest(h, "hGetContents'", bytes);
    // Decoded a piece at a time, each piece ending before a sequence's first byte.
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    char32_t scratch[8192];
    for (size_t at = 0; at < bytes.size();) {
      size_t end = std::min(bytes.size(), at + sizeof scratch / sizeof scratch[0]);
      if (end < bytes.size())
        for (size_t back = 0; back < 3 && end > at + 1 && (p[end] & 0xc0) == 0x80; ++back) --end;
      size_t bad;
      Enc::utf8_decode_into(p + at, end - at, scratch, Enc::OnFailure::Error, &bad);
      if (bad != Enc::kOk) Enc::throw_decoding_error("hGetContents'", h);
      at = end;
    }
  } catch (...) {
    try {
      IOH::hClose(h, rts::World{});
    } catch (const rts::LangException&) {
    }
    throw;
  }
  IOH::hClose(h, rts::World{});
  Ref array = rts::new_byte_array(bytes.size());
  std::memcpy(rts::byte_array_contents(array), bytes.data(), bytes.size());
  return array;
}

bool Scanner::is_symbol(uint8_t c) {
  return c != 0 && c < 128 && std::strchr("!@#$%&*+./<=>?\\^|:-~", c) != nullptr;
}

bool Scanner::boundary() const {
  if (p_ == end_) return true;
  uint8_t c = *p_;
  return is_space(c) || c == ',' || c == '[' || c == ']' || c == '(' || c == ')' || c == '"';
}

bool Scanner::word(std::string_view w) {
  spaces();
  if (size_t(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0) return false;
  p_ += w.size();
  if (boundary()) return true;
  p_ -= w.size();
  return false;
}

size_t Scanner::opens(const uint8_t** after_last) {
  size_t n = 0;
  for (;;) {
    spaces();
    if (!at('(')) return n;
    ++p_;
    ++n;
    if (after_last) *after_last = p_;
  }
}

bool Scanner::closes(size_t n) {
  for (; n > 0; --n) {
    spaces();
    if (!at(')')) return false;
    ++p_;
  }
  return true;
}

bool Scanner::digits(const uint8_t*& first) {
  first = p_;
  while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  return p_ != first && boundary();
}

// A "-" token, where the precedence allows one, and the white space after it.
bool Scanner::sign(int64_t prec, bool& negative) {
  negative = false;
  if (!at('-')) return true;
  if (prec > 6) return false;
  ++p_;
  if (p_ != end_ && is_symbol(*p_)) return false;  // a longer symbol
  spaces();
  negative = true;
  return true;
}

bool Scanner::int_value(int64_t prec, uint64_t& v) {
  size_t parens = opens();
  bool negative;
  const uint8_t* first;
  if (!sign(parens > 0 ? 0 : prec, negative) || !digits(first)) return false;
  v = 0;
  for (const uint8_t* d = first; d != p_; ++d) v = v * 10 + (*d - '0');
  if (negative) v = 0 - v;
  return closes(parens);
}

bool Scanner::integer(Ref& out) {
  size_t parens = opens();
  bool negative;
  const uint8_t* first;
  if (!sign(0, negative) || !digits(first)) return false;
  size_t n = size_t(p_ - first);
  if (n <= 18) {
    int64_t v = 0;
    for (size_t k = 0; k < n; ++k) v = v * 10 + (first[k] - '0');
    out = Integer::integerFromInt_h(negative ? -v : v);
  } else {
    // Note [Digits to a magnitude] in Kiv/Num/BigNat.hpp: subquadratic in the digits.
    out = Integer::integerFromDigits(std::string_view(reinterpret_cast<const char*>(first), n), 10);
    if (negative) out = Integer::integerNegate(out);
  }
  return closes(parens);
}

bool Scanner::string(Ref& out) {
  size_t parens = opens();
  if (!at('"')) return false;
  const uint8_t* first = p_ + 1;
  const uint8_t* q = first;
  while (q != end_ && *q != '"' && *q != '\\') ++q;
  if (q == end_) return false;
  if (*q == '"') {
    out = support::text_before(
        std::string_view(reinterpret_cast<const char*>(first), size_t(q - first)), KT::Nil);
    p_ = q + 1;
  } else {
    // Escapes: decoded as the lexer decodes them.
    std::u32string value;
    const uint8_t* after = Kiv::Internal::Read::string_literal(p_, end_, value);
    if (after == nullptr) return false;
    out = Enc::make_string(value);
    p_ = after;
  }
  return closes(parens);
}

bool Scanner::boolean(Ref& out) {
  size_t parens = opens();
  if (word("True"))
    out = KT::True;
  else if (word("False"))
    out = KT::False;
  else
    return false;
  return closes(parens);
}

bool Scanner::list_start(size_t& parens) {
  parens = opens();
  return punctuation('[');
}

}  // namespace Trace::Tally::scan

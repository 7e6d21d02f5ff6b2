// Byte import and export of BigNat#, Natural and Integer magnitudes (base 256, either byte order),
// and their decimal digits.
#ifndef KIV_ARITH_NATIVE
#include <gmp.h>
#endif

#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "Kiv/Num/BigNat.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Num/IntegerInternal.hpp"
#include "Kiv/Num/Natural.hpp"
#include "Kiv/Num/NaturalInternal.hpp"

namespace Kiv::Num {

namespace {

using namespace WordArray;
using Primitives::wordToAddr_h;
using Primitives::wordToAddrBE_h;
using Primitives::wordToAddrLE_h;

// A freshly filled array, trimmed; zero and one become the shared constants.
Ref finish(Ref a) {
  mwaTrimZeroes_h(a);
  int64_t n = wordArraySize_h(a);
  if (n == 0) return BigNat::bigNatZero_h();
  if (n == 1 && limbs(a)[0] == 1) return BigNat::bigNatOne_h();
  return a;
}

// The limbs of n bytes: whole groups of 8 from the least significant end, and a partial group of
// n mod 8 bytes at the most significant end as the top limb.
Ref read_le(uint64_t n, const uint8_t* p) {
  if (n == 0) return BigNat::bigNatZero_h();
  uint64_t q = n / 8, k = n % 8;
  Ref a = newWordArray_h(int64_t(q + (k > 0)));
  uint64_t* l = limbs(a);
  std::memcpy(l, p, q * 8);  // limbs are little-endian words
  if (k > 0) l[q] = Primitives::wordFromAddrLE_h(k, p + 8 * q);
  return finish(a);
}

Ref read_be(uint64_t n, const uint8_t* p) {
  if (n == 0) return BigNat::bigNatZero_h();
  uint64_t q = n / 8, k = n % 8;
  Ref a = newWordArray_h(int64_t(q + (k > 0)));
  uint64_t* l = limbs(a);
  if (k > 0) l[q] = Primitives::wordFromAddrBE_h(k, p);
  const uint8_t* last = p + k + 8 * q;  // the end of the string: limb 0 is its last 8 bytes
  for (uint64_t i = 0; i < q; i++) l[i] = Primitives::wordFromAddrBE_h(8, last - 8 * (i + 1));
  return finish(a);
}

uint64_t write_le(Ref a, uint8_t* p) {
  int64_t n = wordArraySize_h(a);
  if (n == 0) return 0;
  std::memcpy(p, limbs(a), size_t(n - 1) * 8);
  return uint64_t(n - 1) * 8 + wordToAddrLE_h(limbs(a)[n - 1], p + 8 * (n - 1));
}

uint64_t write_be(Ref a, uint8_t* p) {
  int64_t n = wordArraySize_h(a);
  if (n == 0) return 0;
  const uint64_t* l = limbs(a);
  uint64_t top = wordToAddrBE_h(l[n - 1], p);
  uint8_t* q = p + top;
  for (int64_t i = n - 2; i >= 0; i--, q += 8) Primitives::wordWriteAddrBE_h(l[i], q);
  return top + uint64_t(n - 1) * 8;
}

Ref read(uint64_t n, const uint8_t* p, int64_t be) { return be ? read_be(n, p) : read_le(n, p); }
uint64_t write(Ref a, uint8_t* p, int64_t be) { return be ? write_be(a, p) : write_le(a, p); }

uint8_t* contents(Ref ba, uint64_t off) { return rts::byte_array_contents(ba) + off; }

// The decimal digits of n limbs at l (n > 0, top limb nonzero), appended to s.
#ifdef KIV_ARITH_NATIVE
// In word arithmetic: nineteen digits at a time, the remainders of dividing by 10^19.
void append_decimal(std::string& s, const uint64_t* l, int64_t n) {
  constexpr uint64_t kChunk = 10000000000000000000ull;
  std::vector<uint64_t> q(l, l + n);
  std::vector<uint64_t> chunks;
  while (n > 0) {
    unsigned __int128 r = 0;
    for (int64_t i = n - 1; i >= 0; i--) {
      unsigned __int128 cur = r << 64 | q[size_t(i)];
      q[size_t(i)] = uint64_t(cur / kChunk);
      r = cur % kChunk;
    }
    chunks.push_back(uint64_t(r));
    while (n > 0 && q[size_t(n - 1)] == 0) n--;
  }
  s += std::to_string(chunks.back());
  for (size_t i = chunks.size() - 1; i-- > 0;) {
    std::string part = std::to_string(chunks[i]);
    s.append(19 - part.size(), '0');
    s += part;
  }
}
#else
void append_decimal(std::string& s, const uint64_t* l, int64_t n) {
  // The conversion consumes its input and may write one digit more than the value has.
  std::vector<mp_limb_t> scratch(l, l + n);
  scratch.push_back(0);
  size_t start = s.size();
  s.resize(start + size_t(n) * 20 + 2);
  auto* out = reinterpret_cast<unsigned char*>(s.data() + start);
  size_t k = mpn_get_str(out, 10, scratch.data(), n);
  size_t lead = 0;
  while (lead + 1 < k && out[lead] == 0) lead++;
  for (size_t i = lead; i < k; i++) out[i - lead] = static_cast<unsigned char>('0' + out[i]);
  s.resize(start + k - lead);
}
#endif

// The value of one ASCII digit of base 2..16 (the caller has checked it).
unsigned digit_of(char c) { return c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10); }

// The value of digits that fit a word (false when they may not: more than 22, or an overflow).
bool word_of_digits(std::string_view d, int base, uint64_t& v) {
  if (d.size() > 22) return false;
  v = 0;
  for (char c : d)
    if (__builtin_mul_overflow(v, uint64_t(base), &v) || __builtin_add_overflow(v, digit_of(c), &v))
      return false;
  return true;
}

// The magnitude of ASCII digits in a base of 2 to 16 (Note [Digits to a magnitude]).
#ifdef KIV_ARITH_NATIVE
// In word arithmetic: the number so far times base^k plus the next k digits, k digits at a time.
Ref from_digits(std::string_view d, int base) {
  uint64_t per = 0, scale = 1;
  while (scale <= UINT64_MAX / uint64_t(base)) scale *= uint64_t(base), ++per;
  size_t cap = size_t(double(d.size()) * std::log2(double(base)) / 64) + 2;
  Ref a = newWordArray_h(int64_t(cap));
  uint64_t* l = limbs(a);
  std::memset(l, 0, cap * 8);
  size_t n = 0;
  for (size_t i = 0, len = d.size() % per ? d.size() % per : per; i < d.size();
       i += len, len = per) {
    uint64_t chunk = 0, mul = 1;
    for (size_t k = i; k < i + len; ++k)
      chunk = chunk * uint64_t(base) + digit_of(d[k]), mul *= uint64_t(base);
    unsigned __int128 carry = chunk;
    for (size_t j = 0; j < n; ++j) {
      carry += (unsigned __int128)l[j] * mul;
      l[j] = uint64_t(carry);
      carry >>= 64;
    }
    if (carry != 0) l[n++] = uint64_t(carry);
  }
  return finish(a);
}
#else
// GMP's conversion, which splits the digits and multiplies the halves' values (subquadratic).
Ref from_digits(std::string_view d, int base) {
  size_t lead = 0;
  while (lead < d.size() && d[lead] == '0') ++lead;
  d.remove_prefix(lead);
  if (d.empty()) return BigNat::bigNatZero_h();
  std::vector<unsigned char> values(d.size());
  for (size_t i = 0; i < d.size(); ++i) values[i] = static_cast<unsigned char>(digit_of(d[i]));
  size_t cap = size_t(double(d.size()) * std::log2(double(base)) / 64) + 2;
  Ref a = newWordArray_h(int64_t(cap));
  mp_size_t n = mpn_set_str(limbs(a), values.data(), values.size(), base);
  std::memset(limbs(a) + n, 0, (cap - size_t(n)) * 8);
  return finish(a);
}
#endif

}  // namespace

// ---- BigNat# ------------------------------------------------------------------------------------

namespace BigNat {

Ref bigNatFromAddrLE_h(uint64_t n, rts::Addr p, rts::World) { return read_le(n, p); }
Ref bigNatFromAddrBE_h(uint64_t n, rts::Addr p, rts::World) { return read_be(n, p); }
Ref bigNatFromAddr_h(uint64_t n, rts::Addr p, int64_t be, rts::World) { return read(n, p, be); }
Ref bigNatFromByteArrayLE_h(uint64_t n, Ref ba, uint64_t off, rts::World) {
  return read_le(n, contents(ba, off));
}
Ref bigNatFromByteArrayBE_h(uint64_t n, Ref ba, uint64_t off, rts::World) {
  return read_be(n, contents(ba, off));
}
Ref bigNatFromByteArray_h(uint64_t n, Ref ba, uint64_t off, int64_t be, rts::World) {
  return read(n, contents(ba, off), be);
}
uint64_t bigNatToAddrLE_h(Ref a, uint8_t* p, rts::World) { return write_le(a, p); }
uint64_t bigNatToAddrBE_h(Ref a, uint8_t* p, rts::World) { return write_be(a, p); }
uint64_t bigNatToAddr_h(Ref a, uint8_t* p, int64_t be, rts::World) { return write(a, p, be); }
Ref bigNatToAddr(Ref a, uint8_t* p, int64_t be, rts::World) { return Types::W_h(write(a, p, be)); }
uint64_t bigNatToMutableByteArrayLE_h(Ref a, Ref mba, uint64_t off, rts::World) {
  return write_le(a, contents(mba, off));
}
uint64_t bigNatToMutableByteArrayBE_h(Ref a, Ref mba, uint64_t off, rts::World) {
  return write_be(a, contents(mba, off));
}
uint64_t bigNatToMutableByteArray_h(Ref a, Ref mba, uint64_t off, int64_t be, rts::World) {
  return write(a, contents(mba, off), be);
}

Ref bigNatFromDigits(std::string_view digits, int base) { return from_digits(digits, base); }

std::string bigNatToDecimal(Ref a) {
  int64_t n = bigNatSize_h(a);
  if (n <= 1) return std::to_string(bigNatToWord_h(a));
  std::string s;
  append_decimal(s, limbs(a), n);
  return s;
}

KIV_BIGNAT_BYTES_FUNCTIONS(KIV_ARITH_DEFINE_FUN_VALUE)

}  // namespace BigNat

// ---- Natural ------------------------------------------------------------------------------------

namespace Natural {

Ref naturalFromAddr_h(uint64_t n, rts::Addr p, int64_t be, rts::World) {
  return naturalFromBigNat_h(read(n, p, be));
}
Ref naturalFromAddr(uint64_t n, rts::Addr p, int64_t be, rts::World w) {
  return naturalFromAddr_h(n, p, be, w);
}
Ref naturalFromByteArray_h(uint64_t n, Ref ba, uint64_t off, int64_t be, rts::World) {
  return naturalFromBigNat_h(read(n, contents(ba, off), be));
}
uint64_t naturalToAddr_h(Ref x, uint8_t* p, int64_t be, rts::World) {
  x = rts::eval(x);
  if (detail::is_small(x)) return wordToAddr_h(detail::small(x), p, be);
  return write(detail::big(x), p, be);
}
Ref naturalToAddr(Ref x, uint8_t* p, int64_t be, rts::World w) {
  return Types::W_h(naturalToAddr_h(x, p, be, w));
}
uint64_t naturalToMutableByteArray_h(Ref x, Ref mba, uint64_t off, int64_t be, rts::World w) {
  return naturalToAddr_h(x, contents(mba, off), be, w);
}

Ref naturalFromDigits(std::string_view digits, int base) {
  uint64_t v;
  if (word_of_digits(digits, base, v)) return naturalFromWord_h(v);
  return naturalFromBigNat_h(from_digits(digits, base));
}

std::string naturalToDecimal(Ref n) {
  n = rts::eval(n);
  if (detail::is_small(n)) return std::to_string(detail::small(n));
  return BigNat::bigNatToDecimal(detail::big(n));
}

KIV_NATURAL_BYTES_FUNCTIONS(KIV_ARITH_DEFINE_FUN_VALUE)

}  // namespace Natural

// ---- Integer ------------------------------------------------------------------------------------

namespace Integer {

Ref integerFromAddr_h(uint64_t n, rts::Addr p, int64_t be, rts::World) {
  return integerFromBigNat_h(read(n, p, be));
}
Ref integerFromAddr(uint64_t n, rts::Addr p, int64_t be, rts::World w) {
  return integerFromAddr_h(n, p, be, w);
}
Ref integerFromByteArray_h(uint64_t n, Ref ba, uint64_t off, int64_t be, rts::World) {
  return integerFromBigNat_h(read(n, contents(ba, off), be));
}
Ref integerFromByteArray(uint64_t n, Ref ba, uint64_t off, int64_t be) {
  return integerFromBigNat_h(read(n, contents(ba, off), be));
}
uint64_t integerToAddr_h(Ref x, uint8_t* p, int64_t be, rts::World) {
  x = rts::eval(x);
  if (detail::is_small(x)) return wordToAddr_h(detail::abs_word(detail::small(x)), p, be);
  return write(detail::mag(x), p, be);
}
Ref integerToAddr(Ref x, uint8_t* p, int64_t be, rts::World w) {
  return Types::W_h(integerToAddr_h(x, p, be, w));
}
uint64_t integerToMutableByteArray_h(Ref x, Ref mba, uint64_t off, int64_t be, rts::World w) {
  return integerToAddr_h(x, contents(mba, off), be, w);
}
Ref integerToMutableByteArray(Ref x, Ref mba, uint64_t off, int64_t be, rts::World w) {
  return Types::W_h(integerToMutableByteArray_h(x, mba, off, be, w));
}

Ref integerFromDigits(std::string_view digits, int base) {
  uint64_t v;
  if (word_of_digits(digits, base, v)) return integerFromWord_h(v);
  return integerFromBigNat_h(from_digits(digits, base));
}

}  // namespace Integer

}  // namespace Kiv::Num

// Module Kiv.Internal.Time: equality and the text of UTCTime (Note [The text of a UTCTime]).
#include "Kiv/Internal/Time.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Read.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"

namespace Kiv::Internal::Time {

namespace {

using rts::Ref;
namespace Integer = Kiv::Num::Integer;
namespace KT = Kiv::Types;

constexpr int64_t kPicosPerSecond = 1000000000000;
// Day 0 of the calendar below (0000-03-01) is this many days before modified Julian day 0.
constexpr int64_t kMarchFirstOfYearZero = 678881;
constexpr int64_t kDaysPerEra = 146097;  // 400 Gregorian years

Ref integer(int64_t v) { return Integer::integerFromInt_h(v); }

// ---- Day numbers and civil dates ---------------------------------------------------------------

// The date of a day counted from 0000-03-01 within its 400-year era (0 <= doe < 146097), years
// counted from March: year of era, month 1..12, day 1..31, and whether it falls in January or
// February (which belong to the next calendar year).
struct EraDate {
  int64_t year, month, day;
};
EraDate date_in_era(int64_t doe) {
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + (m <= 2 ? 1 : 0), m, d};
}

// The civil date of a modified Julian day: the year as an Integer.
struct Civil {
  Ref year;
  int64_t month, day;
};
Civil civil_of(Ref mjd) {
  auto [era, doe] = Integer::integerDivMod_h(
      Integer::integerAdd(mjd, integer(kMarchFirstOfYearZero)), integer(kDaysPerEra));
  EraDate e = date_in_era(Integer::integerToInt_h(doe));
  Ref year = Integer::integerAdd(Integer::integerMul(era, integer(400)), integer(e.year));
  return {year, e.month, e.day};
}

bool leap(Ref year) {
  int64_t r = Integer::integerToInt_h(Integer::integerMod(year, integer(400)));
  return r % 4 == 0 && (r % 100 != 0 || r == 0);
}
int64_t month_length(Ref year, int64_t month) {
  static constexpr int64_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[month - 1];
}

// The modified Julian day of a valid civil date.
Ref mjd_of(Ref year, int64_t month, int64_t day) {
  Ref y = month <= 2 ? Integer::integerSub(year, integer(1)) : year;
  auto [era, yoe_ref] = Integer::integerDivMod_h(y, integer(400));
  int64_t yoe = Integer::integerToInt_h(yoe_ref);
  int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return Integer::integerAdd(Integer::integerMul(era, integer(kDaysPerEra)),
                             integer(doe - kMarchFirstOfYearZero));
}

// ---- Writing ------------------------------------------------------------------------------------

void pad2(std::string& out, int64_t v) {
  out += char('0' + v / 10);
  out += char('0' + v % 10);
}

// Whole units and the fraction of a non-negative count of picoseconds: "ss" at least two digits,
// then "." and the fraction without trailing zeros when there is one.
void seconds_text(std::string& out, Ref picos) {
  auto [whole, frac] = Integer::integerQuotRem_h(picos, integer(kPicosPerSecond));
  std::string digits = Integer::integerToDecimal(whole);
  if (digits.size() < 2) out += '0';
  out += digits;
  int64_t f = Integer::integerToInt_h(frac);
  if (f == 0) return;
  std::string fd = std::to_string(f);
  fd.insert(0, 12 - fd.size(), '0');
  fd.erase(fd.find_last_not_of('0') + 1);
  out += '.';
  out += fd;
}

std::string text_of(Ref t) {
  t = rts::eval(t);
  Ref day = rts::field(t.obj(), UTCTime_slot[0]);
  Ref time = rts::field(t.obj(), UTCTime_slot[1]);
  Civil c = civil_of(day);
  std::string out;
  std::string year = Integer::integerToDecimal(c.year);
  bool negative = year[0] == '-';
  if (negative) out += '-', year.erase(0, 1);
  if (year.size() < 4) out.append(4 - year.size(), '0');
  out += year;
  out += '-';
  pad2(out, c.month);
  out += '-';
  pad2(out, c.day);
  out += ' ';
  Ref midnight = integer(0), day_end = integer(kPicosPerDay);
  if (Integer::integerGe_h(time, midnight) && Integer::integerLt_h(time, day_end)) {
    int64_t ps = Integer::integerToInt_h(time);
    pad2(out, ps / (3600 * kPicosPerSecond));
    out += ':';
    pad2(out, ps / (60 * kPicosPerSecond) % 60);
    out += ':';
    seconds_text(out, integer(ps % (60 * kPicosPerSecond)));
  } else {
    // 23:59 and what is left over: 60 seconds and more past the end of the day, negative before
    // its start.
    out += "23:59:";
    Ref rest = Integer::integerSub(time, integer(kPicosPerDay - 60 * kPicosPerSecond));
    if (Integer::integerIsNegative_h(rest)) {
      out += '-';
      rest = Integer::integerNegate(rest);
    }
    seconds_text(out, rest);
  }
  out += " UTC";
  return out;
}

Ref prepend(const std::string& text, Ref s) {
  for (size_t i = text.size(); i-- > 0;) s = KT::op_colon(Show::char_box(uint8_t(text[i])), s);
  return s;
}

Ref shows(Ref x, Ref s) { return prepend(text_of(x), s); }

// ---- Reading ------------------------------------------------------------------------------------

// The operations a reading needs of its text: a character list, or ASCII bytes.
struct Steps {
  // Decimal digits, at least `min` and at most `max` of them.
  template <class In>
  static bool digits(In& in, std::string& out, size_t min, size_t max) {
    size_t n = 0;
    for (int64_t c = in.peek(); n < max && c >= '0' && c <= '9'; c = in.peek(), ++n) {
      out += char(c);
      in.advance();
    }
    return n >= min;
  }
  template <class In>
  static bool number(In& in, int64_t& v, size_t width) {
    std::string d;
    if (!digits(in, d, width, width)) return false;
    v = std::stoll(d);
    return true;
  }
  template <class In>
  static bool spaces(In& in, size_t min) {
    size_t n = 0;
    for (int64_t c = in.peek(); c == ' ' || (c >= '\t' && c <= '\r') || c == 0xa0;
         c = in.peek(), ++n)
      in.advance();
    return n >= min;
  }
  template <class In>
  static bool take(In& in, int64_t c) {
    if (in.peek() != c) return false;
    in.advance();
    return true;
  }
};

// A cursor over a character list.
struct Cursor {
  Ref s;
  int64_t peek() {
    s = rts::eval(s);
    if (s.tag() != KT::op_colon_con) return -1;
    return int64_t(KT::unbox_char(KT::op_colon_field<0>(s)));
  }
  void advance() { s = KT::op_colon_field<1>(rts::eval(s)); }
};

// A cursor over bytes, of which only ASCII ones are taken as characters: a byte past ASCII reads
// as the end of the text and is noted, so that the caller leaves such a text to the list reader.
struct ByteCursor {
  std::string_view text;
  size_t at = 0;
  bool past_ascii = false;
  int64_t peek() {
    if (at == text.size()) return -1;
    uint8_t c = uint8_t(text[at]);
    if (c < 0x80) return c;
    past_ascii = true;
    return -1;
  }
  void advance() { ++at; }
};

bool is_identifier_char(int64_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '\'' || c > 0xbf;
}

Ref integer_of_decimal(const std::string& digits) { return Integer::integerFromDigits(digits, 10); }

// The time at the front of the text, or a null reference.
template <class In>
Ref read_time(In& in) {
  using S = Steps;
  S::spaces(in, 0);
  bool bc = S::take(in, '-');
  std::string year_digits;
  int64_t month, day, hours, minutes;
  if (!S::digits(in, year_digits, 4, SIZE_MAX) || !S::take(in, '-') || !S::number(in, month, 2) ||
      !S::take(in, '-') || !S::number(in, day, 2) || !S::spaces(in, 1) ||
      !S::number(in, hours, 2) || !S::take(in, ':') || !S::number(in, minutes, 2) ||
      !S::take(in, ':'))
    return Ref{};
  bool before = S::take(in, '-');
  std::string whole, frac;
  if (!S::digits(in, whole, 1, SIZE_MAX)) return Ref{};
  if (S::take(in, '.') && !S::digits(in, frac, 1, 12)) return Ref{};
  int64_t c = in.peek();
  if (c >= '0' && c <= '9') return Ref{};  // more than 12 digits of fraction
  if (!S::spaces(in, 1) || !S::take(in, 'U') || !S::take(in, 'T') || !S::take(in, 'C') ||
      is_identifier_char(in.peek()))
    return Ref{};
  Ref year = integer_of_decimal(year_digits);
  if (bc) year = Integer::integerNegate(year);
  if (month < 1 || month > 12 || day < 1 || day > month_length(year, month) || hours > 23 ||
      minutes > 59)
    return Ref{};
  frac.append(12 - frac.size(), '0');
  Ref seconds =
      Integer::integerAdd(Integer::integerMul(integer_of_decimal(whole), integer(kPicosPerSecond)),
                          integer(std::stoll(frac)));
  if (before) seconds = Integer::integerNegate(seconds);
  Ref time = Integer::integerAdd(integer((hours * 3600 + minutes * 60) * kPicosPerSecond), seconds);
  return UTCTime(mjd_of(year, month, day), time);
}

Ref read_plain(Ref, Ref s) {
  Cursor in{s};
  Ref value = read_time(in);
  if (value.null()) return KT::Nil;
  return KT::op_colon(Tuple::Tuple2(value, in.s), KT::Nil);
}

}  // namespace

Ref utc_time_prefix(std::string_view text, size_t& used) {
  ByteCursor in{text};
  Ref value = read_time(in);
  if (in.past_ascii) return Ref{};
  used = in.at;
  return value;
}

// ---- Records ------------------------------------------------------------------------------------

Ref Eq_UTCTime_op_eq_eq(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  bool same = Integer::integerEq_h(rts::field(a.obj(), UTCTime_slot[0]),
                                   rts::field(b.obj(), UTCTime_slot[0])) &&
              Integer::integerEq_h(rts::field(a.obj(), UTCTime_slot[1]),
                                   rts::field(b.obj(), UTCTime_slot[1]));
  return KT::box_bool(same);
}
Ref Eq_UTCTime_op_slash_eq(Ref a, Ref b) {
  return KT::box_bool(!KT::unbox_bool(Eq_UTCTime_op_eq_eq(a, b)));
}
KIV_STATIC_RECORD(Eq_UTCTime, Kiv::Classes::C_Eq, 2, KIV_F(Eq_UTCTime_op_eq_eq),
                  KIV_F(Eq_UTCTime_op_slash_eq));

Ref Show_UTCTime_showsPrec(Ref, Ref x, Ref s) { return shows(x, s); }
Ref Show_UTCTime_show(Ref x) { return shows(x, KT::Nil); }
namespace {
Ref show_list(Ref xs, Ref s) { return Show::showList__(RTS_FUN(shows), xs, s); }
}  // namespace
KIV_STATIC_RECORD(Show_UTCTime, Show::C_Show, 3, KIV_F(Show_UTCTime_showsPrec),
                  KIV_F(Show_UTCTime_show), KIV_F(show_list));

Ref Read_UTCTime_readsPrec(Ref p, Ref s) { return Read::read_parens(RTS_FUN(read_plain), p, s); }
namespace {
Ref read_list(Ref s) { return Read::read_list_of(RTS_FUN(Read_UTCTime_readsPrec), s); }
Ref read_list_prec(Ref, Ref s) { return read_list(s); }
}  // namespace
KIV_STATIC_RECORD(Read_UTCTime, Read::C_Read, 4, KIV_F(Read_UTCTime_readsPrec), KIV_F(read_list),
                  KIV_F(Read_UTCTime_readsPrec), KIV_F(read_list_prec));

}  // namespace Kiv::Internal::Time

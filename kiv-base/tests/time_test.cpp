// UTCTime: the text of dates across eras and sizes, times of day, fractions, leap seconds and
// beyond, the reader's leniency and refusals, and equality.
#include "Kiv/Internal/Time.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/Internal/Read.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Num/Integer.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace Time = Kiv::Internal::Time;
namespace Read = Kiv::Internal::Read;
namespace Show = Kiv::Internal::Show;
namespace Integer = Kiv::Num::Integer;

// Parses the decimal with Read_Integer, so day and picosecond values beyond a machine word can be
// built.
Ref integer(const std::string& decimal) {
  Ref r = Read::read(Read::Read_Integer, kiv::make_string(decimal));
  return r;
}
// Builds a UTCTime from a day number and a count of picoseconds into that day.
Ref utc(const std::string& day, const std::string& picos) {
  return Time::UTCTime(integer(day), integer(picos));
}
std::string text(Ref t) { return kiv::to_string(Time::Show_UTCTime_show(t)); }
// The value is evaluated before integerToDecimal turns it into decimal digits.
std::string decimal(Ref i) { return Integer::integerToDecimal(rts::eval(i)); }

// Every reading of the text at precedence p, as "day picos|rest".
std::vector<std::string> readings(int64_t p, const std::string& s) {
  std::vector<std::string> out;
  // readsPrec gives a list of (value, rest) pairs; each pair becomes one string.
  for (Ref pr :
       kiv::to_vector(Time::Read_UTCTime_readsPrec(kiv::make_int(p), kiv::make_string(s)))) {
    auto [v, rest] = kiv::components<2>(pr);
    // v is evaluated first because its fields are taken from the object.
    v = rts::eval(v);
    out.push_back(decimal(rts::field(v.obj(), Time::UTCTime_slot[0])) + " " +
                  decimal(rts::field(v.obj(), Time::UTCTime_slot[1])) + "|" + kiv::to_string(rest));
  }
  return out;
}

// 86399250000000000 picoseconds is 86399.25 seconds, which is 23:59:59.25; day 0 is 1858-11-17,
// and day 40587 is 1970-01-01.
TEST(UTCTime, TextOfDaysAndTimesReadsBackEqual) {
  struct Case {
    const char* day;
    const char* picos;
    const char* text;
  } cases[] = {
      {"51543", "86399250000000000", "1999-12-31 23:59:59.25 UTC"},
      {"40587", "0", "1970-01-01 00:00:00 UTC"},
      {"0", "1", "1858-11-17 00:00:00.000000000001 UTC"},
      {"51603", "43200000000000000", "2000-02-29 12:00:00 UTC"},  // the leap day of a 400th year
      {"-678575", "0", "0001-01-01 00:00:00 UTC"},
      {"-678576", "0", "0000-12-31 00:00:00 UTC"},
      {"-678942", "0", "-0001-12-31 00:00:00 UTC"},
      {"-100000000", "0", "-271932-03-05 00:00:00 UTC"},
      {"2973483", "0", "9999-12-31 00:00:00 UTC"},
      {"2973484", "0", "10000-01-01 00:00:00 UTC"},
      // Past the range of a machine word, in both directions.
      {"100000000000000000000000000000", "0", "273790700698850763533818432-10-18 00:00:00 UTC"},
      {"-100000000000000000000000000000", "0", "-273790700698850763533814716-12-15 00:00:00 UTC"},
      // A leap second, and times of day outside the day.
      {"57203", "86400500000000000", "2015-06-30 23:59:60.5 UTC"},
      {"57203", "172800000000000000", "2015-06-30 23:59:86460 UTC"},
      {"57203", "-500000000000", "2015-06-30 23:59:-86340.5 UTC"},
      {"57203", "-100000000000000000000000000", "2015-06-30 23:59:-100000000086340 UTC"},
  };
  for (const Case& c : cases) {
    Ref t = utc(c.day, c.picos);
    // Times past the day keep the 23:59 minute and show the remaining seconds: 172800 s minus the
    // 86340 s before 23:59 gives 86460, and -0.5 s gives -86340.5.
    EXPECT_EQ(text(t), c.text) << c.day << " " << c.picos;
    // Even at precedence 11 the text reads back with no parentheses, with exactly one reading and
    // nothing left over.
    EXPECT_EQ(readings(11, c.text),
              std::vector<std::string>{std::string(c.day) + " " + c.picos + "|"})
        << c.text;
  }
}

// The reader skips white space and redundant parentheses around the value, and takes any white
// space between its parts; it refuses ill-formed or impossible dates and times.
TEST(UTCTime, ReaderLeniencyAndRefusals) {
  const std::string t = "1999-12-31 23:59:59.25 UTC";
  const std::string v = "51543 86399250000000000";
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  } cases[] = {
      {"  ((" + t + ")) ,rest", {v + "| ,rest"}},
      {"1999-12-31\t 23:59:59.25\nUTC]", {v + "|]"}},
      {"1999-12-31 23:59:59.250000000000 UTC", {v + "|"}},
      {"1999-12-31 23:59:59.2500000000000 UTC", {}},  // 13 digits of fraction
      {"1999-12-31 23:59:59. UTC", {}},
      {"1999-12-31 23:59:59.25", {}},
      {"1999-12-31 23:59:59.25 UTCx", {}},
      {"1999-12-31T23:59:59.25 UTC", {}},
      {"99-12-31 23:59:59 UTC", {}},
      {"1999-2-28 23:59:59 UTC", {}},
      {"1999-02-29 00:00:00 UTC", {}},  // no leap day
      {"1900-02-29 00:00:00 UTC", {}},
      {"2000-02-30 00:00:00 UTC", {}},
      {"1999-13-01 00:00:00 UTC", {}},
      {"1999-00-01 00:00:00 UTC", {}},
      {"1999-12-00 00:00:00 UTC", {}},
      {"1999-12-31 24:00:00 UTC", {}},
      {"1999-12-31 23:60:00 UTC", {}},
      {"(" + t, {}},
      {"", {}},
  };
  // Each case is read at precedence 0; leftover text such as " ,rest" or "]" is returned untouched
  // as the rest.
  for (const Case& c : cases) EXPECT_EQ(readings(0, c.text), c.expected) << c.text;
  // A list of times.
  Ref xs = Read::read(Read::Read_List(Time::Read_UTCTime),
                      kiv::make_string("[" + t + ", 1970-01-01 00:00:00 UTC]"));
  // The list of times reads back and shows again with commas and no spaces.
  EXPECT_EQ(kiv::to_string(rts::apply(Show::show(Show::Show_List(Time::Show_UTCTime)), xs)),
            "[" + t + ",1970-01-01 00:00:00 UTC]");
}

// The day and the picoseconds are compared as fields.
TEST(UTCTime, EqualityComparesDayAndTimeOfDay) {
  Ref a = utc("51543", "1"), same = utc("51543", "1");
  EXPECT_TRUE(kiv::to_bool(Time::Eq_UTCTime_op_eq_eq(a, same)));
  EXPECT_FALSE(kiv::to_bool(Time::Eq_UTCTime_op_slash_eq(a, same)));
  // The same instant written two ways is two values: equality looks at the fields.
  EXPECT_FALSE(kiv::to_bool(
      Time::Eq_UTCTime_op_eq_eq(utc("51544", "0"), utc("51543", "86400000000000000"))));
  // A difference of one picosecond is enough to make the times unequal.
  EXPECT_FALSE(kiv::to_bool(Time::Eq_UTCTime_op_eq_eq(a, utc("51543", "2"))));
  // Day numbers beyond a machine word compare equal when their digits match.
  EXPECT_TRUE(kiv::equal(Time::Eq_UTCTime, utc("100000000000000000000", "3"),
                         utc("100000000000000000000", "3")));
}

}  // namespace

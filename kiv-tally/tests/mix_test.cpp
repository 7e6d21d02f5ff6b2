// The module index: its golden text, the labels' text and order, the file name, the search of
// readMix with every way it can end, and readMix's own parse of the file held to the derived
// reader.
#include "Trace/Tally/Mix.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Read.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Time.hpp"
#include "tally_support.hpp"

namespace {

using rts::Ref;
using namespace tally_support;
namespace Mix = Trace::Tally::Mix;
namespace Tix = Trace::Tally::Tix;
namespace KB = Kiv::Internal::Base;
namespace Read = Kiv::Internal::Read;
namespace Show = Kiv::Internal::Show;

// Reads a decimal text through the Integer reader, so the time stamp's parts can be given at full
// size.
Ref integer(const char* decimal) {
  return Read::read(Read::Read_Integer, kiv::make_string(decimal));
}
Ref strings(std::initializer_list<const char*> xs) {
  kiv::ListBuilder b;
  for (const char* x : xs) b.push(kiv::make_string(x));
  return b.finish();
}
// An index entry is a pair of a span and its label.
Ref entry(Ref pos, Ref label) { return kiv::make_tuple(pos, label); }

// A record with every kind of label, escapes in its names, a fraction in its time stamp and a
// negative tab stop.
Ref sample(uint32_t hash, const char* path = "src/\"odd\"\\dir/Main\x7f.hs") {
  // Traced through the golden text, day 51543 with 86399250000000000 shows as 1999-12-31
  // 23:59:59.25 UTC; 86399.25 seconds past midnight means the second number counts units of 10^-12
  // seconds.
  Ref time = Kiv::Internal::Time::UTCTime(integer("51543"), integer("86399250000000000"));
  // The golden text keeps these entries in this order, so writing does not sort them.
  Ref entries = kiv::make_list(
      {entry(span(3, 5, 3, 17), Mix::ExpBox(kiv::make_bool(false))),
       entry(span(1, 1, 9, 1), Mix::TopLevelBox(strings({"main", "h\xc3\xa9llo\n"}))),
       entry(span(2, 3, 4, -1), Mix::LocalBox(strings({}))),
       entry(span(5, 1, 5, 9), Mix::BinBox(Mix::GuardBinBox, kiv::make_bool(true))),
       entry(span(6, 1, 6, 9), Mix::BinBox(Mix::CondBinBox, kiv::make_bool(false))),
       entry(span(7, 1, 7, 9), Mix::BinBox(Mix::QualBinBox, kiv::make_bool(true)))});
  // The hash passed in shows unsigned, 4294967295 in the golden; tab stop -8 shows in parentheses
  // as (-8).
  return Mix::Mix(kiv::make_string(path), time, TallyUtil::make_hash(hash), kiv::make_int(-8),
                  entries);
}
// DEL shows as \DEL, the two-byte UTF-8 sequence in a name shows as the single escape \233, a
// newline as \n, and the span with column -1 as 2:3-4:-1.
const char kGolden[] =
    "Mix \"src/\\\"odd\\\"\\\\dir/Main\\DEL.hs\" 1999-12-31 23:59:59.25 UTC 4294967295 (-8) "
    "[(3:5-3:17,ExpBox False),(1:1-9:1,TopLevelBox [\"main\",\"h\\233llo\\n\"]),"
    "(2:3-4:-1,LocalBox []),(5:1-5:9,BinBox GuardBinBox True),(6:1-6:9,BinBox CondBinBox False),"
    "(7:1-7:9,BinBox QualBinBox True)]";

// Every directory name a test gives is taken under the scratch directory through path().
class MixFile : public ScratchDir {
 protected:
  // Full paths in the given order, which is the order readMix searches and names them in its
  // messages.
  Ref dirs(std::initializer_list<std::string> names) {
    kiv::ListBuilder b;
    for (const std::string& n : names) b.push(kiv::make_string(path(n)));
    return b.finish();
  }
  // Makes the directory first, because mixCreate makes none (the first test checks this); the file
  // written is <dir>/Data.Queue.mix.
  void create(const std::string& dir, Ref mix) {
    std::filesystem::create_directories(path(dir));
    (void)Mix::mixCreate(kiv::make_string(path(dir)), kiv::make_string("Data.Queue"), mix,
                         rts::World{});
  }
  // Left of a module name: no hash is checked, and per the tests below a malformed file's error
  // shows only when the result is evaluated.
  Ref read_by_name(Ref ds) {
    return Mix::readMix(ds, KB::Left(kiv::make_string("Data.Queue")), rts::World{});
  }
  // Right of a TixModule: each candidate file is parsed at once and its hash must equal the one
  // given.
  Ref read_by_module(Ref ds, uint32_t hash) {
    Ref tm = Tix::TixModule(kiv::make_string("Data.Queue"), TallyUtil::make_hash(hash),
                            kiv::make_int(6), Kiv::Types::Nil);
    return Mix::readMix(ds, KB::Right(tm), rts::World{});
  }
};

TEST_F(MixFile, GoldenTextWrittenAndReadBack) {
  Ref mix = sample(4294967295u);
  EXPECT_EQ(shown(Mix::Show_Mix, mix), kGolden);
  create("ix", mix);
  // The file holds exactly the shown text, with no trailing newline.
  EXPECT_EQ(contents(path("ix/Data.Queue.mix")), kGolden);
  EXPECT_TRUE(kiv::equal(Mix::Eq_Mix, read_by_name(dirs({"ix"})), mix));
  // Both ways of reading give a record equal to the one written; 4294967295 matches the record's
  // own hash.
  EXPECT_TRUE(kiv::equal(Mix::Eq_Mix, read_by_module(dirs({"ix"}), 4294967295u), mix));
  // Any white space and parentheses on reading.
  Ref loose =
      Read::read(Mix::Read_Mix,
                 kiv::make_string(" ( Mix \"p\" ( 1970-01-01  00:00:00 UTC ) (7) 0 [ ( 1:2-3:4, "
                                  "( BinBox (CondBinBox) False ) ) ] ) "));
  // Shown again, the loose text takes the canonical form: outer and inner parentheses dropped,
  // single spaces, (7) as 7.
  EXPECT_EQ(shown(Mix::Show_Mix, loose),
            "Mix \"p\" 1970-01-01 00:00:00 UTC 7 0 [(1:2-3:4,BinBox CondBinBox False)]");
  // mixCreate makes no directory.
  EXPECT_NE(kiv::raised_text([&] {
              (void)Mix::mixCreate(kiv::make_string(path("none")), kiv::make_string("A"), mix,
                                   rts::World{});
            }),
            std::nullopt);
}

// Each text goes into the same file; by name the read never raises but using it does, while
// against hash 40213 the same message comes at once.
TEST_F(MixFile, MalformedIndexFilesFailAtUseByNameAndAtOnceAgainstAModule) {
  const std::string ok = "Mix \"a\" 1970-01-01 00:00:00 UTC 40213 0 [(1:2-3:4,ExpBox True)]";
  struct Case {
    std::string text;
    bool parses;
  } cases[] = {
      {ok, true},
      {"\n ( " + ok + " )\t\n", true},
      {"Mix \"a\" 1970-01-01 00:00:00.5 UTC 40213 (-3) [ ( 1:2-3:4 , LocalBox [\"x\"] ) ]", true},
      {"", false},
      {"Mix", false},
      {ok + " " + ok, false},
      {"Mix \"a\" 1999-02-29 00:00:00 UTC 40213 0 []", false},   // no such day
      {"Mix \"a\" 1970-01-01 00:00:00 UTC -40213 0 []", false},  // a sign needs parentheses
      {"Mix \"a\" 1970-01-01 00:00:00 UTC 40213 0 [(1:2-3:4 ExpBox True)]", false},  // no comma
      {"Mix \"a\" 1970-01-01 00:00:00 UTC 40213 0 [(1:2,BinBox Maybe True)]", false},
  };
  std::filesystem::create_directories(path("ix"));
  const std::string file = path("ix") + "/Data.Queue.mix";
  for (const Case& c : cases) {
    put(file, c.text);
    Ref later{};
    // ASSERT stops the case, since later stays empty when the read itself raises.
    ASSERT_EQ(message_of([&] { later = read_by_name(dirs({"ix"})); }), std::nullopt) << c.text;
    // Forcing the record is what parses a file found by name.
    std::optional<std::string> used = message_of([&] { (void)rts::eval(later); });
    std::optional<std::string> checked =
        message_of([&] { (void)read_by_module(dirs({"ix"}), 40213); });
    std::optional<std::string> expected;
    // Texts that parse give no message either way, as 40213 is their own hash.
    if (!c.parses) expected = "can not parse " + file;
    EXPECT_EQ(used, expected) << c.text;
    EXPECT_EQ(checked, expected) << c.text;
  }
}

// Random index files in random layouts: readMix gives what the derived reader gives over the
// decoded text, the record or "can not parse" when it is used, and a span's own error later still.
TEST_F(MixFile, TheFileReaderAgreesWithTheDerivedReader) {
  // A fixed seed makes every failing text repeat from run to run.
  std::mt19937_64 rng(20260512);
  auto pick = [&](int n) { return int(rng() % uint64_t(n)); };
  auto space = [&]() -> std::string {
    // The empty string is listed twice, so no space is the likeliest pick, 2 in 7.
    static const char* const spaces[] = {"", "", " ", "  ", "\n", "\t ", "\r\n"};
    return spaces[pick(7)];
  };
  // Parentheses around a part, now and then.
  auto wrap = [&](const std::string& part) {
    // One part in six gets one to three pairs of parentheses: pick(6) = 0 and pick(3) = 2 give
    // three of each.
    int n = pick(6) == 0 ? 1 + pick(3) : 0;
    return std::string(size_t(n), '(') + space() + part + space() + std::string(size_t(n), ')');
  };
  // Varied escape forms, a raw UTF-8 character and a list-of-characters spelling; the derived
  // reader decides which it accepts.
  static const char* const strings_[] = {"\"a.hs\"",
                                         "\"src/\\\"odd\\\"\\\\dir/Main\\DEL.hs\"",
                                         "\"h\\233llo\\n\"",
                                         "\"\\SOH\\&H\"",
                                         "\"x\\1234y\\x41\\o101\\^A\"",
                                         "\"gap\\  \\end\"",
                                         "\"\xc3\xa9\"",
                                         "\"\\q\"",
                                         "['a','b']",
                                         "\"\""};
  // Besides valid stamps: a fraction of many digits, a negative year, second 60, a day that does
  // not exist and text glued after UTC.
  static const char* const times[] = {"1970-01-01 00:00:00 UTC",
                                      "1999-12-31 23:59:59.25 UTC",
                                      "2024-02-29  12:00:00.123456789012 UTC",
                                      "-0001-12-31 23:59:60.5 UTC",
                                      "1999-02-29 00:00:00 UTC",
                                      "1970-01-01 00:00:00 UTCx"};
  static const char* const spans[] = {"1:2-3:4",  "5:1-5:9",   "2:3-4:-1",
                                      "7:7",      " 1:2-3:4 ", "-1:2-3:4",
                                      "1:-2-3:4", "1:2-3:4:5", "12345678901234567890:1-2:3"};
  static const char* const conds[] = {"GuardBinBox", "CondBinBox", "QualBinBox", "Maybe"};
  // Cases 1 and 2 share the list form, so list labels come up half the time.
  auto label = [&]() -> std::string {
    switch (pick(4)) {
      case 0:
        return "ExpBox " + wrap(pick(2) ? "True" : "False");
      case 1:
      case 2: {
        std::string names;
        // Zero to two names per list.
        for (int i = pick(3); i > 0; --i)
          names += (names.empty() ? "" : ",") + wrap(strings_[pick(10)]);
        return (pick(2) ? "TopLevelBox " : "LocalBox ") + wrap("[" + names + "]");
      }
      default:
        return "BinBox " + wrap(conds[pick(4)]) + " " + wrap(pick(2) ? "True" : "False");
    }
  };
  std::filesystem::create_directories(path("ix"));
  const std::string file = path("ix") + "/Data.Queue.mix";
  for (int round = 0; round < int(rts::gc_stress_size(300, 30)); ++round) {
    std::string entries;
    // Zero to three entries, the separating commas with random space around them.
    for (int i = pick(4); i > 0; --i) {
      std::string pair = "(" + std::string(spans[pick(9)]) + "," + space() + wrap(label()) + ")";
      entries += (entries.empty() ? "" : space() + "," + space()) + wrap(pair);
    }
    // Five times in six a random 64-bit number shifted right by 0 to 63 bits, often beyond 32
    // bits; otherwise a negative from (-0) to (-8).
    std::string hash =
        pick(6) ? std::to_string(rng() >> pick(64)) : "(-" + std::to_string(pick(9)) + ")";
    std::string stop = pick(4) ? std::to_string(pick(9)) : "(" + space() + "-8)";
    std::string text = space() +
                       wrap("Mix " + wrap(strings_[pick(10)]) + " " + wrap(times[pick(6)]) + " " +
                            wrap(hash) + " " + wrap(stop) + " " + wrap("[" + entries + "]")) +
                       space();
    // One text in twenty gets an x after its outer space.
    if (pick(20) == 0) text += "x";  // trailing garbage
    put(file, text);
    // Read by name, so nothing raises here; the outcome shows once shown() forces the record.
    Ref later = read_by_name(dirs({"ix"}));
    std::string from_file, derived;
    std::optional<std::string> raised =
        message_of([&] { from_file = shown(Mix::Show_Mix, later); });
    // Either the shown text or the message is compared, so agreement covers failures too.
    if (raised) from_file = *raised;
    Ref mix;
    raised = message_of([&] { mix = Read::read(Mix::Read_Mix, kiv::make_string(text)); });
    if (raised) {
      // When the derived reader rejects the text, the file reader must give its parse message
      // naming the file.
      derived = "can not parse " + file;
    } else {
      // A derived read can succeed and still raise when shown, as a span's own error does.
      raised = message_of([&] { derived = shown(Mix::Show_Mix, mix); });
      if (raised) derived = *raised;
    }
    EXPECT_EQ(from_file, derived) << text;
  }
}

TEST(Mix, LabelsTextAndOrder) {
  Ref bin = Mix::BinBox(Mix::CondBinBox, kiv::make_bool(false));
  EXPECT_EQ(shown(Mix::Show_BoxLabel, bin), "BinBox CondBinBox False");
  // Show_Maybe parenthesises a label with arguments but leaves a constructor without fields bare.
  EXPECT_EQ(shown(Show::Show_Maybe(Mix::Show_BoxLabel), KB::Just(bin)),
            "Just (BinBox CondBinBox False)");
  EXPECT_EQ(shown(Show::Show_Maybe(Mix::Show_CondBox), KB::Just(Mix::QualBinBox)),
            "Just QualBinBox");
  // Constructors in declared order, then their fields.
  Ref ordered = kiv::make_list(
      {Mix::ExpBox(kiv::make_bool(false)), Mix::ExpBox(kiv::make_bool(true)),
       Mix::TopLevelBox(strings({})), Mix::TopLevelBox(strings({"a"})),
       Mix::TopLevelBox(strings({"a", ""})), Mix::TopLevelBox(strings({"b"})),
       Mix::LocalBox(strings({})), Mix::BinBox(Mix::GuardBinBox, kiv::make_bool(true)),
       Mix::BinBox(Mix::CondBinBox, kiv::make_bool(false)),
       Mix::BinBox(Mix::QualBinBox, kiv::make_bool(false))});
  // Each adjacent pair must compare less, so the list must be strictly increasing; equal
  // neighbours would fail.
  kiv::RefVector xs = kiv::to_vector(ordered);
  for (size_t i = 0; i + 1 < xs.size(); ++i)
    EXPECT_EQ(kiv::compare(Mix::Ord_BoxLabel, xs[i], xs[i + 1]), std::strong_ordering::less)
        << shown(Mix::Show_BoxLabel, xs[i]);
}

// The rows show mixName joining with "/" unless the directory already ends in one, giving the name
// alone for an empty directory, always appending .mix, and dropping the directory for an absolute
// name.
TEST(Mix, FileNames) {
  struct Case {
    const char *dir, *name, *path;
  } cases[] = {{"ix", "Data.Queue", "ix/Data.Queue.mix"},
               {"ix/", "A.B", "ix/A.B.mix"},
               {"", "M", "M.mix"},
               {"/abs", "X.mix", "/abs/X.mix.mix"},
               {"a", "/b", "/b.mix"}};
  for (const Case& c : cases)
    EXPECT_EQ(kiv::to_string(Mix::mixName(kiv::make_string(c.dir), kiv::make_string(c.name))),
              c.path)
        << c.dir << " " << c.name;
}

TEST_F(MixFile, SearchOfTheDirectories) {
  Ref good = sample(40213, "a.hs"), other = sample(40213, "b.hs");
  create("one", good);
  create("two", good);
  create("three", other);
  std::filesystem::create_directories(path("garbage"));
  put(path("garbage/Data.Queue.mix"), "Mix garbage");
  std::filesystem::create_directories(path("latin1"));
  put(path("latin1/Data.Queue.mix"), "Mix \"\xe9\"");
  // Field 0 of the evaluated record is its path, which tells good (a.hs) from other (b.hs).
  auto name_of = [&](Ref mix) { return kiv::to_string(rts::field(rts::eval(mix).obj(), 0)); };
  const std::string where = path("garbage") + "/Data.Queue.mix";

  // Missing files and files that do not decode are no match.
  EXPECT_EQ(name_of(read_by_name(dirs({"none", "one", "latin1"}))), "a.hs");
  // With no directories the message ends right after "in ".
  EXPECT_EQ(message_of([&] { (void)read_by_name(Kiv::Types::Nil); }),
            "can not find Data.Queue in ");
  EXPECT_EQ(message_of([&] {
              (void)read_by_name(dirs({"none", "latin1"}));
            }),
            "can not find Data.Queue in " + path("none") + ", " + path("latin1"));
  // Equal records in two places: the first.  Different ones: an error naming how many.
  EXPECT_EQ(name_of(read_by_name(dirs({"one", "two"}))), "a.hs");
  // The count is 2 though three directories are named, since "none" holds no file; the message
  // lists every directory searched.
  EXPECT_EQ(message_of([&] {
              (void)read_by_name(dirs({"one", "none", "three"}));
            }),
            "found 2 different instances of Data.Queue in " + path("one") + ", " + path("none") +
                ", " + path("three"));
  // A file that does not parse: found by name, it fails when the record is used.
  Ref later = read_by_name(dirs({"garbage"}));
  // The garbage file is found by name and fails only when forced.
  EXPECT_EQ(message_of([&] { (void)rts::eval(later); }), "can not parse " + where);
  // Against a module's hash every file is parsed and checked at once, good ones beside it or not.
  EXPECT_EQ(message_of([&] {
              (void)read_by_module(dirs({"one", "garbage"}), 40213);
            }),
            "can not parse " + where);
  // Equal records in two directories are one match, not an error.
  EXPECT_EQ(name_of(read_by_module(dirs({"one", "two"}), 40213)), "a.hs");
  // A mismatch names the hash from the module, then the first file's path and its own hash.
  EXPECT_EQ(message_of([&] { (void)read_by_module(dirs({"one"}), 7); }),
            "hash in tix file for module Data.Queue (7)\ndoes not match hash in " + path("one") +
                "/Data.Queue.mix (40213)");
}

}  // namespace

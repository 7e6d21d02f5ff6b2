// The type metadata of kiv-arith: every record against the generator's listing, and the records it
// shares with kiv-core by address.
#include <gtest/gtest.h>

#include <set>

#include "../../kiv-core/tests/meta_support.hpp"
#include "Kiv/Num/BigNat.hpp"
#include "Kiv/Num/Natural.hpp"
#include "Kiv/Num/WordArray.hpp"

namespace {

using rts::Ref;

std::vector<meta::Line> arith_listing() {
  std::ifstream in(KIV_GEN_DIR "/kiv-arith.meta.txt");
  // A missing listing only records a failure; the loop then reads nothing, the function returns an
  // empty list, and the final set comparison in the caller reports every record as absent.
  EXPECT_TRUE(in.good()) << "no listing in " KIV_GEN_DIR;
  std::vector<meta::Line> out;
  for (std::string s; std::getline(in, s);) {
    // Blank lines and lines starting with '#' are skipped, so only data lines reach the column
    // split.
    if (s.empty() || s[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(s);
    for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
    // Columns are tab-separated: the first two fill the line's first two members and every
    // remaining column goes, in order, into its field list.
    out.push_back({f[0], f[1], {f.begin() + 2, f.end()}});
  }
  return out;
}

TEST(ArithMetadata, EveryRecordIsWhatTheListingSays) {
  std::map<std::string, Ref> modules;  // ref-container-ok: static module records
  std::set<std::pair<uint64_t, uint64_t>> fingerprints;
  std::set<std::string> names;
  for (const meta::Line& l : arith_listing()) {
    Ref r = Ref::make(meta::object(l.symbol), 1);
    // Module lines must come before the records that name them, because a record's module is
    // looked up with modules.at, which throws for a name not yet seen.
    if (l.what == "module") {
      auto [package, name] = meta::module(r);
      EXPECT_STREQ(package, "kiv-arith");
      EXPECT_STREQ(name, l.fields[1].c_str());
      modules[name] = r;
      continue;
    }
    // Record columns after the first two: module name, type name, count, the high and low
    // fingerprint halves in hex, then the kind as text.
    ASSERT_EQ(l.what, "record");
    SCOPED_TRACE(l.fields[2]);
    meta::TyCon t = meta::tycon(r);
    EXPECT_EQ(t.module, modules.at(l.fields[1]));
    EXPECT_STREQ(meta::text(t.name), l.fields[2].c_str());
    EXPECT_EQ(t.count, std::stoll(l.fields[3]));
    EXPECT_EQ(t.hi, std::stoull(l.fields[4], nullptr, 16));
    EXPECT_EQ(t.lo, std::stoull(l.fields[5], nullptr, 16));
    EXPECT_EQ(meta::show(t.kind), l.fields[6]);
    // insert reports false for a pair already present, so this fails when two records share a
    // fingerprint.
    EXPECT_TRUE(fingerprints.insert({t.hi, t.lo}).second);
    names.insert(l.fields[2] + " :: " + l.fields[6]);
  }
  // The exact set of "name :: kind" strings, so a missing, extra or renamed record fails here.
  EXPECT_EQ(names, (std::set<std::string>{
                       "BigNat :: *", "'BN# :: ByteArray# -> BigNat", "Natural :: *",
                       "'NS :: Word# -> Natural", "'NB :: ByteArray# -> Natural", "WordArray :: *",
                       "'WordArray :: ByteArray# -> WordArray", "MutableWordArray :: * -> *",
                       "'MutableWordArray :: MutableByteArray# v0 -> MutableWordArray v0",
                       "Integer :: *", "'IS :: Int# -> Integer", "'IP :: ByteArray# -> Integer",
                       "'IN :: ByteArray# -> Integer"}));
}

// The kinds are compared by identity with kiv-core's own records, not by structure.
TEST(ArithMetadata, KindsAndPrimitiveTypesAreKivCoresRecords) {
  meta::TyCon natural = meta::tycon(Kiv::Num::Natural::S_tcNatural);
  EXPECT_EQ(natural.kind, Kiv::Types::krep_S_star);
  meta::TyCon mwa = meta::tycon(Kiv::Num::WordArray::S_tcMutableWordArray);
  EXPECT_EQ(mwa.kind, Kiv::Types::krep_S_star_Arr_star);
  // 'NS :: Word# -> Natural: the argument is kiv-core's record of Word#.
  meta::TyCon ns = meta::tycon(Kiv::Num::Natural::S_tc_p_NS);
  // Field 0 of 'NS's kind is its argument kind, and field 0 of that is the type constructor it
  // applies, expected to be kiv-core's Word# record.
  Ref arg = rts::field(ns.kind.obj(), 0);
  EXPECT_EQ(rts::field(arg.obj(), 0), Kiv::Types::S_tcWord_h);
}

}  // namespace

// The type metadata of kiv-core: every record against its generator's listing, the telling records,
// shared kinds, fingerprints, and the kind wrappers.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

#include "Kiv/Classes.hpp"
#include "Kiv/Magic.hpp"
#include "Kiv/Magic/Dict.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "meta_support.hpp"

namespace {

using namespace Kiv::Types;
using rts::Ref;

// Every record in memory is what the generator says it made of the tables: module, name, count,
// fingerprint and kind, with every tag and constructor right.  Equal texts share one literal.
TEST(Metadata, EveryRecordIsWhatTheListingSays) {
  // Maps a module name to its record. A record line looks its module up with at(), which throws
  // unless that module's line came earlier in the listing.
  std::map<std::string, Ref> modules;  // ref-container-ok: static module records
  // Keeps, for each text, the first pointer seen with it.
  std::map<std::string, const char*> texts;
  std::map<std::string, int> per_module;
  // emplace leaves the first pointer in place, so equal text at a second address fails here, which
  // is how every equal text is shown to be one literal.
  auto one_literal = [&](const char* t) {
    auto [it, fresh] = texts.emplace(t, t);
    EXPECT_EQ(it->second, t) << "two literals of \"" << t << "\"";
  };
  for (const meta::Line& l : meta::listing()) {
    // Tag 0 is a placeholder; the branch for the line's kind gives each object its real tag before
    // reading it.
    Ref r = Ref::make(meta::object(l.symbol), 0);
    if (l.what == "module") {
      r = Ref::make(r.obj(), 1);
      auto [package, name] = meta::module(r);
      EXPECT_STREQ(package, l.fields[0].c_str());
      EXPECT_STREQ(name, l.fields[1].c_str());
      one_literal(package);
      one_literal(name);
      // Keyed by the module name text, which is what a record line names in fields[1].
      modules[name] = r;
    } else if (l.what == "shared") {
      // Shared kinds are KindRepFun (tag 4), KindRepTYPE (5) or KindRepTyConApp (1).
      const rts::Info* i = r.obj()->info_relaxed();
      // The tag is derived from the info pointer, and any info other than Fun or TYPE is taken as
      // TyConApp. meta::show then checks the tag against the info, so an object of any other
      // constructor fails there.
      unsigned tag = i == &KindRepFun_info.info ? 4 : i == &KindRepTYPE_info.info ? 5 : 1;
      // fields[0] is the shared kind's name, used only in the failure message; fields[1] is the
      // kind as meta::show prints it.
      EXPECT_EQ(meta::show(Ref::make(r.obj(), tag)), l.fields[1]) << l.fields[0];
    } else {
      // Record line fields: 1 the module name, 2 the record's name, 3 the count, 4 and 5 the
      // fingerprint words in hex, 6 the kind as shown.
      SCOPED_TRACE(l.fields[1] + " " + l.fields[2]);
      meta::TyCon t = meta::tycon(Ref::make(r.obj(), 1));
      EXPECT_EQ(t.module, modules.at(l.fields[1]));
      EXPECT_STREQ(meta::text(t.name), l.fields[2].c_str());
      one_literal(meta::text(t.name));
      EXPECT_EQ(t.count, std::stoll(l.fields[3]));
      // Base 16, because the listing writes both fingerprint words in hex.
      EXPECT_EQ(t.hi, std::stoull(l.fields[4], nullptr, 16));
      EXPECT_EQ(t.lo, std::stoull(l.fields[5], nullptr, 16));
      EXPECT_EQ(meta::show(t.kind), l.fields[6]);
      per_module[l.fields[1]]++;
    }
  }
  // Thirteen module records, the same thirteen that ModuleRecords lists by name.
  EXPECT_EQ(modules.size(), 13u);
  EXPECT_EQ(per_module["Kiv.Types"], 103 + 148);
  EXPECT_EQ(per_module["Kiv.Prim"], 74);
  EXPECT_EQ(per_module["Kiv.Tuple"], 130);
}

// No two records of the build share a fingerprint, and the ones programs already know are kept.
TEST(Metadata, FingerprintsAreDistinctAndTheKnownOnesFixed) {
  // insert returns false in .second for a pair already present, which marks a repeated
  // fingerprint.
  std::set<std::pair<uint64_t, uint64_t>> seen;
  for (const meta::Line& l : meta::listing()) {
    if (l.what != "record") continue;
    meta::TyCon t = meta::tycon(Ref::make(meta::object(l.symbol), 1));
    EXPECT_TRUE(seen.insert({t.hi, t.lo}).second) << l.fields[2] << " shares its fingerprint";
  }
  struct Known {
    // A reference to the library's static Ref, so tycon reads the record itself.
    const Ref& record;
    uint64_t hi, lo;
  } known[] = {
      {S_tcBool, 0xc4d0f075172ed013, 0x25f32b5a128f4842},
      {S_tcChar, 0x74e8630c19b15ebf, 0x25ce8b534d375111},
      {S_tcInt, 0x4811f111abbff360, 0x7104a9d1ea578bbb},
      {S_tcList, 0x4f54b1d1771d59dc, 0xe0e60d98427eab8f},
  };
  // The test compares each record's two words against the values written in the table above.
  for (const Known& k : known) {
    meta::TyCon t = meta::tycon(k.record);
    EXPECT_EQ(t.hi, k.hi) << meta::text(t.name);
    EXPECT_EQ(t.lo, k.lo) << meta::text(t.name);
  }
}

// A kind's structure, with type constructors and representations by address.
std::string structure(Ref k) {
  // The key names type constructors and representations by address (bits), so two kinds get equal
  // keys only when they have the same shape and point at the same records. For example, an arrow
  // from variable 0 to a TYPE gives "F(V0,T<bits>)".
  const rts::Obj* o = k.obj();
  switch (k.tag()) {
    case KindRepTyConApp_con: {
      // Each argument is followed by a comma, the last one too, so "A<bits>[]" is an application
      // to nothing.
      std::string s = "A" + std::to_string(rts::field(o, 0).bits) + "[";
      for (Ref a : meta::elements(rts::field(o, 1))) s += structure(a) + ",";
      return s + "]";
    }
    case KindRepVar_con:
      return "V" + std::to_string(rts::raw_field(o, 0));
    case KindRepFun_con:
      return "F(" + structure(rts::field(o, 0)) + "," + structure(rts::field(o, 1)) + ")";
    case KindRepTYPE_con:
      return "T" + std::to_string(rts::field(o, 0).bits);
  }
  // Any tag the switch does not list maps to "?".
  return "?";
}

// ref-container-ok: static kind records, never collected
void collect(Ref k, std::map<std::string, Ref>& kinds) {
  // The first record of each structure is kept; a second, distinct record with the same structure
  // fails the check.
  auto [it, fresh] = kinds.emplace(structure(k), k);
  EXPECT_EQ(it->second, k) << "two records of the kind " << meta::show(k);
  // Recursion goes into both sides of every arrow and every argument of every application, so
  // nested kinds are checked too. Variables and TYPE are leaves.
  if (k.tag() == KindRepFun_con) {
    collect(rts::field(k.obj(), 0), kinds);
    collect(rts::field(k.obj(), 1), kinds);
  } else if (k.tag() == KindRepTyConApp_con) {
    for (Ref a : meta::elements(rts::field(k.obj(), 1))) collect(a, kinds);
  }
}

// Equal kinds anywhere in the library, at any depth, are one record.
TEST(Metadata, EqualKindsAreOneRecord) {
  // One map serves every record in the listing, so sharing is checked across records, not only
  // within the kind of one record.
  std::map<std::string, Ref> kinds;  // ref-container-ok: static kind records
  for (const meta::Line& l : meta::listing())
    if (l.what == "record") collect(meta::tycon(Ref::make(meta::object(l.symbol), 1)).kind, kinds);
  // Both constructors of Bool point at one record, the Bool type applied to nothing.
  EXPECT_EQ(meta::tycon(S_tc_p_False).kind, meta::tycon(S_tc_p_True).kind);
}

// The four kinds every library shares, exactly as they are built.
TEST(Metadata, SharedKinds) {
  // star is a KindRepTYPE (tag 5) whose representation is a BoxedRep at tag 4 holding Lifted
  // itself.
  EXPECT_EQ(krep_S_star.tag(), 5u);
  Ref rep = rts::field(krep_S_star.obj(), 0);
  EXPECT_TRUE(meta::is(rep, BoxedRep_info.info));
  EXPECT_EQ(rep.tag(), 4u);
  EXPECT_EQ(rts::field(rep.obj(), 0), Lifted);

  // Each row is an arrow kind (tag 4) with its argument in field 0 and its result in field 1. The
  // second row is * -> * -> *, built as star to the first row's very record.
  struct Fun {
    const Ref& kind;
    const Ref& arg;
    const Ref& result;
  } funs[] = {{krep_S_star_Arr_star, krep_S_star, krep_S_star},
              {krep_S_star_minus_gt_star_minus_gt_star, krep_S_star, krep_S_star_Arr_star}};
  for (const Fun& f : funs) {
    EXPECT_EQ(f.kind.tag(), 4u);
    EXPECT_EQ(rts::field(f.kind.obj(), 0), f.arg);
    EXPECT_EQ(rts::field(f.kind.obj(), 1), f.result);
  }

  // CONSTRAINT applied to ['BoxedRep applied to ['Lifted]].
  EXPECT_EQ(krep_S_Constraint.tag(), 1u);
  // The argument list holds one element, 'BoxedRep applied to the single 'Lifted, and 'Lifted has
  // no arguments.
  EXPECT_EQ(rts::field(krep_S_Constraint.obj(), 0), S_tcCONSTRAINT);
  rts::RefVector boxed = meta::elements(rts::field(krep_S_Constraint.obj(), 1));
  ASSERT_EQ(boxed.size(), 1u);
  EXPECT_EQ(rts::field(boxed[0].obj(), 0), S_tc_p_BoxedRep);
  rts::RefVector lifted = meta::elements(rts::field(boxed[0].obj(), 1));
  ASSERT_EQ(lifted.size(), 1u);
  EXPECT_EQ(rts::field(lifted[0].obj(), 0), S_tc_p_Lifted);
  EXPECT_TRUE(meta::elements(rts::field(lifted[0].obj(), 1)).empty());

  // The records that use them hold these very records.
  EXPECT_EQ(meta::tycon(S_tcBool).kind, krep_S_star);
  // Compared by reference, so List must hold the shared record, not an equal copy.
  EXPECT_EQ(meta::tycon(S_tcList).kind, krep_S_star_Arr_star);
  EXPECT_EQ(meta::tycon(Kiv::Tuple::S_tcTuple2).kind, krep_S_star_minus_gt_star_minus_gt_star);
}

// Records whose kinds the rules decide in a telling way.
TEST(Metadata, TellingRecords) {
  // The kind is compared as the text meta::show prints, with v0, v1 and so on standing for
  // variables.
  struct Case {
    const Ref& record;
    const Ref& module;
    const char* name;
    int64_t count;
    const char* kind;
  } cases[] = {
      {S_tcList, S_trModule, "List", 0, "* -> *"},
      {S_tc_p_Nil, S_trModule, "'[]", 1, "List v0"},
      {S_tc_p_op_colon, S_trModule, "':", 1, "v0 -> List v0 -> List v0"},
      // Declared order, fingerprint words first, not the storage order.
      {S_tc_p_TyCon, S_trModule, "'TyCon", 0,
       "Word64# -> Word64# -> Module -> TrName -> Int# -> KindRep -> TyCon"},
      {S_tc_p_KindRepVar, S_trModule, "'KindRepVar", 0, "Int -> KindRep"},
      {S_tc_p_KindRepTYPE, S_trModule, "'KindRepTYPE", 0, "RuntimeRep -> KindRep"},
      {S_tc_p_True, S_trModule, "'True", 0, "Bool"},
      {S_tc_p_C_h, S_trModule, "'C#", 0, "Char# -> Char"},
      {S_tcIO, S_trModule, "IO", 0, "* -> *"},
      {S_tc_p_IO, S_trModule, "'IO", 1,
       "(State# RealWorld -> Tuple2# ('TupleRep ('[] RuntimeRep)) ('BoxedRep 'Lifted) "
       "(State# RealWorld) v0) -> IO v0"},
      {S_tcSymbol, S_trModule, "Symbol", 0, "*"},
      {S_tcLiftBox, S_trModule, "LiftBox", 0, "TYPE (BoxedRep Unlifted) -> *"},
      {S_tc_p_MkLiftBox, S_trModule, "'MkLiftBox", 1, "v0 -> LiftBox v0"},
      // A class record or equality evidence as a field adds no arrow.
      {S_tcDictBox, S_trModule, "DictBox", 0, "Constraint -> *"},
      {S_tc_p_MkDictBox, S_trModule, "'MkDictBox", 1, "DictBox v0"},
      {S_tc_op_tilde, S_trModule, "~", 1, "v0 -> v0 -> Constraint"},
      {S_tc_p_Eq_h, S_trModule, "'Eq#", 3, "~ v0 v1 v2"},
      {S_tc_op_tilde_tilde, S_trModule, "~~", 2, "v0 -> v1 -> Constraint"},
      {S_tc_p_HEq_h, S_trModule, "'HEq#", 4, "~~ v0 v1 v2 v3"},
      {S_tc_p_MkCoercible, S_trModule, "'MkCoercible", 3, "Coercible v0 v1 v2"},
      {S_tcUnit_h, S_trModule, "Unit#", 0, "TYPE ('TupleRep ('[] RuntimeRep))"},
      {S_tc_p_UnboxedUnit, S_trModule, "'(##)", 0, "Unit#"},
      {S_tc_p_MkSolo_h, S_trModule, "'MkSolo#", 2, "v1 -> Solo# v0 v1"},
      {S_tcTuple2_h, S_trModule, "Tuple2#", 2,
       "TYPE v0 -> TYPE v1 -> TYPE ('TupleRep (': RuntimeRep v0 (': RuntimeRep v1 ('[] "
       "RuntimeRep))))"},
      {S_tc_p_UnboxedTuple2, S_trModule, "'(#,#)", 4, "v2 -> v3 -> Tuple2# v0 v1 v2 v3"},
      // Module Kiv.Prim, whose records live here.
      {S_tcInt_h, tr_S_ModuleKivPrim, "Int#", 0, "TYPE IntRep"},
      {S_tcChar_h, tr_S_ModuleKivPrim, "Char#", 0, "TYPE WordRep"},
      {S_tcFloat_h, tr_S_ModuleKivPrim, "Float#", 0, "TYPE FloatRep"},
      {S_tcInt8X16_h, tr_S_ModuleKivPrim, "Int8X16#", 0, "TYPE ('VecRep 'Vec16 'Int8ElemRep)"},
      {S_tcByteArray_h, tr_S_ModuleKivPrim, "ByteArray#", 0, "TYPE (BoxedRep Unlifted)"},
      {S_tcMutableByteArray_h, tr_S_ModuleKivPrim, "MutableByteArray#", 0,
       "* -> TYPE (BoxedRep Unlifted)"},
      {S_tcArray_h, tr_S_ModuleKivPrim, "Array#", 1,
       "TYPE ('BoxedRep v0) -> TYPE (BoxedRep Unlifted)"},
      {S_tcMutVar_h, tr_S_ModuleKivPrim, "MutVar#", 1,
       "* -> TYPE ('BoxedRep v0) -> TYPE (BoxedRep Unlifted)"},
      {S_tcStablePtr_h, tr_S_ModuleKivPrim, "StablePtr#", 1, "TYPE ('BoxedRep v0) -> TYPE AddrRep"},
      {S_tcState_h, tr_S_ModuleKivPrim, "State#", 0, "* -> TYPE ('TupleRep ('[] RuntimeRep))"},
      {S_tcProxy_h, tr_S_ModuleKivPrim, "Proxy#", 1, "v0 -> TYPE ('TupleRep ('[] RuntimeRep))"},
      {S_tcTYPE, tr_S_ModuleKivPrim, "TYPE", 0, "RuntimeRep -> *"},
      {S_tcCONSTRAINT, tr_S_ModuleKivPrim, "CONSTRAINT", 0, "RuntimeRep -> *"},
      // The classes of Kiv.Classes, Kiv.Magic and Kiv.Magic.Dict.
      {Kiv::Classes::S_tcEq, Kiv::Classes::S_trModule, "Eq", 0, "* -> Constraint"},
      {Kiv::Classes::S_tc_p_C_Eq, Kiv::Classes::S_trModule, "'C:Eq", 1,
       "(v0 -> v0 -> Bool) -> (v0 -> v0 -> Bool) -> Eq v0"},
      {Kiv::Classes::S_tcOrd, Kiv::Classes::S_trModule, "Ord", 0, "* -> Constraint"},
      {Kiv::Classes::S_tc_p_C_Ord, Kiv::Classes::S_trModule, "'C:Ord", 1,
       "(v0 -> v0 -> Ordering) -> (v0 -> v0 -> Bool) -> (v0 -> v0 -> Bool) -> (v0 -> v0 -> Bool) "
       "-> "
       "(v0 -> v0 -> Bool) -> (v0 -> v0 -> v0) -> (v0 -> v0 -> v0) -> Ord v0"},
      {Kiv::Classes::S_tcIP, Kiv::Classes::S_trModule, "IP", 0, "Symbol -> * -> Constraint"},
      {Kiv::Classes::S_tc_p_C_IP, Kiv::Classes::S_trModule, "'C:IP", 2, "v1 -> IP v0 v1"},
      {Kiv::Magic::S_tcDataToTag, Kiv::Magic::S_trModule, "DataToTag", 1,
       "TYPE ('BoxedRep v0) -> Constraint"},
      {Kiv::Magic::S_tc_p_C_DataToTag, Kiv::Magic::S_trModule, "'C:DataToTag", 2,
       "(v1 -> Int#) -> DataToTag v0 v1"},
      {Kiv::Magic::Dict::S_tcWithDict, Kiv::Magic::Dict::S_trModule, "WithDict", 0,
       "Constraint -> * -> Constraint"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meta::TyCon t = meta::tycon(c.record);
    EXPECT_EQ(t.module, c.module);
    EXPECT_STREQ(meta::text(t.name), c.name);
    EXPECT_EQ(t.count, c.count);
    // One string comparison checks the whole kind tree, every tag included, since show fails on
    // any mismatch.
    EXPECT_EQ(meta::show(t.kind), c.kind);
  }
}

// Every module of kiv-core has its record, Kiv.Prim's living in Kiv.Types.
TEST(Metadata, ModuleRecords) {
  struct Case {
    const Ref& record;
    const char* name;
  } cases[] = {
      {Kiv::Types::S_trModule, "Kiv.Types"},
      {tr_S_ModuleKivPrim, "Kiv.Prim"},
      {Kiv::Tuple::S_trModule, "Kiv.Tuple"},
      {Kiv::CString::S_trModule, "Kiv.CString"},
      {Kiv::Classes::S_trModule, "Kiv.Classes"},
      {Kiv::Debug::S_trModule, "Kiv.Debug"},
      {Kiv::Magic::S_trModule, "Kiv.Magic"},
      {Kiv::Magic::Dict::S_trModule, "Kiv.Magic.Dict"},
      {Kiv::Prim::Ext::S_trModule, "Kiv.Prim.Ext"},
      {Kiv::Prim::Panic::S_trModule, "Kiv.Prim.Panic"},
      {Kiv::Prim::Exception::S_trModule, "Kiv.Prim.Exception"},
      {Kiv::Prim::PtrEq::S_trModule, "Kiv.Prim.PtrEq"},
      {Kiv::PrimopWrappers::S_trModule, "Kiv.PrimopWrappers"},
  };
  // The first module's package pointer is the reference. EXPECT_EQ compares pointers, so every
  // module must use that same literal, and STREQ then checks its text.
  const char* package = meta::module(cases[0].record).first;
  for (const Case& c : cases) {
    auto [p, m] = meta::module(c.record);
    EXPECT_STREQ(m, c.name);
    EXPECT_EQ(p, package) << "one \"kiv-core\" literal for the whole library";
    EXPECT_STREQ(p, "kiv-core");
  }
}

// Bytes comes from the table of Kiv.CString once that table declares it.
TEST(Metadata, BytesOfKivCString) {
  std::vector<meta::Line> bytes;
  // Only record lines of Kiv.CString are collected; with none, the test is skipped rather than
  // failed.
  for (const meta::Line& l : meta::listing())
    if (l.what == "record" && l.fields[1] == "Kiv.CString") bytes.push_back(l);
  if (bytes.empty()) GTEST_SKIP() << "no table of Kiv.CString declares Bytes";
  const char* names[] = {"Bytes", "'One", "'Two", "'Three", "'Four"};
  // The type and four constructors, expected in listing order with the type first, since bytes[0]
  // is taken as the type record.
  ASSERT_EQ(bytes.size(), 5u);
  Ref bytes_tc = Ref::make(meta::object(bytes[0].symbol), 1);
  for (size_t i = 0; i < bytes.size(); i++) {
    meta::TyCon t = meta::tycon(Ref::make(meta::object(bytes[i].symbol), 1));
    EXPECT_STREQ(meta::text(t.name), names[i]);
    EXPECT_EQ(t.module, Kiv::CString::S_trModule);
    EXPECT_EQ(t.count, 0);
    // The type's kind is the shared star record. Each constructor's kind is the Bytes record
    // applied to nothing, with field 0 the TyCon and field 1 an empty list.
    if (i == 0) {
      EXPECT_EQ(t.kind, krep_S_star);
    } else {
      EXPECT_EQ(rts::field(t.kind.obj(), 0), bytes_tc);
      EXPECT_TRUE(meta::elements(rts::field(t.kind.obj(), 1)).empty());
    }
  }
  // "'One" of Kiv.CString and of Kiv.Types (Multiplicity) is one literal.
  Ref one = Ref::make(meta::object(bytes[1].symbol), 1);
  // Pointer equality of two texts from different modules shows they share one literal.
  EXPECT_EQ(meta::text(meta::tycon(one).name), meta::text(meta::tycon(S_tc_p_One).name));
}

// ---- The kind wrappers --------------------------------------------------------------------------

std::atomic<int> evaluations{0};
// Counts its own evaluations, so a TYPE builder that forced the representation more than once, or
// stored the thunk, shows.
Ref int_rep() {
  evaluations++;
  return IntRep;
}
Ref boxed_two() {
  evaluations++;
  return I_h(2);
}

// Both TYPE builders evaluate the representation before they store it.
TEST(KindWrappers, TypeEvaluatesItsRepresentation) {
  struct Case {
    const char* name;
    Ref (*build)(Ref);
  } cases[] = {{"KindRepTYPE", KindRepTYPE}, {"$WKindRepTYPE", S_WKindRepTYPE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    evaluations = 0;
    // A thunk goes in; one evaluation and IntRep itself in field 0 show it was forced once before
    // being stored.
    Ref k = c.build(rts::thunk<int_rep>());
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(k.tag(), 5u);
    EXPECT_TRUE(meta::is(k, KindRepTYPE_info.info));
    EXPECT_EQ(rts::field(k.obj(), 0), IntRep);
    EXPECT_EQ(meta::show(k), "TYPE IntRep");
  }
}

// S_WKindRepVar takes a boxed Int and stores its unboxed value in a raw field. A thunk yielding 2
// is forced once and stores 2, while an already boxed 63 needs no evaluation and stores 63.
TEST(KindWrappers, VarKeepsTheRawValueOfItsInt) {
  struct Case {
    Ref index;
    int evaluated;
    uint64_t raw;
  } cases[] = {{rts::thunk<boxed_two>(), 1, 2}, {I_h(63), 0, 63}};
  for (const Case& c : cases) {
    evaluations = 0;
    Ref k = S_WKindRepVar(c.index);
    EXPECT_EQ(evaluations, c.evaluated);
    EXPECT_EQ(k.tag(), 2u);
    EXPECT_TRUE(meta::is(k, KindRepVar_info.info));
    EXPECT_EQ(rts::raw_field(k.obj(), 0), c.raw);
  }
}

}  // namespace

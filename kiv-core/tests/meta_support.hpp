// Test support for the type metadata: the generator's listing, and records read back from memory.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Kiv/Types.hpp"

namespace meta {

using rts::Ref;
namespace KT = Kiv::Types;

// One line of gen/kiv-core.meta.txt: its kind (module, shared, record), the object's symbol, the
// rest.
struct Line {
  std::string what, symbol;
  std::vector<std::string> fields;
};

inline std::vector<Line> listing() {
  std::ifstream in(KIV_GEN_DIR "/kiv-core.meta.txt");
  EXPECT_TRUE(in.good()) << "no listing in " KIV_GEN_DIR;
  std::vector<Line> out;
  for (std::string s; std::getline(in, s);) {
    if (s.empty() || s[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(s);
    for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
    out.push_back({f[0], f[1], {f.begin() + 2, f.end()}});
  }
  return out;
}

// The static object a symbol of the library names.
inline const rts::Obj* object(const std::string& symbol) {
  auto* o = static_cast<const rts::Obj*>(dlsym(RTLD_DEFAULT, symbol.c_str()));
  EXPECT_NE(o, nullptr) << symbol;
  return o;
}

// The record `name` of namespace `ns` ("Kiv::Classes", "S_tcCTuple5"), found by its object's
// symbol.
inline Ref record(const std::string& ns, const std::string& name) {
  std::string sym = "_ZN";
  std::stringstream ss(ns + "::" + name + "_closure");
  for (std::string part; std::getline(ss, part, ':');)
    if (!part.empty()) sym += std::to_string(part.size()) + part;
  return Ref::make(object(sym + "E"), 1);
}

inline bool is(Ref r, const rts::Info& info) { return r.obj()->info_relaxed() == &info; }

inline const char* con_name(Ref r) {
  const char* d = rts::con_desc(r.obj()->info_relaxed());
  return std::strrchr(d, '.') + 1;
}

// A TyCon record's fields, read where the layout puts them: references first, then the raw words.
struct TyCon {
  Ref module, name, kind;
  uint64_t hi, lo;
  int64_t count;
};

inline TyCon tycon(Ref r) {
  EXPECT_EQ(r.tag(), 1u);
  EXPECT_TRUE(is(r, KT::TyCon_info.info));
  const rts::Obj* o = r.obj();
  return {rts::field(o, 0),     rts::field(o, 1),     rts::field(o, 2),
          rts::raw_field(o, 3), rts::raw_field(o, 4), int64_t(rts::raw_field(o, 5))};
}

inline const char* text(Ref name) {
  EXPECT_EQ(name.tag(), 1u);
  EXPECT_TRUE(is(name, KT::TrNameS_info.info));
  return reinterpret_cast<const char*>(rts::raw_field(name.obj(), 0));
}

// A module record's package and module name texts.
inline std::pair<const char*, const char*> module(Ref m) {
  EXPECT_EQ(m.tag(), 1u);
  EXPECT_TRUE(is(m, KT::Module_info.info));
  return {text(rts::field(m.obj(), 0)), text(rts::field(m.obj(), 1))};
}

// The elements of a static list.
inline rts::RefVector elements(Ref list) {
  rts::RefVector out;
  for (; list.tag() == KT::op_colon_con; list = rts::field(list.obj(), 1)) {
    EXPECT_TRUE(is(list, KT::op_colon_info.info));
    out.push_back(rts::field(list.obj(), 0));
  }
  EXPECT_EQ(list, KT::Nil);
  return out;
}

/*
 * A kind as text: `*` for TYPE of BoxedRep Lifted, `Constraint` for CONSTRAINT applied to 'BoxedRep
 * 'Lifted, `TYPE IntRep` for the other representation objects, `v0` for variables, names applied to
 * arguments, arrows to the right.  Every tag is checked against the constructor it stands for.
 */
inline std::string show(Ref k, bool* atomic = nullptr) {
  bool dummy;
  bool& at = atomic ? *atomic : dummy;
  at = false;
  static const rts::Info* const infos[] = {nullptr,
                                           &KT::KindRepTyConApp_info.info,
                                           &KT::KindRepVar_info.info,
                                           &KT::KindRepApp_info.info,
                                           &KT::KindRepFun_info.info,
                                           &KT::KindRepTYPE_info.info,
                                           &KT::KindRepTypeLitS_info.info,
                                           &KT::KindRepTypeLitD_info.info};
  if (k.tag() == 0 || !is(k, *infos[k.tag()])) {
    ADD_FAILURE() << "kind record with tag " << k.tag() << " of another constructor";
    return "?";
  }
  const rts::Obj* o = k.obj();
  switch (k.tag()) {
    case KT::KindRepTyConApp_con: {
      std::string name = text(tycon(rts::field(o, 0)).name);
      rts::RefVector args = elements(rts::field(o, 1));
      at = true;
      if (args.empty()) return name;
      std::vector<std::string> shown;
      std::string all;
      for (Ref a : args) {
        bool a_at;
        std::string s = show(a, &a_at);
        shown.push_back(a_at ? s : "(" + s + ")");
        all += (all.empty() ? "" : " ") + s;
      }
      if (name == "CONSTRAINT" && all == "'BoxedRep 'Lifted") return "Constraint";
      at = false;
      for (auto& s : shown) name += " " + s;
      return name;
    }
    case KT::KindRepVar_con:
      at = true;
      return "v" + std::to_string(rts::raw_field(o, 0));
    case KT::KindRepFun_con: {
      Ref a = rts::field(o, 0);
      std::string left = show(a);
      return (a.tag() == KT::KindRepFun_con ? "(" + left + ")" : left) + " -> " +
             show(rts::field(o, 1));
    }
    case KT::KindRepTYPE_con: {
      Ref rep = rts::field(o, 0);
      EXPECT_TRUE(rep.evaluated()) << "KindRepTYPE holds an unevaluated representation";
      std::string r = con_name(rep);
      if (r == "BoxedRep") {
        std::string lev = con_name(rts::field(rep.obj(), 0));
        if (lev == "Lifted") {
          at = true;
          return "*";
        }
        return "TYPE (BoxedRep " + lev + ")";
      }
      return "TYPE " + r;
    }
  }
  ADD_FAILURE() << "a static kind record of a form no table makes";
  return "?";
}

}  // namespace meta

// Helpers of the kiv-scrib tests: small documents with Int identifiers, their text and equality,
// long and deep trees, and a probe of native stack depth.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "Documentation/Scrib/Doc.hpp"
#include "Documentation/Scrib/Markup.hpp"
#include "Documentation/Scrib/Types.hpp"
#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/kiv.hpp"

namespace fixtures {

using rts::Ref;
namespace S = Documentation::Scrib::Types;
namespace D = Documentation::Scrib::Doc;
namespace M = Documentation::Scrib::Markup;
namespace T = Kiv::Types;
namespace B = Kiv::Internal::Base;
namespace KS = Kiv::Internal::Show;
namespace KC = Kiv::Classes;

inline Ref I(int64_t v) { return T::I_h(v); }
inline Ref str(const char* s) { return kiv::make_string(s); }
inline Ref text(const char* s) { return S::DocString(str(s)); }
inline Ref ident(int64_t i) { return S::DocIdentifier(I(i)); }
inline Ref unchecked(int64_t m) { return S::DocIdentifierUnchecked(I(m)); }
inline Ref app(Ref a, Ref b) { return S::DocAppend(a, b); }
inline Ref pair(Ref a, Ref b) { return Kiv::Tuple::Tuple2(a, b); }
inline Ref cell(int64_t colspan, int64_t rowspan, Ref doc) {
  return S::TableCell(colspan, rowspan, doc);
}

/// The text of a document or documented comment whose mod and id are Int.
inline std::string shown(Ref doc) {
  return kiv::to_string(S::Show_DocH_show(KS::Show_Int, KS::Show_Int, doc));
}
inline std::string shown_meta(Ref meta_doc) {
  return kiv::to_string(S::Show_MetaDoc_show(KS::Show_Int, KS::Show_Int, meta_doc));
}
/// Equality of documents whose mod and id are Int.
inline bool same(Ref a, Ref b) {
  return kiv::to_bool(S::Eq_DocH_op_eq_eq(KC::Eq_Int, KC::Eq_Int, a, b));
}

/// The right-nested spine DocAppend x1 (DocAppend x2 (... xn)) of n leaves leaf(1) .. leaf(n),
/// built from its end in a loop.
template <class Leaf>
Ref spine(int64_t n, Leaf leaf) {
  Ref d = leaf(n);
  for (int64_t i = n - 1; i >= 1; --i) d = app(leaf(i), d);
  return d;
}

/// Notes how deep the native stack is each time `note` runs (called from the callbacks a walk
/// calls), as kiv-base's tests measure constant stack.
struct StackProbe {
  static inline uintptr_t lowest, highest;
  static void reset() {
    lowest = UINTPTR_MAX;
    highest = 0;
  }
  [[gnu::noinline]] static void note() {
    char here;
    auto at = reinterpret_cast<uintptr_t>(&here);
    lowest = std::min(lowest, at);
    highest = std::max(highest, at);
  }
  static uintptr_t span() { return highest - lowest; }
};

}  // namespace fixtures

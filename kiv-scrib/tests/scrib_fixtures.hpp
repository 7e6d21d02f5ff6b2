// Helpers of the kiv-scrib tests: small documents with Int identifiers, their text and equality,
// long and deep trees, and a probe of native stack depth.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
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
namespace ScribTypes = Documentation::Scrib::Types;
namespace Doc = Documentation::Scrib::Doc;
namespace Markup = Documentation::Scrib::Markup;
namespace KT = Kiv::Types;
namespace KB = Kiv::Internal::Base;
namespace Show = Kiv::Internal::Show;
namespace KC = Kiv::Classes;

inline Ref I(int64_t v) { return KT::I_h(v); }
inline Ref str(const char* s) { return kiv::make_string(s); }
inline Ref text(const char* s) { return ScribTypes::DocString(str(s)); }
inline Ref ident(int64_t i) { return ScribTypes::DocIdentifier(I(i)); }
inline Ref unchecked(int64_t m) { return ScribTypes::DocIdentifierUnchecked(I(m)); }
inline Ref app(Ref a, Ref b) { return ScribTypes::DocAppend(a, b); }
inline Ref pair(Ref a, Ref b) { return Kiv::Tuple::Tuple2(a, b); }
inline Ref cell(int64_t colspan, int64_t rowspan, Ref doc) {
  return ScribTypes::TableCell(colspan, rowspan, doc);
}

/// The text of a document or documented comment whose mod and id are Int.
inline std::string shown(Ref doc) {
  return kiv::to_string(ScribTypes::Show_DocH_show(Show::Show_Int, Show::Show_Int, doc));
}
inline std::string shown_meta(Ref meta_doc) {
  return kiv::to_string(ScribTypes::Show_MetaDoc_show(Show::Show_Int, Show::Show_Int, meta_doc));
}
/// Equality of documents whose mod and id are Int.
inline bool same(Ref a, Ref b) {
  return kiv::to_bool(ScribTypes::Eq_DocH_op_eq_eq(KC::Eq_Int, KC::Eq_Int, a, b));
}

/// The right-nested spine DocAppend x1 (DocAppend x2 (... xn)) of n leaves leaf(1) .. leaf(n),
/// built from its end in a loop.
template <class Leaf>
Ref spine(int64_t n, Leaf leaf) {
  Ref d = leaf(n);
  for (int64_t i = n - 1; i >= 1; --i) d = app(leaf(i), d);
  return d;
}

/// Trees of every constructor, made at random: identifiers numbered in order of making, unchecked
/// references numbered from 1000, texts from a small alphabet with characters that need escapes.
class RandomDocs {
 public:
  explicit RandomDocs(unsigned seed) : gen_(seed) {}

  Ref doc(int depth) {
    int k = int(gen_() % (depth > 0 ? 24 : 12));
    auto sub = [&] { return doc(depth - 1); };
    auto maybe_doc = [&] { return gen_() % 2 ? KB::Just(sub()) : KB::Nothing; };
    switch (k) {
      case 0:
        return ScribTypes::DocEmpty;
      case 1:
        return ScribTypes::DocString(some_text());
      case 2:
        return ident(next_id_++);
      case 3:
        return unchecked(1000 + next_mod_++);
      case 4:
        return ScribTypes::DocPic(some_text(), gen_() % 2 ? KB::Just(some_text()) : KB::Nothing);
      case 5:
        return ScribTypes::DocMathInline(some_text());
      case 6:
        return ScribTypes::DocMathDisplay(some_text());
      case 7:
        return ScribTypes::DocAName(some_text());
      case 8:
        return ScribTypes::DocProperty(some_text());
      case 9:
        return ScribTypes::DocExamples(
            kiv::make_list({ScribTypes::Example(some_text(), kiv::make_list({some_text()}))}));
      case 10:
        return ScribTypes::DocModule(some_text(), KB::Nothing);
      case 11:
        return ScribTypes::DocHyperlink(some_text(), KB::Nothing);
      case 12:
        return app(sub(), sub());
      case 13:
        return app(sub(), sub());
      case 14:
        return ScribTypes::DocParagraph(sub());
      case 15:
        return ScribTypes::DocWarning(sub());
      case 16:
        return ScribTypes::DocEmphasis(sub());
      case 17:
        return gen_() % 2 ? ScribTypes::DocMonospaced(sub()) : ScribTypes::DocBold(sub());
      case 18:
        return ScribTypes::DocCodeBlock(sub());
      case 19:
        return ScribTypes::DocModule(some_text(), maybe_doc());
      case 20:
        return ScribTypes::DocHyperlink(some_text(), maybe_doc());
      case 21:
        return ScribTypes::DocHeader(int64_t(gen_() % 7) - 1, sub());
      case 22: {
        Ref a = sub(), b = sub();
        switch (gen_() % 3) {
          case 0:
            return ScribTypes::DocUnorderedList(kiv::make_list({a, b}));
          case 1:
            return ScribTypes::DocOrderedList(
                kiv::make_list({pair(I(int64_t(gen_() % 5) - 2), a), pair(I(9), b)}));
          default:
            return ScribTypes::DocDefList(kiv::make_list({pair(a, b)}));
        }
      }
      default: {
        Ref a = cell(1, 2, sub()), b = cell(3, 1, sub()), c = cell(1, 1, sub());
        return ScribTypes::DocTable(kiv::make_list({kiv::make_list({a, b})}),
                                    kiv::make_list({KT::Nil, kiv::make_list({c})}));
      }
    }
  }

 private:
  Ref some_text() {
    static const char* const texts[] = {"",
                                        "a",
                                        "b c ",
                                        "\"q\"",
                                        "tab\t",
                                        "\xc3\xa9"
                                        "1",
                                        "\x0eH",
                                        "x\n"};
    return str(texts[gen_() % std::size(texts)]);
  }
  std::mt19937 gen_;
  int64_t next_id_ = 0, next_mod_ = 0;
};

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

// Reading the standard types from any text: the first byte picks the type and the precedence, the
// rest is the text (UTF-8, other bytes as lone surrogates).  Every reading is shown and read back
// to the same text, its rest is a suffix of the input, and `read` either gives one of the readings
// or raises a language exception.
#include <cstdint>
#include <string>

#include "Kiv/Internal/Read.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Types.hpp"
#include "fuzz_support.hpp"

namespace {

using fuzz::check;
using rts::Ref;
namespace R = Kiv::Internal::Read;
namespace S = Kiv::Internal::Show;
namespace KT = Kiv::Types;

struct Type {
  Ref read, show;
};

// Made once, kept in roots: the records of the composite types are values like any other.
Type type(unsigned i) {
  static rts::Root reads[7], shows[7];
  static bool made = [] {
    Type t[] = {
        {R::Read_Int, S::Show_Int},
        {R::Read_Integer, S::Show_Integer},
        {R::Read_Double, S::Show_Double},
        {R::Read_List_Char, S::Show_List_Char},
        {R::Read_List(R::Read_Int), S::Show_List(S::Show_Int)},
        {R::Read_Tuple2(R::Read_Int, R::Read_List_Char),
         S::Show_Tuple2(S::Show_Int, S::Show_List_Char)},
        {R::Read_List(R::Read_Tuple2(R::Read_Integer, R::Read_Double)),
         S::Show_List(S::Show_Tuple2(S::Show_Integer, S::Show_Double))},
    };
    for (int k = 0; k < 7; ++k) reads[k].set(t[k].read), shows[k].set(t[k].show);
    return true;
  }();
  (void)made;
  return {reads[i].get(), shows[i].get()};
}

std::u32string shown(const Type& t, Ref v) {
  return kiv::to_u32string(rts::apply(S::show(t.show), v));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Type type = ::type(data[0] % 7u);
  int64_t prec = (data[0] >> 3) % 12;
  std::u32string text = fuzz::code_points({reinterpret_cast<const char*>(data) + 1, size - 1});

  std::u32string first;  // the text of the first reading that leaves only white space
  fuzz::returns([&] {
    Ref alts = rts::apply(R::readsPrec(type.read), KT::I_h(prec), kiv::make_string(text));
    for (Ref pair : kiv::to_vector(alts)) {
      auto [v, rest] = kiv::components<2>(pair);
      std::u32string once = shown(type, v), left = kiv::to_u32string(rest);
      check(left.size() <= text.size() && text.ends_with(left), "the rest is the input's end",
            fuzz::printable(left));
      Ref back{0};
      std::string error;
      check(fuzz::returns([&] { back = R::read(type.read, kiv::make_string(once)); }, &error),
            "what was read and shown reads back", fuzz::printable(once) + "\n" + error);
      check(shown(type, back) == once, "read . show keeps the text", fuzz::printable(once));
      if (first.empty() && left.find_first_not_of(U" \t\n\r\f\v") == std::u32string::npos)
        first = once;
    }
  });
  // read takes the one complete reading, or raises.
  Ref whole{0};
  if (fuzz::returns([&] { whole = R::read(type.read, kiv::make_string(text)); }) && prec == 0 &&
      !first.empty())
    check(shown(type, whole) == first, "read gives the complete reading", fuzz::printable(first));
  return 0;
}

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
namespace Read = Kiv::Internal::Read;
namespace Show = Kiv::Internal::Show;
namespace KT = Kiv::Types;

struct Type {
  Ref read, show;
};

// Made once, kept in roots: the records of the composite types are values like any other.
Type type(unsigned i) {
  static rts::Root reads[7], shows[7];
  static bool made = [] {
    Type t[] = {
        {Read::Read_Int, Show::Show_Int},
        {Read::Read_Integer, Show::Show_Integer},
        {Read::Read_Double, Show::Show_Double},
        {Read::Read_List_Char, Show::Show_List_Char},
        {Read::Read_List(Read::Read_Int), Show::Show_List(Show::Show_Int)},
        {Read::Read_Tuple2(Read::Read_Int, Read::Read_List_Char),
         Show::Show_Tuple2(Show::Show_Int, Show::Show_List_Char)},
        {Read::Read_List(Read::Read_Tuple2(Read::Read_Integer, Read::Read_Double)),
         Show::Show_List(Show::Show_Tuple2(Show::Show_Integer, Show::Show_Double))},
    };
    for (int k = 0; k < 7; ++k) reads[k].set(t[k].read), shows[k].set(t[k].show);
    return true;
  }();
  (void)made;
  return {reads[i].get(), shows[i].get()};
}

std::u32string shown(const Type& t, Ref v) {
  return kiv::to_u32string(rts::apply(Show::show(t.show), v));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Type type = ::type(data[0] % 7u);
  int64_t prec = (data[0] >> 3) % 12;
  std::u32string text = fuzz::code_points({reinterpret_cast<const char*>(data) + 1, size - 1});

  std::u32string first;  // the text of the first reading that leaves only white space
  fuzz::returns([&] {
    Ref alts = rts::apply(Read::readsPrec(type.read), KT::I_h(prec), kiv::make_string(text));
    for (Ref pair : kiv::to_vector(alts)) {
      auto [v, rest] = kiv::components<2>(pair);
      std::u32string once = shown(type, v), left = kiv::to_u32string(rest);
      check(left.size() <= text.size() && text.ends_with(left), "the rest is the input's end",
            fuzz::printable(left));
      Ref back{0};
      std::string error;
      check(fuzz::returns([&] { back = Read::read(type.read, kiv::make_string(once)); }, &error),
            "what was read and shown reads back", fuzz::printable(once) + "\n" + error);
      check(shown(type, back) == once, "read . show keeps the text", fuzz::printable(once));
      if (first.empty() && left.find_first_not_of(U" \t\n\r\f\v") == std::u32string::npos)
        first = once;
    }
  });
  // read takes the one complete reading, or raises.
  Ref whole{0};
  if (fuzz::returns([&] { whole = Read::read(type.read, kiv::make_string(text)); }) && prec == 0 &&
      !first.empty())
    check(shown(type, whole) == first, "read gives the complete reading", fuzz::printable(first));
  return 0;
}

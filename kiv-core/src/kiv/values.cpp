// The C++ toolkit, part 1: boxes, lists, strings and tuples made from C++ and read back.
#include "kiv/values.hpp"

#include <stdexcept>

#include "Kiv/Classes.hpp"
#include "Kiv/Tuple.data.hpp"

namespace kiv {

namespace KT = Kiv::Types;

namespace {

// The highest Unicode code point. make_char and the u32 make_string throw above it, and
// decode_utf8 turns anything decoded above it into kReplacement (U+FFFD).
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kReplacement = 0xFFFD;

// Builds a message such as "kiv::to_int: expected an Int, got ..." and finishes it with
// describe(r), so the message says what was actually found.
[[noreturn]] void wrong_type(const char* reader, const char* wanted, Ref r) {
  throw std::invalid_argument(std::string("kiv::") + reader + ": expected " + wanted + ", got " +
                              describe(r));
}

// The evaluated object behind r, which must be built by the constructor whose info table is `info`.
rts::Obj* expect(Ref r, const rts::Info* info, const char* reader, const char* wanted) {
  // The null check comes first so that a null reference gets a message instead of being evaluated.
  // The info comparison is exact, so only objects of that one constructor pass.
  require_value(r, reader);
  Ref v = rts::eval(r);
  if (v.obj()->info_relaxed() != info) wrong_type(reader, wanted, v);
  return v.obj();
}

}  // namespace

void require_value(Ref r, const char* reader) {
  if (__builtin_expect(r.null(), 0)) wrong_type(reader, "a value", r);
}

// ---- Boxes --------------------------------------------------------------------------------------

Ref make_int(int64_t v) { return KT::box_int(v); }
// Unlike make_int, this always allocates: Words have no static boxes.
Ref make_word(uint64_t v) { return KT::W_h(v); }
Ref make_double(double v) { return KT::D_h(v); }
// The bool converts to 0 or 1, which is exactly the index isTrue_h reads from Bool_closure_tbl.
Ref make_bool(bool b) { return KT::isTrue_h(b); }

Ref make_char(char32_t c) {
  // The check comes before C_h, so an out-of-range value allocates nothing.
  if (c > kMaxCodePoint) throw std::invalid_argument("kiv::make_char: not a code point");
  return KT::C_h(c);
}

int64_t to_int(Ref r) {
  return KT::I_h_field<0>(expect(r, &KT::I_h_info.info, "to_int", "an Int"));
}

uint64_t to_word(Ref r) {
  return KT::W_h_field<0>(expect(r, &KT::W_h_info.info, "to_word", "a Word"));
}

char32_t to_char(Ref r) {
  return char32_t(KT::C_h_field<0>(expect(r, &KT::C_h_info.info, "to_char", "a Char")));
}

double to_double(Ref r) {
  return KT::D_h_field<0>(expect(r, &KT::D_h_info.info, "to_double", "a Double"));
}

bool to_bool(Ref r) {
  require_value(r, "to_bool");
  Ref v = rts::eval(r);
  const rts::Info* i = v.obj()->info_relaxed();
  // Both info tables are accepted, so any False or True object passes, not only the shared ones.
  // Only after that does the tag pick the answer.
  if (i != &KT::False_info.info && i != &KT::True_info.info) wrong_type("to_bool", "a Bool", v);
  return v.tag() == KT::True_con;
}

// ---- Lists --------------------------------------------------------------------------------------

void ListBuilder::push(Ref element) {
  // Each new cell ends in []. The previous last cell's tail is then overwritten in place by
  // init_field, so pushes never copy the list.
  Ref cell = KT::op_colon(element, KT::Nil);
  // A null last_ means the builder is empty, so the first cell becomes the head.
  if (last_ == nullptr) {
    head_ = cell;
  } else {
    // The cell is still ours alone: nobody has seen the list yet.
    rts::init_field(last_, KT::op_colon_slot[1], cell);
  }
  last_ = cell.obj();
}

Ref ListBuilder::finish() {
  Ref list = head_;
  // Resetting to [] and nullptr makes a later push start a new list. Without it, push would write
  // into the tail of the list just returned.
  head_ = KT::Nil;
  last_ = nullptr;
  return list;
}

// The argument must already be evaluated, because only its info table is read. A null reference is
// rejected first.
bool next_cell(Ref v) {
  require_value(v, "list reader");
  const rts::Info* i = v.obj()->info_relaxed();
  if (i == &KT::op_colon_info.info) return true;
  if (i != &KT::Nil_info.info) wrong_type("list reader", "a list", v);
  return false;
}

RefVector to_vector(Ref list) {
  require_value(list, "to_vector");
  RefVector out;
  // Each tail is evaluated before next_cell looks at it, but the elements themselves are pushed
  // unevaluated.
  for (Ref cell = rts::eval(list); next_cell(cell); cell = rts::eval(KT::op_colon_field<1>(cell)))
    out.push_back(KT::op_colon_field<0>(cell));
  return out;
}

// ---- Strings ------------------------------------------------------------------------------------

Ref make_string(std::u32string_view s) {
  // All code points are checked before any cell is built, so a bad one leaves no partial list
  // behind.
  for (char32_t c : s)
    if (c > kMaxCodePoint) throw std::invalid_argument("kiv::make_string: not a code point");
  ListBuilder b;
  for (char32_t c : s) b.push(KT::C_h(c));
  return b.finish();
}

namespace {

// Decodes one UTF-8 sequence at p (before end); returns the code point and advances p, or returns
// U+FFFD and advances one byte when the sequence is malformed, overlong, a surrogate or too large.
char32_t decode_utf8(const unsigned char*& p, const unsigned char* end) {
  unsigned char b0 = p[0];
  if (b0 < 0x80) {
    p++;
    return b0;
  }
  int n;
  char32_t c, min;
  // For example, the bytes C3 A9 give n = 1, c = 0x03 and min = 0x80. The continuation byte then
  // makes c = (0x03 << 6) | 0x29 = 0xE9, which is returned with p advanced by 2.
  if ((b0 & 0xE0) == 0xC0) {
    n = 1, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 2, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    // This branch covers a continuation byte (10xxxxxx) in lead position and the bytes F8 to FF,
    // which start no sequence.
    p++;
    return kReplacement;
  }
  // The n continuation bytes must all lie before end. With n = 1 and a single byte left, end - p
  // is 1, so the result is a replacement.
  if (end - p <= n) {
    p++;
    return kReplacement;
  }
  for (int k = 1; k <= n; k++) {
    if ((p[k] & 0xC0) != 0x80) {
      // Advancing by one byte only lets the next call start at the byte that broke the sequence.
      p++;
      return kReplacement;
    }
    c = (c << 6) | (p[k] & 0x3F);
  }
  // This rejects overlong forms (C0 80 decodes to 0, which is below 0x80), values above U+10FFFF
  // and UTF-16 surrogates.
  if (c < min || c > kMaxCodePoint || (c >= 0xD800 && c <= 0xDFFF)) {
    p++;
    return kReplacement;
  }
  p += n + 1;
  return c;
}

void encode_utf8(char32_t c, std::string& out) {
  // Surrogates cannot be encoded, so they become U+FFFD. The thresholds that follow then pick 1,
  // 2, 3 or 4 bytes.
  if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Calls f on the code point of every character of the string s, front to back.
template <class F>
void each_char(Ref s, F f) {
  // Each element goes through to_char, so every element is evaluated, and a non-Char element
  // throws std::invalid_argument midway through.
  require_value(s, "string reader");
  for (Ref cell = rts::eval(s); next_cell(cell); cell = rts::eval(KT::op_colon_field<1>(cell)))
    f(to_char(KT::op_colon_field<0>(cell)));
}

}  // namespace

Ref make_string(std::string_view utf8) {
  // The bytes are read as unsigned so that comparisons with 0x80 and higher work where char is
  // signed.
  auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  // Each decode_utf8 call sees p < end and advances p by at least one byte, so the loop ends.
  ListBuilder b;
  while (p < end) b.push(KT::C_h(decode_utf8(p, end)));
  return b.finish();
}

std::u32string to_u32string(Ref s) {
  std::u32string out;
  each_char(s, [&](char32_t c) { out += c; });
  return out;
}

std::string to_string(Ref s) {
  std::string out;
  each_char(s, [&](char32_t c) { encode_utf8(c, out); });
  return out;
}

// ---- Tuples -------------------------------------------------------------------------------------

namespace {

// Entries 0 and 1 stay null, so lookups for those sizes find no tuple constructor.
#define KIV_TUPLE_INFO(n) &Kiv::Tuple::Tuple##n##_info.info,
// clang-format off
constinit const rts::Info* const tuple_infos[kMaxTuple + 1] = {
    nullptr, nullptr,
    KIV_TUPLE_INFO(2) KIV_TUPLE_INFO(3) KIV_TUPLE_INFO(4) KIV_TUPLE_INFO(5) KIV_TUPLE_INFO(6)
    KIV_TUPLE_INFO(7) KIV_TUPLE_INFO(8) KIV_TUPLE_INFO(9) KIV_TUPLE_INFO(10) KIV_TUPLE_INFO(11)
    KIV_TUPLE_INFO(12) KIV_TUPLE_INFO(13) KIV_TUPLE_INFO(14) KIV_TUPLE_INFO(15) KIV_TUPLE_INFO(16)
    KIV_TUPLE_INFO(17) KIV_TUPLE_INFO(18) KIV_TUPLE_INFO(19) KIV_TUPLE_INFO(20) KIV_TUPLE_INFO(21)
    KIV_TUPLE_INFO(22) KIV_TUPLE_INFO(23) KIV_TUPLE_INFO(24) KIV_TUPLE_INFO(25) KIV_TUPLE_INFO(26)
    KIV_TUPLE_INFO(27) KIV_TUPLE_INFO(28) KIV_TUPLE_INFO(29) KIV_TUPLE_INFO(30) KIV_TUPLE_INFO(31)
    KIV_TUPLE_INFO(32) KIV_TUPLE_INFO(33) KIV_TUPLE_INFO(34) KIV_TUPLE_INFO(35) KIV_TUPLE_INFO(36)
    KIV_TUPLE_INFO(37) KIV_TUPLE_INFO(38) KIV_TUPLE_INFO(39) KIV_TUPLE_INFO(40) KIV_TUPLE_INFO(41)
    KIV_TUPLE_INFO(42) KIV_TUPLE_INFO(43) KIV_TUPLE_INFO(44) KIV_TUPLE_INFO(45) KIV_TUPLE_INFO(46)
    KIV_TUPLE_INFO(47) KIV_TUPLE_INFO(48) KIV_TUPLE_INFO(49) KIV_TUPLE_INFO(50) KIV_TUPLE_INFO(51)
    KIV_TUPLE_INFO(52) KIV_TUPLE_INFO(53) KIV_TUPLE_INFO(54) KIV_TUPLE_INFO(55) KIV_TUPLE_INFO(56)
    KIV_TUPLE_INFO(57) KIV_TUPLE_INFO(58) KIV_TUPLE_INFO(59) KIV_TUPLE_INFO(60) KIV_TUPLE_INFO(61)
    KIV_TUPLE_INFO(62) KIV_TUPLE_INFO(63) KIV_TUPLE_INFO(64)
};
// clang-format on
#undef KIV_TUPLE_INFO

// The number of components of the tuple behind the evaluated v, or 0 if v is not a tuple.
size_t tuple_size(Ref v) {
  const rts::Info* i = v.obj()->info_relaxed();
  // The pointer count only proposes a size; the info identity check confirms it. For example, a
  // non-tuple constructor with 3 reference fields has a different info table and gives 0. The
  // range check guards the table index.
  size_t n = i->std().ptrs;
  return n >= 2 && n <= kMaxTuple && tuple_infos[n] == i ? n : 0;
}

}  // namespace

// Sizes 0, 1 and anything above 64 give nullptr.
const rts::Info* tuple_info(size_t n) { return n <= kMaxTuple ? tuple_infos[n] : nullptr; }

Ref component(Ref tuple, size_t i) {
  require_value(tuple, "component");
  Ref v = rts::eval(tuple);
  size_t n = tuple_size(v);
  if (n == 0) wrong_type("component", "a tuple", v);
  // The type is checked before the index, so a non-tuple is reported as such whatever i is.
  if (i >= n) throw std::out_of_range("kiv::component: no component " + std::to_string(i));
  return rts::field(v.obj(), unsigned(i));
}

void read_components(Ref tuple, size_t n, Ref* out) {
  require_value(tuple, "components");
  Ref v = rts::eval(tuple);
  if (tuple_size(v) != n)
    wrong_type("components", ("a tuple of " + std::to_string(n) + " components").c_str(), v);
  // The components are copied unevaluated.
  for (size_t i = 0; i < n; i++) out[i] = rts::field(v.obj(), unsigned(i));
}

// ---- Constructors and comparisons ---------------------------------------------------------------

unsigned con_index(Ref r) {
  Ref v = rts::eval(r);
  // Functions, partial applications and unlifted objects have no constructor index.
  if (!rts::is_constr_type(v.obj()->info_relaxed()->type()))
    wrong_type("con_index", "a constructor", v);
  return rts::con_index(v.obj()->info_relaxed());
}

std::strong_ordering to_ordering(Ref r) {
  Ref v = rts::eval(r);
  // By info table, not identity: a library may keep an LT of its own.
  const rts::Info* i = v.obj()->info_relaxed();
  if (i == &KT::LT_info.info) return std::strong_ordering::less;
  if (i == &KT::EQ_info.info) return std::strong_ordering::equal;
  if (i == &KT::GT_info.info) return std::strong_ordering::greater;
  wrong_type("to_ordering", "an Ordering", v);
}

// For example, 1 <=> 2 is less, which gives the shared LT.
Ref make_ordering(std::strong_ordering o) { return o < 0 ? KT::LT : o == 0 ? KT::EQ : KT::GT; }

std::strong_ordering compare(Ref ord, Ref x, Ref y) {
  // The record is checked to be an Ord record before its compare field is taken. to_ordering then
  // evaluates the result of applying it.
  expect(ord, &Kiv::Classes::C_Ord_info.info, "compare", "an Ord record");
  return to_ordering(rts::apply(Kiv::Classes::compare(ord), x, y));
}

bool equal(Ref eq, Ref x, Ref y) {
  expect(eq, &Kiv::Classes::C_Eq_info.info, "equal", "an Eq record");
  // to_bool evaluates the result of == and throws if it is not a Bool.
  return to_bool(rts::apply(Kiv::Classes::op_eq_eq(eq), x, y));
}

// ---- Describing values --------------------------------------------------------------------------

std::string describe(Ref r) {
  // A null reference has no object to read, so it is handled before obj().
  if (r.null()) return "a null reference";
  const rts::Info* i = r.obj()->info_acquire();
  uint32_t type = i->type();
  // For a constructor, its description such as "kiv-core:Kiv.Types.I#".
  if (rts::is_constr_type(type)) return rts::con_desc(i);
  if (rts::is_fun_type(type) || type == rts::PAP) return "a function";
  // Suspensions, black holes and indirections are all reported alike as a suspended computation.
  if (rts::is_suspended_type(type) || type == rts::BLACKHOLE || rts::is_ind_type(type))
    return "a suspended computation";
  // Anything else falls through to its numeric closure type.
  return "an object of closure type " + std::to_string(type);
}

}  // namespace kiv

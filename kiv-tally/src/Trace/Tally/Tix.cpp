// Module Trace.Tally.Tix (Note [The tick-count file]).
#include "Trace/Tally/Tix.hpp"

#include <charconv>
#include <cstring>
#include <string>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Internal/Read.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "System/FilePath/Posix.hpp"
#include "Trace/Tally/Scan.hpp"
#include "Trace/Tally/Support.hpp"
#include "kiv/kiv.hpp"

namespace Trace::Tally::Tix {

using rts::Ref;
namespace KT = Kiv::Types;
namespace Enc = Kiv::Internal::IO::Encoding;
namespace IOH = Kiv::Internal::IO::Handle;
namespace Integer = Kiv::Num::Integer;
namespace Show = Kiv::Internal::Show;
namespace Settle = Control::Settle;

// ---- Fields and normal form ---------------------------------------------------------------------

Ref tixModuleName(Ref m) { return TixModule_field<0>(rts::eval(m)); }
// Each selector forces the module to its constructor and returns the field unevaluated; field 2,
// the box count, has no selector.
Ref tixModuleHash(Ref m) { return TixModule_field<1>(rts::eval(m)); }
Ref tixModuleTixs(Ref m) { return TixModule_field<3>(rts::eval(m)); }
constinit const Ref tixModuleName_closure = RTS_FUN(tixModuleName);
constinit const Ref tixModuleHash_closure = RTS_FUN(tixModuleHash);
constinit const Ref tixModuleTixs_closure = RTS_FUN(tixModuleTixs);

// Forces the name character by character, then the hash and the box count by one evaluation each,
// then the ticks, and returns what the ticks' NFData_List returns.
Ref NFData_TixModule_rnf(Ref m) {
  const rts::Obj* o = rts::eval(m).obj();
  Settle::NFData_List(Settle::NFData_Char, TixModule_field<0>(o));
  (void)rts::eval(TixModule_field<1>(o));
  (void)rts::eval(TixModule_field<2>(o));
  return Settle::NFData_List(Settle::NFData_Integer, TixModule_field<3>(o));
}
constinit const Ref NFData_TixModule = RTS_FUN(NFData_TixModule_rnf);

// Forces the record, then hands its module list to NFData_List with NFData_TixModule, so the
// modules are forced whole one after another.
Ref NFData_Tix_rnf(Ref tix) {
  return Settle::NFData_List(NFData_TixModule, Tix_field<0>(rts::eval(tix)));
}
constinit const Ref NFData_Tix = RTS_FUN(NFData_Tix_rnf);

// ---- The file name ------------------------------------------------------------------------------

Ref getTixFileName(Ref name) {
  namespace FilePathPosix = System::FilePath::Posix;
  // dropExtension removes only the last extension, so "a.b.c" becomes "a.b.tix", and a name
  // without one just gains ".tix".
  return FilePathPosix::addExtension(FilePathPosix::dropExtension(name), Kiv::CString::lit("tix"));
}
constinit const Ref getTixFileName_closure = RTS_FUN(getTixFileName);

// ---- Writing ------------------------------------------------------------------------------------

namespace {

// The bytes of the text, written to the handle a large piece at a time.
class Sink {
 public:
  // The buffer is flushed once it reaches kPiece, so the 64 spare bytes let a short append past
  // that mark go in without reallocating; a longer one, such as a big Integer's digits, just grows
  // the string.
  explicit Sink(Ref h) : h_(h) { buf_.reserve(kPiece + 64); }
  void put(char c) {
    buf_ += c;
    if (buf_.size() >= kPiece) flush();
  }
  void put(std::string_view s) {
    buf_ += s;
    if (buf_.size() >= kPiece) flush();
  }
  void put_unsigned(uint64_t v) {
    char d[24];
    // 24 bytes hold any 64-bit value (at most 20 characters, sign included), so to_chars cannot
    // run out of room here or in put_signed.
    auto r = std::to_chars(d, d + sizeof d, v);
    put(std::string_view(d, size_t(r.ptr - d)));
  }
  void put_signed(int64_t v) {
    char d[24];
    auto r = std::to_chars(d, d + sizeof d, v);
    put(std::string_view(d, size_t(r.ptr - d)));
  }
  void flush() {
    // hPutBuf takes the bytes by address and count; buf_ is cleared only after it returns, so the
    // storage it reads is left untouched during the call.
    if (buf_.empty()) return;
    Ref ptr = Kiv::Internal::Types::Ptr(reinterpret_cast<rts::Addr>(buf_.data()));
    IOH::hPutBuf(h_, ptr, KT::box_int(int64_t(buf_.size())), rts::World{});
    buf_.clear();
  }

 private:
  static constexpr size_t kPiece = 1 << 16;
  Ref h_;
  std::string buf_;
};

// The characters of a string as the derived text writes a String field (a literal, every
// character above '~' escaped, so all of it ASCII).
void put_name(Sink& out, Ref name) {
  // showsPrec at 11 with an empty tail gives just the quoted literal, which the loop walks one
  // cons cell at a time.
  Ref text = rts::apply(Show::showsPrec(Show::Show_List_Char), KT::box_int(11), name, KT::Nil);
  for (Ref c = rts::eval(text); c.tag() == KT::op_colon_con;
       c = rts::eval(KT::op_colon_field<1>(c)))
    out.put(char(KT::unbox_char(KT::op_colon_field<0>(c))));
}

void put_integer(Sink& out, Ref n) {
  n = rts::eval(n);
  // An IS value is written from its Int field with to_chars; any other Integer goes through
  // integerToDecimal.
  if (rts::con_number(n) == Integer::IS_con)
    out.put_signed(Integer::IS_field<0>(n));
  else
    out.put(Integer::integerToDecimal(n));
}

// The fields are taken out first, so that walking the ticks keeps no earlier cell alive.
void put_module(Sink& out, Ref m) {
  m = rts::eval(m);
  Ref name = TixModule_field<0>(m), hash = TixModule_field<1>(m);
  Ref boxes = TixModule_field<2>(m), ticks = TixModule_field<3>(m);
  m = Ref{};
  out.put("TixModule ");
  put_name(out, name);
  out.put(' ');
  // The hash's 32 bits are written as an unsigned decimal, e.g. 4294967295, never with a sign.
  out.put_unsigned(Util::hash_value(hash));
  out.put(' ');
  int64_t n = KT::unbox_int(boxes);
  // A negative box count is parenthesised as the derived text writes a negative field, so -1
  // becomes "(-1)", which reads back at precedence 11.
  if (n < 0) out.put('(');
  out.put_signed(n);
  if (n < 0) out.put(')');
  out.put(" [");
  // The comma is written only after the next cell is evaluated and found to be a cons, so [0,2,15]
  // gets two commas and [] none.
  for (ticks = rts::eval(ticks); ticks.tag() == KT::op_colon_con;) {
    put_integer(out, KT::op_colon_field<0>(ticks));
    ticks = rts::eval(KT::op_colon_field<1>(ticks));
    if (ticks.tag() == KT::op_colon_con) out.put(',');
  }
  out.put(']');
}

// The record is let go of as it is written: `tix` is cleared once its list is taken out.
[[gnu::noinline, gnu::aligned(64)]] void put_tix(Sink& out, Ref& tix) {
  Ref modules = Tix_field<0>(rts::eval(tix));
  // tix is writeTix's own parameter, reached through the lambda's capture by reference, so
  // clearing it also drops writeTix's hold on the record.
  tix = Ref{};
  out.put("Tix [");
  for (modules = rts::eval(modules); modules.tag() == KT::op_colon_con;) {
    Ref m = KT::op_colon_field<0>(modules);
    // The tail is taken before put_module runs, so the cell holding the module being written is no
    // longer referenced here.
    modules = KT::op_colon_field<1>(modules);
    put_module(out, m);
    modules = rts::eval(modules);
    if (modules.tag() == KT::op_colon_con) out.put(',');
  }
  out.put(']');
}

}  // namespace

Ref writeTix(Ref path, Ref tix, rts::World) {
  Util::create_parent_directory(path);
  Util::write_file_whole("writeTix", path, [&](Ref h) {
    IOH::hSetEncoding(h, Enc::utf8, rts::World{});
    Sink out(h);
    put_tix(out, tix);
    // Without this final flush, the last partial piece (fewer than kPiece bytes) would never reach
    // the handle.
    out.flush();
  });
  return Kiv::Tuple::Unit;
}

// ---- Reading ------------------------------------------------------------------------------------

namespace {

// The record of the text, read from its bytes (Note [Reading the coverage files] in Scan.hpp):
// false hands the text to the derived reader.
bool module(scan::Scanner& in, Ref& out) {
  // The hash and the box count are Ints at precedence 11, so a negative one must be parenthesised:
  // "(-1)" reads, while a bare "-1" makes int_value decline and the derived reader decide.
  size_t parens = in.opens(), list_parens;
  Ref name, ticks;
  uint64_t hash, boxes;
  if (!in.word("TixModule") || !in.string(name) || !in.int_value(11, hash) ||
      !in.int_value(11, boxes) || !in.list_start(list_parens) ||
      !in.list_items(ticks, list_parens, [&](Ref& t) { return in.integer(t); }) ||
      !in.closes(parens))
    return false;
  // Only the hash's low 32 bits are kept, as hash_reads_prec in Util.cpp keeps them; the box count
  // keeps all 64 bits of the Int.
  out = TixModule(name, Util::make_hash(uint32_t(hash)), KT::box_int(int64_t(boxes)), ticks);
  return true;
}

// at_end makes anything other than white space after the record decline, which leaves the derived
// reader to accept or reject the text.
bool tix(scan::Scanner& in, Ref& out) {
  size_t parens = in.opens(), list_parens;
  Ref modules;
  if (!in.word("Tix") || !in.list_start(list_parens) ||
      !in.list_items(modules, list_parens, [&](Ref& m) { return module(in, m); }) ||
      !in.closes(parens) || !in.at_end())
    return false;
  out = Tix(modules);
  return true;
}

// The slow path decodes bytes that read_utf8_bytes has already checked; Read::read raises its "no
// parse" or "ambiguous parse" here, when the thunk is forced.
Ref parse_tix(Ref bytes) {
  const uint8_t* p = rts::byte_array_contents(bytes);
  size_t n = rts::byte_array_size(bytes);
  Ref out;
  scan::Scanner in(p, n);
  if (tix(in, out)) return out;
  std::u32string text;
  Enc::utf8_decode(p, n, text, Enc::OnFailure::Error);
  return Kiv::Internal::Read::read(Read_Tix, Enc::make_string(text));
}

}  // namespace

Ref readTix(Ref path, rts::World) {
  Ref bytes;
  try {
    bytes = scan::read_utf8_bytes(path);
  } catch (const rts::LangException& e) {
    // Only IOExceptions become Nothing; any other exception propagates unchanged.
    if (System::Directory::Internal::Common::io_exception_of(e.value()).null()) throw;
    return Kiv::Internal::Base::Nothing;
  }
  // The parse is a thunk over the bytes, so a malformed file still gives Just and fails only when
  // the record is used.
  return Kiv::Internal::Base::Just(rts::thunk<parse_tix>(bytes));
}

constinit const Ref readTix_closure = RTS_FUN(readTix);
constinit const Ref writeTix_closure = RTS_FUN(writeTix);

}  // namespace Trace::Tally::Tix

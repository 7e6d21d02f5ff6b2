// Module Trace.Tally.Tix (Note [The tick-count file]).
#include "Trace/Tally/Tix.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Errno.hpp"
#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Internal/Read.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "System/FilePath/Posix.hpp"
#include "Trace/Tally/Support.hpp"
#include "kiv/kiv.hpp"

namespace Trace::Tally::Tix {

using rts::Ref;
namespace KT = Kiv::Types;
namespace Enc = Kiv::Internal::IO::Encoding;
namespace Errno = Kiv::Internal::IO::Errno;
namespace IOH = Kiv::Internal::IO::Handle;
namespace Integer = Kiv::Num::Integer;
namespace Show = Kiv::Internal::Show;
namespace NF = Control::Settle;

// ---- Fields and normal form ---------------------------------------------------------------------

Ref tixModuleName(Ref m) { return rts::field(rts::eval(m).obj(), TixModule_slot[0]); }
// Each accessor forces the record with rts::eval before reading one slot; slot 2, the box count,
// has no accessor here and is read only by the normal form and the writer.
Ref tixModuleHash(Ref m) { return rts::field(rts::eval(m).obj(), TixModule_slot[1]); }
Ref tixModuleTixs(Ref m) { return rts::field(rts::eval(m).obj(), TixModule_slot[3]); }
constinit const Ref tixModuleName_closure = RTS_FUN(tixModuleName);
constinit const Ref tixModuleHash_closure = RTS_FUN(tixModuleHash);
constinit const Ref tixModuleTixs_closure = RTS_FUN(tixModuleTixs);

// The name's characters and each tick Integer are forced element by element, but the hash and the
// box count are only evaluated to their outer constructor; the ticks' rnf is the last step and is
// what gets returned.
Ref NFData_TixModule_rnf(Ref m) {
  const rts::Obj* o = rts::eval(m).obj();
  NF::NFData_List(NF::NFData_Char, rts::field(o, TixModule_slot[0]));
  (void)rts::eval(rts::field(o, TixModule_slot[1]));
  (void)rts::eval(rts::field(o, TixModule_slot[2]));
  return NF::NFData_List(NF::NFData_Integer, rts::field(o, TixModule_slot[3]));
}
constinit const Ref NFData_TixModule = RTS_FUN(NFData_TixModule_rnf);

// A Tix has one field, its module list, and its normal form is that list's, with NFData_TixModule
// applied to every element.
Ref NFData_Tix_rnf(Ref tix) {
  return NF::NFData_List(NFData_TixModule, rts::field(rts::eval(tix).obj(), Tix_slot[0]));
}
constinit const Ref NFData_Tix = RTS_FUN(NFData_Tix_rnf);

// ---- The file name ------------------------------------------------------------------------------

Ref getTixFileName(Ref name) {
  namespace FP = System::FilePath::Posix;
  // The extension is replaced, not appended: "prog.exe" gives "prog.tix", and "prog" also gives
  // "prog.tix".
  return FP::addExtension(FP::dropExtension(name), support::lit("tix"));
}
constinit const Ref getTixFileName_closure = RTS_FUN(getTixFileName);

// ---- Writing ------------------------------------------------------------------------------------

namespace {

// The bytes of the text, written to the handle a large piece at a time.
class Sink {
 public:
  // The extra 64 bytes let the buffer exceed kPiece by a short put without reallocating; flush
  // sends everything buffered, however far past kPiece it has grown.
  explicit Sink(Ref h) : h_(h) { buf_.reserve(kPiece + 64); }
  void put(char c) {
    buf_ += c;
    // A flush happens only once 64 KiB have built up, so the handle sees few large hPutBuf calls
    // rather than one per character.
    if (buf_.size() >= kPiece) flush();
  }
  void put(std::string_view s) {
    buf_ += s;
    if (buf_.size() >= kPiece) flush();
  }
  void put_unsigned(uint64_t v) {
    // 24 bytes hold the 20 digits of the largest uint64_t, or a minus sign and 19 digits of an
    // int64_t.
    char d[24];
    auto r = std::to_chars(d, d + sizeof d, v);
    put(std::string_view(d, size_t(r.ptr - d)));
  }
  void put_signed(int64_t v) {
    char d[24];
    auto r = std::to_chars(d, d + sizeof d, v);
    put(std::string_view(d, size_t(r.ptr - d)));
  }
  void flush() {
    if (buf_.empty()) return;
    // hPutBuf reads straight from buf_'s storage, so buf_ is left untouched until the call returns
    // and is cleared only afterwards.
    Ref ptr = Kiv::Internal::Types::Ptr(reinterpret_cast<rts::Addr>(buf_.data()));
    IOH::hPutBuf(h_, ptr, KT::box_int(int64_t(buf_.size())), rts::World{});
    buf_.clear();
  }

 private:
  // 65536 bytes per piece.
  static constexpr size_t kPiece = 1 << 16;
  Ref h_;
  std::string buf_;
};

// The characters of a string as the derived text writes a String field (a literal, every
// character above '~' escaped, so all of it ASCII).
void put_name(Sink& out, Ref name) {
  // The shown text is walked one cons cell at a time as it is produced, and each Char code is
  // narrowed to a byte, which loses nothing because the text is ASCII.
  Ref text = rts::apply(Show::showsPrec(Show::Show_List_Char), KT::box_int(11), name, KT::Nil);
  for (Ref c = rts::eval(text); c.tag() == KT::op_colon_con; c = rts::eval(rts::field(c.obj(), 1)))
    out.put(char(rts::raw_field(rts::eval(rts::field(c.obj(), 0)).obj(), 0)));
}

// A small Integer (the IS constructor) is written with to_chars; any other is converted through
// integerToDecimal.
void put_integer(Sink& out, Ref n) {
  n = rts::eval(n);
  if (rts::con_number(n) == Integer::IS_con)
    out.put_signed(rts::narrow_field<int64_t>(n.obj(), 0));
  else
    out.put(Integer::integerToDecimal(n));
}

// The fields are taken out first, so that walking the ticks keeps no earlier cell alive.
void put_module(Sink& out, Ref m) {
  m = rts::eval(m);
  Ref name = rts::field(m.obj(), TixModule_slot[0]), hash = rts::field(m.obj(), TixModule_slot[1]);
  Ref boxes = rts::field(m.obj(), TixModule_slot[2]),
      ticks = rts::field(m.obj(), TixModule_slot[3]);
  // Clearing m stops this frame from holding the module record while a long tick list is walked.
  m = Ref{};
  out.put("TixModule ");
  put_name(out, name);
  out.put(' ');
  // The hash is written as the unsigned decimal of hash_value.
  out.put_unsigned(Util::hash_value(hash));
  out.put(' ');
  // A negative count is put in parentheses, so -3 is written "(-3)" and 7 is written "7"; the
  // parser accepts both forms.
  int64_t n = rts::narrow_field<int64_t>(rts::eval(boxes).obj(), 0);
  if (n < 0) out.put('(');
  out.put_signed(n);
  if (n < 0) out.put(')');
  out.put(" [");
  // Ticks are separated by a comma with no space, e.g. "[1,0,12]", and a comma is written only
  // when another cell follows, so an empty list gives "[]".
  for (ticks = rts::eval(ticks); ticks.tag() == KT::op_colon_con;) {
    put_integer(out, rts::field(ticks.obj(), 0));
    ticks = rts::eval(rts::field(ticks.obj(), 1));
    if (ticks.tag() == KT::op_colon_con) out.put(',');
  }
  out.put(']');
}

// The record is let go of as it is written: `tix` is cleared once its list is taken out.
void put_tix(Sink& out, Ref& tix) {
  // tix is taken by reference, so clearing it also drops writeTix's own Ref to the record.
  Ref modules = rts::field(rts::eval(tix).obj(), Tix_slot[0]);
  tix = Ref{};
  out.put("Tix [");
  for (modules = rts::eval(modules); modules.tag() == KT::op_colon_con;) {
    Ref m = rts::field(modules.obj(), 0);
    // The head and tail are taken before put_module runs, so the cell being written is not
    // retained through this loop variable.
    modules = rts::field(modules.obj(), 1);
    put_module(out, m);
    modules = rts::eval(modules);
    if (modules.tag() == KT::op_colon_con) out.put(',');
  }
  out.put(']');
}

}  // namespace

Ref writeTix(Ref path, Ref tix, rts::World) {
  // The parent directory is created first, so a path in a new directory can still be written.
  Util::create_parent_directory(path);
  Util::write_file_whole("writeTix", path, [&](Ref h) {
    // The encoding is set before any byte reaches the handle.
    IOH::hSetEncoding(h, Enc::utf8, rts::World{});
    Sink out(h);
    put_tix(out, tix);
    // The last piece, under 64 KiB, would stay in buf_ without this explicit flush.
    out.flush();
  });
  return Kiv::Tuple::Unit;
}

// ---- Reading ------------------------------------------------------------------------------------

namespace {

// The whole file, checked to be UTF-8, in a byte array.  Failures are the IOExceptions of
// readFileUtf8: opening, reading, decoding.
Ref read_utf8_bytes(Ref path) {
  // The handle is used only for its descriptor and for error messages; bytes are read with ::read
  // directly.
  Ref h = IOH::openFile(path, IOH::ReadMode, rts::World{});
  std::string bytes;
  try {
    int fd = IOH::handle_fd(h);
    struct stat st;
    // When fstat gives a size, the first chunk is one byte larger than it. For a 1000-byte file,
    // the read into 1001 bytes returns 1000, the next chunk is max(1001, 65536), and that read
    // returns 0, ending the loop.
    size_t chunk = ::fstat(fd, &st) == 0 && st.st_size > 0 ? size_t(st.st_size) + 1 : 65536;
    for (;;) {
      size_t at = bytes.size();
      bytes.resize(at + chunk);
      ssize_t r =
          Errno::retry_eintr("hGetContents'", [&] { return ::read(fd, &bytes[at], chunk); });
      // The string is shrunk back to the bytes actually read, so nothing unread stays in it.
      bytes.resize(at + size_t(r));
      if (r == 0) break;
      chunk = std::max<size_t>(chunk, 65536);
    }
    // Decoded a piece at a time, each piece ending before a sequence's first byte.
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // The decoded characters are thrown away: the loop only checks that the bytes are valid UTF-8,
    // in pieces of at most 8192 bytes, since each byte yields at most one character.
    char32_t scratch[8192];
    for (size_t at = 0; at < bytes.size();) {
      size_t end = std::min(bytes.size(), at + sizeof scratch / sizeof scratch[0]);
      if (end < bytes.size())
        for (size_t back = 0; back < 3 && end > at + 1 && (p[end] & 0xc0) == 0x80; ++back) --end;
      size_t bad;
      Enc::utf8_decode_into(p + at, end - at, scratch, Enc::OnFailure::Error, &bad);
      if (bad != Enc::kOk) Enc::throw_decoding_error("hGetContents'", h);
      at = end;
    }
  } catch (...) {
    try {
      IOH::hClose(h, rts::World{});
    } catch (const rts::LangException&) {
    }
    throw;
  }
  IOH::hClose(h, rts::World{});
  // The bytes are copied into a runtime byte array only after the handle is closed.
  Ref array = rts::new_byte_array(bytes.size());
  std::memcpy(rts::byte_array_contents(array), bytes.data(), bytes.size());
  return array;
}

// A parser of the text the writer writes (Note [The tick-count file]); false hands the text to
// the derived reader.
class Parser {
 public:
  Parser(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}

  // Succeeds only if the whole input is consumed, allowing trailing whitespace; on failure out is
  // left unassigned.
  bool tix(Ref& out) {
    spaces();
    if (!word("Tix") || !open_list()) return false;
    kiv::ListBuilder modules;
    if (!items(modules, [&](Ref& m) { return module(m); })) return false;
    spaces();
    if (p_ != end_) return false;
    out = Tix(modules.finish());
    return true;
  }

 private:
  // ASCII space plus tab through carriage return (tab, LF, VT, FF, CR).
  static bool is_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  // What may follow a number or a word for it to end there in the lexer's eyes.
  bool boundary() const {
    if (p_ == end_) return true;
    uint8_t c = *p_;
    return is_space(c) || c == ',' || c == '[' || c == ']' || c == '(' || c == ')' || c == '"';
  }
  bool at(char c) const { return p_ != end_ && *p_ == uint8_t(c); }
  void spaces() {
    while (p_ != end_ && is_space(*p_)) ++p_;
  }
  bool word(std::string_view w) {
    // The bytes must match exactly and then be followed by a boundary, so "Tix" does not match the
    // start of "TixModule".
    if (size_t(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0) return false;
    p_ += w.size();
    return boundary();
  }
  // Whitespace on both sides of "[" is skipped, so both "[]" and "[ ]" reach items at the "]".
  bool open_list() {
    spaces();
    if (!at('[')) return false;
    ++p_;
    spaces();
    return true;
  }
  // The items of a list whose "[" open_list has read, up to and with its "]"; item reads one.
  template <class Item>
  bool items(kiv::ListBuilder& out, Item item) {
    // An empty list skips the loop. A trailing comma, as in "[1,]", fails because item then meets
    // "]".
    if (!at(']')) {
      for (;;) {
        Ref x;
        if (!item(x)) return false;
        out.push(x);
        spaces();
        if (at(',')) {
          ++p_;
          spaces();
          continue;
        }
        if (at(']')) break;
        return false;
      }
    }
    // The "]" found by at(']') is consumed here.
    ++p_;
    return true;
  }
  // Decimal digits: their value modulo 2^64, and the digits themselves.
  bool digits(uint64_t& v, const uint8_t*& first) {
    // Overflow wraps silently. At least one digit followed by a boundary is required, so "12a"
    // fails.
    first = p_;
    v = 0;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') v = v * 10 + (*p_++ - '0');
    return p_ != first && boundary();
  }
  bool module(Ref& out) {
    if (!word("TixModule")) return false;
    spaces();
    // Only a plain quoted name is read; a backslash anywhere in it sends the whole text to the
    // derived reader.
    if (!at('"')) return false;
    const uint8_t* name = ++p_;
    while (p_ != end_ && *p_ != '"') {
      if (*p_ == '\\') return false;
      ++p_;
    }
    // A name with no closing quote fails.
    if (p_ == end_) return false;
    Ref name_text = support::text_before(
        std::string_view(reinterpret_cast<const char*>(name), size_t(p_ - name)), KT::Nil);
    ++p_;
    spaces();
    uint64_t hash, boxes;
    const uint8_t* first;
    // first is set here but only tick uses its value.
    if (!digits(hash, first)) return false;
    spaces();
    bool negative = false;
    // "(3)", "(-3)" and "( - 3 )" are accepted; a minus directly followed by a symbol character,
    // as in "(--3)", fails.
    if (at('(')) {  // a count in parentheses, with its sign
      ++p_;
      spaces();
      if (at('-')) {
        ++p_;
        if (p_ != end_ && is_symbol(*p_)) return false;
        negative = true;
        spaces();
      }
      if (!digits(boxes, first)) return false;
      spaces();
      if (!at(')')) return false;
      ++p_;
    } else if (!digits(boxes, first)) {
      return false;
    }
    // The negation wraps in unsigned arithmetic, so 3 becomes 2^64-3, which the int64_t cast at
    // 332 turns into -3.
    if (negative) boxes = 0 - boxes;
    if (!open_list()) return false;
    kiv::ListBuilder ticks;
    if (!items(ticks, [&](Ref& t) { return tick(t); })) return false;
    // The hash keeps only its low 32 bits, so 4294967297 becomes 1.
    out = TixModule(name_text, Util::make_hash(uint32_t(hash)), KT::box_int(int64_t(boxes)),
                    ticks.finish());
    return true;
  }
  // c != 0 is needed because strchr would otherwise find the string's terminating NUL.
  static bool is_symbol(uint8_t c) {
    return c < 128 && std::strchr("!@#$%&*+./<=>?\\^|:-~", c) != nullptr && c != 0;
  }
  // A minus sign may be separated from the digits by spaces but may not be followed by another
  // symbol character.
  bool tick(Ref& out) {
    bool negative = false;
    if (at('-')) {
      ++p_;
      if (p_ != end_ && is_symbol(*p_)) return false;
      negative = true;
      spaces();
    }
    uint64_t v;
    const uint8_t* first;
    if (!digits(v, first)) return false;
    size_t n = size_t(p_ - first);
    // Eighteen digits at most are below 10^18, which fits an int64_t, so the value and its
    // negation are exact.
    if (n <= 18) {
      out = Integer::integerFromInt_h(negative ? -int64_t(v) : int64_t(v));
      return true;
    }
    // A long number, eighteen digits at a time.
    Ref acc = Integer::integerFromInt_h(0);
    Ref scale = Integer::integerFromInt_h(INT64_C(1000000000000000000));
    // The first piece takes n % 18 digits, or 18 when that is zero, and every later piece takes
    // 18. For 20 digits this gives 2 digits, then acc*10^18 plus the next 18.
    for (size_t i = 0, len = n % 18 ? n % 18 : 18; i < n; i += len, len = 18) {
      int64_t piece = 0;
      for (size_t k = i; k < i + len; ++k) piece = piece * 10 + (first[k] - '0');
      // On the first piece acc is zero, so no multiplication is done.
      acc = Integer::integerAdd(i == 0 ? acc : Integer::integerMul(acc, scale),
                                Integer::integerFromInt_h(piece));
    }
    out = negative ? Integer::integerNegate(acc) : acc;
    return true;
  }

  const uint8_t* p_;
  const uint8_t* end_;
};

// Bytes the fast parser rejects are decoded in full and read by Read_Tix, whose failures are the
// derived reader's own.
Ref parse_tix(Ref bytes) {
  const uint8_t* p = rts::byte_array_contents(bytes);
  size_t n = rts::byte_array_size(bytes);
  Ref out;
  if (Parser(p, n).tix(out)) return out;
  std::u32string text;
  Enc::utf8_decode(p, n, text, Enc::OnFailure::Error);
  return Kiv::Internal::Read::read(Read_Tix, Enc::make_string(text));
}

}  // namespace

// Any IOException while reading, such as a missing file, gives Nothing, and other exceptions
// propagate. Parsing waits in a thunk, so parse errors appear only when the Just's content is
// forced.
Ref readTix(Ref path, rts::World) {
  Ref bytes;
  try {
    bytes = read_utf8_bytes(path);
  } catch (const rts::LangException& e) {
    if (System::Directory::Internal::Common::io_exception_of(e.value()).null()) throw;
    return Kiv::Internal::Base::Nothing;
  }
  return Kiv::Internal::Base::Just(rts::thunk<parse_tix>(bytes));
}

constinit const Ref readTix_closure = RTS_FUN(readTix);
constinit const Ref writeTix_closure = RTS_FUN(writeTix);

}  // namespace Trace::Tally::Tix

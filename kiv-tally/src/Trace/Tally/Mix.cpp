// Module Trace.Tally.Mix: the index file, its search, and the hashes of the labels.
#include "Trace/Tally/Mix.hpp"

#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Read.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/Time.hpp"
#include "Kiv/Tuple.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "System/FilePath/Posix.hpp"
#include "Trace/Tally/Scan.hpp"
#include "Trace/Tally/Support.hpp"

namespace Trace::Tally::Mix {

using rts::Ref;
namespace KT = Kiv::Types;
namespace KB = Kiv::Internal::Base;
namespace IOH = Kiv::Internal::IO::Handle;
namespace List = Kiv::Internal::List;
namespace Read = Kiv::Internal::Read;
namespace Show = Kiv::Internal::Show;
using Kiv::CString::lit;
using Kiv::CString::lit_append;

// Defines one call-site record per error, with the span covering the five characters of "error"
// from col to col+5; each id is used below with a _stack suffix.
#define MIX_ERROR_SITE(id, line, col)                        \
  KIV_CALL_SITE(id, "error", "kiv-tally", "Trace.Tally.Mix", \
                "libraries/kiv-tally/Trace/Tally/Mix", line, col, line, col + 5)
MIX_ERROR_SITE(cannot_parse, 133, 25);
MIX_ERROR_SITE(cannot_find, 145, 14);
MIX_ERROR_SITE(different_instances, 148, 19);
MIX_ERROR_SITE(hash_mismatch, 159, 12);
#undef MIX_ERROR_SITE

// ---- The file -----------------------------------------------------------------------------------

Ref mixName(Ref dir, Ref name) {
  namespace FilePathPosix = System::FilePath::Posix;
  // The extension is appended: "Main" in "dir" gives "dir/Main.mix", and "A.B" gives
  // "dir/A.B.mix".
  return FilePathPosix::combine(dir, FilePathPosix::addExtension(name, lit("mix")));
}

// The record's shown text is written whole through write_file_whole; unlike writeTix, no parent
// directory is created here.
Ref mixCreate(Ref dir, Ref name, Ref mix, rts::World) {
  Util::write_file_whole("mixCreate", mixName(dir, name), [&](Ref h) {
    IOH::hPutStr(h, rts::apply(Show::show(Show_Mix), mix), rts::World{});
  });
  return Kiv::Tuple::Unit;
}

namespace {

// 0xa0, the non-breaking space, counts as a space along with the ASCII whitespace.
bool is_space(uint64_t c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xa0; }
// An empty remainder counts as only spaces.
bool only_spaces(Ref s) {
  for (s = rts::eval(s); s.tag() == KT::op_colon_con; s = rts::eval(KT::op_colon_field<1>(s)))
    if (!is_space(KT::unbox_char(KT::op_colon_field<0>(s)))) return false;
  return true;
}

// The one reading of the whole text, or the error naming the file.
Ref parse_mix(Ref path, Ref text) {
  // Every reading whose leftover text is blank is counted. None, or more than one, raises "can not
  // parse <path>"; with exactly one, found holds it.
  Ref found{};
  int count = 0;
  for (Ref alts = rts::eval(Read::reads(Read_Mix, text)); alts.tag() == KT::op_colon_con;
       alts = rts::eval(KT::op_colon_field<1>(alts))) {
    Ref pair = rts::eval(KT::op_colon_field<0>(alts));
    if (only_spaces(Kiv::Tuple::Tuple2_field<1>(pair))) {
      found = Kiv::Tuple::Tuple2_field<0>(pair);
      ++count;
    }
  }
  if (count != 1) support::raise_error(cannot_parse_stack, lit_append("can not parse ", path));
  return rts::eval(found);
}

// ---- The record read from its bytes (Note [Reading the coverage files] in Scan.hpp) -----------

// A span as the writer writes it, "l1:c1-l2:c2" (or "l1:c1", one point) up to the "," after it,
// which is taken: the text the span reader cuts at that comma, read the same way (split at its
// first "-", then at each part's first ":", each number plain decimal with a sign only where that
// split leaves one).  Anything else is for the derived reader.
bool span(scan::Scanner& in, Ref& out) {
  // Parsing runs on a local pointer and moves the scanner only on success.
  const uint8_t *p = in.position(), *end = in.end();
  auto number = [&](bool sign_allowed, int64_t& v) {
    // Only the second point's numbers are read with a sign.
    bool negative = sign_allowed && p != end && *p == '-';
    if (negative) ++p;
    const uint8_t* first = p;
    uint64_t u = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) u = u * 10 + (*p - '0');
    // A negative value is built by unsigned wrap, so "-5" gives 2^64-5, cast to -5.
    v = int64_t(negative ? 0 - u : u);
    return p != first;
  };
  int64_t l1, c1, l2, c2;
  // After c1, more input must follow, since the span always ends with a ",".
  if (!number(false, l1) || p == end || *p++ != ':' || !number(false, c1) || p == end) return false;
  // "1:2-3:4," gives P(1,2,3,4), while "5:7," gives the single point P(5,7,5,7).
  if (*p == '-') {
    ++p;
    if (!number(true, l2) || p == end || *p++ != ':' || !number(true, c2)) return false;
  } else {
    l2 = l1, c2 = c1;
  }
  if (p == end || *p != ',') return false;
  // The comma after the span is consumed as well.
  in.move_to(p + 1);
  out = Util::P(l1, c1, l2, c2);
  return true;
}

bool cond_box(scan::Scanner& in, Ref& out) {
  // The count from in.opens is handed to in.closes after the constructor word.
  size_t parens = in.opens();
  if (in.word("GuardBinBox"))
    out = GuardBinBox;
  else if (in.word("CondBinBox"))
    out = CondBinBox;
  else if (in.word("QualBinBox"))
    out = QualBinBox;
  else
    return false;
  return in.closes(parens);
}

bool label(scan::Scanner& in, Ref& out) {
  size_t parens = in.opens(), list_parens;
  Ref a, b;
  if (in.word("ExpBox")) {
    if (!in.boolean(a)) return false;
    out = ExpBox(a);
  } else if (bool top = in.word("TopLevelBox"); top || in.word("LocalBox")) {
    if (!in.list_start(list_parens) ||
        !in.list_items(a, list_parens, [&](Ref& name) { return in.string(name); }))
      return false;
    out = top ? TopLevelBox(a) : LocalBox(a);
  } else if (in.word("BinBox")) {
    if (!cond_box(in, a) || !in.boolean(b)) return false;
    out = BinBox(a, b);
  } else {
    return false;
  }
  return in.closes(parens);
}

// A pair: the innermost of its opening parentheses is the pair's own, the span right after it.
bool entry(scan::Scanner& in, Ref& out) {
  // after points just past the innermost opening parenthesis, which belongs to the pair itself.
  const uint8_t* after = nullptr;
  size_t parens = in.opens(&after);
  if (parens == 0) return false;
  in.move_to(after);
  Ref pos, box;
  // The pair's own parenthesis is closed by punctuation(')'), so in.closes gets the rest, parens -
  // 1.
  if (!span(in, pos) || !label(in, box) || !in.punctuation(')') || !in.closes(parens - 1))
    return false;
  out = Kiv::Tuple::Tuple2(pos, box);
  return true;
}

bool time_stamp(scan::Scanner& in, Ref& out) {
  size_t parens = in.opens(), used = 0;
  // used is set to the number of bytes the time stamp took, and a null result means no time stamp
  // could be read.
  out = Kiv::Internal::Time::utc_time_prefix(in.rest(), used);
  if (out.null()) return false;
  in.move_to(in.position() + used);
  return in.closes(parens);
}

bool mix(scan::Scanner& in, Ref& out) {
  size_t parens = in.opens(), list_parens;
  Ref path, time, entries;
  uint64_t hash, tab_stop;
  // The fields are read in the record's order, and at_end rejects anything left after the record.
  if (!in.word("Mix") || !in.string(path) || !time_stamp(in, time) || !in.int_value(11, hash) ||
      !in.int_value(11, tab_stop) || !in.list_start(list_parens) ||
      !in.list_items(entries, list_parens, [&](Ref& e) { return entry(in, e); }) ||
      !in.closes(parens) || !in.at_end())
    return false;
  // As in Tix, the hash keeps only its low 32 bits.
  out = Mix(path, time, Util::make_hash(uint32_t(hash)), KT::box_int(int64_t(tab_stop)), entries);
  return true;
}

// The record of a file's bytes: read from them, or else by the derived reader over their text.
Ref parse_mix_bytes(Ref path, Ref bytes) {
  const uint8_t* p = rts::byte_array_contents(bytes);
  size_t n = rts::byte_array_size(bytes);
  scan::Scanner in(p, n);
  Ref out;
  if (mix(in, out)) return out;
  std::u32string text;
  Kiv::Internal::IO::Encoding::utf8_decode(p, n, text,
                                           Kiv::Internal::IO::Encoding::OnFailure::Error);
  // The bytes were already checked as UTF-8 when read, and parse_mix reports its errors with the
  // file's path.
  return parse_mix(path, Kiv::Internal::IO::Encoding::make_string(text));
}

// The directories joined by ", ", made as the text is read.
Ref joined(const rts::RefVector& dirs) {
  // The list is built from the back, so ["a","b","c"] gives "a, b, c" and an empty vector gives
  // "".
  Ref out = KT::Nil;
  for (size_t i = dirs.size(); i-- > 0;)
    out = List::op_plus_plus(dirs[i], i + 1 < dirs.size() ? lit_append(", ", out) : out);
  return out;
}

// The hash is shown as the unsigned decimal of hash_value, in front of tail.
Ref shown_hash(Ref h, Ref tail) { return Show::show_word_append(Util::hash_value(h), tail); }

}  // namespace

Ref readMix(Ref dirs, Ref module, rts::World) {
  module = rts::eval(module);
  // Left carries a module name. Right carries a TixModule, whose name is used and whose hash every
  // file must match.
  bool by_name = rts::con_number(module) == KB::Left_con;
  Ref tix_module = by_name ? Ref{} : KB::Right_field<0>(module);
  Ref name = by_name ? KB::Left_field<0>(module) : Tix::tixModuleName(tix_module);

  // Every directory's file first, as the reads come before any parse (each file's bytes, checked
  // to be UTF-8, as readFileUtf8 would have read and decoded them).
  rts::RefVector all_dirs, paths, texts;
  // A directory whose file raises an IOException is skipped but stays in all_dirs for the error
  // messages.
  for (Ref d = rts::eval(dirs); d.tag() == KT::op_colon_con;
       d = rts::eval(KT::op_colon_field<1>(d))) {
    all_dirs.push_back(KT::op_colon_field<0>(d));
    Ref path = mixName(all_dirs.back(), name);
    Ref text;
    try {
      text = scan::read_utf8_bytes(path);
    } catch (const rts::LangException& e) {
      if (System::Directory::Internal::Common::io_exception_of(e.value()).null()) throw;
      continue;
    }
    paths.push_back(path);
    texts.push_back(text);
  }

  rts::RefVector matches;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (by_name) {
      // When searching by name, parsing waits in a thunk; the comparison at 810 forces it only
      // when two or more files were found.
      matches.push_back(rts::thunk<parse_mix_bytes>(paths[i], texts[i]));
      continue;
    }
    // When searching by module, every file is parsed now so that its hash can be checked.
    Ref mix = parse_mix_bytes(paths[i], texts[i]);
    Ref expected = Tix::tixModuleHash(tix_module);
    Ref found = Mix_field<2>(mix);
    if (Util::hash_value(expected) != Util::hash_value(found))
      support::raise_error(
          hash_mismatch_stack,
          lit_append(
              "hash in tix file for module ",
              List::op_plus_plus(
                  name,
                  lit_append(
                      " (", shown_hash(
                                expected,
                                lit_append(")\ndoes not match hash in ",
                                           List::op_plus_plus(
                                               paths[i],
                                               lit_append(" (", shown_hash(found, lit(")"))))))))));
    matches.push_back(mix);
  }

  // No readable file in any directory raises "can not find <name> in <dirs>".
  if (matches.empty())
    support::raise_error(
        cannot_find_stack,
        lit_append("can not find ",
                   List::op_plus_plus(name, lit_append(" in ", joined(all_dirs)))));
  // Each match must equal the first under Eq_Mix. The message counts all matches, not the distinct
  // ones.
  for (size_t i = 1; i < matches.size(); ++i)
    if (!KT::unbox_bool(rts::apply(Kiv::Classes::op_eq_eq(Eq_Mix), matches[i], matches[0])))
      support::raise_error(
          different_instances_stack,
          lit_append("found ", Show::show_int_append(
                                   int64_t(matches.size()),
                                   lit_append(" different instances of ",
                                              List::op_plus_plus(
                                                  name, lit_append(" in ", joined(all_dirs)))))));
  return matches[0];
}

constinit const Ref mixName_closure = RTS_FUN(mixName);
constinit const Ref mixCreate_closure = RTS_FUN(mixCreate);
constinit const Ref readMix_closure = RTS_FUN(readMix);

// ---- Hashes of the labels -----------------------------------------------------------------------

namespace {

// The condition's constructor number times 16.
uint32_t cond_hash(Ref k) { return 0x10u * rts::con_number(rts::eval(k)); }

Ref hash_cond(Ref k) { return Util::make_hash(cond_hash(k)); }

uint32_t names_hash(Ref names) {
  // Starts from 5381 and folds each name's string_hash into it with hash_step, in list order.
  uint32_t h = 5381;
  for (names = rts::eval(names); names.tag() == KT::op_colon_con;
       names = rts::eval(KT::op_colon_field<1>(names)))
    h = Util::hash_step(h, Util::string_hash(KT::op_colon_field<0>(names)));
  return h;
}

Ref hash_label(Ref b) {
  b = rts::eval(b);
  const rts::Obj* o = b.obj();
  // Each constructor adds a different multiple of 0x100: ExpBox gives 0x100 plus 0 or 1 for its
  // flag.
  switch (BoxLabel_constructors(rts::con_number(b))) {
    case ExpBox_con:
      return Util::make_hash(0x100u + KT::unbox_bool(ExpBox_field<0>(o)));
    case TopLevelBox_con:
      return Util::make_hash(0x200u + names_hash(TopLevelBox_field<0>(o)));
    case LocalBox_con:
      return Util::make_hash(0x300u + names_hash(LocalBox_field<0>(o)));
    case BinBox_con: {
      uint32_t k = cond_hash(BinBox_field<0>(o));
      uint32_t flag = KT::unbox_bool(BinBox_field<1>(o));
      // BinBox combines the condition's hash with its flag, 0 or 1, through hash_step before
      // adding 0x400.
      return Util::make_hash(0x400u + Util::hash_step(k, flag));
    }
  }
  __builtin_unreachable();
}

}  // namespace

constinit const Ref TallyHash_CondBox = RTS_FUN(hash_cond);
constinit const Ref TallyHash_BoxLabel = RTS_FUN(hash_label);

}  // namespace Trace::Tally::Mix

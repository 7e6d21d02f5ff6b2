// kiv-scrib, internal: the inline rules run natively over code points.
#include "Documentation/Scrib/Internal/Inline.hpp"

#include <string>

#include "Documentation/Scrib/Doc.hpp"
#include "Documentation/Scrib/Parser.hpp"
#include "Documentation/Scrib/Parser/Rules.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Unicode.hpp"
#include "kiv/values.hpp"

namespace Documentation::Scrib::Internal::Inline {

using rts::Ref;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace Show = ::Kiv::Internal::Show;
namespace InternalText = ::Kiv::Internal::Text;
namespace ScribTypes = ::Documentation::Scrib::Types;
namespace Doc = ::Documentation::Scrib::Doc;
namespace Parser = ::Documentation::Scrib::Parser;
namespace Identifier = ::Documentation::Scrib::Parser::Identifier;
using Parser::Monad::is_white;

namespace {

constexpr std::u32string_view kMarkerText[kMarkers] = {U"]",  U")",   U">",  U">>",
                                                       U"__", U"\\)", U"\\]"};

inline bool is_quote(char32_t c) { return c == U'\'' || c == U'`'; }
inline bool horizontal(char32_t c) { return Parser::Util::is_horizontal_space(c); }

// The characters a .. b of the run as a String, made as it is read.
Ref string_of(const Run& r, int64_t a, int64_t b) {
  return InternalText::unpack_range(r.text, r.base + a, r.base + b);
}
std::u32string_view view(const Run& r, int64_t a, int64_t b) { return {r.p + a, size_t(b - a)}; }
bool has_line_feed(const Run& r, int64_t a, int64_t b) {
  return view(r, a, b).find(U'\n') != std::u32string_view::npos;
}

bool has_backslash(const Run& r, int64_t a, int64_t b) {
  return view(r, a, b).find(U'\\') != std::u32string_view::npos;
}

// makeLabeled over the run's part a .. b: the target, and Nothing or Just the label.  Without
// escapes to remove, both are parts of the run, made as they are read; otherwise copies.
void labeled(const Run& r, int64_t a, int64_t b, Ref& target, Ref& label) {
  if (has_backslash(r, a, b)) {
    Parser::Util::Labeled l = Parser::Util::make_labeled(view(r, a, b));
    target = kiv::make_string(l.target);
    label = l.has_label ? KB::Just(kiv::make_string(l.label)) : KB::Nothing;
    return;
  }
  while (a < b && is_white(r.p[a])) ++a;
  while (b > a && is_white(r.p[b - 1])) --b;
  int64_t split = a;
  while (split < b && !is_white(r.p[split])) ++split;
  target = string_of(r, a, split);
  if (split == b) {
    label = KB::Nothing;
    return;
  }
  while (split < b && is_white(r.p[split])) ++split;
  label = KB::Just(string_of(r, split, b));
}

// takeWhile_: the end of the run of characters from `from` that `ok` accepts, a backslash taking
// the character after it whatever it is.
template <class Ok>
int64_t take_escaped(const Run& r, int64_t from, Ok ok) {
  bool escaped = false;
  int64_t i = from;
  for (; i < r.n; ++i) {
    char32_t c = r.p[i];
    if (escaped) {
      escaped = false;
      continue;
    }
    if (!ok(c)) break;
    escaped = c == U'\\';
  }
  return i;
}

}  // namespace

Run::Run(Ref t) : text(rts::eval(t)), base(0) {
  InternalText::Chars cs = InternalText::chars(text);
  p = cs.data;
  n = cs.size;
}

Run::Run(const Run& outer, int64_t from, int64_t to)
    : text(outer.text), base(outer.base + from), p(outer.p + from), n(to - from) {}

/*
 * Note [Scans for an end marker]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * takeUntil's scan (Parser/Util.hpp) is an automaton over the state (escaped, part of the marker
 * matched).  After it takes a character that is neither a backslash nor a character of the
 * marker ("plain"), it is in the state (false, nothing matched) whatever it was before: every
 * scan that takes that character goes on the same way from there.  So when a scan meets a
 * position right after a plain character that an earlier scan passed, it stops where the earlier
 * one stopped.  Each run keeps, per marker, the last scan (where it started, where it stopped):
 * the earlier scan passed every position between the two.  The rules start their scans right
 * after an opening character ("[", "(", "<", "<<", "\(", "\["), which is plain for its marker,
 * and at positions that only grow within a run; a new scan therefore meets the earlier one's path
 * at the first plain character it takes, or at once.  So all the scans of a run for one marker
 * cost about one pass over the text: an opener without its closer, repeated, no longer rescans
 * the rest of the text each time.
 */
int64_t until_stop(Run& r, Marker m, int64_t from) {
  std::u32string_view mark = kMarkerText[m];
  ScanCache& cache = r.caches[m];
  auto plain = [&](char32_t c) {
    return c != U'\\' && c != mark[0] && (mark.size() < 2 || c != mark[1]);
  };
  auto passed = [&](int64_t q) { return cache.lo >= 0 && q > cache.lo && q <= cache.stop; };
  int64_t stop;
  if (cache.lo == from || (from > 0 && plain(r.p[from - 1]) && passed(from))) {
    stop = cache.stop;
  } else {
    bool escaped = false;
    size_t matched = 0;
    int64_t i = from;
    for (; i < r.n; ++i) {
      char32_t c = r.p[i];
      if (escaped) {
        escaped = false;
        matched = 0;
      } else if (matched == mark.size()) {
        break;
      } else if (c == mark[matched]) {
        ++matched;
        continue;
      } else {
        escaped = c == U'\\';
        matched = 0;
      }
      if (plain(c) && passed(i + 1)) {
        i = cache.stop;
        break;
      }
    }
    stop = i;
  }
  cache.lo = from;
  cache.stop = stop;
  return stop;
}

namespace {

// takeUntil: the content [from, content_end) before the marker and the position after it.
bool take_until(Run& r, Marker m, int64_t from, int64_t& content_end, int64_t& after) {
  std::u32string_view mark = kMarkerText[m];
  int64_t stop = until_stop(r, m, from);
  auto len = int64_t(mark.size());
  if (stop - from < len || view(r, stop - len, stop) != mark) return false;
  if (stop - len == from) return false;
  content_end = stop - len;
  after = stop;
  return true;
}

// A nested paragraph over a part of the run.
Ref nested(const Run& r, int64_t a, int64_t b) {
  Run inner(r, a, b);
  return paragraph(inner);
}

bool starts(const Run& r, int64_t at, std::u32string_view s) {
  return at + int64_t(s.size()) <= r.n && view(r, at, at + int64_t(s.size())) == s;
}

// ---- The delimited rules ----

bool monospace(Run& r, int64_t at, int64_t& end, Ref& doc) {
  if (!starts(r, at, U"@")) return false;
  int64_t e = take_escaped(r, at + 1, [](char32_t c) { return c != U'@'; });
  if (e == at + 1 || e >= r.n) return false;
  doc = ScribTypes::DocMonospaced(nested(r, at + 1, e));
  end = e + 1;
  return true;
}

bool anchor(Run& r, int64_t at, int64_t& end, Ref& doc) {
  if (!starts(r, at, U"#")) return false;
  int64_t e = take_escaped(r, at + 1, [](char32_t c) { return c != U'#' && !is_white(c); });
  if (e == at + 1 || e >= r.n || r.p[e] != U'#') return false;
  doc = ScribTypes::DocAName(string_of(r, at + 1, e));
  end = e + 1;
  return true;
}

bool emphasis(Run& r, int64_t at, int64_t& end, Ref& doc) {
  if (!starts(r, at, U"/")) return false;
  int64_t e = take_escaped(r, at + 1, [](char32_t c) { return c != U'/'; });
  if (e == at + 1 || e >= r.n || has_line_feed(r, at + 1, e)) return false;
  doc = ScribTypes::DocEmphasis(nested(r, at + 1, e));
  end = e + 1;
  return true;
}

// The delimited rules that end in takeUntil: the opening, the marker, whether the content may
// hold a line feed.
bool until_rule(Run& r, int64_t at, std::u32string_view open, Marker m, bool one_line,
                int64_t& content_from, int64_t& content_end, int64_t& end) {
  if (!starts(r, at, open)) return false;
  content_from = at + int64_t(open.size());
  if (!take_until(r, m, content_from, content_end, end)) return false;
  return !one_line || !has_line_feed(r, content_from, content_end);
}

bool bold(Run& r, int64_t at, int64_t& end, Ref& doc) {
  int64_t a, b;
  if (!until_rule(r, at, U"__", kBold, true, a, b, end)) return false;
  doc = ScribTypes::DocBold(nested(r, a, b));
  return true;
}

bool picture(Run& r, int64_t at, int64_t& end, Ref& doc) {
  int64_t a, b;
  if (!until_rule(r, at, U"<<", kPicture, true, a, b, end)) return false;
  Ref target{0}, title{0};
  labeled(r, a, b, target, title);
  doc = ScribTypes::DocPic(target, title);
  return true;
}

bool math_display(Run& r, int64_t at, int64_t& end, Ref& doc) {
  int64_t a, b;
  if (!until_rule(r, at, U"\\[", kMathDisplay, false, a, b, end)) return false;
  doc = ScribTypes::DocMathDisplay(string_of(r, a, b));
  return true;
}

bool math_inline(Run& r, int64_t at, int64_t& end, Ref& doc) {
  int64_t a, b;
  if (!until_rule(r, at, U"\\(", kMathInline, true, a, b, end)) return false;
  doc = ScribTypes::DocMathInline(string_of(r, a, b));
  return true;
}

// ---- Module names ----

bool upper_letter(char32_t c) {
  if (c < 0x80) return c >= U'A' && c <= U'Z';
  int k = ::Kiv::Internal::Unicode::general_category(c) + 1;
  return k == int(::Kiv::Internal::Unicode::UppercaseLetter_con) ||
         k == int(::Kiv::Internal::Unicode::TitlecaseLetter_con);
}

// moduleNameString from i: where it ends, or -1 when it fails.
int64_t module_name_end(const Run& r, int64_t i) {
  auto conid = [&]() {
    if (i >= r.n || !upper_letter(r.p[i])) return false;
    for (++i; i < r.n && (Parser::Monad::is_alpha_num(r.p[i]) || r.p[i] == U'_');) ++i;
    return true;
  };
  if (!conid()) return -1;
  while (i < r.n && r.p[i] == U'.') {
    ++i;
    if (!conid()) return -1;  // the "." committed
  }
  if (i < r.n && (r.p[i] == U'#' || r.p[i] == U'\\')) {
    if (r.p[i] == U'\\') {
      if (i + 1 >= r.n || r.p[i + 1] != U'#') return -1;  // "\#" committed at its backslash
      ++i;
    }
    for (++i; i < r.n && r.p[i] != U'"' && !is_white(r.p[i]);) ++i;
  }
  return i;
}

bool module_name(Run& r, int64_t at, int64_t& end, Ref& doc) {
  if (!starts(r, at, U"\"")) return false;
  int64_t e = module_name_end(r, at + 1);
  if (e < 0 || e >= r.n || r.p[e] != U'"') return false;
  doc = ScribTypes::DocModule(string_of(r, at + 1, e), KB::Nothing);
  end = e + 1;
  return true;
}

// ---- Identifiers ----

bool identifier(Run& r, int64_t at, int64_t& end, Ref& doc) {
  std::optional<Identifier::Found> f = Identifier::take_identifier(view(r, at, r.n));
  if (!f) return false;
  Ref ns = f->ns == ScribTypes::Value_con  ? ScribTypes::Value
           : f->ns == ScribTypes::Type_con ? ScribTypes::Type
                                           : ScribTypes::None;
  Ref name = string_of(r, at + f->name_from, at + f->name_from + f->name_size);
  doc = ScribTypes::DocIdentifier(
      Identifier::Identifier(ns, Show::char_box(f->open), name, Show::char_box(f->close)));
  end = at + f->rest;
  return true;
}

// ---- Character references ----

bool encoded_char(Run& r, int64_t at, int64_t& end, char32_t& c) {
  if (!starts(r, at, U"&#")) return false;
  int64_t i = at + 2;
  uint64_t v = 0;
  int64_t j = i;
  if (i < r.n && (r.p[i] == U'x' || r.p[i] == U'X')) {
    i = j = i + 1;
    for (; j < r.n && Parser::Monad::is_hex_digit(r.p[j]); ++j) {
      char32_t d = r.p[j];
      v = v * 16 + uint64_t(d >= U'a' ? d - U'a' + 10 : d >= U'A' ? d - U'A' + 10 : d - U'0');
    }
  } else {
    for (; j < r.n && Parser::Monad::is_digit(r.p[j]); ++j) v = v * 10 + uint64_t(r.p[j] - U'0');
  }
  if (j == i || j >= r.n || r.p[j] != U';') return false;
  c = Parser::Rules::referenced_char(int64_t(v));
  end = j + 1;
  return true;
}

// ---- Links ----

// markdownLinkText: the label's part of the run (white space at both ends left out) and the
// position after the "]".  The label is parsed by the caller once the whole link has matched.
bool link_text(Run& r, int64_t at, int64_t& from, int64_t& to, int64_t& after) {
  if (!starts(r, at, U"[")) return false;
  int64_t b;
  if (!take_until(r, kBracket, at + 1, b, after)) return false;
  int64_t a = at + 1;
  while (a < b && is_white(r.p[a])) ++a;
  while (b > a && is_white(r.p[b - 1])) --b;
  from = a;
  to = b;
  return true;
}

int64_t skip_horizontal(const Run& r, int64_t i) {
  while (i < r.n && horizontal(r.p[i])) ++i;
  return i;
}

// markdownLinkTarget from i: the target without its escapes, and where it ends.
bool link_target(Run& r, int64_t i, Ref& target, int64_t& end) {
  i = skip_horizontal(r, i);
  if (i < r.n && r.p[i] == U'\n') i = skip_horizontal(r, i + 1);
  if (!starts(r, i, U"(")) return false;
  int64_t b;
  if (!take_until(r, kParen, i + 1, b, end)) return false;
  if (!has_backslash(r, i + 1, b)) {
    for (char32_t c : view(r, i + 1, b))
      if (is_white(c)) return false;
    target = string_of(r, i + 1, b);
    return true;
  }
  std::u32string plain = Parser::Util::remove_escapes(view(r, i + 1, b));
  for (char32_t c : plain)
    if (is_white(c)) return false;
  target = kiv::make_string(plain);
  return true;
}

bool markdown_image(Run& r, int64_t at, int64_t& end, Ref& doc) {
  if (!starts(r, at, U"!")) return false;
  int64_t a, b, after;
  Ref target{0};
  if (!link_text(r, at + 1, a, b, after) || !link_target(r, after, target, end)) return false;
  doc = ScribTypes::DocPic(target, KB::Just(Parser::Rules::image_title(nested(r, a, b))));
  return true;
}

bool markdown_link(Run& r, int64_t at, int64_t& end, Ref& doc) {
  int64_t a, b, after;
  if (!link_text(r, at, a, b, after)) return false;
  // The module form: "(", horizontal space, a quoted module name, horizontal space, ")".
  if (starts(r, after, U"(")) {
    int64_t i = skip_horizontal(r, after + 1);
    if (starts(r, i, U"\"")) {
      int64_t e = module_name_end(r, i + 1);
      if (e >= 0 && starts(r, e, U"\"")) {
        int64_t close = skip_horizontal(r, e + 1);
        if (starts(r, close, U")")) {
          doc = ScribTypes::DocModule(string_of(r, i + 1, e), KB::Just(nested(r, a, b)));
          end = close + 1;
          return true;
        }
      }
    }
  }
  Ref target{0};
  if (!link_target(r, after, target, end)) return false;
  doc = ScribTypes::DocHyperlink(target, KB::Just(nested(r, a, b)));
  return true;
}

bool angle_link(Run& r, int64_t at, int64_t& end, Ref& doc) {
  int64_t a, b;
  if (!until_rule(r, at, U"<", kAngle, true, a, b, end)) return false;
  Ref url{0}, label{0};
  labeled(r, a, b, url, label);
  if (label.tag() == KB::Just_con)
    label = KB::Just(ScribTypes::DocString(KB::Just_field<0>(label)));
  doc = ScribTypes::DocHyperlink(url, label);
  return true;
}

bool auto_url(Run& r, int64_t at, int64_t& end, Ref& doc) {
  int64_t j = -1;
  for (std::u32string_view scheme : {U"http://", U"https://", U"ftp://"}) {
    if (starts(r, at, scheme)) {
      j = at + int64_t(scheme.size());
      break;
    }
  }
  if (j < 0) return false;
  int64_t k = j;
  while (k < r.n && !is_white(r.p[k])) ++k;
  if (k == j) return false;
  // A final ',', '.', '!' or '?' goes after the link as text.
  char32_t last = r.p[k - 1];
  if (last == U',' || last == U'.' || last == U'!' || last == U'?') {
    doc = Doc::docAppend(ScribTypes::DocHyperlink(string_of(r, at, k - 1), KB::Nothing),
                         ScribTypes::DocString(string_of(r, k - 1, k)));
  } else {
    doc = ScribTypes::DocHyperlink(string_of(r, at, k), KB::Nothing);
  }
  end = k;
  return true;
}

bool hyperlink(Run& r, int64_t at, int64_t& end, Ref& doc) {
  return angle_link(r, at, end, doc) || auto_url(r, at, end, doc);
}

// ---- Plain text ----

int64_t plain_end(const Run& r, int64_t at) {
  return take_escaped(r, at, [](char32_t c) { return !Parser::is_special(c); });
}

/*
 * The documents of a run, in order, in a small array on the native stack while they fit and in a
 * traced vector beyond.  Joined, they are docConcat of them: docAppend folded from the right.
 */
class Docs {
 public:
  void push(Ref d) {
    if (n_ < kInline)
      inline_[n_] = d;
    else
      spill_.push_back(d);
    ++n_;
  }
  Ref joined() const {
    if (n_ == 0) return ScribTypes::DocEmpty;
    Ref rest = at(n_ - 1);
    for (size_t i = n_ - 1; i-- > 0;) rest = Doc::docAppend(at(i), rest);
    return rest;
  }

 private:
  static constexpr size_t kInline = 24;
  Ref at(size_t i) const { return i < kInline ? inline_[i] : spill_[i - kInline]; }
  Ref inline_[kInline] = {};
  size_t n_ = 0;
  kiv::RefVector spill_;
};

/*
 * The texts of neighbouring plain runs, special characters and character references, gathered
 * into one DocString: docConcat would join them into one anyway.  While they are neighbouring
 * parts of the run (no escapes dropped, no references), the text is a slice of the run's array;
 * otherwise a copy.
 */
class Texts {
 public:
  explicit Texts(const Run& r) : r_(r) {}
  void add(int64_t a, int64_t b) {
    if (!copied_ && from_ < 0) {
      from_ = a;
      to_ = b;
    } else if (!copied_ && to_ == a) {
      to_ = b;
    } else {
      copy();
      buffer_.append(r_.p + a, r_.p + b);
    }
  }
  void add(char32_t c) {
    copy();
    buffer_.push_back(c);
  }
  // A plain run [a, b): each backslash but a final one dropped, the character after it kept.
  void add_unescaped(int64_t a, int64_t b) {
    int64_t start = a;
    for (int64_t i = a; i < b; ++i) {
      if (r_.p[i] == U'\\' && i + 1 < b) {
        if (i > start) add(start, i);
        start = ++i;
      }
    }
    if (b > start) add(start, b);
  }
  void flush(Docs& docs) {
    if (copied_) {
      docs.push(ScribTypes::DocString(InternalText::unpack(InternalText::from_u32(buffer_))));
    } else if (from_ >= 0) {
      docs.push(ScribTypes::DocString(string_of(r_, from_, to_)));
    }
    from_ = to_ = -1;
    copied_ = false;
    buffer_.clear();
  }

 private:
  void copy() {
    if (copied_) return;
    buffer_.clear();
    if (from_ >= 0) buffer_.append(r_.p + from_, r_.p + to_);
    copied_ = true;
  }
  const Run& r_;
  int64_t from_ = -1, to_ = -1;
  bool copied_ = false;
  std::u32string buffer_;
};

}  // namespace

// The rules at each position in their order; only those that can start with the character there
// are tried.
Ref paragraph(Run& r) {
  Docs docs;
  Texts texts(r);
  int64_t at = 0;
  while (at < r.n) {
    char32_t c = r.p[at];
    int64_t end = at;
    Ref doc{0};
    bool hit = false;
    switch (c) {
      case U'@':
        hit = monospace(r, at, end, doc);
        break;
      case U'#':
        hit = anchor(r, at, end, doc);
        break;
      case U'\'':
      case U'`':
        hit = identifier(r, at, end, doc);
        break;
      case U'v':
      case U't':
        hit = at + 1 < r.n && is_quote(r.p[at + 1]) && identifier(r, at, end, doc);
        break;
      case U'"':
        hit = module_name(r, at, end, doc);
        break;
      case U'<':
        hit = picture(r, at, end, doc) || angle_link(r, at, end, doc);
        break;
      case U'\\':
        hit = math_display(r, at, end, doc) || math_inline(r, at, end, doc);
        break;
      case U'!':
        hit = markdown_image(r, at, end, doc);
        break;
      case U'[':
        hit = markdown_link(r, at, end, doc);
        break;
      case U'h':
      case U'f':
        hit = auto_url(r, at, end, doc);
        break;
      case U'_':
        hit = bold(r, at, end, doc);
        break;
      case U'/':
        hit = emphasis(r, at, end, doc);
        break;
      case U'&': {
        char32_t ref;
        if (encoded_char(r, at, end, ref)) {
          texts.add(ref);
          at = end;
          continue;
        }
        break;
      }
      default:
        break;
    }
    if (hit) {
      texts.flush(docs);
      docs.push(doc);
      at = end;
    } else if (!Parser::is_special(c)) {
      int64_t e = plain_end(r, at);
      texts.add_unescaped(at, e);
      at = e;
    } else {
      texts.add(at, at + 1);
      ++at;
    }
  }
  texts.flush(docs);
  return docs.joined();
}

Ref parse_paragraph(Ref text) {
  Run r(text);
  return paragraph(r);
}

bool run_rule(Run& r, Rule rule, int64_t at, int64_t& end, Ref& doc) {
  if (at >= r.n) return false;
  switch (rule) {
    case Rule::kMonospace:
      return monospace(r, at, end, doc);
    case Rule::kAnchor:
      return anchor(r, at, end, doc);
    case Rule::kIdentifier:
      return identifier(r, at, end, doc);
    case Rule::kModuleName:
      return module_name(r, at, end, doc);
    case Rule::kPicture:
      return picture(r, at, end, doc);
    case Rule::kMathDisplay:
      return math_display(r, at, end, doc);
    case Rule::kMathInline:
      return math_inline(r, at, end, doc);
    case Rule::kMarkdownImage:
      return markdown_image(r, at, end, doc);
    case Rule::kMarkdownLink:
      return markdown_link(r, at, end, doc);
    case Rule::kHyperlink:
      return hyperlink(r, at, end, doc);
    case Rule::kBold:
      return bold(r, at, end, doc);
    case Rule::kEmphasis:
      return emphasis(r, at, end, doc);
    case Rule::kEncodedChar: {
      char32_t c;
      if (!encoded_char(r, at, end, c)) return false;
      doc = ScribTypes::DocString(KT::op_colon(Show::char_box(c), KT::Nil));
      return true;
    }
    case Rule::kString: {
      if (Parser::is_special(r.p[at])) return false;
      end = plain_end(r, at);
      Docs docs;
      Texts texts(r);
      texts.add_unescaped(at, end);
      texts.flush(docs);
      doc = docs.joined();
      return true;
    }
    case Rule::kSkipSpecialChar:
      if (!Parser::is_special(r.p[at])) return false;
      doc = ScribTypes::DocString(string_of(r, at, at + 1));
      end = at + 1;
      return true;
  }
  __builtin_unreachable();
}

}  // namespace Documentation::Scrib::Internal::Inline

// kiv-scrib, internal: the block rules run natively over code points (Note [The block engine]).
#include "Documentation/Scrib/Internal/Blocks.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Documentation/Scrib/Doc.hpp"
#include "Documentation/Scrib/Internal/Inline.hpp"
#include "Documentation/Scrib/Parser.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/values.hpp"

namespace Documentation::Scrib::Internal::Blocks {

using rts::Ref;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace InternalText = ::Kiv::Internal::Text;
namespace ScribTypes = ::Documentation::Scrib::Types;
namespace Doc = ::Documentation::Scrib::Doc;
namespace Parser = ::Documentation::Scrib::Parser;
using Parser::Monad::is_white;

namespace {

inline bool horizontal(char32_t c) { return Parser::Util::is_horizontal_space(c); }
inline bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// What `more` found after an item's lines.
enum class Outcome { kNone, kNested, kFurther };

// A list item's marker: where it ends, and the number or the term it carries.
struct Marker {
  int64_t after = 0, number = 0, term_from = 0, term_to = 0;
};

enum class ListKind { kUnordered, kOrdered, kDefinition };

class Engine {
 public:
  // `owned`: the text is a part of a buffer this parse made, which it may rewrite (Note [Nested
  // paragraphs in place]).
  Engine(Ref text, Ref& since, bool owned = false)
      : text_(text), run_(text), since_(since), owned_(owned) {
    p_ = run_.p;
    n_ = run_.n;
  }

  int64_t size() const { return n_; }

  // emptyLines: blank lines, each with its line feed.
  int64_t empty_lines(int64_t i) const {
    for (;;) {
      int64_t k = skip_horizontal(i);
      if (k < n_ && at(k) == U'\n') {
        i = k + 1;
        continue;
      }
      return i;
    }
  }

  // The whole text's blocks from i (parseParasState): false when the text does not end where
  // they do.
  bool blocks(int64_t i, Ref& doc, int64_t& stop) {
    kiv::RefVector docs;
    i = empty_lines(i);
    for (;;) {
      int64_t end;
      Ref d{0};
      if (!paragraph(i, d, end)) break;
      docs.push_back(d);
      i = empty_lines(end);
    }
    Ref joined = ScribTypes::DocEmpty;
    for (size_t k = docs.size(); k-- > 0;) joined = Doc::docAppend(docs[k], joined);
    doc = joined;
    stop = i;
    return i == n_;
  }

  // paragraph: one block.  A heading takes the block after it as its rest; a run of headings is
  // gathered here and folded from the right.
  bool paragraph(int64_t i, Ref& doc, int64_t& end) {
    kiv::RefVector headers;
    int64_t after_header = i;
    for (;;) {
      Ref d{0};
      int64_t e;
      int64_t level;
      Ref title{0};
      bool is_header = false;
      if (!block(i, d, e, is_header, level, title)) {
        if (headers.empty()) return false;
        d = ScribTypes::DocEmpty;
        e = after_header;
      } else if (is_header) {
        headers.push_back(ScribTypes::DocHeader(level, title));
        i = after_header = e;
        continue;
      }
      for (size_t k = headers.size(); k-- > 0;) d = Doc::docAppend(headers[k], d);
      doc = d;
      end = e;
      return true;
    }
  }

  // The rules one at a time, for the parser values.
  bool one(Rule rule, std::u32string_view indent, Ref& value, int64_t& end) {
    switch (rule) {
      case Rule::kParagraph:
        return paragraph(0, value, end);
      case Rule::kExamples:
        return examples(0, value, end);
      case Rule::kTable:
        return table(0, value, end);
      case Rule::kSince:
        return since(0, value, end);
      case Rule::kUnorderedList:
        return list(ListKind::kUnordered, indent, 0, value, end);
      case Rule::kOrderedList:
        return list(ListKind::kOrdered, indent, 0, value, end);
      case Rule::kDefinitionList:
        return list(ListKind::kDefinition, indent, 0, value, end);
      case Rule::kBirdtracks:
        return birdtracks(0, value, end);
      case Rule::kCodeblock:
        return codeblock(0, value, end);
      case Rule::kProperty:
        return property(0, value, end);
      case Rule::kHeader: {
        int64_t level, e;
        Ref title{0}, rest{0};
        if (!header_line(0, level, title, e)) return false;
        if (!paragraph(e, rest, end)) {
          rest = ScribTypes::DocEmpty;
          end = e;
        }
        value = Doc::docAppend(ScribTypes::DocHeader(level, title), rest);
        return true;
      }
      case Rule::kEmptyLines:
        value = ::Kiv::Tuple::Unit;
        end = empty_lines(0);
        return true;
    }
    return false;
  }

 private:
  Ref text_;
  Inline::Run run_;  // the inline engine over the same text, for a paragraph's leading link
  Ref& since_;
  const char32_t* p_;
  int64_t n_;
  bool owned_;
  Ref given_{0};  // the text this engine was given, once it works on a copy of its own

  // Every read of the text goes through here.
  char32_t at(int64_t i) const {
    RTS_CHECK(i >= 0 && i < n_, "block parser read outside its text");
    return p_[i];
  }
  bool starts(int64_t i, std::u32string_view s) const {
    if (i < 0 || n_ - i < int64_t(s.size())) return false;
    for (size_t k = 0; k < s.size(); ++k)
      if (at(i + int64_t(k)) != s[k]) return false;
    return true;
  }
  int64_t skip_horizontal(int64_t i) const {
    // Indentation, eight spaces at a time first: a deeply nested comment is mostly spaces.
    static constexpr char32_t kEight[8] = {U' ', U' ', U' ', U' ', U' ', U' ', U' ', U' '};
    while (n_ - i >= 8 && i >= 0 && std::memcmp(p_ + i, kEight, sizeof kEight) == 0) i += 8;
    while (i < n_ && horizontal(at(i))) ++i;
    return i;
  }
  int64_t skip_white(int64_t i) const {
    while (i < n_ && is_white(at(i))) ++i;
    return i;
  }
  int64_t line_end(int64_t i) const {
    while (i < n_ && at(i) != U'\n') ++i;
    return i;
  }
  int64_t next_line(int64_t e) const { return e < n_ ? e + 1 : n_; }
  bool blank(int64_t a, int64_t b) const {
    for (int64_t k = a; k < b; ++k)
      if (!is_white(at(k))) return false;
    return true;
  }
  // A non-blank line from i (nonEmptyLine): its end (the line feed or the end of the text).
  bool non_empty_line(int64_t i, int64_t& e) const {
    if (i >= n_) return false;
    e = line_end(i);
    return !blank(i, e);
  }
  Ref slice(int64_t a, int64_t b) const { return InternalText::slice(text_, a, b); }
  Ref string_of(int64_t a, int64_t b) const { return InternalText::unpack_range(text_, a, b); }
  Ref trimmed_string(int64_t a, int64_t b) const {
    while (a < b && is_white(at(a))) ++a;
    while (b > a && is_white(at(b - 1))) --b;
    return string_of(a, b);
  }

  // One block at i; a heading is handed back as its level and title (is_header), the caller
  // gathering the block after it.
  bool block(int64_t i, Ref& doc, int64_t& end, bool& is_header, int64_t& level, Ref& title) {
    if (examples(i, doc, end)) return true;
    if (table(skip_horizontal(i), doc, end)) return true;
    // takeIndent: blank lines, then the indentation of the first line that is not blank.
    int64_t from = i, pos;
    for (;;) {
      pos = skip_horizontal(from);
      if (pos < n_ && at(pos) == U'\n') {
        from = pos + 1;
        continue;
      }
      break;
    }
    if (pos >= n_) return false;
    std::u32string_view indent(p_ + from, size_t(pos - from));
    if (since(pos, doc, end)) return true;
    if (list(ListKind::kUnordered, indent, pos, doc, end)) return true;
    if (list(ListKind::kOrdered, indent, pos, doc, end)) return true;
    if (birdtracks(pos, doc, end)) return true;
    if (codeblock(pos, doc, end)) return true;
    if (property(pos, doc, end)) return true;
    if (header_line(pos, level, title, end)) {
      is_header = true;
      return true;
    }
    if (link_paragraph(pos, doc, end)) return true;
    if (list(ListKind::kDefinition, indent, pos, doc, end)) return true;
    int64_t last = text_lines(pos);
    doc = Doc::docParagraph(Parser::parseText(slice(pos, last)));
    end = next_line(last);
    return true;
  }

  // The non-blank lines from i (i's own line is not blank): where the last one ends.
  int64_t text_lines(int64_t i) const {
    int64_t e = line_end(i);
    for (;;) {
      int64_t next = next_line(e), e2;
      if (!non_empty_line(next, e2)) return e;
      e = e2;
    }
  }

  // ---- Examples ----

  // The prompt at i: horizontal space, then ">>>"; the prefix's end.
  bool prompt(int64_t i, int64_t& prefix_end) const {
    prefix_end = skip_horizontal(i);
    return starts(prefix_end, U">>>");
  }

  Ref example(int64_t prefix_from, int64_t prefix_to, int64_t expr_from, int64_t expr_to,
              const std::vector<std::pair<int64_t, int64_t>>& results) const {
    std::u32string_view prefix(p_ + prefix_from, size_t(prefix_to - prefix_from));
    kiv::RefVector lines;
    for (auto [a, b] : results) {
      if (starts(a, prefix) && b - a >= int64_t(prefix.size())) a += int64_t(prefix.size());
      std::u32string_view rest(p_ + a, size_t(b - a));
      lines.push_back(rest == U"<BLANKLINE>" ? KT::Nil : string_of(a, b));
    }
    return ScribTypes::Example(trimmed_string(expr_from, expr_to), kiv::make_list(lines));
  }

  // Examples: a prompt line, then its result lines up to a blank line or the next prompt; each
  // example and the ones right after it, in one loop.
  bool examples(int64_t i, Ref& doc, int64_t& end) {
    i = empty_lines(i);
    int64_t prefix_to, next_prefix_to;
    if (!prompt(i, prefix_to)) return false;
    kiv::RefVector found;
    std::vector<std::pair<int64_t, int64_t>> results;
    for (;;) {
      int64_t expr_from = prefix_to + 3, expr_to = line_end(expr_from);
      int64_t q = next_line(expr_to);
      results.clear();
      bool another = false;
      for (;;) {
        if (prompt(q, next_prefix_to)) {
          another = true;
          break;
        }
        int64_t e;
        if (!non_empty_line(q, e)) break;
        results.emplace_back(q, e);
        q = next_line(e);
      }
      found.push_back(example(i, prefix_to, expr_from, expr_to, results));
      if (!another) {
        end = q;
        break;
      }
      i = q;
      prefix_to = next_prefix_to;
    }
    doc = ScribTypes::DocExamples(kiv::make_list(found));
    return true;
  }

  // ---- Grid tables ----

  bool table(int64_t i, Ref& doc, int64_t& end) {
    int64_t a = i, b = i;
    while (b < n_ && (at(b) == U'+' || at(b) == U'-')) ++b;
    if (b - a < 2 || at(a) != U'+' || at(b - 1) != U'+') return false;
    int64_t k = skip_horizontal(b);
    if (k >= n_ || at(k) != U'\n') return false;
    int64_t w = b - a;
    std::vector<std::u32string> lines;
    lines.emplace_back(p_ + a, size_t(w));
    int64_t q = k + 1;
    for (;;) {
      int64_t s = skip_horizontal(q), e = s;
      while (e < n_ && e - s < w && at(e) != U'\n') ++e;
      if (e - s < 2) break;
      char32_t first = at(s), last = at(e - 1);
      if ((first != U'|' && first != U'+') || (last != U'|' && last != U'+')) break;
      int64_t f = skip_horizontal(e);
      if (f >= n_ || at(f) != U'\n') break;
      lines.emplace_back(p_ + s, size_t(e - s));
      q = f + 1;
    }
    int64_t separator = table_separator(lines);
    Ref t = rts::eval(table_rows(lines, separator, table_frames(w, lines)));
    doc = ScribTypes::DocTable(ScribTypes::Table_field<0>(t), ScribTypes::Table_field<1>(t));
    end = q;
    return true;
  }

  // ---- Since-lines ----

  bool since(int64_t i, Ref& doc, int64_t& end) {
    if (!starts(i, U"@since ")) return false;
    int64_t q = i + 7;
    // The package: components of letters and '_', each followed by '-'.
    std::u32string package;
    bool has_package = false;
    {
      int64_t r = q;
      std::u32string name;
      int components = 0;
      bool ok = true;
      for (;;) {
        if (r >= n_ || !(Parser::Monad::is_letter(at(r)) || at(r) == U'_')) break;
        int64_t c = r;
        while (r < n_ && (Parser::Monad::is_letter(at(r)) || at(r) == U'_')) ++r;
        if (r >= n_ || at(r) != U'-') {
          ok = false;
          break;
        }
        if (components++ > 0) name += U'-';
        name.append(p_ + c, size_t(r - c));
        ++r;
      }
      if (ok && components > 0) {
        has_package = true;
        package = std::move(name);
        q = r;
      }
    }
    kiv::RefVector version;
    for (;;) {
      if (q >= n_ || !is_digit(at(q))) return false;
      uint64_t v = 0;
      while (q < n_ && is_digit(at(q))) v = v * 10 + uint64_t(at(q++) - U'0');
      version.push_back(kiv::make_int(int64_t(v)));
      if (q < n_ && at(q) == U'.') {
        ++q;
        continue;
      }
      break;
    }
    q = skip_horizontal(q);
    if (q < n_ && at(q) != U'\n') return false;
    Ref pkg = has_package ? KB::Just(kiv::make_string(package)) : KB::Nothing;
    since_ = KB::Just(ScribTypes::MetaSince(pkg, kiv::make_list(version)));
    doc = ScribTypes::DocEmpty;
    end = next_line(q);
    return true;
  }

  // ---- Lists ----

  bool marker(ListKind kind, int64_t i, Marker& m) const {
    if (i >= n_) return false;
    char32_t c = at(i);
    switch (kind) {
      case ListKind::kUnordered:
        if (c != U'*' && c != U'-') return false;
        m.after = i + 1;
        return true;
      case ListKind::kOrdered: {
        int64_t q = c == U'(' ? i + 1 : i;
        if (q >= n_ || !is_digit(at(q))) return false;
        uint64_t v = 0;
        while (q < n_ && is_digit(at(q))) v = v * 10 + uint64_t(at(q++) - U'0');
        if (q >= n_ || at(q) != (c == U'(' ? U')' : U'.')) return false;
        m.number = int64_t(v);
        m.after = q + 1;
        return true;
      }
      case ListKind::kDefinition: {
        if (c != U'[') return false;
        int64_t q = i + 1;
        bool escaped = false;
        for (; q < n_; ++q) {
          char32_t t = at(q);
          if (escaped) {
            escaped = false;
            continue;
          }
          if (t == U']' || t == U'\n') break;
          escaped = t == U'\\';
        }
        if (q == i + 1 || q >= n_ || at(q) != U']') return false;
        m.term_from = i + 1;
        m.term_to = q;
        m.after = q + 1;
        if (m.after < n_ && at(m.after) == U':') ++m.after;
        return true;
      }
    }
    return false;
  }

  // A list from its first marker at i: each item's first line, its continuation lines, and then
  // its nested paragraphs (which end the list) or the next item; one loop over the items.
  bool list(ListKind kind, std::u32string_view indent, int64_t i, Ref& doc, int64_t& end) {
    Marker m;
    if (!marker(kind, i, m)) return false;
    kiv::RefVector items;
    for (;;) {
      int64_t first = m.after, last = line_end(first), r = next_line(last);
      Outcome outcome = Outcome::kNone;
      Ref nested{0};
      Marker next;
      for (;;) {
        // innerParagraphs: an empty line, then lines indented by four more spaces.
        if (r < n_ && at(r) == U'\n') {
          int64_t e;
          if (indented(indent, r + 1, nested, e)) {
            outcome = Outcome::kNested;
            r = e;
            break;
          }
        }
        // moreListItems: the indentation, any white space, the next item's marker.
        if (starts(r, indent) && marker(kind, skip_white(r + int64_t(indent.size())), next)) {
          outcome = Outcome::kFurther;
          break;
        }
        // moreContent: a non-blank line of this item.
        int64_t e;
        if (!non_empty_line(r, e)) break;
        last = e;
        r = next_line(e);
      }
      Ref item = Parser::parseText(slice(first, last));
      if (kind != ListKind::kDefinition) item = Doc::docParagraph(item);
      if (outcome == Outcome::kNested) item = Doc::docAppend(item, nested);
      switch (kind) {
        case ListKind::kUnordered:
          items.push_back(item);
          break;
        case ListKind::kOrdered:
          items.push_back(::Kiv::Tuple::Tuple2(kiv::make_int(m.number), item));
          break;
        case ListKind::kDefinition:
          items.push_back(
              ::Kiv::Tuple::Tuple2(Parser::parseParagraph(slice(m.term_from, m.term_to)), item));
          break;
      }
      if (outcome != Outcome::kFurther) {
        end = r;
        break;
      }
      m = next;
    }
    Ref all = kiv::make_list(items);
    doc = kind == ListKind::kUnordered ? ScribTypes::DocUnorderedList(all)
          : kind == ListKind::kOrdered ? ScribTypes::DocOrderedList(all)
                                       : ScribTypes::DocDefList(all);
    return true;
  }

  // A group of lines from q that begin with the prefix and hold more than white space, each
  // ending in a line feed: the number of lines, and in `stop` where the group ends.
  int64_t group(std::u32string_view prefix, int64_t q, int64_t& stop) const {
    int64_t count = 0;
    for (;;) {
      if (!starts(q, prefix)) break;
      // More than white space after the prefix, and a line feed at the end.
      int64_t s = skip_horizontal(q + int64_t(prefix.size()));
      if (s >= n_ || at(s) == U'\n') break;
      int64_t e = line_end(s);
      if (e >= n_) break;
      q = e + 1;
      ++count;
    }
    stop = q;
    return count;
  }

  // indentedParagraphs: the groups of lines indented by the list's indentation and four spaces,
  // run over single blank lines, parsed again as a comment of their own.
  bool indented(std::u32string_view indent, int64_t r, Ref& doc, int64_t& end) {
    std::u32string prefix(indent);
    prefix += U"    ";
    int64_t q;
    if (group(prefix, r, q) == 0) return false;
    // After the last blank line that a group followed: where the groups end when a later group
    // is not followed by a blank line or the end.
    int64_t fallback_end = -1;
    for (;;) {
      int64_t k = skip_horizontal(q);
      if (k < n_ && at(k) == U'\n') {
        int64_t stop;
        if (group(prefix, k + 1, stop) == 0) {
          end = k + 1;
          break;
        }
        fallback_end = k + 1;
        q = stop;
        continue;
      }
      if (q == n_) {
        end = q;
        break;
      }
      if (fallback_end < 0) return false;
      end = fallback_end;
      break;
    }
    int64_t to = unindent(int64_t(prefix.size()), r, end);
    doc = rts::with_stack_room([&] { return nested_parse(r, to); });
    return true;
  }

  /*
   * Note [Nested paragraphs in place]
   * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
   * The paragraphs nested under a list item are parsed again as a comment of their own: the lines
   * of [from, to), a group line without the list's indentation and four spaces, a blank line as a
   * lone line feed.  Those lines are never read again at this level once they are nested (the
   * item, and with it the list, ends with them), and every part of the text a document holds lies
   * before them, so they are rewritten where they stand, moved left over what they lose, and the
   * nested parse runs over that part of the same buffer; its own nested paragraphs are rewritten
   * inside it the same way.  No level copies its text, so a comment nested a thousand levels deep
   * takes memory in proportion to itself, not to itself times its depth.  The text given to the
   * parse may be shared, so the first rewriting copies it whole into a buffer of the parse's own
   * (given_ keeps the original, which the parts made before still refer to).
   */
  int64_t unindent(int64_t strip, int64_t from, int64_t to) {
    own_text();
    auto* w = const_cast<char32_t*>(p_) + from;
    for (int64_t i = from; i < to;) {
      // Every line here ends with a line feed, at most at to - 1.
      int64_t k = skip_horizontal(i), s = at(k) == U'\n' ? k : i + strip, e = line_end(k);
      auto length = size_t(e + 1 - s);
      std::memmove(w, p_ + s, length * sizeof(char32_t));
      w += length;
      i = e + 1;
    }
    return int64_t(w - p_);
  }

  void own_text() {
    if (owned_) return;
    given_ = text_;
    text_ = InternalText::from_u32(std::u32string_view(p_, size_t(n_)));
    run_ = Inline::Run(text_);
    p_ = run_.p;
    owned_ = true;
  }

  Ref nested_parse(int64_t from, int64_t to) {
    Engine inner(InternalText::slice(text_, from, to), since_, true);
    Ref d{0};
    int64_t stop;
    // Every line of a nested text ends with a line feed, so the blocks read it to its end.
    bool whole = inner.blocks(0, d, stop);
    RTS_CHECK(whole, "nested paragraphs read to their end");
    (void)whole;
    return d;
  }

  // ---- Bird tracks, code blocks, properties ----

  bool birdtracks(int64_t i, Ref& doc, int64_t& end) {
    std::vector<std::pair<int64_t, int64_t>> lines;
    int64_t q = i;
    for (;;) {
      int64_t s = skip_horizontal(q);
      if (s >= n_ || at(s) != U'>') break;
      int64_t e = line_end(s + 1);
      lines.emplace_back(s + 1, e);
      q = next_line(e);
    }
    if (lines.empty()) return false;
    bool strip = true;
    for (auto [a, b] : lines)
      if (a < b && at(a) != U' ') strip = false;
    std::u32string code;
    for (size_t k = 0; k < lines.size(); ++k) {
      auto [a, b] = lines[k];
      if (strip && a < b) ++a;
      if (k > 0) code += U'\n';
      code.append(p_ + a, size_t(b - a));
    }
    doc = ScribTypes::DocCodeBlock(ScribTypes::DocString(kiv::make_string(code)));
    end = q;
    return true;
  }

  bool codeblock(int64_t i, Ref& doc, int64_t& end) {
    if (!starts(i, U"@")) return false;
    int64_t k = skip_horizontal(i + 1);
    if (k >= n_ || at(k) != U'\n') return false;
    int64_t body = k + 1, q = body;
    bool line_start = false;
    for (; q < n_; ++q) {
      char32_t c = at(q);
      if (line_start && c == U'@') break;
      if (line_start && is_white(c)) continue;
      line_start = c == U'\n';
    }
    if (q >= n_) return false;
    std::u32string_view b(p_ + body, size_t(q - body));
    std::u32string re = drop_spaces(b);
    Ref t = re.size() == b.size() ? slice(body, q) : InternalText::from_u32(re);
    doc = ScribTypes::DocCodeBlock(Parser::parseParagraph(t));
    end = q + 1;
    return true;
  }

  bool property(int64_t i, Ref& doc, int64_t& end) {
    if (!starts(i, U"prop>")) return false;
    int64_t e = line_end(i + 5);
    if (e == i + 5) return false;
    doc = ScribTypes::DocProperty(trimmed_string(i + 5, e));
    end = e;
    return true;
  }

  // ---- Headings ----

  bool header_line(int64_t i, int64_t& level, Ref& title, int64_t& end) const {
    int64_t m = 0;
    while (m < 6 && i + m < n_ && at(i + m) == U'=') ++m;
    if (m == 0) return false;
    int64_t s = skip_horizontal(i + m), e;
    if (!non_empty_line(s, e)) return false;
    level = m;
    title = Parser::parseText(slice(s, e));
    end = next_line(e);
    return true;
  }

  // ---- A paragraph that starts with a markdown link ----

  bool link_paragraph(int64_t i, Ref& doc, int64_t& end) {
    if (at(i) != U'[') return false;
    int64_t e;
    Ref link{0};
    if (!Inline::run_rule(run_, Inline::Rule::kMarkdownLink, i, e, link)) return false;
    int64_t h = skip_horizontal(e);
    bool line_feed = h < n_ && at(h) == U'\n';
    int64_t s = line_feed ? h + 1 : h, le;
    Ref rest = ScribTypes::DocEmpty;
    end = e;
    if (non_empty_line(s, le)) {
      int64_t last = text_lines(s);
      Ref space = ScribTypes::DocString(h > e || line_feed ? kiv::make_string(" ") : KT::Nil);
      rest = Doc::docAppend(space, Parser::parseText(slice(s, last)));
      end = next_line(last);
    }
    doc = Doc::docParagraph(Doc::docAppend(link, rest));
    return true;
  }
};

// ---- Tables ----

// The character of a line at a column; beyond the line's end, a space (no border character).
inline char32_t cell_char(const std::u32string& line, int64_t x) {
  return x < int64_t(line.size()) ? line[size_t(x)] : U' ';
}

}  // namespace

/*
 * Note [Walking a grid table]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * The frames are found from the corner (0, 0) on, always taking the smallest corner not yet
 * tried: from a corner the walk goes right along its line over '-' to a '+', then run_down its column
 * over '|' to a '+' whose line closes the frame (every character from the left column to that
 * '+' a '+' or '-') and whose left side is closed too (every character of the left column from
 * the top line to that line a '+' or '|').  The first frame that closes is the cell; its three
 * other corners join the corners to try.
 *
 * The two closing checks are answered in constant time from run lengths computed once per table:
 * for each character, how many characters from it to the right are '+' or '-', and how many lines
 * from it downwards hold a '+' or '|' in its column.  Both are kept only for the characters lines
 * have, so the tables cost space in proportion to their text; a position beyond a shorter line
 * reads as a character that is no border.
 */
int64_t table_separator(std::vector<std::u32string>& lines) {
  for (size_t y = 0; y < lines.size(); ++y) {
    std::u32string& l = lines[y];
    if (std::all_of(l.begin(), l.end(), [](char32_t c) { return c == U'+' || c == U'='; })) {
      std::replace(l.begin(), l.end(), U'=', U'-');
      return int64_t(y);
    }
  }
  return -1;
}

std::vector<CellFrame> table_frames(int64_t w, const std::vector<std::u32string>& lines) {
  auto h = int64_t(lines.size());
  std::vector<std::vector<int64_t>> run_right(lines.size()), run_down(lines.size());
  for (int64_t y = h; y-- > 0;) {
    const std::u32string& l = lines[size_t(y)];
    auto len = int64_t(l.size());
    run_right[y].assign(size_t(len) + 1, 0);
    run_down[y].assign(size_t(len), 0);
    for (int64_t x = len; x-- > 0;) {
      char32_t c = l[size_t(x)];
      run_right[y][x] = (c == U'+' || c == U'-') ? run_right[y][x + 1] + 1 : 0;
      int64_t below = (y + 1 < h && x < int64_t(lines[y + 1].size())) ? run_down[y + 1][x] : 0;
      run_down[y][x] = (c == U'+' || c == U'|') ? below + 1 : 0;
    }
  }
  auto closes_bottom = [&](int64_t y2, int64_t x, int64_t x2) {
    return x < int64_t(lines[y2].size()) && run_right[y2][x] >= x2 - x + 1;
  };
  auto closes_left = [&](int64_t y, int64_t y2, int64_t x) {
    return x < int64_t(lines[y].size()) && run_down[y][x] >= y2 - y + 1;
  };
  std::set<std::pair<int64_t, int64_t>> corners{{0, 0}};
  std::vector<CellFrame> frames;
  while (!corners.empty()) {
    auto [y, x] = *corners.begin();
    corners.erase(corners.begin());
    if (y + 1 >= h || x + 1 >= w) continue;
    bool found = false;
    for (int64_t x2 = x + 1; x2 < w && !found; ++x2) {
      char32_t c = cell_char(lines[y], x2);
      if (c == U'-') continue;
      if (c != U'+') break;
      for (int64_t y2 = y + 1; y2 < h; ++y2) {
        char32_t d = cell_char(lines[y2], x2);
        if (d == U'|') continue;
        if (d != U'+') break;
        if (closes_bottom(y2, x, x2) && closes_left(y, y2, x)) {
          frames.push_back({y, x, y2, x2});
          corners.insert({y, x2});
          corners.insert({y2, x});
          corners.insert({y2, x2});
          found = true;
          break;
        }
      }
    }
  }
  return frames;
}

Ref table_rows(const std::vector<std::u32string>& lines, int64_t separator,
               const std::vector<CellFrame>& frames) {
  std::vector<int64_t> xs, ys;
  for (const CellFrame& f : frames) {
    xs.push_back(f.x);
    xs.push_back(f.x2);
    ys.push_back(f.y);
    ys.push_back(f.y2);
  }
  for (auto* v : {&xs, &ys}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  // The tab stops t with from <= t < to.
  auto stops = [](const std::vector<int64_t>& v, int64_t from, int64_t to) {
    auto a = std::lower_bound(v.begin(), v.end(), from),
         b = std::lower_bound(v.begin(), v.end(), to);
    return b > a ? int64_t(b - a) : int64_t(0);
  };
  kiv::RefVector rows;
  for (size_t r = 0; r + 1 < ys.size(); ++r) {
    kiv::RefVector cells;
    for (const CellFrame& f : frames) {
      if (f.y != ys[r]) continue;
      // Each line inside the frame: at most x2 - x - 1 characters from column x + 1, without
      // white space at either end; a line the table does not have gives nothing.
      std::u32string text;
      for (int64_t y = f.y + 1; y < f.y2; ++y) {
        if (y > f.y + 1) text += U'\n';
        if (y < 0 || y >= int64_t(lines.size())) continue;
        const std::u32string& l = lines[size_t(y)];
        auto len = int64_t(l.size());
        int64_t a = std::clamp<int64_t>(f.x + 1, 0, len);
        int64_t b = std::min<int64_t>(a + std::max<int64_t>(f.x2 - f.x - 1, 0), len);
        while (a < b && is_white(l[size_t(a)])) ++a;
        while (b > a && is_white(l[size_t(b - 1)])) --b;
        text.append(l, size_t(a), size_t(b - a));
      }
      cells.push_back(ScribTypes::TableCell(stops(xs, f.x, f.x2), stops(ys, f.y, f.y2),
                                            Parser::parseParagraph(InternalText::from_u32(text))));
    }
    rows.push_back(kiv::make_list(cells));
  }
  size_t header_rows = 0;
  if (separator >= 0) {
    auto it = std::lower_bound(ys.begin(), ys.end(), separator);
    if (it != ys.end() && *it == separator)
      header_rows = std::min(size_t(it - ys.begin()), rows.size());
  }
  kiv::RefVector head, body;
  for (size_t r = 0; r < rows.size(); ++r) (r < header_rows ? head : body).push_back(rows[r]);
  return ScribTypes::Table(kiv::make_list(head), kiv::make_list(body));
}

std::u32string drop_spaces(std::u32string_view body) {
  size_t last = body.rfind(U'\n');
  std::u32string_view last_line = last == std::u32string_view::npos ? body : body.substr(last + 1);
  if (last_line.empty() || last_line[0] != U' ') return std::u32string(body);
  std::u32string out;
  out.reserve(body.size());
  size_t start = 0;
  for (;;) {
    size_t nl = body.find(U'\n', start);
    std::u32string_view line = body.substr(
        start, nl == std::u32string_view::npos ? std::u32string_view::npos : nl - start);
    if (!line.empty()) {
      if (line[0] != U' ') return std::u32string(body);
      line.remove_prefix(1);
    }
    out.append(line);
    if (nl == std::u32string_view::npos) break;
    out += U'\n';
    start = nl + 1;
  }
  return out;
}

bool parse_blocks(Ref text, Ref& since, Ref& doc, int64_t& stop) {
  Engine e(rts::eval(text), since);
  return e.blocks(0, doc, stop);
}

bool run_rule(Rule rule, Ref text, std::u32string_view indent, Ref& since, Ref& value,
              int64_t& used) {
  Engine e(rts::eval(text), since);
  return e.one(rule, indent, value, used);
}

}  // namespace Documentation::Scrib::Internal::Blocks

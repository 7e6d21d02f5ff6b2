// Module Text.XHtml.Internals: the printers, the tag writers and the document builders.
#include <cstring>

#include "Kiv/Internal/List.hpp"
#include "Text/XHtml/Internals.hpp"
#include "Text/XHtml/Internals/Output.hpp"

namespace Text::XHtml::Internals {

namespace {

using output::Run;
using output::value_now;
using rts::Ref;
namespace KT = Kiv::Types;

/*
 * Note [The printing machine]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * All printers run one machine: a stack of frames, each a piece of work that makes text, the top
 * one done first.  Printing an element pushes, in the order they are to come out, its start tag's
 * pieces, a frame for its content and a frame for its end tag; so the native stack never grows
 * with the depth of the markup, and a tree nested a million deep prints as a flat one does.
 *
 *   kTail         the text that follows the whole output, handed on as it is (continuation style)
 *   kChars        a string to copy (kCharsNoNl: without its newlines, for the pretty tag lines)
 *   kLit          a fixed piece of ASCII text
 *   kRepeat       one character, n times (indentation, the pretty printer's shift)
 *   kIndent       a newline, n / 8 tabs and n % 8 spaces (floor division and remainder)
 *   kFlagClose    " />" or ">" as a Bool says (renderTag)
 *   kAttrs        a list of attributes, each ` name="value"` (kAttrsNoNl: without newlines)
 *   kNodes*       a list of elements, at a depth (indented) or a level (pretty)
 *   kEnd*         the end tag of an element
 *   kLine*        the frames of the line machine of prettyHtml' (a list of lines, each a string
 *                 the printing machine makes from frames of the kinds above)
 *
 * Text comes out in runs (Note [Output in runs]).  Within a run the frames live in a small array
 * on the native stack; what does not fit, and everything when the run ends, goes to frames in the
 * collected heap, linked top to bottom.  Heap frames are never changed: a run that fails (an
 * element that raises) leaves the stack it started from as it was, and the next demand starts
 * from it again.  The content and the name of an element are examined before its "<" comes out,
 * as the empty-element form needs.
 */
enum Op : uint64_t {
  kTail,
  kChars,
  kCharsNoNl,
  kLit,
  kRepeat,
  kIndent,
  kFlagClose,
  kAttrs,
  kAttrsNoNl,
  kNodesCompact,
  kNodesIndented,
  kNodesPretty,
  kEndCompact,
  kEndIndented,
  kEndPretty,
  kLineNodes,
  kLineEnd,
};

// A heap frame is a PrintFrame (Internals.data).
Ref heap_frame(uint64_t op, Ref a, int64_t n, Ref next) { return PrintFrame(a, next, op, n); }

int64_t text_word(const char* text) { return int64_t(reinterpret_cast<uintptr_t>(text)); }
const char* lit_text(int64_t n) { return reinterpret_cast<const char*>(uintptr_t(n)); }

// Depths and levels are Ints: they wrap around as the language's arithmetic does.
int64_t plus(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t shift_of(int64_t level) { return int64_t(uint64_t(level) * 3); }

bool known_nil(Ref r) {
  Ref v = value_now(r, false);
  return !v.null() && v.tag() == KT::Nil_con;
}

struct Frame {
  uint64_t op;
  Ref a;
  int64_t n;
};

/*
 * Note [Stale frames]
 * ~~~~~~~~~~~~~~~~~~~
 * The collector takes any word on the native stack for a reference, dead or not.  A reference to
 * an early cell of the output, left in a slot that later frames do not write, would keep the whole
 * text read since alive through the chain of runs: a long document would be held in memory as it
 * is read.  Two habits keep the stack free of such words:
 *
 *   - every run is made by the evaluation of a suspension, where the reader demands the text; an
 *     exported printer returns the suspension of its first run rather than making it itself, so
 *     all runs are made by the same frames at the same depth, each writing over the last;
 *   - the frames of a run on the native stack are cleared when the run starts, so that the slots
 *     a short run leaves unused hold no frame of an older one.
 */

// The frames of one run: a few on the native stack above the rest in the heap.
class Stack {
 public:
  explicit Stack(Ref heap) : heap_(heap) {}
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  // The top frame; a reference that a push invalidates.
  Frame& top() {
    if (count_ == 0) load();
    return frames_[count_ - 1];
  }
  void pop() { --count_; }
  void push(uint64_t op, Ref a, int64_t n = 0) {
    if (count_ == kLocal) spill(kLocal / 2);
    frames_[count_++] = Frame{op, a, n};
  }
  void push_lit(const char* text) { push(kLit, KT::Nil, text_word(text)); }
  void push_repeat(char c, int64_t n) {
    if (n > 0) push(kRepeat, Kiv::Internal::Show::char_box(uint8_t(c)), n);
  }
  // Every frame to the heap; the heap stack that continues the work.
  Ref save() {
    spill(count_);
    return heap_;
  }

 private:
  static constexpr unsigned kLocal = 64;

  void load() {
    const rts::Obj* o = rts::eval(heap_).obj();
    frames_[0] = Frame{PrintFrame_field_op(o), PrintFrame_field_a(o), PrintFrame_field_n(o)};
    heap_ = PrintFrame_field_next(o);
    count_ = 1;
  }
  // The lowest k frames to the heap.
  void spill(unsigned k) {
    for (unsigned i = 0; i < k; ++i)
      heap_ = heap_frame(frames_[i].op, frames_[i].a, frames_[i].n, heap_);
    std::memmove(frames_, frames_ + k, (count_ - k) * sizeof(Frame));
    count_ -= k;
  }

  Frame frames_[kLocal] = {};  // Note [Stale frames]
  unsigned count_ = 0;
  Ref heap_;
};

// Whether a name is one of validHtmlITags, reading it only as far as comparing it with each of
// them in turn would; kUnknown when that needs a computation the run may not start.
enum Listed { kNotListed, kListed, kUnknown };
constexpr const char* kEmptyForms[] = {"area", "base",  "basefont", "br",   "col",  "frame", "hr",
                                       "img",  "input", "isindex",  "link", "meta", "param"};
constexpr unsigned kEmptyFormCount = sizeof kEmptyForms / sizeof kEmptyForms[0];

Listed listed(Ref name, bool may_evaluate) {
  uint32_t alive = (1u << kEmptyFormCount) - 1;  // the names that match so far
  for (size_t i = 0;; ++i) {
    Ref cell = value_now(name, may_evaluate);
    if (cell.null()) return kUnknown;
    uint32_t longer = 0;
    for (unsigned k = 0; k < kEmptyFormCount; ++k)
      if ((alive >> k & 1) && std::strlen(kEmptyForms[k]) > i) longer |= 1u << k;
    if (cell.tag() == KT::Nil_con) return alive != longer ? kListed : kNotListed;
    if (longer == 0) return kNotListed;
    Ref ch = value_now(KT::op_colon_field<0>(cell), may_evaluate);
    if (ch.null()) return kUnknown;
    uint64_t c = KT::C_h_field<0>(ch);
    alive = 0;
    for (unsigned k = 0; k < kEmptyFormCount; ++k)
      if ((longer >> k & 1) && uint8_t(kEmptyForms[k][i]) == c) alive |= 1u << k;
    if (alive == 0) return kNotListed;
    name = KT::op_colon_field<1>(cell);
  }
}

Ref print_run(Ref heap);

// The rest of the output after the run so far: a suspension of the stack as it stands.
Ref later(Stack& st, Run& run) { return run.end(rts::thunk<print_run>(st.save())); }

// The tag pieces of an element, pushed so that they come out in order.
void push_element(Stack& st, uint64_t nodes, int64_t n, Ref name, Ref attrs, Ref content,
                  bool empty_form) {
  bool has_content = content.tag() != KT::Nil_con;
  switch (nodes) {
    case kNodesCompact:
      if (empty_form) {
        st.push_lit(" />");
      } else {
        st.push(kEndCompact, name);
        if (has_content) st.push(kNodesCompact, content);
        st.push_lit(">");
      }
      st.push(kAttrs, attrs);
      st.push(kChars, name);
      st.push_lit("<");
      return;
    case kNodesIndented:
      if (empty_form) {
        st.push_lit(" />");
      } else {
        st.push(kEndIndented, name, n);
        if (has_content) st.push(kNodesIndented, content, plus(n, 2));
        st.push_lit(">");
      }
      st.push(kIndent, KT::Nil, n);
      st.push(kAttrs, attrs);
      st.push(kChars, name);
      st.push_lit("<");
      return;
    default:  // kNodesPretty
      if (empty_form) {
        st.push_lit(" />\n");
      } else {
        st.push(kEndPretty, name, n);
        if (has_content) st.push(kNodesPretty, content, plus(n, 1));
        st.push_lit(">\n");
      }
      st.push(kAttrsNoNl, attrs);
      st.push(kCharsNoNl, name);
      st.push_lit("<");
      st.push_repeat(' ', shift_of(n));
      return;
  }
}

Ref print(Stack& st) {
  Run run;
  // A run that makes no text for a long while (a cyclic list of empty texts, a name of nothing but
  // newlines in a pretty tag line) allocates nothing either, so it looks for a kill itself.
  KT::KillPoll poll;
  for (;;) {
    if (run.full()) return later(st, run);
    poll.step();
    Frame& f = st.top();
    switch (f.op) {
      case kTail:
        return run.end(f.a);
      case kChars:
      case kCharsNoNl: {
        bool newlines = f.op == kChars;
        for (;;) {
          if (run.full()) return later(st, run);
          Ref cell = value_now(f.a, run.may_evaluate());
          if (cell.null()) return later(st, run);
          if (cell.tag() == KT::Nil_con) {
            st.pop();
            break;
          }
          Ref ch = value_now(KT::op_colon_field<0>(cell), run.may_evaluate());
          if (ch.null()) return later(st, run);
          f.a = KT::op_colon_field<1>(cell);
          if (newlines || KT::C_h_field<0>(ch) != '\n')
            run.put(ch);
          else
            poll.step();
        }
        break;
      }
      case kLit:
        run.put_text(lit_text(f.n));
        st.pop();
        break;
      case kRepeat:
        while (f.n > 0 && !run.full()) {
          run.put(f.a);
          --f.n;
        }
        if (f.n <= 0) st.pop();
        break;
      case kIndent: {
        int64_t n = f.n;
        st.pop();
        run.put_ascii('\n');
        st.push_repeat(' ', n & 7);
        st.push_repeat('\t', n >> 3);  // floor division: no tab below 0
        break;
      }
      case kFlagClose: {
        Ref flag = value_now(f.a, run.may_evaluate());
        if (flag.null()) return later(st, run);
        st.pop();
        run.put_text(flag.tag() == KT::True_con ? " />" : ">");
        break;
      }
      case kAttrs:
      case kAttrsNoNl: {
        uint64_t chars = f.op == kAttrs ? kChars : kCharsNoNl;
        Ref cell = value_now(f.a, run.may_evaluate());
        if (cell.null()) return later(st, run);
        if (cell.tag() == KT::Nil_con) {
          st.pop();
          break;
        }
        Ref attr = value_now(KT::op_colon_field<0>(cell), run.may_evaluate());
        if (attr.null()) return later(st, run);
        Ref rest = KT::op_colon_field<1>(cell);
        if (known_nil(rest))
          st.pop();
        else
          f.a = rest;
        st.push_lit("\"");
        st.push(chars, HtmlAttr_field<1>(attr));
        st.push_lit("=\"");
        st.push(chars, HtmlAttr_field<0>(attr));
        run.put_ascii(' ');
        break;
      }
      case kNodesCompact:
      case kNodesIndented:
      case kNodesPretty: {
        bool may = run.may_evaluate();
        Ref cell = value_now(f.a, may);
        if (cell.null()) return later(st, run);
        if (cell.tag() == KT::Nil_con) {
          st.pop();
          break;
        }
        Ref e = value_now(KT::op_colon_field<0>(cell), may);
        if (e.null()) return later(st, run);
        uint64_t nodes = f.op;
        int64_t n = f.n;
        Ref rest = KT::op_colon_field<1>(cell);
        if (rts::con_number(e) == HtmlString_con) {
          if (known_nil(rest))
            st.pop();
          else
            f.a = rest;
          Ref text = HtmlString_field<0>(e);
          if (nodes == kNodesPretty) {
            st.push_lit("\n");
            st.push(kChars, text);
            st.push_repeat(' ', shift_of(n));
          } else {
            st.push(kChars, text);
          }
          break;
        }
        Ref name = HtmlTag_field<0>(e);
        Ref content = value_now(HtmlTag_field<2>(e), may);
        if (content.null()) return later(st, run);
        bool empty_form = false;
        if (content.tag() == KT::Nil_con) {
          Listed l = listed(name, may);
          if (l == kUnknown) return later(st, run);
          empty_form = l == kListed;
        }
        if (known_nil(rest))
          st.pop();
        else
          f.a = rest;
        push_element(st, nodes, n, name, HtmlTag_field<1>(e), content, empty_form);
        break;
      }
      case kEndCompact: {
        Ref name = f.a;
        st.pop();
        st.push_lit(">");
        st.push(kChars, name);
        run.put_text("</");
        break;
      }
      case kEndIndented: {
        Ref name = f.a;
        int64_t n = f.n;
        st.pop();
        st.push_lit(">");
        st.push(kIndent, KT::Nil, n);
        st.push(kChars, name);
        run.put_text("</");
        break;
      }
      case kEndPretty: {
        Ref name = f.a;
        int64_t n = f.n;
        st.pop();
        st.push_lit(">\n");
        st.push(kCharsNoNl, name);
        st.push_lit("</");
        st.push_repeat(' ', shift_of(n));
        break;
      }
      default:
        rts::panic("Text.XHtml.Internals: a line frame on the printing stack");
    }
  }
}

Ref print_run(Ref heap) {
  Stack st(heap);
  return print(st);
}

Ref tail_frame(Ref rest) { return heap_frame(kTail, rest, 0, KT::Nil); }

// The output of a stack, made when it is demanded: every run is made where the text is read
// (Note [Stale frames]).
Ref suspended(Stack& st) { return rts::thunk<print_run>(st.save()); }

// ---- The line machine of prettyHtml' ------------------------------------------------------------

// A tag line at a level: the shift, "<", the name and attributes without newlines, the close.
Ref tag_line(int64_t level, Ref name, Ref attrs, const char* close) {
  Stack st(tail_frame(KT::Nil));
  st.push_lit(close);
  st.push(kAttrsNoNl, attrs);
  st.push(kCharsNoNl, name);
  st.push_lit("<");
  st.push_repeat(' ', shift_of(level));
  return rts::thunk<print_run>(st.save());
}

Ref end_line(int64_t level, Ref name) {
  Stack st(tail_frame(KT::Nil));
  st.push_lit(">");
  st.push(kCharsNoNl, name);
  st.push_lit("</");
  st.push_repeat(' ', shift_of(level));
  return rts::thunk<print_run>(st.save());
}

// A text line: the text itself at the top level, else the shift in front of it.
Ref text_line(int64_t level, Ref text) {
  if (shift_of(level) <= 0) return text;
  Stack st(tail_frame(KT::Nil));
  st.push(kChars, text);
  st.push_repeat(' ', shift_of(level));
  return rts::thunk<print_run>(st.save());
}

// The lines from a heap stack of kLineNodes and kLineEnd frames above a kTail.
Ref lines(Ref heap) {
  for (;;) {
    const rts::Obj* o = rts::eval(heap).obj();
    uint64_t op = PrintFrame_field_op(o);
    Ref a = PrintFrame_field_a(o), next = PrintFrame_field_next(o);
    int64_t n = PrintFrame_field_n(o);
    if (op == kTail) return KT::Nil;
    if (op == kLineEnd) return KT::op_colon(end_line(n, a), rts::thunk<lines>(next));
    Ref cell = rts::eval(a);
    if (cell.tag() == KT::Nil_con) {
      heap = next;
      continue;
    }
    Ref e = rts::eval(KT::op_colon_field<0>(cell));
    Ref rest = KT::op_colon_field<1>(cell);
    Ref after = known_nil(rest) ? next : heap_frame(kLineNodes, rest, n, next);
    if (rts::con_number(e) == HtmlString_con)
      return KT::op_colon(text_line(n, HtmlString_field<0>(e)), rts::thunk<lines>(after));
    Ref name = HtmlTag_field<0>(e);
    Ref attrs = HtmlTag_field<1>(e);
    Ref content = rts::eval(HtmlTag_field<2>(e));
    bool empty_form = content.tag() == KT::Nil_con && listed(name, true) == kListed;
    if (!empty_form) {
      after = heap_frame(kLineEnd, name, n, after);
      if (content.tag() != KT::Nil_con) after = heap_frame(kLineNodes, content, plus(n, 1), after);
    }
    return KT::op_colon(tag_line(n, name, attrs, empty_form ? " />" : ">"),
                        rts::thunk<lines>(after));
  }
}

// ---- Constants ----------------------------------------------------------------------------------

constexpr char kHtml[] = "html", kXmlns[] = "xmlns", kNamespace[] = "http://www.w3.org/1999/xhtml";
constinit rts::StaticThunk html_name_closure = rts::static_thunk<detail::literal<kHtml>>();
constinit rts::StaticThunk xmlns_name_closure = rts::static_thunk<detail::literal<kXmlns>>();
constinit rts::StaticThunk namespace_closure = rts::static_thunk<detail::literal<kNamespace>>();

Ref make_xmlns() {
  return HtmlAttr(RTS_UNTAGGED(xmlns_name_closure),
                  rts::thunk<stringToHtmlString>(RTS_UNTAGGED(namespace_closure)));
}
constinit rts::StaticThunk xmlns_closure = rts::static_thunk<make_xmlns>();

Ref make_root_attributes() { return KT::op_colon(RTS_UNTAGGED(xmlns_closure), KT::Nil); }
constinit rts::StaticThunk root_attributes_closure = rts::static_thunk<make_root_attributes>();

template <size_t K>
Ref list_of_empty_forms() {
  if constexpr (K == kEmptyFormCount) {
    return KT::Nil;
  } else {
    static constexpr const char* text = kEmptyForms[K];
    return KT::op_colon(Kiv::CString::lit(text), rts::thunk<list_of_empty_forms<K + 1>>());
  }
}

Ref suspended_to_html(Ref html, Ref x) { return rts::suspend_apply(toHtml(html), x); }

}  // namespace

constinit rts::StaticThunk validHtmlITags_closure = rts::static_thunk<list_of_empty_forms<0>>();
constinit const Ref validHtmlITags = RTS_UNTAGGED(validHtmlITags_closure);

namespace detail {
constinit const Ref xmlns_attribute = RTS_UNTAGGED(xmlns_closure);
constinit const Ref html_name = RTS_UNTAGGED(html_name_closure);

Ref render_document(Ref doctype, Ref root) {
  Stack st(tail_frame(KT::Nil));
  st.push_lit("\n");
  st.push(kNodesIndented, root, 0);
  st.push_lit("\n");
  st.push(kChars, doctype);
  return suspended(st);
}
}  // namespace detail

// ---- Tag writers and element printers -----------------------------------------------------------

Ref renderTag(Ref flag, Ref name, Ref attrs, Ref ws, Ref rest) {
  Stack st(tail_frame(rest));
  st.push(kFlagClose, flag);
  st.push(kChars, ws);
  st.push(kAttrs, attrs);
  st.push(kChars, name);
  st.push_lit("<");
  return suspended(st);
}

Ref renderEndTag(Ref name, Ref ws, Ref rest) {
  Stack st(tail_frame(rest));
  st.push_lit(">");
  st.push(kChars, ws);
  st.push(kChars, name);
  st.push_lit("</");
  return suspended(st);
}

Ref showHtml_p(Ref element, Ref rest) {
  Stack st(tail_frame(rest));
  st.push(kNodesCompact, KT::op_colon(element, KT::Nil));
  return suspended(st);
}

Ref renderHtml_p(Ref depth, Ref element, Ref rest) {
  // The depth is read only for an element, as a text prints without it.
  Ref e = rts::eval(element);
  Stack st(tail_frame(rest));
  if (rts::con_number(e) == HtmlString_con) {
    st.push(kChars, HtmlString_field<0>(e));
  } else {
    int64_t n = KT::unbox_int(depth);
    st.push(kNodesIndented, KT::op_colon(e, KT::Nil), n);
  }
  return suspended(st);
}

Ref prettyHtml_p(Ref element) {
  return lines(heap_frame(kLineNodes, KT::op_colon(element, KT::Nil), 0, tail_frame(KT::Nil)));
}

constinit const Ref renderTag_closure = RTS_FUN(renderTag);
constinit const Ref renderEndTag_closure = RTS_FUN(renderEndTag);
constinit const Ref showHtml_p_closure = RTS_FUN(showHtml_p);
constinit const Ref renderHtml_p_closure = RTS_FUN(renderHtml_p);
constinit const Ref prettyHtml_p_closure = RTS_FUN(prettyHtml_p);

// ---- Fragments and documents --------------------------------------------------------------------

Ref showHtmlFragment(Ref html, Ref x) {
  Stack st(tail_frame(KT::Nil));
  st.push(kNodesCompact, suspended_to_html(html, x));
  return suspended(st);
}

Ref renderHtmlFragment(Ref html, Ref x) {
  Stack st(tail_frame(KT::Nil));
  st.push(kNodesIndented, suspended_to_html(html, x), 0);
  return suspended(st);
}

Ref prettyHtmlFragment(Ref html, Ref x) {
  Stack st(tail_frame(KT::Nil));
  st.push(kNodesPretty, suspended_to_html(html, x), 0);
  return suspended(st);
}

Ref mkHtml(Ref html, Ref x) {
  return KT::op_colon(
      HtmlTag(detail::html_name, RTS_UNTAGGED(root_attributes_closure), suspended_to_html(html, x)),
      KT::Nil);
}

Ref showHtmlInternal(Ref html, Ref doctype, Ref x) {
  Stack st(tail_frame(KT::Nil));
  st.push(kNodesCompact, mkHtml(html, x));
  st.push(kChars, doctype);
  return suspended(st);
}

Ref renderHtmlInternal(Ref html, Ref doctype, Ref x) {
  return detail::render_document(doctype, mkHtml(html, x));
}

Ref prettyHtmlInternal(Ref html, Ref doctype, Ref x) {
  Stack st(tail_frame(KT::Nil));
  st.push(kNodesPretty, mkHtml(html, x), 0);
  st.push_lit("\n");
  st.push(kChars, doctype);
  return suspended(st);
}

constinit const Ref showHtmlFragment_closure = RTS_FUN(showHtmlFragment);
constinit const Ref renderHtmlFragment_closure = RTS_FUN(renderHtmlFragment);
constinit const Ref prettyHtmlFragment_closure = RTS_FUN(prettyHtmlFragment);
constinit const Ref mkHtml_closure = RTS_FUN(mkHtml);
constinit const Ref showHtmlInternal_closure = RTS_FUN(showHtmlInternal);
constinit const Ref renderHtmlInternal_closure = RTS_FUN(renderHtmlInternal);
constinit const Ref prettyHtmlInternal_closure = RTS_FUN(prettyHtmlInternal);

// ---- Show Html ----------------------------------------------------------------------------------

namespace {

Ref show_html_prec(Ref, Ref h, Ref s) {
  Stack st(tail_frame(s));
  st.push(kNodesIndented, h, 0);
  return suspended(st);
}
Ref show_html(Ref h) { return show_html_prec(Ref{0}, h, KT::Nil); }
Ref identity(Ref x) { return x; }
Ref show_html_list(Ref hs, Ref s) {
  return show_html_prec(Ref{0}, rts::thunk<Kiv::Internal::List::concatMap>(RTS_FUN(identity), hs),
                        s);
}

}  // namespace

KIV_STATIC_RECORD(Show_Html, Kiv::Internal::Show::C_Show, 3, KIV_F(show_html_prec),
                  KIV_F(show_html), KIV_F(show_html_list));

/*
 * Note [Markup in attribute values]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * htmlAttr keeps a whole rendering of markup as the value of one attribute, written between double
 * quotes.  A '"' in it would end the value early, and a '<' or '>' in an attribute value makes the
 * page unreadable to an XML processor, so the rendering (the indented text of Show Html) has those
 * three written as "&quot;", "&lt;" and "&gt;" (the kMarkup mode of Escape.cpp).  '&' is left as
 * it is, so that the character references of the text escaped inside the markup keep their meaning
 * rather than showing as text.
 */
Ref htmlAttr(Ref name, Ref html) {
  return HtmlAttr(name, rts::thunk<detail::escape_markup>(rts::thunk<show_html>(html)));
}
constinit const Ref htmlAttr_closure = RTS_FUN(htmlAttr);

}  // namespace Text::XHtml::Internals

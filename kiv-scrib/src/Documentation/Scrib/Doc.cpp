// Module Documentation.Scrib.Doc: combining documents and documented comments.
#include "Documentation/Scrib/Doc.hpp"

#include "Documentation/Scrib/Internal/Nodes.hpp"
#include "Documentation/Scrib/Internal/Text.hpp"
#include "Kiv/Internal/Unicode.hpp"

namespace Documentation::Scrib::Doc {

using rts::Ref;
using namespace Types;
using Internal::known;
using Internal::only_field;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;

namespace {

inline unsigned con(Ref d) { return rts::con_number(d); }

bool is_list(unsigned k) {
  return k == DocUnorderedList_con || k == DocOrderedList_con || k == DocDefList_con;
}
// The list node of kind k around `items`.
Ref list_of(unsigned k, Ref items) {
  switch (k) {
    case DocUnorderedList_con:
      return DocUnorderedList(items);
    case DocOrderedList_con:
      return DocOrderedList(items);
    default:
      return DocDefList(items);
  }
}

// The lists joined in order (each evaluated), lazily; a single list is itself.
Ref join(const Ref* pieces, size_t n) {
  if (n == 1) return pieces[0];
  Ref array = rts::new_small_array(int64_t(n), KT::Nil);
  for (size_t i = 0; i < n; ++i) rts::write_small_array(array, int64_t(i), pieces[i]);
  return Internal::concat_lists(rts::unsafe_freeze_small_array(array));
}
Ref join2(Ref a, Ref b) {
  const Ref pieces[] = {a, b};
  return join(pieces, 2);
}

/*
 * Note [Joining from the right]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * docConcat combines its documents from the last one, as docAppend folded from the right would.
 * What it has built so far is kept as a view: either a finished document, or a front run (the
 * texts, or the items of lists of one kind, that will be joined into the first node) followed,
 * or not, by a finished rest.  Rules 2, 3, 6 and 7 only add a piece in front of the run; rule 5
 * closes it; rule 8 makes the rest.  A run is joined once, when it is closed, so n neighbouring
 * texts cost one lazy join instead of n nested appends.  A view that no rule has changed gives
 * back the very node it came from.
 */
class RightFold {
 public:
  // The view of `d` alone.
  explicit RightFold(Ref d) { view(d); }

  // docAppend d (what is built so far); d evaluated.
  void prepend(Ref d) {
    unsigned k = con(d);
    if (k == DocEmpty_con) return;                                  // 1
    if (kind_ == 0 && con(whole_) == DocEmpty_con) return view(d);  // 4
    if (is_list(k) && k == kind_) return add_piece(only_field(d));  // 2, 3
    if (kind_ == DocString_con && !has_rest_) {
      if (k == DocAppend_con) {  // 5
        Ref x = DocAppend_field<0>(d), last = DocAppend_field<1>(d);
        if (con(last) == DocString_con) {
          add_piece(DocString_field<0>(last));
          Ref text = DocString(joined());
          return start_before(x, text);
        }
      }
    }
    if (k == DocString_con && kind_ == DocString_con)
      return add_piece(DocString_field<0>(d));  // 6, 7
    start_before(d, result());                  // 8
  }

  Ref result() {
    if (kind_ == 0) return whole_;
    if (!has_rest_ && !front_.null()) return front_;
    if (!original_.null()) return original_;
    Ref front = front_.null() ? make_front() : front_;
    return has_rest_ ? DocAppend(front, rest_) : front;
  }

 private:
  void view(Ref d) {
    pieces_.clear();
    original_ = d;
    unsigned k = con(d);
    Ref first = d;
    has_rest_ = false;
    if (k == DocAppend_con) {
      first = DocAppend_field<0>(d);
      rest_ = DocAppend_field<1>(d);
      has_rest_ = true;
    }
    unsigned f = con(first);
    if (f == DocString_con || is_list(f)) {
      kind_ = f;
      front_ = first;
      pieces_.push_back(only_field(first));
    } else {
      kind_ = 0;
      whole_ = d;
    }
  }
  // What is built so far becomes the rest after d (rule 8), or after x (rule 5).
  void start_before(Ref d, Ref rest) {
    unsigned k = con(d);
    pieces_.clear();
    original_ = Ref{0};
    if (k == DocString_con || is_list(k)) {
      kind_ = k;
      front_ = d;
      pieces_.push_back(only_field(d));
      rest_ = rest;
      has_rest_ = true;
    } else {
      kind_ = 0;
      whole_ = DocAppend(d, rest);
    }
  }
  void add_piece(Ref piece) {
    pieces_.push_back(piece);
    front_ = original_ = Ref{0};
  }
  // The run's pieces in order (they were added last first), joined.
  Ref joined() {
    size_t n = pieces_.size();
    if (n == 1) return pieces_[0];
    Ref array = rts::new_small_array(int64_t(n), KT::Nil);
    for (size_t i = 0; i < n; ++i) rts::write_small_array(array, int64_t(n - 1 - i), pieces_[i]);
    return Internal::concat_lists(rts::unsafe_freeze_small_array(array));
  }
  Ref make_front() {
    return kind_ == DocString_con ? DocString(joined()) : list_of(kind_, joined());
  }

  unsigned kind_ = 0;      // DocString_con or a list's number when there is a front run
  rts::RefVector pieces_;  // the run's texts or item lists, the last first
  Ref front_{0};           // the node the run came from, while it is one unchanged piece
  Ref original_{0};        // the node the whole view came from, while nothing has changed it
  Ref rest_{0};            // after the run, when has_rest_
  bool has_rest_ = false;
  Ref whole_{0};  // the finished document, when there is no run
};

Ref concat_vector(const rts::RefVector& docs) {
  if (docs.empty()) return DocEmpty;
  RightFold fold(docs.back());
  for (size_t i = docs.size() - 1; i-- > 0;) fold.prepend(docs[i]);
  return fold.result();
}

// ---- Paragraphs and code blocks --------------------------------------------------------------

bool blank(Ref text) {
  for (Ref cell = rts::eval(text); cell.tag() != KT::Nil_con;
       cell = rts::eval(KT::op_colon_field<1>(cell)))
    if (!Kiv::Internal::Unicode::is_space(KT::unbox_char(KT::op_colon_field<0>(cell))))
      return false;
  return true;
}
inline bool is_space_or_tab(char32_t c) { return c == ' ' || c == '\t'; }

/*
 * The text from `cell` without its trailing spaces and tabs, made a chunk at a time (Note
 * [Chunks of lazy lists]); the first `run` characters, spaces or tabs known to come before some
 * other character, are kept.  At a space or tab the rest of its run is looked at, up to the end
 * (the run goes) or another character (it stays): that much is what the next cell depends on.
 */
Ref trim_from(Ref cell, int64_t run) {
  Internal::ListChunk out;
  auto get = [&out](Ref r, Ref& value) {
    if (known(r, value)) return true;
    if (!out.empty()) return false;
    value = rts::eval(r);
    return true;
  };
  for (;;) {
    if (out.full()) return out.finish(rts::thunk<trim_from>(cell, run));
    if (run > 0) {
      Ref c = rts::eval(cell);
      out.put(KT::op_colon_field<0>(c));
      cell = KT::op_colon_field<1>(c);
      --run;
      continue;
    }
    Ref c, ch;
    if (!get(cell, c)) return out.finish(rts::thunk<trim_from>(cell, int64_t{0}));
    if (c.tag() == KT::Nil_con) return out.finish(KT::Nil);
    if (!get(KT::op_colon_field<0>(c), ch)) return out.finish(rts::thunk<trim_from>(c, int64_t{0}));
    if (!is_space_or_tab(char32_t(KT::C_h_field<0>(ch)))) {
      out.put(ch);
      cell = KT::op_colon_field<1>(c);
      continue;
    }
    int64_t n = 0;
    for (Ref probe = c;;) {
      ++n;
      Ref next, head;
      if (!get(KT::op_colon_field<1>(probe), next))
        return out.finish(rts::thunk<trim_from>(c, int64_t{0}));
      if (next.tag() == KT::Nil_con) return out.finish(KT::Nil);
      if (!get(KT::op_colon_field<0>(next), head))
        return out.finish(rts::thunk<trim_from>(c, int64_t{0}));
      if (!is_space_or_tab(char32_t(KT::C_h_field<0>(head)))) break;
      probe = next;
    }
    cell = c;
    run = n;
  }
}

}  // namespace

Ref docAppend(Ref d1, Ref d2) {
  d1 = rts::eval(d1);
  unsigned k1 = con(d1);
  if (k1 == DocEmpty_con) return d2;
  d2 = rts::eval(d2);
  unsigned k2 = con(d2);
  if (is_list(k1)) {
    if (k2 == k1) return list_of(k1, join2(only_field(d1), only_field(d2)));
    if (k2 == DocAppend_con) {
      Ref first = rts::eval(DocAppend_field<0>(d2));
      if (con(first) == k1)
        return DocAppend(list_of(k1, join2(only_field(d1), only_field(first))),
                         DocAppend_field<1>(d2));
    }
  }
  if (k2 == DocEmpty_con) return d1;
  if (k1 == DocAppend_con && k2 == DocString_con) {
    Ref last = rts::eval(DocAppend_field<1>(d1));
    if (con(last) == DocString_con)
      return DocAppend(DocAppend_field<0>(d1),
                       DocString(join2(DocString_field<0>(last), DocString_field<0>(d2))));
  }
  if (k1 == DocString_con) {
    if (k2 == DocString_con)
      return DocString(join2(DocString_field<0>(d1), DocString_field<0>(d2)));
    if (k2 == DocAppend_con) {
      Ref first = rts::eval(DocAppend_field<0>(d2));
      if (con(first) == DocString_con)
        return DocAppend(DocString(join2(DocString_field<0>(d1), DocString_field<0>(first))),
                         DocAppend_field<1>(d2));
    }
  }
  return DocAppend(d1, d2);
}

Ref docConcat(Ref docs) {
  rts::RefVector all;
  for (Ref cell = rts::eval(docs); cell.tag() != KT::Nil_con;
       cell = rts::eval(KT::op_colon_field<1>(cell)))
    all.push_back(rts::eval(KT::op_colon_field<0>(cell)));
  return concat_vector(all);
}

Ref docParagraph(Ref p) {
  p = rts::eval(p);
  auto code = [](Ref mono) { return DocCodeBlock(docCodeBlock(DocMonospaced_field<0>(mono))); };
  unsigned k = con(p);
  if (k == DocMonospaced_con) return code(p);
  if (k == DocAppend_con) {
    Ref a = rts::eval(DocAppend_field<0>(p)), b = rts::eval(DocAppend_field<1>(p));
    unsigned ka = con(a), kb = con(b);
    if (ka == DocString_con && kb == DocMonospaced_con && blank(DocString_field<0>(a)))
      return code(b);
    if (ka == DocMonospaced_con && kb == DocString_con && blank(DocString_field<0>(b)))
      return code(a);
    if (ka == DocString_con && kb == DocAppend_con) {
      Ref m = rts::eval(DocAppend_field<0>(b)), s2 = rts::eval(DocAppend_field<1>(b));
      if (con(m) == DocMonospaced_con && con(s2) == DocString_con && blank(DocString_field<0>(a)) &&
          blank(DocString_field<0>(s2)))
        return code(m);
    }
  }
  return DocParagraph(p);
}

Ref docCodeBlock(Ref d) {
  // Down the right spine, then the rebuilt spine from its end.
  rts::RefVector firsts;
  d = rts::eval(d);
  while (con(d) == DocAppend_con) {
    firsts.push_back(DocAppend_field<0>(d));
    d = rts::eval(DocAppend_field<1>(d));
  }
  Ref last = con(d) == DocString_con ? DocString(trim_from(DocString_field<0>(d), 0)) : d;
  for (size_t i = firsts.size(); i-- > 0;) last = DocAppend(firsts[i], last);
  return last;
}

// ---- Metadata
// ------------------------------------------------------------------------------------

namespace {
inline bool has_since(Ref since) { return rts::eval(since).tag() != KB::Nothing_con; }
}  // namespace

Ref metaAppend(Ref m1, Ref m2) {
  m1 = rts::eval(m1);
  return has_since(Meta_field<0>(m1)) ? m1 : m2;
}

Ref metaConcat(Ref metas) {
  for (Ref cell = rts::eval(metas); cell.tag() != KT::Nil_con;
       cell = rts::eval(KT::op_colon_field<1>(cell))) {
    Ref m = rts::eval(KT::op_colon_field<0>(cell));
    if (has_since(Meta_field<0>(m))) return Meta(Meta_field<0>(m));
  }
  return Meta(KB::Nothing);
}

Ref metaDocAppend(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  Ref since = has_since(MetaDoc_field<0>(b)) ? MetaDoc_field<0>(b) : MetaDoc_field<0>(a);
  return MetaDoc(since, docAppend(MetaDoc_field<1>(a), MetaDoc_field<1>(b)));
}

Ref metaDocConcat(Ref meta_docs) {
  Ref cell = rts::eval(meta_docs);
  if (cell.tag() == KT::Nil_con) return emptyMetaDoc;
  rts::RefVector docs;
  Ref since = KB::Nothing;
  for (; cell.tag() != KT::Nil_con; cell = rts::eval(KT::op_colon_field<1>(cell))) {
    Ref md = rts::eval(KT::op_colon_field<0>(cell));
    if (has_since(MetaDoc_field<0>(md))) since = MetaDoc_field<0>(md);
    docs.push_back(rts::eval(MetaDoc_field<1>(md)));
  }
  return MetaDoc(since, concat_vector(docs));
}

constinit const rts::StaticObj<2> emptyMetaDoc_closure{
    &MetaDoc_info.info,
    {RTS_TAGGED(KB::Nothing_closure, KB::Nothing_tag).bits,
     RTS_TAGGED(DocEmpty_closure, DocEmpty_tag).bits}};
constinit const Ref emptyMetaDoc = RTS_TAGGED(emptyMetaDoc_closure, MetaDoc_tag);

constinit const Ref docAppend_closure = RTS_FUN(docAppend);
constinit const Ref docConcat_closure = RTS_FUN(docConcat);
constinit const Ref docParagraph_closure = RTS_FUN(docParagraph);
constinit const Ref docCodeBlock_closure = RTS_FUN(docCodeBlock);
constinit const Ref metaAppend_closure = RTS_FUN(metaAppend);
constinit const Ref metaConcat_closure = RTS_FUN(metaConcat);
constinit const Ref metaDocAppend_closure = RTS_FUN(metaDocAppend);
constinit const Ref metaDocConcat_closure = RTS_FUN(metaDocConcat);

}  // namespace Documentation::Scrib::Doc

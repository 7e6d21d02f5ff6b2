// Documentation trees: joining a million short texts with docConcat beside joining them into one
// std::string, and the textual form of a million-node document beside writing the same text into
// a malloc'd linked list of characters.  Inline markup: parseString of a paragraph of a megabyte
// rich in markup beside the CommonMark library parsing the same content written in its syntax.
// Whole comments: parseParas of a large document of blocks, and of many short comments, beside the
// two CommonMark libraries (one building a tree, one calling back) on the same content.
#include <benchmark/benchmark.h>
#include <cmark.h>
#include <md4c.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Documentation/Scrib/Doc.hpp"
#include "Documentation/Scrib/Parser.hpp"
#include "Documentation/Scrib/Types.hpp"
#include "Kiv/Internal/Show.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace ScribTypes = Documentation::Scrib::Types;
namespace Parser = Documentation::Scrib::Parser;
namespace Doc = Documentation::Scrib::Doc;
namespace KT = Kiv::Types;
namespace Show = Kiv::Internal::Show;

constexpr int64_t kTexts = 1'000'000;

std::string short_text(int64_t i) { return "w" + std::to_string(i % 1000) + " "; }

// ---- (a) docConcat of 10^6 short texts ------------------------------------------------------

Ref text_list() {
  kiv::ListBuilder b;
  for (int64_t i = 0; i < kTexts; i++)
    b.push(ScribTypes::DocString(kiv::make_string(short_text(i))));
  return b.finish();
}

// The length of a list, read to its end holding only the cell in hand.
[[gnu::noinline]] int64_t read_text(Ref doc) {
  int64_t n = 0;
  for (Ref c = rts::eval(ScribTypes::DocString_field<0>(rts::eval(doc)));
       c.tag() == KT::op_colon_con; c = rts::eval(KT::op_colon_field<1>(c)))
    ++n;
  return n;
}

// docConcat and the whole joined text read.
void BM_DocConcat_kiv(benchmark::State& state) {
  kiv::Root list(text_list());
  for (auto _ : state) benchmark::DoNotOptimize(read_text(Doc::docConcat(list.get())));
  state.SetItemsProcessed(state.iterations() * kTexts);
}

// docConcat alone: the joined text is made when it is read.
void BM_DocConcatOnly_kiv(benchmark::State& state) {
  kiv::Root list(text_list());
  for (auto _ : state) benchmark::DoNotOptimize(Doc::docConcat(list.get()));
  state.SetItemsProcessed(state.iterations() * kTexts);
}

// The reference: the same texts in an equal linked structure (a malloc'd cell per text, pointing
// at its own malloc'd string), joined into one std::string.
struct TextCell {
  const std::string* text;
  TextCell* next;
};

void BM_DocConcat_reference(benchmark::State& state) {
  TextCell* list = nullptr;
  for (int64_t i = kTexts; i-- > 0;) {
    auto* c = static_cast<TextCell*>(std::malloc(sizeof(TextCell)));
    *c = TextCell{new std::string(short_text(i)), list};
    list = c;
  }
  for (auto _ : state) {
    std::string joined;
    for (TextCell* c = list; c != nullptr; c = c->next) joined += *c->text;
    benchmark::DoNotOptimize(joined.data());
  }
  while (list != nullptr) {
    TextCell* next = list->next;
    delete list->text;
    std::free(list);
    list = next;
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}

// The same texts side by side in one vector, joined: no cell to follow.
void BM_DocConcatVector_reference(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int64_t i = 0; i < kTexts; i++) texts.push_back(short_text(i));
  for (auto _ : state) {
    std::string joined;
    for (const std::string& t : texts) joined += t;
    benchmark::DoNotOptimize(joined.data());
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}

// ---- (b) show of a 10^6-node document -------------------------------------------------------

// DocAppend spine of texts, emphasised texts and identifiers: 10^6 nodes in all.
Ref document() {
  constexpr int64_t kLeaves = 300'000;
  Ref d = ScribTypes::DocString(kiv::make_string("end"));
  for (int64_t i = kLeaves; i-- > 0;) {
    Ref leaf;
    switch (i % 3) {
      case 0:
        leaf = ScribTypes::DocString(kiv::make_string("text"));
        break;
      case 1:
        leaf = ScribTypes::DocEmphasis(ScribTypes::DocString(kiv::make_string("em")));
        break;
      default:
        leaf = ScribTypes::DocIdentifier(KT::I_h(i));
        break;
    }
    d = ScribTypes::DocAppend(leaf, d);
  }
  return d;
}

[[gnu::noinline]] int64_t read_show(Ref doc) {
  int64_t n = 0;
  for (Ref c = rts::eval(ScribTypes::Show_DocH_show(Show::Show_Int, Show::Show_Int, doc));
       c.tag() == KT::op_colon_con; c = rts::eval(KT::op_colon_field<1>(c)))
    ++n;
  return n;
}

void BM_ShowDocument_kiv(benchmark::State& state) {
  kiv::Root doc(document());
  int64_t chars = 0;
  for (auto _ : state) benchmark::DoNotOptimize(chars = read_show(doc.get()));
  state.SetItemsProcessed(state.iterations() * chars);
}

struct CharCell {
  char32_t c;
  CharCell* next;
};

void BM_ShowDocument_reference(benchmark::State& state) {
  std::u32string text =
      kiv::to_u32string(ScribTypes::Show_DocH_show(Show::Show_Int, Show::Show_Int, document()));
  for (auto _ : state) {
    CharCell* head = nullptr;
    CharCell** tail = &head;
    for (char32_t c : text) {
      auto* cell = static_cast<CharCell*>(std::malloc(sizeof(CharCell)));
      cell->c = c;
      cell->next = nullptr;
      *tail = cell;
      tail = &cell->next;
    }
    benchmark::DoNotOptimize(head);
    state.PauseTiming();
    while (head != nullptr) {
      CharCell* next = head->next;
      std::free(head);
      head = next;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}

// ---- (c) inline markup: a paragraph of a megabyte ---------------------------------------------

// The same paragraph in both syntaxes: words, and every few words emphasis, bold, code, a quoted
// identifier (code in CommonMark), a link, a picture, an angle-bracket URL or a character
// reference; a line feed now and then (every line starts with a word).
struct Paragraphs {
  std::string scrib, commonmark;
};
Paragraphs paragraphs(size_t bytes) {
  static const char* const words[] = {"lorem", "ipsum",       "dolor",      "sit",
                                      "amet",  "consectetur", "adipiscing", "elit",
                                      "sed",   "do",          "eiusmod",    "tempor"};
  Paragraphs p;
  uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return unsigned(seed >> 33);
  };
  auto both = [&p](const std::string& a, const std::string& b) {
    p.scrib += a;
    p.commonmark += b;
  };
  while (p.scrib.size() < bytes) {
    std::string w = words[next() % 12], v = words[next() % 12];
    switch (next() % 12) {
      case 0:
        both("/" + w + " " + v + "/", "*" + w + " " + v + "*");
        break;
      case 1:
        both("__" + w + "__", "**" + w + "**");
        break;
      case 2:
        both("@" + w + "@", "`" + w + "`");
        break;
      case 3:
        both("'" + w + "'", "`" + w + "`");
        break;
      case 4:
        both("[" + w + " " + v + "](http://example.com/" + v + ")",
             "[" + w + " " + v + "](http://example.com/" + v + ")");
        break;
      case 5:
        both("![" + w + "](" + v + ".png)", "![" + w + "](" + v + ".png)");
        break;
      case 6:
        both("<http://example.org/" + w + ">", "<http://example.org/" + w + ">");
        break;
      case 7:
        both("&#65;" + w, "&#65;" + w);
        break;
      default:
        both(w + " " + v, w + " " + v);
        break;
    }
    std::string separator = next() % 10 == 0 ? "\n" + std::string(words[next() % 12]) + " " : " ";
    both(separator, separator);
  }
  return p;
}

const Paragraphs& megabyte() {
  static const Paragraphs p = paragraphs(1 << 20);
  return p;
}

// parseString of the paragraph (a String made once): the tree is complete, its texts are made
// when they are read.
void BM_ParseInline_kiv(benchmark::State& state) {
  kiv::Root input(kiv::make_string(megabyte().scrib));
  for (auto _ : state) benchmark::DoNotOptimize(Parser::parseString(input.get()));
  state.SetBytesProcessed(state.iterations() * int64_t(megabyte().scrib.size()));
}
// The same with every text of the tree read.
void BM_ParseInlineRead_kiv(benchmark::State& state) {
  kiv::Root input(kiv::make_string(megabyte().scrib));
  for (auto _ : state) benchmark::DoNotOptimize(kiv::force(Parser::parseString(input.get())));
  state.SetBytesProcessed(state.iterations() * int64_t(megabyte().scrib.size()));
}
// The reference: the CommonMark library parses its form of the paragraph to a tree, then frees it.
void BM_ParseInline_reference(benchmark::State& state) {
  const std::string& text = megabyte().commonmark;
  for (auto _ : state) {
    cmark_node* doc = cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT);
    benchmark::DoNotOptimize(doc);
    cmark_node_free(doc);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(megabyte().scrib.size()));
}

// ---- (d) whole comments: blocks ------------------------------------------------------------

// One block of each kind in turn, the same content in both markups: a paragraph with emphasis and
// bold, a bulleted list, a numbered list, a code block, a heading.  `kiv` picks this system's
// markup, otherwise CommonMark.
std::string block(uint64_t i, bool kiv) {
  static const char* words[] = {"alpha", "beta", "gamma", "delta", "eps", "zeta"};
  auto w = [&](uint64_t k) { return std::string(words[(i * 7 + k) % 6]); };
  switch (i % 5) {
    case 0:
      return w(0) + " " + w(1) + (kiv ? " /" : " *") + w(2) + (kiv ? "/ " : "* ") + w(3) +
             (kiv ? " __" : " **") + w(4) + (kiv ? "__" : "**") + " " + w(5) + "\n" + w(1) + " " +
             w(2) + ".\n\n";
    case 1:
      return "* " + w(0) + " " + w(1) + "\n* " + w(2) + "\n* " + w(3) + " " + w(4) + "\n\n";
    case 2:
      return "1. " + w(0) + "\n2. " + w(1) + " " + w(2) + "\n\n";
    case 3:
      return std::string(kiv ? "@\n" : "```\n") + w(0) + " = " + w(1) + "\n" +
             (kiv ? "@\n\n" : "```\n\n");
    default:
      return std::string(kiv ? "= " : "# ") + w(0) + " " + w(1) + "\n\n";
  }
}

std::string blocks_text(size_t bytes, uint64_t from, bool kiv) {
  std::string out;
  for (uint64_t i = from; out.size() < bytes; ++i) out += block(i, kiv);
  return out;
}

constexpr size_t kDocumentBytes = size_t(2) << 20;
constexpr int kComments = 10'000;

// Comments of about 200 bytes each.
std::vector<std::string> comments(bool kiv) {
  std::vector<std::string> out;
  for (int c = 0; c < kComments; ++c) out.push_back(blocks_text(200, uint64_t(c) * 3, kiv));
  return out;
}

int md_block(MD_BLOCKTYPE, void*, void* n) {
  ++*static_cast<int64_t*>(n);
  return 0;
}
int md_span(MD_SPANTYPE, void*, void* n) {
  ++*static_cast<int64_t*>(n);
  return 0;
}
int md_text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void* n) {
  ++*static_cast<int64_t*>(n);
  return 0;
}
int64_t md4c_parse(const std::string& text) {
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.enter_block = md_block;
  parser.leave_block = md_block;
  parser.enter_span = md_span;
  parser.leave_span = md_span;
  parser.text = md_text;
  int64_t n = 0;
  md_parse(text.data(), MD_SIZE(text.size()), &parser, &n);
  return n;
}

void BM_ParseBlocks_kiv(benchmark::State& state) {
  kiv::Root input(kiv::force(kiv::make_string(blocks_text(kDocumentBytes, 0, true))));
  for (auto _ : state)
    benchmark::DoNotOptimize(Parser::parseParas(Kiv::Internal::Base::Nothing, input.get()));
  state.SetBytesProcessed(state.iterations() * int64_t(kDocumentBytes));
}
void BM_ParseBlocks_cmark(benchmark::State& state) {
  std::string text = blocks_text(kDocumentBytes, 0, false);
  for (auto _ : state) {
    cmark_node* doc = cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT);
    benchmark::DoNotOptimize(doc);
    cmark_node_free(doc);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kDocumentBytes));
}
void BM_ParseBlocks_md4c(benchmark::State& state) {
  std::string text = blocks_text(kDocumentBytes, 0, false);
  for (auto _ : state) benchmark::DoNotOptimize(md4c_parse(text));
  state.SetBytesProcessed(state.iterations() * int64_t(kDocumentBytes));
}

void BM_ParseComments_kiv(benchmark::State& state) {
  kiv::RefVector inputs;
  for (const std::string& c : comments(true)) inputs.push_back(kiv::force(kiv::make_string(c)));
  for (auto _ : state)
    for (Ref c : inputs)
      benchmark::DoNotOptimize(Parser::parseParas(Kiv::Internal::Base::Nothing, c));
  state.SetItemsProcessed(state.iterations() * kComments);
}
void BM_ParseComments_cmark(benchmark::State& state) {
  std::vector<std::string> texts = comments(false);
  for (auto _ : state)
    for (const std::string& t : texts) {
      cmark_node* doc = cmark_parse_document(t.data(), t.size(), CMARK_OPT_DEFAULT);
      benchmark::DoNotOptimize(doc);
      cmark_node_free(doc);
    }
  state.SetItemsProcessed(state.iterations() * kComments);
}
void BM_ParseComments_md4c(benchmark::State& state) {
  std::vector<std::string> texts = comments(false);
  for (auto _ : state)
    for (const std::string& t : texts) benchmark::DoNotOptimize(md4c_parse(t));
  state.SetItemsProcessed(state.iterations() * kComments);
}

}  // namespace

BENCHMARK(BM_DocConcat_kiv)->Name("BM_DocConcat/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocConcat_reference)->Name("BM_DocConcat/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocConcatOnly_kiv)->Name("BM_DocConcatOnly/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocConcat_reference)
    ->Name("BM_DocConcatOnly/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocConcat_kiv)->Name("BM_DocConcatVector/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocConcatVector_reference)
    ->Name("BM_DocConcatVector/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowDocument_kiv)->Name("BM_ShowDocument/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowDocument_reference)
    ->Name("BM_ShowDocument/reference")
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ParseInline_kiv)->Name("BM_ParseInline/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseInline_reference)
    ->Name("BM_ParseInline/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseInlineRead_kiv)->Name("BM_ParseInlineRead/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseInline_reference)
    ->Name("BM_ParseInlineRead/reference")
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ParseBlocks_kiv)->Name("BM_ParseBlocks/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBlocks_cmark)->Name("BM_ParseBlocks/cmark")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBlocks_md4c)->Name("BM_ParseBlocks/md4c")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseComments_kiv)->Name("BM_ParseComments/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseComments_cmark)->Name("BM_ParseComments/cmark")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseComments_md4c)->Name("BM_ParseComments/md4c")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// XHTML generation: printing a 10 MB document compactly, beside appending the same text to a
// std::string; escaping 10^7 characters of plain ASCII text, beside a C++ loop that escapes the
// same text into a malloc'd list of char32_t; and laying out and printing a simpleTable of 10^4
// rows of 10^2 cells, beside writing the same markup with a std::string.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Text/XHtml/Strict.hpp"
#include "Text/XHtml/Table.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace XHtmlInternals = Text::XHtml::Internals;
namespace Strict = Text::XHtml::Strict;
namespace KT = Kiv::Types;

// Walks a character list to its end in a loop, holding only the cell in hand.
uint64_t walk(Ref list) {
  uint64_t sum = 0;
  for (list = rts::eval(list); list.tag() == KT::op_colon_con;
       list = rts::eval(KT::op_colon_field<1>(list)))
    sum += KT::unbox_char(KT::op_colon_field<0>(list));
  return sum;
}

// ---- A 10 MB document ---------------------------------------------------------------------------

// The document: a body of paragraphs, each with a class and an id and a line of its own text.
constexpr int kParagraphs = 90000;

std::string paragraph_text(int i) {
  return "Paragraph " + std::to_string(i) +
         ": the quick brown fox jumps over the lazy dog, again and again.";
}
std::string paragraph_id(int i) { return "p" + std::to_string(i); }

// The kiv document, built once and printed once so that all of it is evaluated.
Ref kiv_document() {
  static kiv::Root doc = [] {
    kiv::ListBuilder paragraphs;
    Ref cls = XHtmlInternals::strAttr(kiv::make_string("class"), kiv::make_string("text"));
    for (int i = 0; i < kParagraphs; ++i) {
      Ref attrs = kiv::make_list({cls, XHtmlInternals::strAttr(kiv::make_string("id"),
                                                               kiv::make_string(paragraph_id(i)))});
      Ref p = XHtmlInternals::op_bang(
          XHtmlInternals::ADDATTRS_Html,
          Strict::paragraph(rts::apply(XHtmlInternals::toHtmlFromList(XHtmlInternals::HTML_Char),
                                       kiv::make_string(paragraph_text(i)))),
          attrs);
      paragraphs.push(KT::op_colon_field<0>(rts::eval(p)));  // an Html is its list of elements
    }
    Ref body = Strict::body(paragraphs.finish());
    walk(XHtmlInternals::showHtmlFragment(XHtmlInternals::HTML_Html, body));
    return kiv::Root(body);
  }();
  return doc.get();
}

// The same document as C++ values, and its text appended piece by piece.
struct Paragraph {
  std::string text, id;
};
const std::vector<Paragraph>& cpp_document() {
  static const std::vector<Paragraph> doc = [] {
    std::vector<Paragraph> d;
    for (int i = 0; i < kParagraphs; ++i) d.push_back({paragraph_text(i), paragraph_id(i)});
    return d;
  }();
  return doc;
}
std::string cpp_render(const std::vector<Paragraph>& doc) {
  std::string out = "<body>";
  for (const Paragraph& p : doc) {
    out += "<p";
    out += " class=\"";
    out += "text";
    out += "\" id=\"";
    out += p.id;
    out += "\">";
    out += p.text;
    out += "</p>";
  }
  out += "</body>";
  return out;
}

void RenderCompactKiv(benchmark::State& state) {
  Ref body = kiv_document();
  uint64_t chars = 0;
  for (auto _ : state) {
    Ref out = XHtmlInternals::showHtmlFragment(XHtmlInternals::HTML_Html, body);
    benchmark::DoNotOptimize(walk(out));
  }
  for (Ref c = rts::eval(XHtmlInternals::showHtmlFragment(XHtmlInternals::HTML_Html, body));
       c.tag() == KT::op_colon_con; c = rts::eval(KT::op_colon_field<1>(c)))
    ++chars;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chars));
}
void RenderCompactReference(benchmark::State& state) {
  const auto& doc = cpp_document();
  size_t chars = 0;
  for (auto _ : state) {
    std::string out = cpp_render(doc);
    chars = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chars));
}

// ---- Escaping 10^7 characters -------------------------------------------------------------------

constexpr size_t kChars = 10000000;

const std::u32string& plain_text() {
  static const std::u32string s = [] {
    std::u32string t(kChars, U' ');
    for (size_t i = 0; i < t.size(); ++i) t[i] = char32_t('a' + i % 26);
    for (size_t i = 7; i < t.size(); i += 8) t[i] = U' ';
    return t;
  }();
  return s;
}

void EscapeKiv(benchmark::State& state) {
  static kiv::Root input(kiv::make_string(plain_text()));
  for (auto _ : state)
    benchmark::DoNotOptimize(walk(XHtmlInternals::stringToHtmlString(input.get())));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kChars));
}

// The reference: the same escape from the flat text into malloc'd cells, walked and freed.
struct Node {
  char32_t c;
  Node* next;
};
uint64_t reference_escape(const std::u32string& text) {
  Node* head = nullptr;
  Node** link = &head;
  auto put = [&](char32_t c) {
    Node* n = static_cast<Node*>(std::malloc(sizeof(Node)));
    n->c = c;
    *link = n;
    link = &n->next;
  };
  auto put_text = [&](const char* s) {
    for (; *s != '\0'; ++s) put(char32_t(*s));
  };
  for (char32_t c : text) {
    switch (c) {
      case '<':
        put_text("&lt;");
        break;
      case '>':
        put_text("&gt;");
        break;
      case '&':
        put_text("&amp;");
        break;
      case '"':
        put_text("&quot;");
        break;
      default:
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          put_text("&#65533;");
        } else if (c < 128) {
          put(c);
        } else {
          put_text(("&#" + std::to_string(uint32_t(c)) + ";").c_str());
        }
    }
  }
  *link = nullptr;
  uint64_t sum = 0;
  for (Node* n = head; n != nullptr;) {
    sum += n->c;
    Node* next = n->next;
    std::free(n);
    n = next;
  }
  return sum;
}

void EscapeReference(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(reference_escape(plain_text()));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kChars));
}

// ---- A table of 10^4 by 10^2 cells --------------------------------------------------------------

constexpr int kRows = 10000, kColumns = 100;

std::string cell_text(int i, int j) { return std::to_string(i % 100) + "." + std::to_string(j); }

// The rows of cell markup (text nodes), built and evaluated once; the table is laid out anew in
// every iteration.
Ref kiv_cells() {
  static kiv::Root rows = [] {
    kiv::ListBuilder table;
    for (int i = 0; i < kRows; ++i) {
      kiv::ListBuilder row;
      for (int j = 0; j < kColumns; ++j) {
        Ref text = rts::apply(XHtmlInternals::toHtmlFromList(XHtmlInternals::HTML_Char),
                              kiv::make_string(cell_text(i, j)));
        walk(XHtmlInternals::showHtmlFragment(XHtmlInternals::HTML_Html, text));
        row.push(text);
      }
      table.push(row.finish());
    }
    return kiv::Root(table.finish());
  }();
  return rows.get();
}

void TableKiv(benchmark::State& state) {
  Ref rows = kiv_cells();
  for (auto _ : state) {
    Ref table = Text::XHtml::Table::simpleTable(kiv::make_list({Strict::border(KT::I_h(1))}),
                                                KT::Nil, rows);
    benchmark::DoNotOptimize(
        walk(XHtmlInternals::showHtmlFragment(XHtmlInternals::HTML_Html, table)));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows * kColumns);
}

const std::vector<std::vector<std::string>>& cpp_cells() {
  static const std::vector<std::vector<std::string>> rows = [] {
    std::vector<std::vector<std::string>> t(kRows);
    for (int i = 0; i < kRows; ++i)
      for (int j = 0; j < kColumns; ++j) t[size_t(i)].push_back(cell_text(i, j));
    return t;
  }();
  return rows;
}

void TableReference(benchmark::State& state) {
  const auto& rows = cpp_cells();
  for (auto _ : state) {
    std::string out = "<table border=\"1\">";
    for (const auto& row : rows) {
      out += "<tr>";
      for (const std::string& cell : row) {
        out += "<td>";
        out += cell;
        out += "</td>";
      }
      out += "</tr>";
    }
    out += "</table>";
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows * kColumns);
}

BENCHMARK(RenderCompactKiv)->Name("BM_RenderCompact10MB/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(RenderCompactReference)
    ->Name("BM_RenderCompact10MB/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(EscapeKiv)->Name("BM_EscapePlain1e7/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(EscapeReference)->Name("BM_EscapePlain1e7/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(TableKiv)->Name("BM_SimpleTable1e4x1e2/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(TableReference)->Name("BM_SimpleTable1e4x1e2/reference")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

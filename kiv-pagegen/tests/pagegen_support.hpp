// Shared helpers of the kiv-pagegen tests: building markup from C++ and reading text back.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/List.hpp"
#include "Text/XHtml/Internals.hpp"
#include "kiv/kiv.hpp"

namespace pagegen_test {

using rts::Ref;
namespace XHtmlInternals = Text::XHtml::Internals;
namespace KT = Kiv::Types;

inline Ref str(const char* utf8) { return kiv::make_string(utf8); }
inline Ref str32(std::u32string_view s) { return kiv::make_string(s); }
inline std::string text(Ref s) { return kiv::to_string(s); }

/// The Html of the given parts, one after the other (none of them evaluated yet).
inline Ref cat(std::initializer_list<Ref> parts) {
  Ref out = KT::Nil;
  for (auto it = parts.end(); it != parts.begin();)
    out = rts::thunk<Kiv::Internal::List::op_plus_plus>(*--it, out);
  return out;
}
/// An element without attributes, and escaped text (toHtml of a string).
inline Ref el(const char* name, Ref content = KT::Nil) {
  return XHtmlInternals::tag(str(name), content);
}
inline Ref txt(const char* s) {
  return rts::apply(XHtmlInternals::toHtmlFromList(XHtmlInternals::HTML_Char), str(s));
}
/// An element with attributes (name, value) given as stored.
inline Ref el_attrs(const char* name, std::initializer_list<std::pair<const char*, const char*>> as,
                    Ref content = KT::Nil) {
  kiv::ListBuilder b;
  for (auto [n, v] : as) b.push(XHtmlInternals::HtmlAttr(str(n), str(v)));
  return XHtmlInternals::op_bang(XHtmlInternals::ADDATTRS_Html, el(name, content), b.finish());
}

/// The three fragment printers of an Html, read to the end.
inline std::string compact(Ref h) {
  return text(XHtmlInternals::showHtmlFragment(XHtmlInternals::HTML_Html, h));
}
inline std::string indented(Ref h) {
  return text(XHtmlInternals::renderHtmlFragment(XHtmlInternals::HTML_Html, h));
}
inline std::string pretty(Ref h) {
  return text(XHtmlInternals::prettyHtmlFragment(XHtmlInternals::HTML_Html, h));
}

/// Reads a string to its end; the text read and the message of the exception that stopped it.
struct Reading {
  std::string read;
  std::optional<std::string> error;
};
inline Reading read_until_error(Ref s) {
  Reading r;
  try {
    for (Ref cell = rts::eval(s); cell.tag() == KT::op_colon_con;
         cell = rts::eval(rts::field(cell.obj(), 1))) {
      char32_t c = kiv::to_char(rts::field(cell.obj(), 0));
      r.read += c < 128 ? char(c) : '?';
    }
  } catch (const rts::LangException& e) {
    r.error = e.what();
  }
  return r;
}

/// A value that raises an error with the given text when demanded.
inline Ref failing(const char* message) {
  return kiv::suspend<Kiv::Internal::Exception::errorWithoutStackTrace>(str(message));
}

/// Runs xmllint (offline) with the given options on a document: "" when it accepts it, else what
/// it said and the start of the document.
inline std::string xmllint(const std::string& options, const std::string& document) {
  char name[] = "/tmp/kiv-pagegen-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return "no temporary file";
  close(fd);
  std::string file = name, report = file + ".out";
  std::ofstream(file, std::ios::binary) << document;
  int status = std::system(
      ("xmllint " + options + " --nonet --noout '" + file + "' > '" + report + "' 2>&1").c_str());
  std::ostringstream said;
  said << std::ifstream(report).rdbuf();
  std::remove(file.c_str());
  std::remove(report.c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return "xmllint " + options + " refused:\n" + said.str() + "\n" + document.substr(0, 2000);
}

}  // namespace pagegen_test

// Helpers of the input/output tests: the fields of a raised IOException, and a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Kiv/Internal/IO/Exception.hpp"
#include "kiv/kiv.hpp"

namespace io_support {

struct IOErr {
  bool has_handle;
  int kind;  // constructor number of IOErrorType, from 1
  std::string location, description;
  std::optional<int> err;
  std::optional<std::string> path;
  std::string text;
};

inline std::optional<std::string> maybe_string(rts::Ref m) {
  m = rts::eval(m);
  if (m.tag() != Kiv::Internal::Base::Just_con) return std::nullopt;
  return kiv::to_string(rts::field(m.obj(), 0));
}

// Runs f, which must raise an IOException; its fields.
inline IOErr io_error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const rts::LangException& e) {
    rts::Ref x = rts::eval(rts::field(rts::eval(e.value()).obj(), 1));
    const rts::Obj* o = x.obj();
    IOErr r;
    r.has_handle = rts::eval(rts::field(o, 0)).tag() == Kiv::Internal::Base::Just_con;
    r.kind = int(rts::con_number(rts::eval(rts::field(o, 1))));
    r.location = kiv::to_string(rts::field(o, 2));
    r.description = kiv::to_string(rts::field(o, 3));
    rts::Ref en = rts::eval(rts::field(o, 4));
    if (en.tag() == Kiv::Internal::Base::Just_con)
      r.err = int(int32_t(rts::raw_field(rts::eval(rts::field(en.obj(), 0)).obj(), 0)));
    r.path = maybe_string(rts::field(o, 5));
    r.text = e.what();
    return r;
  }
  ADD_FAILURE() << "no exception";
  return {};
}

inline int kind_number(rts::Ref kind) { return int(rts::con_number(rts::eval(kind))); }

// A fresh folder under the temporary folder, removed with the fixture.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kiv-io-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

}  // namespace io_support

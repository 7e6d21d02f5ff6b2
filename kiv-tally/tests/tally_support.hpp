// Helpers of kiv-tally's tests: raised messages, spans, files in a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "Trace/Tally/Util.hpp"
#include "kiv/kiv.hpp"

namespace tally_support {

using rts::Ref;
namespace TallyUtil = Trace::Tally::Util;

/// The message of the language exception `body` raises, without its call stack; nullopt when it
/// raises none.
template <class Body>
std::optional<std::string> message_of(Body&& body) {
  std::optional<std::string> text = kiv::raised_text(std::forward<Body>(body));
  if (text) {
    size_t cut = text->find("\ncall stack:");
    if (cut != std::string::npos) text->resize(cut);
  }
  return text;
}

inline Ref span(int64_t l1, int64_t c1, int64_t l2, int64_t c2) {
  return TallyUtil::P(l1, c1, l2, c2);
}
inline std::string shown(Ref show_record, Ref x) {
  return kiv::to_string(rts::apply(Kiv::Internal::Show::show(show_record), x));
}

/// A fresh folder under the temporary folder, removed with the fixture.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kiv-tally-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void put(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
  std::string dir_;
};

}  // namespace tally_support

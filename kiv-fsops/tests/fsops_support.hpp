// Helpers of the directory tests: paths, the fields of a raised IOException, a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Kiv/Internal/IO/Exception.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "kiv/kiv.hpp"

namespace fsops_support {

namespace C = System::Directory::Internal::Common;
namespace fs = std::filesystem;

// P wraps raw bytes as an OS path and bytes unwraps one. Building paths from bytes lets names that
// are not UTF-8 reach the operations unchanged.
inline rts::Ref P(const std::string& bytes) { return C::os_from_bytes(bytes); }
inline std::string bytes(rts::Ref path) { return std::string(C::os_bytes(path)); }

// A list of paths, and the bytes of each path of a list.
inline rts::Ref paths(const std::vector<std::string>& xs) {
  rts::Ref out = Kiv::Types::Nil;
  // Built from the last element backwards, so the list keeps the vector's order.
  for (size_t i = xs.size(); i > 0; --i) out = Kiv::Types::op_colon(P(xs[i - 1]), out);
  return out;
}
inline std::vector<std::string> strings(rts::Ref xs) {
  std::vector<std::string> out;
  for (xs = rts::eval(xs); xs.tag() == Kiv::Types::op_colon_con;
       xs = rts::eval(rts::field(xs.obj(), 1)))
    out.push_back(bytes(rts::field(xs.obj(), 0)));
  return out;
}

// The kinds of IOErrorType by constructor number.
enum Kind : int {
  AlreadyExists = 1,
  NoSuchThing = 2,
  PermissionDenied = 7,
  InvalidArgument = 13,
  InappropriateType = 14,
};

// Fields default to kind 0 and empty strings, which is what io_error_of returns when the expected
// exception does not arrive.
struct IOErr {
  int kind = 0;
  std::string location, description;
  std::optional<std::string> path;
};

// Reads the exception's fields by position. Field 1 holds the kind's constructor number, 2 the
// location, 3 the description and 5 the optional path. A Nothing path leaves path empty, so tests
// can tell no path from an empty one.
inline IOErr fields_of(rts::Ref x) {
  x = rts::eval(x);
  IOErr r;
  r.kind = int(rts::con_number(rts::eval(rts::field(x.obj(), 1))));
  r.location = kiv::to_string(rts::field(x.obj(), 2));
  r.description = kiv::to_string(rts::field(x.obj(), 3));
  rts::Ref p = rts::eval(rts::field(x.obj(), 5));
  if (p.tag() == Kiv::Internal::Base::Just_con) r.path = kiv::to_string(rts::field(p.obj(), 0));
  return r;
}

// Runs f, which must raise an IOException: its fields.
inline IOErr io_error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const rts::LangException& e) {
    // A null result means the raised value is not an IOException; that is reported as a test
    // failure. Exceptions of other C++ types are not caught here and leave the test.
    rts::Ref x = C::io_exception_of(e.value());
    if (x.null()) {
      ADD_FAILURE() << "not an IOException: " << e.what();
      return {};
    }
    return fields_of(x);
  }
  ADD_FAILURE() << "no exception";
  return {};
}

// A fresh folder under $TMPDIR (or /tmp), removed with the fixture, read-only parts included.
class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the XXXXXX in place and creates the folder
    // with owner-only access.
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kiv-fsops-XXXXXX";
    dir_ = mkdtemp(tmpl.data());
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    // Directories are made writable and searchable again before remove_all, since a test may leave
    // one read-only. Errors go to ec, so cleanup never throws. Links are skipped because
    // is_directory follows them and chmod would change the link's target.
    for (auto it = fs::recursive_directory_iterator(dir_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    fs::remove_all(dir_, ec);
  }
  // Plain concatenation: a trailing separator in name is kept, which some tests rely on.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void mkdir(const std::string& name) const { ASSERT_EQ(::mkdir(path(name).c_str(), 0755), 0); }
  // Mode "w" truncates an existing file, so touch also replaces its contents.
  void touch(const std::string& name, const std::string& text = "") const {
    FILE* f = std::fopen(path(name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  void symlink(const std::string& target, const std::string& name) const {
    ASSERT_EQ(::symlink(target.c_str(), path(name).c_str()), 0);
  }
  // lstat does not follow links, so a dangling link counts as existing.
  bool exists(const std::string& name) const {
    struct stat st;
    return ::lstat(path(name).c_str(), &st) == 0;
  }
  std::string dir_;
};

}  // namespace fsops_support

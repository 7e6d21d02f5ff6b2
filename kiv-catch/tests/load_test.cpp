// kiv-catch runs no code of its own when it is loaded: its records, call sites and texts are
// relocations and static thunks.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <fstream>
#include <string>
#include <vector>

#include "Control/Monad/Catch.hpp"

namespace {

std::string loaded_path(const char* name) {
  struct Search {
    const char* name;
    std::string path;
  } search{name, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        std::string path = info->dlpi_name ? info->dlpi_name : "";
        if (path.find(s->name) != std::string::npos) s->path = path;
        return 0;
      },
      &search);
  return search.path;
}

TEST(Load, KivCatchHasNoInitialisersOfItsOwn) {
  ASSERT_EQ(Control::Monad::Catch::MonadMask_IO.tag(), 1u);  // the library is loaded
  std::string path = loaded_path("libkiv-catch.so");
  ASSERT_FALSE(path.empty());
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
  auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  auto* sh = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + eh->e_shoff);
  const char* names = bytes.data() + sh[eh->e_shstrndx].sh_offset;
  for (int i = 0; i < eh->e_shnum; i++) {
    std::string name = names + sh[i].sh_name;
    // The C runtime registers one function of its own (frame_dummy); anything more would be ours.
    if (name == ".init_array") {
      EXPECT_EQ(sh[i].sh_size, sizeof(void*)) << path;
    }
    EXPECT_NE(name, ".ctors");
  }
}

}  // namespace

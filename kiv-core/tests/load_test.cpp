// kiv-core runs no code of its own when it is loaded: its static data is all relocations.
#include <elf.h>
#include <link.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Kiv/Types.hpp"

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

// The size of each named section of an ELF file.
std::vector<std::pair<std::string, uint64_t>> sections(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
  auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  auto* sh = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + eh->e_shoff);
  const char* names = bytes.data() + sh[eh->e_shstrndx].sh_offset;
  std::vector<std::pair<std::string, uint64_t>> out;
  for (int i = 0; i < eh->e_shnum; i++) out.emplace_back(names + sh[i].sh_name, sh[i].sh_size);
  return out;
}

TEST(Load, KivCoreHasNoInitialisersOfItsOwn) {
  ASSERT_EQ(Kiv::Types::I_h(1).tag(), 1u);  // the library is loaded
  std::string path = loaded_path("libkiv-core.so");
  ASSERT_FALSE(path.empty());
  for (auto& [name, size] : sections(path)) {
    // The C runtime registers one function of its own (frame_dummy); anything more would be ours.
    if (name == ".init_array") {
      EXPECT_EQ(size, sizeof(void*)) << path;
    }
    EXPECT_NE(name, ".ctors");
    EXPECT_NE(name, ".init_array.00100");
  }
}

}  // namespace

// What the load tests of every library share: finding a loaded library and checking that it
// registers no initialiser of its own.
#pragma once

#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace load_support {

// The path of the loaded library whose name contains `name`, or "".
inline std::string loaded_path(const char* name) {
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
inline std::vector<std::pair<std::string, uint64_t>> sections(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
  auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  auto* sh = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + eh->e_shoff);
  const char* names = bytes.data() + sh[eh->e_shstrndx].sh_offset;
  std::vector<std::pair<std::string, uint64_t>> out;
  for (int i = 0; i < eh->e_shnum; i++) out.emplace_back(names + sh[i].sh_name, sh[i].sh_size);
  return out;
}

// The loaded library `name` (say "libkiv-core.so") registers no initialiser: the C runtime's own
// entry (frame_dummy) is all its .init_array holds, and it has no .ctors.  The profiling build's
// library (libkiv-core_p.so) is the exception, and the only one: it registers its cost centre when
// it is loaded (Note [Cost centres] in rts/prof.hpp).
inline void expect_no_initialisers(const char* name) {
  std::string file = name;
#ifdef KIV_PROFILING
  file.insert(file.size() - 3, "_p");
#endif
  std::string path = loaded_path(file.c_str());
  ASSERT_FALSE(path.empty()) << file << " is not loaded";
  for (auto& [section, size] : sections(path)) {
    if (section == ".init_array") {
#ifdef KIV_PROFILING
      EXPECT_GT(size, sizeof(void*)) << path << " registers its cost centre";
#else
      EXPECT_EQ(size, sizeof(void*)) << path;
#endif
    }
    EXPECT_NE(section, ".ctors") << path;
    EXPECT_NE(section, ".init_array.00100") << path;
  }
}

}  // namespace load_support

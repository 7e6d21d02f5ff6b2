// The generated character tables (tools/unicodegen.py): internal to Kiv.Internal.Unicode.
#pragma once

#include <cstdint>

namespace Kiv::Internal::Unicode::tables {

struct Record {
  uint8_t category;             // GeneralCategory, counted from 0
  int32_t upper, lower, title;  // distances to the simple case mappings
};

extern const Record records[];
extern const uint16_t stage1[];  // cp >> 8 -> block
extern const uint16_t stage2[];  // block * 256 + (cp & 255) -> record

inline const Record& lookup(uint32_t cp) {
  return records[stage2[uint32_t(stage1[cp >> 8]) * 256 + (cp & 255)]];
}

}  // namespace Kiv::Internal::Unicode::tables

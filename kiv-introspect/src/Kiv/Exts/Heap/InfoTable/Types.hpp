// Module Kiv.Exts.Heap.InfoTable.Types: StgInfoTable, the decoded standard record of an info table.
#pragma once

#include "Kiv/Exts/Heap/InfoTable/Types.data.hpp"

/*
 * StgInfoTable entry ptrs nptrs tipe srtlen code, six lazy fields: entry (Maybe a code address),
 * ptrs and nptrs (Word32: the payload's pointer and non-pointer words), tipe (ClosureType), srtlen
 * (Word32: the record's last word, copied as it is), code (Maybe (Either [Word8] [Word32]): machine
 * code for pokeItbl to write behind the record).  Its instances (Eq, Show in record form, Generic)
 * and its six selectors are generated from the table.
 */

// Module Trace.Tally.Tix: the tick-count record, its file and the file's name.
#pragma once

#include "Trace/Tally/Tix.data.hpp"
#include "Trace/Tally/Util.hpp"
#include "rts/rts.hpp"

namespace Trace::Tally::Tix {

/*
 * Note [The tick-count file]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~
 * Tix modules; TixModule name hash boxes ticks (all fields lazy).  The file is the derived text of
 * the record as one line, no newline after it:
 *
 *   Tix [TixModule "Trace.Tally.Util" 123456789 3 [0,2,15],TixModule "M" 40213 (-1) []]
 *
 * readTix reads and decodes the whole file under a catch of IOExceptions (Nothing) and returns
 * Just a record parsed when it is first used, exactly as `read` of the derived reader parses it:
 * "read: no parse" or "read: ambiguous parse" surface there, after readTix has returned.  writeTix
 * writes the derived text through writeFileUtf8 (Note [Writing a file whole] in Util.hpp).
 *
 * Both go straight between the bytes and the record instead of through a character list: the
 * writer produces the text's bytes from the record, evaluating its parts in the order the
 * derived text would; the reader parses the bytes (Note [Reading the coverage files] in
 * Scan.hpp: white space, escapes in a name, parentheses around anything, signs where allowed)
 * and hands anything else (hexadecimal numbers, a name as a list of characters, ...) to the
 * derived reader over the decoded text, which decides.  tests/tix_test.cpp holds the two to the
 * same results.
 */

/// The fields of a TixModule: name, hash, ticks (the box count has no selector).
rts::Ref tixModuleName(rts::Ref m);
rts::Ref tixModuleHash(rts::Ref m);
rts::Ref tixModuleTixs(rts::Ref m);
extern const rts::Ref tixModuleName_closure, tixModuleHash_closure, tixModuleTixs_closure;

/// NFData of both: every character of the name, the hash, the box count, every tick and the
/// list, module after module.
extern const rts::Ref NFData_Tix, NFData_TixModule;
rts::Ref NFData_Tix_rnf(rts::Ref tix);
rts::Ref NFData_TixModule_rnf(rts::Ref m);

/// getTixFileName name: the extension of the last component replaced by (or given) "tix":
/// "prog.exe" gives "prog.tix", "out.d/prog" gives "out.d/prog.tix".
rts::Ref getTixFileName(rts::Ref name);
/// readTix path: Just the record, or Nothing when the file cannot be opened, read or decoded.
rts::Ref readTix(rts::Ref path, rts::World);
/// writeTix path tix: the text of the record, written whole (its directory created first).
rts::Ref writeTix(rts::Ref path, rts::Ref tix, rts::World);
extern const rts::Ref getTixFileName_closure, readTix_closure, writeTix_closure;

}  // namespace Trace::Tally::Tix

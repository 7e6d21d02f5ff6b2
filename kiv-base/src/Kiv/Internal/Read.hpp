// Module Kiv.Internal.Read: the record of Read.
#pragma once

#include <cstdint>
#include <string>

#include "Kiv/Internal/Read.data.hpp"
#include "Kiv/Internal/Record.hpp"

namespace Kiv::Internal::Read {

/*
 *   C:Read  [readsPrec][readList][readPrec][readListPrec]
 *
 * readsPrec and readList give the list of (reading, rest of the text) pairs; readPrec and
 * readListPrec are parsers that also receive the precedence.
 */
inline rts::Ref readsPrec(rts::Ref r) { return select(r, 0); }
inline rts::Ref readList(rts::Ref r) { return select(r, 1); }
inline rts::Ref readPrec(rts::Ref r) { return select(r, 2); }
inline rts::Ref readListPrec(rts::Ref r) { return select(r, 3); }

/*
 * Note [Readers]
 * ~~~~~~~~~~~~~~
 * A reader is a function of a precedence (an Int) and a text giving every reading of a value at
 * the start of the text, each with the rest of the text: a list of pairs.  readPrec and
 * readListPrec hold such functions too (readPrec is readsPrec, readListPrec ignores the precedence
 * and reads a list), so a reader is run the same way through either field.
 *
 * Tokens are read as whole tokens: white space is skipped before each, an identifier runs while
 * letters, digits, '_' and '\'' follow, a run of symbol characters is one symbol.  Every reader
 * takes any number of parentheses around its text (each pair resetting the precedence to 0) and
 * keeps every alternative; a negative number needs parentheses above precedence 6, a record form
 * above precedence 11.
 */

/// One token of the text at `s` (white space skipped), and the rest after it: a list holding one
/// pair (token text, rest), or nothing at the end of the text or before a malformed token.
/// Character and string literals come back as written, quotes and escapes included.
rts::Ref lex(rts::Ref s);
extern const rts::Ref lex_closure;

/// The string literal at the front of `text` (UTF-8 that has been checked), which opens with '"',
/// as the lexer reads one: its characters in `value` and the text after its closing quote, or null
/// when it is malformed or unfinished.  For readers of whole files that take their bytes apart
/// themselves and still mean a literal exactly as read does.
const uint8_t* string_literal(const uint8_t* text, const uint8_t* end, std::u32string& value);

/// Records of Int, Word, Char, Bool, Unit and strings, and over the records of components.
/// Integral types read decimal, hexadecimal (0x1F) and octal (0o17) numbers; a Natural reads no
/// negative number.  Double and Float read every number token, correctly rounded (past the
/// largest finite value Infinity, below the smallest subnormal 0), and NaN and Infinity.
extern const rts::Ref Read_Int, Read_Word, Read_Integer, Read_Natural, Read_Double, Read_Float,
    Read_Char, Read_Bool, Read_Unit, Read_List_Char;
rts::Ref Read_List(rts::Ref a);
rts::Ref Read_Tuple2(rts::Ref a, rts::Ref b);
extern const rts::Ref Read_List_closure, Read_Tuple2_closure;

/// reads: readsPrec at precedence 0.
rts::Ref reads(rts::Ref record, rts::Ref s);
/// read: the one reading of the whole text (white space may follow it).  No reading raises
/// "no parse", several raise "ambiguous parse" (errors without call stack).
rts::Ref read(rts::Ref record, rts::Ref s);
extern const rts::Ref reads_closure, read_closure;

/// The reader of a constructor in record form, `Con {f1 = v1, f2 = v2}` (an operator's name, as
/// a constructor's or a field's, stands in parentheses: `(:%) {(%%) = 1}`), for records of other
/// types: `readers` holds the Read record of each field; `build` makes the value from the field
/// values (in field order).  Reads at precedence 11 or less; parentheses are the caller's
/// (read_parens).  Gives the list of (value, rest) pairs.
rts::Ref read_record(const char* con, const char* const* fields, const rts::Ref* readers,
                     unsigned n, rts::Ref (*build)(const rts::Ref* values), int64_t prec,
                     rts::Ref s);
/// The reader of a constructor in prefix form, `Con v1 v2`, each field read by its record at
/// precedence 11; with fields it reads at precedence 10 or less, without at any.  As read_record.
rts::Ref read_prefix(const char* con, const rts::Ref* readers, unsigned n,
                     rts::Ref (*build)(const rts::Ref* values), int64_t prec, rts::Ref s);
/// The reader of an infix constructor, `x op y`: reads at precedence `fixity` or less, each
/// operand by its record at fixity + 1.  As read_record.
rts::Ref read_infix(const char* op, const rts::Ref* readers,
                    rts::Ref (*build)(const rts::Ref* values), int64_t fixity, int64_t prec,
                    rts::Ref s);
/// The list form "[x1,x2]" of the values `reads_prec` reads, in any parentheses.
rts::Ref read_list_of(rts::Ref reads_prec, rts::Ref s);
/// The readings of `more` after those of `alts` (two lists of pairs).
rts::Ref read_either(rts::Ref alts, rts::Ref more);

/// `reader` (a function of precedence and text) with any number of parentheses around its text.
rts::Ref read_parens(rts::Ref reader, rts::Ref prec, rts::Ref s);

}  // namespace Kiv::Internal::Read

// Module System.FilePath.Windows: paths as character lists under the Windows rules.
#pragma once

#include "System/FilePath/Internal/Operations.hpp"
#include "rts/rts.hpp"

namespace System::FilePath::Windows {

/*
 * '\' and '/' both separate (a separator the operations insert is '\'), ';' separates the
 * directories of a search path, and a drive is a letter drive ('C:', 'c:\'), an extended-length
 * drive ('\\?\C:\', '\\?\UNC\server\') or a share ('\\server\').  Equality folds case, and
 * validity forbids control characters, " * : < > ? | after the drive, and the reserved device
 * names (WindowsRules.hpp).  Evaluation is that of System.FilePath.Posix: an operation reads its
 * path arguments when its result is demanded, and the halves of a pair and the elements of
 * splitPath, splitDirectories and splitSearchPath are made as they are examined.
 */

// The characters of the rules: '\', ';', '.', '/', ':', '?' and NUL; pathSeparators is ['\', '/'].
extern const rts::StaticObj<1> pathSeparator_closure, searchPathSeparator_closure,
    extSeparator_closure, _slash_closure, _colon_closure, _question_closure, _nul_closure;
extern const rts::StaticObj<2> pathSeparators_closure, pathSeparators_tail_closure;
extern const rts::Ref pathSeparator, pathSeparators, searchPathSeparator, extSeparator, _slash,
    _colon, _question, _nul;

KIV_PATH_OPERATIONS(KIV_PATH_DECLARE1, KIV_PATH_DECLARE2)
KIV_PATH_DECLARE_OPERATORS

/// badElements: the 23 reserved device names, "CON", "PRN", "AUX", "NUL", "CLOCK$", "COM1" ..
/// "COM9", "LPT1" .. "LPT9" (made on first use).
extern rts::StaticThunk badElements_closure;
extern const rts::Ref badElements;

/// The drive readers: Just (drive, rest) when x starts with that kind of drive, else Nothing.
/// readDriveLetter "c:\\x" is Just ("c:\\", "x"); readDriveUNC reads "\\\\?\\UNC\\server\\"
/// and "\\\\?\\C:\\"; readDriveShare reads "\\\\server\\".
rts::Ref readDriveLetter(rts::Ref x);
rts::Ref readDriveUNC(rts::Ref x);
rts::Ref readDriveShare(rts::Ref x);
extern const rts::Ref readDriveLetter_closure, readDriveUNC_closure, readDriveShare_closure;

/// getSearchPath: splitSearchPath of the variable "PATH", split when the list is examined; an
/// unset variable raises getEnv's IOException.
rts::Ref getSearchPath(rts::World);
extern const rts::Ref getSearchPath_closure;

}  // namespace System::FilePath::Windows

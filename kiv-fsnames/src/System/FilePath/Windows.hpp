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

// The characters of the rules ('\', ';', '.', '/', ':', and here '?' and NUL) as static
// characters, and pathSeparators ['\', '/']; every operation; the drive readers; getSearchPath.
KIV_WINDOWS_PATH_DECLARATIONS
KIV_PATH_SEARCH_PATH_DECLARATION
extern const rts::StaticObj<1> _question_closure, _nul_closure;
extern const rts::Ref _question, _nul;

/// badElements: the 23 reserved device names, "CON", "PRN", "AUX", "NUL", "CLOCK$", "COM1" ..
/// "COM9", "LPT1" .. "LPT9" (made on first use).
extern rts::StaticThunk badElements_closure;
extern const rts::Ref badElements;

}  // namespace System::FilePath::Windows

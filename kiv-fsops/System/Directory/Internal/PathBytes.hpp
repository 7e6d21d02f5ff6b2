// The POSIX path rules on raw bytes that the directory operations build on: drives, components,
// joining and normalising.  '/' is the only separator.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace System::Directory::Internal::PathBytes {

inline bool is_sep(char c) { return c == '/'; }

/// The leading run of separators, and the rest.
std::string_view take_drive(std::string_view p);
std::string_view drop_drive(std::string_view p);
/// The components: the drive (when there is one) and the names between separators, empty names
/// left out.  "/a//b/" gives "/", "a", "b".
std::vector<std::string_view> split_directories(std::string_view p);
/// joinDrive: d then p, with one separator put between them unless d ends in one.
std::string join_drive(std::string_view d, std::string_view p);
/// combine: b when it starts with a separator, else a joined with b.
std::string combine(std::string_view a, std::string_view b);
/// Separators collapsed, "." components removed, ".." kept; a directory's trailing '/' kept.
std::string normalise(std::string_view p);
std::string add_trailing_separator(std::string_view p);
/// The directory part: "." when the path holds no separator.
std::string take_directory(std::string_view p);

}  // namespace System::Directory::Internal::PathBytes

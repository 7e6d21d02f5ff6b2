// The POSIX path rules on raw bytes.
#include "System/Directory/Internal/PathBytes.hpp"

namespace System::Directory::Internal::PathBytes {

// The drive is the whole leading run of '/', of any length, so "///a" has drive "///" and a
// relative path has an empty one.
std::string_view take_drive(std::string_view p) {
  size_t i = 0;
  while (i < p.size() && is_sep(p[i])) ++i;
  return p.substr(0, i);
}

std::string_view drop_drive(std::string_view p) { return p.substr(take_drive(p).size()); }

std::vector<std::string_view> split_directories(std::string_view p) {
  std::vector<std::string_view> out;
  std::string_view drive = take_drive(p);
  if (!drive.empty()) out.push_back(drive);
  size_t i = drive.size();
  while (i < p.size()) {
    size_t j = i;
    while (j < p.size() && !is_sep(p[j])) ++j;
    // Runs of separators are skipped whole, so no empty name is ever pushed.
    if (j > i) out.push_back(p.substr(i, j - i));
    while (j < p.size() && is_sep(p[j])) ++j;
    i = j;
  }
  return out;
}

// An empty side gives the other side unchanged. Otherwise '/' is added only when d does not
// already end in one, so "a" and "b" give "a/b" while "/" and "b" give "/b".
std::string join_drive(std::string_view d, std::string_view p) {
  if (d.empty()) return std::string(p);
  if (p.empty()) return std::string(d);
  std::string out(d);
  if (!is_sep(d.back())) out += '/';
  out += p;
  return out;
}

// A b that starts with '/' replaces a, so combine("a", "/x") is "/x", while an empty b gives a.
std::string combine(std::string_view a, std::string_view b) {
  if (!b.empty() && is_sep(b.front())) return std::string(b);
  return join_drive(a, b);
}

std::string normalise(std::string_view x) {
  std::string_view d = take_drive(x), p = drop_drive(x);
  std::string joined;
  for (std::string_view c : split_directories(p)) {
    if (c == ".") continue;
    if (!joined.empty()) joined += '/';
    joined += c;
  }
  std::string out;
  if (d.empty() && joined.empty()) {
    out = ".";
  } else {
    // Any drive, however many slashes, becomes one '/'. For example, "//a/./b/" has drive "//" and
    // names "a" and "b", giving "/a/b", and the check below then adds the trailing '/'.
    out = d.empty() ? joined : "/" + joined;
  }
  // A trailing "/." names a directory too, so "a/." gives "a/". out is never empty here, so back()
  // is defined.
  bool names_dir = !p.empty() && (is_sep(p.back()) ||
                                  (p.back() == '.' && p.size() >= 2 && is_sep(p[p.size() - 2])));
  if (names_dir && !is_sep(out.back())) out += '/';
  return out;
}

std::string add_trailing_separator(std::string_view p) {
  std::string out(p);
  if (out.empty() || !is_sep(out.back())) out += '/';
  return out;
}

// For example, "a//b" gives "a" and "/a" gives "/", while "//x" keeps "//" because only separators
// come before the cut.
std::string take_directory(std::string_view p) {
  size_t cut = p.find_last_of('/');
  if (cut == std::string_view::npos) return ".";
  std::string_view d = p.substr(0, cut + 1);
  // Drop the trailing separators unless the part is made of separators only.
  size_t end = d.size();
  while (end > 0 && is_sep(d[end - 1])) --end;
  return end == 0 ? std::string(d) : std::string(d.substr(0, end));
}

}  // namespace System::Directory::Internal::PathBytes

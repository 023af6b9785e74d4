/*
 * Finds the file system type of a path by scanning a mountinfo table for the longest mount point
 * that holds it, after undoing the table's octal escapes. Also tells whether a file system type is
 * an optical one and whether the user may create files in a folder.
 */
#include "platform/mounts.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/file_system.h"

namespace quillon {

namespace {

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The table writes blanks, tabs, new lines and backslashes in mount points as "\ooo".
std::string Unescape(std::string_view field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash is decoded only when three octal digits follow it; otherwise it is copied as is.
    if (field[i] != '\\' || i + 3 >= field.size() || !IsOctalDigit(field[i + 1]) || !IsOctalDigit(field[i + 2]) ||
        !IsOctalDigit(field[i + 3])) {
      text += field[i];
      continue;
    }
    // For example, "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
    text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
    i += 3;
  }
  return text;
}

bool Holds(std::string_view mountPoint, std::string_view path) {
  // The root mount holds every absolute path.
  if (mountPoint == "/") return !path.empty() && path[0] == '/';
  if (path.substr(0, mountPoint.size()) != mountPoint) return false;
  // Matches whole components: "/mnt/a" holds "/mnt/a" and "/mnt/a/b" but not "/mnt/ab".
  return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

}  // namespace

std::string FileSystemTypeOf(std::string_view path, std::string_view mountInfo) {
  std::string type;
  size_t bestLength = 0;
  std::istringstream lines{std::string(mountInfo)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // id, parent, device, root, mount point, options, optional fields..., "-", type, source, ...
    size_t separator = 6;
    while (separator < words.size() && words[separator] != "-") ++separator;
    // Skips lines that have no mount point field or no type after the "-".
    if (words.size() < 5 || separator + 1 >= words.size()) continue;
    const std::string mountPoint = Unescape(words[4]);
    // A later mount on the same point hides the earlier one.
    if (!Holds(mountPoint, path) || mountPoint.size() < bestLength) continue;
    bestLength = mountPoint.size();
    type = words[separator + 1];
  }
  return type;
}

std::string FileSystemTypeOf(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath resolves links and relative parts, so the path compares against mount points in the
  // kernel's form; a missing path gives "".
  if (!realpath(path.c_str(), resolved)) return {};
  std::string table;
  if (!ReadWholeFile("/proc/self/mountinfo", table)) return {};
  return FileSystemTypeOf(resolved, table);
}

bool IsOpticalFileSystem(std::string_view type) { return type == "iso9660" || type == "udf"; }

bool IsWritableFolder(const std::string& path) {
  // Creating an entry in a directory needs both write and search permission on it.
  return DirectoryExists(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace quillon

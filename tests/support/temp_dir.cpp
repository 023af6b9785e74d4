/*
 * Gives each test a private temporary folder, a way to redirect HOME and XDG_DATA_HOME for its
 * lifetime, and a whole-file reader.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace quillon::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer with a unique name and creates the folder, which is
  // why pattern is passed writable.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken write permission away to make a write fail.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  // Removal errors go to ignored rather than throwing from the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  const std::string path = File(name);
  // Parent folders are created first, so a name like sub/a.txt works.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  return path;
}

ScopedHome::ScopedHome(const std::string& folder) {
  const char* home = std::getenv("HOME");
  // Whether the variable existed is kept apart from its value, so an unset HOME comes back unset
  // rather than empty.
  hadHome_ = home != nullptr;
  saved_ = home ? home : "";
  std::filesystem::create_directories(folder);
  setenv("HOME", folder.c_str(), 1);
  const char* data = std::getenv("XDG_DATA_HOME");
  hadData_ = data != nullptr;
  savedData_ = data ? data : "";
  setenv("XDG_DATA_HOME", (folder + "/.local/share").c_str(), 1);
}

ScopedHome::~ScopedHome() {
  if (hadHome_) {
    setenv("HOME", saved_.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  if (hadData_) {
    setenv("XDG_DATA_HOME", savedData_.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // A file that cannot be opened leaves nothing to copy, giving an empty string.
  content << in.rdbuf();
  return content.str();
}

}  // namespace quillon::test

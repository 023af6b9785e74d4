#pragma once

#include <string>

namespace quillon::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const;
  // Writes content into the file name inside the folder and returns its path.
  std::string Write(const std::string& name, const std::string& content) const;

private:
  std::string path_;
};

// Points HOME (and so the default output and snapshot folder) at a folder, creating it, and
// XDG_DATA_HOME (the saved list) at its ".local/share", for the lifetime of the object; the old
// values come back afterwards.
class ScopedHome {
public:
  explicit ScopedHome(const std::string& folder);
  ~ScopedHome();
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

private:
  std::string saved_;
  bool hadHome_;
  std::string savedData_;
  bool hadData_;
};

// The content of a file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace quillon::test

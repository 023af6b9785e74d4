#pragma once

#include <string>
#include <vector>

namespace quillon::test {

// A file system of a few kilobytes (tmpfs) mounted on a fresh folder, for writes that run out of
// room. Mounting needs root and a system that allows it; without, Mounted() is false and
// Reason() says why, for the test to skip with.
class SmallDisk {
public:
  SmallDisk(const std::string& folder, int kilobytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }
  const std::string& Path() const { return path_; }

private:
  std::string path_;
  bool mounted_ = false;
  std::string reason_;
};

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> FilesIn(const std::string& folder);

}  // namespace quillon::test

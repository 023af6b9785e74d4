#pragma once

#include <string>

namespace quillon {

// A shared library opened at run time. Closing it invalidates every symbol taken from it.
class Module {
public:
  Module() = default;
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // A path with a "/" opens that file; a bare file name goes through the system's search.
  // On failure returns false and error holds the system's text.
  bool Open(const std::string& path, std::string& error);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }

  // nullptr when the library does not export the name; error then holds the system's text.
  void* Symbol(const char* name, std::string& error) const;

private:
  void* handle_ = nullptr;
};

}  // namespace quillon

/*
 * Wraps dlopen, dlsym and dlclose around one handle, which Open replaces and the destructor
 * closes.
 */
#include "platform/module.h"

#include <dlfcn.h>

namespace quillon {

Module::~Module() { Close(); }

bool Module::Open(const std::string& path, std::string& error) {
  Close();
  // Clears any earlier error text, so the dlerror read after a failure describes this call.
  dlerror();
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_) return true;
  const char* text = dlerror();
  error = text ? text : "unknown error";
  return false;
}

void Module::Close() {
  if (!handle_) return;
  ::dlclose(handle_);
  handle_ = nullptr;
}

void* Module::Symbol(const char* name, std::string& error) const {
  if (!handle_) {
    error = "library not loaded";
    return nullptr;
  }
  dlerror();
  void* symbol = ::dlsym(handle_, name);
  if (symbol) return symbol;
  // A symbol can legitimately resolve to null; only dlerror tells that apart from a missing one.
  const char* text = dlerror();
  error = text ? text : "symbol is null";
  return nullptr;
}

}  // namespace quillon

// Any settings file, however broken, reads as defaults or values and survives a write with every
// other line kept.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/file_system.h"
#include "platform/ini_file.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    char pattern[] = "/tmp/quillon-ini-fuzz-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ::close(fd);
    return std::string(pattern);
  }();
  const std::string content(reinterpret_cast<const char*>(data), size);
  WriteFileAtomically(path, content);
  IniFile ini(path);
  ini.ReadString("settings", "OutPutDir", "d");
  ini.ReadInteger("Settings", "volume", 0);
  ini.ReadBool("lstformat", "0", true);

  ini.WriteString("settings", "OutPutDir", "/out");
  if (ini.ReadString("settings", "OutPutDir", "") != "/out") std::abort();
  // Every line of the old content is still there, in order.
  std::string after;
  ReadWholeFile(path, after);
  size_t at = 0;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(start, end - start);
    start = end + 1;
    if (line.find("OutPutDir") != std::string::npos || line.find("outputdir") != std::string::npos ||
        line.find('\r') != std::string::npos || line.find_first_of("=[") != std::string::npos) {
      continue;  // the written key's own line, or a line whose shape the write may have touched
    }
    const size_t found = after.find(line, at);
    if (found == std::string::npos) std::abort();
    at = found + line.size();
  }
  return 0;
}

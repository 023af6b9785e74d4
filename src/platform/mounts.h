#pragma once

#include <string>
#include <string_view>

namespace quillon {

// The file system type ("ext4", "iso9660") of the mount that holds an absolute path, from the text
// of a mount table in the form of /proc/self/mountinfo; "" when no mount holds it.
std::string FileSystemTypeOf(std::string_view path, std::string_view mountInfo);
// The same for an existing path of the running system, links resolved; "" when unknown.
std::string FileSystemTypeOf(const std::string& path);

// CD, DVD and Blu-ray file systems: a folder there cannot take output.
bool IsOpticalFileSystem(std::string_view type);

// A folder the user may create files in.
bool IsWritableFolder(const std::string& path);

}  // namespace quillon

#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace quillon {

// A file operation that failed; the message names the file and the system's reason.
class FileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// False when the file cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& content);

// Writes a temporary file in the same folder, flushes it to disk and renames it over the target,
// so readers see either the old or the new content, never a part. Missing parent folders are
// created. The target keeps its permissions. Throws FileError and leaves the old file on failure.
void WriteFileAtomically(const std::string& path, std::string_view content);

bool FileExists(const std::string& path);       // a regular file (or a link to one)
bool DirectoryExists(const std::string& path);  // a folder (or a link to one)
// Creates the folder with every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
bool DeleteFile(const std::string& path);
long long FileSize(const std::string& path);  // -1 when there is no such file

// "/a/b/c.txt" -> "/a/b/"; "c.txt" -> "".
std::string ExtractFilePath(std::string_view path);
// "/a/b/c.txt" -> "c.txt".
std::string ExtractFileName(std::string_view path);
// "c.tar.gz" -> ".gz"; no dot in the file name -> "".
std::string ExtractFileExt(std::string_view path);
std::string IncludeTrailingSlash(std::string_view folder);

// The system's text for an errno value.
std::string SystemErrorText(int error);

}  // namespace quillon

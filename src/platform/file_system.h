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

// The size far above any real settings file or catalogue that a text file the program reads for
// itself may have.
inline constexpr size_t kTextFileLimitBytes = 1 << 20;

enum class TReadResult { Read, Missing, Refused };

// Reads a file the program keeps its own data in, without waiting on it and without growing
// without bound: only a regular file (or a link to one) of at most maxBytes is read. Missing: no
// such file (a dangling link is Refused, named as such). Refused: problem says what is wrong,
// naming the file.
TReadResult ReadTextFile(const std::string& path, size_t maxBytes, std::string& content, std::string& problem);

// Writes a temporary file in the same folder, flushes it to disk and renames it over the target,
// so readers see either the old or the new content, never a part. Missing parent folders are
// created. The target keeps its permissions. Throws FileError and leaves the old file on failure;
// a target its owner made read-only is refused (root could replace it anyway), and so is a
// symbolic link to nothing (no folder is made for its target). A target with other hard links is
// written in place instead, so that every name keeps seeing the same file.
void WriteFileAtomically(const std::string& path, std::string_view content);

// A file whose owner has taken away the write permission.
bool IsReadOnlyFile(const std::string& path);

// Creates an empty file that did not exist before: 0 when the name was claimed, else the errno
// value (EEXIST for any name already present, a dangling symbolic link included).
int CreateExclusive(const std::string& path);

// Renames without replacing a file that exists under the new name: 0, or the errno value
// (EEXIST when the name is taken).
int RenameNoReplace(const std::string& from, const std::string& to);
// The same for two names in one folder (a descriptor of it, or AT_FDCWD).
int RenameNoReplaceAt(int folder, const std::string& from, const std::string& to);

// The permissions a newly created file gets: 0666 without the process's umask. Unlike umask()
// itself, asking does not change it for other threads meanwhile.
unsigned NewFileMode();

// Cuts a file name to at most maxBytes bytes without splitting a UTF-8 character.
std::string TruncateUtf8(std::string_view name, size_t maxBytes);

bool FileExists(const std::string& path);       // a regular file (or a link to one)
// What stands under a name that is not a regular file: "No such file", "Is a folder, not a file",
// "Is a character device, not a file", ...
std::string NotAFileText(const std::string& path);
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

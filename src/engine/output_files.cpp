// Where an output's bytes go while it is written, and the name it carries afterwards: a finished
// output appears under its name in one rename, a stopped one under a name that says it is
// partial, a failed one nowhere.
#include "engine/output_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/ffmpeg_exception.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "platform/file_system.h"
#include "platform/leftovers.h"
#include "platform/text.h"

namespace quillon {

namespace {

// Room left in a file name of 255 bytes for the marks a temporary or partial name adds.
constexpr size_t kTemporaryNameBytes = 200;
constexpr size_t kNameBytes = 240;
constexpr const char* kTemporarySuffix = ".part";

struct stat StatOf(const std::string& path, bool& exists) {
  struct stat st {};
  exists = ::stat(path.c_str(), &st) == 0;
  return st;
}

// A plain local path: the file protocol without a "file:" prefix.
bool IsLocalPath(const std::string& name) {
  if (IsUnicodeAddress(name)) return true;
  const char* protocol = ff.avio_find_protocol_name(name.c_str());
  return protocol && std::string(protocol) == "file" && name.compare(0, 5, "file:") != 0;
}

// A symbolic link to a file is written through: the file it names gets the output.
std::string ResolvedTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;  // a dangling link is replaced, never written through
  std::string target = resolved;
  std::free(resolved);
  return target;
}

bool IsEmptyRegularFileAt(int folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// "clip_(new).avi" -> "clip_(new)_(partial).avi", then "_(partial_1)", "_(partial_2)", ...
std::string PartialName(const std::string& target, int n) {
  const std::string folder = ExtractFilePath(target);
  const std::string name = ExtractFileName(target);
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  const std::string base = name.substr(0, name.size() - ext.size());
  const std::string mark = n == 0 ? "_(partial)" : "_(partial_" + std::to_string(n) + ")";
  return folder + TruncateUtf8(base, kNameBytes - mark.size() - ext.size()) + mark + ext;
}

}  // namespace

TOutputFile::~TOutputFile() {
  if (Settled || WritePath.empty()) return;
  CloseOutputWriting(*this);
  SettleOutput(*this, TOutputFate::Discard, nullptr);
}

std::string WriteErrorText(const std::string& fileName, int code) {
  return LibraryErrorText(code) + " while writing " + fileName;
}

std::string SameFileAsInput(const std::string& output, const std::vector<std::string>& inputs) {
  std::string path = output;
  IsUnicodeAddress(output, &path);
  bool exists = false;
  const struct stat out = StatOf(path, exists);
  if (!exists || !S_ISREG(out.st_mode)) return {};
  for (const std::string& input : inputs) {
    std::string inputPath = input;
    IsUnicodeAddress(input, &inputPath);
    const struct stat in = StatOf(inputPath, exists);
    if (exists && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      return Format("The output '%s' is the input file '%s' itself: the output needs another name", output.c_str(),
                    input.c_str());
    }
  }
  return {};
}

int OpenOutputWriting(TOutputFile& output, AVFormatContext& context) {
  std::string path = output.FileName;
  IsUnicodeAddress(output.FileName, &path);
  output.TargetPath = output.WritePath = path;
  bool exists = false;
  const struct stat st = StatOf(path, exists);
  if (exists && S_ISDIR(st.st_mode)) return AVERROR(EISDIR);
  if (!IsLocalPath(output.FileName) || (exists && !S_ISREG(st.st_mode))) {
    // A device, a pipe or an address: written as it is, it has no name to give.
    return ff.avio_open2(&context.pb, ToLibraryName(output.FileName).c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
  }

  output.TargetPath = ResolvedTarget(path);
  const std::string folder = ExtractFilePath(output.TargetPath);
  std::string temporary = folder + "." + TruncateUtf8(ExtractFileName(output.TargetPath), kTemporaryNameBytes) +
                          ".quillon-XXXXXX" + kTemporarySuffix;
  const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return AVERROR(errno);
  const int fd = ::mkostemps(temporary.data(), static_cast<int>(std::string(kTemporarySuffix).size()), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    ::close(folderFd);
    return AVERROR(error);
  }
  ::fchmod(fd, static_cast<mode_t>(NewFileMode()));
  ::flock(fd, LOCK_EX | LOCK_NB);
  output.FolderFd = folderFd;
  output.LockFd = ::dup(fd);  // the lock lasts until the name is given, after the writing ends
  RegisterLeftover(temporary, TLeftoverKind::Temporary);
  if (IsEmptyRegularFileAt(folderFd, ExtractFileName(output.TargetPath))) {
    RegisterLeftover(output.TargetPath, TLeftoverKind::ClaimedName);
  }
  output.WritePath = temporary;
  output.Io = TFileIo::ForWritingTo(fd);
  context.pb = output.Io->Context();
  context.flags |= AVFMT_FLAG_CUSTOM_IO;
  return 0;
}

int CloseOutputWriting(TOutputFile& output) {
  AVFormatContext* context = output.Context.get();
  if (output.Io) {
    const int error = output.Io->Finish();
    if (context) context->pb = nullptr;
    output.Io.reset();
    return error;
  }
  if (!context || !context->pb || (context->flags & AVFMT_FLAG_CUSTOM_IO)) return 0;
  ff.avio_flush(context->pb);
  const int error = context->pb->error;
  const int closed = ff.avio_closep(&context->pb);
  return error < 0 ? error : closed < 0 ? closed : 0;
}

namespace {

// The names are given inside the folder the temporary was made in, wherever it is now: a folder
// renamed during the conversion gets the output, one removed takes its files with it.
std::string GiveName(TOutputFile& output, TOutputFate fate, std::string* partialName) {
  const int folder = output.FolderFd >= 0 ? output.FolderFd : AT_FDCWD;
  const std::string temporary = output.FolderFd >= 0 ? ExtractFileName(output.WritePath) : output.WritePath;
  const std::string target = output.FolderFd >= 0 ? ExtractFileName(output.TargetPath) : output.TargetPath;
  const auto discard = [&] {
    ::unlinkat(folder, temporary.c_str(), 0);
    if (IsEmptyRegularFileAt(folder, target)) ::unlinkat(folder, target.c_str(), 0);
  };
  switch (fate) {
    case TOutputFate::Keep:
      if (::renameat(folder, temporary.c_str(), folder, target.c_str()) == 0) return {};
      {
        const std::string error = SystemErrorText(errno);
        discard();
        return "Cannot give the output its name " + output.FileName + ": " + error;
      }
    case TOutputFate::KeepPartial:
      for (int n = 0; n < 1000; ++n) {
        const std::string path = PartialName(output.TargetPath, n);
        const std::string name = output.FolderFd >= 0 ? ExtractFileName(path) : path;
        const int error = RenameNoReplaceAt(folder, temporary, name);
        if (error == EEXIST) continue;
        if (error != 0) break;
        if (partialName) *partialName = path;
        // The name claimed for the finished file is not needed now.
        if (IsEmptyRegularFileAt(folder, target)) ::unlinkat(folder, target.c_str(), 0);
        return {};
      }
      [[fallthrough]];
    case TOutputFate::Discard:
      discard();
      return {};
  }
  return {};
}

}  // namespace

std::string SettleOutput(TOutputFile& output, TOutputFate fate, std::string* partialName) {
  if (output.WritePath.empty() || output.Settled) return {};
  output.Settled = true;
  const bool temporary = output.WritePath != output.TargetPath;
  if (!temporary) return {};  // a device or pipe keeps what it received
  const std::string error = GiveName(output, fate, partialName);
  ForgetLeftover(output.WritePath);
  ForgetLeftover(output.TargetPath);
  CloseFd(output.LockFd);
  CloseFd(output.FolderFd);
  return error;
}

}  // namespace quillon

/*
 * Fills the file information window's texts straight from a probe of the file, loading the FFmpeg
 * libraries on first use. Read resets the record, makes sure the engine set is loaded, and
 * shortens the name. It then reads the container, the first video stream and the first audio
 * stream. The reader's probe keeps the file until Close.
 */
#include "app/file_information.h"

#include "app/text_shortening.h"
#include "engine/loader.h"
#include "engine/stream_codec_name.h"
#include "platform/text.h"

namespace quillon {

std::string ShortenedSourceName(const std::string& path) {
  constexpr std::size_t kWholeUpTo = 45;
  // Counts characters, not bytes, so a path with multi-byte letters is measured as it is shown.
  if (CharacterCount(path) <= kWholeUpTo) return path;
  return ShortenPath(path, kWholeUpTo, 40) + "  ";
}

std::string FileLengthText(int64_t durationUs) {
  if (durationUs < 0) return "N/A";
  return Format("%lld.%.3lld Second", static_cast<long long>(durationUs / 1000000),
                static_cast<long long>(durationUs / 1000 % 1000));
}

TFileInformationReader::TFileInformationReader(std::string libraryFolder) : libraryFolder_(std::move(libraryFolder)) {}

bool TFileInformationReader::Read(const std::string& sourceFile, TFileInformation& info) {
  // Cleared first, so a read that stops part-way leaves no text from an earlier file.
  info = TFileInformation{};
  TFFmpegLoader& loader = FFmpegLoader();
  // The folder is set only when some library of the set is still missing, before the one load
  // attempt.
  if (!loader.AllLoaded(kEngineSet)) {
    loader.SetLibraryFolder(libraryFolder_);
    if (!loader.LoadSet(kEngineSet)) {
      lastError_ = loader.LastLoaderError();
      return false;
    }
  }
  info.SourceName = ShortenedSourceName(sourceFile);
  // A file the probe cannot open still returns true, with only its name filled.
  if (!probe_.LoadFile(sourceFile)) return true;

  info.FileLength = FileLengthText(probe_.GetFileStreamInfo().Duration);
  info.Format = probe_.FormatName();
  const int video = probe_.FirstVideoStream();
  if (video >= 0) {
    const TVideoStreamInfo v = probe_.GetVideoStreamInfo(video);
    info.Resolution = std::to_string(v.Width) + "x" + std::to_string(v.Height);
    info.BitRate = std::to_string(v.BitRate);
    // These two fields hold the raw numerator and denominator, such as "30000" and "1001", not a
    // rate or a frame count.
    info.FrameRate = std::to_string(v.FrameRateNum);
    info.TotalFrame = std::to_string(v.FrameRateDen);
  }
  const int audio = probe_.FirstAudioStream();
  if (audio >= 0) {
    const TAudioStreamInfo a = probe_.GetAudioStreamInfo(audio);
    info.AudioFormat = StreamCodecShortName(probe_, audio);
    info.AudioBitRate = std::to_string(a.BitRate);
    info.SampleRate = std::to_string(a.SampleRate);
    info.Channel = std::to_string(a.Channels);
  }
  return true;
}

}  // namespace quillon

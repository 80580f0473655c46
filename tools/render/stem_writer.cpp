/*
 * Writes one audio file per selected channel through a per-channel SampleConverter and a
 * per-channel AudioFileWriter. The calls go in the order open, write for each block, finish, then
 * commit. open records every folder level it creates. Any failure goes through fail, which stores
 * the message and abandons every file and those folders. commit gives only the channels that ever
 * sounded their final names, then forgets the folders so that later cleanup leaves them in place.
 */
#include "tools/render/stem_writer.h"

#include <filesystem>
#include <system_error>

namespace vellamorn {

namespace fs = std::filesystem;

// After a successful commit the folder lists are empty, so destruction removes no folder.
StemWriter::~StemWriter() { abandon(); }

bool StemWriter::fail(const std::string& what) {
  error_ = what;
  abandon();
  return false;
}

bool StemWriter::open(const std::string& dir, const ChannelLabels& labels, const OutputFormat& format,
                      std::uint32_t channels, bool dither, const AudioTags& tags) {
  // Bits at or above the channel count are dropped here.
  channels_ = channels & kAllChannels;
  sounded_ = {};
  written_ = 0;
  for (int c = 0; c < kChannelCount; ++c) {
    // Each stem's dither is a stream of its own.
    converters_[c] = SampleConverter(format.depth, dither, static_cast<std::uint32_t>(c + 2));
  }
  // An empty name fails before anything is created.
  if (dir.empty()) return fail("--stems: no folder named");
  std::error_code problem;
  if (fs::exists(dir, problem)) {
    if (!fs::is_directory(dir, problem)) return fail(dir + ": not a folder");
  } else {
    // Remember every level made here, so that a failure takes them all back.
    for (fs::path missing = fs::absolute(dir, problem); !missing.empty() && !fs::exists(missing, problem);
         missing = missing.parent_path()) {
      createdDirs_.push_back(missing.string());
      // At the root a path is its own parent, so the loop stops there.
      if (missing == missing.parent_path()) break;
    }
    // create_directories also returns false when it made nothing; only a set error code counts as
    // a failure.
    if (!fs::create_directories(dir, problem) && problem) {
      createdDirs_.clear();
      return fail(dir + ": cannot create the folder (" + problem.message() + ")");
    }
    // A signal that ends the program at once takes them away too.
    for (const std::string& made : createdDirs_) folderEntries_.push_back(rememberFolder(made));
  }
  for (int c = 0; c < kChannelCount; ++c) {
    if (!has(c)) continue;
    paths_[c] = (fs::path(dir) / (channelFileName(c, labels[c]) + "." + format.name)).string();
    // Two labels that clean up to the same name would overwrite each other.
    for (int other = 0; other < c; ++other) {
      if (has(other) && paths_[other] == paths_[c]) return fail(paths_[c] + ": two channels have this stem name");
    }
    std::string error;
    const std::optional<OutputTarget> target = classifyOutput(paths_[c], error);
    if (!target) return fail(error);
    // A failed open abandons the files the earlier channels already opened.
    if (!files_[c].open(*target, format, tags)) return fail(files_[c].error());
  }
  return true;
}

bool StemWriter::write(const SampleBuffer* outputs, int first, int frames) {
  for (int c = 0; c < kChannelCount; ++c) {
    if (!has(c)) continue;
    SampleConverter& converter = converters_[c];
    converter.convert(outputs[c], first, frames);
    // sounded_ latches: once a channel has sounded in any block, later silent blocks do not clear
    // it.
    sounded_[c] = sounded_[c] || converter.sounded();
    if (!converter.writeTo(files_[c])) return fail(files_[c].error());
  }
  return true;
}

bool StemWriter::finish() {
  for (int c = 0; c < kChannelCount; ++c) {
    if (has(c) && !files_[c].finish()) return fail(files_[c].error());
  }
  return true;
}

bool StemWriter::commit() {
  written_ = 0;
  for (int c = 0; c < kChannelCount; ++c) {
    if (!has(c)) continue;
    // The silent channel's temporary file is dropped here, which is why silentCount is the
    // selected channels minus written_.
    if (!sounded_[c]) {
      files_[c].abandon();
      continue;
    }
    if (!files_[c].commit()) return fail(files_[c].error());
    ++written_;
  }
  // Clearing the lists keeps the folders that now hold committed files from being removed by a
  // later abandon or the destructor.
  createdDirs_.clear();
  forgetFolders();
  return true;
}

void StemWriter::forgetFolders() {
  for (const int entry : folderEntries_) forgetFolder(entry);
  folderEntries_.clear();
}

void StemWriter::abandon() {
  // The files go first, so the folders are empty by the time they are removed.
  for (AudioFileWriter& file : files_) file.abandon();
  // Deepest first; remove takes a folder only while it is empty.
  std::error_code ignored;
  for (const std::string& dir : createdDirs_) fs::remove(dir, ignored);
  createdDirs_.clear();
  forgetFolders();
}

}  // namespace vellamorn

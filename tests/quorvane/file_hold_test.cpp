// The file hold and its stamp: readers share a file and a writer has it alone, whoever
// comes first; a stamp tells the file that was read, byte for byte, from any other.
#include "quorvane/file_hold.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "temp_dir.h"

namespace quorvane {
namespace {

using qvtest::ReadBytes;
using qvtest::WriteBytes;

const std::string kText = "// Station Harbour-3\r\nStationName Harbour-3\r\n";

// Who has the file first, and who comes second.
enum class Party { hold, reader, writer };

struct SharingCase {
  const char* name;
  Party first;
  Party second;
  bool secondGetsIt;
};

class FileHoldSharingTest : public testing::TestWithParam<SharingCase> {
 protected:
  // Lets `party` have `path` for as long as the returned object lives (a reader reads
  // and is done at once, so it only counts second). Returns false when it was refused.
  bool Take(Party party, const std::string& path, FileError& error) {
    std::string text;
    switch (party) {
      case Party::hold:
        holds_.push_back(std::make_unique<FileHold>());
        return holds_.back()->Take(path, text, error) && text ==
                                                             "// Station Harbour-3\n"
                                                             "StationName Harbour-3\n";
      case Party::reader:
        return ReadTextFile(path, error, text);
      case Party::writer:
        writers_.push_back(std::make_unique<TextFileWriter>());
        return writers_.back()->Open(path, error);
    }
    return false;
  }

  std::vector<std::unique_ptr<FileHold>> holds_;
  std::vector<std::unique_ptr<TextFileWriter>> writers_;
  qvtest::TempDir dir_;
};

TEST_P(FileHoldSharingTest, ReadersShareAndAWriterIsAlone) {
  const auto& c = GetParam();
  const auto path = dir_.file("held.txt");
  WriteBytes(path, kText);
  FileError error;
  ASSERT_TRUE(Take(c.first, path, error)) << error.osError;
  error = {};
  EXPECT_EQ(Take(c.second, path, error), c.secondGetsIt);
  if (!c.secondGetsIt) {
    EXPECT_EQ(error.cause, FileErrorCause::locked);
    EXPECT_EQ(error.fileName, path);
  }
  // Once the first lets go, the second gets the file whatever it is.
  holds_.clear();
  writers_.clear();
  EXPECT_TRUE(Take(c.second, path, error));
  writers_.clear();
  EXPECT_EQ(ReadBytes(path), kText);
}

INSTANTIATE_TEST_SUITE_P(
    Parties, FileHoldSharingTest,
    testing::Values(SharingCase{"HoldBesideHold", Party::hold, Party::hold, true},
                    SharingCase{"ReaderBesideHold", Party::hold, Party::reader, true},
                    SharingCase{"WriterBesideHold", Party::hold, Party::writer, false},
                    SharingCase{"HoldBesideWriter", Party::writer, Party::hold, false},
                    SharingCase{"ReaderBesideWriter", Party::writer, Party::reader, false}),
    [](const auto& info) { return info.param.name; });

// What happens to the file after it was read, and whether its stamp still holds.
struct StampCase {
  const char* name;
  void (*meanwhile)(const std::string& path, const std::string& folder);
  StampMatch match;
  // Windows, where a writer's file cannot be read, goes by the time of the last write.
  StampMatch onWindows = match;
};

class FileStampTest : public testing::TestWithParam<StampCase> {
 protected:
  qvtest::TempDir dir_;
};

TEST_P(FileStampTest, TellsTheFileThatWasReadFromAnyOther) {
  const auto path = dir_.file("held.txt");
  // Bytes after the end of input (0x1A) are no part of the text, but part of the file.
  WriteBytes(path, kText + "\x1A" + "after the end");
  FileStamp stamp;
  {
    FileHold hold;
    std::string text;
    FileError error;
    ASSERT_TRUE(hold.Take(path, text, error));
    stamp = hold.stamp();
  }
  GetParam().meanwhile(path, dir_.path().string());
  FileError error;
#ifdef _WIN32
  EXPECT_EQ(CompareWithStamp(path, stamp, error), GetParam().onWindows);
#else
  EXPECT_EQ(CompareWithStamp(path, stamp, error), GetParam().match);
#endif
  EXPECT_EQ(error.cause, FileErrorCause::none);
}

// Writes `bytes` into the file itself, keeping its identity.
void Overwrite(const std::string& path, const std::string& bytes) {
  std::filesystem::resize_file(path, 0);
  WriteBytes(path, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Meanwhile, FileStampTest,
    testing::Values(StampCase{"Nothing", [](const std::string&, const std::string&) {},
                              StampMatch::same},
                    StampCase{"OnlyItsTimeChanged",
                              [](const std::string& path, const std::string&) {
                                std::filesystem::last_write_time(
                                    path,
                                    std::filesystem::last_write_time(path) - std::chrono::hours(1));
                              },
                              StampMatch::same, StampMatch::changed},
                    StampCase{"SameSizeOtherBytes",
                              [](const std::string& path, const std::string&) {
                                Overwrite(path,
                                          "// Station Harbour-4\r\nStationName Harbour-3\r\n\x1A"
                                          "after the end");
                              },
                              StampMatch::changed},
                    StampCase{"OtherBytesAfterTheEnd",
                              [](const std::string& path, const std::string&) {
                                Overwrite(path, kText + "\x1A" + "AFTER THE END");
                              },
                              StampMatch::changed},
                    StampCase{"Grown",
                              [](const std::string& path, const std::string&) {
                                Overwrite(path, kText + "\x1A" + "after the end, and more");
                              },
                              StampMatch::changed},
                    StampCase{"SameBytesAnotherFile",
                              [](const std::string& path, const std::string& folder) {
                                const auto copy = folder + "/copy";
                                std::filesystem::copy_file(path, copy);
                                std::filesystem::rename(copy, path);
                              },
                              StampMatch::changed},
                    StampCase{"Removed",
                              [](const std::string& path, const std::string&) {
                                std::filesystem::remove(path);
                              },
                              StampMatch::changed}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane

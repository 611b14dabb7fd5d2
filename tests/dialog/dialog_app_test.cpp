// The real QuorvaneControlFile_Setup on a virtual X display: started in a folder that
// holds a plain control file, with arguments that it must ignore, Enter writes the
// encrypted file and Escape ends the program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/write_command.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

using qvtest::ReadBytes;
using qvtest::WriteBytes;

const char kXvfbRun[] = "/usr/bin/xvfb-run";

TEST(DialogAppTest, EnterWritesTheEncryptedFileAndEscapeEnds) {
  ASSERT_EQ(access(kXvfbRun, X_OK), 0) << kXvfbRun << " is not installed (package xvfb)";
  qvtest::TempDir tmp;
  WriteBytes(tmp.file("QuorvaneControlFile_In.txt"),
             "// Station Harbour-3, operator J. Lindqvist\r\n"
             "StationName Harbour-3\r\n"
             "NetworkEntry 1 192.168.10.21 5020 Pier-North\r\n"
             "PollInterval 500\r\n");
  qvtest::ProcessOptions options;
  options.folder = tmp.path().string();
  // The program must open on the virtual display, not on the test's offscreen platform.
  unsetenv("QT_QPA_PLATFORM");
  const auto run = qvtest::RunProcess(
      {kXvfbRun, "--auto-servernum", "--server-args=-screen 0 1024x768x24", QV_KEY_DRIVER_PATH,
       "Quorvane control file setup", "Return,Escape", QV_SETUP_PATH,
       // Arguments change nothing: not even Qt's own options are taken.
       "-platform", "offscreen", "QuorvaneControlFile.txt"},
      options);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(tmp.listing(), "QuorvaneControlFile.txt QuorvaneControlFile_In.txt ");

  // The same bytes as the write command gives in-process.
  const qvcore::WriteRequest same{qvcore::Operation::encrypt,
                                  tmp.file("QuorvaneControlFile_In.txt"), tmp.file("expected.txt")};
  ASSERT_TRUE(qvcore::RunWriteCommand(same).written());
  EXPECT_EQ(ReadBytes(tmp.file("QuorvaneControlFile.txt")), ReadBytes(same.outputPath));
}

}  // namespace

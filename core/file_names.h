// The fixed names of the control files that the write command reads and writes, and how a
// path is made of a folder and a name. Both front ends name the files through these.
#pragma once

#include <string>
#include <string_view>

namespace qvcore {

// The two operations, numbered as the dialog's radio group numbers them.
enum class Operation { encrypt = 0, decrypt = 1 };

// The fixed file names of an operation, without a folder: QuorvaneControlFile_In.txt ->
// QuorvaneControlFile.txt (encrypt), QuorvaneControlFile.txt -> QuorvaneControlFile_Out.txt
// (decrypt).
std::string_view InputFileName(Operation operation);
std::string_view OutputFileName(Operation operation);

// The name of the encrypted control file, which edit, rekey and verify work on by default.
inline constexpr std::string_view kEncryptedFileName = "QuorvaneControlFile.txt";

// `folder` joined with `name` by the platform's path separator.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace qvcore

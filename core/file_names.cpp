/*
 * Pairs each operation with its fixed input and output names, encrypt's output being decrypt's
 * input, and builds paths.
 */
#include "core/file_names.h"

namespace qvcore {

std::string_view InputFileName(Operation operation) {
  return operation == Operation::encrypt ? "QuorvaneControlFile_In.txt" : kEncryptedFileName;
}

std::string_view OutputFileName(Operation operation) {
  return operation == Operation::encrypt ? kEncryptedFileName : "QuorvaneControlFile_Out.txt";
}

std::string JoinPath(std::string_view folder, std::string_view name) {
#ifdef _WIN32
  constexpr char kSeparator = '\\';
#else
  constexpr char kSeparator = '/';
#endif
  // The separator always goes in: "data" and "x.txt" give "data/x.txt" outside Windows.
  std::string path(folder);
  path.push_back(kSeparator);
  path.append(name);
  return path;
}

}  // namespace qvcore

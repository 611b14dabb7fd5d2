// The records of what each pair of control files said at its last encrypt or decrypt: one
// small file per pair in "pairs" of the user's private state folder, named by a hash of the
// two paths and holding them, so that another pair whose name hashes alike is never taken
// for this one. The record holds a hash of the text, never the text.
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/pair_state.h"
#include "quorvane/stored_hash.h"
#include "quorvane/tempfile.h"
#include "quorvane/textfile.h"

namespace qvcore {

namespace {

constexpr std::string_view kRecordHeader = "quorvane-controlfile pair record 1\n";

// `path` as the system resolves it (absolute, links followed), or as given when it cannot.
std::string Resolved(const std::string& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  auto resolved = std::filesystem::weakly_canonical(absolute, error);
  return (error ? absolute : resolved).generic_string();
}

// What a record of the pair holds, but for its text.
std::string RecordHead(const std::string& encryptedPath, const std::string& plainPath) {
  return std::string(kRecordHeader) + "encrypted " + Resolved(encryptedPath) + "\nplain " +
         Resolved(plainPath) + "\n";
}

// The record's file, or empty when there is no state folder (`create`: made as needed).
std::string RecordPath(const std::string& head, bool create) {
  std::string state;
  if (quorvane::PrivateStateFolder(state, create) != 0) return {};
  const std::filesystem::path folder = std::filesystem::path(state) / "pairs";
  if (create) {
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    if (error) return {};
  }
  quorvane::detail::StoredHash hash;
  hash.Update(head);
  char name[32];
  std::snprintf(name, sizeof name, "%016" PRIx64, hash.Value());
  return (folder / name).string();
}

std::string TextLine(const PairText& text) {
  char line[64];
  std::snprintf(line, sizeof line, "text %016" PRIx64 " %" PRIu64 "\n", text.hash, text.bytes);
  return line;
}

}  // namespace

std::optional<PairText> LoadPairRecord(const std::string& encryptedPath,
                                       const std::string& plainPath) {
  try {
    const std::string head = RecordHead(encryptedPath, plainPath);
    const std::string path = RecordPath(head, false);
    quorvane::FileError fileExc;
    std::string record;
    if (path.empty() || !quorvane::ReadTextFile(path, fileExc, record)) return std::nullopt;
    if (!record.starts_with(head)) return std::nullopt;
    PairText text;
    if (std::sscanf(record.c_str() + head.size(), "text %16" SCNx64 " %" SCNu64, &text.hash,
                    &text.bytes) != 2 ||
        record != head + TextLine(text)) {
      return std::nullopt;
    }
    return text;
  } catch (...) {
    return std::nullopt;
  }
}

void SavePairRecord(const std::string& encryptedPath, const std::string& plainPath,
                    const PairText& text) noexcept {
  // A record that says so already stays as it is: a repeated run writes nothing more.
  if (LoadPairRecord(encryptedPath, plainPath) == text) return;
  try {
    const std::string head = RecordHead(encryptedPath, plainPath);
    const std::string path = RecordPath(head, true);
    if (path.empty()) return;
    quorvane::TextFileWriter writer;
    quorvane::FileError fileExc;
    if (!writer.Open(path, fileExc, quorvane::NewFileAccess::privateToOwner)) return;
    writer.WriteString(head + TextLine(text));
    writer.Commit(fileExc);
  } catch (...) {
  }
}

}  // namespace qvcore

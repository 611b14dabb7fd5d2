#include "cli/verify_report.h"

#include <ostream>

#include "cli/json_writer.h"
#include "core/words.h"

namespace qvcli {

namespace {

std::string Hex(std::uint32_t value) { return qvcore::Printf("%08X", value); }

}  // namespace

namespace {

void WriteComparison(std::ostream& out, const FileVerdict& verdict) {
  if (!verdict.compared) return;
  out << "  up to date:       ";
  if (verdict.upToDate) {
    out << "yes\n";
  } else {
    out << "no, line " << verdict.firstDifferentLine << " differs\n";
  }
}

}  // namespace

// Why a file is bad is the message on standard error; the report says only what was found,
// so that a terminal shows each reason once.
void WriteTextReport(std::ostream& out, const FileVerdict& verdict) {
  out << verdict.path << '\n';
  if (!verdict.read) {
    out << "  ok:               no\n";
    WriteComparison(out, verdict);
    return;
  }
  const auto& report = verdict.decode;
  out << "  clear lines:      " << report.clearLines << '\n'
      << "  network entries:  " << report.networkEntries << '\n'
      << "  block bytes:      " << report.blockBytes << '\n';
  if (report.checksumFound) {
    out << "  checksum:         stored " << Hex(report.storedChecksum) << ", computed "
        << Hex(report.computedChecksum) << '\n';
  } else {
    out << "  checksum:         missing, computed " << Hex(report.computedChecksum) << '\n';
  }
  if (report.status == quorvane::DecodeStatus::ok) {
    out << "  decrypts:         yes, to network entries under its first line\n";
  } else {
    out << "  decrypts:         no\n";
  }
  WriteComparison(out, verdict);
}

// A member that does not apply to a file is left out, never null or 0, so that a script asks
// one question for each: is it there. docs/quorvane-controlfile.1 lists every member.
void WriteJsonReport(std::ostream& out, const std::vector<FileVerdict>& verdicts) {
  JsonWriter json(out);
  json.BeginArray();
  for (const auto& verdict : verdicts) {
    const auto& report = verdict.decode;
    json.BeginObject();
    json.Key("path");
    json.String(verdict.path);
    json.Key("ok");
    json.Bool(verdict.ok());
    if (verdict.read) {
      json.Key("clear_lines");
      json.Number(report.clearLines);
      json.Key("entries");
      json.Number(report.networkEntries);
      json.Key("block_bytes");
      json.Number(report.blockBytes);
      if (report.checksumFound) {
        json.Key("stored_checksum");
        json.String(Hex(report.storedChecksum));
      }
      json.Key("computed_checksum");
      json.String(Hex(report.computedChecksum));
    }
    json.Key("decrypts");
    json.Bool(verdict.read && report.status == quorvane::DecodeStatus::ok);
    if (verdict.compared) {
      json.Key("up_to_date");
      json.Bool(verdict.upToDate);
      if (!verdict.upToDate) {
        json.Key("first_different_line");
        json.Number(verdict.firstDifferentLine);
      }
    }
    if (!verdict.ok()) {
      json.Key("reason");
      json.String(verdict.reason);
      if (verdict.line != 0) {
        json.Key("line");
        json.Number(verdict.line);
      }
    }
    json.EndObject();
  }
  json.EndArray();
  out << '\n';
}

}  // namespace qvcli

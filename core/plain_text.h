// The plain text inside an encrypted control file, for the operations that change or check
// a file without a plain file on disk (edit, rekey, verify --against): decrypt it into
// memory, give it a new first line, encrypt it into a file or into memory. Each returns the
// write command's outcome, so that a front end phrases a failure as it phrases the write
// command's.
#pragma once

#include <string>
#include <string_view>

#include "core/write_command.h"
#include "quorvane/controlfile_codec.h"

namespace qvcore {

// Decrypts `text`, the text of the encrypted control file `path` (reading rules applied),
// into `plain` (lines end in LF). Returns status written with `plain` filled, else
// notAComment or cannotDecrypt (with the decoder's report) about `path`.
WriteOutcome DecryptToText(const std::string& path, const std::string& text, std::string& plain);

// The first non-empty line of `plain` (lines end in LF); empty when it has none.
std::string FirstLine(const std::string& plain);

// `plain` with its first non-empty line replaced by `comment`.
std::string WithFirstLine(const std::string& plain, const std::string& comment);

// The bytes of the non-empty first line `line` that make the key: its first 32, the line
// repeated when it is shorter (docs/format.md, "Key words").
std::string KeyBytes(std::string_view line);

// True when the first lines `a` and `b` make the same key.
bool SameKey(std::string_view a, std::string_view b);

// Encrypts `plain` (lines end in LF) into `path`, replacing it as the write command does;
// failures of the text name it `name`. With `read`, only while `path` is still the file of
// that stamp once the writer holds it (else status outputChanged, nothing written).
WriteOutcome EncryptInto(const std::string& path, const std::string& name, const std::string& plain,
                         const quorvane::FileStamp* read = nullptr);

// Encrypts the plain control file `plainPath` in memory into the lines of the encrypted
// file it gives (`lines`), as a file would hold them once read back. Nothing is written.
WriteOutcome EncryptInMemory(const std::string& plainPath, quorvane::ControlText& lines);

}  // namespace qvcore

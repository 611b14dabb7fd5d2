// The plain text inside an encrypted control file, for the commands that change a file in
// place (edit, rekey): read it, check it, decrypt it into memory.
#pragma once

#include <ostream>
#include <string>

#include "quorvane/textfile.h"

namespace qvcli {

// Decrypts the text of the encrypted control file `path` (reading rules applied) into
// `plain` (lines end in LF). Returns false with the message written to `err`.
bool DecryptToText(const std::string& path, const std::string& text, std::string& plain,
                   std::ostream& err);

// `plain` with its first non-empty line replaced by `comment`.
std::string WithFirstLine(const std::string& plain, const std::string& comment);

// Encrypts `plain` into `path`, replacing it safely; failures of the text name it `name`.
// Returns false with the message written.
bool EncryptInto(const std::string& path, const std::string& name, const std::string& plain,
                 std::ostream& err);

}  // namespace qvcli

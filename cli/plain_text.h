// The operations on an encrypted control file's plain text (core/plain_text.h) for the
// commands that change a file in place (edit, rekey), with a failure written as the
// command line's message.
#pragma once

#include <ostream>
#include <string>

namespace qvcli {

// Decrypts the text of the encrypted control file `path` (reading rules applied) into
// `plain` (lines end in LF). Returns false with the message written to `err`.
bool DecryptToText(const std::string& path, const std::string& text, std::string& plain,
                   std::ostream& err);

// Encrypts `plain` into `path`, replacing it safely; failures of the text name it `name`.
// Returns false with the message written.
bool EncryptInto(const std::string& path, const std::string& name, const std::string& plain,
                 std::ostream& err);

}  // namespace qvcli

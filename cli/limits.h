// The limits a run works within, set for the whole process from its command line: the bound
// on the plain text a command reads (--max-input, taken by the tool before or after any command)
// and how long a command waits for a file that another program has in use (--wait).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace qvcli {

// Adds --max-input SIZE to the tool: the file layer's bound on plain text, from 1 byte up to
// the most whose encrypted file the format allows; each read of a file or stream takes up to
// what the encrypted file of that much plain text can be (quorvane::TextReadLimit).
void AddInputBoundOption(CLI::App& app);

// Adds --wait SECONDS to a command that opens files: to every one.
void AddWaitOption(CLI::App& command);

// Puts the limits back to their defaults (64 MiB, no wait), for a run that sets none.
void ResetLimits();

// Reads a size ("1048576", "512K", "64M", "2G", also "64MiB"; units of 1024). Returns an
// empty string with `bytes` set, or why the text is no size the bound can be.
std::string ParseSize(std::string_view text, std::uint64_t& bytes);

}  // namespace qvcli

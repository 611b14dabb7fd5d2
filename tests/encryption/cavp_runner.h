// Runs the records of the NIST AES validation suite through the cipher interface: known
// answer and multi-block records, and the Monte Carlo procedures of the suite's document
// for ECB, CBC and CFB with 1-bit segments.
#pragma once

#include <string>

#include "cavp_rsp.h"

namespace cavp {

// The record's output field as the interface computes it from the other fields: hex text
// for ECB and CBC, a string of '0' and '1' for CFB1. Interface failures are reported as
// test failures.
std::string RunKnownAnswer(int mode, const Record& record);

// The result of one Monte Carlo record (1000 inner iterations) and the start values it
// hands to the next record of the same section.
struct MonteCarloResult {
  std::string output;     // the final output field of the record
  std::string nextKey;    // KEY of the next record
  std::string nextIv;     // IV of the next record (empty for ECB)
  std::string nextInput;  // PLAINTEXT (encrypt) or CIPHERTEXT (decrypt) of the next record
};

MonteCarloResult RunMonteCarlo(int mode, const Record& record);

}  // namespace cavp

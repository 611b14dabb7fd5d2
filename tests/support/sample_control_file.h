// The sample plain control file that the tests share: a comment line, clear lines and two
// network entries among them, with CR LF line ends as an operator's editor writes them;
// and the same file as decrypting gives it back, network entries last.
#pragma once

#include <string>

namespace qvtest {

inline const std::string kSamplePlain =
    "// Station Harbour-3, operator J. Lindqvist\r\n"
    "StationName Harbour-3\r\n"
    "NetworkEntry 1 192.168.10.21 5020 Pier-North\r\n"
    "PollInterval 500\r\n"
    "NetworkEntry 2 10.0.4.7 5021 Crane-Control\r\n";

inline const std::string kSampleDecrypted =
    "// Station Harbour-3, operator J. Lindqvist\r\n"
    "StationName Harbour-3\r\n"
    "PollInterval 500\r\n"
    "NetworkEntry 1 192.168.10.21 5020 Pier-North\r\n"
    "NetworkEntry 2 10.0.4.7 5021 Crane-Control\r\n";

}  // namespace qvtest

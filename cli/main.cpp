// quorvane-controlfile: the write command and a checker for scripted deployments.
#include <iostream>

#include "cli/commands.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return qvcli::RunCommandLine(argc, argv, {std::cin, std::cout, std::cerr});
}

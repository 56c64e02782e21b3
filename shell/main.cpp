#include <cstdio>

#include "runtime/files.h"

int main() {
  std::printf("Larkspan: program folder %s\n", rt::program_folder().c_str());
  return 0;
}

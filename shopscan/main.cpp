#include "shopscan/companion_window.h"

int main(int argc, char** argv) { return lark::run_companion(argc, argv); }

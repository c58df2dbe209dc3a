#include "driver/reelsmith.hpp"

// The run ends through the program's single way out, like every other end.
int main(int argc, char** argv) { misc::EXIT_PROGRAM(reelsmith::MAIN(argc, argv)); }

#include "driver/reelsmith.hpp"

int main(int argc, char** argv) { return reelsmith::MAIN(argc, argv); }

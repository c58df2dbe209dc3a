#include <new>

#include "driver/reelsmith.hpp"

// The run ends through the program's single way out, like every other end.
int main(int argc, char** argv) {
    misc::START_PROGRAM();
    int status = 0;
    try {
        status = reelsmith::MAIN(argc, argv);
    } catch (const std::bad_alloc&) {
        // Memory the library's containers could not get ends as ALLOC does.
        reelsmith::OUT_OF_MEMORY();
    }
    misc::EXIT_PROGRAM(status);
}

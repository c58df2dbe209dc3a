#include <new>

#include "driver/reelsmith.hpp"
#include "platform/misc.hpp"

// Every end of the program goes through misc::end_program, with the stop the
// run came back with.
int main(int argc, char** argv) {
    misc::start_program();
    misc::Stop stop;
    try {
        stop = reelsmith::run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Memory the command line's words could not get ends as the conversion's does.
        stop = reelsmith::not_enough_memory();
    }
    misc::end_program(stop);
}

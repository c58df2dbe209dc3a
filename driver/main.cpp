#include <new>

#include "driver/reelsmith.hpp"
#include "platform/misc.hpp"
#include "platform/workers.hpp"

// Every end of the program goes through misc::end_program, with the stop the
// run came back with.
int main(int argc, char** argv) {
    // Before any thread: the worker threads share the one heap.
    workers::share_one_heap();
    misc::start_program();
    const misc::Stop out_of_memory = reelsmith::not_enough_memory();
    try {
        misc::end_program(reelsmith::run(argc, argv));
    } catch (const std::bad_alloc&) {
        misc::end_program(out_of_memory);
    }
}

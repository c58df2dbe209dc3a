#include <new>

#include "driver/conversion.hpp"
#include "driver/messages.hpp"
#include "driver/program_exit.hpp"
#include "platform/workers.hpp"

// Every end of the program goes through program_exit::end_program, with the
// Stop value the run returned.
int main(int argc, char** argv) {
    // Before any thread: the worker threads share the one heap.
    workers::share_one_heap();
    program_exit::start_program();
    const program_exit::Stop out_of_memory = messages::not_enough_memory();
    try {
        program_exit::end_program(reelsmith::run(argc, argv));
    } catch (const std::bad_alloc&) {
        program_exit::end_program(out_of_memory);
    }
}

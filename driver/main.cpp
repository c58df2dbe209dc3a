#include <new>

#include "driver/conversion.hpp"
#include "platform/process.hpp"
#include "platform/workers.hpp"

// Every end of the program goes through process::end_program, with the stop the
// run came back with.
int main(int argc, char** argv) {
    // Before any thread: the worker threads share the one heap.
    workers::share_one_heap();
    process::start_program();
    const process::Stop out_of_memory = reelsmith::not_enough_memory();
    try {
        process::end_program(reelsmith::run(argc, argv));
    } catch (const std::bad_alloc&) {
        process::end_program(out_of_memory);
    }
}

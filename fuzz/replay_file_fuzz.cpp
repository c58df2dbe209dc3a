// A rendering replay file through the whole program: both passes (header and
// colour map twice, the combined colour table, its packing), the rasterizer
// and the writer. The first input byte holds options (1: -d, dumping every
// record; 2: -c, stopping after the palette report), the rest is the file
// FRAME.RND, the only entry of the frame list.
#include <string>
#include <vector>

#include "fuzz/harness.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t options = data[0];
    fuzz::put_file("FRAME.RND", {data + 1, size - 1});
    const std::string list = "FRAME.RND\n";
    fuzz::put_file("FRAMES.LST", {reinterpret_cast<const uint8_t*>(list.data()), list.size()});

    std::vector<std::string> args;
    if (options & fuzz::kOptionDump) args.emplace_back("-d");
    if (options & fuzz::kOptionCount) args.emplace_back("-c");
    args.insert(args.end(), {"FRAMES.LST", "OUT.FLI"});
    fuzz::check_run(fuzz::run_program(args), args, "OUT.FLI");
    return 0;
}

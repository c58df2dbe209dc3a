#include "driver/program_exit.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/atomic_file.hpp"
#include "platform/standard_streams.hpp"

namespace program_exit {

std::FILE* error_stream() {
    std::fflush(stdout);
    return stderr;
}

std::FILE* file_of(Stream stream) { return stream == Stream::kStandardOutput ? stdout : error_stream(); }

void start_program() {
    // A closed standard descriptor would be handed to the next file opened,
    // and the progress lines would go into the animation.
    standard_streams::open_closed_on_dev_null();
    // A file size limit makes writes fall short, which the writer reports,
    // instead of ending the process.
    ::signal(SIGXFSZ, SIG_IGN);
    // The signals that end a run from outside take the unfinished animation
    // with them: an interrupt, a termination, a closed terminal, a closed pipe.
    static constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    atomic_file::guard_signals(kEndingSignals);
}

void end_program(const Stop& stop) {
    // An animation not yet finished goes, whatever the end.
    atomic_file::remove_all();
    if (stop.abnormal) {
        // An abnormal end flushes no stream.
        standard_streams::write_to_error_descriptor(stop.text);
        ::_exit(stop.status);
    }
    std::fwrite(stop.text.data(), 1, stop.text.size(), file_of(stop.stream));
    std::exit(stop.status);
}

}  // namespace program_exit

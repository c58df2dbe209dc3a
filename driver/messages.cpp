#include "driver/messages.hpp"

namespace messages {

// ---- The command line ---------------------------------------------------------


// ---- The frame list -----------------------------------------------------------


// ---- Slides -------------------------------------------------------------------


// ---- Rendering replay files ---------------------------------------------------


// ---- The rasterizer's checks --------------------------------------------------


// ---- The animation writer -----------------------------------------------------

namespace {

// pinned by WriterMessages.EveryFailureOfTheWriterHasItsStop
constexpr char kTooManyFrames[] = "Too many frames: an FLI file holds at most 65535.\n";
// pinned by WriterMessages.EveryFailureOfTheWriterHasItsStop
constexpr char kTooLarge[] = "Animation too large: an FLI file holds at most 2147483647 bytes.\n";
// pinned by WriterMessages.EveryFailureOfTheWriterHasItsStop
constexpr char kWriteFailed[] = "Error creating next frame.\n";
// pinned by WriterMessages.ACreateThatFailsNamesThePath
constexpr char kCannotCreate[] = "Cannot create FLI file: ";

process::Stop writer_error_stop(std::string text) {
    return process::Stop{255, process::Stream::kStandardError, std::move(text), false};
}

}  // namespace

process::Stop too_many_frames() { return writer_error_stop(kTooManyFrames); }

process::Stop cannot_create_animation(const std::string& path) {
    return writer_error_stop(kCannotCreate + path + "\n");
}

process::Stop create_failed(const fli::WriterError& error, const std::string& path) {
    if (error.kind == fli::WriteError::kNoMemory) return process::block_not_available();
    return cannot_create_animation(path);
}

WriterStops::WriterStops()
    : no_memory_(process::block_not_available()),
      too_many_frames_(writer_error_stop(kTooManyFrames)),
      too_large_(writer_error_stop(kTooLarge)),
      write_failed_(writer_error_stop(kWriteFailed)) {}

process::Stop WriterStops::take(const fli::WriterError& error) {
    switch (error.kind) {
        case fli::WriteError::kNoMemory: return std::move(no_memory_);
        case fli::WriteError::kTooManyFrames: return std::move(too_many_frames_);
        case fli::WriteError::kTooLarge: return std::move(too_large_);
        case fli::WriteError::kWriteFailed:
        case fli::WriteError::kNotOpen: break;
    }
    return std::move(write_failed_);
}

// ---- The preview --------------------------------------------------------------


// ---- The conversion -----------------------------------------------------------


}  // namespace messages

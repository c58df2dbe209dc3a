// The line-delta coder on the frames of the bench reels, untrained: each of
// some hundred consecutive frame pairs of a reel coded once per pass, as a
// conversion codes them, so that the branch predictor cannot learn one pair
// (the rows of codec_bench code one pair over and over and read lower).
//
// Beside it, in the same run and on the same pair, the floor: a memcmp of
// two whole screens and an emitter of the same packets, a deliberately simple
// function that writes out the packet list the coder's own output holds
// (taken from it once, at start-up). The emitter's bytes are checked against
// the coder's before any timing.
//
// The frames: make_bench_reels (built beside this program) writes the reels,
// the program itself (also beside it) converts each with one thread, and the
// animation is decoded back into its screens. Each pair is copied into two
// working screens before it is timed, so that the coder and the floor both
// find it in the cache, as a conversion finds the screen it has just drawn.
// The memcmp would stop at the first difference of the pair, so it compares
// the new screen with a copy of it: all 64,000 bytes of two screens, as the
// coder must read them. The packet list too is copied before it is timed: the
// coder finds its packets in the hot screens, so the emitter reads its own
// from the cache and not from memory.
//
// Each row's time is the coder's over one pass; its counters: lc_us, floor_us
// and memcmp_us per frame, x_floor the coder's time over the floor's and
// x_memcmp over the memcmp's, and the packets of a frame. Every figure is the sum over all passes, coder
// and floor timed pair by pair in turn, so that both see the same load.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "fli/format.hpp"
#include "fli/line_delta.hpp"
#include "support/files.hpp"
#include "support/flidecode.hpp"
#include "support/run.hpp"

namespace reelcoder {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int kScreen = core::kScreenBytes;
constexpr int kWidth = core::kScreenWidth;
// Frames converted of each reel: two passes and more over the 72 drawings of
// the slide reel, eight over the 36 surfaces of the replay reel.
constexpr int kReelFrames = 300;

uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32_at(const uint8_t* p) { return u16_at(p) | (uint32_t{u16_at(p + 2)} << 16); }

// The screens of an animation file in frame order, the loop frame left out;
// ERROR says why there are none.
std::vector<Bytes> decode_screens(const Bytes& file, std::string& error) {
    std::vector<Bytes> screens;
    if (file.size() < fli::kFileHeaderBytes) {
        error = "no animation file";
        return {};
    }
    const int frames = u16_at(file.data() + 6);
    Bytes screen(kScreen, 0);
    size_t at = fli::kFileHeaderBytes;
    for (int f = 0; f < frames; ++f) {
        if (at + fli::kFrameHeaderBytes > file.size()) break;
        const uint32_t frame_size = u32_at(file.data() + at);
        const int chunks = u16_at(file.data() + at + 6);
        size_t c = at + fli::kFrameHeaderBytes;
        for (int k = 0; k < chunks && c + fli::kChunkHeaderBytes <= file.size(); ++k) {
            const uint32_t chunk_size = u32_at(file.data() + c);
            const uint16_t type = u16_at(file.data() + c + 4);
            const auto payload = std::span(file).subspan(c + fli::kChunkHeaderBytes, chunk_size - fli::kChunkHeaderBytes);
            bool ok = true;
            if (type == fli::kChunkLineDelta) ok = support::apply_delta(payload, screen);
            else if (type == fli::kChunkBrun) ok = support::decode_brun(payload, screen);
            else if (type == fli::kChunkCopy) std::memcpy(screen.data(), payload.data(), kScreen);
            if (!ok) {
                error = "frame " + std::to_string(f) + " does not decode";
                return {};
            }
            c += chunk_size;
        }
        screens.push_back(screen);
        at += frame_size;
    }
    if (static_cast<int>(screens.size()) != frames) error = "the animation file is cut short";
    return screens;
}

// The bench reel LIST converted, as screens.
std::vector<Bytes> reel_screens(const fs::path& dir, const std::string& list, std::string& error) {
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path() / "reelsmith";
    const std::string animation = list + ".fli";
    const support::RunResult run = support::run_program(bin.string(), {"-j1", list + ".lst", animation}, dir);
    if (run.status != 0) {
        error = "cannot convert " + list + " with " + bin.string() + ": " + run.err;
        return {};
    }
    return decode_screens(support::read_file((dir / animation).string()), error);
}

struct Reels {
    std::vector<Bytes> slides, replay;
    std::string error;

    Reels() {
        const fs::path dir = support::temp_path("bench-reels");
        const fs::path writer = fs::read_symlink("/proc/self/exe").parent_path() / "make_bench_reels";
        const support::RunResult made =
            support::run_program(writer.string(), {"--frames", std::to_string(kReelFrames), dir.string()}, ".");
        if (made.status != 0) {
            error = "cannot write the reels with " + writer.string() + " (build the make_bench_reels target): " + made.err;
            return;
        }
        slides = reel_screens(dir, "slides", error);
        if (error.empty()) replay = reel_screens(dir, "replay", error);
    }
};

const Reels& reels() {
    static const Reels made;
    return made;
}

// ---- The floor's emitter ---------------------------------------------------

// What the emitter writes for one packet: the bytes before its pixels (the
// line's packet count when the packet begins its line, then its skip and its
// size byte), and where in the new screen its N pixels lie (N 1 for a run).
// A line of the coded range without packets is a piece of its count byte
// alone.
struct Piece {
    std::array<uint8_t, 4> head;
    uint8_t head_bytes;
    uint8_t n;
    uint16_t from;
};

// A coded pair as the emitter takes it: the coder's result (0 for equal
// screens, nothing when it gave up), the lines skipped and coded, and the
// pieces of all lines in order.
struct PacketList {
    std::optional<int> result;
    uint16_t skipped = 0, lines = 0;
    std::vector<Piece> pieces;
    int packets = 0;
};

// The packets of the line-delta payload CODED (as code_line_delta wrote it).
PacketList packets_of(std::span<const uint8_t> coded, std::optional<int> result) {
    PacketList list;
    list.result = result;
    if (!result || *result == 0) return list;
    const uint8_t* p = coded.data();
    list.skipped = u16_at(p);
    list.lines = u16_at(p + 2);
    size_t at = 4;
    for (int y = list.skipped; y < list.skipped + list.lines; ++y) {
        const uint8_t count = coded[at++];
        if (count == 0) list.pieces.push_back({{0, 0, 0, 0}, 1, 0, 0});
        int x = 0;
        for (int k = 0; k < count; ++k) {
            const uint8_t skip = coded[at], size = coded[at + 1];
            at += 2;
            x += skip;
            Piece piece = k == 0 ? Piece{{count, skip, size, 0}, 3, 0, 0} : Piece{{skip, size, 0, 0}, 2, 0, 0};
            piece.from = static_cast<uint16_t>(y * kWidth + x);
            piece.n = static_cast<int8_t>(size) < 0 ? 1 : size;
            list.pieces.push_back(piece);
            at += piece.n == 1 ? 1 : piece.n;
            x += static_cast<int8_t>(size) < 0 ? -static_cast<int8_t>(size) : size;
            ++list.packets;
        }
    }
    return list;
}

// Writes the packets of LIST, their pixels taken from NEXT, as the payload
// the coder wrote; returns its length as the coder does. Each piece goes out
// as four bytes of head and sixteen of pixels at once (a literal longer than
// that whole), so that a packet costs no branch on its kind or its length:
// NEXT and OUT need sixteen bytes of space past what they hold.
std::optional<int> emit(const PacketList& list, const uint8_t* next, uint8_t* out) {
    if (!list.result || *list.result == 0) return list.result;
    fli::put_u16(out, list.skipped);
    fli::put_u16(out + 2, list.lines);
    uint8_t* to = out + 4;
    for (const Piece& piece : list.pieces) {
        std::memcpy(to, piece.head.data(), 4);
        to += piece.head_bytes;
        std::memcpy(to, next + piece.from, 16);
        if (piece.n > 16) std::memcpy(to, next + piece.from, piece.n);
        to += piece.n;
    }
    int at = static_cast<int>(to - out);
    if (at % 2 != 0) out[at++] = fli::kPadByte;
    return at;
}

// ---- The rows --------------------------------------------------------------

using Out = std::span<uint8_t, line_delta::kScreenCapacity>;

std::optional<int> code(const Bytes& prev, const Bytes& next, Out out) {
    return line_delta::code_line_delta(core::ConstScreenView(prev.data(), kScreen), core::ConstScreenView(next.data(), kScreen),
                                   out);
}

void run_reel(benchmark::State& state, const std::vector<Bytes>& screens) {
    if (!reels().error.empty()) {
        state.SkipWithError(reels().error.c_str());
        return;
    }
    // Space for the emitter's sixteen bytes past the end of the screen and of the payload.
    constexpr size_t kSlack = 16;
    Bytes coder_out(line_delta::kScreenCapacity), floor_out(line_delta::kScreenCapacity + kSlack);
    const Out coder_space(coder_out.data(), coder_out.size());
    // The packets of every pair, and the emitter checked against the coder.
    std::vector<PacketList> lists;
    size_t packets = 0;
    for (size_t i = 1; i < screens.size(); ++i) {
        const std::optional<int> result = code(screens[i - 1], screens[i], coder_space);
        lists.push_back(packets_of(coder_out, result));
        packets += static_cast<size_t>(lists.back().packets);
        Bytes source = screens[i];
        source.resize(kScreen + kSlack);
        const std::optional<int> emitted = emit(lists.back(), source.data(), floor_out.data());
        if (emitted != result || (result && std::memcmp(coder_out.data(), floor_out.data(), static_cast<size_t>(*result)) != 0)) {
            state.SkipWithError(("the emitter does not write the coder's bytes for pair " + std::to_string(i)).c_str());
            return;
        }
    }
    const auto pairs = static_cast<double>(lists.size());

    Bytes prev(kScreen), next(kScreen + kSlack), next_copy(kScreen);
    PacketList hot;
    Clock::duration coding{}, comparing{}, emitting{};
    for (auto _ : state) {
        Clock::duration pass{};
        for (size_t i = 0; i < lists.size(); ++i) {
            std::memcpy(prev.data(), screens[i].data(), kScreen);
            std::memcpy(next.data(), screens[i + 1].data(), kScreen);
            std::memcpy(next_copy.data(), screens[i + 1].data(), kScreen);
            hot = lists[i];
            benchmark::ClobberMemory();
            const auto t0 = Clock::now();
            const std::optional<int> result = code(prev, next, coder_space);
            benchmark::DoNotOptimize(result);
            benchmark::ClobberMemory();
            const auto t1 = Clock::now();
            int order = std::memcmp(next_copy.data(), next.data(), kScreen);
            benchmark::DoNotOptimize(order);
            const auto t2 = Clock::now();
            const std::optional<int> emitted = emit(hot, next.data(), floor_out.data());
            benchmark::DoNotOptimize(emitted);
            benchmark::ClobberMemory();
            const auto t3 = Clock::now();
            pass += t1 - t0;
            coding += t1 - t0;
            comparing += t2 - t1;
            emitting += t3 - t2;
        }
        state.SetIterationTime(std::chrono::duration<double>(pass).count());
    }
    const double frames = pairs * static_cast<double>(state.iterations());
    const auto us = [&](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / frames; };
    state.counters["lc_us"] = us(coding);
    state.counters["memcmp_us"] = us(comparing);
    state.counters["floor_us"] = us(comparing + emitting);
    state.counters["x_floor"] = us(coding) / us(comparing + emitting);
    state.counters["x_memcmp"] = us(coding) / us(comparing);
    state.counters["packets"] = static_cast<double>(packets) / pairs;
}

void line_delta_reel_slides(benchmark::State& state) { run_reel(state, reels().slides); }
void line_delta_reel_replay(benchmark::State& state) { run_reel(state, reels().replay); }

BENCHMARK(line_delta_reel_slides)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(line_delta_reel_replay)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace reelcoder

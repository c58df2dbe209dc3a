// Writes the reels of scripts/bench-reel: long frame lists over a few dozen
// files, so that a conversion's time is its frames' and not its start-up's.
//
// - slides: CAD-like vector slides of a few hundred vectors each (about
//   1.7 KB): a drawing sheet with its border and title block, a gear with
//   its bolt holes that turns from frame to frame, a crank and rod that
//   drive a sliding piston, centre lines, dimension lines and lettering
//   that gives the angle. 72 drawings, one turn; every third a slide file,
//   the others slides of one library of 48.
// - replay: rendering replay files of 300 polygons, a shaded wavy surface
//   of small adjacent quadrilaterals and triangles over the whole frame,
//   its wave and its light moving on. 36 files, each with the same colour
//   map of 300 shades, so that the combined table is packed once.
// - mix: the two in turn, four frames of one and four of the other.
//
//   make_bench_reels [--frames N] DIRECTORY
//       (writes DIRECTORY/slides.lst, replay.lst and mix.lst, N entries
//       each, 10,000 by default, and the files they name)
//
// Everything is computed from the frame's index alone, so every run writes
// the same files.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "support/rndwriter.hpp"
#include "support/slidewriter.hpp"
#include "support/surfaces.hpp"

namespace {

namespace fs = std::filesystem;
using support::SlideRecord;

constexpr double kPi = std::numbers::pi;
constexpr int kDrawings = 72;      // one turn of the gear
constexpr int kMixRun = 4;         // frames of one kind in a row in the mix

// ---- Slides ----------------------------------------------------------------

// Slide coordinates: a sheet of 640 by 400 dots, y up from the bottom left.
struct Pt {
    int x;
    int y;
};

Pt polar(double cx, double cy, double r, double a) {
    return {static_cast<int>(std::lround(cx + r * std::cos(a))), static_cast<int>(std::lround(cy + r * std::sin(a)))};
}

bool fits_byte(int d) { return d >= -128 && d <= 127; }
int8_t byte_of(int d) { return static_cast<int8_t>(d); }

// The records of one slide, each vector written in the shortest record
// that can hold it: an offset vector when both ends lie within a signed
// byte of the last from point, a common-endpoint vector for each further
// step of a polyline, a full vector otherwise.
class SlideBuilder {
public:
    void color(uint8_t c) { records_.push_back(support::color(c)); }

    void segment(Pt from, Pt to) {
        const int d1x = from.x - last_.x, d1y = from.y - last_.y;
        const int d2x = to.x - last_.x, d2y = to.y - last_.y;
        if (started_ && fits_byte(d1x) && fits_byte(d1y) && fits_byte(d2x) && fits_byte(d2y)) {
            records_.push_back(support::offset_vector(byte_of(d1x), byte_of(d1y), byte_of(d2x), byte_of(d2y)));
        } else {
            records_.push_back(support::full_vector(static_cast<int16_t>(from.x), static_cast<int16_t>(from.y),
                                                    static_cast<int16_t>(to.x), static_cast<int16_t>(to.y)));
        }
        last_ = from;
        started_ = true;
    }

    // Each vertex after the first joined to the one before: the first step
    // as a segment, every further step as a common-endpoint vector, whose
    // other end is the from point just drawn.
    void polyline(const std::vector<Pt>& points) {
        if (points.size() < 2) return;
        segment(points[1], points[0]);
        for (size_t i = 2; i < points.size(); ++i) {
            const int dx = points[i].x - last_.x, dy = points[i].y - last_.y;
            if (fits_byte(dx) && fits_byte(dy)) {
                records_.push_back(support::common_vector(byte_of(dx), byte_of(dy)));
                last_ = points[i];
            } else {
                segment(points[i], points[i - 1]);
            }
        }
    }

    void circle(double cx, double cy, double r, int steps, double turn = 0) {
        std::vector<Pt> points;
        for (int i = 0; i <= steps; ++i) points.push_back(polar(cx, cy, r, turn + 2 * kPi * i / steps));
        polyline(points);
    }

    // A dashed line, the dashes DASH long with gaps of GAP.
    void dashed(Pt a, Pt b, double dash, double gap) {
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
        for (double s = 0; s < len; s += dash + gap) {
            const double e = std::min(s + dash, len);
            segment({static_cast<int>(std::lround(a.x + ux * s)), static_cast<int>(std::lround(a.y + uy * s))},
                    {static_cast<int>(std::lround(a.x + ux * e)), static_cast<int>(std::lround(a.y + uy * e))});
        }
    }

    // Lettering in a stroke alphabet of its own: each character two to four
    // strokes between the points of a 3 by 4 grid, chosen by the character,
    // 10 dots wide and 16 high, 14 dots apart.
    void text(Pt at, std::string_view s) {
        for (size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned>(static_cast<unsigned char>(s[i]));
            if (c == ' ') continue;
            const int x0 = at.x + static_cast<int>(i) * 14;
            unsigned h = c * 2654435761u;
            const int strokes = 2 + static_cast<int>(c % 3);
            for (int k = 0; k < strokes; ++k) {
                const auto grid = [&](unsigned v) { return Pt{x0 + static_cast<int>(v % 3) * 5, at.y + static_cast<int>(v / 3 % 4) * 5}; };
                const unsigned a = h % 12, b = (h / 12 + 1 + a) % 12;
                segment(grid(a), grid(b == a ? (a + 5) % 12 : b));
                h = h * 1103515245u + 12345u;
            }
        }
    }

    const std::vector<SlideRecord>& records() const { return records_; }

private:
    std::vector<SlideRecord> records_;
    Pt last_{0, 0};
    bool started_ = false;
};

// Drawing J of the turn: the gear at J * 5 degrees.
std::vector<uint8_t> drawing(int j) {
    const double turn = 2 * kPi * j / kDrawings;
    SlideBuilder b;
    // The sheet: border and title block.
    b.color(8);
    b.polyline({{4, 4}, {635, 4}, {635, 395}, {4, 395}, {4, 4}});
    b.segment({420, 4}, {420, 70});
    b.segment({420, 70}, {635, 70});
    b.segment({420, 37}, {635, 37});
    b.segment({540, 37}, {540, 70});

    // Centre lines through the gear.
    constexpr double cx = 170, cy = 230;
    b.color(4);
    b.dashed({30, static_cast<int>(cy)}, {560, static_cast<int>(cy)}, 18, 6);
    b.dashed({static_cast<int>(cx), 90}, {static_cast<int>(cx), 380}, 18, 6);

    // The gear: 24 teeth, its hub and four bolt holes, all turning.
    b.color(7);
    std::vector<Pt> rim;
    constexpr int kTeeth = 24;
    for (int t = 0; t <= kTeeth; ++t) {
        const double a = turn + 2 * kPi * t / kTeeth;
        const double w = 2 * kPi / kTeeth;
        rim.push_back(polar(cx, cy, 112, a));
        if (t == kTeeth) break;
        rim.push_back(polar(cx, cy, 126, a + w * 0.2));
        rim.push_back(polar(cx, cy, 126, a + w * 0.5));
        rim.push_back(polar(cx, cy, 112, a + w * 0.7));
    }
    b.polyline(rim);
    b.circle(cx, cy, 30, 20, turn);
    b.color(1);
    for (int h = 0; h < 4; ++h) {
        const Pt c = polar(cx, cy, 70, turn + h * kPi / 2 + kPi / 4);
        b.circle(c.x, c.y, 13, 12, turn);
    }

    // Crank pin, rod and piston: the piston slides along the centre line.
    constexpr double crank = 60, rod = 230;
    const Pt pin = polar(cx, cy, crank, turn);
    const double dy = pin.y - cy;
    const int px = static_cast<int>(std::lround(pin.x + std::sqrt(rod * rod - dy * dy)));
    b.color(2);
    b.circle(pin.x, pin.y, 8, 8);
    b.segment(pin, {px, static_cast<int>(cy)});
    b.polyline({{px - 22, 204}, {px + 22, 204}, {px + 22, 256}, {px - 22, 256}, {px - 22, 204}});
    // The piston in section: hatched.
    b.color(6);
    for (int x = px - 18; x <= px + 14; x += 8) b.segment({x, 208}, {x + 4, 252});
    // The cylinder the piston runs in.
    b.color(8);
    b.segment({350, 200}, {560, 200});
    b.segment({350, 260}, {560, 260});
    b.segment({560, 200}, {560, 260});

    // Dimension lines with arrow heads.
    b.color(5);
    b.segment({44, 84}, {296, 84});
    b.polyline({{54, 89}, {44, 84}, {54, 79}});
    b.polyline({{286, 89}, {296, 84}, {286, 79}});
    b.segment({44, 78}, {44, 104});
    b.segment({296, 78}, {296, 104});
    b.segment({px, 270}, {px, 300});
    b.segment({350, 290}, {px, 290});

    // The lettering: a fixed title and the angle of this drawing.
    b.color(3);
    b.text({430, 48}, "GEAR Z24 M5 REV C");
    char angle[32];
    std::snprintf(angle, sizeof angle, "ANGLE %03d DEG %02d", j * 360 / kDrawings, j);
    b.text({430, 14}, angle);
    b.text({120, 60}, "D 252");
    b.text({24, 372}, "NOTE ALL DIMS IN MM");

    support::SlideLayout layout;
    layout.x_dots = 640;
    layout.y_dots = 400;
    layout.ratio = 1.2134;  // a touch narrower than the frame: both axes are scaled
    layout.records = b.records();
    return support::build_slide(layout);
}

// The frame-list entry of drawing J, and whether it is a slide file.
bool drawing_is_file(int j) { return j % 3 == 0; }
std::string drawing_name(int j) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d", j);
    return name;
}
std::string drawing_entry(int j) {
    return drawing_is_file(j) ? "gear" + drawing_name(j) + ".sld" : "gears(g" + drawing_name(j) + ").sld";
}

bool write_drawings(const fs::path& dir) {
    std::vector<support::LibraryEntry> library;
    for (int j = 0; j < kDrawings; ++j) {
        std::vector<uint8_t> slide = drawing(j);
        if (drawing_is_file(j)) {
            support::write_file(dir / drawing_entry(j), slide);
        } else {
            std::string name = "G";
            name += drawing_name(j);
            library.emplace_back(std::move(name), std::move(slide));
        }
    }
    support::write_file(dir / "gears.slb", support::build_library(library));
    return true;
}

// ---- Replay files ----------------------------------------------------------

std::string surface_entry(int k) { return "surf" + drawing_name(k) + ".rnd"; }

bool write_surfaces(const fs::path& dir) {
    const auto colors = support::surface_colors();
    for (int k = 0; k < support::kSurfaces; ++k) {
        const fs::path path = dir / surface_entry(k);
        if (!support::surface(k, colors).save(path.string())) {
            std::fprintf(stderr, "make_bench_reels: cannot write %s\n", path.string().c_str());
            return false;
        }
    }
    return true;
}

// ---- Lists -----------------------------------------------------------------

bool write_list(const fs::path& path, int frames, std::string (*entry)(int)) {
    std::string list;
    for (int f = 0; f < frames; ++f) list += entry(f) + "\n";
    std::ofstream out(path, std::ios::binary);
    out << list;
    if (!out) std::fprintf(stderr, "make_bench_reels: cannot write %s\n", path.string().c_str());
    return static_cast<bool>(out);
}

std::string slides_entry(int f) { return drawing_entry(f % kDrawings); }
std::string replay_entry(int f) { return surface_entry(f % support::kSurfaces); }
std::string mix_entry(int f) {
    const int run = f / kMixRun, within = f % kMixRun;
    const int n = run / 2 * kMixRun + within;
    return run % 2 == 0 ? slides_entry(n) : replay_entry(n);
}

int usage() {
    std::fprintf(stderr, "Usage: make_bench_reels [--frames N] <directory>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 10000;
    std::string dir_name;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--frames" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 1000000) return usage();
            frames = static_cast<int>(n);
        } else if (dir_name.empty() && !word.starts_with("-")) {
            dir_name = word;
        } else {
            return usage();
        }
    }
    if (dir_name.empty()) return usage();
    const fs::path dir = dir_name;
    try {
        fs::create_directories(dir);
        const bool written = write_drawings(dir) && write_surfaces(dir) &&
                             write_list(dir / "slides.lst", frames, slides_entry) &&
                             write_list(dir / "replay.lst", frames, replay_entry) &&
                             write_list(dir / "mix.lst", frames, mix_entry);
        return written ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_bench_reels: %s\n", e.what());
        return 1;
    }
}

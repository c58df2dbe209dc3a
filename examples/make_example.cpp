// Writes the bundled slide show: a title, a house from dawn to night, a
// shaded prism turning (rendering replay files), and a clock whose hands go
// round. Usage: make_example <directory>
//
// Pictures are sketched in frame pixels (320 by 200, y up from the bottom
// row) and stored in each slide's own coordinates, so that the reader's
// scaling brings them back where they were drawn. The slides use every kind
// of vector record, both header layouts, both word orders and a library.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/rndwriter.hpp"
#include "support/slidewriter.hpp"

namespace {

using support::ByteOrder;
using support::SlideRecord;
using support::SlideLayout;

// Colours of the slide palette.
constexpr uint8_t kRed = 1, kYellow = 2, kGreen = 3, kCyan = 4, kBlue = 5, kMagenta = 6, kWhite = 7;
constexpr uint8_t kOrange = 30, kBrown = 34, kDarkGreen = 94, kSky = 150, kPaleYellow = 51, kGrey = 251;
constexpr uint8_t kDeepBlue = 172;

struct Pt {
    double x, y;
};

// One picture: polylines and short strokes, each in a color.
struct Sketch {
    struct Line {
        uint8_t color;
        std::vector<Pt> points;
        bool stroke;  // a lone short segment, stored relative to the pen
    };
    std::vector<Line> lines;

    void polyline(uint8_t c, std::vector<Pt> pts) { lines.push_back({c, std::move(pts), false}); }
    void stroke(uint8_t c, Pt a, Pt b) { lines.push_back({c, {a, b}, true}); }
    void rect(uint8_t c, double x0, double y0, double x1, double y1) {
        polyline(c, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
    }
    void circle(uint8_t c, Pt m, double r, int n = 32) {
        std::vector<Pt> pts;
        for (int i = 0; i <= n; ++i) {
            const double a = 2 * std::numbers::pi * i / n;
            pts.push_back({m.x + r * std::cos(a), m.y + r * std::sin(a)});
        }
        polyline(c, std::move(pts));
    }
};

// The reader's scale factors for a slide, worked as it works them.
struct Scale {
    bool rescale;
    double x_factor, y_factor;  // frame pixels per slide dot, times 65,536
};

Scale scale_of(const SlideLayout& s) {
    constexpr double kFrameAspectRatio = 1.213446619;
    const double aspect_ratio = s.level > 1 ? (s.ratio_e7 ? *s.ratio_e7 : std::lround(s.ratio * 1e7)) / 1e7 : s.ratio;
    if (s.x_dots == 320 && s.y_dots == 200 && aspect_ratio == kFrameAspectRatio) return {false, 65536, 65536};
    double x_factor = static_cast<int32_t>(20971520 / s.x_dots);
    double y_factor = static_cast<int32_t>(13107200 / s.y_dots);
    if (kFrameAspectRatio < aspect_ratio) {
        y_factor = std::trunc(y_factor * kFrameAspectRatio / aspect_ratio);
    } else {
        x_factor = std::trunc(x_factor * aspect_ratio / kFrameAspectRatio);
    }
    return {true, x_factor, y_factor};
}

// Slide coordinates of a frame point: the smallest dot that scales onto it.
struct Dot {
    int x, y;
};

Dot to_slide(const Scale& sc, Pt p) {
    if (!sc.rescale) return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
    const long px = std::lround(p.x), py = std::lround(p.y);
    return {static_cast<int>(std::ceil(px * 65536.0 / sc.x_factor)), static_cast<int>(std::ceil(py * 65536.0 / sc.y_factor))};
}

bool fits_byte(int v) { return v >= -128 && v <= 127; }

// A full vector's first word is its from X: only 0x0000 to 0xFAFF read as one.
int16_t from_x(int x) {
    if (x < 0 || x > 0xFAFF) throw std::runtime_error("a from point left of the frame");
    return static_cast<int16_t>(x);
}

// The records of a sketch. A polyline starts with a full vector over its first
// segment, drawn backwards, and goes on with common-endpoint vectors while the
// steps fit in a byte; a stroke near the pen is an offset vector.
std::vector<SlideRecord> records_of(const Sketch& sk, const Scale& sc) {
    std::vector<SlideRecord> out;
    int color = -1;
    bool have_pen = false;
    Dot pen{0, 0};  // the last from point, in slide dots
    for (const auto& line : sk.lines) {
        if (line.color != color) {
            out.push_back(support::color(line.color));
            color = line.color;
        }
        std::vector<Dot> d;
        for (const Pt& p : line.points) d.push_back(to_slide(sc, p));
        if (d.size() < 2) continue;
        if (line.stroke && have_pen) {
            const int dx1 = d[0].x - pen.x, dy1 = d[0].y - pen.y, dx2 = d[1].x - pen.x, dy2 = d[1].y - pen.y;
            if (fits_byte(dx1) && fits_byte(dy1) && fits_byte(dx2) && fits_byte(dy2)) {
                out.push_back(support::offset_vector(static_cast<int8_t>(dx1), static_cast<int8_t>(dy1),
                                                     static_cast<int8_t>(dx2), static_cast<int8_t>(dy2)));
                pen = d[0];
                continue;
            }
        }
        out.push_back(support::full_vector(from_x(d[1].x), static_cast<int16_t>(d[1].y),
                                           static_cast<int16_t>(d[0].x), static_cast<int16_t>(d[0].y)));
        pen = d[1];
        have_pen = true;
        for (size_t k = 2; k < d.size(); ++k) {
            const int dx = d[k].x - pen.x, dy = d[k].y - pen.y;
            if (fits_byte(dx) && fits_byte(dy)) {
                out.push_back(support::common_vector(static_cast<int8_t>(dx), static_cast<int8_t>(dy)));
            } else {
                out.push_back(support::full_vector(from_x(d[k].x), static_cast<int16_t>(d[k].y),
                                                   static_cast<int16_t>(d[k - 1].x), static_cast<int16_t>(d[k - 1].y)));
            }
            pen = d[k];
        }
    }
    return out;
}

std::vector<uint8_t> slide_of(const Sketch& sk, SlideLayout layout) {
    layout.records = records_of(sk, scale_of(layout));
    return support::build_slide(layout);
}

// ---- The title --------------------------------------------------------------

// Letters on a grid 4 wide and 6 high.
std::vector<std::vector<Pt>> glyph(char c) {
    switch (c) {
        case 'R': return {{{0, 0}, {0, 6}, {3, 6}, {4, 5}, {4, 4}, {3, 3}, {0, 3}}, {{2, 3}, {4, 0}}};
        case 'E': return {{{4, 6}, {0, 6}, {0, 0}, {4, 0}}, {{0, 3}, {3, 3}}};
        case 'L': return {{{0, 6}, {0, 0}, {4, 0}}};
        case 'S':
            return {{{4, 5}, {3, 6}, {1, 6}, {0, 5}, {0, 4}, {1, 3}, {3, 3}, {4, 2}, {4, 1}, {3, 0}, {1, 0}, {0, 1}}};
        case 'M': return {{{0, 0}, {0, 6}, {2, 3}, {4, 6}, {4, 0}}};
        case 'I': return {{{1, 6}, {3, 6}}, {{2, 6}, {2, 0}}, {{1, 0}, {3, 0}}};
        case 'T': return {{{0, 6}, {4, 6}}, {{2, 6}, {2, 0}}};
        case 'H': return {{{0, 0}, {0, 6}}, {{4, 0}, {4, 6}}, {{0, 3}, {4, 3}}};
        default: return {};
    }
}

Sketch title() {
    Sketch sk;
    // A strip of film round the frame, its sprocket holes along both edges.
    sk.rect(kGrey, 4, 4, 315, 195);
    sk.rect(kGrey, 4, 22, 315, 177);
    for (int x = 12; x < 310; x += 16) {
        sk.rect(kWhite, x, 9, x + 7, 16);
        sk.rect(kWhite, x, 183, x + 7, 190);
    }
    const std::string word = "REELSMITH";
    const double size = 5, advance = 26, x0 = 160 - (word.size() * advance - 6) / 2, y0 = 112;
    for (size_t i = 0; i < word.size(); ++i) {
        const uint8_t color = static_cast<uint8_t>(10 + 10 * ((i * 5) % 24));  // bright hues round the wheel
        for (const auto& stroke : glyph(word[i])) {
            std::vector<Pt> pts;
            for (const Pt& p : stroke) pts.push_back({x0 + i * advance + p.x * size, y0 + p.y * size});
            sk.polyline(color, pts);
        }
    }
    // Two reels under the name, the film running between them.
    for (double cx : {110.0, 210.0}) {
        sk.circle(kCyan, {cx, 62}, 20);
        sk.circle(kCyan, {cx, 62}, 4, 12);
        for (int k = 0; k < 6; ++k) {
            const double a = k * std::numbers::pi / 3;
            sk.stroke(kBlue, {cx + 6 * std::cos(a), 62 + 6 * std::sin(a)}, {cx + 17 * std::cos(a), 62 + 17 * std::sin(a)});
        }
    }
    sk.polyline(kGrey, {{110, 82}, {210, 82}});
    sk.polyline(kGrey, {{110, 42}, {210, 42}});
    return sk;
}

// ---- The house ----------------------------------------------------------------

enum class Time { kDawn, kMorning, kNoon, kDusk, kNight };

Sketch house(Time t) {
    Sketch sk;
    const bool night = t == Time::kNight;
    // Ground and a few tufts of grass.
    sk.polyline(night ? kDarkGreen : kGreen, {{0, 40}, {319, 40}});
    for (double x = 10; x < 320; x += 23) {
        sk.stroke(night ? kDarkGreen : kGreen, {x, 40}, {x - 2, 45});
        sk.stroke(night ? kDarkGreen : kGreen, {x + 3, 40}, {x + 4, 46});
    }
    // Walls, roof and chimney with a wisp of smoke.
    sk.rect(night ? kGrey : kWhite, 90, 40, 210, 120);
    sk.polyline(kRed, {{80, 120}, {150, 170}, {220, 120}, {80, 120}});
    sk.polyline(kBrown, {{180, 149}, {180, 168}, {195, 168}, {195, 138}});
    if (t != Time::kNoon) {
        const double drift = static_cast<int>(t) * 4;
        sk.polyline(kGrey, {{188, 172}, {184 + drift, 180}, {192 + drift, 188}, {186 + 2 * drift, 196}});
    }
    // Door with its knob, two windows with crossbars (lit at night).
    sk.rect(kBrown, 140, 40, 160, 80);
    sk.stroke(kYellow, {155, 60}, {156, 60});
    for (double x : {105.0, 170.0}) {
        const uint8_t c = night ? kYellow : kCyan;
        sk.rect(c, x, 85, x + 25, 105);
        sk.stroke(c, {x + 12.5, 85}, {x + 12.5, 105});
        sk.stroke(c, {x, 95}, {x + 25, 95});
    }
    // A tree.
    sk.rect(kBrown, 250, 40, 256, 75);
    sk.circle(kDarkGreen, {253, 96}, 22, 24);

    // The sun on its way across the sky, then the moon and the stars.
    struct Sun {
        Pt at;
        double r;
        uint8_t color;
    };
    const Sun suns[] = {{{24, 52}, 11, kRed}, {{62, 140}, 12, kOrange}, {{120, 178}, 9, kYellow},
                        {{292, 136}, 12, kOrange}};
    if (!night) {
        const Sun& s = suns[static_cast<int>(t)];
        sk.circle(s.color, s.at, s.r, 24);
        if (t != Time::kDawn) {
            for (int k = 0; k < 8; ++k) {
                const double a = k * std::numbers::pi / 4 + 0.2;
                sk.stroke(s.color == kYellow ? kPaleYellow : s.color,
                          {s.at.x + (s.r + 3) * std::cos(a), s.at.y + (s.r + 3) * std::sin(a)},
                          {s.at.x + (s.r + 9) * std::cos(a), s.at.y + (s.r + 9) * std::sin(a)});
            }
        }
        if (t == Time::kMorning || t == Time::kNoon) {
            // A bird or two.
            for (double bx : {220.0, 240.0}) sk.polyline(kSky, {{bx, 160}, {bx + 5, 164}, {bx + 10, 160}, {bx + 15, 164}});
        }
    } else {
        std::vector<Pt> moon;
        for (int i = 0; i <= 16; ++i) {
            const double a = -std::numbers::pi / 2 + std::numbers::pi * i / 16;
            moon.push_back({262 + 14 * std::cos(a), 170 + 14 * std::sin(a)});
        }
        for (int i = 15; i >= 0; --i) {
            const double a = -std::numbers::pi / 2 + std::numbers::pi * i / 16;
            moon.push_back({262 + 7 * std::cos(a), 170 + 14 * std::sin(a)});
        }
        sk.polyline(kPaleYellow, moon);
        const Pt stars[] = {{20, 180}, {48, 150}, {75, 190}, {110, 160}, {210, 185}, {232, 150}, {300, 120}, {30, 110}};
        for (const Pt& s : stars) {
            sk.stroke(kWhite, {s.x - 2, s.y}, {s.x + 2, s.y});
            sk.stroke(kWhite, {s.x, s.y - 2}, {s.x, s.y + 2});
        }
    }
    return sk;
}

// ---- The clock ----------------------------------------------------------------

// The clock at MINUTES past ten o'clock.
Sketch clock(double minutes) {
    Sketch sk;
    const Pt m{160, 100};
    auto at = [&m](double angle, double r) {  // angle clockwise from twelve
        return Pt{m.x + r * std::sin(angle), m.y + r * std::cos(angle)};
    };
    sk.circle(kWhite, m, 88, 48);
    sk.circle(kGrey, m, 82, 48);
    for (int h = 0; h < 12; ++h) {
        const double a = h * std::numbers::pi / 6;
        const bool quarter = h % 3 == 0;
        sk.stroke(quarter ? kYellow : kCyan, at(a, quarter ? 64 : 70), at(a, 78));
    }
    const double minute = minutes * std::numbers::pi / 30;
    const double hour = (10 + minutes / 60) * std::numbers::pi / 6;
    const double side = std::numbers::pi / 2;
    sk.polyline(kMagenta, {at(hour + side, 4), at(hour, 46), at(hour - side, 4)});
    sk.polyline(kRed, {at(minute + side, 3), at(minute, 68), at(minute - side, 3)});
    sk.stroke(kDeepBlue, at(minute + std::numbers::pi, 4), at(minute + std::numbers::pi, 14));
    sk.circle(kWhite, m, 4, 12);
    // Feet under the clock and a bell on top.
    sk.stroke(kBrown, at(std::numbers::pi * 0.8, 88), at(std::numbers::pi * 0.8, 98));
    sk.stroke(kBrown, at(-std::numbers::pi * 0.8, 88), at(-std::numbers::pi * 0.8, 98));
    sk.polyline(kYellow, {at(-0.35, 88), at(-0.25, 96), at(0.25, 96), at(0.35, 88)});
    return sk;
}

// ---- The turning prism ----------------------------------------------------------

// Frame F of a ten-sided prism turning about its upright axis, lit from the
// upper left, as a rendering replay file. Its color map holds 64 shades of a
// hue that warms from frame to frame, so that the frames together have more
// colours than one palette and the converter packs them. Entry 0 is black,
// the background.
std::vector<uint8_t> prism(int f) {
    constexpr int kSides = 10;
    constexpr double kRadius = 72, kHalfHeight = 48, kCenterX = 160, kCenterY = 96, kTilt = 0.42;
    const double turn = f * (2 * std::numbers::pi / kSides) / 6;

    support::RndWriter w;
    support::RndParams p;
    p.shades = 64;
    if (f % 2 == 0) {
        w.long_header("Prism, frame " + std::to_string(f + 1), p);
    } else {
        w.short_header(p);
    }
    w.clear();
    std::vector<std::array<uint8_t, 3>> map;
    for (int i = 0; i < 64; ++i) {
        const double v = i / 63.0;
        map.push_back({static_cast<uint8_t>(std::lround(63 * v)), static_cast<uint8_t>(std::lround((30 + 5 * f) * v)),
                       static_cast<uint8_t>(std::lround((44 - 7 * f) * v))});
    }
    w.color_map(map);

    // Lambert shading of a face with normal (nx, ny, nz), z towards the viewer.
    const double lx = -0.55, ly = 0.6, lz = 0.58;
    auto shade = [&](double nx, double ny, double nz) {
        const double d = std::max(0.0, nx * lx + ny * ly + nz * lz);
        return static_cast<int16_t>(1 + std::lround(62 * (0.18 + 0.82 * d)));
    };
    // File coordinates grow upwards; the view looks down on the prism a little.
    auto at = [&](double a, double y) {
        return support::RndVertex{static_cast<int16_t>(std::lround(kCenterX + kRadius * std::sin(a))),
                                  static_cast<int16_t>(std::lround(kCenterY + y * std::cos(kTilt) - kRadius * std::cos(a) * std::sin(kTilt)))};
    };
    for (int i = 0; i < kSides; ++i) {
        const double a0 = turn + i * 2 * std::numbers::pi / kSides, a1 = a0 + 2 * std::numbers::pi / kSides;
        const double mid = (a0 + a1) / 2;
        const double nz = std::cos(mid) * std::cos(kTilt), ny = -std::cos(mid) * std::sin(kTilt);
        if (nz <= 0) continue;  // facing away
        w.poly(shade(std::sin(mid), ny, nz), {at(a0, -kHalfHeight), at(a1, -kHalfHeight), at(a1, kHalfHeight), at(a0, kHalfHeight)});
    }
    std::vector<support::RndVertex> top;
    for (int i = 0; i < kSides; ++i) top.push_back(at(turn + i * 2 * std::numbers::pi / kSides, kHalfHeight));
    w.poly(shade(0, std::cos(kTilt), std::sin(kTilt)), top);
    return w.bytes;
}

void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    support::write_file(path, bytes);
    std::printf("%s: %zu bytes\n", path.string().c_str(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: make_example <directory>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);

    // The title and the first house: full-frame slides drawn dot for pixel.
    SlideLayout level0;
    level0.level = 0;
    write(dir / "title.sld", slide_of(title(), level0));
    SlideLayout level1;
    level1.level = 1;
    write(dir / "house.sld", slide_of(house(Time::kDawn), level1));

    // The rest of the day, in a library of finer slides, one of them high byte first.
    SlideLayout fine;
    fine.x_dots = 640;
    fine.y_dots = 400;
    fine.ratio_e7 = 12134466;
    SlideLayout fine_msb = fine;
    fine_msb.order = ByteOrder::kMsbFirst;
    write(dir / "house.slb",
          support::build_library({{"MORNING", slide_of(house(Time::kMorning), fine), std::nullopt},
                                  {"NOON", slide_of(house(Time::kNoon), fine_msb), std::nullopt},
                                  {"DUSK", slide_of(house(Time::kDusk), fine), std::nullopt},
                                  {"NIGHT", slide_of(house(Time::kNight), fine_msb), std::nullopt}}));

    // The clock: eight slides of a finer coordinate space still, the word
    // order changing from one to the next; the minute hand goes once round.
    std::vector<support::LibraryEntry> ticks;
    for (int i = 0; i < 8; ++i) {
        SlideLayout s;
        s.x_dots = 1600;
        s.y_dots = 1000;
        s.ratio_e7 = 12134466;
        s.order = i % 2 == 0 ? ByteOrder::kLsbFirst : ByteOrder::kMsbFirst;
        ticks.push_back({"T" + std::to_string(i + 1), slide_of(clock(i * 7.5), s), std::nullopt});
    }
    write(dir / "clock.slb", support::build_library(ticks));

    // The prism: six rendering replay files, a sixth of a side's turn apart.
    for (int f = 0; f < 6; ++f) write(dir / ("prism" + std::to_string(f + 1) + ".rnd"), prism(f));

    std::string list = "title.sld\r\nhouse.sld\r\n";
    for (const char* t : {"morning", "noon", "dusk", "night"}) list += std::string("house(") + t + ").sld\r\n";
    for (int f = 1; f <= 6; ++f) list += "prism" + std::to_string(f) + ".rnd\r\n";
    for (int i = 1; i <= 8; ++i) list += "clock(t" + std::to_string(i) + ").sld\r\n";
    list += "title.sld\r\n";
    write(dir / "show.lst", std::vector<uint8_t>(list.begin(), list.end()));
    return 0;
}

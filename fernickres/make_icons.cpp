// make_icons: draws the suite's icons and writes them as icon files (OUTDIR/ID.ico), each holding the sizes a
// screen of 96, 144 and 192 dpi asks for. The pictures are shapes on a 16 x 16 grid (the icon's size at 96
// dpi), filled with 8 x 8 samples per pixel, so every size is drawn from the shapes rather than scaled from
// another size: the same ids give the same bytes on every build.
//
//   make_icons OUTDIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// A shape: whether a point of the 16 x 16 grid lies inside it.
using Shape = std::function<bool(double x, double y)>;

struct Layer {
    Shape shape;
    std::uint32_t rgb = 0;
    bool erase = false;  // cut out of what lies below (holes, windows)
};

using Picture = std::vector<Layer>;

Shape Circle(double cx, double cy, double r) {
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

Shape Ring(double cx, double cy, double r, double width) {
    return [=](double x, double y) {
        const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
        return d <= r + width / 2 && d >= r - width / 2;
    };
}

Shape Box(double left, double top, double right, double bottom) {
    return [=](double x, double y) { return x >= left && x <= right && y >= top && y <= bottom; };
}

Shape RoundBox(double left, double top, double right, double bottom, double radius) {
    return [=](double x, double y) {
        const double qx = std::max({left + radius - x, 0.0, x - (right - radius)});
        const double qy = std::max({top + radius - y, 0.0, y - (bottom - radius)});
        return x >= left && x <= right && y >= top && y <= bottom && qx * qx + qy * qy <= radius * radius;
    };
}

// A stroke from (x0, y0) to (x1, y1) with round ends.
Shape Line(double x0, double y0, double x1, double y1, double width) {
    return [=](double x, double y) {
        const double dx = x1 - x0, dy = y1 - y0;
        const double length2 = dx * dx + dy * dy;
        const double t = length2 == 0 ? 0 : std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0, 1.0);
        const double ex = x - (x0 + t * dx), ey = y - (y0 + t * dy);
        return ex * ex + ey * ey <= width * width / 4;
    };
}

// A polygon by the even-odd rule.
Shape Polygon(std::vector<std::pair<double, double>> points) {
    return [points = std::move(points)](double x, double y) {
        bool inside = false;
        for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const auto [xi, yi] = points[i];
            const auto [xj, yj] = points[j];
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                inside = !inside;
        }
        return inside;
    };
}

Shape Both(Shape a, Shape b) {
    return [=](double x, double y) { return a(x, y) && b(x, y); };
}

// The picture moved and scaled about the grid's origin: a point (x, y) of the result is (x - dx, y - dy) /
// scale of the original.
Picture Moved(const Picture& picture, double dx, double dy, double scale) {
    Picture moved;
    for (const Layer& layer : picture) {
        Shape shape = layer.shape;
        moved.push_back({[=](double x, double y) { return shape((x - dx) / scale, (y - dy) / scale); },
                         layer.rgb, layer.erase});
    }
    return moved;
}

Picture Joined(Picture below, const Picture& above) {
    below.insert(below.end(), above.begin(), above.end());
    return below;
}

// A lighter copy of the picture behind and to the left of a smaller copy: the "second" number kinds.
Picture Second(const Picture& picture) {
    Picture back = Moved(picture, 0, 0, 0.78);
    for (Layer& layer : back) {
        const auto lighten = [](std::uint32_t c) { return c + (255 - c) * 11 / 20; };
        layer.rgb = lighten(layer.rgb >> 16) << 16 | lighten((layer.rgb >> 8) & 0xFF) << 8 |
                    lighten(layer.rgb & 0xFF);
    }
    return Joined(back, Moved(picture, 3.5, 3.5, 0.78));
}

constexpr std::uint32_t kWhite = 0xFFFFFF;

// The pictures. Colours are 0xRRGGBB.
Picture Play() {
    return {{Polygon({{4.5, 2.5}, {13.5, 8}, {4.5, 13.5}}), 0x2E7D32}};
}
Picture Stop() {
    return {{RoundBox(3.5, 3.5, 12.5, 12.5, 1), 0x37474F}};
}
Picture Record() {
    return {{Circle(8, 8, 5.2), 0xD32F2F}};
}
Picture Delete() {
    return {
        {Box(6, 1.5, 10, 3.5), 0x546E7A},
        {Box(7, 2.3, 9, 3.5), 0, true},
        {Line(2.8, 4.2, 13.2, 4.2, 1.6), 0x546E7A},
        {Polygon({{3.8, 5.6}, {12.2, 5.6}, {11.2, 14.5}, {4.8, 14.5}}), 0x546E7A},
        {Line(6.3, 7.5, 6.5, 12.5, 1.1), 0, true},
        {Line(9.7, 7.5, 9.5, 12.5, 1.1), 0, true},
    };
}

// The voice tag mark: a round badge with the bars of a spoken sound.
Picture TagMark() {
    return {
        {Circle(8, 8, 7.2), 0x1565C0},
        {Line(4.6, 7, 4.6, 9, 1.7), kWhite},
        {Line(8, 4.2, 8, 11.8, 1.7), kWhite},
        {Line(11.4, 6, 11.4, 10, 1.7), kWhite},
    };
}
Picture Home() {
    return {
        {Polygon({{0.8, 8.2}, {8, 1.5}, {15.2, 8.2}}), 0xBF360C},
        {Box(3, 7, 13, 14.5), 0x8D6E63},
        {Box(6.8, 9.5, 9.2, 14.5), 0, true},
    };
}
Picture Mobile() {
    return {
        {RoundBox(4.5, 1, 11.5, 15, 1.5), 0x263238},
        {Box(5.8, 2.8, 10.2, 10.8), 0x81D4FA},
        {Circle(8, 12.9, 1), 0xB0BEC5},
    };
}
Picture Work() {
    return {
        {RoundBox(5.5, 2, 10.5, 6, 1), 0x5D4037}, {Box(7, 3.4, 9, 6), 0, true},
        {RoundBox(1, 5, 15, 14, 1.2), 0x795548},  {Box(1, 8.6, 15, 9.6), 0x4E342E},
        {Box(7, 7.8, 9, 10.4), 0xFFCA28},
    };
}
Picture Car() {
    return {
        {Polygon({{3.5, 8}, {5.2, 3.8}, {10.8, 3.8}, {12.5, 8}}), 0x1976D2},
        {Polygon({{5.1, 7.6}, {6, 5}, {10, 5}, {10.9, 7.6}}), 0xBBDEFB},
        {RoundBox(0.8, 7.4, 15.2, 12.2, 1.5), 0x1976D2},
        {Circle(4.5, 12.3, 2.2), 0x212121},
        {Circle(11.5, 12.3, 2.2), 0x212121},
        {Circle(4.5, 12.3, 0.8), 0xBDBDBD},
        {Circle(11.5, 12.3, 0.8), 0xBDBDBD},
    };
}
Picture Radio() {
    return {
        {Line(4, 6, 11.5, 1.3, 1.2), 0x455A64}, {RoundBox(1.5, 5.5, 14.5, 14.5, 1.5), 0x455A64},
        {Circle(5.8, 10, 2.6), 0xCFD8DC},       {Circle(5.8, 10, 1), 0x455A64},
        {Box(9.5, 7.5, 12.8, 8.5), 0xCFD8DC},   {Box(9.5, 9.5, 12.8, 10.5), 0xCFD8DC},
        {Box(9.5, 11.5, 12.8, 12.5), 0xCFD8DC},
    };
}
Picture Assistant() {
    return {
        {Circle(8, 4.6, 3.2), 0x7B1FA2},
        {Polygon({{1.8, 15}, {2.6, 11}, {5, 9}, {11, 9}, {13.4, 11}, {14.2, 15}}), 0x7B1FA2},
        {Polygon({{7, 9}, {9, 9}, {8.6, 13}, {8, 14}, {7.4, 13}}), kWhite},
    };
}
Picture Company() {
    Picture picture = {{Box(3, 1.5, 13, 15), 0x37474F}};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            const double x = 4.6 + column * 2.8, y = 3 + row * 2.8;
            picture.push_back({Box(x, y, x + 1.5, y + 1.5), 0xFFE082});
        }
    }
    picture.push_back({Box(6.8, 12.4, 9.2, 15), 0, true});
    return picture;
}
Picture Sim() {
    return {
        {Polygon({{2.8, 1}, {9.8, 1}, {13.2, 4.4}, {13.2, 15}, {2.8, 15}}), 0x00897B},
        {RoundBox(4.8, 6.5, 11.2, 12.8, 0.8), 0xFFC107},
        {Box(4.8, 9.3, 11.2, 10), 0xC79100},
        {Box(7.6, 6.5, 8.4, 12.8), 0xC79100},
    };
}
// The microphone of a voice tag, on the rows of the tag list and in the settings program's icon.
Picture Microphone(std::uint32_t rgb) {
    return {
        {Line(8, 3.5, 8, 7.5, 5), rgb},
        {Both(Ring(8, 7.5, 4.6, 1.3), Box(0, 7.5, 16, 16)), rgb},
        {Line(8, 12.2, 8, 14.2, 1.3), rgb},
        {Line(5.4, 14.4, 10.6, 14.4, 1.3), rgb},
    };
}
Picture ProgramIcon() {
    return Joined({{RoundBox(0.5, 0.5, 15.5, 15.5, 3), 0x1565C0}}, Moved(Microphone(kWhite), 1.6, 1.2, 0.8));
}
Picture Add() {
    return {{Line(8, 2.5, 8, 13.5, 2.6), 0x2E7D32}, {Line(2.5, 8, 13.5, 8, 2.6), 0x2E7D32}};
}
// A card tray with an arrow into it (import) or out of it (export).
Picture Tray(bool into) {
    Picture picture = {
        {Line(2, 10, 2, 14, 1.6), 0x455A64},
        {Line(2, 14, 14, 14, 1.6), 0x455A64},
        {Line(14, 10, 14, 14, 1.6), 0x455A64},
        {Line(8, 1.5, 8, 10, 2), 0x1565C0},
    };
    if (into) {
        picture.push_back({Polygon({{4.2, 7.5}, {11.8, 7.5}, {8, 12}}), 0x1565C0});
    } else {
        picture.push_back({Polygon({{4.2, 5}, {11.8, 5}, {8, 0.5}}), 0x1565C0});
    }
    return picture;
}
// Rows of the SIM list: two lines per row (two-line mode shown) or one line per row.
Picture Rows(bool two_lines) {
    Picture picture;
    if (two_lines) {
        for (double y : {2.0, 9.0}) {
            picture.push_back({Box(1.5, y, 14.5, y + 2.2), 0x37474F});
            picture.push_back({Box(1.5, y + 3.2, 10, y + 4.8), 0x90A4AE});
        }
    } else {
        for (double y : {2.0, 5.5, 9.0, 12.5}) {
            picture.push_back({Box(1.5, y, 7.2, y + 2), 0x37474F});
            picture.push_back({Box(8.8, y, 14.5, y + 2), 0x90A4AE});
        }
    }
    return picture;
}

// Straight-alpha pixels, top row first, 0xAARRGGBB.
std::vector<std::uint32_t> Draw(const Picture& picture, int size, bool disabled) {
    constexpr int kSamples = 8;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            // Over every sample, the colour of the topmost layer that covers it (or none).
            double r = 0, g = 0, b = 0;
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = (px + (sx + 0.5) / kSamples) * 16.0 / size;
                    const double y = (py + (sy + 0.5) / kSamples) * 16.0 / size;
                    const Layer* top = nullptr;
                    for (const Layer& layer : picture) {
                        if (layer.shape(x, y))
                            top = layer.erase ? nullptr : &layer;
                    }
                    if (top == nullptr)
                        continue;
                    ++covered;
                    r += top->rgb >> 16;
                    g += (top->rgb >> 8) & 0xFF;
                    b += top->rgb & 0xFF;
                }
            }
            if (covered == 0)
                continue;
            auto channel = [&](double sum) { return static_cast<std::uint32_t>(std::lround(sum / covered)); };
            std::uint32_t cr = channel(r), cg = channel(g), cb = channel(b);
            if (disabled) {
                const std::uint32_t grey = 112 + (cr * 30 + cg * 59 + cb * 11) / 100 * 100 / 255;
                cr = cg = cb = grey;
            }
            const auto alpha = static_cast<std::uint32_t>(covered * 255 / (kSamples * kSamples));
            pixels[static_cast<std::size_t>(py * size + px)] = alpha << 24 | cr << 16 | cg << 8 | cb;
        }
    }
    return pixels;
}

void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// One image of an icon file: a 32-bit DIB with alpha (rows bottom-up) and its transparency mask.
std::vector<std::uint8_t> Dib(const std::vector<std::uint32_t>& pixels, int size) {
    std::vector<std::uint8_t> dib;
    const auto s = static_cast<std::uint32_t>(size);
    const std::uint32_t mask_stride = (s + 31) / 32 * 4;
    Put(dib, 40, 4);
    Put(dib, s, 4);
    Put(dib, 2 * s, 4);
    Put(dib, 1, 2);
    Put(dib, 32, 2);
    Put(dib, 0, 4);
    Put(dib, s * s * 4 + mask_stride * s, 4);
    Put(dib, 0, 4);
    Put(dib, 0, 4);
    Put(dib, 0, 4);
    Put(dib, 0, 4);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x)
            Put(dib, pixels[static_cast<std::size_t>(y * size + x)], 4);
    }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(mask_stride, 0);
        for (int x = 0; x < size; ++x) {
            if ((pixels[static_cast<std::size_t>(y * size + x)] >> 24) == 0)
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        dib.insert(dib.end(), row.begin(), row.end());
    }
    return dib;
}

bool WriteIcon(const std::string& path, const Picture& picture, const std::vector<int>& sizes,
               bool disabled) {
    std::vector<std::vector<std::uint8_t>> images;
    for (int size : sizes)
        images.push_back(Dib(Draw(picture, size, disabled), size));
    std::vector<std::uint8_t> file;
    Put(file, 0, 2);
    Put(file, 1, 2);
    Put(file, static_cast<std::uint32_t>(sizes.size()), 2);
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Put(file, static_cast<std::uint32_t>(sizes[i] % 256), 1);
        Put(file, static_cast<std::uint32_t>(sizes[i] % 256), 1);
        Put(file, 0, 1);
        Put(file, 0, 1);
        Put(file, 1, 2);
        Put(file, 32, 2);
        Put(file, static_cast<std::uint32_t>(images[i].size()), 4);
        Put(file, offset, 4);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& image : images)
        file.insert(file.end(), image.begin(), image.end());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

struct Icon {
    int id;
    Picture picture;
    bool disabled;
    std::vector<int> sizes;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons OUTDIR\n");
        return 2;
    }
    const std::vector<int> small = {16, 24, 32}, large = {32, 48, 64}, program = {16, 32, 48, 64};
    const std::vector<Icon> icons = {
        // The resource module FernickRes.dll: the buttons (normal, disabled), the tag mark, the number kinds.
        {103, Play(), false, small},
        {104, Play(), true, small},
        {105, Stop(), false, small},
        {106, Stop(), true, small},
        {107, Record(), false, small},
        {108, Record(), true, small},
        {109, Delete(), false, small},
        {110, Delete(), true, small},
        {111, TagMark(), false, small},
        {112, Mobile(), false, small},
        {113, Work(), false, small},
        {114, Second(Work()), false, small},
        {115, Home(), false, small},
        {116, Second(Home()), false, small},
        {117, Car(), false, small},
        {118, Radio(), false, small},
        {119, Assistant(), false, small},
        {120, Company(), false, small},
        {121, Sim(), false, small},
        // The settings program: its own icon, the tag rows' picture and its buttons.
        {101, ProgramIcon(), false, program},
        {146, Microphone(0x1565C0), false, large},
        {147, Add(), false, small},
        {148, Add(), true, small},
        {149, Tray(true), false, small},
        {150, Tray(true), true, small},
        {151, Tray(false), false, small},
        {152, Tray(false), true, small},
        {153, Rows(true), false, small},
        {154, Rows(true), true, small},
        {155, Rows(false), false, small},
        {156, Rows(false), true, small},
    };
    for (const Icon& icon : icons) {
        const std::string path = std::string(argv[1]) + "/" + std::to_string(icon.id) + ".ico";
        if (!WriteIcon(path, icon.picture, icon.sizes, icon.disabled)) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

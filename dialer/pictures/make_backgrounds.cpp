// make_backgrounds: draws the dialer's four background pictures and writes them as JPEG files into the
// folder it is given: portrait_light.jpg and portrait_dark.jpg (240 x 268), landscape_light.jpg and
// landscape_dark.jpg (320 x 188). Each is a calm vertical gradient with a round "voice" mark and three soft
// rings around it in the upper part; the lower part, where the prompt is written in white, stays dark
// enough to read. Pure arithmetic, no randomness: the same build writes the same pictures.
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace vsd::dialer {
namespace {

struct Colour {
    double r, g, b;
};

struct Look {
    Colour top, bottom, mark, ring;
};

constexpr Look kLight{{122, 176, 226}, {28, 70, 128}, {250, 252, 255}, {236, 244, 252}};
constexpr Look kDark{{34, 44, 64}, {4, 6, 12}, {120, 190, 200}, {90, 150, 165}};

Colour Mix(const Colour& a, const Colour& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// How much of a pixel a disc or ring edge covers, from the distance to the edge (one pixel of smoothing).
double Coverage(double inside_by) {
    return std::clamp(inside_by + 0.5, 0.0, 1.0);
}

std::vector<unsigned char> Draw(int width, int height, const Look& look) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    const double cx = width / 2.0, cy = height * 0.34;
    const double radius = std::min(width, height) * 0.11;
    const double ring_radii[] = {radius * 1.7, radius * 2.4, radius * 3.1};
    const double ring_alpha[] = {0.45, 0.28, 0.15};
    for (int y = 0; y < height; ++y) {
        const double t = static_cast<double>(y) / (height - 1);
        const Colour row = Mix(look.top, look.bottom, t * t * (3 - 2 * t));
        for (int x = 0; x < width; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            Colour c = row;
            for (int i = 0; i < 3; ++i) {
                const double a = ring_alpha[i] * Coverage(1.2 - std::abs(d - ring_radii[i]));
                c = Mix(c, look.ring, a);
            }
            c = Mix(c, look.mark, 0.9 * Coverage(radius - d));
            unsigned char* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 3];
            p[0] = static_cast<unsigned char>(std::lround(c.r));
            p[1] = static_cast<unsigned char>(std::lround(c.g));
            p[2] = static_cast<unsigned char>(std::lround(c.b));
        }
    }
    return rgb;
}

bool Write(const std::string& file, int width, int height, const Look& look) {
    const std::vector<unsigned char> rgb = Draw(width, height, look);
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const bool ok =
        compressor != nullptr && tjCompress2(compressor, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size,
                                             TJSAMP_444, 92, TJFLAG_ACCURATEDCT) == 0;
    bool written = false;
    if (ok) {
        if (FILE* out = std::fopen(file.c_str(), "wb"); out != nullptr) {
            written = std::fwrite(jpeg, 1, size, out) == size;
            written = std::fclose(out) == 0 && written;
        }
    }
    if (!written)
        std::fprintf(stderr, "make_backgrounds: cannot write %s\n", file.c_str());
    tjFree(jpeg);
    if (compressor != nullptr)
        tjDestroy(compressor);
    return written;
}

}  // namespace
}  // namespace vsd::dialer

using namespace vsd::dialer;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_backgrounds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = Write(folder + "/portrait_light.jpg", 240, 268, kLight) &&
                    Write(folder + "/portrait_dark.jpg", 240, 268, kDark) &&
                    Write(folder + "/landscape_light.jpg", 320, 188, kLight) &&
                    Write(folder + "/landscape_dark.jpg", 320, 188, kDark);
    return ok ? 0 : 1;
}

#include "engine/duplicates/ImageHash.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

namespace kestrane {

namespace {

constexpr int side = ImageHash::side;
using Square = std::array<float, side * side>;

// Weights of the source pixels that make up each of `side` target pixels: every target pixel is
// the mean of the source interval it covers, partly covered pixels counting by the covered part
// (area averaging). Fixed here because the fingerprint must not follow a library's default.
struct Span {
    int first = 0;
    std::vector<double> weights;
};

std::vector<Span> areaSpans(int source) {
    std::vector<Span> spans(side);
    const double step = static_cast<double>(source) / side;
    for (int t = 0; t < side; ++t) {
        const double from = t * step;
        const double to = (t + 1) * step;
        Span& span = spans[static_cast<std::size_t>(t)];
        span.first = static_cast<int>(std::floor(from));
        const int last = std::min(source - 1, static_cast<int>(std::ceil(to)) - 1);
        for (int s = span.first; s <= last; ++s) {
            const double covered = std::min<double>(to, s + 1) - std::max<double>(from, s);
            span.weights.push_back(covered / step);
        }
    }
    return spans;
}

// The plane resized to 32 × 32 (aspect ratio not kept): first along rows, then along columns, in
// double precision, narrowed once at the end.
Square scaled(const std::vector<float>& plane, int width, int height) {
    const auto across = areaSpans(width);
    const auto down = areaSpans(height);
    std::vector<double> rows(static_cast<std::size_t>(height) * side);
    for (int y = 0; y < height; ++y)
        for (int t = 0; t < side; ++t) {
            const Span& span = across[static_cast<std::size_t>(t)];
            double sum = 0;
            for (std::size_t k = 0; k < span.weights.size(); ++k)
                sum += span.weights[k] * plane[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                               static_cast<std::size_t>(span.first) + k];
            rows[static_cast<std::size_t>(y) * side + static_cast<std::size_t>(t)] = sum;
        }
    Square out{};
    for (int t = 0; t < side; ++t) {
        const Span& span = down[static_cast<std::size_t>(t)];
        for (int x = 0; x < side; ++x) {
            double sum = 0;
            for (std::size_t k = 0; k < span.weights.size(); ++k)
                sum += span.weights[k] *
                       rows[(static_cast<std::size_t>(span.first) + k) * side + static_cast<std::size_t>(x)];
            out[static_cast<std::size_t>(t) * side + static_cast<std::size_t>(x)] = static_cast<float>(sum);
        }
    }
    return out;
}

// A quarter turn counterclockwise: the top-right corner becomes the top-left one.
Square turned(const Square& in) {
    Square out{};
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            out[static_cast<std::size_t>(r * side + c)] =
                in[static_cast<std::size_t>(c * side + (side - 1 - r))];
    return out;
}

// Single-precision product of two 32 × 32 matrices, each sum taken in index order.
Square product(const Square& left, const Square& right) {
    Square out{};
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            float sum = 0;
            for (int k = 0; k < side; ++k)
                sum += left[static_cast<std::size_t>(i * side + k)] *
                       right[static_cast<std::size_t>(k * side + j)];
            out[static_cast<std::size_t>(i * side + j)] = sum;
        }
    return out;
}

} // namespace

int PhotoHash::distance(const PhotoHash& other) const {
    return std::popcount(a ^ other.a) + std::popcount(b ^ other.b) + std::popcount(c ^ other.c) +
           std::popcount(d ^ other.d);
}

const std::array<float, 256>& ImageHash::table() {
    static const std::array<float, 256> values = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[static_cast<std::size_t>(i)] = static_cast<float>(i / 255.0);
        return t;
    }();
    return values;
}

const std::array<float, ImageHash::side * ImageHash::side>& ImageHash::dct() {
    static const Square basis = [] {
        Square d{};
        for (int u = 0; u < side; ++u)
            for (int x = 0; x < side; ++x)
                d[static_cast<std::size_t>(u * side + x)] =
                    u == 0 ? static_cast<float>(std::sqrt(1.0 / side))
                           : static_cast<float>(0.25 * std::cos(u * (2 * x + 1) * std::numbers::pi / 64));
        return d;
    }();
    return basis;
}

const std::array<float, ImageHash::side * ImageHash::side>& ImageHash::dctTransposed() {
    static const Square transposed = [] {
        const Square& d = dct();
        Square t{};
        for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c)
                t[static_cast<std::size_t>(c * side + r)] = d[static_cast<std::size_t>(r * side + c)];
        return t;
    }();
    return transposed;
}

std::optional<DecodedImage> ImageHash::thumbnail(std::span<const std::uint8_t> bytes) {
    return ImageDecoder::thumbnail(bytes, thumbnailSide);
}

std::optional<std::array<std::uint64_t, 4>> ImageHash::hash(const DecodedImage& image) {
    const int w = image.width;
    const int h = image.height;
    if (std::max(w, h) < 128 || std::min(w, h) < 32) return std::nullopt;
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    if (image.rgba.size() != count * 4) return std::nullopt;

    // Luma: (54 R + 183 G + 18 B) / 256, the remainder dropped. Alpha takes no part.
    std::vector<std::uint8_t> luma(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = image.rgba.data() + i * 4;
        luma[i] = static_cast<std::uint8_t>(
            (lumaWeights[0] * p[3] + lumaWeights[1] * p[0] + lumaWeights[2] * p[1] + lumaWeights[3] * p[2]) /
            256);
    }

    // Edges: each kernel as laid out (first row over the row above), pixels outside counting as 0,
    // the sum divided by 8 (truncated toward zero) and clamped to 0 … 255, so only brightness that
    // rises to the right (gx) or downward (gy) registers. Then the magnitude, truncated, at most
    // 255, and through the table to 0 … 1.
    const auto at = [&](int x, int y) -> int {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        return luma[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
    };
    const auto respond = [&](const Kernel& kernel, int x, int y) {
        int sum = 0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                sum += kernel[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] *
                       at(x + c - 1, y + r - 1);
        return std::clamp(sum / 8, 0, 255);
    };
    const auto& lookup = table();
    std::vector<float> edges(count);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int gx = respond(kernel2, x, y);
            const int gy = respond(kernel1, x, y);
            const int magnitude =
                std::min(255, static_cast<int>(std::sqrt(static_cast<double>(gx * gx + gy * gy))));
            edges[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
                lookup[static_cast<std::size_t>(magnitude)];
        }

    // Each further word turns the previous square, not the original one.
    Square current = scaled(edges, w, h);
    std::array<std::uint64_t, 4> words{};
    words[0] = blockHash(current);
    for (std::size_t turn = 1; turn < 4; ++turn) {
        current = turned(current);
        words[turn] = blockHash(current);
    }
    return words;
}

std::uint64_t ImageHash::blockHash(std::span<const float, side * side> image) {
    Square p{};
    std::copy(image.begin(), image.end(), p.begin());
    // C = D × P × Dᵀ: rows are vertical frequencies, columns horizontal ones.
    const Square coefficients = product(product(dct(), p), dctTransposed());
    std::array<float, 64> block{};
    float sum = 0;
    for (int k = 0; k < 64; ++k) {
        block[static_cast<std::size_t>(k)] = coefficients[static_cast<std::size_t>((k / 8) * side + k % 8)];
        sum += block[static_cast<std::size_t>(k)];
    }
    const float mean = sum * 0.015625f;
    std::uint64_t word = 0;
    for (int k = 0; k < 64; ++k)
        if (block[static_cast<std::size_t>(k)] >= mean) word |= std::uint64_t{1} << k; // NaN compares false
    return word;
}

} // namespace kestrane

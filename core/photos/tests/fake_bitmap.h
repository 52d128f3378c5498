#pragma once

// The fake camera libraries write their frames as small 24-bit bitmaps, as the real ones do.

#include <cstdint>
#include <cstdio>
#include <vector>

namespace lumora::fakes {

// A width x height bitmap of one colour; false when the file cannot be written.
inline bool writeBitmap(const char *path, int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const int stride = (width * 3 + 3) / 4 * 4;
    const std::uint32_t imageSize = std::uint32_t(stride * height);
    const std::uint32_t fileSize = 54 + imageSize;
    std::vector<std::uint8_t> data(fileSize, 0);
    auto put16 = [&](int at, std::uint16_t v) {
        data[at] = std::uint8_t(v);
        data[at + 1] = std::uint8_t(v >> 8);
    };
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + i] = std::uint8_t(v >> (8 * i));
    };
    data[0] = 'B';
    data[1] = 'M';
    put32(2, fileSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(width));
    put32(22, std::uint32_t(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, imageSize);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t *p = &data[54 + y * stride + x * 3];
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    std::FILE *f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace lumora::fakes

// Pictures compared for a game's CI: the last frame's screenshot against an
// approved BMP file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A picture read from an uncompressed BMP file of 24 or 32 bits a pixel: red,
// green and blue of each pixel, rows from the top.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
};

// Reads `path`; false with `error` saying why when it is no such BMP file.
bool readPicture(const std::string& path, Picture& picture, std::string& error);
// Writes a 24-bit BMP file; false with `error` when it cannot be written.
bool writePicture(const std::string& path, const Picture& picture, std::string& error);

struct PictureDifference {
    bool same_size = true;
    int64_t pixels = 0;  // pixels with a channel that differs by more than the tolerance
    int32_t largest = 0; // the largest difference of a channel, over every pixel
    Picture picture;     // each differing pixel in red, the others as a dark grey of the expected one
};

// Compares `actual` with `expected`, a channel differing by `tolerance` or
// less counting as equal.
PictureDifference comparePictures(const Picture& actual, const Picture& expected, int32_t tolerance);

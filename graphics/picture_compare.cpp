/*
 * Loads and saves BMP files and compares two pictures pixel by pixel. In memory a picture is
 * tightly packed red, green, blue with the top row first; the reader and the writer convert
 * between that and the file's padded rows of blue, green, red. comparePictures produces a marked
 * picture in the same form, which writePicture can save.
 */
#include "graphics/picture_compare.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// Reads from the highest byte down, so 80 02 (hex) gives 0x0280 = 640. The caller must make sure
// that `at + bytes` lies within the data.
uint32_t little(const std::vector<uint8_t>& data, std::size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | data[at + static_cast<std::size_t>(i)];
    return value;
}

void putLittle(std::vector<uint8_t>& data, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        data.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

// The picture is left untouched on failure, since it is filled only after all checks have passed.
bool readPicture(const std::string& path, Picture& picture, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 54 bytes are the 14-byte file header and the 40-byte info header, so the fixed-offset reads
    // below stay inside the data.
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') {
        error = path + " is not a BMP file";
        return false;
    }
    const uint32_t offset = little(data, 10, 4);
    const auto width = static_cast<int32_t>(little(data, 18, 4));
    // A negative height means the rows are stored top-down. INT32_MIN is refused before std::abs
    // is reached, as it has no positive counterpart.
    const auto raw_height = static_cast<int32_t>(little(data, 22, 4));
    const uint32_t bits = little(data, 28, 2);
    const uint32_t compression = little(data, 30, 4);
    // BI_BITFIELDS (3) with the usual masks is how 32-bit files often say
    // their layout.
    if ((bits != 24 && bits != 32) || (compression != 0 && compression != 3) || width <= 0 ||
        raw_height == 0 || raw_height == INT32_MIN || width > 65536 || std::abs(raw_height) > 65536) {
        error = path + " is not an uncompressed BMP of 24 or 32 bits a pixel";
        return false;
    }
    const int32_t height = std::abs(raw_height);
    // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits take 9 bytes, so the stride
    // is 12.
    const std::size_t stride = (static_cast<std::size_t>(width) * bits / 8 + 3) & ~std::size_t{3};
    // Testing the offset first keeps the subtraction from wrapping. With offset 54, stride 12 and
    // height 2, a 77-byte file leaves 23 bytes, one whole row, and is refused.
    if (offset > data.size() || (data.size() - offset) / stride < static_cast<std::size_t>(height)) {
        error = path + " is cut short";
        return false;
    }
    picture.width = width;
    picture.height = height;
    picture.rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    for (int32_t y = 0; y < height; ++y) {
        // A positive height stores the bottom row first: of 480 rows, picture row 0 is file row
        // 479.
        const std::size_t row = static_cast<std::size_t>(raw_height > 0 ? height - 1 - y : y);
        for (int32_t x = 0; x < width; ++x) {
            const std::size_t at = offset + row * stride + static_cast<std::size_t>(x) * bits / 8;
            uint8_t* pixel = &picture.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                           static_cast<std::size_t>(x)) *
                                          3];
            // The file holds blue, green, red; the fourth byte of a 32-bit pixel is not read.
            pixel[0] = data[at + 2];
            pixel[1] = data[at + 1];
            pixel[2] = data[at];
        }
    }
    return true;
}

// Writes 24 bits a pixel and expects `rgb` to hold width * height * 3 bytes. A 3 by 2 picture has
// a stride of 12 and makes a file of 54 + 24 = 78 bytes.
bool writePicture(const std::string& path, const Picture& picture, std::string& error) {
    const std::size_t stride = (static_cast<std::size_t>(picture.width) * 3 + 3) & ~std::size_t{3};
    const std::size_t size = stride * static_cast<std::size_t>(picture.height);
    std::vector<uint8_t> data = {'B', 'M'};
    // The fields from here to the pixel loop are the two headers in file order; their sizes must
    // keep adding up to the 54 written as the pixel offset.
    putLittle(data, static_cast<uint32_t>(54 + size), 4);
    putLittle(data, 0, 4);
    putLittle(data, 54, 4);
    putLittle(data, 40, 4);
    putLittle(data, static_cast<uint32_t>(picture.width), 4);
    putLittle(data, static_cast<uint32_t>(picture.height), 4); // bottom-up
    putLittle(data, 1, 2);
    putLittle(data, 24, 2);
    putLittle(data, 0, 4);
    putLittle(data, static_cast<uint32_t>(size), 4);
    putLittle(data, 2835, 4);
    putLittle(data, 2835, 4);
    putLittle(data, 0, 4);
    putLittle(data, 0, 4);
    for (int32_t y = picture.height - 1; y >= 0; --y) {
        const std::size_t start = data.size();
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint8_t* pixel =
                &picture.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                              static_cast<std::size_t>(x)) *
                             3];
            data.push_back(pixel[2]);
            data.push_back(pixel[1]);
            data.push_back(pixel[0]);
        }
        // Fills the row with zeros up to the stride.
        data.resize(start + stride, 0);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // A file that could not be opened ends up here too, because its stream is already in a failed
    // state.
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// A pixel's difference is that of its worst channel, not a sum: (10, 20, 30) against (12, 20, 25)
// gives 5, which passes at tolerance 5 and counts at 4. Pictures of different sizes are not
// compared at all.
PictureDifference comparePictures(const Picture& actual, const Picture& expected, int32_t tolerance) {
    PictureDifference difference;
    if (actual.width != expected.width || actual.height != expected.height) {
        difference.same_size = false;
        return difference;
    }
    difference.picture = expected;
    for (std::size_t i = 0; i < actual.rgb.size(); i += 3) {
        int32_t largest = 0;
        for (std::size_t c = 0; c < 3; ++c)
            largest = std::max(largest, std::abs(int32_t{actual.rgb[i + c]} - int32_t{expected.rgb[i + c]}));
        // Includes differences within the tolerance, so `largest` can be above zero while `pixels`
        // is 0.
        difference.largest = std::max(difference.largest, largest);
        uint8_t* pixel = &difference.picture.rgb[i];
        if (largest > tolerance) {
            ++difference.pixels;
            pixel[0] = 255;
            pixel[1] = 0;
            pixel[2] = 0;
        } else {
            // Matching pixels are dimmed to a quarter, 200 becoming 50, so that the red ones stand
            // out.
            for (std::size_t c = 0; c < 3; ++c)
                pixel[c] = static_cast<uint8_t>(pixel[c] / 4);
        }
    }
    return difference;
}

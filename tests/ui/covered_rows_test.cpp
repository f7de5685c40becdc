#include "ui/covered_rows.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <utility>
#include <vector>

using driftwell::ui::PitchGlyphBlitter;
using driftwell::ui::rampedRows;
using driftwell::ui::TiledRows;
using driftwell::ui::tiledRowsFor;

namespace {

constexpr QRgb kFill = 0xff202428;
constexpr QRgb kInk = 0xffe0c000; // a neighbour's ink

std::array<QRgb, 256> rampOf() {
    std::array<QRgb, 256> ramp{};
    for (std::uint32_t c = 0; c < 256; ++c) {
        ramp[c] = 0xff000000u | (c << 16) | ((255 - c) << 8) | (c ^ 0x5a);
    }
    return ramp;
}

std::vector<QRgb> tileOf(const std::vector<std::uint8_t>& coverage,
                         const std::array<QRgb, 256>& ramp) {
    std::vector<QRgb> tile;
    for (const std::uint8_t a : coverage) {
        tile.push_back(a == 0 ? 0 : ramp[a]);
    }
    return tile;
}

} // namespace

// On a box small enough to read: clean covered pixels take the ramp's value, covered ones over
// ink are kept and listed, uncovered ones and those past the box's columns are not touched.
TEST(CoveredRows, MakesCleanCoveredPixelsAndListsInkedOnes) {
    const std::array<QRgb, 256> ramp = rampOf();
    // Two rows of 18 (past one step of 16 and two of 8), stride 20.
    std::vector<QRgb> start(40, kFill);
    std::vector<std::uint8_t> coverage(36, 0);
    coverage[0] = 255; // clean: the ramp
    coverage[3] = 7;   // over ink: kept, listed
    start[3] = kInk;
    start[5] = kInk;    // not covered: kept, not listed
    coverage[17] = 128; // the row's last pixel
    coverage[18] = 200; // the second row's first two: a row read too far would write them at
    coverage[19] = 200; // the first row's columns 18 and 19
    coverage[18 + 9] = 1;
    start[20 + 16] = kInk; // second row, over ink
    coverage[18 + 16] = 90;
    const std::vector<QRgb> tile = tileOf(coverage, ramp);

    const auto check = [&](const std::vector<QRgb>& image,
                           const std::vector<std::pair<int, int>>& others) {
        EXPECT_EQ(image[0], ramp[255]);
        EXPECT_EQ(image[1], kFill);
        EXPECT_EQ(image[3], kInk);
        EXPECT_EQ(image[5], kInk);
        EXPECT_EQ(image[17], ramp[128]);
        EXPECT_EQ(image[18], kFill);
        EXPECT_EQ(image[19], kFill);
        EXPECT_EQ(image[20], ramp[200]);
        EXPECT_EQ(image[21], ramp[200]);
        EXPECT_EQ(image[20 + 9], ramp[1]);
        EXPECT_EQ(image[20 + 16], kInk);
        EXPECT_EQ(image[20 + 17], kFill);
        const std::vector<std::pair<int, int>> expected{{103, 50}, {116, 51}};
        EXPECT_EQ(others, expected);
    };
    {
        SCOPED_TRACE("from the ramp");
        std::vector<QRgb> image = start;
        std::vector<std::pair<int, int>> others;
        rampedRows(image.data(), 20, coverage.data(), 18, 18, 2, ramp.data(), kFill, 100, 50,
                   others);
        check(image, others);
    }
    for (const PitchGlyphBlitter::Rows rows : PitchGlyphBlitter::rowsThisProcessorHas()) {
        SCOPED_TRACE(testing::Message() << "tiled, form " << static_cast<int>(rows));
        std::vector<QRgb> image = start;
        std::vector<std::pair<int, int>> others;
        tiledRowsFor(rows)(image.data(), 20, tile.data(), 18, 18, 2, kFill, 100, 50, others);
        check(image, others);
    }
}

// Every tiled form this processor has makes what the ramp makes from the coverage, for boxes of
// every width to past two steps of 16 (each step's tails), whole and cut short.
TEST(CoveredRows, TiledFormsMakeWhatTheRampMakes) {
    const std::array<QRgb, 256> ramp = rampOf();
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int width = 1; width <= 40; ++width) {
        constexpr int kRows = 9;
        const qsizetype stride = width + 7;
        std::vector<std::uint8_t> coverage(static_cast<std::size_t>(width * kRows));
        for (auto& a : coverage) {
            a = static_cast<std::uint8_t>(byte(random) < 128 ? 0 : byte(random));
        }
        std::vector<QRgb> start(static_cast<std::size_t>(stride * kRows), kFill);
        for (auto& p : start) {
            if (byte(random) < 40) {
                p = byte(random) < 128 ? kInk : 0xff000000u | static_cast<QRgb>(byte(random));
            }
        }
        const std::vector<QRgb> tile = tileOf(coverage, ramp);
        for (const int count : {width, width / 2}) {
            std::vector<QRgb> expected = start;
            std::vector<std::pair<int, int>> expectedOthers;
            rampedRows(expected.data(), stride, coverage.data(), width, count, kRows, ramp.data(),
                       kFill, 3, 4, expectedOthers);
            for (const PitchGlyphBlitter::Rows rows : PitchGlyphBlitter::rowsThisProcessorHas()) {
                SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(rows) << " width "
                                                << width << " count " << count);
                std::vector<QRgb> image = start;
                std::vector<std::pair<int, int>> others;
                tiledRowsFor(rows)(image.data(), stride, tile.data(), width, count, kRows, kFill, 3,
                                   4, others);
                EXPECT_EQ(image, expected);
                EXPECT_EQ(others, expectedOthers);
            }
        }
    }
}

// The finished pixels made from the ramp's planes are those of a tile: every coverage, for
// every count to past two steps of 64 (each step's tail, nothing written past the count).
TEST(CoveredRows, FinishedPixelsFromThePlanesAreTheTilesPixels) {
    const driftwell::ui::FinishedPixels finished = driftwell::ui::finishedPixelsOfThisProcessor();
    if (!finished) {
        GTEST_SKIP() << "this processor has no byte permutes";
    }
    const std::array<QRgb, 256> ramp = rampOf();
    const driftwell::ui::RampPlanes planes = driftwell::ui::rampPlanesOf(ramp.data());
    std::vector<std::uint8_t> coverage(256 + 140);
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        coverage[i] = static_cast<std::uint8_t>(i * 37 + i / 256); // each value, in no order
    }
    for (std::size_t count = 0; count <= coverage.size(); ++count) {
        SCOPED_TRACE(count);
        const std::vector<std::uint8_t> some(coverage.begin(),
                                             coverage.begin() + static_cast<std::ptrdiff_t>(count));
        std::vector<QRgb> made(count + 17, 0x12345678u);
        finished(some.data(), count, planes, made.data());
        std::vector<QRgb> expected = tileOf(some, ramp);
        expected.resize(count + 17, 0x12345678u);
        ASSERT_EQ(made, expected);
    }
}

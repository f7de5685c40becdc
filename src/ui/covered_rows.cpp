/*
 * Draws a glyph's covered pixels over a cell background, row by row. A covered pixel that still
 * equals the fill is replaced at once; one that holds other ink is left alone and appended to a
 * list for the caller to blend. The finished pixels come either straight from a ramp indexed by
 * coverage or from a tile prepared beforehand, in which 0 means not covered. The tile loops exist
 * in portable, AVX2 and AVX-512 forms that must give the same image and the same list order, and
 * the selectors at the end check the processor before handing out a vector form.
 */
#include "ui/covered_rows.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DRIFTWELL_HAS_TILED_ROWS 1
#endif

namespace driftwell::ui {

// Appends to others without clearing it, so one list can gather several glyphs. Clean means equal
// to fill in all 32 bits, alpha included. A pixel with coverage 0 is neither changed nor listed,
// whatever it holds.
void rampedRows(QRgb* pixels, qsizetype stride, const std::uint8_t* coverage, int coverageWidth,
                int count, int rows, const QRgb* ramp, QRgb fill, int column, int row,
                std::vector<std::pair<int, int>>& others) {
    for (int y = 0; y < rows; ++y, pixels += stride, coverage += coverageWidth) {
        for (int k = 0; k < count; ++k) {
            const std::uint8_t a = coverage[k];
            const QRgb kept = pixels[k];
            const bool clean = kept == fill;
            // Without a branch for the background: most pixels of a box are not covered, at
            // random.
            pixels[k] = a != 0 && clean ? ramp[a] : kept;
            if (a != 0 && !clean) {
                others.emplace_back(column + k, row + y);
            }
        }
    }
}

namespace {

// Handles the pixels from..to-1 of one row. The indexes count from the row's start, not from from,
// so a vector loop can hand over its remainder and the listed columns stay right.
inline void tiledPixels(QRgb* pixels, const QRgb* tile, int from, int to, QRgb fill, int column,
                        int row, std::vector<std::pair<int, int>>& others) {
    for (int k = from; k < to; ++k) {
        const QRgb t = tile[k];
        const QRgb kept = pixels[k];
        const bool clean = kept == fill;
        pixels[k] = t != 0 && clean ? t : kept;
        if (t != 0 && !clean) {
            others.emplace_back(column + k, row);
        }
    }
}

void tiledRowsPortable(QRgb* pixels, qsizetype stride, const QRgb* tile, int tileWidth, int count,
                       int rows, QRgb fill, int column, int row,
                       std::vector<std::pair<int, int>>& others) {
    for (int y = 0; y < rows; ++y, pixels += stride, tile += tileWidth) {
        tiledPixels(pixels, tile, 0, count, fill, column, row + y, others);
    }
}

#if defined(DRIFTWELL_HAS_TILED_ROWS)
// The target attribute lets this one function use AVX2 whatever the rest of the build targets, so
// it may run only after a processor check, as in tiledRowsFor.
__attribute__((target("avx2"))) void tiledRowsAvx2(QRgb* pixels, qsizetype stride, const QRgb* tile,
                                                   int tileWidth, int count, int rows, QRgb fill,
                                                   int column, int row,
                                                   std::vector<std::pair<int, int>>& others) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i background = _mm256_set1_epi32(static_cast<int>(fill));
    for (int y = 0; y < rows; ++y, pixels += stride, tile += tileWidth) {
        int k = 0;
        // Only whole groups of eight that fit in the row are loaded, so nothing past count is read
        // or written. With count 11 one group is done here and k stops at 8.
        for (; k + 8 <= count; k += 8) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tile + k));
            auto* at = reinterpret_cast<__m256i*>(pixels + k);
            const __m256i p = _mm256_loadu_si256(at);
            const __m256i none = _mm256_cmpeq_epi32(t, zero);
            const __m256i clean = _mm256_cmpeq_epi32(p, background);
            // Covered and clean: the tile's pixel; else the image's.
            const __m256i made = _mm256_blendv_epi8(p, t, _mm256_andnot_si256(none, clean));
            // All eight pixels are written back, the unchanged ones with the value just loaded.
            _mm256_storeu_si256(at, made);
            auto inked = static_cast<unsigned>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(none, clean))));
            // The mask has a bit for each pixel that needs no listing, so its inverse marks
            // covered pixels over other ink. If it is 0x0F, inked becomes 0xF0 and columns 4 to 7
            // follow, lowest bit first, which keeps the list left to right.
            for (inked = ~inked & 0xFFu; inked != 0; inked &= inked - 1) {
                others.emplace_back(column + k + __builtin_ctz(inked), row + y);
            }
        }
        // The last 0 to 7 pixels come after the groups, so the row's list order holds.
        tiledPixels(pixels, tile, k, count, fill, column, row + y, others);
    }
}

__attribute__((target("avx512f"))) void tiledRowsAvx512(QRgb* pixels, qsizetype stride,
                                                        const QRgb* tile, int tileWidth, int count,
                                                        int rows, QRgb fill, int column, int row,
                                                        std::vector<std::pair<int, int>>& others) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i background = _mm512_set1_epi32(static_cast<int>(fill));
    if (count <= 16) {
        // A glyph's rows, most of them: one register each, the same lanes for all, and no
        // branch but for pixels over other ink.
        const auto lanes = static_cast<__mmask16>(count == 16 ? 0xFFFFu : (1u << count) - 1);
        for (int y = 0; y < rows; ++y, pixels += stride, tile += tileWidth) {
            const __m512i t = _mm512_maskz_loadu_epi32(lanes, tile);
            const __mmask16 covered = _mm512_mask_cmpneq_epi32_mask(lanes, t, zero);
            // Uncovered lanes are not read and become 0; the compare below is masked by covered
            // too, so they can't pass as clean even if fill is 0.
            const __m512i p = _mm512_maskz_loadu_epi32(covered, pixels);
            const __mmask16 clean = _mm512_mask_cmpeq_epi32_mask(covered, p, background);
            // Writes just the covered, clean pixels; the others are not stored to at all.
            _mm512_mask_storeu_epi32(pixels, clean, t);
            for (unsigned inked = covered & ~clean & 0xFFFFu; inked != 0; inked &= inked - 1) {
                others.emplace_back(column + __builtin_ctz(inked), row + y);
            }
        }
        return;
    }
    for (int y = 0; y < rows; ++y, pixels += stride, tile += tileWidth) {
        for (int k = 0; k < count; k += 16) {
            // Never a pixel past the row's.
            const auto lanes =
                static_cast<__mmask16>(count - k >= 16 ? 0xFFFFu : (1u << (count - k)) - 1);
            const __m512i t = _mm512_maskz_loadu_epi32(lanes, tile + k);
            const __mmask16 covered = _mm512_mask_cmpneq_epi32_mask(lanes, t, zero);
            // In a wide row, 16 pixels without coverage are passed over before the image is read.
            if (covered == 0) {
                continue;
            }
            const __m512i p = _mm512_maskz_loadu_epi32(covered, pixels + k);
            const __mmask16 clean = _mm512_mask_cmpeq_epi32_mask(covered, p, background);
            _mm512_mask_storeu_epi32(pixels + k, clean, t);
            for (unsigned inked = covered & ~clean & 0xFFFFu; inked != 0; inked &= inked - 1) {
                others.emplace_back(column + k + __builtin_ctz(inked), row + y);
            }
        }
    }
}

// 64 coverages at a time: each byte of their pixels looked up in its plane by two permutes of
// 128 entries (the coverage's top bit picks one), then the four bytes of each pixel put
// together in order.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
finishedPixelsVbmi(const std::uint8_t* coverage, std::size_t count, const RampPlanes& planes,
                   QRgb* out) {
    // table[b][q] holds byte b of the ramp's pixels for coverages 64q to 64q + 63.
    __m512i table[4][4];
    for (int b = 0; b < 4; ++b) {
        for (int q = 0; q < 4; ++q) {
            table[b][q] = _mm512_loadu_si512(planes.data() + 256 * b + 64 * q);
        }
    }
    for (std::size_t i = 0; i < count; i += 64) {
        const std::size_t left = count - i;
        // A shift by 64 would be undefined, hence the separate case for a full block; 10 left
        // gives 0x3FF.
        const __mmask64 lanes = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        const __m512i index = _mm512_maskz_loadu_epi8(lanes, coverage + i);
        const __mmask64 high = _mm512_movepi8_mask(index);
        __m512i byte[4];
        for (int b = 0; b < 4; ++b) {
            // The permute uses the low seven bits of each index. Coverage 200 has 72 there, entry
            // 8 of the second table; its top bit selects upper, so the byte comes from table[b][3]
            // at 192 + 8 = 200.
            const __m512i low = _mm512_permutex2var_epi8(table[b][0], index, table[b][1]);
            const __m512i upper = _mm512_permutex2var_epi8(table[b][2], index, table[b][3]);
            byte[b] = _mm512_mask_blend_epi8(high, low, upper);
        }
        // In each 128-bit lane l: pixels 16l + 0..3, 4..7, 8..11 and 12..15.
        const __m512i bgLow = _mm512_unpacklo_epi8(byte[0], byte[1]);
        const __m512i bgHigh = _mm512_unpackhi_epi8(byte[0], byte[1]);
        const __m512i raLow = _mm512_unpacklo_epi8(byte[2], byte[3]);
        const __m512i raHigh = _mm512_unpackhi_epi8(byte[2], byte[3]);
        // Joining the byte pairs 0, 1 and 2, 3 gives whole pixels in memory order, but p0 holds
        // pixels 0..3, 16..19, 32..35 and 48..51. The shuffles below regroup these lanes so that
        // in[j] holds pixels 16j to 16j + 15.
        const __m512i p0 = _mm512_unpacklo_epi16(bgLow, raLow);
        const __m512i p1 = _mm512_unpackhi_epi16(bgLow, raLow);
        const __m512i p2 = _mm512_unpacklo_epi16(bgHigh, raHigh);
        const __m512i p3 = _mm512_unpackhi_epi16(bgHigh, raHigh);
        const __m512i a = _mm512_maskz_shuffle_i32x4(0xFFFF, p0, p1, 0x44); // lanes 0, 1 of each
        const __m512i b = _mm512_maskz_shuffle_i32x4(0xFFFF, p2, p3, 0x44);
        const __m512i c = _mm512_maskz_shuffle_i32x4(0xFFFF, p0, p1, 0xEE); // lanes 2, 3 of each
        const __m512i d = _mm512_maskz_shuffle_i32x4(0xFFFF, p2, p3, 0xEE);
        const __m512i in[4] = {_mm512_maskz_shuffle_i32x4(0xFFFF, a, b, 0x88),
                               _mm512_maskz_shuffle_i32x4(0xFFFF, a, b, 0xDD),
                               _mm512_maskz_shuffle_i32x4(0xFFFF, c, d, 0x88),
                               _mm512_maskz_shuffle_i32x4(0xFFFF, c, d, 0xDD)};
        // Stops at the last pixel wanted, so out needs room for count pixels only. With 20 left, j
        // = 0 stores 16, j = 1 stores 4 under mask 0xF, and j = 2 is not reached.
        for (std::size_t j = 0; j < 4 && 16 * j < left; ++j) {
            const std::size_t n = std::min<std::size_t>(16, left - 16 * j);
            const auto mask = static_cast<__mmask16>(n == 16 ? 0xFFFFu : (1u << n) - 1);
            _mm512_mask_storeu_epi32(out + i + 16 * j, mask, in[j]);
        }
    }
}
#endif

} // namespace

void finishedPixelsFromRamp(const std::uint8_t* coverage, std::size_t count, const QRgb* ramp,
                            QRgb* out) {
    for (std::size_t i = 0; i < count; ++i) {
        // Never 0 where covered: a ramp's pixels are over an opaque background.
        out[i] = coverage[i] == 0 ? 0 : ramp[coverage[i]];
    }
}

RampPlanes rampPlanesOf(const QRgb* ramp) {
    RampPlanes planes{};
    // Starts at 1 so that coverage 0 keeps the zeros of the initialisation, whatever ramp[0]
    // holds. If ramp[5] is 0xFF102030, planes[5] is 0x30, planes[261] 0x20, planes[517] 0x10 and
    // planes[773] 0xFF.
    for (std::size_t coverage = 1; coverage < 256; ++coverage) {
        for (std::size_t b = 0; b < 4; ++b) {
            planes[256 * b + coverage] = static_cast<std::uint8_t>(ramp[coverage] >> (8 * b));
        }
    }
    return planes;
}

FinishedPixels finishedPixelsOfThisProcessor() {
#if defined(DRIFTWELL_HAS_TILED_ROWS)
    // The three features are those named in the target attribute of finishedPixelsVbmi; all must
    // be present. The caller has to test the result for null before calling it.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi")) {
        return finishedPixelsVbmi;
    }
#endif
    return nullptr;
}

TiledRows tiledRowsFor(PitchGlyphBlitter::Rows rows) {
    const std::vector<PitchGlyphBlitter::Rows> has = PitchGlyphBlitter::rowsThisProcessorHas();
    // A form the processor lacks is refused here, before the switch could return its function.
    // Where the vector forms are not compiled in, the default case serves every value.
    if (std::find(has.begin(), has.end(), rows) == has.end()) {
        return tiledRowsPortable;
    }
    switch (rows) {
#if defined(DRIFTWELL_HAS_TILED_ROWS)
    case PitchGlyphBlitter::Rows::Avx512:
        return tiledRowsAvx512;
    case PitchGlyphBlitter::Rows::Avx2:
        return tiledRowsAvx2;
#endif
    default:
        return tiledRowsPortable;
    }
}

} // namespace driftwell::ui

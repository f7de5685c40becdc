#include "ui/covered_rows.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DRIFTWELL_HAS_TILED_ROWS 1
#endif

namespace driftwell::ui {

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
__attribute__((target("avx2"))) void tiledRowsAvx2(QRgb* pixels, qsizetype stride, const QRgb* tile,
                                                   int tileWidth, int count, int rows, QRgb fill,
                                                   int column, int row,
                                                   std::vector<std::pair<int, int>>& others) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i background = _mm256_set1_epi32(static_cast<int>(fill));
    for (int y = 0; y < rows; ++y, pixels += stride, tile += tileWidth) {
        int k = 0;
        for (; k + 8 <= count; k += 8) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tile + k));
            auto* at = reinterpret_cast<__m256i*>(pixels + k);
            const __m256i p = _mm256_loadu_si256(at);
            const __m256i none = _mm256_cmpeq_epi32(t, zero);
            const __m256i clean = _mm256_cmpeq_epi32(p, background);
            // Covered and clean: the tile's pixel; else the image's.
            const __m256i made = _mm256_blendv_epi8(p, t, _mm256_andnot_si256(none, clean));
            _mm256_storeu_si256(at, made);
            auto inked = static_cast<unsigned>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(none, clean))));
            for (inked = ~inked & 0xFFu; inked != 0; inked &= inked - 1) {
                others.emplace_back(column + k + __builtin_ctz(inked), row + y);
            }
        }
        tiledPixels(pixels, tile, k, count, fill, column, row + y, others);
    }
}

__attribute__((target("avx512f"))) void tiledRowsAvx512(QRgb* pixels, qsizetype stride,
                                                        const QRgb* tile, int tileWidth, int count,
                                                        int rows, QRgb fill, int column, int row,
                                                        std::vector<std::pair<int, int>>& others) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i background = _mm512_set1_epi32(static_cast<int>(fill));
    for (int y = 0; y < rows; ++y, pixels += stride, tile += tileWidth) {
        for (int k = 0; k < count; k += 16) {
            // Never a pixel past the row's.
            const auto lanes =
                static_cast<__mmask16>(count - k >= 16 ? 0xFFFFu : (1u << (count - k)) - 1);
            const __m512i t = _mm512_maskz_loadu_epi32(lanes, tile + k);
            const __mmask16 covered = _mm512_mask_cmpneq_epi32_mask(lanes, t, zero);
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
#endif

} // namespace

TiledRows tiledRowsFor(PitchGlyphBlitter::Rows rows) {
    const std::vector<PitchGlyphBlitter::Rows> has = PitchGlyphBlitter::rowsThisProcessorHas();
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

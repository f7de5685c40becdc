#include "ui/grapheme_walk.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTextBoundaryFinder>

#include <cstdint>
#include <vector>

using driftwell::ui::GraphemeWalk;

namespace {

std::vector<qsizetype> finderBoundaries(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::vector<qsizetype> out;
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
        out.push_back(at);
    }
    return out;
}

std::vector<qsizetype> walkBoundaries(const QString& text) {
    GraphemeWalk walk(text);
    std::vector<qsizetype> out;
    for (qsizetype at = walk.toNextBoundary(); at >= 0; at = walk.toNextBoundary()) {
        out.push_back(at);
    }
    return out;
}

} // namespace

// Every string of three characters from a set that holds each edge of the ranges told without
// the finder and the characters that join their neighbours (marks, controls, jamo, joiners,
// regional indicators, emoji modifiers, prepended marks): the walk finds the finder's
// boundaries.
TEST(GraphemeWalk, FindsTheBoundariesTheFinderFinds) {
    const char32_t characters[] = {
        U'a',    U' ',   U'~',   0x1F,   0x7F,    0x80,    0x9F,    0xA0,    0xAD,    0xE9,
        0x2FF,   0x300,  0x301,  0x36F,  0x370,   0x3A3,   0x482,   0x483,   0x489,   0x48A,
        0x52F,   0x530,  0x5D0,  0x600,  0x627,   0x64B,   0x915,   0x94D,   0xE33,   0x1100,
        0x1161,  0x11A8, 0x200B, 0x200C, 0x200D,  0x200F,  0x2010,  0x2027,  0x2028,  0x202E,
        0x2030,  0x205E, 0x205F, 0x2060, 0x2070,  0x20AC,  0x20CF,  0x20D0,  0x20FF,  0x2100,
        0x2122,  0x2600, 0x2BFF, 0x2C00, 0x3000,  0x3001,  0x3029,  0x302A,  0x302F,  0x3030,
        0x3042,  0x3098, 0x3099, 0x309A, 0x309B,  0x30AB,  0x3131,  0x4E2D,  0x9FFF,  0xA000,
        0xA960,  0xAC00, 0xAC01, 0xD7A3, 0xD7B0,  0xF900,  0xFAFF,  0xFB00,  0xFE0F,  0xFF01,
        0xFF71,  0xFF9D, 0xFF9E, 0xFF9F, 0x1F1E6, 0x1F1EF, 0x1F3FB, 0x1F600, 0x1F468, 0x20000,
        0xE0020, U'\r',  U'\n',  U'\t'};
    for (const char32_t a : characters) {
        for (const char32_t b : characters) {
            for (const char32_t c : characters) {
                const char32_t units[] = {a, b, c};
                const QString text = QString::fromUcs4(units, 3);
                ASSERT_EQ(walkBoundaries(text), finderBoundaries(text))
                    << std::hex << static_cast<std::uint32_t>(a) << " "
                    << static_cast<std::uint32_t>(b) << " " << static_cast<std::uint32_t>(c);
            }
        }
    }
}

// Lines as a log holds them, and a walk moved to a boundary part way, as the painter moves it
// past the blanks after a grapheme.
TEST(GraphemeWalk, WalksLinesAndGoesOnFromAPositionItIsGiven) {
    const QString lines[] = {
        QStringLiteral("同步完成 sync done 用户 ok"),
        QStringLiteral("👩‍👩‍👧 family 👍🏽 🇯🇵🇰🇷 flags ☀️ sun"),
        QStringLiteral("한국어 로그 각 자모"),
        QStringLiteral("Zürich façade e\u0301 Ω Σ ɐ"),
        QStringLiteral("नमस्ते दुनिया"),
        QStringLiteral("line one\r\nline two\ttab"),
        QStringLiteral("が が ｶﾞ 〇〪"),
    };
    for (const QString& line : lines) {
        EXPECT_EQ(walkBoundaries(line), finderBoundaries(line)) << line.toStdString();
        const std::vector<qsizetype> all = finderBoundaries(line);
        ASSERT_GE(all.size(), 3u);
        GraphemeWalk walk(line);
        walk.setPosition(all[1]);
        EXPECT_EQ(walk.toNextBoundary(), all[2]) << line.toStdString();
    }
    GraphemeWalk empty{QString()};
    EXPECT_EQ(empty.toNextBoundary(), -1);
}

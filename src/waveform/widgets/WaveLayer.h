#pragma once

#include <QImage>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace loopdeck {

namespace theme { struct Tile; }

// The waveform itself, drawn into an image of the main view or the overview:
// the background tile, then per column the left channel above the middle and the
// right below it, as a shadow, the fill texture seen through their shape, and an
// anti-aliased outline ("simple" leaves out shadow and outline).
//
// The waveform's columns are device pixels. UI thread only.
class WaveLayer
{
public:
    // The entries drawn one per column: peaks, decimated peaks, raw samples, or a
    // running scan's working arrays.
    struct Source
    {
        const std::int16_t *left = nullptr;
        const std::int16_t *right = nullptr;
        std::size_t count = 0;
    };

    void setSimple(bool simple) { m_simple = simple; }
    bool simple() const { return m_simple; }

    // Draws the entries into target (which must already have its size and ratio).
    void render(QImage &target, Source source, const std::vector<std::uint8_t> &dither);

    // Copies pixels between images of one size without a new allocation.
    static void copyPixels(const QImage &from, QImage &to);
    // Covers the whole image with a tile of the theme.
    static void tile(QImage &target, const theme::Tile &tile);

private:
    // The background and fill textures at one image size.
    struct Textures
    {
        QImage fill;
        QImage background;
    };
    const Textures &texturesFor(const QImage &target);

    bool m_simple = false;
    std::array<Textures, 2> m_textures;
    std::size_t m_nextTextures = 0;
    std::vector<int> m_heightsL; // scratch per render
    std::vector<int> m_heightsR;
    std::vector<int> m_columns;
};

} // namespace loopdeck

#pragma once

#include <string_view>

// Which files the player opens, told by the extension of their name. Header-only
// and without Qt: the audio engine asks it as well as the file lists (through
// AudioFileTypes.h).

namespace loopdeck {

// The extensions the player opens, separated by blanks, as shown in the open dialog.
inline constexpr char16_t kSupportedExtensions[] =
    u".mp3 .mp2 .mp1 .wav .wma .m4a .mp4 .aac .ogg .flac .mid .midi .kar .m4b";

// True for the extensions of MIDI files, which are rendered through a soundfont:
// ".mid", ".midi" and ".kar" with their dot, in any letter case (only ASCII
// letters change case). Any character type: UTF-8 bytes or UTF-16 units.
template <typename Char>
constexpr bool isMidiExtension(std::basic_string_view<Char> extension)
{
    constexpr std::string_view kMidi[] = {".mid", ".midi", ".kar"};
    for (const std::string_view name : kMidi) {
        if (extension.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            Char c = extension[i];
            if (c >= Char('A') && c <= Char('Z'))
                c = Char(c - Char('A') + Char('a'));
            same = c == Char(name[i]);
        }
        if (same)
            return true;
    }
    return false;
}

} // namespace loopdeck

#pragma once

#include <QString>

#include <optional>

namespace loopdeck {

class MarkerDocument;

// Nudging the selected markers by a few milliseconds or by one pixel column of
// the view. The mode is kept in the settings by its text ("20 ms", "5 ms", "1px").
enum class NudgeMode { Ms20, Ms5, Pixel };

QString nudgeModeText(NudgeMode mode);
// The mode of a settings text; unknown texts give none (the caller keeps "20 ms").
std::optional<NudgeMode> nudgeModeFromText(const QString &text);

// The milliseconds one nudge moves: 20, 5, or the duration of one column of the
// view (bytesPerPixel rounded to whole bytes, the result to whole ms).
int nudgeAmountMs(NudgeMode mode, double bytesPerPixel, int rate, int channels);

// Moves every selected marker by ms milliseconds of the open file (negative: to
// the left). A marker that would leave the file stays; a moved loop boundary
// marker takes the loop boundary along. One history step, also when nothing
// moved. Nothing without an open file.
void nudgeSelectedMarkers(MarkerDocument &doc, int ms);

} // namespace loopdeck

#pragma once

// The effect presets as the command line reads them: presets.dat of the data
// folder, never written from here.

#include "presets/PresetStore.h"

#include <optional>

namespace loopdeck::cli {

// The data folder's presets.dat (dataDir: --data-dir, or null for the player's
// rule); the default presets when there is no such file or it does not load.
PresetStore openPresets(const char *dataDir);

// A record by number (1 … 22) or by its name (exact, then ignoring letter case).
std::optional<int> findPreset(const PresetStore &store, const char *text);

} // namespace loopdeck::cli

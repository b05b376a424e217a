#pragma once

#include "export/RenderJob.h"

#include <vector>

namespace loopdeck {

// The passes of a practice routine: the trainer's values from its start to its
// end, each held for its count of passes (step 0 alternates once between the
// two). Speeds are percent, pitches semitones, as the plan gives them.
std::vector<double> routinePasses(const RenderJob::TrainerPlan &plan);

} // namespace loopdeck

/*
 * Expands a trainer plan into one value per pass: the steps from start to end first, then each
 * repeated for its count.
 */
#include "export/TrainerRoutine.h"

#include <cmath>

namespace loopdeck {

std::vector<double> routinePasses(const RenderJob::TrainerPlan &plan)
{
    std::vector<double> values;
    if (plan.kind == Trainer::Section::None)
        return values;
    const double distance = std::abs(plan.end - plan.start);
    if (plan.step <= 0 || distance == 0) {
        values.push_back(plan.start);
        if (distance != 0)
            values.push_back(plan.end);
    } else {
        const int step = Trainer::fittedStep(plan.start, plan.end, plan.step);
        const double direction = plan.end >= plan.start ? 1 : -1;
        // A distance of 20 with a step of 5 gives 4 steps, so five values; the 1e-9 keeps a
        // quotient just under a whole number from losing the last.
        const int steps = int(std::floor(distance / step + 1e-9));
        for (int i = 0; i <= steps; ++i)
            values.push_back(plan.start + direction * i * step);
    }
    std::vector<double> passes;
    for (double v : values)
        passes.insert(passes.end(), std::size_t(std::max(1, plan.count)), v);
    return passes;
}

} // namespace loopdeck

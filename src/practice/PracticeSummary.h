#pragma once

#include "practice/PracticeHistory.h"

#include <QDate>

#include <functional>
#include <vector>

namespace loopdeck {

// What the history says per passage and per day, for the practice window and
// the command line. Days are the user's local calendar days.

struct PassageSummary
{
    Passage passage;       // with the name of its latest sitting
    QDateTime lastPractised; // when the latest sitting began (UTC)
    double seconds = 0;
    int passes = 0;
    int misses = 0;
    int bestClean = 0; // highest clean speed ever, percent; 0: none
    double missesPerPass() const { return passes > 0 ? double(misses) / passes : 0.0; }
};

struct DayPoint
{
    QDate day;
    double minutes = 0;
    int bestClean = 0; // 0: no clean pass that day
};

using SessionFilter = std::function<bool(const PracticeSession &)>;

// The passages of one file (every file when fileName is empty), in the order
// of their bounds.
std::vector<PassageSummary> summarizePassages(const std::vector<PracticeSession> &sessions,
                                              const QString &fileName = {}, std::int64_t streamLength = -1);
// Minutes and best clean speed per day of the sittings the filter takes (all
// without one), oldest day first; days without practice are left out.
std::vector<DayPoint> practiceByDay(const std::vector<PracticeSession> &sessions, const SessionFilter &take = {});

} // namespace loopdeck

#include "practice/PracticeSummary.h"

#include <algorithm>
#include <map>

namespace loopdeck {

std::vector<PassageSummary> summarizePassages(const std::vector<PracticeSession> &sessions, const QString &fileName,
                                              std::int64_t streamLength)
{
    std::vector<PassageSummary> out;
    for (const PracticeSession &s : sessions) {
        if (!fileName.isEmpty() && (s.passage.fileName != fileName || s.passage.streamLength != streamLength))
            continue;
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const PassageSummary &p) { return p.passage.samePassage(s.passage); });
        if (it == out.end()) {
            out.push_back({s.passage, s.when});
            it = out.end() - 1;
        }
        if (s.when >= it->lastPractised) {
            it->lastPractised = s.when;
            it->passage.name = s.passage.name;
        }
        it->seconds += s.seconds;
        it->passes += s.passes;
        it->misses += s.misses;
        it->bestClean = std::max(it->bestClean, s.bestClean);
    }
    std::sort(out.begin(), out.end(), [](const PassageSummary &a, const PassageSummary &b) {
        const Passage &x = a.passage, &y = b.passage;
        return std::tie(x.fileName, x.streamLength, x.start, x.end) < std::tie(y.fileName, y.streamLength, y.start, y.end);
    });
    return out;
}

std::vector<DayPoint> practiceByDay(const std::vector<PracticeSession> &sessions, const SessionFilter &take)
{
    std::map<QDate, DayPoint> days;
    for (const PracticeSession &s : sessions) {
        if (take && !take(s))
            continue;
        const QDate day = s.when.toLocalTime().date();
        DayPoint &d = days[day];
        d.day = day;
        d.minutes += s.seconds / 60.0;
        d.bestClean = std::max(d.bestClean, s.bestClean);
    }
    std::vector<DayPoint> out;
    for (const auto &[day, point] : days)
        out.push_back(point);
    return out;
}

} // namespace loopdeck

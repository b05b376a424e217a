#pragma once

#include <QString>
#include <functional>

namespace loopdeck {

// The answer to one of the markers' questions. The window asks with a message box;
// the logic only needs the answer, so tests answer for the user.
enum class Answer { Yes, No, Cancel };
enum class Choices { YesNo, YesNoCancel };
using Asker = std::function<Answer(const QString &question, Choices choices)>;

// The store about to be written was changed by someone else (another player on
// the same data folder) since this one loaded it.
enum class StoreConflict {
    KeepMine,   // write these markers over theirs
    TakeTheirs, // drop these markers and show the stored ones
    Merge,      // theirs at positions these do not use are added, then written
    Cancel,     // write nothing; the markers stay unsaved
};
using ConflictAsker = std::function<StoreConflict(const QString &question)>;

} // namespace loopdeck

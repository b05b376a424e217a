#pragma once

#include <QString>
#include <functional>

namespace loopdeck {

// The answer to one of the markers' questions. The window asks with a message box;
// the logic only needs the answer, so tests answer for the user.
enum class Answer { Yes, No, Cancel };
enum class Choices { YesNo, YesNoCancel };
using Asker = std::function<Answer(const QString &question, Choices choices)>;

} // namespace loopdeck

#pragma once

#include <QString>

#include <functional>

namespace loopdeck {

// Tells the user something that needs no answer (a message box in the window;
// tests record the text instead).
using Notifier = std::function<void(const QString &message)>;

// The outcome of writing one of the player's files that the user did not ask for
// at that moment (the settings, the recent lists, the settings on close): `what`
// names the data ("The settings"), `reason` is empty when the write succeeded.
using WriteReport = std::function<void(const QString &what, const QString &path, bool ok, const QString &reason)>;

// The one wording of a failed save: what, the file, and why.
inline QString saveFailedMessage(const QString &what, const QString &path, const QString &reason)
{
    QString why = reason;
    if (!why.isEmpty())
        why[0] = why[0].toUpper();
    return what + QStringLiteral(" could not be saved.\r\nFile: ") + path + QStringLiteral("\r\n") + why;
}

} // namespace loopdeck

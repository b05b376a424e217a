#pragma once

#include "common/AudioExtensions.h"

#include <QString>
#include <QStringList>

namespace loopdeck {

// The extensions the player opens (kSupportedExtensions), with their dot, in order.
const QStringList &supportedExtensions();

// The extension of a path including its dot (".mp3"), or empty when it has none.
QString extensionOf(const QString &path);

// True when the extension (with its dot, any letter case) is one the player opens.
bool isSupportedAudioFile(const QString &extension);

// True for the extensions of MIDI files (".mid", ".midi", ".kar"; any letter case;
// isMidiExtension).
bool isMidiFile(const QString &extension);

} // namespace loopdeck

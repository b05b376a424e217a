#pragma once

// What render and export share on the command line: the output format from the
// file name and the format options, and the sound options as a render's settings.

#include "cli/CliArgs.h"
#include "export/ExportFormat.h"
#include "export/RenderJob.h"

#include <optional>
#include <string>

namespace loopdeck::cli {

// The encoder settings for an output name and the options; nothing and *error
// when the extension or an option does not fit the format.
std::optional<EncodeSettings> encodeSettingsOf(const RenderArgs &args, const std::string &out, std::string *error);

// The render's source and sound; nothing and *error when the preset is missing.
std::optional<RenderJob::Settings> renderSettingsOf(const RenderArgs &args, std::string *error);

} // namespace loopdeck::cli

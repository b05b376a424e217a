#pragma once

// The one way loopdeck-cli writes an output file: the data goes to a staged
// file in the output's folder (common/StagedFile.h) and takes the output's
// name only when it is complete and on disk, so a full disk, a size limit or a
// kill leaves the old file (or none), never a partial one. A device or a pipe
// (/dev/null, /dev/stdout into a pipe) cannot be replaced and is written
// straight, as it streams.

#include "common/StagedFile.h"

#include <memory>
#include <string>

namespace loopdeck::cli {

class OutputFile
{
public:
    // False and *error (the output's name and why) when it cannot be prepared.
    bool prepare(const char *out, std::string *error);
    // What the writer opens.
    const std::string &writerPath() const { return m_writerPath; }
    // After the writer has finished: gives the data the output's name. False and
    // *error when that failed; the old file then stays.
    bool commit(std::string *error);

private:
    std::string m_out;
    std::string m_writerPath;
    std::unique_ptr<StagedFile> m_staged; // null when written straight
};

} // namespace loopdeck::cli

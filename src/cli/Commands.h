#pragma once

// The commands of loopdeck-cli, one file each. A command gets the arguments after
// its name and returns the process exit status; on failure it has printed one line
// to stderr.

namespace loopdeck::cli {

int runInfo(int argc, char *argv[]);
int runDecode(int argc, char *argv[]);
int runRender(int argc, char *argv[]);
int runPresets(int argc, char *argv[]);
int runExport(int argc, char *argv[]);
int runList(int argc, char *argv[]);

// Prints "loopdeck-cli: MESSAGE" on stderr and returns the failure status.
int fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace loopdeck::cli

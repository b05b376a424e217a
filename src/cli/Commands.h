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
int runBeats(int argc, char *argv[]);
int runMarkers(int argc, char *argv[]);
int runHistory(int argc, char *argv[]);

// The exit statuses, as the manual page gives them.
inline constexpr int kExitFailed = 1; // the work failed
inline constexpr int kExitUsage = 2;  // the command line was not understood

// Prints "loopdeck-cli: MESSAGE" on stderr and returns kExitFailed.
int fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same for a wrong command line; returns kExitUsage.
int usageError(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace loopdeck::cli

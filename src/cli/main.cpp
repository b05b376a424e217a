// loopdeck-cli: the player's core without its window, for batch work and benchmarks.

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kUsage[] =
    "Usage: loopdeck-cli COMMAND [ARGS]\n"
    "       loopdeck-cli --help | --version\n"
    "\n"
    "Exit status is 0 on success; on failure a one-line message goes to stderr.\n";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("loopdeck-cli %s\n", LOOPDECK_VERSION);
        return 0;
    }
    std::fprintf(stderr, "loopdeck-cli: unknown command '%s' (see --help)\n", argv[1]);
    return 2;
}

// Marker store lines: any bytes parse to markers (malformed lines counted, not
// fatal), and what the parsed markers write reads back to the same markers.

#include "markers/SnapshotLine.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    int malformed = 0;
    const std::vector<loopdeck::MarkerRecord> markers = loopdeck::parseSnapshot(text, &malformed);
    if (malformed < 0)
        std::abort();

    QByteArray written;
    for (const loopdeck::MarkerRecord &m : markers)
        written += loopdeck::snapshotLine(m) + "\r\n";
    int malformedAgain = 0;
    const std::vector<loopdeck::MarkerRecord> again = loopdeck::parseSnapshot(written, &malformedAgain);
    if (malformedAgain != 0 || again.size() != markers.size())
        std::abort(); // every line the program writes must read back

    // Names are made storable on writing, so the second writing is the fixed point.
    QByteArray rewritten;
    for (const loopdeck::MarkerRecord &m : again)
        rewritten += loopdeck::snapshotLine(m) + "\r\n";
    if (rewritten != written)
        std::abort();
    for (std::size_t i = 0; i < markers.size(); ++i) {
        if (again[i].position != markers[i].position)
            std::abort();
    }
    return 0;
}

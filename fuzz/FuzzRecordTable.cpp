// RecordTable files (settings.dat, presets.dat, the waveform and length caches)
// as they come from disk: any bytes either load or are refused, and a table that
// loads writes back to bytes that load to the same table.

#include "common/RecordTable.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using loopdeck::RecordTable;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    RecordTable table;
    if (RecordTable::fromBytes(bytes, table) != RecordTable::LoadResult::Loaded)
        return 0;

    // Every typed read of every field, as the stores do them.
    for (int r = 0; r < table.recordCount(); ++r) {
        for (const RecordTable::Field &f : table.fields()) {
            (void)table.value(r, f.name);
            (void)table.intValue(r, f.name);
            (void)table.boolValue(r, f.name);
            (void)table.doubleValue(r, f.name);
            (void)table.textValue(r, f.name);
            (void)table.dateTimeValue(r, f.name);
            (void)table.blobValue(r, f.name);
        }
    }

    const QByteArray written = table.toBytes();
    RecordTable again;
    if (RecordTable::fromBytes(written, again) != RecordTable::LoadResult::Loaded)
        std::abort(); // a loaded table must write a file that loads
    if (again.toBytes() != written)
        std::abort(); // and that file must read back to the same content

    if (!table.fields().isEmpty()) {
        table.sort(table.fields().first().name + QStringLiteral(" DESC, ") + table.fields().last().name);
        if (table.recordCount() != again.recordCount())
            std::abort();
    }
    return 0;
}

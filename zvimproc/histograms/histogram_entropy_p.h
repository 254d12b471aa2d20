#pragma once

// The table caches behind the histogram entropies. A table handed out stays valid for as
// long as its holder keeps it, even after a larger image has replaced it in the cache.

#include <cstdint>
#include <memory>
#include <vector>

namespace zv::improc {

using EntropyTable = std::shared_ptr<const std::vector<double>>;

// Entry 0 = 0, entry i = ln(i) / ln(base): at least samples + 1 entries.
EntropyTable LogTable(double base, std::int64_t samples);

// Entry i = i^alpha: at least samples + 1 entries.
EntropyTable PowerTable(double alpha, std::int64_t samples);

// Entries of the table the cache holds for the key, 0 when it holds none.
std::int64_t LogTableEntries(double base);
std::int64_t PowerTableEntries(double alpha);

} // namespace zv::improc

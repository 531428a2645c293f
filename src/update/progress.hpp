#pragma once

#include <cstdint>
#include <string>

namespace velmo::update {

// received / total * 100 in double precision, rounded half away from zero, capped at 100;
// -1 when no total was announced.
std::int32_t progress_percent(std::uint64_t received, std::uint64_t total);

// The Update progress event's payload, compact and in key order:
// {"received":262144,"total":1048576,"percent":25}
std::string progress_payload(std::uint64_t received, std::uint64_t total);

}  // namespace velmo::update

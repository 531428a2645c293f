/*
 * Works out download progress as a whole percentage and joins it with the byte counts into a JSON
 * object.
 */
#include "update/progress.hpp"

#include <cmath>

namespace velmo::update {

std::int32_t progress_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0)
    return -1;
  double percent = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  // Capped before the cast, as more may arrive than was announced: 300 of 200 gives 150.0,
  // reported as 100.
  return percent > 100.0 ? 100 : static_cast<std::int32_t>(percent);
}

std::string progress_payload(std::uint64_t received, std::uint64_t total) {
  std::string payload = "{\"received\":";
  payload += std::to_string(received);
  payload += ",\"total\":";
  payload += std::to_string(total);
  payload += ",\"percent\":";
  payload += std::to_string(progress_percent(received, total));
  payload += '}';
  return payload;
}

}  // namespace velmo::update

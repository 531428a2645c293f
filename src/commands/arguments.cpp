#include "commands/arguments.hpp"

#include <cmath>
#include <limits>

namespace velmo::commands {
namespace {

std::string describe_unsigned_mismatch(const host::Json& value) {
  if (value.is_number_float()) {
    return "type must be an unsigned integer, but is a number with a fraction or exponent (" +
           value.dump() + ")";
  }
  if (value.is_number_integer()) {
    return "type must be an unsigned integer, but is a negative number (" + value.dump() + ")";
  }
  return std::string("type must be an unsigned integer, but is ") + value.type_name();
}

// The JSON library's own description of a failed conversion.
template <class T>
Result<T> convert(const host::Json& value) {
  try {
    return value.get<T>();
  } catch (const host::Json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

std::unexpected<std::string> Arguments::invalid(std::string_view key,
                                                std::string_view detail) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command_).append("`: ").append(detail);
  return std::unexpected(std::move(text));
}

Result<const host::Json*> Arguments::lookup(std::string_view key) const {
  const host::Json* json = std::get_if<host::Json>(&payload_);
  if (!json) {
    std::string detail = "command ";
    detail.append(command_)
        .append(" expected a value for key ")
        .append(key)
        .append(" but the IPC call used a bytes payload");
    return invalid(key, detail);
  }
  if (!json->is_object()) {
    return nullptr;
  }
  auto it = json->find(key);
  return it == json->end() ? nullptr : &*it;
}

Result<std::string_view> Arguments::required_string(std::string_view key) const {
  auto value = lookup(key);
  if (!value) {
    return std::unexpected(value.error());
  }
  if (!*value) {
    std::string detail = "command ";
    detail.append(command_).append(" missing required key ").append(key);
    return invalid(key, detail);
  }
  if (!(*value)->is_string()) {
    return invalid(key, convert<std::string>(**value).error());
  }
  return std::string_view((*value)->get_ref<const std::string&>());
}

Result<std::optional<std::string>> Arguments::optional_string(std::string_view key) const {
  auto value = lookup(key);
  if (!value) {
    return std::unexpected(value.error());
  }
  if (!*value || (*value)->is_null()) {
    return std::optional<std::string>{};
  }
  auto text = convert<std::string>(**value);
  if (!text) {
    return invalid(key, text.error());
  }
  return std::optional<std::string>(std::move(*text));
}

Result<float> Arguments::optional_float(std::string_view key, float fallback) const {
  auto value = lookup(key);
  if (!value) {
    return std::unexpected(value.error());
  }
  if (!*value || (*value)->is_null()) {
    return fallback;
  }
  if ((*value)->is_number_float()) {
    // Out of single-precision range becomes infinity rather than undefined behaviour.
    double number = (*value)->get<double>();
    if (std::fabs(number) > std::numeric_limits<float>::max()) {
      return number > 0 ? std::numeric_limits<float>::infinity()
                        : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(number);
  }
  auto number = convert<float>(**value);
  if (!number) {
    return invalid(key, number.error());
  }
  return *number;
}

Result<std::uint64_t> Arguments::optional_unsigned(std::string_view key,
                                                   std::uint64_t fallback) const {
  auto value = lookup(key);
  if (!value) {
    return std::unexpected(value.error());
  }
  if (!*value || (*value)->is_null()) {
    return fallback;
  }
  if (!(*value)->is_number_unsigned()) {
    return invalid(key, describe_unsigned_mismatch(**value));
  }
  return (*value)->get<std::uint64_t>();
}

}  // namespace velmo::commands

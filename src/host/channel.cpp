#include "host/channel.hpp"

#include <cstring>

#include "text/percent.hpp"

namespace velmo::host {
namespace {

// True when every byte is printable ASCII other than a backslash (the caller excludes '"').
bool all_plain(const std::uint8_t* bytes, std::size_t size) {
  // Fixed-size blocks without an early exit, so that the compiler vectorizes the check.
  constexpr std::size_t kBlock = 64;
  auto bad = [](std::uint8_t c) {
    return static_cast<unsigned>(static_cast<std::uint8_t>(c - 0x20) > 0x7e - 0x20) |
           static_cast<unsigned>(c == '\\');
  };
  std::size_t at = 0;
  for (; at + kBlock <= size; at += kBlock) {
    unsigned found = 0;
    for (std::size_t i = 0; i < kBlock; ++i)
      found |= bad(bytes[at + i]);
    if (found)
      return false;
  }
  unsigned found = 0;
  for (; at < size; ++at)
    found |= bad(bytes[at]);
  return found == 0;
}

// The end of a plain string whose text starts at `from` (just after its opening quote): the
// index of the closing quote, or npos when there is none or the text needs the parser.
std::size_t plain_string_end(std::span<const std::uint8_t> body, std::size_t from) {
  if (from >= body.size())
    return std::string_view::npos;
  const void* quote = std::memchr(body.data() + from, '"', body.size() - from);
  if (!quote)
    return std::string_view::npos;
  std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(quote) - body.data());
  return all_plain(body.data() + from, end - from) ? end : std::string_view::npos;
}

std::string text_of(std::span<const std::uint8_t> body, std::size_t from, std::size_t end) {
  return std::string(reinterpret_cast<const char*>(body.data()) + from, end - from);
}

// Builds the arguments from the parser's events: one string, number, boolean or null, or one
// object of at most kMaxArgumentKeys of them. A top-level array is only checked to be JSON: its
// events are counted through and nothing of it is built. An array or object inside an object,
// or a key beyond the limit, stops the parse at its start.
class FlatArguments final : public nlohmann::json_sax<Json> {
 public:
  enum class Outcome { kBuilt, kInvalid, kNested, kTooManyKeys };

  Outcome outcome() const { return outcome_; }
  Json take() { return std::move(result_); }

  bool null() override { return value(Json(nullptr)); }
  bool boolean(bool v) override { return value(Json(v)); }
  bool number_integer(number_integer_t v) override { return value(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return value(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return value(Json(v)); }
  bool string(string_t& v) override { return skipped_depth_ ? true : value(Json(std::move(v))); }
  bool binary(binary_t&) override { return stop(Outcome::kNested); }
  bool start_object(std::size_t) override {
    if (skipped_depth_) {
      ++skipped_depth_;
      return true;
    }
    if (in_object_ || started_) {
      return stop(Outcome::kNested);
    }
    in_object_ = started_ = true;
    result_ = Json::object();
    return true;
  }
  bool key(string_t& name) override {
    if (skipped_depth_) {
      return true;
    }
    if (++keys_ > kMaxArgumentKeys) {
      return stop(Outcome::kTooManyKeys);
    }
    key_ = std::move(name);
    return true;
  }
  bool end_object() override {
    if (skipped_depth_) {
      --skipped_depth_;
      return true;
    }
    in_object_ = false;
    return true;
  }
  bool start_array(std::size_t) override {
    if (skipped_depth_) {
      ++skipped_depth_;
      return true;
    }
    if (in_object_ || started_) {
      return stop(Outcome::kNested);
    }
    started_ = true;
    skipped_depth_ = 1;
    result_ = Json::array();
    return true;
  }
  bool end_array() override {
    --skipped_depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    outcome_ = Outcome::kInvalid;
    return false;
  }

 private:
  bool value(Json v) {
    if (skipped_depth_) {
      return true;
    }
    if (in_object_) {
      // As the parser does, a repeated key keeps the last value.
      result_.get_ref<Json::object_t&>().insert_or_assign(std::move(key_), std::move(v));
    } else {
      result_ = std::move(v);
      started_ = true;
    }
    return true;
  }
  bool stop(Outcome why) {
    outcome_ = why;
    return false;
  }

  Outcome outcome_ = Outcome::kBuilt;
  Json result_;
  std::string key_;
  std::size_t keys_ = 0;
  // Inside a top-level array: how many arrays and objects are open.
  std::size_t skipped_depth_ = 0;
  bool in_object_ = false;
  bool started_ = false;
};

}  // namespace

Result<std::string> command_from_uri(std::string_view uri) {
  if (!uri.starts_with(kChannelPrefix)) {
    return fail("not a channel address");
  }
  std::string_view encoded = uri.substr(kChannelPrefix.size());
  if (std::size_t end = encoded.find_first_of("?#"); end != std::string_view::npos) {
    encoded = encoded.substr(0, end);
  }
  std::string name = text::percent_decode(encoded);
  if (name.empty()) {
    return fail("no command name");
  }
  return name;
}

namespace {

// A number, true, false or null written as JSON.stringify writes it, from `from` up to the
// next ',' or '}': the parser's value for it and the index after it, or nullopt.
std::optional<std::pair<Json, std::size_t>> plain_scalar(std::span<const std::uint8_t> body,
                                                         std::size_t from) {
  constexpr std::size_t kLongestScalar = 32;
  std::size_t end = from;
  while (end < body.size() && end - from <= kLongestScalar &&
         std::string_view("-+.0123456789eEtruefalsn").find(static_cast<char>(body[end])) !=
             std::string_view::npos) {
    ++end;
  }
  if (end == from || end - from > kLongestScalar) {
    return std::nullopt;
  }
  Json value = Json::parse(body.begin() + static_cast<std::ptrdiff_t>(from),
                           body.begin() + static_cast<std::ptrdiff_t>(end), nullptr,
                           /*allow_exceptions=*/false);
  if (value.is_discarded() || value.is_structured() || value.is_string()) {
    return std::nullopt;
  }
  return std::pair{std::move(value), end};
}

// What the flat reader makes of a body: the value, or nullopt with `too_many_keys` telling
// whether it stopped at a key beyond kMaxArgumentKeys.
std::optional<Json> read_flat(std::span<const std::uint8_t> body, bool& too_many_keys) {
  too_many_keys = false;
  const std::size_t size = body.size();
  // One string: the whole body.
  if (size >= 2 && body[0] == '"' && plain_string_end(body, 1) == size - 1) {
    return Json(text_of(body, 1, size - 1));
  }
  if (size < 2 || body[0] != '{')
    return std::nullopt;
  Json result = Json::object();
  if (body[1] == '}')
    return size == 2 ? std::optional<Json>(std::move(result)) : std::nullopt;
  auto& object = result.get_ref<Json::object_t&>();
  std::size_t at = 1;
  for (std::size_t keys = 1;; ++keys) {
    // "key":"value" or "key":scalar, then ',' or the closing '}' as the body's last byte. More
    // keys than an argument object may have are left to the general path, which refuses them.
    if (keys > kMaxArgumentKeys) {
      too_many_keys = true;
      return std::nullopt;
    }
    if (at >= size || body[at] != '"')
      return std::nullopt;
    const std::size_t key_start = at + 1;
    std::size_t key_end = plain_string_end(body, key_start);
    if (key_end == std::string_view::npos || key_end + 2 >= size || body[key_end + 1] != ':')
      return std::nullopt;
    Json value;
    if (body[key_end + 2] == '"') {
      std::size_t value_end = plain_string_end(body, key_end + 3);
      if (value_end == std::string_view::npos || value_end + 1 >= size)
        return std::nullopt;
      value = Json(text_of(body, key_end + 3, value_end));
      at = value_end + 1;
    } else {
      auto scalar = plain_scalar(body, key_end + 2);
      if (!scalar || scalar->second >= size)
        return std::nullopt;
      value = std::move(scalar->first);
      at = scalar->second;
    }
    // As the parser does, a repeated key keeps the last value.
    object.insert_or_assign(text_of(body, key_start, key_end), std::move(value));
    if (body[at] == '}')
      return at + 1 == size ? std::optional<Json>(std::move(result)) : std::nullopt;
    if (body[at] != ',')
      return std::nullopt;
    ++at;
  }
}

}  // namespace

std::optional<Json> parse_flat_string_object(std::span<const std::uint8_t> body) {
  bool too_many_keys = false;
  return read_flat(body, too_many_keys);
}

Result<Payload> payload_from_body(const std::optional<std::string>& content_type,
                                  std::vector<std::uint8_t> body) {
  bool text = content_type && (content_type->starts_with("text/plain") ||
                               content_type->starts_with("application/json"));
  if (!text) {
    return Payload{BytesPayload{std::move(body)}};
  }
  if (body.empty()) {
    return Payload{Json::object()};
  }
  bool too_many_keys = false;
  if (auto flat = read_flat(body, too_many_keys)) {
    return Payload{std::move(*flat)};
  }
  if (too_many_keys) {
    return fail(std::string(kTooManyArguments));
  }
  if (body.size() > kMaxParsedBody) {
    return fail(std::string(kParsedBodyTooLarge));
  }
  FlatArguments arguments;
  const bool built = Json::sax_parse(body.begin(), body.end(), &arguments);
  using Outcome = FlatArguments::Outcome;
  const Outcome outcome = built                                    ? Outcome::kBuilt
                          : arguments.outcome() == Outcome::kBuilt ? Outcome::kInvalid
                                                                   : arguments.outcome();
  switch (outcome) {
    case Outcome::kBuilt:
      break;
    case Outcome::kNested:
      return fail(std::string(kNestedArguments));
    case Outcome::kTooManyKeys:
      return fail(std::string(kTooManyArguments));
    case Outcome::kInvalid:
      return fail(std::string(kInvalidJson));
  }
  return Payload{arguments.take()};
}

}  // namespace velmo::host

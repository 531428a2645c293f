#pragma once

// What a started program's standard streams are: the shell's own, or the null device.

namespace velmo::os {

enum class Stream { kInherit, kNull };

struct StreamSettings {
  Stream input = Stream::kInherit;
  Stream output = Stream::kInherit;
  Stream error = Stream::kInherit;

  bool operator==(const StreamSettings&) const = default;
};

}  // namespace velmo::os

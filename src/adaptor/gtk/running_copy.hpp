#pragma once

// One running copy per desktop session: the first copy started owns the application id on
// the session bus; a later start asks that copy to bring its window to the front and ends.
// Without a session bus every start runs on its own, as if it were the first.

#include <string>

#include <gio/gio.h>

#include "adaptor/gtk/owned.hpp"

namespace velmo::gtk {

class RunningCopy {
 public:
  // Registers `app_id` on the session bus, before the display is opened. Does not need the
  // display; fails quietly into a copy of its own when the id cannot be registered.
  static RunningCopy claim(const std::string& app_id);

  // Another running copy owns the id.
  bool another_runs() const { return another_runs_; }

  // For another_runs(): asks that copy to bring its window to the front and returns once the
  // request has left this process.
  void hand_over() const;

 private:
  RunningCopy() = default;
  // Held for the life of the process: it owns the id on the bus, or speaks to its owner.
  ObjectRef<GApplication> application_;
  bool another_runs_ = false;
};

}  // namespace velmo::gtk

#pragma once

// Files dropped on a view from another program reach the page that takes the drop: the engine
// gives a page's drop no files on this platform (its data transfer withholds file access), so
// the shell keeps the files of the drag the window receives, and a script of the shell's in the
// top document hands them to the page's drop target once the page has taken the drop (see
// drop_world.js). Drags that start in the shell's own window (a page's own drag, whose
// text/uri-list the page writes) give nothing; each drop's files are given once, regular files
// only, at most kDroppedBytes in all.

#include <cstddef>

#include <webkit2/webkit2.h>

namespace velmo::gtk {

inline constexpr std::size_t kDroppedBytes = std::size_t{32} * 1024 * 1024;

void deliver_drops(WebKitWebView* web_view, WebKitUserContentManager* content);

}  // namespace velmo::gtk

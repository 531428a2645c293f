/*
 * Turns key presses on a GTK window and Ctrl with the wheel over its web view into reload, zoom
 * and print. A key press is reduced to a shell::KeyPress in on_key, shell::window_command picks
 * the command, and the helpers carry it out on the web view. Scroll events reach on_scroll
 * directly and share zoom() with the keys. The wheel's remainder lives on the web view as object
 * data, so serve_window_keys attaches it before connecting the handler that reads it.
 */
#include "adaptor/gtk/window_keys.hpp"

#include <string>

#include <gdk/gdkkeysyms.h>

#include "adaptor/gtk/owned.hpp"
#include "shell/failure_page.hpp"
#include "shell/window_keys.hpp"

namespace velmo::gtk {
namespace {

constexpr const char* kWheelKey = "velmo-zoom-wheel";

// The key's character on a Latin layout: shortcuts keep working on a Persian layout, whose
// letter keys give Persian letters.
char32_t latin_character(const GdkEventKey* event) {
  // The keypad has keyvals of its own, and its zero key reports KP_Insert while Num Lock is off,
  // so both count as zero.
  switch (event->keyval) {
    case GDK_KEY_KP_Add:
      return U'+';
    case GDK_KEY_KP_Subtract:
      return U'-';
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:
      return U'0';
    default:
      break;
  }
  // Lowering first makes Shift and Caps Lock irrelevant to letters: R and r both give r.
  gunichar character = gdk_keyval_to_unicode(gdk_keyval_to_lower(event->keyval));
  if (character != 0 && character < 0x80) {
    return character;
  }
  // The key gave no ASCII character, so the same physical key is looked up again in the keymap's
  // first layout group. If that group is not Latin either, the result is 0.
  guint latin = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                          static_cast<GdkModifierType>(event->state), 0, &latin,
                                          nullptr, nullptr, nullptr)) {
    character = gdk_keyval_to_unicode(gdk_keyval_to_lower(latin));
    if (character < 0x80) {
      return character;
    }
  }
  return 0;
}

void reload(WebKitWebView* web_view) {
  const char* current = webkit_web_view_get_uri(web_view);
  // The failure page's reload is its button: the address that failed, again.
  if (auto failed = current ? shell::failed_address(current) : std::nullopt) {
    webkit_web_view_load_uri(web_view, failed->c_str());
    return;
  }
  webkit_web_view_reload(web_view);
}

void zoom(WebKitWebView* web_view, int steps) {
  webkit_web_view_set_zoom_level(web_view,
                                 shell::next_zoom(webkit_web_view_get_zoom_level(web_view), steps));
}

void print(GtkWindow* window, WebKitWebView* web_view) {
  auto operation = adopt(webkit_print_operation_new(web_view));
  webkit_print_operation_run_dialog(operation.get(), window);
}

gboolean on_key(GtkWidget* window, GdkEventKey* event, gpointer data) {
  auto* web_view = WEBKIT_WEB_VIEW(data);
  shell::KeyPress key;
  key.f5 = event->keyval == GDK_KEY_F5;
  key.control = (event->state & GDK_CONTROL_MASK) != 0;
  key.alt = (event->state & GDK_MOD1_MASK) != 0;
  // Without Ctrl no character is passed on, so ordinary typing skips the keymap lookup.
  key.character = key.control ? latin_character(event) : 0;
  switch (shell::window_command(key)) {
    case shell::WindowCommand::kNone:
      // FALSE lets GTK carry the event on to the page; the TRUE below ends it here.
      return FALSE;
    case shell::WindowCommand::kReload:
      reload(web_view);
      break;
    case shell::WindowCommand::kZoomIn:
      zoom(web_view, 1);
      break;
    case shell::WindowCommand::kZoomOut:
      zoom(web_view, -1);
      break;
    case shell::WindowCommand::kZoomReset:
      webkit_web_view_set_zoom_level(web_view, 1.0);
      break;
    case shell::WindowCommand::kPrint:
      print(GTK_WINDOW(window), web_view);
      break;
  }
  return TRUE;
}

// Ctrl with the wheel: a step per notch; a smooth wheel's deltas add up to notches.
struct Wheel {
  // Notches not yet turned into zoom steps, positive for zooming in; strictly between -1 and 1
  // after each event.
  double pending = 0;
};

gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer) {
  if (!(event->state & GDK_CONTROL_MASK)) {
    return FALSE;
  }
  auto* web_view = WEBKIT_WEB_VIEW(widget);
  auto* wheel = static_cast<Wheel*>(g_object_get_data(G_OBJECT(widget), kWheelKey));
  switch (event->direction) {
    case GDK_SCROLL_UP:
      zoom(web_view, 1);
      break;
    case GDK_SCROLL_DOWN:
      zoom(web_view, -1);
      break;
    case GDK_SCROLL_SMOOTH:
      // GDK's delta_y grows downwards, hence the minus. Three events of -0.4 bring pending to 0.4,
      // 0.8 and 1.2; the third zooms in once and leaves 0.2.
      wheel->pending -= event->delta_y;
      while (wheel->pending >= 1) {
        zoom(web_view, 1);
        wheel->pending -= 1;
      }
      while (wheel->pending <= -1) {
        zoom(web_view, -1);
        wheel->pending += 1;
      }
      break;
    default:
      break;
  }
  return TRUE;
}

}  // namespace

void serve_window_keys(GtkWindow* window, WebKitWebView* web_view) {
  // Must come before the scroll handler is connected: on_scroll uses the Wheel without a null
  // check.
  give_data(web_view, kWheelKey, std::make_unique<Wheel>());
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), web_view);
  g_signal_connect(web_view, "scroll-event", G_CALLBACK(on_scroll), nullptr);
}

}  // namespace velmo::gtk

#pragma once

// Owners for the GLib, GTK, WebKit and libsoup objects the adaptor creates: each releases its
// one reference (or frees its one value) when it goes.

#include <memory>

#include <glib-object.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace velmo::gtk {

template <auto release>
struct Releaser {
  template <class T>
  void operator()(T* value) const {
    release(value);
  }
};

// One reference to a GObject (a view, a stream, a response, ...).
template <class T>
using ObjectRef = std::unique_ptr<T, Releaser<g_object_unref>>;

// Takes over a reference the caller holds: a new object, or one a function returned with
// its reference ("transfer full").
template <class T>
ObjectRef<T> adopt(T* object) {
  return ObjectRef<T>(object);
}

// Adds a reference of its own to an object someone else holds.
template <class T>
ObjectRef<T> retain(T* object) {
  return ObjectRef<T>(static_cast<T*>(g_object_ref(object)));
}

using OwnedError = std::unique_ptr<GError, Releaser<g_error_free>>;
using OwnedString = std::unique_ptr<gchar, Releaser<g_free>>;
using OwnedBytes = std::unique_ptr<GBytes, Releaser<g_bytes_unref>>;
using OwnedHeaders = std::unique_ptr<SoupMessageHeaders, Releaser<soup_message_headers_unref>>;
using OwnedLoop = std::unique_ptr<GMainLoop, Releaser<g_main_loop_unref>>;
using OwnedDir = std::unique_ptr<GDir, Releaser<g_dir_close>>;
using OwnedUserScript = std::unique_ptr<WebKitUserScript, Releaser<webkit_user_script_unref>>;
using OwnedFilter =
    std::unique_ptr<WebKitUserContentFilter, Releaser<webkit_user_content_filter_unref>>;

// Gives `value` to `object` under `key`: it is destroyed with the object, or when the key is
// set again.
template <class T>
void give_data(gpointer object, const char* key, std::unique_ptr<T> value) {
  g_object_set_data_full(G_OBJECT(object), key, value.release(),
                         [](gpointer data) { std::unique_ptr<T> owned(static_cast<T*>(data)); });
}

}  // namespace velmo::gtk

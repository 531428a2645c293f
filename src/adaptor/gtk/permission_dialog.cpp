/*
 * Builds the permission question as a GTK dialog and turns its end, however it comes, into one
 * DialogAnswer. ask_permission returns while the dialog is still open; the answer comes later,
 * from the event loop. Both signal handlers share one heap-allocated Pending: the response handler
 * answers and destroys the dialog, and the destroy handler frees the Pending, answering kNone if
 * nothing was answered before.
 */
#include "adaptor/gtk/permission_dialog.hpp"

#include <memory>
#include <string>
#include <utility>

namespace velmo::gtk {
namespace {

// GTK's own response ids are negative, so a close or Escape cannot be mistaken for one of these
// and becomes kNone in on_response.
enum Response { kAllowResponse = 1, kDenyResponse = 2 };

struct Pending {
  std::function<void(DialogAnswer)> answered;
  bool done = false;

  void finish(DialogAnswer answer) {
    // Set before the call, so that an answer leading to the dialog's destruction is not followed
    // by a second one.
    if (!done) {
      done = true;
      answered(answer);
    }
  }
};

GtkWidget* text_label(const std::string& text, bool right_to_left) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_selectable(GTK_LABEL(label), FALSE);
  gtk_widget_set_direction(label, right_to_left ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);  // the start of the line in its direction
  return label;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  pending->finish(response == kAllowResponse  ? DialogAnswer::kAllow
                  : response == kDenyResponse ? DialogAnswer::kDeny
                                              : DialogAnswer::kNone);
  // Runs on_destroy at once, which deletes `pending`: it must not be used after this line.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroy(GtkWidget*, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  pending->finish(DialogAnswer::kNone);
}

}  // namespace

void ask_permission(GtkWindow* parent, const host::PromptText& text,
                    std::function<void(DialogAnswer)> answered) {
  // Owned by the toolkit until destroyed; destroyed with its parent.
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      text.title.c_str(), parent,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), nullptr,
      nullptr);
  // Deny then Allow, from the reading's start: mirrored for right-to-left text.
  if (text.first_right_to_left) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), text.allow.c_str(), kAllowResponse);
    gtk_dialog_add_button(GTK_DIALOG(dialog), text.deny.c_str(), kDenyResponse);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), text.deny.c_str(), kDenyResponse);
    gtk_dialog_add_button(GTK_DIALOG(dialog), text.allow.c_str(), kAllowResponse);
  }
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  // Enter or a stray key press never allows: the default is Deny.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kDenyResponse);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 12);
  gtk_box_set_spacing(GTK_BOX(content), 8);
  gtk_box_pack_start(GTK_BOX(content), text_label(text.first, text.first_right_to_left), FALSE,
                     FALSE, 0);
  // The second text runs in the opposite direction to the first, so exactly one of the two labels
  // is right-to-left.
  gtk_box_pack_start(GTK_BOX(content), text_label(text.second, !text.first_right_to_left), FALSE,
                     FALSE, 0);

  auto* pending = new Pending{std::move(answered)};  // freed when the dialog is destroyed
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), pending);
  gtk_widget_show_all(dialog);
  // Deny is found by its response id, so it gets the focus in either button order.
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), kDenyResponse));
}

}  // namespace velmo::gtk

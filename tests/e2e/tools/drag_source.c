// A drag source for the end-to-end tests: a small window at the top left of the screen whose
// whole area can be dragged, offering the files named on the command line as text/uri-list
// (as a file manager does). It prints "ready" once it is on the screen, "begin" when a drag
// starts, "sent" each time a drop target took the data and "end" when the drag is over, and
// ends when its window is closed or its standard input ends.

#include <gtk/gtk.h>
#include <stdio.h>

static gchar** uris;

static void on_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data,
                        guint info, guint time, gpointer user_data) {
  (void)widget, (void)context, (void)info, (void)time, (void)user_data;
  gtk_selection_data_set_uris(data, uris);
  printf("sent\n");
  fflush(stdout);
}

static void print_line(const char* line) {
  printf("%s\n", line);
  fflush(stdout);
}

static void on_drag_begin(GtkWidget* widget, GdkDragContext* context, gpointer user_data) {
  (void)widget, (void)context, (void)user_data;
  print_line("begin");
}

static void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer user_data) {
  (void)widget, (void)context, (void)user_data;
  print_line("end");
}

static gboolean on_mapped(GtkWidget* widget, GdkEvent* event, gpointer user_data) {
  (void)widget, (void)event, (void)user_data;
  printf("ready\n");
  fflush(stdout);
  return FALSE;
}

static gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer user_data) {
  (void)channel, (void)condition, (void)user_data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  uris = g_new0(gchar*, argc);
  for (int i = 1; i < argc; i++) {
    uris[i - 1] = g_filename_to_uri(argv[i], NULL, NULL);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "velmo-e2e-drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 150);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK);
  gtk_drag_source_add_uri_targets(box);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), NULL);
  g_signal_connect(box, "drag-begin", G_CALLBACK(on_drag_begin), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_input, NULL);
  gtk_widget_show_all(window);
  gtk_main();
  g_strfreev(uris);
  return 0;
}

// Files dragged onto the window from outside reach the page as the events
// "drag-enter", "drag-over", "drag-drop" and "drag-leave"; the web view itself
// never sees such a drag, so it never navigates to a dropped file. Drags that
// start inside the page are left to the web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/app.h"

namespace qv::shell {

namespace {

struct DropState {
  std::shared_ptr<EventSink> events;
  bool inside = false;       // a file drag is over the view
  bool want_enter = false;   // asked for the paths to announce the drag
  bool dropping = false;     // asked for the paths of a drop
  guint leave_source = 0;
  double x = 0, y = 0;
};

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool is_file_drag(GtkWidget* widget, GdkDragContext* ctx) {
  if (gtk_drag_get_source_widget(ctx) == widget) return false;
  for (GList* l = gdk_drag_context_list_targets(ctx); l; l = l->next)
    if (GDK_POINTER_TO_ATOM(l->data) == uri_list_atom()) return true;
  return false;
}

void cancel_leave(DropState* st) {
  if (st->leave_source) {
    g_source_remove(st->leave_source);
    st->leave_source = 0;
  }
}

std::string position_payload(double x, double y) {
  JsonWriter w;
  w.begin_object().key("position").begin_object().field("x", x).field("y", y).end_object().end_object();
  return w.take();
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
  auto* st = static_cast<DropState*>(data);
  if (!is_file_drag(widget, ctx)) return FALSE;
  g_signal_stop_emission_by_name(widget, "drag-motion");
  cancel_leave(st);
  st->x = x;
  st->y = y;
  if (!st->inside) {
    st->inside = true;
    st->want_enter = true;
    gtk_drag_get_data(widget, ctx, uri_list_atom(), time);
  } else {
    st->events->emit("drag-over", position_payload(x, y));
  }
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean emit_leave(gpointer data) {
  auto* st = static_cast<DropState*>(data);
  st->leave_source = 0;
  if (st->inside && !st->dropping) {
    st->inside = false;
    st->want_enter = false;
    st->events->emit("drag-leave", "{}");
  }
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext* ctx, guint, gpointer data) {
  auto* st = static_cast<DropState*>(data);
  if (!is_file_drag(widget, ctx)) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave right before a drop; wait to see which it is.
  cancel_leave(st);
  st->leave_source = g_idle_add(emit_leave, st);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
  auto* st = static_cast<DropState*>(data);
  if (!is_file_drag(widget, ctx)) return FALSE;
  g_signal_stop_emission_by_name(widget, "drag-drop");
  cancel_leave(st);
  st->dropping = true;
  st->x = x;
  st->y = y;
  gtk_drag_get_data(widget, ctx, uri_list_atom(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* ctx, gint, gint, GtkSelectionData* sel, guint, guint time,
             gpointer data) {
  auto* st = static_cast<DropState*>(data);
  if (!st->dropping && !st->want_enter) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  const guchar* raw = gtk_selection_data_get_data(sel);
  const gint len = gtk_selection_data_get_length(sel);
  if (raw && len > 0) paths = paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(raw), len));
  if (st->dropping) {
    st->events->emit("drag-drop", drop_payload(paths, st->x, st->y));
    gtk_drag_finish(ctx, TRUE, FALSE, time);
    st->dropping = st->want_enter = st->inside = false;
  } else {
    st->want_enter = false;
    st->events->emit("drag-enter", drop_payload(paths, st->x, st->y));
  }
}

void free_state(gpointer data, GClosure*) {
  auto* st = static_cast<DropState*>(data);
  cancel_leave(st);
  delete st;
}

}  // namespace

void attach_file_drops(WebKitWebView* view, std::shared_ptr<EventSink> events) {
  auto* st = new DropState{std::move(events)};
  GtkWidget* w = GTK_WIDGET(view);
  g_signal_connect_data(w, "drag-motion", G_CALLBACK(on_motion), st, free_state, GConnectFlags(0));
  g_signal_connect(w, "drag-leave", G_CALLBACK(on_leave), st);
  g_signal_connect(w, "drag-drop", G_CALLBACK(on_drop), st);
  g_signal_connect(w, "drag-data-received", G_CALLBACK(on_data), st);
}

}  // namespace qv::shell

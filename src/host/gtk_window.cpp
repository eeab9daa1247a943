/*
 * Carries one GTK window with its WebKit view and joins the page to the bridge's C++ methods. Page
 * calls arrive in on_message, are checked in handle_message and handed to calls_; the outcome
 * travels back as a PendingReply queued for the UI thread. In the other direction, evaluate,
 * snapshot, the dialogs and the smaller window actions pass a lambda to loop_.call, which waits
 * for the Reply that the lambda, or a WebKit callback after it, fills in. The options outlive a
 * single view: attach_view builds each view from them.
 */
#include "host/gtk_backend.h"
#include "host/page_script.h"

#include <cairo.h>

#include <cctype>
#include <cstring>

namespace host::gtk {

namespace {

constexpr const char* CALL_REFUSED = "この画面からは呼び出せません";

// Null text gives JSON null, while malformed text gives a discarded value instead of an exception;
// callers have to test for that one with is_object or is_discarded.
json parse_or_null(const char* text) {
  if (!text) return nullptr;
  return json::parse(text, nullptr, false);
}

// Takes ownership of a GLib-allocated string and frees it after copying; null becomes an empty
// string.
std::string take_string(char* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

// "*.csv" also matches "*.CSV": Windows users name files either way.
std::string caseless_pattern(const std::string& pattern) {
  // As a glob, "*.*" would hide names without a dot, such as "README"; "*" shows them too.
  if (pattern == "*.*") return "*";
  std::string out;
  for (unsigned char c : pattern) {
    if (std::isalpha(c)) {
      out += '[';
      // Each letter becomes a two-letter set, so "*.csv" turns into "*.[cC][sS][vV]"; other
      // characters are copied unchanged.
      out += static_cast<char>(std::tolower(c));
      out += static_cast<char>(std::toupper(c));
      out += ']';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A finished bridge call on its way back to the page (UI thread).
struct PendingReply {
  // Both this and the context are references held by the struct, keeping them usable after the
  // message handler has returned; free_reply gives them back.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bridge::Outcome outcome;
};

// Answers the page's waiting call with the result text or an error. It must not free the data
// itself, since the source's destroy notify, free_reply, does so.
gboolean deliver_reply(gpointer data) {
  auto* p = static_cast<PendingReply*>(data);
  if (p->outcome.ok) {
    // As JSON text: objects crossing to the page's process would lose their key order.
    JSCValue* value = jsc_value_new_string(p->context, p->outcome.text.c_str());
    webkit_script_message_reply_return_value(p->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(p->reply, p->outcome.error.c_str());
  }
  return G_SOURCE_REMOVE;
}

// Runs when the idle source is destroyed, after deliver_reply has returned G_SOURCE_REMOVE.
void free_reply(gpointer data) {
  auto* p = static_cast<PendingReply*>(data);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->context);
  delete p;
}

void on_destroy(GtkWidget*, gpointer host) { static_cast<GtkHost*>(host)->window_gone(); }

// Also the default icon, so that the window's dialogs carry it too.
void set_icons(GtkWindow* window, const std::vector<std::filesystem::path>& files) {
  GList* icons = nullptr;
  for (const auto& f : files) {
    // An unreadable file yields null and is skipped; the other sizes are still used.
    if (GdkPixbuf* p = gdk_pixbuf_new_from_file(f.c_str(), nullptr)) icons = g_list_append(icons, p);
  }
  if (!icons) return;
  gtk_window_set_icon_list(window, icons);
  gtk_window_set_default_icon_list(icons);
  // GTK holds its own references to the icons, so the list and the references taken while loading
  // are dropped here.
  g_list_free_full(icons, g_object_unref);
}

}  // namespace

// Builds the bare window only; the page comes with attach_view, which needs the web context that
// run() creates.
GtkWebWindow::GtkWebWindow(GtkHost& host, UiLoop& loop, WindowOptions options)
    : host_(host), loop_(loop), options_(std::move(options)), token_(random_token()) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // An extra reference keeps window_ a valid object even after the user has closed the window and
  // GTK has destroyed it.
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), options_.width, options_.height);
  set_icons(GTK_WINDOW(window_), options_.icons);
  // One limit above zero is enough to set the hints; a zero leaves that direction to GTK's own
  // minimum.
  if (options_.min_width > 0 || options_.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = options_.min_width;
    hints.min_height = options_.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // A position counts only when both coordinates are given; one alone is ignored.
  if (options_.left && options_.top) gtk_window_move(GTK_WINDOW(window_), *options_.left, *options_.top);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), &host_);
  // Tied to the same condition as the message handler in attach_view, so calls_ exists whenever a
  // message can arrive.
  if (options_.api) calls_ = std::make_unique<bridge::Dispatcher>(*options_.api);
}

GtkWebWindow::~GtkWebWindow() {
  drain_calls();
  // The host must not count this destruction as a closed window: window_gone could call
  // gtk_main_quit with no loop running.
  g_signal_handlers_disconnect_by_data(window_, &host_);
  gtk_widget_destroy(window_);
  if (view_) g_object_unref(view_);
  g_object_unref(window_);
}

Host& GtkWebWindow::host() { return host_; }

void GtkWebWindow::drain_calls() {
  if (calls_) calls_->drain();
}

// Prepares scripts, style and settings first and loads the address last, so that the bridge is
// already in place when the document starts.
void GtkWebWindow::attach_view(WebKitWebContext* context, bool automation) {
  // A window holds a single child, so an earlier view has to be destroyed before the new one is
  // added; the second call drops our own reference.
  if (view_) {
    gtk_widget_destroy(GTK_WIDGET(view_));
    g_object_unref(view_);
  }
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  if (options_.api) {
    // The channel exists only in the bridge's own world: page script and frames never see it.
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bridge", BRIDGE_WORLD);
    // The detail after "::" has to equal the handler name registered above, or the signal never
    // reaches on_message.
    g_signal_connect(ucm, "script-message-with-reply-received::bridge", G_CALLBACK(on_message), this);
    // Only the script for the bridge's world receives the token; the page's script is built from
    // the published method names alone.
    const std::string channel = bridge_channel_script(token_);
    const std::string page = bridge_script(options_.api->published());
    WebKitUserScript* scripts[] = {
        webkit_user_script_new_for_world(channel.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, BRIDGE_WORLD, nullptr, nullptr),
        webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)};
    for (WebKitUserScript* us : scripts) {
      webkit_user_content_manager_add_script(ucm, us);
      webkit_user_script_unref(us);
    }
  }
  if (!options_.text_select) {
    WebKitUserStyleSheet* css = webkit_user_style_sheet_new(NO_SELECT_CSS, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(ucm, css);
    webkit_user_style_sheet_unref(css);
  }
  // These three properties can be set only while the object is constructed, hence g_object_new
  // rather than setters afterwards.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                       "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_ref_sink(view_);
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // The page reaches the clipboard only through the program (copy_text), never by itself.
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_web_view_set_zoom_level(view_, options_.zoom);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // Swapped, so that the handler gets window_ as its argument: window.close() in the page destroys
  // the whole window, and on_destroy then tells the host.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, options_.url.c_str());
}

void GtkWebWindow::show() { gtk_widget_show_all(window_); }

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  // No second window is ever opened from the page, whatever the target address.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The page is the whole program: leaving it would strand the user without the bridge.
    if (!uri || !navigation_allowed(w->options_.url, uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  // Leaves the decision to WebKit's default handling, for permitted navigation as well as for
  // other kinds such as responses.
  return FALSE;
}

// A call needs this window's token and a view that still shows the configured page. Both addresses
// pass through without_fragment before they are compared; a view without an address is refused.
bool GtkWebWindow::call_allowed(const std::string& token) const {
  const char* uri = webkit_web_view_get_uri(view_);
  return token == token_ && uri && without_fragment(uri) == without_fragment(options_.url);
}

gboolean GtkWebWindow::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  static_cast<GtkWebWindow*>(self)->handle_message(message, reply);
  // Tells WebKit that the reply is taken care of, even when it is given later from deliver_reply.
  return TRUE;
}

// Refuses a bad call at once, otherwise starts it and returns without waiting, so a slow method
// does not block the UI thread.
void GtkWebWindow::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  json call = parse_or_null(take_string(jsc_value_to_json(message, 0)).c_str());
  // The object test has to come first, as value() throws on other JSON types. A missing key yields
  // null, which fails is_string, so {"method": "x"} without a token is refused.
  const bool well_formed = call.is_object() && call.value("method", json()).is_string() &&
                           call.value("token", json()).is_string();
  if (!well_formed || !call_allowed(call["token"].get<std::string>())) {
    webkit_script_message_reply_return_error_message(reply, CALL_REFUSED);
    return;
  }
  // From here the struct belongs to the pending call, and later to the idle source that delivers
  // it.
  auto* pending = new PendingReply{
      webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), {}};
  // A call without "args" is dispatched with an empty array.
  json args = call.value("args", json::array());
  // The callback may run on a worker thread, so it only stores the outcome and queues the
  // delivery; the reply and context are used on the UI thread.
  calls_->dispatch(call["method"].get<std::string>(), std::move(args), [pending](bridge::Outcome out) {
    pending->outcome = std::move(out);
    // Back to the UI thread; after the loop has ended the run's last flush delivers it.
    g_idle_add_full(G_PRIORITY_DEFAULT, deliver_reply, pending, free_reply);
  });
}

json GtkWebWindow::evaluate(const std::string& expression) {
  // Wrapped as plain script, not passed to eval, which the pages' policy forbids. The value
  // comes back as JSON text made in the page, which keeps the keys' order.
  std::string expr = expression;
  // A semicolon inside the parentheses added below would be a syntax error, so "document.title; "
  // is cut to "document.title".
  while (!expr.empty() && (expr.back() == ';' || std::isspace(static_cast<unsigned char>(expr.back()))))
    expr.pop_back();
  // The newline before the closing parenthesis keeps a trailing // comment in the expression from
  // swallowing it. A page value hi comes back as the JSON text "hi" with its quotes, which is then
  // parsed into a JSON string.
  const std::string wrapped = "(() => { const v = (" + expr +
                              "\n); return v === undefined ? undefined : JSON.stringify(v); })()";
  return loop_.call<json>([this, wrapped](Reply<json> reply) {
    if (!view_) throw HostError("no page in the window");
    // WebKit answers later through a C callback, so a copy of the reply goes to the heap. The view
    // is checked before this, leaving nothing to free when it throws.
    auto* r = new Reply<json>(reply);
    webkit_web_view_evaluate_javascript(
        view_, wrapped.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes the copy back at once, so that it is freed on every path out of the callback.
          std::unique_ptr<Reply<json>> r(static_cast<Reply<json>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            r->error(error ? error->message : "script failed");
            if (error) g_error_free(error);
            return;
          }
          // Anything but a string means that stringify had no text to give, as with undefined or a
          // function; the result is then JSON null.
          json out = jsc_value_is_string(value) ? parse_or_null(take_string(jsc_value_to_string(value)).c_str())
                                                : json();
          g_object_unref(value);
          r->value(out.is_discarded() ? json() : std::move(out));
        },
        r);
  });
}

core::Pixels GtkWebWindow::snapshot() {
  return loop_.call<core::Pixels>([this](Reply<core::Pixels> reply) {
    if (!view_) throw HostError("no page in the window");
    auto* r = new Reply<core::Pixels>(reply);
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Reply<core::Pixels>> r(static_cast<Reply<core::Pixels>*>(data));
          GError* error = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!surface) {
            r->error(error ? error->message : "snapshot failed");
            if (error) g_error_free(error);
            return;
          }
          // Draw into an image surface of our own: the snapshot's own kind is not guaranteed.
          double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
          // Clip extents give the size for any kind of surface, whereas cairo's width and height
          // getters work on image surfaces only. Extents from 0, 0 to 1180, 800 give 1180 x 800
          // pixels.
          cairo_t* probe = cairo_create(surface);
          cairo_clip_extents(probe, &x1, &y1, &x2, &y2);
          cairo_destroy(probe);
          core::Pixels px;
          px.width = static_cast<int>(x2 - x1);
          px.height = static_cast<int>(y2 - y1);
          cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px.width, px.height);
          cairo_t* cr = cairo_create(image);
          // Moves the snapshot's origin to 0, 0: with x1 = 10 and x2 = 110 the image is 100 wide
          // and the source is drawn 10 to the left.
          cairo_set_source_surface(cr, surface, -x1, -y1);
          cairo_paint(cr);
          cairo_destroy(cr);
          // Cairo requires pending drawing to be flushed before the pixel memory is read directly.
          cairo_surface_flush(image);
          const int stride = cairo_image_surface_get_stride(image);
          const unsigned char* data_ptr = cairo_image_surface_get_data(image);
          px.bgra.resize(static_cast<size_t>(px.width) * px.height * 4);
          // Copied row by row because the surface's stride may be larger than the packed row; a
          // width of 1180 takes 4720 bytes in the output. The data pointer is valid only until the
          // image is destroyed.
          for (int y = 0; y < px.height; ++y)
            std::memcpy(px.bgra.data() + static_cast<size_t>(y) * px.width * 4,
                        data_ptr + static_cast<size_t>(y) * stride, static_cast<size_t>(px.width) * 4);
          cairo_surface_destroy(image);
          cairo_surface_destroy(surface);
          r->value(std::move(px));
        },
        r);
  });
}

core::Rect GtkWebWindow::frame() {
  return loop_.call<core::Rect>([this](Reply<core::Rect> reply) {
    // The GDK window exists only while the widget is realized, so this is null before the window
    // is shown and after it is destroyed.
    GdkWindow* gw = gtk_widget_get_window(window_);
    if (!gw) throw HostError("the window is not on screen");
    GdkRectangle r;
    gdk_window_get_frame_extents(gw, &r);
    reply.value({r.x, r.y, r.width, r.height});
  });
}

void GtkWebWindow::set_clipboard_text(const std::string& text) {
  loop_.call<bool>([text](Reply<bool> reply) {
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // The length is in bytes, not characters: "あ" counts as 3.
    gtk_clipboard_set_text(cb, text.c_str(), static_cast<gint>(text.size()));
    // Asks for the text to be handed to a clipboard manager, so that it can survive the program's
    // end.
    gtk_clipboard_store(cb);
    reply.value(true);
  });
}

void GtkWebWindow::set_zoom(double level) {
  loop_.call<bool>([this, level](Reply<bool> reply) {
    options_.zoom = level;  // a view attached again later starts at the same size
    if (view_) webkit_web_view_set_zoom_level(view_, level);
    reply.value(true);
  });
}

void GtkWebWindow::close() {
  loop_.call<bool>([this](Reply<bool> reply) {
    // Only requests the close, as the title bar's button does; the call may return before the
    // window is gone.
    gtk_window_close(GTK_WINDOW(window_));
    reply.value(true);
  });
}

// Runs on the UI thread in a nested main loop, so page events and bridge replies are still handled
// while the dialog is open and the caller waits.
DialogAnswer GtkWebWindow::show_dialog(const DialogRequest& request) {
  if (request.kind == DialogRequest::Kind::confirm) return ask(request);
  return loop_.call<DialogAnswer>([this, request](Reply<DialogAnswer> reply) {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* accept = "開く(_O)";
    if (request.kind == DialogRequest::Kind::save) {
      action = GTK_FILE_CHOOSER_ACTION_SAVE;
      accept = "保存(_S)";
    } else if (request.kind == DialogRequest::Kind::folder) {
      action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
      accept = "選択(_S)";
    }
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request.title.c_str(), GTK_WINDOW(window_), action,
                                                               accept, "キャンセル(_C)");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    for (const auto& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.label.c_str());
      for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, caseless_pattern(p).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    if (request.kind == DialogRequest::Kind::save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
    }
    if (request.start_dir) gtk_file_chooser_set_current_folder(chooser, request.start_dir->c_str());
    DialogAnswer chosen;
    // Any other response, cancel included, leaves the answer empty.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* n = names; n; n = n->next) {
        chosen.emplace_back(static_cast<char*>(n->data));
        // The list and its strings are both owned by us: each name is freed after copying, then
        // the list itself.
        g_free(n->data);
      }
      g_slist_free(names);
    }
    g_object_unref(dialog);
    reply.value(std::move(chosen));
  });
}

DialogAnswer GtkWebWindow::ask(const DialogRequest& request) {
  return loop_.call<DialogAnswer>([this, request](Reply<DialogAnswer> reply) {
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_YES_NO, "%s", request.question.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    // No is the default: Enter pressed by habit must not open anything.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
    const bool yes = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_YES;
    gtk_widget_destroy(dialog);
    // Closing the dialog by other means also ends as an empty answer, meaning no.
    reply.value(yes ? DialogAnswer{"yes"} : DialogAnswer{});
  });
}

}  // namespace host::gtk

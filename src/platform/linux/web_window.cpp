#include "platform/linux/web_window.hpp"

#include <libsoup/soup.h>

#include <algorithm>

#include "platform/embedded.hpp"
#include "platform/linux/callback_guard.hpp"
#include "platform/linux/navigation_frames.hpp"
#include "platform/linux/shell_scripts.hpp"
#include "platform/linux/x11_time.hpp"

namespace orv::platform::linux_backend {
namespace {

const std::string& frame_query_body() {
  static const std::string body =
      orv::embedded::read(orv::embedded::shell_scripts(), "frame_query.js").value_or("");
  return body;
}

void add_init_script(WebKitUserContentManager* manager, const InitScript& init) {
  WebKitUserScript* script = webkit_user_script_new(
      init.source.c_str(),
      init.frames == ScriptFrames::AllFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                             : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

PermissionKind permission_kind(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // A request for camera and microphone together counts as the camera: granting it on the
    // microphone's rule would hand out the camera as well.
    if (webkit_user_media_permission_is_for_video_device(media)) return PermissionKind::Camera;
    if (webkit_user_media_permission_is_for_audio_device(media)) return PermissionKind::Microphone;
    return PermissionKind::Other;
  }
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::Notifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::Geolocation;
  return PermissionKind::Other;
}

// A page's answer to "is a frame of yours loading this URL?", asked while the navigation's
// decision waits.
struct FrameQuery {
  std::weak_ptr<bool> alive;
  WebWindow* window;
  GObjectPtr<WebKitPolicyDecision> decision;
  std::string url;
};

}  // namespace

WebWindow::WebWindow(WindowHost& host, WindowOptions options, WebKitWebContext* context,
                     WindowGeometry& geometry)
    : host_(host), options_(std::move(options)) {
  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // The shell's scripts go first, so its API exists before any init script or page script.
  bridge_ = std::make_unique<ScriptBridge>(
      manager.get(),
      ScriptBridge::Endpoint{options_.label, [this] { return page_url(); },
                             [&host](BridgeCall call) { host.bridge_call(std::move(call)); },
                             host.main_queue(), host.main_thread()});
  for (const InitScript& script : options_.init_scripts) add_init_script(manager.get(), script);

  view_ = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager.get(),
      nullptr)));
  window_ = GObjectPtr<GtkWindow>::retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  build_window();

  const int factor = scale();
  WindowStateRecord initial{options_.inner_size.width * factor,
                            options_.inner_size.height * factor,
                            0,
                            0,
                            false,
                            options_.visible,
                            options_.decorations,
                            false};
  bool visible = options_.visible;
  if (auto remembered = geometry.restore(options_.label)) {
    apply_remembered(*remembered);
    initial = *remembered;
    visible = remembered->visible;
  }
  tracker_ = std::make_unique<WindowStateTracker>(window_.get(), options_.label, geometry, initial);
  connect_signals();

  if (!options_.url.empty()) (void)navigate(options_.url);
  if (visible) show();
}

WebWindow::~WebWindow() {
  *alive_ = false;
  signals_.clear();
  tracker_.reset();
  if (!destroyed_ && window_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

void WebWindow::build_window() {
  GtkWindow* window = window_.get();
  GtkWidget* widget = GTK_WIDGET(window);
  gtk_window_set_title(window, options_.title.c_str());
  gtk_window_set_resizable(window, options_.resizable);
  set_inner_size(options_.inner_size.width, options_.inner_size.height);
  if (options_.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = options_.min_inner_size->width;
    hints.min_height = options_.min_inner_size->height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(window, options_.decorations);
  gtk_window_set_keep_above(window, options_.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, options_.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, options_.skip_taskbar);
  gtk_window_set_focus_on_map(window, options_.focus);
  if (options_.transparent) {
    // Real transparency needs a compositing window manager; without one the corners are black.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, visual);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_.get(), &clear);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_.get()));
  gtk_widget_show(GTK_WIDGET(view_.get()));
}

void WebWindow::set_inner_size(int width, int height) {
  if (width <= 0 || height <= 0) return;
  if (options_.resizable) {
    gtk_window_set_default_size(window_.get(), width, height);
  } else {
    // A window the user cannot resize takes its size from its content, and a web view asks for
    // next to nothing: the request on the view is what holds the size.
    gtk_widget_set_size_request(GTK_WIDGET(view_.get()), width, height);
  }
  if (gtk_widget_get_realized(GTK_WIDGET(window_.get()))) {
    gtk_window_resize(window_.get(), width, height);
  }
}

void WebWindow::apply_remembered(const WindowStateRecord& record) {
  GtkWindow* window = window_.get();
  const int factor = scale();
  gtk_window_set_decorated(window, record.decorations);
  set_inner_size(record.width / factor, record.height / factor);
  // Only bring back a position that still lies on a connected monitor.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  const GdkRectangle remembered{record.x / factor, record.y / factor, record.width / factor,
                                record.height / factor};
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    if (gdk_rectangle_intersect(&area, &remembered, nullptr)) {
      gtk_window_move(window, remembered.x, remembered.y);
      break;
    }
  }
  if (record.maximized) gtk_window_maximize(window);
  if (record.fullscreen) gtk_window_fullscreen(window);
}

void WebWindow::connect_signals() {
  GtkWindow* window = window_.get();
  WebKitWebView* view = view_.get();
  signals_.emplace_back(window, "delete-event",
                        G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                          return guard_or<gboolean>(FALSE, "pedido de fechar", [&] {
                            return static_cast<WebWindow*>(self)->on_delete();
                          });
                        }),
                        this);
  signals_.emplace_back(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                          guard("janela destruída",
                                [&] { static_cast<WebWindow*>(self)->on_destroy(); });
                        }),
                        this);
  signals_.emplace_back(window, "focus-in-event",
                        G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                          guard("foco", [&] { static_cast<WebWindow*>(self)->on_focus(true); });
                          return FALSE;
                        }),
                        this);
  signals_.emplace_back(window, "focus-out-event",
                        G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                          guard("foco", [&] { static_cast<WebWindow*>(self)->on_focus(false); });
                          return FALSE;
                        }),
                        this);
  signals_.emplace_back(
      window, "window-state-event",
      G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
        guard("estado da janela", [&] { static_cast<WebWindow*>(self)->on_window_state(event); });
        return FALSE;
      }),
      this);
  signals_.emplace_back(window, "map-event",
                        G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                          guard("janela mostrada", [&] { static_cast<WebWindow*>(self)->on_map(); });
                          return FALSE;
                        }),
                        this);
  signals_.emplace_back(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                          auto* me = static_cast<WebWindow*>(self);
                          // GTK has no switch for these two buttons; the window manager reads
                          // them from the window's function hints.
                          int disabled = 0;
                          if (!me->options_.minimizable) disabled |= GDK_FUNC_MINIMIZE;
                          if (!me->options_.maximizable) disabled |= GDK_FUNC_MAXIMIZE;
                          if (disabled != 0) {
                            gdk_window_set_functions(gtk_widget_get_window(widget),
                                                     GdkWMFunction(GDK_FUNC_ALL | disabled));
                          }
                        }),
                        this);

  signals_.emplace_back(view, "decide-policy",
                        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                          return guard_or<gboolean>(FALSE, "decisão de navegação", [&] {
                            return static_cast<WebWindow*>(self)->on_decide_policy(decision, type);
                          });
                        }),
                        this);
  signals_.emplace_back(view, "create",
                        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action,
                                       gpointer self) -> GtkWidget* {
                          guard("nova janela", [&] {
                            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
                            static_cast<WebWindow*>(self)->on_new_window(
                                webkit_uri_request_get_uri(request));
                          });
                          // Never a second web view: the request only goes to the handler.
                          return nullptr;
                        }),
                        this);
  signals_.emplace_back(view, "permission-request",
                        G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request,
                                       gpointer self) -> gboolean {
                          return guard_or<gboolean>(FALSE, "pedido de permissão", [&] {
                            return static_cast<WebWindow*>(self)->on_permission(request);
                          });
                        }),
                        this);
  signals_.emplace_back(view, "load-changed",
                        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                          guard("carregamento",
                                [&] { static_cast<WebWindow*>(self)->on_load_changed(event); });
                        }),
                        this);
  signals_.emplace_back(view, "load-failed",
                        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gchar*, GError*,
                                       gpointer self) -> gboolean {
                          guard("carregamento",
                                [&] { static_cast<WebWindow*>(self)->on_load_failed(event); });
                          return FALSE;
                        }),
                        this);
  signals_.emplace_back(view, "notify::uri",
                        G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer self) {
                          guard("endereço", [&] { static_cast<WebWindow*>(self)->on_uri_changed(); });
                        }),
                        this);
}

// ---- window operations ----

void WebWindow::show() {
  if (!options_.focus) return show_without_activation();
  gtk_widget_show(GTK_WIDGET(window_.get()));
  if (options_.always_on_top) gtk_window_set_keep_above(window_.get(), TRUE);
}

void WebWindow::show_without_activation() {
  GtkWindow* window = window_.get();
  if (!gtk_widget_get_visible(GTK_WIDGET(window))) {
    // No focus on map (GTK also marks the map with user time 0) and no input focus until the
    // window is on screen; clicks may focus it afterwards.
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_window_set_accept_focus(window, FALSE);
    accept_focus_after_map_ = true;
    gtk_widget_show(GTK_WIDGET(window));
  }
  if (options_.always_on_top) gtk_window_set_keep_above(window, TRUE);
}

void WebWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_.get())); }

void WebWindow::focus() {
  GtkWindow* window = window_.get();
  gtk_window_set_accept_focus(window, TRUE);
  // A real server timestamp: window managers that prevent focus stealing may refuse a request
  // without one while another program is active.
  gtk_window_present_with_time(window, server_time(gtk_widget_get_window(GTK_WIDGET(window))));
  gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
}

void WebWindow::unminimize() { gtk_window_deiconify(window_.get()); }

void WebWindow::close() {
  if (destroyed_) return;
  tracker_->finish();
  gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

bool WebWindow::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_.get())); }

int WebWindow::scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_.get())); }

std::optional<Size> WebWindow::outer_size() const {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  if (gdk_window == nullptr) return std::nullopt;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk_window, &frame);
  return Size{frame.width * scale(), frame.height * scale()};
}

std::optional<Point> WebWindow::outer_position() const {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  if (gdk_window == nullptr) return std::nullopt;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk_window, &frame);
  return Point{frame.x * scale(), frame.y * scale()};
}

void WebWindow::set_outer_size(Size size) {
  const int factor = scale();
  int width = size.width / factor;
  int height = size.height / factor;
  // GTK sizes the client area; take off what the window manager's frame adds around it.
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_.get()))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    int inner_width = 0, inner_height = 0;
    gtk_window_get_size(window_.get(), &inner_width, &inner_height);
    width -= frame.width - inner_width;
    height -= frame.height - inner_height;
  }
  set_inner_size(width, height);
  gtk_window_resize(window_.get(), std::max(width, 1), std::max(height, 1));
}

void WebWindow::set_outer_position(Point position) {
  // With the default north-west gravity this places the frame's top-left corner.
  const int factor = scale();
  gtk_window_move(window_.get(), position.x / factor, position.y / factor);
}

std::string WebWindow::resolve(const std::string& url) const {
  if (g_uri_peek_scheme(url.c_str()) != nullptr) return url;
  return host_.local_origin().url(url);
}

std::string WebWindow::page_url() const {
  if (has_committed_) return committed_url_;
  const char* uri = webkit_web_view_get_uri(view_.get());
  return uri ? uri : "";
}

std::optional<std::string> WebWindow::current_url() const {
  std::string url = page_url();
  if (url.empty()) return std::nullopt;
  return url;
}

Status WebWindow::navigate(const std::string& url) {
  if (url.empty()) return make_error("endereço inválido");
  if (destroyed_) return make_error("janela fechada");
  // Loading from here changes the view's URL at once, before the load starts: keep that from
  // being taken for a change of the committed page.
  provisional_ = true;
  webkit_web_view_load_uri(view_.get(), resolve(url).c_str());
  return Status::success();
}

void WebWindow::reload() { webkit_web_view_reload(view_.get()); }

void WebWindow::eval(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebWindow::flush_state() {
  if (tracker_) tracker_->flush();
}

// ---- window events ----

gboolean WebWindow::on_delete() {
  if (host_.window_event(*this, WindowEvent::CloseRequested) == CloseResponse::Prevent) {
    return TRUE;
  }
  tracker_->finish();
  return FALSE;
}

void WebWindow::on_destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  tracker_->finish();
  *alive_ = false;
  host_.window_destroyed(*this);
}

void WebWindow::on_focus(bool focused) {
  if (focused_ == focused) return;
  focused_ = focused;
  host_.window_event(*this, focused ? WindowEvent::FocusIn : WindowEvent::FocusOut);
}

void WebWindow::on_window_state(GdkEventWindowState* event) {
  minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  // Keep-above is re-asserted when something (a window manager reacting to another window
  // going full screen, a workspace switch) takes it away.
  if (options_.always_on_top && (event->changed_mask & GDK_WINDOW_STATE_ABOVE) != 0 &&
      (event->new_window_state & GDK_WINDOW_STATE_ABOVE) == 0) {
    gtk_window_set_keep_above(window_.get(), TRUE);
  }
}

void WebWindow::on_map() {
  if (options_.always_on_top) gtk_window_set_keep_above(window_.get(), TRUE);
  if (!accept_focus_after_map_) return;
  accept_focus_after_map_ = false;
  // After the window manager has placed the window without focusing it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* query = static_cast<std::pair<std::weak_ptr<bool>, GtkWindow*>*>(data);
        if (auto alive = query->first.lock(); alive && *alive) {
          gtk_window_set_accept_focus(query->second, TRUE);
        }
        return G_SOURCE_REMOVE;
      },
      new std::pair<std::weak_ptr<bool>, GtkWindow*>(alive_, window_.get()),
      [](gpointer data) { delete static_cast<std::pair<std::weak_ptr<bool>, GtkWindow*>*>(data); });
}

// ---- web view events ----

gboolean WebWindow::on_decide_policy(WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      // Refused here, so the engine does not follow up with "create" for the same request.
      std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      webkit_policy_decision_ignore(decision);
      on_new_window(url);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      if (!options_.handlers.navigation) return FALSE;
      on_navigation_action(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

void WebWindow::on_navigation_action(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  NavigationFacts facts;
  facts.target = webkit_uri_request_get_uri(request);
  const char* view_uri = webkit_web_view_get_uri(view_.get());
  facts.view_uri = view_uri ? view_uri : "";
  facts.is_redirect = webkit_navigation_action_is_redirect(action);
  facts.user_gesture = webkit_navigation_action_is_user_gesture(action);
  facts.has_committed_page = has_committed_;
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
    facts.initiator_origin = url_origin(soup_message_headers_get_one(headers, "Referer"));
  }
  if (has_committed_) facts.page_origin = url_origin(committed_url_.c_str());

  switch (classify_navigation(facts)) {
    case FrameVerdict::Main:
      return decide_navigation(decision, facts.target, FrameKind::Main);
    case FrameVerdict::Sub:
      return decide_navigation(decision, facts.target, FrameKind::Sub);
    case FrameVerdict::AskPage:
      break;
  }

  // The decision waits while the top page is asked; the web process keeps running meanwhile.
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "target", g_variant_new_string(facts.target.c_str()));
  auto* query = new FrameQuery{alive_, this, GObjectPtr<WebKitPolicyDecision>::retain(decision),
                               facts.target};
  webkit_web_view_call_async_javascript_function(
      view_.get(), frame_query_body().c_str(), -1, g_variant_builder_end(&arguments),
      BRIDGE_WORLD, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<FrameQuery> query(static_cast<FrameQuery*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        const bool in_frame = value != nullptr && jsc_value_is_boolean(value) &&
                              jsc_value_to_boolean(value);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
        auto alive = query->alive.lock();
        if (!alive || !*alive) {
          webkit_policy_decision_ignore(query->decision.get());
          return;
        }
        guard("decisão de navegação", [&] {
          query->window->decide_navigation(query->decision.get(), query->url,
                                           in_frame ? FrameKind::Sub : FrameKind::Main);
        });
      },
      query);
}

void WebWindow::decide_navigation(WebKitPolicyDecision* decision, const std::string& url,
                                  FrameKind frame) {
  // A handler that fails refuses: letting an unchecked load through is the unsafe side.
  const bool allow = guard_or(false, "regra de navegação", [&] {
    return options_.handlers.navigation(NavigationRequest{url, frame});
  });
  if (allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

void WebWindow::on_new_window(const std::string& url) {
  if (options_.handlers.new_window) options_.handlers.new_window(url);
}

gboolean WebWindow::on_permission(WebKitPermissionRequest* request) {
  if (!options_.handlers.permission) return FALSE;
  const PermissionKind kind = permission_kind(request);
  if (options_.handlers.permission(kind) != PermissionAnswer::Allow) return FALSE;
  webkit_permission_request_allow(request);
  return TRUE;
}

void WebWindow::on_load_changed(WebKitLoadEvent event) {
  const char* uri = webkit_web_view_get_uri(view_.get());
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      provisional_ = true;
      if (options_.handlers.page_load) options_.handlers.page_load(LoadEvent::Started, uri ? uri : "");
      break;
    case WEBKIT_LOAD_COMMITTED:
      provisional_ = false;
      has_committed_ = true;
      committed_url_ = uri ? uri : "";
      break;
    case WEBKIT_LOAD_FINISHED:
      provisional_ = false;
      if (options_.handlers.page_load) options_.handlers.page_load(LoadEvent::Finished, uri ? uri : "");
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

void WebWindow::on_load_failed(WebKitLoadEvent event) {
  // A load that failed before committing leaves the previous page in place.
  if (event != WEBKIT_LOAD_COMMITTED) provisional_ = false;
}

void WebWindow::on_uri_changed() {
  // Outside a load, the URL changes only within the document (history.pushState, a fragment),
  // which never changes the origin; anything else is not taken for the committed page.
  if (provisional_ || !has_committed_) return;
  const char* uri = webkit_web_view_get_uri(view_.get());
  if (uri == nullptr) return;
  auto now = url_origin(uri);
  if (now && now == url_origin(committed_url_.c_str())) committed_url_ = uri;
}

}  // namespace orv::platform::linux_backend

/*
 * Shows web pages in GTK windows through WebKitGTK, whose functions are looked up at run time from
 * a single macro list. Making a page is what opens the library, and a failed lookup means no page
 * is made. A page owns its WebKit widget and forwards the widget's signals to the view; navigation
 * is settled by asking the view's policy and then telling WebKit to use or ignore the decision.
 * The native peer is built around the page's widget, so the page must exist before the peer. The
 * signal handlers reach the view through a plain reference, so it has to stay valid while they are
 * connected.
 */
#include "platform/gtk/GtkWebEngine.h"

#include <dlfcn.h>
#include <webkit2/webkit2.h>

#include <string>
#include <type_traits>
#include <vector>

#include "platform/base/Log.h"
#include "platform/gtk/GtkGuardInternal.h"

namespace plat {

namespace {

// WebKit is opened when the first page is made, not linked: its libraries'
// relocations cost every start of every program that may show a window,
// and most never show a web page.
#define ZZ_WEBKIT_FUNCTIONS(X)                                                                                         \
  X(webkit_settings_new)                                                                                               \
  X(webkit_web_view_new_with_settings)                                                                                 \
  X(webkit_web_view_get_user_content_manager)                                                                          \
  X(webkit_web_view_load_uri)                                                                                          \
  X(webkit_web_view_evaluate_javascript)                                                                               \
  X(webkit_web_view_evaluate_javascript_finish)                                                                        \
  X(webkit_web_view_get_title)                                                                                         \
  X(webkit_web_view_get_uri)                                                                                           \
  X(webkit_web_view_set_zoom_level)                                                                                    \
  X(webkit_user_content_manager_register_script_message_handler)                                                       \
  X(webkit_response_policy_decision_get_response)                                                                      \
  X(webkit_response_policy_decision_is_mime_type_supported)                                                            \
  X(webkit_uri_response_get_mime_type)                                                                                 \
  X(webkit_uri_response_get_uri)                                                                                       \
  X(webkit_navigation_policy_decision_get_navigation_action)                                                           \
  X(webkit_navigation_action_get_request)                                                                              \
  X(webkit_uri_request_get_uri)                                                                                        \
  X(webkit_policy_decision_use)                                                                                        \
  X(webkit_policy_decision_ignore)                                                                                     \
  X(webkit_javascript_result_get_js_value)                                                                             \
  X(jsc_value_to_json)                                                                                                 \
  X(jsc_value_is_string)                                                                                               \
  X(jsc_value_to_string)

// Holds a pointer for each listed function, typed by the header's own declaration. decltype does
// not evaluate its operand, so naming the function here adds no link dependency. A name added to
// the list gets both its field and its lookup.
struct WebKitApi {
#define ZZ_WEBKIT_FIELD(name) decltype(&::name) name = nullptr;
  ZZ_WEBKIT_FUNCTIONS(ZZ_WEBKIT_FIELD)
#undef ZZ_WEBKIT_FIELD
};

constexpr const char *kWebKitLibrary = "libwebkit2gtk-4.1.so.0";

// The functions, or null when the library or one of them is missing.
const WebKitApi *webKitApi() {
  // The lambda runs once and its result is kept, null included: a failed open is neither tried
  // again nor logged again.
  static const WebKitApi *loaded = []() -> const WebKitApi * {
    // Kept for the life of the process: GTK holds its types.
    void *lib = dlopen(kWebKitLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      // dlerror may return null, and a null pointer must not be appended to a std::string.
      const char *why = dlerror();
      log::error(std::string("web view: cannot open ") + kWebKitLibrary + ": " + (why ? why : "unknown error"));
      return nullptr;
    }
    // Static because its address is handed out and used long after the lambda has returned.
    static WebKitApi api;
    bool complete = true;
    // A missing name does not stop the loop, so one run logs each name the library lacks. A single
    // gap still makes the whole table unavailable, which spares callers from testing individual
    // pointers.
    auto load = [&](auto &fn, const char *name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      if (!fn) {
        log::error(std::string("web view: ") + kWebKitLibrary + " lacks " + name);
        complete = false;
      }
    };
#define ZZ_WEBKIT_LOAD(name) load(api.name, #name);
    ZZ_WEBKIT_FUNCTIONS(ZZ_WEBKIT_LOAD)
#undef ZZ_WEBKIT_LOAD
    return complete ? &api : nullptr;
  }();
  return loaded;
}

// Only reached through a page, which exists only when the library loaded.
const WebKitApi &wk() { return *webKitApi(); }

// Ties one WebKit widget to one view. The callbacks are static C functions that get the page, or a
// MessageTarget naming it, as their data pointer; the destructor must therefore disconnect them
// before the page's memory goes.
class GtkWebPage : public WebPage {
public:
  explicit GtkWebPage(WebView &v) : view(v) {
    WebKitSettings *settings = wk().webkit_settings_new();
    g_object_set(settings, "javascript-can-open-windows-automatically", FALSE, "allow-file-access-from-file-urls",
                 FALSE, "allow-universal-access-from-file-urls", FALSE, "enable-developer-extras", FALSE, nullptr);
    // A new widget comes with a floating reference. Sinking it makes the page an owner, so the
    // widget survives being taken out of a container.
    web = GTK_WIDGET(g_object_ref_sink(wk().webkit_web_view_new_with_settings(settings)));
    // The web view keeps its own reference to the settings.
    g_object_unref(settings);
    g_signal_connect(web, "decide-policy", G_CALLBACK(onDecide), this);
    g_signal_connect(web, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(web, "load-changed", G_CALLBACK(onLoadChanged), this);
  }
  ~GtkWebPage() override {
    // Matches handlers by their data pointer, which covers the signals connected in the
    // constructor. Script message handlers carry a MessageTarget and sit on the content manager,
    // so they are disconnected by id below.
    g_signal_handlers_disconnect_by_data(web, this);
    WebKitUserContentManager *manager =
        wk().webkit_web_view_get_user_content_manager(reinterpret_cast<WebKitWebView *>(web));
    // Disconnecting also releases the closure, whose notify function deletes the MessageTarget.
    for (gulong id : messageSignals) g_signal_handler_disconnect(manager, id);
    // The container drops its reference first, then the widget is destroyed, and the page's own
    // reference goes last, so the pointer is valid throughout.
    if (GtkWidget *parent = gtk_widget_get_parent(web)) gtk_container_remove(GTK_CONTAINER(parent), web);
    gtk_widget_destroy(web);
    g_object_unref(web);
  }

  GtkWidget *widget() const { return web; }

  // Returns before anything has loaded; the end of the load arrives through onLoadChanged.
  void load(const std::string &url) override {
    wk().webkit_web_view_load_uri(reinterpret_cast<WebKitWebView *>(web), url.c_str());
  }

  void evaluate(const std::string &script, ScriptCompletion done) override {
    // The completion holds the view weakly (WebView's guard), so it may
    // outlive the page.
    auto *pending = new ScriptCompletion(std::move(done));
    // The length -1 means the script ends at its NUL. Ownership of pending passes to onScriptDone,
    // which frees it.
    wk().webkit_web_view_evaluate_javascript(reinterpret_cast<WebKitWebView *>(web), script.c_str(), -1, nullptr,
                                             nullptr, nullptr, onScriptDone, pending);
  }

  // WebKit returns null while there is no title; callers get an empty string.
  std::string title() const override {
    const char *t = wk().webkit_web_view_get_title(reinterpret_cast<WebKitWebView *>(web));
    return t ? t : "";
  }
  std::string url() const override {
    const char *u = wk().webkit_web_view_get_uri(reinterpret_cast<WebKitWebView *>(web));
    return u ? u : "";
  }

  void addMessageHandler(const std::string &name) override {
    WebKitUserContentManager *manager =
        wk().webkit_web_view_get_user_content_manager(reinterpret_cast<WebKitWebView *>(web));
    // The name becomes the signal's detail: "log" gives "script-message-received::log", so the
    // handler runs for that name alone.
    std::string signal = "script-message-received::" + name;
    // The signal does not pass its detail: each name has its own target.
    auto *target = new MessageTarget{this, name};
    // The notify function ties the target's life to the connection, and the id is kept for the
    // destructor.
    messageSignals.push_back(g_signal_connect_data(
        manager, signal.c_str(), G_CALLBACK(onScriptMessage), target,
        [](gpointer data, GClosure *) { delete static_cast<MessageTarget *>(data); }, GConnectFlags(0)));
    // Registered after connecting, so a message cannot arrive before its handler is there.
    wk().webkit_user_content_manager_register_script_message_handler(manager, name.c_str());
  }

private:
  // Answers WebKit at once, inside the signal. The verdict starts as a refusal and changes only
  // when the policy has answered, so a guarded body that ends early leaves the navigation refused.
  static gboolean onDecide(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                           gpointer self) {
    bool allowed = false;
    std::string url;
    gtkguard::run("web decide-policy", [&] {
      auto *page = static_cast<GtkWebPage *>(self);
      const WebNavigationPolicy &policy = page->view.policy();
      if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto *d = reinterpret_cast<WebKitResponsePolicyDecision *>(decision);
        WebKitURIResponse *response = wk().webkit_response_policy_decision_get_response(d);
        const char *mime = wk().webkit_uri_response_get_mime_type(response);
        url = wk().webkit_uri_response_get_uri(response);
        // The type test comes first: for a type WebKit cannot show, the policy is not asked at
        // all.
        allowed = wk().webkit_response_policy_decision_is_mime_type_supported(d) &&
                  policy.allowsResponse({url, mime ? mime : "", false});
      } else {
        auto *d = reinterpret_cast<WebKitNavigationPolicyDecision *>(decision);
        WebKitNavigationAction *action = wk().webkit_navigation_policy_decision_get_navigation_action(d);
        WebKitURIRequest *request = wk().webkit_navigation_action_get_request(action);
        url = wk().webkit_uri_request_get_uri(request);
        // The other decision types both carry a navigation action; the flag tells the policy
        // whether a new window was wanted.
        allowed = policy.allowsNavigation({url, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION});
      }
      if (!allowed) page->view.navigationRefused(url);
    });
    // Stands outside the guarded body so that WebKit gets its answer however that body ended.
    if (allowed) wk().webkit_policy_decision_use(decision);
    else wk().webkit_policy_decision_ignore(decision);
    // TRUE marks the decision as handled, which keeps WebKit's default handler from deciding
    // again.
    return TRUE;
  }

  // Returning null tells WebKit that no new view was made; the wanted address is reported to the
  // view as refused.
  static GtkWidget *onCreate(WebKitWebView *, WebKitNavigationAction *action, gpointer self) {
    gtkguard::run("web create", [&] {
      WebKitURIRequest *request = wk().webkit_navigation_action_get_request(action);
      static_cast<GtkWebPage *>(self)->view.navigationRefused(wk().webkit_uri_request_get_uri(request));
    });
    return nullptr; // no window
  }

  // WebKit also sends the finished event after a load that failed, so pageLoaded does not by
  // itself mean success.
  static void onLoadChanged(WebKitWebView *, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    gtkguard::run("web load-changed", [&] { static_cast<GtkWebPage *>(self)->view.pageLoaded(); });
  }

  // Does not own the page; the page disconnects the handler, and so deletes this, before it goes.
  struct MessageTarget {
    GtkWebPage *page;
    std::string name;
  };

  // The value belongs to the result and is not released here, unlike the JSON text. A value with
  // no JSON form, such as undefined, is delivered as "null".
  static void onScriptMessage(WebKitUserContentManager *, WebKitJavascriptResult *result, gpointer data) {
    gtkguard::run("web script message", [&] {
      auto *target = static_cast<MessageTarget *>(data);
      JSCValue *value = wk().webkit_javascript_result_get_js_value(result);
      gchar *json = value ? wk().jsc_value_to_json(value, 0) : nullptr;
      target->page->view.messageReceived(target->name, json ? json : "null");
      g_free(json);
    });
  }

  // Takes ownership first, so the completion is freed whichever way the guarded body ends. It
  // works from the source object and never touches the page, which may be gone.
  static void onScriptDone(GObject *source, GAsyncResult *result, gpointer data) {
    std::unique_ptr<ScriptCompletion> done(static_cast<ScriptCompletion *>(data));
    gtkguard::run("web script", [&] { finishScript(source, result, *done); });
  }

  // A string arrives as its bare text and other values as JSON, so isString tells them apart: the
  // string "5" and the number 5 both give the value 5. A result with no JSON form is still a
  // success, with empty text.
  static void finishScript(GObject *source, GAsyncResult *result, const ScriptCompletion &done) {
    GError *error = nullptr;
    JSCValue *value =
        wk().webkit_web_view_evaluate_javascript_finish(reinterpret_cast<WebKitWebView *>(source), result, &error);
    ScriptResult r;
    if (value) {
      r.ok = true;
      r.isString = wk().jsc_value_is_string(value);
      gchar *text = r.isString ? wk().jsc_value_to_string(value) : wk().jsc_value_to_json(value, 0);
      r.value = text ? text : "";
      g_free(text);
      // The finish call hands over a reference, so it is released here.
      g_object_unref(value);
    } else {
      r.error = error && error->message ? error->message : "the script failed";
    }
    // The message has already been copied into the result.
    if (error) g_error_free(error);
    if (done) done(r);
  }

  WebView &view;
  GtkWidget *web;
  // Ids of handlers on the content manager, not on the widget.
  std::vector<gulong> messageSignals;
};

// Places the page's widget in the host. A model change needs no work here, since the widget draws
// the page itself.
class GtkWebPeer : public GtkNativePeer {
public:
  GtkWebPeer(GtkViewHost &host, GtkWidget *widget) : GtkNativePeer(host, widget) {}
  void modelChanged() override {}

protected:
  // Pages scale with the view's transforms.
  void restyle() override { wk().webkit_web_view_set_zoom_level(reinterpret_cast<WebKitWebView *>(widget()), scale()); }
};

} // namespace

// Does not open WebKit; that waits for makePage.
void GtkWebEngine::install() { WebEngine::install(std::make_shared<GtkWebEngine>()); }

std::unique_ptr<WebPage> GtkWebEngine::makePage(WebView &view) {
  if (!webKitApi()) return nullptr; // the view shows nothing; the reason is logged once
  return std::make_unique<GtkWebPage>(view);
}

// The cast gives null both when the view has no page and when its page comes from another engine.
std::unique_ptr<NativePeer> makeWebPeer(GtkViewHost &host, WebView &view) {
  auto *page = dynamic_cast<GtkWebPage *>(view.page());
  if (!page) return nullptr;
  return std::make_unique<GtkWebPeer>(host, page->widget());
}

} // namespace plat

#pragma once
// The compiled-in application configuration: identity, windows, security, build, packaging and
// extension settings. Generated from config/app.json at build time; never read at run time.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/semantic_version.h"
#include "app/url.h"

namespace orvandel {

enum class TitleBarStyle { Standard, Transparent, Overlay };
enum class WindowTheme { Light, Dark };

struct WindowConfig {
  std::string label;
  std::string url;     // a key of the embedded asset table, e.g. "index.html"
  bool create = true;  // the shell opens it by itself at start-up
  std::string title;
  double width = 800;  // inner size, logical pixels
  double height = 600;
  bool center = false;
  std::optional<double> x, y;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  TitleBarStyle title_bar_style = TitleBarStyle::Standard;
  bool hidden_title = false;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  std::optional<WindowTheme> theme;  // unset: follow the system
  bool drag_drop_enabled = true;     // the shell takes native file drops
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  std::optional<bool> devtools;  // unset: the shell's default
};

struct AssetProtocolConfig {
  bool enable = false;
  std::vector<std::string> scope;
};

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool keep_asset_csp_unmodified = false;
  AssetProtocolConfig asset_protocol;
  bool isolation = false;
  bool global_script_object = false;
  bool freeze_prototype = false;
  std::vector<std::string> capabilities;  // none: the grant comes resolved from config/
};

struct BuildConfig {
  std::optional<Url> dev_url;  // parsed, never contacted
  std::string frontend_dist;   // a folder, relative to config/
};

struct BundleConfig {
  std::vector<std::string> icons;  // in this order
};

struct AppConfig {
  std::string product_name;
  std::string version;  // the text; the parsed form is in PackageInfo
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
  std::map<std::string, std::string> extensions;  // per-extension settings; none
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// What the generated source gives: the configuration with its unparsed texts beside it.
struct ConfigSources {
  AppConfig config;  // build.dev_url still empty
  std::string dev_url;
  std::string package_name;
  std::string authors;
  std::string description;
};

// Defined by the code generated from config/app.json (tools/gen_context).
ConfigSources compiled_config_sources();

}  // namespace orvandel

// Build-time tool: turns config/app.json into the compiled-in configuration.
//   gen_context <app.json> <output .cpp>
// The program reads no configuration at run time; this writes the values as C++ so the running
// program only checks its three parses. Unknown or mistyped keys fail the build.
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

using nlohmann::json;

namespace {

[[noreturn]] void die(const std::string& text) {
  std::cerr << "gen_context: " << text << "\n";
  std::exit(1);
}

std::string quoted(const std::string& text) { return json(text).dump(); }

std::string number(double value) {
  std::ostringstream out;
  out.precision(17);
  out << value;
  std::string s = out.str();
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

void expect_keys(const json& object, const std::set<std::string>& allowed,
                 const std::string& where) {
  if (!object.is_object()) die(where + " must be an object");
  for (const auto& [key, value] : object.items())
    if (!allowed.contains(key)) die("unknown key " + where + "." + key);
}

const json& member(const json& object, const std::string& key, json::value_t type,
                   const std::string& where) {
  if (!object.contains(key)) die("missing key " + where + "." + key);
  const json& value = object.at(key);
  bool fits = value.type() == type || (type == json::value_t::number_float && value.is_number());
  if (!fits) die(where + "." + key + " has the wrong type");
  return value;
}

std::string text(const json& o, const std::string& key, const std::string& where) {
  return quoted(member(o, key, json::value_t::string, where).get<std::string>());
}

std::string flag(const json& o, const std::string& key, const std::string& where) {
  return member(o, key, json::value_t::boolean, where).get<bool>() ? "true" : "false";
}

std::string optional_text(const json& o, const std::string& key, const std::string& where) {
  if (!o.contains(key) || o.at(key).is_null()) return "std::nullopt";
  return text(o, key, where);
}

std::string text_list(const json& o, const std::string& key, const std::string& where) {
  const json& list = member(o, key, json::value_t::array, where);
  std::string out = "{";
  for (const auto& item : list) {
    if (!item.is_string()) die(where + "." + key + " must hold texts");
    out += quoted(item.get<std::string>()) + ", ";
  }
  return out + "}";
}

// One window record: every key the shell knows, with how to write its value.
std::string window_record(const json& w, std::size_t index) {
  const std::string where = "windows[" + std::to_string(index) + "]";
  using Writer = std::function<std::string(const json&, const std::string&)>;
  auto as_text = [&](const json& v, const std::string& k) {
    if (!v.is_string()) die(where + "." + k + " must be a text");
    return quoted(v.get<std::string>());
  };
  auto as_flag = [&](const json& v, const std::string& k) {
    if (!v.is_boolean()) die(where + "." + k + " must be true or false");
    return std::string(v.get<bool>() ? "true" : "false");
  };
  auto as_number = [&](const json& v, const std::string& k) {
    if (!v.is_number()) die(where + "." + k + " must be a number");
    return number(v.get<double>());
  };
  auto as_style = [&](const json& v, const std::string& k) {
    static const std::map<std::string, std::string> styles = {
        {"standard", "Standard"}, {"transparent", "Transparent"}, {"overlay", "Overlay"}};
    if (!v.is_string() || !styles.contains(v.get<std::string>())) die(where + "." + k + " unknown");
    return "TitleBarStyle::" + styles.at(v.get<std::string>());
  };
  auto as_theme = [&](const json& v, const std::string& k) {
    if (v == "light") return std::string("WindowTheme::Light");
    if (v == "dark") return std::string("WindowTheme::Dark");
    die(where + "." + k + " must be \"light\" or \"dark\"");
  };
  const std::map<std::string, std::pair<std::string, Writer>> fields = {
      {"label", {"label", as_text}},
      {"url", {"url", as_text}},
      {"create", {"create", as_flag}},
      {"title", {"title", as_text}},
      {"width", {"width", as_number}},
      {"height", {"height", as_number}},
      {"center", {"center", as_flag}},
      {"x", {"x", as_number}},
      {"y", {"y", as_number}},
      {"minWidth", {"min_width", as_number}},
      {"minHeight", {"min_height", as_number}},
      {"maxWidth", {"max_width", as_number}},
      {"maxHeight", {"max_height", as_number}},
      {"resizable", {"resizable", as_flag}},
      {"maximizable", {"maximizable", as_flag}},
      {"minimizable", {"minimizable", as_flag}},
      {"closable", {"closable", as_flag}},
      {"fullscreen", {"fullscreen", as_flag}},
      {"maximized", {"maximized", as_flag}},
      {"visible", {"visible", as_flag}},
      {"focus", {"focus", as_flag}},
      {"decorations", {"decorations", as_flag}},
      {"titleBarStyle", {"title_bar_style", as_style}},
      {"hiddenTitle", {"hidden_title", as_flag}},
      {"transparent", {"transparent", as_flag}},
      {"shadow", {"shadow", as_flag}},
      {"alwaysOnTop", {"always_on_top", as_flag}},
      {"alwaysOnBottom", {"always_on_bottom", as_flag}},
      {"theme", {"theme", as_theme}},
      {"dragDropEnabled", {"drag_drop_enabled", as_flag}},
      {"javascriptDisabled", {"javascript_disabled", as_flag}},
      {"allowLinkPreview", {"allow_link_preview", as_flag}},
      {"devtools", {"devtools", as_flag}},
  };
  if (!w.is_object()) die(where + " must be an object");
  if (!w.contains("label")) die(where + " needs a label");
  std::string out = "  {\n    WindowConfig w;\n";
  for (const auto& [key, value] : w.items()) {
    auto field = fields.find(key);
    if (field == fields.end()) die("unknown key " + where + "." + key);
    if (value.is_null()) continue;  // unset: the shell's default
    out += "    w." + field->second.first + " = " + field->second.second(value, key) + ";\n";
  }
  return out + "    sources.config.windows.push_back(std::move(w));\n  }\n";
}

std::string generate(const json& root) {
  expect_keys(root, {"identity", "package", "windows", "security", "build", "bundle", "extensions"},
              "app");
  const json& identity = root.at("identity");
  expect_keys(identity, {"productName", "version", "identifier"}, "identity");
  const json& package = root.at("package");
  expect_keys(package, {"name", "authors", "description"}, "package");
  const json& security = root.at("security");
  expect_keys(security,
              {"csp", "devCsp", "keepAssetCspUnmodified", "assetProtocol", "isolation",
               "globalScriptObject", "freezePrototype", "capabilities"},
              "security");
  const json& asset_protocol = security.at("assetProtocol");
  expect_keys(asset_protocol, {"enable", "scope"}, "security.assetProtocol");
  const json& build = root.at("build");
  expect_keys(build, {"devUrl", "frontendDist"}, "build");
  const json& bundle = root.at("bundle");
  expect_keys(bundle, {"icons"}, "bundle");
  const json& extensions = root.at("extensions");
  expect_keys(extensions, {}, "extensions");  // none of ours takes settings yet
  const json& windows = root.at("windows");
  if (!windows.is_array()) die("windows must be a list");

  std::ostringstream out;
  out << "// Generated by tools/gen_context from config/app.json. Do not edit.\n"
      << "#include \"app/app_config.h\"\n\nnamespace orvandel {\n\n"
      << "ConfigSources compiled_config_sources() {\n  ConfigSources sources;\n"
      << "  sources.config.product_name = " << text(identity, "productName", "identity") << ";\n"
      << "  sources.config.version = " << text(identity, "version", "identity") << ";\n"
      << "  sources.config.identifier = " << text(identity, "identifier", "identity") << ";\n";
  std::set<std::string> labels;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    out << window_record(windows[i], i);
    if (!labels.insert(windows[i].at("label").dump()).second)
      die("two windows are labelled " + windows[i].at("label").dump());
  }
  out << "  sources.config.security.csp = " << optional_text(security, "csp", "security") << ";\n"
      << "  sources.config.security.dev_csp = " << optional_text(security, "devCsp", "security")
      << ";\n"
      << "  sources.config.security.keep_asset_csp_unmodified = "
      << flag(security, "keepAssetCspUnmodified", "security") << ";\n"
      << "  sources.config.security.asset_protocol.enable = "
      << flag(asset_protocol, "enable", "security.assetProtocol") << ";\n"
      << "  sources.config.security.asset_protocol.scope = "
      << text_list(asset_protocol, "scope", "security.assetProtocol") << ";\n"
      << "  sources.config.security.isolation = " << flag(security, "isolation", "security")
      << ";\n"
      << "  sources.config.security.global_script_object = "
      << flag(security, "globalScriptObject", "security") << ";\n"
      << "  sources.config.security.freeze_prototype = "
      << flag(security, "freezePrototype", "security") << ";\n"
      << "  sources.config.security.capabilities = "
      << text_list(security, "capabilities", "security") << ";\n"
      << "  sources.dev_url = " << text(build, "devUrl", "build") << ";\n"
      << "  sources.config.build.frontend_dist = " << text(build, "frontendDist", "build") << ";\n"
      << "  sources.config.bundle.icons = " << text_list(bundle, "icons", "bundle") << ";\n"
      << "  sources.package_name = " << text(package, "name", "package") << ";\n"
      << "  sources.authors = " << text(package, "authors", "package") << ";\n"
      << "  sources.description = " << text(package, "description", "package") << ";\n"
      << "  return sources;\n}\n\n}  // namespace orvandel\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: gen_context <app.json> <output .cpp>");
  std::ifstream in(argv[1]);
  if (!in) die(std::string("cannot read ") + argv[1]);
  json root = json::parse(in, nullptr, false);
  if (root.is_discarded()) die(std::string(argv[1]) + " is not valid JSON");
  std::ofstream out(argv[2]);
  out << generate(root);
  return out ? 0 : 1;
}

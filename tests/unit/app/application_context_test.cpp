// The compiled-in application context as the shell receives it.
#include "app/application_context.h"

#include <gtest/gtest.h>
#include <png.h>

#include <vector>

namespace orvandel {
namespace {

class Context : public ::testing::Test {
 protected:
  // Each test builds a fresh context from the embedded assets.
  ApplicationContext context = build_application_context(embedded_assets());
};

TEST_F(Context, Identity) {
  EXPECT_EQ(context.config.product_name, "Orvandel");
  EXPECT_EQ(context.config.version, "0.1.0");
  EXPECT_EQ(context.config.identifier, "com.quorvex.orvandel");
  EXPECT_TRUE(context.config.extensions.empty());
}

TEST_F(Context, WindowMainIsTheOnlyWindow) {
  ASSERT_EQ(context.config.windows.size(), 1u);
  const WindowConfig& w = context.config.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.title, "Orvandel");
  EXPECT_EQ(w.width, 1200.0);
  EXPECT_EQ(w.height, 800.0);
  EXPECT_FALSE(w.center);
  EXPECT_FALSE(w.x || w.y);
  EXPECT_FALSE(w.min_width || w.min_height || w.max_width || w.max_height);
  // Each pair holds a flag's name and whether the flag has its expected value, negated where false
  // is expected. One loop checks them all, and a failure names the flag.
  const std::vector<std::pair<const char*, bool>> flags = {
      {"resizable", w.resizable},
      {"maximizable", w.maximizable},
      {"minimizable", w.minimizable},
      {"closable", w.closable},
      {"!fullscreen", !w.fullscreen},
      {"!maximized", !w.maximized},
      {"visible", w.visible},
      {"focus", w.focus},
      {"decorations", w.decorations},
      {"!hidden_title", !w.hidden_title},
      {"!transparent", !w.transparent},
      {"shadow", w.shadow},
      {"!always_on_top", !w.always_on_top},
      {"!always_on_bottom", !w.always_on_bottom},
      {"drag_drop_enabled", w.drag_drop_enabled},
      {"!javascript_disabled", !w.javascript_disabled},
      {"allow_link_preview", w.allow_link_preview}};
  for (const auto& [name, holds] : flags) EXPECT_TRUE(holds) << name;
  EXPECT_EQ(w.title_bar_style, TitleBarStyle::Standard);
  EXPECT_FALSE(w.theme.has_value());  // follows the system
  EXPECT_FALSE(w.devtools.has_value());
}

TEST_F(Context, SecurityBuildAndPackagingSettings) {
  const SecurityConfig& s = context.config.security;
  // csp and dev_csp are tested in a boolean context, so neither may be set.
  EXPECT_FALSE(s.csp || s.dev_csp);
  EXPECT_FALSE(s.keep_asset_csp_unmodified || s.asset_protocol.enable || s.isolation ||
               s.global_script_object || s.freeze_prototype);
  EXPECT_TRUE(s.asset_protocol.scope.empty());
  EXPECT_TRUE(s.capabilities.empty());

  ASSERT_TRUE(context.config.build.dev_url.has_value());
  const Url& dev = *context.config.build.dev_url;
  EXPECT_EQ(dev.scheme, "http");
  EXPECT_EQ(dev.host, "localhost");
  EXPECT_EQ(dev.port, std::optional<std::uint16_t>(5173));
  EXPECT_EQ(dev.path, "/");
  EXPECT_FALSE(context.config.build.frontend_dist.empty());

  EXPECT_EQ(
      context.config.bundle.icons,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
}

TEST_F(Context, PackageInformation) {
  const PackageInfo& p = context.package_info;
  EXPECT_EQ(p.name, "Orvandel");
  EXPECT_EQ(p.version, (SemanticVersion{0, 1, 0, "", ""}));
  EXPECT_EQ(p.authors, "");
  EXPECT_EQ(p.description, "");
  EXPECT_EQ(p.package_name, "orvandel");
}

TEST_F(Context, DefaultWindowIconIsTheDecodedFirstIcon) {
  const WindowIcon& icon = context.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 by 32 pixels at four bytes each gives 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Comparing data pointers shows the icon refers to the compiled-in array itself.
  EXPECT_EQ(icon.rgba.data(), kDefaultWindowIconPixels.data());  // the compiled-in bytes
  // Every fourth byte, starting at index 3, is alpha, and each must be fully opaque.
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) ASSERT_EQ(icon.rgba[i], 255) << i;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // The same icon file is decoded again with libpng's simplified API, as RGBA, and must match the
  // compiled-in pixels byte for byte.
  ASSERT_TRUE(png_image_begin_read_from_file(&image, ORVANDEL_WINDOW_ICON_PNG));
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE sizes the buffer for the format set on the line before, so the format has to be
  // set first.
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of zero lets libpng use the natural packed stride.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), icon.rgba.begin(), icon.rgba.end()));
}

TEST_F(Context, CarriesTheAssetTableAndTheGrant) {
  EXPECT_NE(context.capability_grant, nullptr);
  ASSERT_NE(context.assets, nullptr);
  // Asset keys begin with a slash, and an absent asset comes back as an empty result instead of an
  // error.
  EXPECT_TRUE(context.assets->find("/index.html").has_value());
  EXPECT_FALSE(context.assets->find("/missing").has_value());
}

}  // namespace
}  // namespace orvandel

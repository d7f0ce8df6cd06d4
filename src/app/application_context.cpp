#include "app/application_context.h"

#include "app/fatal_error.h"
#include "shell/grant/grant.h"

namespace orvandel {

ApplicationContext build_application_context(EmbeddedAssets assets) {
  return build_application_context(std::move(assets), compiled_config_sources());
}

ApplicationContext build_application_context(EmbeddedAssets assets, ConfigSources sources) {
  ApplicationContext context;
  context.config = std::move(sources.config);

  // Every value is a constant of the build; the parses are checked all the same, so a bad
  // constant stops the program before any window exists.
  Outcome<Url> dev_url = parse_url(sources.dev_url);
  if (!dev_url) fatal_error(dev_url.error());
  context.config.build.dev_url = std::move(dev_url.value());

  context.assets = std::make_unique<EmbeddedAssetProvider>(std::move(assets));
  context.default_window_icon = {kDefaultWindowIconPixels, kWindowIconSide, kWindowIconSide};

  Outcome<SemanticVersion> version = parse_semantic_version(context.config.version);
  if (!version) fatal_error(version.error());
  context.package_info = {context.config.product_name, std::move(version.value()),
                          std::move(sources.authors), std::move(sources.description),
                          std::move(sources.package_name)};

  Outcome<CapabilityGrant> grant = build_capability_grant(compiled_capability_definition());
  if (!grant) fatal_error(grant.error());
  context.capability_grant = std::make_shared<const CapabilityGrant>(std::move(grant.value()));
  return context;
}

}  // namespace orvandel

#pragma once
// The WeChat popup's two hooks. Both run on the shell's main thread and do no network work: the
// navigation hook hands an accepted callback to the code exchange on the runtime.
#include <memory>
#include <string>

#include "account/parsed_address.h"
#include "account/settings.h"
#include "account/wechat_result_slot.h"
#include "commands/app_handle.h"

namespace orvandel {

inline constexpr const char* kWechatWindowLabel = "wechat-login";

// Fixed when the popup is built.
struct WechatNavigationContext {
  std::weak_ptr<AppHandle> app;  // weak: the shell keeps this hook, and must not be kept by it
  std::string expected_host;
  std::string expected_path;
  std::string expected_state;
  std::shared_ptr<WechatResultSlot> slot;
  AccountSettings settings;
};

// Whether the popup is about to reach the callback: the expected host and path, or else an
// address whose text holds the callback mark anywhere.
bool is_wechat_callback(const std::string& address, const ParsedAddress* parsed,
                        const std::string& expected_host, const std::string& expected_path,
                        const std::string& callback_mark);

// True lets the navigation go on; every callback is cancelled.
bool handle_wechat_navigation(const WechatNavigationContext& context, const std::string& address);

void handle_wechat_window_event(WechatResultSlot& slot, WindowEvent event);

}  // namespace orvandel

#pragma once

namespace orvandel::gtk {

// Before the web context exists: the environment WebKit's processes start with (see the .cpp).
void prepare_web_process_environment();

}  // namespace orvandel::gtk

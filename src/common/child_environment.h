#pragma once
// Variables the shell sets for the web view's own processes, which inherit this process's
// environment when WebKit starts them. Programs run on the user's behalf (the link opener) get
// the environment as the user gave it instead.
#include <string>
#include <vector>

namespace orvandel {

/** Sets `name` for the processes started from now on, remembering what the user had. */
void set_for_web_processes(const std::string& name, const std::string& value);

/** This process's environment with every variable set above as the user had it (or absent). */
std::vector<std::string> user_environment();

}  // namespace orvandel

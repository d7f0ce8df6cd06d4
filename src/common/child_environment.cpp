/*
 * Keeps, for each variable the shell overrides, the value the user had before the first override,
 * and rebuilds the environment from it for programs run on the user's behalf. One lock covers the
 * map and these setenv calls, so user_environment never walks environ while set_for_web_processes
 * changes it.
 */
#include "common/child_environment.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

extern char** environ;

namespace orvandel {
namespace {

std::mutex lock;
std::map<std::string, std::optional<std::string>> users_values;

}  // namespace

void set_for_web_processes(const std::string& name, const std::string& value) {
  std::lock_guard guard(lock);
  // Only the first override records; a later one would otherwise save the shell's own value as the
  // user's.
  if (!users_values.contains(name)) {
    const char* had = std::getenv(name.c_str());
    users_values.emplace(name, had ? std::optional<std::string>(had) : std::nullopt);
  }
  setenv(name.c_str(), value.c_str(), 1);
}

std::vector<std::string> user_environment() {
  std::lock_guard guard(lock);
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    auto found = users_values.find(text.substr(0, text.find('=')));
    if (found == users_values.end())
      out.push_back(std::move(text));
    else if (found->second)
      out.push_back(found->first + "=" + *found->second);
  }
  return out;
}

}  // namespace orvandel

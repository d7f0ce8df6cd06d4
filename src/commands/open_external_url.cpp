#include "commands/open_external_url.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

#include "common/child_environment.h"
#include "common/os_error.h"
#include "common/text.h"

namespace orvandel {

Outcome<Done> open_external_url(const std::string& url) {
  std::string link(trim_unicode_whitespace(url));
  if (!link.starts_with("http://") && !link.starts_with("https://"))
    return fail("仅支持 http/https 链接");

  // An argument cannot hold a NUL: the opener would get a shorter link than the one asked for.
  if (link.find('\0') != std::string::npos) return fail("打开链接失败: " + os_error_text(EINVAL));

  // No shell in between: the link is one argument and is never split or interpreted.
  std::string program = kLinkOpener;
  char* argv[] = {program.data(), link.data(), nullptr};
  std::vector<std::string> environment = user_environment();
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  int error = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, envp.data());
  if (error != 0) return fail("打开链接失败: " + os_error_text(error));
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return Done{};
}

}  // namespace orvandel

// The three ways start-up can fail; each ends the process with status 101 and its report.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "app/context_thread.h"
#include "app/fatal_error.h"
#include "shell/shell.h"

extern char** environ;

namespace orvandel {
namespace {

// Has pthread_create's signature but always fails with EAGAIN, the error 11 the expected report
// shows, so build_context_on_thread takes its thread-creation failure path.
int refuse_thread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

// "0.1" has only two parts, which parse_semantic_version rejects, so the builder fails while it
// reads the configuration.
ApplicationContext build_with_bad_version(EmbeddedAssets assets) {
  ConfigSources sources = compiled_config_sources();
  sources.config.version = "0.1";
  return build_application_context(std::move(assets), std::move(sources));
}

ApplicationContext build_with_bad_dev_url(EmbeddedAssets assets) {
  ConfigSources sources = compiled_config_sources();
  sources.dev_url = "http://";
  return build_application_context(std::move(assets), std::move(sources));
}

// Reports the stack size and name the builder ran with, then builds as usual.
ApplicationContext build_and_report_thread(EmbeddedAssets assets) {
  pthread_attr_t attributes;
  std::size_t stack = 0;
  // pthread_getattr_np reports the attributes of the thread that is running, so the printed size
  // is the stack this builder actually got.
  pthread_getattr_np(pthread_self(), &attributes);
  pthread_attr_getstacksize(&attributes, &stack);
  pthread_attr_destroy(&attributes);
  std::fprintf(stderr, "thread %s, stack %zu\n", current_thread_name().c_str(), stack);
  return build_application_context(std::move(assets));
}

class StartupFailure : public ::testing::Test {
 protected:
  // The threadsafe style runs each death test in a fresh run of the test binary rather than a
  // plain fork, which matters because the code under test starts threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StartupFailure, ThreadCannotBeCreated) {
  // The report must name thread 'main', give a source position as line and column, and end with
  // the system's error text and the raw errno.
  EXPECT_EXIT(build_context_on_thread(embedded_assets(), build_application_context, refuse_thread),
              ::testing::ExitedWithCode(101),
              "^fatal error in thread 'main' at src/app/context_thread\\.cpp:[0-9]+:[0-9]+:\n"
              "unable to create thread with 8MiB stack: Resource temporarily unavailable "
              "\\(os error 11\\)\n$");
}

TEST_F(StartupFailure, ContextBuilderFails) {
  // A printf template: the %s slot takes the builder's own message, already escaped as a regex,
  // and the last line is the wrapper added around any builder failure.
  const char* expected =
      "^fatal error in thread 'context-builder' at src/app/application_context\\.cpp:[0-9]+:[0-9]+:"
      "\n%s\n"
      "error: the generated application context failed while it was being created\n$";
  char version[512], url[512];
  std::snprintf(version, sizeof version, expected, "invalid semantic version: \"0\\.1\"");
  // The URL parser's detail is matched by ".+", so the test does not depend on its wording.
  std::snprintf(url, sizeof url, expected, "invalid URL \"http://\": .+");
  EXPECT_EXIT(build_context_on_thread(embedded_assets(), build_with_bad_version),
              ::testing::ExitedWithCode(101), version);
  EXPECT_EXIT(build_context_on_thread(embedded_assets(), build_with_bad_dev_url),
              ::testing::ExitedWithCode(101), url);
}

TEST_F(StartupFailure, ApplicationCannotBeBuilt) {
  // A BuiltApplication that holds a failure makes run_application report it from the main thread
  // as "error while running app:" followed by the failure text.
  EXPECT_EXIT(run_application(BuiltApplication(fail("no display")), [](RunEvent) {}),
              ::testing::ExitedWithCode(101),
              "^fatal error in thread 'main' at src/shell/shell_run\\.cpp:[0-9]+:[0-9]+:\n"
              "error while running app: no display\n$");
}

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
  testing::internal::CaptureStderr();
  ApplicationContext context = build_context_on_thread(embedded_assets(), build_and_report_thread);
  // 8388608 is 8 × 1024 × 1024, the 8MiB stack named in the thread-creation error, and the builder
  // runs on the thread named context-builder.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "thread context-builder, stack 8388608\n");
  EXPECT_EQ(context.config.product_name, "Orvandel");
}

// The real program without a display: the shell cannot be built.
TEST(Program, EndsWith101WhenTheShellCannotBeBuilt) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stderr goes into the pipe, and the read end is closed in the child so that only
  // the parent holds it.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::string home = "HOME=" + testing::TempDir();
  char* argv[] = {const_cast<char*>(ORVANDEL_BIN), nullptr};
  // The environment holds only HOME, pointed at a temporary directory, so GTK has no display to
  // open.
  char* envp[] = {home.data(), nullptr};  // no DISPLAY, no WAYLAND_DISPLAY
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, ORVANDEL_BIN, &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its own write end; otherwise read would never see end-of-file after the
  // child exits.
  close(pipe_fds[1]);
  std::string err;
  char buffer[4096];
  // The pipe is drained before waitpid, so a child that fills the pipe cannot block while the
  // parent waits for it.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    err.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WIFEXITED rules out death by a signal before the exit code is compared.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_NE(err.find("fatal error in thread 'main' at src/shell/shell_run.cpp:"), std::string::npos)
      << err;
  EXPECT_NE(err.find("\nerror while running app: cannot open a display for GTK\n"),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace orvandel

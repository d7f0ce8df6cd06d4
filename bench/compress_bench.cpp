// Times compress_images' C++ entry on the photograph fixtures, one job per child process so that
// each job's peak memory is its own. Per item once warm: a call with 1 + N items minus a call
// with one item, divided by N, so that start-up and first use cancel out as in the long-lived
// program.
//   usage: compress_bench FIXTURE_DIR [N] [JOBS]   (fixtures from photos.sh; JOBS e.g. "ACD")
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/compress/compress_images.h"

namespace {

namespace fs = std::filesystem;
using orvandel::CompressItem;

struct Job {
  char id;
  const char* what;
  const char* file;
  const char* format;
  std::uint8_t quality;
  std::optional<std::uint32_t> width, height;
  bool keep_aspect;
  std::uint64_t held_bytes;  // source + resized copy + one 8-bit buffer
};

const Job kJobs[] = {
    {'A', "job-a.jpg -> 720x588 exact, JPEG q80", "job-a.jpg", "jpg", 80, 720, 588, false,
     2725ull * 2225 * 3 + 720ull * 588 * 3},
    {'B', "job-c.jpg -> width 1920 keep aspect, q85", "job-c.jpg", "jpg", 85, 1920, std::nullopt,
     true, 4000ull * 3000 * 3 + 1920ull * 1440 * 3},
    {'C', "job-c.jpg no resize, q85", "job-c.jpg", "jpg", 85, std::nullopt, std::nullopt, false,
     4000ull * 3000 * 3},
    {'D', "job-d.png RGBA 2000x2000 -> 1000x1000 PNG", "job-d.png", "png", 0, 1000, 1000, false,
     2000ull * 2000 * 4 + 1000ull * 1000 * 4 + 1000ull * 1001 * 4},
};

double run_seconds(const std::vector<CompressItem>& items, const fs::path& out) {
  fs::remove_all(out);
  const auto start = std::chrono::steady_clock::now();
  const auto answer = orvandel::compress_images(items, out.string());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  for (const auto& result : answer) {
    if (!result["ok"].get<bool>()) {
      std::fprintf(stderr, "item failed: %s\n", result.dump().c_str());
      std::exit(1);
    }
  }
  fs::remove_all(out);
  return took.count();
}

long peak_kib() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void run_job(const Job& job, const fs::path& fixtures, int n) {
  CompressItem item;
  item.input = (fixtures / job.file).string();
  item.format = job.format;
  item.quality = job.quality;
  item.width = job.width;
  item.height = job.height;
  item.keep_aspect = job.keep_aspect;
  const fs::path out = fs::temp_directory_path() / ("compress-bench-" + std::to_string(getpid()));
  const long before = peak_kib();
  double best = 1e9;
  // The best of three rounds: the machine is shared, and only the lowest figure is ours alone.
  for (int round = 0; round < 3; ++round) {
    const double one = run_seconds({item}, out);
    const double many = run_seconds(std::vector<CompressItem>(n + 1, item), out);
    best = std::min(best, (many - one) / n);
  }
  std::printf("%c %-44s %.4f s/item  peak %.1f MiB (start %.1f, held images %.1f MiB)\n", job.id,
              job.what, best, static_cast<double>(peak_kib()) / 1024.0,
              static_cast<double>(before) / 1024.0,
              static_cast<double>(job.held_bytes) / (1024.0 * 1024.0));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FIXTURE_DIR [N] [JOBS]\n", argv[0]);
    return 2;
  }
  const fs::path fixtures = argv[1];
  const int n = argc > 2 ? std::atoi(argv[2]) : 10;
  const std::string jobs = argc > 3 ? argv[3] : "ABCD";
  for (const Job& job : kJobs) {
    if (jobs.find(job.id) == std::string::npos) continue;
    const pid_t child = fork();
    if (child == 0) {
      run_job(job, fixtures, n);
      std::_Exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  return 0;
}

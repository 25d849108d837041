// A large patch as a player runs it, against the plain copy of the same
// new bytes: the installer patching a generated installation (its files
// flushed to disk before it ends), and `cp -r` of the new files followed
// by sync(2). Both run as child processes on the same files; each
// iteration starts from a fresh copy of the installation, flushed first
// and not timed. The counter peak_rss_MB is the child's peak resident
// memory. scripts/bench-patch.sh makes the files and runs this program
// with XAN_PATCH_BENCH_DIR naming them: old/ (the installation), new/ (the
// patch's new files) and installer (the program carrying the patch).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The folder the script prepared, or "" (the benchmark then says so).
std::string WorkDir() {
  const char* dir = std::getenv("XAN_PATCH_BENCH_DIR");
  return dir == nullptr ? "" : dir;
}

// Runs a program to its end; false unless it exits with 0. `peak_kb`
// receives its peak resident memory.
bool RunProgram(const std::vector<std::string>& args, long& peak_kb) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The installer's messages would mix with the benchmark's table.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child) return false;
  peak_kb = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uint64_t FolderBytes(const fs::path& folder) {
  uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

// Times `run` after `prepare` (untimed) each iteration; reports MB/s of
// the new files and the peak memory of the timed child.
template <class Prepare, class Run>
void TimeChild(benchmark::State& state, Prepare prepare, Run run) {
  const std::string work = WorkDir();
  if (work.empty() || !fs::exists(fs::path(work) / "installer")) {
    state.SkipWithError("XAN_PATCH_BENCH_DIR must name a folder made by scripts/bench-patch.sh");
    return;
  }
  long peak_kb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare(work);
    ::sync();
    state.ResumeTiming();
    long run_peak_kb = 0;
    if (!run(work, run_peak_kb)) {
      state.SkipWithError("the timed program failed");
      return;
    }
    peak_kb = std::max(peak_kb, run_peak_kb);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FolderBytes(fs::path(work) / "new")));
  state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024.0;
}

void BM_PatchInstaller(benchmark::State& state) {
  TimeChild(
      state,
      [](const std::string& work) {
        long ignored = 0;
        fs::remove_all(fs::path(work) / "game");
        RunProgram({"cp", "-a", work + "/old", work + "/game"}, ignored);
      },
      [](const std::string& work, long& peak_kb) {
        return RunProgram({work + "/installer", "--install-dir", work + "/game"}, peak_kb);
      });
}

void BM_CopyAndSync(benchmark::State& state) {
  TimeChild(
      state, [](const std::string& work) { fs::remove_all(fs::path(work) / "copy"); },
      [](const std::string& work, long& peak_kb) {
        const bool copied = RunProgram({"cp", "-r", work + "/new", work + "/copy"}, peak_kb);
        ::sync();
        return copied;
      });
}

// Whole processes on a disk: few iterations, wall time.
BENCHMARK(BM_PatchInstaller)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CopyAndSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

/*
 * Calls the encoder by each of its routes under one signature, and runs other programs as child
 * processes with their output captured. A test takes an encoder_call from every_encoder_call, asks
 * encoder_call_available whether it can run here, and passes it to run_encoder. Process runs go
 * through run_command, which forks, wires up the child's descriptors and has pump move the data
 * before it collects the exit status; the address-space limit and strace helpers only build a
 * longer argv for it.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "dozu/dozu.h"

const std::vector<encoder_call>& every_encoder_call() {
  static const std::vector<encoder_call> calls = [] {
    std::vector<encoder_call> all = {{"stack", nullptr, true, false},
                                     {"workspace", nullptr, true, true}};
    // Each entry keeps the address of an element of search_paths(), so those elements must outlive
    // this list.
    for (const bool chain : {true, false})
      for (const dozu::search_path& path : dozu::search_paths())
        all.push_back({std::string(path.name) + (chain ? "" : "_blocks"), &path, chain, false});
    // From tiny pieces with no overlap, where nearly every border needs the bridge, to pieces
    // past a longest match with the shipped overlap; more threads than pieces in the last.
    all.push_back({"pieces_1", nullptr, true, false, 1, 64, 16, 0});
    all.push_back({"pieces_2", nullptr, true, false, 2, 97, 29, 0});
    all.push_back({"pieces_3", nullptr, true, false, 3, 500, 23, 64});
    all.push_back({"pieces_7", nullptr, true, false, 7, 2051, 11, 1024});
    all.push_back({"pieces_16", nullptr, true, false, 16, 4096, 5, 1024});
    return all;
  }();
  return calls;
}

bool encoder_call_available(const encoder_call& call) {
  return call.path == nullptr || dozu::search_path_available(*call.path);
}

// Tests threads, then path, then workspace, and the first one set decides; chain therefore counts
// only together with a path.
int32_t run_encoder(const encoder_call& call, const uint8_t* in, uint8_t* out, int32_t in_len) {
  if (call.threads > 0) {
    dozu::parallel_setup setup = dozu::default_parallel_setup(in_len, call.threads);
    // With a floor of 64 and 16 pieces, 800 input bytes would give pieces of 50 and get 64, while
    // 3200 bytes give 200.
    setup.piece_bytes = std::max(call.fewest_piece_bytes, in_len / call.pieces);
    setup.overlap_bytes = call.overlap_bytes;
    setup.one_thread_bytes = 0;
    return dozu::compress_in_pieces(in, out, in_len, setup);
  }
  if (call.path != nullptr) return dozu::compress_on_path(in, out, in_len, *call.path, call.chain);
  if (!call.workspace) return da_dazu_compress(in, out, in_len);
  // Kept from call to call, so that a benchmark does not time its allocation.
  static std::vector<uint64_t> workspace;
  const int32_t size = dozu_compress_workspace_size(in_len);
  // Shrinking a vector keeps its capacity, so a shorter input after a longer one allocates
  // nothing. The block is shared by all callers, so two threads must not be in this call at once.
  workspace.resize(static_cast<size_t>(size) / sizeof(uint64_t) + 1);
  return dozu_compress_with_workspace(in, out, in_len, workspace.data(), size);
}

bytes compress(const bytes& in) {
  bytes out(static_cast<size_t>(dozu_compress_bound(static_cast<int32_t>(in.size()))));
  const int32_t m = da_dazu_compress(in.data(), out.data(), static_cast<int32_t>(in.size()));
  // Zero and negative results both become empty bytes, so a caller cannot tell a failure from an
  // empty stream.
  out.resize(m > 0 ? static_cast<size_t>(m) : 0);
  return out;
}

// cap is both the allocation and the limit given to the decoder, and has to fit in an int32_t.
bytes decompress(const bytes& stream, size_t cap) {
  bytes out(cap);
  const int32_t r = da_dazu_decompress(stream.data(), static_cast<int32_t>(stream.size()),
                                       out.data(), static_cast<int32_t>(cap));
  out.resize(r > 0 ? static_cast<size_t>(r) : 0);
  return out;
}

bytes pack(const bytes& in) {
  return container_of(static_cast<uint32_t>(in.size()), compress(in));
}

run_result run_with_address_space_limit(std::vector<std::string> argv, const run_options& options) {
  // ulimit -v counts in KiB: 67108864 / 1024 = 65536. The shell limits itself, then exec puts the
  // program in its place with the limit inherited. The trailing "bash" becomes $0, so that "$@"
  // starts at the caller's own first argument.
  argv.insert(
      argv.begin(),
      {"/bin/bash", "-c",
       "ulimit -v " + std::to_string(address_space_limit / 1024) + "; exec \"$@\"", "bash"});
  return run_command(argv, options);
}

const bytes& big_input() {
  static const bytes data = random_bytes(100000, 256, 7);
  return data;
}

const bytes& big_container() {
  static const bytes packed = pack(big_input());
  return packed;
}

// Only names of the architecture built for are matched: "neon" on x86 falls through to the last
// line and gives false, while "portable" holds everywhere.
bool processor_runs_path(const std::string& path_name) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  if (path_name == "avx512")
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  if (path_name == "avx512vbmi")
    return processor_runs_path("avx512") && __builtin_cpu_supports("avx512vbmi");
  if (path_name == "avx2") return __builtin_cpu_supports("avx2");
  if (path_name == "ssse3") return __builtin_cpu_supports("ssse3");
  if (path_name == "sse2") return __builtin_cpu_supports("sse2");
#elif defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (path_name == "neon") return true;  // part of every such processor
#endif
  return path_name == "portable";
}

std::string test_case_name(std::string description) {
  // isalnum does not accept negative values, hence the cast. Different descriptions can end up
  // with one name: "a-b" and "a b" both become "a_b".
  for (char& ch : description)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return description;
}

// A file that cannot be opened gives empty bytes, just like an empty file.
bytes read_whole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_whole(const std::string& path, const bytes& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::vector<corpus_file> load_corpus() {
  std::vector<corpus_file> files;
  const std::filesystem::path dir = DOZU_CORPUS_DIR;
  if (!std::filesystem::is_directory(dir)) {
    std::fprintf(stderr, "corpus folder %s is absent; its cases are skipped\n", dir.c_str());
    return files;
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
    files.push_back({entry.path().filename().string(), read_whole(entry.path().string())});
  }
  // Directory iteration has no set order; sorting gives the same order of cases on every run.
  std::sort(files.begin(), files.end(),
            [](const corpus_file& a, const corpus_file& b) { return a.name < b.name; });
  return files;
}

std::string make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dozu_test_XXXXXX").string();
  // mkdtemp replaces the six X's in place, so pattern then holds the real name. Removing the
  // folder is left to the caller.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

namespace {

// Runs in the child between fork and exec, so failure leaves through _exit, which does not flush
// stdio buffers copied from the parent.
void redirect(const std::string& path, int fd, int flags) {
  if (path == "closed") {
    close(fd);
    return;
  }
  // If standard input was closed just before, open can return 0 here; dup2 and close then move the
  // file to fd and leave 0 closed again.
  const int opened = open(path.c_str(), flags, 0644);
  if (opened < 0) _exit(126);
  dup2(opened, fd);
  close(opened);
}

// Feeds the input and drains both output pipes together, so that no side can block the other.
void pump(int in_fd, const bytes& input, int out_fd, int err_fd, run_result& result) {
  size_t written = 0;
  // The child sees end-of-file only when this end is closed, so with nothing to send it is closed
  // at once.
  if (input.empty() && in_fd >= 0) {
    close(in_fd);
    in_fd = -1;
  }
  while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
    pollfd fds[3];
    int count = 0;
    if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
    if (poll(fds, count, -1) < 0) break;
    for (int k = 0; k < count; ++k) {
      // Hang-ups and errors set revents too; the read or write below then returns 0 or -1 and the
      // descriptor is closed.
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == in_fd) {
        const ssize_t n = write(in_fd, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        // A child that stops reading makes write return -1; the rest of the input is dropped and
        // its output is still collected.
        if (n <= 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      uint8_t buf[65536];
      const ssize_t n = read(fds[k].fd, buf, sizeof buf);
      // Zero comes only when every writer has closed the pipe, including processes the child
      // started that inherited it.
      if (n <= 0) {
        close(fds[k].fd);
        (fds[k].fd == out_fd ? out_fd : err_fd) = -1;
      } else if (fds[k].fd == out_fd) {
        result.out.insert(result.out.end(), buf, buf + n);
      } else {
        result.err.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
      }
    }
  }
}

}  // namespace

run_result run_command(const std::vector<std::string>& argv, const run_options& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    // Both as a shell or a command would find them: a run under a file-size limit or in a
    // pipeline meets the signals' default actions.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child must not keep in_pipe[1], or its own standard input would never reach end-of-file.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      close(fd);
    // Opened before chdir, so relative paths here start from the caller's folder, while a relative
    // argv[0] is resolved from cwd.
    if (!options.stdin_path.empty()) redirect(options.stdin_path, 0, O_RDONLY);
    if (!options.stdout_path.empty()) redirect(options.stdout_path, 1, O_WRONLY);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search the PATH, so argv[0] must be a path, such as find_program returns. It
    // comes back only on failure, which gives status 127; a failed redirect or chdir gives 126.
    execv(args[0], args.data());
    _exit(127);
  }
  // While the parent held the write ends, its reads in pump would never see end-of-file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Without this, a child that exits before reading its input would kill the test process at the
  // next write. The setting is process-wide and stays.
  signal(SIGPIPE, SIG_IGN);
  run_result result{-1, {}, {}};
  pump(in_pipe[1], options.input, out_pipe[0], err_pipe[0], result);
  int wstatus = 0;
  // Waiting comes after pump: a child blocked on a full output pipe would never exit.
  waitpid(pid, &wstatus, 0);
  // A child killed by SIGABRT, signal 6, gives 134.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    // Without a further colon, find returns npos and min cuts it to the end. For "/a:/b", start
    // goes 0, 3, 6, and 6 is past the size of 5.
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> working_strace() {
  static const std::optional<std::string> strace = []() -> std::optional<std::string> {
    const std::optional<std::string> found = find_program("strace");
    // The trial run shows that tracing works here, not just that the program exists; its answer is
    // kept for later calls.
    if (!found || run_command({*found, "-o", "/dev/null", "/bin/true"}).status != 0) return {};
    return found;
  }();
  return strace;
}

std::vector<std::string> injecting(const std::string& strace, const std::string& path,
                                   const std::string& call, const std::string& error_when,
                                   const std::vector<std::string>& command) {
  // The trace goes to /dev/null, so it does not mix with the command's own standard error; -f
  // applies the fault to child processes too.
  std::vector<std::string> argv = {strace, "-f", "-qq", "-o", "/dev/null"};
  if (!path.empty()) argv.insert(argv.end(), {"-P", path});
  // For "write" and "ENOSPC:when=2" this gives inject=write:error=ENOSPC:when=2.
  argv.insert(argv.end(), {"-e", "trace=" + call, "-e", "inject=" + call + ":error=" + error_when});
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

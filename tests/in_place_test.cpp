// Both commands as processes with the output naming the input's own file: by the same path,
// through a symbolic link, or as the file on the standard input. A run that succeeds leaves the
// file holding the new content with the original's permission bits and owner; a run that fails
// at any step leaves the original byte for byte, and no temporary file beside it. The
// set-user-ID, set-group-ID and sticky bits stay too, wherever the system lets the process set
// them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string lzpack = LZPACK_PATH;
const std::string lzunpack = LZUNPACK_PATH;
const std::string bash = "/bin/bash";

enum class naming {
  same_path,       // lzpack f f
  link_as_output,  // lzpack f link, the link pointing at f
  link_as_both,    // lzpack link link
  standard_input,  // lzpack - f < f
};

enum class fault {
  none,
  write_fails_part_way,  // the second write fails with ENOSPC
  sync_fails,            // fsync fails with EIO
  mode_cannot_be_set,    // fchmod fails with EPERM
  rename_fails,          // the rename over the original fails with EIO
  close_fails,           // the temporary file's close after its fsync fails with EIO
  folder_not_writable,   // the file's owner, without privileges, cannot create the temporary file
  file_size_limit,       // ulimit -f below the new content, SIGXFSZ at its default
  full_file_system,      // a small file system that holds the original but not both files
};

struct in_place_case {
  std::string name;
  std::string program;
  naming how;
  fault kind;
  std::string err;  // "" for success
};

void PrintTo(const in_place_case& c, std::ostream* os) {
  *os << c.name;
}

std::vector<in_place_case> in_place_cases() {
  const std::string failed = "Creating file failed: ";
  const struct {
    fault kind;
    std::string what;
    std::string err;
  } faults[] = {
      {fault::none, "succeeds", ""},
      {fault::write_fails_part_way, "write fails part-way", failed + "No space left on device\n"},
      {fault::sync_fails, "sync fails", failed + "Input/output error\n"},
      {fault::mode_cannot_be_set, "mode cannot be set", failed + "Operation not permitted\n"},
      {fault::rename_fails, "rename fails", failed + "Input/output error\n"},
      {fault::close_fails, "close fails", failed + "Input/output error\n"},
      {fault::folder_not_writable, "folder not writable", failed + "Permission denied\n"},
      {fault::file_size_limit, "file size limit", failed + "File too large\n"},
      {fault::full_file_system, "full file system", failed + "No space left on device\n"},
  };
  const struct {
    naming how;
    std::string what;
  } namings[] = {{naming::same_path, "same path"},
                 {naming::link_as_output, "link as output"},
                 {naming::link_as_both, "link as both"},
                 {naming::standard_input, "standard input"}};
  std::vector<in_place_case> cases;
  for (const std::string& p : {lzpack, lzunpack}) {
    const std::string tool = fs::path(p).filename().string();
    for (const auto& n : namings) {
      for (const auto& f : faults)
        cases.push_back({tool + ": " + n.what + ", " + f.what, p, n.how, f.kind, f.err});
    }
  }
  return cases;
}

// Unusual bits, so that neither the umask nor a default can pass for them.
constexpr fs::perms original_mode = fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::others_read |
                                    fs::perms::others_write;
// An owner other than the process's, which only a privileged process can give and keep.
constexpr uid_t other_user = 4321;
constexpr gid_t other_group = 4322;

// Output limit in 1024-byte blocks, below the new content of either command.
constexpr int file_size_limit_blocks = 64;
// Room for the original and its link, not for the original and the new content beside it.
constexpr const char* small_file_system = "160k";

struct file_state {
  bytes content;
  fs::perms mode;
  uid_t owner;
  gid_t group;
};

file_state state_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {read_whole(path), fs::status(path).permissions(), st.st_uid, st.st_gid};
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

std::vector<std::string> command_line(const in_place_case& c) {
  switch (c.how) {
    case naming::same_path:
      return {c.program, "f", "f"};
    case naming::link_as_output:
      return {c.program, "f", "link"};
    case naming::link_as_both:
      return {c.program, "link", "link"};
    case naming::standard_input:
      return {c.program, "-", "f"};
  }
  return {};
}

// The descriptor of a traced call of that name on a line of strace -f ("1234 close(3) = 0"), or
// -1 for a line of another call.
int descriptor_of_call(const std::string& line, const std::string& call) {
  const std::string opening = " " + call + "(";
  const size_t at = line.find(opening);
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + opening.size());
}

// The number of the close call that closes the temporary file (the first after its fsync) in
// the case's run, from a trace of the same run on a copy of its folder.
int close_of_the_temporary(const in_place_case& c, const std::string& work,
                           const std::string& strace) {
  const std::string copy = work + "-traced";
  const std::string log = work + "-trace.log";
  fs::copy(work, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  std::vector<std::string> argv = {strace, "-f", "-qq", "-o", log, "-e", "trace=close,fsync"};
  const std::vector<std::string> command = command_line(c);
  argv.insert(argv.end(), command.begin(), command.end());
  run_options options = {.cwd = copy};
  if (c.how == naming::standard_input) options.stdin_path = copy + "/f";
  EXPECT_EQ(run_command(argv, options).status, 0) << "the traced run failed";
  std::ifstream trace(log);
  std::string line;
  int synced = -1;  // the descriptor that the fsync was on, once it has come
  int closes = 0;
  int found = 0;
  while (found == 0 && std::getline(trace, line)) {
    const int fsynced = descriptor_of_call(line, "fsync");
    const int closed = descriptor_of_call(line, "close");
    if (fsynced >= 0) synced = fsynced;
    if (closed >= 0) {
      ++closes;
      if (synced >= 0 && closed == synced) found = closes;
    }
  }
  fs::remove_all(copy);
  fs::remove(log);
  EXPECT_NE(found, 0) << "no close after an fsync in the trace";
  return found;
}

// Runs "${@:4}" in a file system of size $0 mounted at $1, filled from $2 before the run and
// emptied back into $2 after it, with $3 on the standard input; ends with the run's status.
const std::string in_small_file_system =
    "mkdir \"$1\" && mount -t tmpfs -o size=$0 tmpfs \"$1\" && cp -a \"$2\"/. \"$1\" &&\n"
    "  cd \"$1\" || exit 125\n"
    "\"${@:4}\" <\"$3\"\n"
    "status=$?\n"
    "find \"$2\" -mindepth 1 -delete && cp -a \"$1\"/. \"$2\"\n"
    "exit $status\n";

// The case's run in `work`, under its fault; the small file system is mounted at `small` in a
// mount namespace of the run's own.
std::vector<std::string> prepared(const in_place_case& c, const std::string& work,
                                  const std::string& small, const std::string& strace,
                                  const std::string& unshare, const std::string& setpriv) {
  const std::vector<std::string> command = command_line(c);
  switch (c.kind) {
    case fault::none:
      return command;
    case fault::write_fails_part_way:
      // The temporary file's name is not known beforehand; the output is the only thing that
      // is written to until the message.
      return injecting(strace, "", "write", "ENOSPC:when=2", command);
    case fault::sync_fails:
      return injecting(strace, "", "fsync", "EIO", command);
    case fault::mode_cannot_be_set:
      return injecting(strace, "", "fchmod", "EPERM", command);
    case fault::rename_fails:
      // Whichever call the rename comes as: AArch64 has no rename call of its own, and under
      // qemu the host sees the emulated program's renameat.
      return injecting(strace, "", "rename,renameat,renameat2", "EIO", command);
    case fault::close_fails:
      return injecting(strace, "", "close",
                       "EIO:when=" + std::to_string(close_of_the_temporary(c, work, strace)),
                       command);
    case fault::folder_not_writable: {
      // root may create files anywhere, so the file's owner runs the command instead.
      if (geteuid() != 0) return command;
      std::vector<std::string> argv = {setpriv, "--reuid=" + std::to_string(other_user),
                                       "--regid=" + std::to_string(other_group), "--clear-groups"};
      argv.insert(argv.end(), command.begin(), command.end());
      return argv;
    }
    case fault::file_size_limit: {
      std::vector<std::string> argv = {
          bash, "-c", "ulimit -f " + std::to_string(file_size_limit_blocks) + "; exec \"$@\"",
          "bash"};
      argv.insert(argv.end(), command.begin(), command.end());
      return argv;
    }
    case fault::full_file_system: {
      // A process without privileges gets them inside a user namespace of its own.
      std::vector<std::string> argv = {unshare,
                                       geteuid() == 0 ? "-m" : "-rm",
                                       bash,
                                       "-c",
                                       in_small_file_system,
                                       small_file_system,
                                       small,
                                       work,
                                       c.how == naming::standard_input ? "f" : "/dev/null"};
      argv.insert(argv.end(), command.begin(), command.end());
      return argv;
    }
  }
  return {};
}

bool needs_strace(fault kind) {
  return kind == fault::write_fails_part_way || kind == fault::sync_fails ||
         kind == fault::mode_cannot_be_set || kind == fault::rename_fails ||
         kind == fault::close_fails;
}

// unshare where it can mount a file system here, as a privileged process or in a user
// namespace.
std::optional<std::string> working_unshare() {
  static const std::optional<std::string> unshare = []() -> std::optional<std::string> {
    const std::optional<std::string> found = find_program("unshare");
    if (!found) return {};
    const std::string dir = make_temp_dir();
    const run_result r = run_command({*found, geteuid() == 0 ? "-m" : "-rm", bash, "-c",
                                      "mount -t tmpfs -o size=64k tmpfs \"$0\"", dir});
    fs::remove_all(dir);
    if (r.status != 0) return {};
    return found;
  }();
  return unshare;
}

class same_file : public testing::TestWithParam<in_place_case> {};

TEST_P(same_file, is_replaced_whole_or_left_as_it_was) {
  const in_place_case& c = GetParam();
  if (needs_strace(c.kind) && !working_strace())
    GTEST_SKIP() << "strace is not installed or cannot trace";
  if (c.kind == fault::full_file_system && !working_unshare())
    GTEST_SKIP() << "no small file system can be mounted here";
  const std::optional<std::string> setpriv = find_program("setpriv");
  const bool privileged = geteuid() == 0;
  if (c.kind == fault::folder_not_writable && privileged && !setpriv)
    GTEST_SKIP() << "running as the file's owner needs setpriv";
  const bool packs = c.program == lzpack;
  const bytes& input = packs ? big_input() : big_container();
  const bytes& output = packs ? big_container() : big_input();

  const std::string dir = make_temp_dir();
  const std::string work = dir + "/work";
  fs::create_directories(work);
  write_whole(work + "/f", input);
  fs::permissions(work + "/f", original_mode);
  if (privileged) {
    ASSERT_EQ(chown((work + "/f").c_str(), other_user, other_group), 0);
  }
  const bool linked = c.how == naming::link_as_output || c.how == naming::link_as_both;
  if (linked) fs::create_symlink("f", work + "/link");
  const std::set<std::string> names = names_in(work);
  const file_state before = state_of(work + "/f");
  const fs::perms folder_mode = fs::status(work).permissions();
  if (c.kind == fault::folder_not_writable) {
    // The file's owner reaches the folder, but may not add to it.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(work, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  }

  run_options options = {.cwd = work};
  if (c.how == naming::standard_input && c.kind != fault::full_file_system)
    options.stdin_path = work + "/f";
  const run_result r = run_command(prepared(c, work, dir + "/small", working_strace().value_or(""),
                                            working_unshare().value_or(""), setpriv.value_or("")),
                                   options);
  fs::permissions(work, folder_mode);

  const bool succeeds = c.err.empty();
  EXPECT_EQ(r.status, succeeds ? 0 : 3);
  EXPECT_EQ(r.err, c.err);
  EXPECT_TRUE(r.out.empty());
  const file_state after = state_of(work + "/f");
  EXPECT_TRUE(after.content == (succeeds ? output : before.content))
      << "holds " << after.content.size() << " bytes";
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.owner, before.owner);
  EXPECT_EQ(after.group, before.group);
  if (linked) {
    EXPECT_TRUE(fs::is_symlink(work + "/link"));
    EXPECT_EQ(fs::read_symlink(work + "/link"), "f");
  }
  // Nothing new beside the file: the temporary one is renamed or removed.
  EXPECT_EQ(names_in(work), names);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(table, same_file, testing::ValuesIn(in_place_cases()),
                         [](const auto& info) { return test_case_name(info.param.name); });

// Who replaces the file, and with that what the system lets the new file keep.
enum class replacer {
  test_process,        // this process: as root, or as the owner of a file in its own group
  unprivileged_owner,  // the file's owner, without privileges, in the file's group
  outside_the_group,   // the file's owner, without privileges, not in the file's group
  group_member,        // another user, without privileges, in the file's group besides its own
};

struct mode_case {
  std::string name;
  std::string program;
  replacer who;
  fs::perms mode;  // the original's
  fs::perms kept;  // the replacement's
};

void PrintTo(const mode_case& c, std::ostream* os) {
  *os << c.name;
}

constexpr fs::perms set_uid = fs::perms::set_uid;
constexpr fs::perms set_gid = fs::perms::set_gid;
constexpr fs::perms sticky = fs::perms::sticky_bit;
// Group execution makes the set-group-ID bit a real one, which a write by an unprivileged
// process clears, as it always clears the set-user-ID bit.
constexpr fs::perms executable_mode =
    original_mode | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
// Neither the user nor the group of the unprivileged runs is the file's group.
constexpr gid_t unrelated_group = 4323;
// A user who may write the file through its group, and owns the folder that it stands in.
constexpr uid_t group_member_user = 4324;
constexpr fs::perms group_writable_mode = fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::group_write |
                                          fs::perms::others_read;

std::vector<mode_case> mode_cases() {
  const struct {
    std::string what;
    replacer who;
    fs::perms mode;
    fs::perms kept;
  } modes[] = {
      {"set-user-ID", replacer::test_process, original_mode | set_uid, original_mode | set_uid},
      {"set-group-ID", replacer::test_process, executable_mode | set_gid,
       executable_mode | set_gid},
      {"sticky", replacer::test_process, original_mode | sticky, original_mode | sticky},
      {"all three", replacer::test_process, executable_mode | set_uid | set_gid | sticky,
       executable_mode | set_uid | set_gid | sticky},
      {"all three, unprivileged owner", replacer::unprivileged_owner,
       executable_mode | set_uid | set_gid | sticky, executable_mode | set_uid | set_gid | sticky},
      // The system refuses the bit to a process outside the group, and fchmod still succeeds.
      {"set-group-ID, owner outside the group", replacer::outside_the_group,
       executable_mode | set_gid, executable_mode},
      // The owner cannot be given away, but the group can, to a member of it.
      {"group kept by a member who is not the owner", replacer::group_member, group_writable_mode,
       group_writable_mode},
  };
  std::vector<mode_case> cases;
  for (const std::string& p : {lzpack, lzunpack}) {
    const std::string tool = fs::path(p).filename().string();
    for (const auto& m : modes) cases.push_back({tool + ": " + m.what, p, m.who, m.mode, m.kept});
  }
  return cases;
}

// The command as the file's owner other_user, in other_group or in unrelated_group alone; or
// as group_member_user, in unrelated_group and other_group.
std::vector<std::string> as_replacer(replacer who, const std::string& setpriv,
                                     const std::string& program) {
  if (who == replacer::test_process) return {program, "f", "f"};
  if (who == replacer::group_member) {
    return {setpriv,
            "--reuid=" + std::to_string(group_member_user),
            "--regid=" + std::to_string(unrelated_group),
            "--groups=" + std::to_string(other_group),
            program,
            "f",
            "f"};
  }
  const gid_t group = who == replacer::unprivileged_owner ? other_group : unrelated_group;
  return {setpriv,
          "--reuid=" + std::to_string(other_user),
          "--regid=" + std::to_string(group),
          "--clear-groups",
          program,
          "f",
          "f"};
}

std::string octal(fs::perms mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

class mode_bits : public testing::TestWithParam<mode_case> {};

TEST_P(mode_bits, are_kept_where_the_system_allows_them) {
  const mode_case& c = GetParam();
  const std::optional<std::string> setpriv = find_program("setpriv");
  if (c.who != replacer::test_process && (geteuid() != 0 || !setpriv))
    GTEST_SKIP() << "running as another user needs root and setpriv";
  const bool packs = c.program == lzpack;
  const std::string dir = make_temp_dir();
  const std::string work = dir + "/work";
  fs::create_directories(work);
  write_whole(work + "/f", packs ? big_input() : big_container());
  if (c.who == replacer::group_member) {
    // A folder of the replacing user's without the set-group-ID bit: a new file there takes
    // the user's own group, so only the replacement's fchown can give it the original's.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    ASSERT_EQ(chown(work.c_str(), group_member_user, unrelated_group), 0);
    ASSERT_EQ(chown((work + "/f").c_str(), other_user, other_group), 0);
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  } else if (c.who != replacer::test_process) {
    // The unprivileged runs create the new file in a folder of the owner's, whose
    // set-group-ID bit gives new files its group.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    ASSERT_EQ(chown(work.c_str(), other_user, other_group), 0);
    ASSERT_EQ(chown((work + "/f").c_str(), other_user, other_group), 0);
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                              fs::perms::set_gid);
  }
  fs::permissions(work + "/f", c.mode);
  const std::set<std::string> names = names_in(work);
  const file_state before = state_of(work + "/f");
  ASSERT_EQ(octal(before.mode), octal(c.mode));

  const run_result r =
      run_command(as_replacer(c.who, setpriv.value_or(""), c.program), {.cwd = work});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const file_state after = state_of(work + "/f");
  EXPECT_TRUE(after.content == (packs ? big_container() : big_input()))
      << "holds " << after.content.size() << " bytes";
  EXPECT_EQ(octal(after.mode), octal(c.kept));
  // Only a privileged process gives a file away; the group member's replacement stays its own.
  EXPECT_EQ(after.owner, c.who == replacer::group_member ? group_member_user : before.owner);
  EXPECT_EQ(after.group, before.group);
  EXPECT_EQ(names_in(work), names);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(table, mode_bits, testing::ValuesIn(mode_cases()),
                         [](const auto& info) { return test_case_name(info.param.name); });

}  // namespace

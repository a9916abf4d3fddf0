// dozu as a process: a table of command lines run in a fresh folder, each with the files before
// and the files after; the terminal cases under a pseudo-terminal; a signal in the middle of a
// large pack; and the containers against lzpack's for the corpus at every thread count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dozu/dozu.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string dozu = DOZU_PATH;
const std::string lzpack = LZPACK_PATH;

// A folder's state: each regular file with its bytes, each link as "-> target", each FIFO as
// "|fifo" and each character device as "|char MAJOR,MINOR".
using folder_state = std::map<std::string, bytes>;

const bytes fifo_node = from_text("|fifo");
// What /dev/null is, made in the test's folder.
const bytes null_device = from_text("|char 1,3");
// A device that no driver serves: its open fails with ENXIO.
const bytes absent_device = from_text("|char 240,0");

const bytes abc = from_text("abcabcabc");
const bytes text = repeat(from_text("quick brown fox "), 8);
const bytes old_bytes = from_text("old contents");

bytes cut(const bytes& container) {
  return bytes(container.begin(), container.end() - 3);
}

// A first token that copies from before the start of the output.
const bytes damaged = container_of(10, from_hex("01 01 00 00"));
// A size field past the decoder's counts.
const bytes too_large = container_of(0x80000000u, from_hex("00 00 61"));

bytes link_to(const std::string& target) {
  return from_text("-> " + target);
}

folder_state read_folder(const std::string& dir) {
  folder_state state;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().lexically_relative(dir).string();
    struct stat st;
    if (e.is_symlink()) {
      state[name] = link_to(fs::read_symlink(e.path()).string());
    } else if (e.is_regular_file()) {
      state[name] = read_whole(e.path().string());
    } else if (e.is_fifo()) {
      state[name] = fifo_node;
    } else if (lstat(e.path().c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
      state[name] = from_text("|char " + std::to_string(major(st.st_rdev)) + "," +
                              std::to_string(minor(st.st_rdev)));
    }
  }
  return state;
}

void make_folder(const std::string& dir, const folder_state& state) {
  for (const auto& [name, data] : state) {
    const fs::path path = fs::path(dir) / name;
    fs::create_directories(path.parent_path());
    const std::string as_text(data.begin(), data.end());
    unsigned major_number = 0, minor_number = 0;
    if (as_text.rfind("-> ", 0) == 0) {
      fs::create_symlink(as_text.substr(3), path);
    } else if (data == fifo_node) {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else if (std::sscanf(as_text.c_str(), "|char %u,%u", &major_number, &minor_number) == 2) {
      ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0644, makedev(major_number, minor_number)), 0)
          << "device nodes are made as root, as CI runs";
    } else {
      write_whole(path.string(), data);
    }
  }
}

std::string show(const folder_state& state) {
  std::string shown;
  for (const auto& [name, data] : state)
    shown += name + " (" + std::to_string(data.size()) + " bytes) ";
  return shown;
}

struct dozu_case {
  std::string name;
  std::vector<std::string> args;
  folder_state before;
  int status;
  std::string err;             // exact; a trailing '*' accepts any rest
  folder_state after;          // the whole folder afterwards
  bytes out = {};              // the standard output
  bytes input = {};            // the standard input
  bool out_is_prefix = false;  // out need only begin the standard output
  std::string fifo = {};       // a FIFO of `before` with a reader: what the run writes into it
  bytes fifo_got = {};
};

// clang-format off
std::vector<dozu_case> dozu_cases() {
  const bytes a = pack(abc);
  const bytes t = pack(text);
  const std::string a_line = "a : 255.56% (9 => 23 bytes, a.dozu)\n";
  const std::string empty_left = "empty: left as it is, since a container holds one byte or more\n";
  const std::string heading = "         Packed        Unpacked    Ratio  Name\n";
  const std::string check_heading = "         Packed        Unpacked    Ratio  Check    Name\n";
  const bytes a_and_t = concat({a, t});
  const bytes a_and_garbage = concat({a, from_text("GARBAGE")});
  const bytes a_and_padding = concat({a, bytes(20, 0)});
  // A whole container whose header claims 2^32 - 1 stream bytes.
  bytes a_claiming_more = a;
  for (size_t i = 12; i < 16; ++i) a_claiming_more[i] = 0xFF;
  const std::string rm_self = ": the output lnk is this file itself; --rm would remove it\n";
  return {
    // Packing and its summaries.
    {"one file", {"a"}, {{"a", abc}}, 0, a_line, {{"a", abc}, {"a.dozu", a}}},
    {"two files: their total", {"a", "t"}, {{"a", abc}, {"t", text}}, 0,
     "2 files : 44.53% (137 => 61 bytes)\n", {{"a", abc}, {"a.dozu", a}, {"t", text}, {"t.dozu", t}}},
    {"two files with -v: a line each and the total", {"-v", "a", "t"}, {{"a", abc}, {"t", text}}, 0,
     a_line + "t : 29.69% (128 => 38 bytes, t.dozu)\n2 files : 44.53% (137 => 61 bytes)\n",
     {{"a", abc}, {"a.dozu", a}, {"t", text}, {"t.dozu", t}}},
    {"every file failing: no total", {"m1", "m2"}, {}, 1,
     "dozu: m1: No such file or directory\ndozu: m2: No such file or directory\n", {}},
    {"quiet", {"-q", "a"}, {{"a", abc}}, 0, "", {{"a", abc}, {"a.dozu", a}}},
    {"one missing among several: the others done", {"-q", "a", "missing", "t"},
     {{"a", abc}, {"t", text}}, 1, "dozu: missing: No such file or directory\n",
     {{"a", abc}, {"a.dozu", a}, {"t", text}, {"t.dozu", t}}},
    {"existing output refused", {"-q", "a", "t"}, {{"a", abc}, {"a.dozu", old_bytes}, {"t", text}}, 1,
     "dozu: a: a.dozu already exists (-f overwrites it)\n",
     {{"a", abc}, {"a.dozu", old_bytes}, {"t", text}, {"t.dozu", t}}},
    {"existing output overwritten with -f", {"-qf", "a"}, {{"a", abc}, {"a.dozu", old_bytes}}, 0, "",
     {{"a", abc}, {"a.dozu", a}}},
    {"existing link as output refused", {"-q", "a"}, {{"a", abc}, {"a.dozu", link_to("x")}}, 1,
     "dozu: a: a.dozu already exists (-f overwrites it)\n", {{"a", abc}, {"a.dozu", link_to("x")}}},
    {"--rm removes the source", {"-q", "--rm", "a"}, {{"a", abc}}, 0, "", {{"a.dozu", a}}},
    {"-k after --rm keeps it", {"-q", "--rm", "-k", "a"}, {{"a", abc}}, 0, "", {{"a", abc}, {"a.dozu", a}}},
    {"--rm keeps a source whose output failed", {"-q", "--rm", "a"}, {{"a", abc}, {"a.dozu", old_bytes}}, 1,
     "dozu: a: a.dozu already exists (-f overwrites it)\n", {{"a", abc}, {"a.dozu", old_bytes}}},
    {"-o names the output", {"-q", "-o", "out", "a"}, {{"a", abc}}, 0, "", {{"a", abc}, {"out", a}}},
    {"-o with two inputs", {"-o", "out", "a", "t"}, {{"a", abc}, {"t", text}}, 1,
     "dozu: -o names the output of one input, and there are several\nTry 'dozu --help'.\n",
     {{"a", abc}, {"t", text}}},
    {"-S another suffix", {"-q", "-S", ".dz", "a"}, {{"a", abc}}, 0, "", {{"a", abc}, {"a.dz", a}}},
    {"--suffix= another suffix", {"-q", "--suffix=.dz", "a"}, {{"a", abc}}, 0, "", {{"a", abc}, {"a.dz", a}}},
    {"an empty suffix", {"-S", "", "a"}, {{"a", abc}}, 1,
     "dozu: a suffix must be one or more characters without '/'\nTry 'dozu --help'.\n", {{"a", abc}}},
    {"a file already packed is refused", {"-q", "a.dozu"}, {{"a.dozu", a}}, 1,
     "dozu: a.dozu: already ends in .dozu; not packed again (-f packs it)\n", {{"a.dozu", a}}},
    {"a file already packed, with -f", {"-qf", "a.dozu"}, {{"a.dozu", a}}, 0, "",
     {{"a.dozu", a}, {"a.dozu.dozu", pack(a)}}},
    {"an empty file is named and left", {"e", "a"}, {{"e", {}}, {"a", abc}}, 0,
     "dozu: e: " + empty_left + "1 file : 255.56% (9 => 23 bytes)\n", {{"e", {}}, {"a", abc}, {"a.dozu", a}}},
    {"empty files in a tree with --rm", {"-r", "--rm", "d"}, {{"d/__init__.py", {}}, {"d/sub/__init__.py", {}}, {"d/x", abc}},
     0, "dozu: d/__init__.py: " + empty_left + "dozu: d/sub/__init__.py: " + empty_left +
     "1 file : 255.56% (9 => 23 bytes)\n",
     {{"d/__init__.py", {}}, {"d/sub/__init__.py", {}}, {"d/x.dozu", a}}},
    {"an empty standard input", {"-o", "out"}, {}, 0, "dozu: stdin: " + empty_left, {}},
    {"a folder without -r", {"-q", "d"}, {{"d/x", abc}}, 1, "dozu: d: is a folder (-r walks into it)\n",
     {{"d/x", abc}}},
    {"a name after -- that starts with a hyphen", {"-q", "--", "-a"}, {{"-a", abc}}, 0, "",
     {{"-a", abc}, {"-a.dozu", a}}},
    {"-T0 and -T3 write the same bytes", {"-q", "-T0", "a", "--threads=3", "t"}, {{"a", abc}, {"t", text}},
     0, "", {{"a", abc}, {"a.dozu", a}, {"t", text}, {"t.dozu", t}}},
    {"a huge thread count is capped", {"-q", "-T1000000000000", "a", "t"}, {{"a", abc}, {"t", text}}, 0, "",
     {{"a", abc}, {"a.dozu", a}, {"t", text}, {"t.dozu", t}}},
    {"a thread count that is no number", {"-T", "x", "a"}, {{"a", abc}}, 1,
     "dozu: the thread count must be a number from 0 on: 'x'\nTry 'dozu --help'.\n", {{"a", abc}}},
    {"an unknown option", {"-z", "a"}, {{"a", abc}}, 1, "dozu: unknown option -z\nTry 'dozu --help'.\n",
     {{"a", abc}}},

    // The standard streams.
    {"-c writes the container to the standard output", {"-qc", "a"}, {{"a", abc}}, 0, "", {{"a", abc}}, a},
    {"-c with several files packs none", {"-c", "a", "t"}, {{"a", abc}, {"t", text}}, 1,
     "dozu: -c packs one input only: containers written end to end unpack as the first alone\n",
     {{"a", abc}, {"t", text}}},
    {"no file: standard input to standard output", {"-q"}, {}, 0, "", {}, a, abc},
    {"- with -o", {"-q", "-", "-o", "out"}, {}, 0, "", {{"out", a}}, {}, abc},
    {"the standard input twice", {"-", "-"}, {}, 1, "dozu: the standard input can be read only once\n", {}},
    {"-d of the standard input", {"-dq"}, {}, 0, "", {}, abc, a},
    {"-dc of several files follow one another", {"-dcq", "a.dozu", "t.dozu"}, {{"a.dozu", a}, {"t.dozu", t}},
     0, "", {{"a.dozu", a}, {"t.dozu", t}}, concat({abc, text})},

    // Unpacking.
    {"-d unpacks", {"-d", "a.dozu"}, {{"a.dozu", a}}, 0, "a.dozu : 255.56% (23 => 9 bytes, a)\n",
     {{"a", abc}, {"a.dozu", a}}},
    {"-d --rm", {"-dq", "--rm", "a.dozu"}, {{"a.dozu", a}}, 0, "", {{"a", abc}}},
    {"-d of a name without the suffix", {"-d", "a"}, {{"a", a}}, 1,
     "dozu: a: does not end in .dozu: name the output with -o or -c\n", {{"a", a}}},
    {"-d of the suffix alone", {"-d", ".dozu"}, {{".dozu", a}}, 1,
     "dozu: .dozu: nothing before .dozu: name the output with -o or -c\n", {{".dozu", a}}},
    {"-d of a name without the suffix, with -o", {"-dq", "a", "-o", "b"}, {{"a", a}}, 0, "",
     {{"a", a}, {"b", abc}}},
    {"-d --rm keeps a damaged container", {"-dq", "--rm", "x.dozu"}, {{"x.dozu", damaged}}, 1,
     "dozu: x.dozu: cut short or damaged\n", {{"x.dozu", damaged}}},
    {"-d of a cut container writes nothing", {"-dq", "x.dozu", "a.dozu"}, {{"x.dozu", cut(t)}, {"a.dozu", a}},
     1, "dozu: x.dozu: cut short or damaged\n", {{"x.dozu", cut(t)}, {"a.dozu", a}, {"a", abc}}},
    {"-d of a header alone", {"-dq", "x.dozu"}, {{"x.dozu", container_of(9, {})}}, 1,
     "dozu: x.dozu: cut short or damaged\n", {{"x.dozu", container_of(9, {})}}},
    {"-d of less than a header", {"-dq", "x.dozu"}, {{"x.dozu", from_hex("4A 44 4C 5A")}}, 1,
     "dozu: x.dozu: cut short: no whole header\n", {{"x.dozu", from_hex("4A 44 4C 5A")}}},
    {"-d of a size of 2 GiB", {"-dq", "x.dozu"}, {{"x.dozu", too_large}}, 1,
     "dozu: x.dozu: holds 2 GiB or more: too large to unpack\n", {{"x.dozu", too_large}}},
    {"-d over an existing file", {"-dq", "a.dozu"}, {{"a.dozu", a}, {"a", old_bytes}}, 1,
     "dozu: a.dozu: a already exists (-f overwrites it)\n", {{"a.dozu", a}, {"a", old_bytes}}},

    // Folders: links are not followed, packed files not packed again.
    {"-r packs a tree", {"-rq", "d"},
     {{"d/x", abc}, {"d/sub/y", text}, {"d/z.dozu", a}, {"d/link", link_to("x")}, {"d/sub/dirlink", link_to("..")}},
     0, "",
     {{"d/x", abc}, {"d/x.dozu", a}, {"d/sub/y", text}, {"d/sub/y.dozu", t}, {"d/z.dozu", a},
      {"d/link", link_to("x")}, {"d/sub/dirlink", link_to("..")}}},
    {"-rf packs no packed file again", {"-rfq", "d"}, {{"d/x", abc}, {"d/x.dozu", old_bytes}, {"d/z.dozu", a}}, 0, "",
     {{"d/x", abc}, {"d/x.dozu", a}, {"d/z.dozu", a}}},
    {"-rd unpacks a tree", {"-rdq", "d"}, {{"d/x.dozu", a}, {"d/sub/y.dozu", t}, {"d/plain", abc}}, 0, "",
     {{"d/x.dozu", a}, {"d/x", abc}, {"d/sub/y.dozu", t}, {"d/sub/y", text}, {"d/plain", abc}}},

    // Testing and listing: whole, cut and damaged containers.
    {"-t", {"-t", "a.dozu", "cut.dozu", "bad.dozu"}, {{"a.dozu", a}, {"cut.dozu", cut(t)}, {"bad.dozu", damaged}},
     1,
     "dozu: cut.dozu: cut short or damaged\n"
     "dozu: bad.dozu: cut short or damaged\n1 file : 255.56% (23 => 9 bytes)\n",
     {{"a.dozu", a}, {"cut.dozu", cut(t)}, {"bad.dozu", damaged}}},
    {"-t of whole ones only", {"-tq", "a.dozu", "t.dozu"}, {{"a.dozu", a}, {"t.dozu", t}}, 0, "",
     {{"a.dozu", a}, {"t.dozu", t}}},
    {"-l reads the headers, and names a cut file", {"-l", "a.dozu", "cut.dozu"}, {{"a.dozu", a}, {"cut.dozu", cut(t)}}, 1,
     heading +
     "             23               9  255.56%  a.dozu\n"
     "             35             128   27.34%  cut.dozu\n"
     "dozu: cut.dozu: cut short: the header at offset 0 gives 22 stream bytes, the file holds 19\n"
     "             58             137   42.34%  2 files\n",
     {{"a.dozu", a}, {"cut.dozu", cut(t)}}},
    {"-lv checks them too", {"-lv", "a.dozu", "cut.dozu", "bad.dozu", "short"},
     {{"a.dozu", a}, {"cut.dozu", cut(t)}, {"bad.dozu", damaged}, {"short", from_hex("4A 44")}}, 1,
     check_heading +
     "             23               9  255.56%  whole    a.dozu\n"
     "             35             128   27.34%  damaged  cut.dozu\n"
     "dozu: cut.dozu: cut short or damaged\n"
     "             20              10  200.00%  damaged  bad.dozu\n"
     "dozu: bad.dozu: cut short or damaged\n"
     "dozu: short: cut short: no whole header\n"
     "             78             147   53.06%           3 files\n",
     {{"a.dozu", a}, {"cut.dozu", cut(t)}, {"bad.dozu", damaged}, {"short", from_hex("4A 44")}}},

    // Devices and FIFOs: outputs written into, never replaced; sources read, never removed.
    {"-o a character device", {"-q", "-o", "nul", "a"}, {{"a", abc}, {"nul", null_device}}, 0, "",
     {{"a", abc}, {"nul", null_device}}},
    {"-f -o a character device", {"-qf", "-o", "nul", "a"}, {{"a", abc}, {"nul", null_device}}, 0, "",
     {{"a", abc}, {"nul", null_device}}},
    {"-d into a character device", {"-dqf", "-o", "nul", "a.dozu"}, {{"a.dozu", a}, {"nul", null_device}}, 0, "",
     {{"a.dozu", a}, {"nul", null_device}}},
    {"-o a FIFO with a reader", {"-q", "-o", "ff", "a"}, {{"a", abc}, {"ff", fifo_node}}, 0, "",
     {{"a", abc}, {"ff", fifo_node}}, {}, {}, false, "ff", a},
    {"-d into a FIFO that is its output name", {"-dq", "ff.dozu"}, {{"ff.dozu", a}, {"ff", fifo_node}}, 0, "",
     {{"ff.dozu", a}, {"ff", fifo_node}}, {}, {}, false, "ff", abc},
    {"--rm keeps a source whose output is a device", {"--rm", "-o", "nul", "a"}, {{"a", abc}, {"nul", null_device}},
     0, "a : 255.56% (9 => 23 bytes, nul)\ndozu: a: kept, since its output nul is no regular file\n",
     {{"a", abc}, {"nul", null_device}}},
    {"a write error of a device names it", {"-q", "-o", "nx", "a"}, {{"a", abc}, {"nx", absent_device}}, 1,
     "dozu: a: nx: No such device or address\n", {{"a", abc}, {"nx", absent_device}}},
    {"--rm of a FIFO is refused", {"-q", "--rm", "ff"}, {{"ff", fifo_node}}, 1,
     "dozu: ff: not a regular file, which alone --rm removes; not done\n", {{"ff", fifo_node}}},
    {"/dev/stdin through a pipe is packed", {"-q", "-o", "out", "/dev/stdin"}, {}, 0, "", {{"out", a}}, {}, abc},
    // Through a link of the test's own, which is all that a fault could remove.
    {"--rm of /dev/stdin through a pipe is refused", {"-q", "--rm", "-o", "out", "in"},
     {{"in", link_to("/dev/stdin")}}, 1, "dozu: in: not a regular file, which alone --rm removes; not done\n",
     {{"in", link_to("/dev/stdin")}}, {}, abc},
    {"a character device as a source is refused", {"-q", "nul"}, {{"nul", null_device}}, 1,
     "dozu: nul: not a regular file or a FIFO; not read\n", {{"nul", null_device}}},

    {"each failure on its thread with its own reason", {"-dq", "-T4", "w.dozu", "x.dozu", "y.dozu", "z.dozu"},
     {{"w.dozu", a}, {"w", link_to("/dev/full")}, {"x.dozu", a}, {"x", absent_device},
      {"y.dozu", a}, {"y", link_to("/dev/full")}, {"z.dozu", a}, {"z", absent_device}}, 1,
     "dozu: w.dozu: w: No space left on device\ndozu: x.dozu: x: No such device or address\n"
     "dozu: y.dozu: y: No space left on device\ndozu: z.dozu: z: No such device or address\n",
     {{"w.dozu", a}, {"w", link_to("/dev/full")}, {"x.dozu", a}, {"x", absent_device},
      {"y.dozu", a}, {"y", link_to("/dev/full")}, {"z.dozu", a}, {"z", absent_device}}},

    // The output and the source: never the one for the other.
    {"--rm with a link to the source as -o", {"-q", "--rm", "-f", "a", "-o", "lnk"}, {{"a", abc}, {"lnk", link_to("a")}},
     1, "dozu: a" + rm_self, {{"a", abc}, {"lnk", link_to("a")}}},
    {"--rm with the source as -o", {"-q", "--rm", "-f", "-o", "a", "a"}, {{"a", abc}}, 1,
     "dozu: a: the output a is this file itself; --rm would remove it\n", {{"a", abc}}},
    {"-f over the source through a link keeps it whole", {"-qf", "a", "-o", "lnk"}, {{"a", abc}, {"lnk", link_to("a")}},
     0, "", {{"a", abc}, {"lnk", a}}},
    {"-o with -c", {"-c", "-o", "out", "a"}, {{"a", abc}}, 1,
     "dozu: -o and -c both name the output\nTry 'dozu --help'.\n", {{"a", abc}}},
    {"one file named again is done once", {"-f", "--rm", "-T3", "t", "t", "./t"}, {{"t", text}}, 0,
     "dozu: t: the same file as t, named before; done once\n"
     "dozu: ./t: the same file as t, named before; done once\n1 file : 29.69% (128 => 38 bytes)\n",
     {{"t.dozu", t}}},
    {"an output that is a folder", {"a"}, {{"a", abc}, {"a.dozu/x", abc}}, 1,
     "dozu: a: a.dozu is a folder; not replaced\n", {{"a", abc}, {"a.dozu/x", abc}}},

    // Output folders.
    {"--output-dir-flat", {"-q", "--output-dir-flat=out", "d/x", "e/y"}, {{"d/x", abc}, {"e/y", text}}, 0, "",
     {{"d/x", abc}, {"e/y", text}, {"out/x.dozu", a}, {"out/y.dozu", t}}},
    {"--output-dir-flat with two files of one name", {"-q", "--output-dir-flat", "out", "d/x", "e/x"},
     {{"d/x", abc}, {"e/x", text}}, 1, "dozu: e/x: out/x.dozu is the output of d/x already\n",
     {{"d/x", abc}, {"e/x", text}, {"out/x.dozu", a}}},
    {"--output-dir-mirror", {"-qr", "--output-dir-mirror", "m", "d"}, {{"d/x", abc}, {"d/sub/y", text}}, 0, "",
     {{"d/x", abc}, {"d/sub/y", text}, {"m/d/x.dozu", a}, {"m/d/sub/y.dozu", t}}},
    {"-d --output-dir-mirror", {"-qd", "--output-dir-mirror=m", "d/x.dozu"}, {{"d/x.dozu", a}}, 0, "",
     {{"d/x.dozu", a}, {"m/d/x", abc}}},
    {"--output-dir-mirror of a path that climbs", {"-q", "--output-dir-mirror=m", "d/../a"}, {{"a", abc}, {"d/x", abc}},
     1, "dozu: d/../a: not mirrored under m: its path is absolute or climbs out with ..\n", {{"a", abc}, {"d/x", abc}}},
    {"-rv names what it skips", {"-rdv", "d"}, {{"d/.dozu", a}, {"d/x", abc}, {"d/lnk.dozu", link_to("x")}}, 0,
     "dozu: d/lnk.dozu: skipped, a symbolic link (not followed)\n"
     "dozu: d/.dozu: skipped, nothing before .dozu\ndozu: d/x: skipped, does not end in .dozu\n",
     {{"d/.dozu", a}, {"d/x", abc}, {"d/lnk.dozu", link_to("x")}}},

    // Containers one after another, and bytes after them.
    {"-dc of containers that follow one another", {"-dc", "all.dozu"}, {{"all.dozu", a_and_t}}, 0, "",
     {{"all.dozu", a_and_t}}, concat({abc, text})},
    {"-d of containers that follow one another", {"-dq", "all.dozu"}, {{"all.dozu", a_and_t}}, 0, "",
     {{"all.dozu", a_and_t}, {"all", concat({abc, text})}}},
    {"-d of a damaged container after a whole one", {"-dq", "all.dozu"}, {{"all.dozu", concat({a, damaged})}}, 1,
     "dozu: all.dozu: cut short or damaged\n", {{"all.dozu", concat({a, damaged})}}},
    {"-dc names bytes after the containers", {"-dc", "g.dozu"}, {{"g.dozu", a_and_garbage}}, 0,
     "dozu: g.dozu: warning: 7 bytes after the containers, from offset 23\n", {{"g.dozu", a_and_garbage}}, abc},
    {"-dc names zero padding after the containers", {"-dc", "p.dozu"}, {{"p.dozu", a_and_padding}}, 0,
     "dozu: p.dozu: warning: 20 bytes after the containers, from offset 23\n", {{"p.dozu", a_and_padding}}, abc},
    {"-d of a header that claims more than the file", {"-dc", "x.dozu"}, {{"x.dozu", a_claiming_more}}, 0,
     "dozu: x.dozu: warning: cut short: the header at offset 0 gives 4,294,967,295 stream bytes, the file holds 7\n",
     {{"x.dozu", a_claiming_more}}, abc},
    {"-t of containers that follow one another", {"-t", "all.dozu"}, {{"all.dozu", a_and_t}}, 0,
     "all.dozu : whole (61 => 137 bytes)\n", {{"all.dozu", a_and_t}}},
    {"-t of bytes after the containers", {"-t", "g.dozu"}, {{"g.dozu", a_and_garbage}}, 1,
     "dozu: g.dozu: 7 bytes after the containers, from offset 23\n", {{"g.dozu", a_and_garbage}}},
    {"-lv of containers that follow one another, and bytes after them", {"-lv", "all.dozu", "g.dozu"},
     {{"all.dozu", a_and_t}, {"g.dozu", a_and_garbage}}, 1,
     check_heading +
     "             61             137   44.53%  whole    all.dozu\n"
     "             30               9  333.33%  damaged  g.dozu\n"
     "dozu: g.dozu: 7 bytes after the containers, from offset 23\n"
     "             91             146   62.33%           2 files\n",
     {{"all.dozu", a_and_t}, {"g.dozu", a_and_garbage}}},
    {"-lv of a header that claims more than the file", {"-lv", "x.dozu"}, {{"x.dozu", a_claiming_more}}, 1,
     check_heading + "             23               9  255.56%  damaged  x.dozu\n"
     "dozu: x.dozu: cut short: the header at offset 0 gives 4,294,967,295 stream bytes, the file holds 7\n",
     {{"x.dozu", a_claiming_more}}},
    {"-lv of a damaged container alone fails", {"-lv", "bad.dozu"}, {{"bad.dozu", damaged}}, 1,
     check_heading + "             20              10  200.00%  damaged  bad.dozu\ndozu: bad.dozu: cut short or damaged\n",
     {{"bad.dozu", damaged}}},
    {"-l of a file that is no container", {"-l", "fake.dozu"}, {{"fake.dozu", text}}, 1,
     heading + "dozu: fake.dozu: its first header lacks the DOZU magic and fixed word\n", {{"fake.dozu", text}}},
    {"-l of the standard input", {"-l"}, {}, 0, heading + "             23               9  255.56%  stdin\n", {}, {}, a},

    // Empty files, each with the reason of its own.
    {"-t of an empty file", {"-t", "e.dozu"}, {{"e.dozu", {}}}, 1, "dozu: e.dozu: empty: nothing in it\n", {{"e.dozu", {}}}},
    {"-d of an empty file", {"-d", "e.dozu"}, {{"e.dozu", {}}}, 1, "dozu: e.dozu: empty: nothing in it\n", {{"e.dozu", {}}}},
    {"-lv of an empty file", {"-lv", "e.dozu"}, {{"e.dozu", {}}}, 1,
     check_heading + "dozu: e.dozu: empty: nothing in it\n", {{"e.dozu", {}}}},
    {"-d of an empty standard input", {"-d"}, {}, 1, "dozu: stdin: empty: nothing in it\n", {}},

    // Help and version, on the standard output.
    {"-h", {"-h"}, {}, 0, "", {}, from_text("Usage: dozu [OPTIONS] [FILE...]\n"), {}, true},
    {"--version", {"--version"}, {}, 0, "", {}, from_text("dozu " DOZU_VERSION "\n")},
  };
}
// clang-format on

void PrintTo(const dozu_case& c, std::ostream* os) {
  *os << c.name;
}

void expect_message(const std::string& got, const std::string& expected) {
  if (!expected.empty() && expected.back() == '*') {
    EXPECT_EQ(got.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1));
  } else {
    EXPECT_EQ(got, expected);
  }
}

class dozu_command : public testing::TestWithParam<dozu_case> {};

TEST_P(dozu_command, leaves_its_files_status_and_messages) {
  const dozu_case& c = GetParam();
  const std::string dir = make_temp_dir();
  make_folder(dir, c.before);
  if (HasFatalFailure()) return;
  // Opened without waiting, so that a writer's open finds a reader; the bytes wait in the pipe.
  const int reader =
      c.fifo.empty() ? -1 : open((dir + "/" + c.fifo).c_str(), O_RDONLY | O_NONBLOCK);
  if (!c.fifo.empty()) {
    ASSERT_GE(reader, 0);
  }
  std::vector<std::string> argv = {dozu};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const run_result r = run_command(argv, {.input = c.input, .cwd = dir});
  if (reader >= 0) {
    bytes got(1 << 16);
    const ssize_t n = read(reader, got.data(), got.size());
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    close(reader);
    EXPECT_EQ(to_hex(got), to_hex(c.fifo_got));
  }
  EXPECT_EQ(r.status, c.status);
  expect_message(r.err, c.err);
  const bytes out = c.out_is_prefix && r.out.size() > c.out.size()
                        ? bytes(r.out.begin(), r.out.begin() + static_cast<long>(c.out.size()))
                        : r.out;
  EXPECT_EQ(to_hex(out), to_hex(c.out));
  const folder_state after = read_folder(dir);
  EXPECT_TRUE(after == c.after) << "after: " << show(after) << "\nexpected: " << show(c.after);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(table, dozu_command, testing::ValuesIn(dozu_cases()),
                         [](const auto& info) { return test_case_name(info.param.name); });

// A new output takes its source's permission bits; one from the standard input those of a new
// file.
TEST(dozu_outputs, take_the_mode_of_their_source) {
  const std::string dir = make_temp_dir();
  write_whole(dir + "/a", abc);
  chmod((dir + "/a").c_str(), 0640);
  ASSERT_EQ(run_command({dozu, "-q", "a"}, {.cwd = dir}).status, 0);
  struct stat st;
  ASSERT_EQ(stat((dir + "/a.dozu").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  const mode_t mask = umask(022);
  ASSERT_EQ(run_command({dozu, "-q", "-o", "b"}, {.input = abc, .cwd = dir}).status, 0);
  umask(mask);
  ASSERT_EQ(stat((dir + "/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  fs::remove_all(dir);
}

// Packed and unpacked, an output keeps its source's modification time.
TEST(dozu_outputs, keep_the_modification_time_of_their_source) {
  const std::string dir = make_temp_dir();
  write_whole(dir + "/a", abc);
  const struct timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/a").c_str(), times, 0), 0);
  ASSERT_EQ(run_command({dozu, "-q", "a"}, {.cwd = dir}).status, 0);
  ASSERT_EQ(run_command({dozu, "-dq", "-o", "b", "a.dozu"}, {.cwd = dir}).status, 0);
  for (const std::string name : {"a.dozu", "b"}) {
    struct stat st;
    ASSERT_EQ(stat((dir + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890) << name;
    EXPECT_EQ(st.st_mtim.tv_nsec, 500) << name;
  }
  fs::remove_all(dir);
}

// --rm removes a source only once its output is on the disk: where the sync fails, the source
// stays, and no output is left.
TEST(dozu_outputs, reach_the_disk_before_their_source_goes) {
  const std::optional<std::string> strace = working_strace();
  if (!strace) GTEST_SKIP() << "strace is not installed or cannot trace";
  const std::string dir = make_temp_dir();
  write_whole(dir + "/a", abc);
  const run_result r =
      run_command(injecting(*strace, "", "fsync", "EIO", {dozu, "-q", "--rm", "a"}), {.cwd = dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dozu: a: a.dozu: Input/output error\n");
  EXPECT_TRUE(read_folder(dir) == folder_state({{"a", abc}})) << show(read_folder(dir));
  fs::remove_all(dir);
}

// -T 0, and a count beyond it, take the processors that the process may run on, not the
// machine's.
TEST(dozu_threads, are_capped_at_the_processors_the_process_may_use) {
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    CPU_SET(cpu, &one);
    break;
  }
  const std::string dir = make_temp_dir();
  write_whole(dir + "/a", abc);
  // The child inherits the one processor.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const run_result zero = run_command({dozu, "-vf", "-T0", "a"}, {.cwd = dir});
  const run_result huge = run_command({dozu, "-vf", "-T99999", "a"}, {.cwd = dir});
  sched_setaffinity(0, sizeof all, &all);
  const std::string line = "dozu: 1 thread, one for every processor this process may run on\n";
  EXPECT_EQ(zero.err.substr(0, line.size()), line);
  EXPECT_EQ(huge.err.substr(0, line.size()), line);
  fs::remove_all(dir);
}

// An output that appears between the plan and the write is not replaced without -f. The input
// is a FIFO, so that the output can be made while dozu waits for its data.
TEST(dozu_outputs, appearing_meanwhile_are_not_replaced_without_force) {
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "-f" : "no -f");
    const std::string dir = make_temp_dir();
    ASSERT_EQ(mkfifo((dir + "/ff").c_str(), 0644), 0);
    std::optional<run_result> r;
    std::thread run([&] { r = run_command({dozu, force ? "-qf" : "-q", "ff"}, {.cwd = dir}); });
    // Opened once dozu opens it for reading, past its plan.
    const int feed = open((dir + "/ff").c_str(), O_WRONLY);
    write_whole(dir + "/ff.dozu", old_bytes);
    EXPECT_EQ(write(feed, abc.data(), abc.size()), static_cast<ssize_t>(abc.size()));
    close(feed);
    run.join();
    EXPECT_EQ(r->status, force ? 0 : 1);
    EXPECT_EQ(r->err, force ? "" : "dozu: ff: ff.dozu already exists (-f overwrites it)\n");
    EXPECT_TRUE(read_whole(dir + "/ff.dozu") == (force ? pack(abc) : old_bytes));
    fs::remove_all(dir);
  }
}

// dozu writes exactly what lzpack writes, for every corpus file and for a file of many pieces,
// at one thread and at every processor.
TEST(dozu_containers, equal_those_of_lzpack_at_every_thread_count) {
  std::vector<corpus_file> files = load_corpus();
  // Longer than the window that three threads parse at a time: short runs of a pattern amid
  // random bytes, so that each flag byte of forms is set and one stays open at every border.
  bytes long_input;
  while (long_input.size() < (7 << 20)) {
    const bytes noise = random_bytes(1000, 256, static_cast<uint32_t>(long_input.size()));
    const bytes run = periodic(5, 100, 3);
    long_input.insert(long_input.end(), noise.begin(), noise.end());
    long_input.insert(long_input.end(), run.begin(), run.end());
  }
  files.push_back({"long", long_input});
  const std::string dir = make_temp_dir();
  std::vector<std::string> names;
  for (const corpus_file& f : files) {
    write_whole(dir + "/" + f.name, f.data);
    ASSERT_EQ(run_command({lzpack, dir + "/" + f.name, dir + "/" + f.name + ".lzpack"}).status, 0);
    names.push_back(f.name);
  }
  for (const std::string threads : {"-T1", "-T0", "-T3"}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> argv = {dozu, "-qf", threads};
    argv.insert(argv.end(), names.begin(), names.end());
    ASSERT_EQ(run_command(argv, {.cwd = dir}).status, 0);
    for (const std::string& name : names) {
      EXPECT_TRUE(read_whole(dir + "/" + name + ".dozu") ==
                  read_whole(dir + "/" + name + ".lzpack"))
          << name;
    }
    // One file alone, whatever the thread count.
    ASSERT_EQ(run_command({dozu, "-qf", threads, "long"}, {.cwd = dir}).status, 0);
    EXPECT_TRUE(read_whole(dir + "/long.dozu") == read_whole(dir + "/long.lzpack"));
  }
  fs::remove_all(dir);
}

// Compressible stretches and random ones, a MiB each, so that the stream holds long runs of
// matches and of literals: a form-flag byte can stay open across a whole random stretch.
bytes mixed_input(size_t mebibytes) {
  bytes data;
  data.reserve(mebibytes << 20);
  for (size_t i = 0; i < mebibytes; ++i) {
    const bytes part = i % 2 == 0 ? periodic(1000 + static_cast<int>(i), 1 << 20, 9)
                                  : random_bytes(1 << 20, 256, static_cast<uint32_t>(i));
    data.insert(data.end(), part.begin(), part.end());
  }
  return data;
}

// A file several times the address space that dozu may have packs, from a path on one thread and
// on three and from a pipe, unpacks and tests: it is read and written in pieces, and its
// container is lzpack's.
TEST(dozu_memory, a_file_past_its_address_space_packs_unpacks_and_tests) {
  if (!address_space_can_be_limited) GTEST_SKIP() << "address space limits do not apply here";
  const std::string dir = make_temp_dir();
  const bytes input = mixed_input(static_cast<size_t>(3 * address_space_limit) >> 20);
  write_whole(dir + "/big", input);
  ASSERT_EQ(run_command({lzpack, dir + "/big", dir + "/big.lzpack"}).status, 0);
  const bytes container = read_whole(dir + "/big.lzpack");
  const struct {
    std::vector<std::string> args;
    run_options options;
    std::string output;  // what must hold the container or the input afterwards
    const bytes* expected;
  } runs[] = {
      {{"-q", "big"}, {.cwd = dir}, "big.dozu", &container},
      {{"-qf", "-T3", "big"}, {.cwd = dir}, "big.dozu", &container},
      {{"-qc"},
       {.stdin_path = dir + "/big", .stdout_path = dir + "/piped", .cwd = dir},
       "piped",
       &container},
      {{"-dq", "-o", "back", "big.dozu"}, {.cwd = dir}, "back", &input},
      {{"-tq", "big.dozu"}, {.cwd = dir}, "", nullptr},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.args[0]);
    if (!run.options.stdout_path.empty()) write_whole(run.options.stdout_path, {});
    std::vector<std::string> argv = {dozu};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    const run_result r = run_with_address_space_limit(argv, run.options);
    EXPECT_EQ(r.status, 0) << r.err;
    if (run.expected != nullptr) {
      EXPECT_TRUE(read_whole(dir + "/" + run.output) == *run.expected);
    }
  }
  fs::remove_all(dir);
}

// Outputs for the standard output are held until those before them are written, each past
// 1 MiB an open temporary file: files that are done while the first still waits for its FIFO
// may not pile up past the descriptors that the process may have.
TEST(dozu_memory, outputs_held_for_the_standard_output_stay_few) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
    GTEST_SKIP() << "one processor: no file waits for another";
  const std::string dir = make_temp_dir();
  ASSERT_EQ(mkfifo((dir + "/a.dozu").c_str(), 0644), 0);
  std::vector<std::string> argv = {
      "/bin/bash", "-c", "ulimit -n 24; exec \"$@\"", "bash", dozu, "-qdc", "-T2", "a.dozu"};
  bytes expected = abc;
  for (int i = 0; i < 40; ++i) {
    const bytes data = random_bytes((1 << 20) + 1000, 256, static_cast<uint32_t>(i));
    const std::string name = std::to_string(100 + i) + ".dozu";
    write_whole(dir + "/" + name, pack(data));
    argv.push_back(name);
    expected.insert(expected.end(), data.begin(), data.end());
  }
  std::thread feeder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int fd = open((dir + "/a.dozu").c_str(), O_WRONLY);
    const bytes container = pack(abc);
    EXPECT_EQ(write(fd, container.data(), container.size()),
              static_cast<ssize_t>(container.size()));
    close(fd);
  });
  const run_result r = run_command(argv, {.cwd = dir});
  feeder.join();
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 400);
  EXPECT_TRUE(r.out == expected);
  fs::remove_all(dir);
}

// The temporary files of outputs being written.
std::vector<std::string> temporaries_in(const std::string& dir) {
  std::vector<std::string> found;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".dozu-", 0) == 0) found.push_back(e.path().string());
  return found;
}

// A signal while the container is being made, and while it is being written: the run ends by
// the signal, with no temporary file left and no output, or the output whole.
TEST(dozu_signals, leave_no_partial_output_or_temporary_file) {
  // Large enough to take a while on one thread, and to be written in more than a moment.
  const bytes input = random_bytes(48 << 20, 4, 11);
  const bytes container = pack(input);
  for (const int signal_number : {SIGINT, SIGTERM}) {
    for (const bool while_writing : {false, true}) {
      SCOPED_TRACE(std::to_string(signal_number) + (while_writing ? ", writing" : ", packing"));
      const std::string dir = make_temp_dir();
      write_whole(dir + "/in", input);
      const pid_t pid = fork();
      if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        execl(dozu.c_str(), dozu.c_str(), "-q", "in", static_cast<char*>(nullptr));
        _exit(127);
      }
      bool seen = false;
      if (while_writing) {
        // Polled, not timed: the signal goes the moment the temporary file is there.
        while (!seen && waitpid(pid, nullptr, WNOHANG) == 0) seen = !temporaries_in(dir).empty();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      kill(pid, signal_number);
      int wstatus = 0;
      waitpid(pid, &wstatus, 0);
      EXPECT_TRUE(temporaries_in(dir).empty());
      if (fs::exists(dir + "/in.dozu")) {
        EXPECT_TRUE(read_whole(dir + "/in.dozu") == container) << "a partial output";
      }
      EXPECT_TRUE(read_whole(dir + "/in") == input);
      if (while_writing) {
        EXPECT_TRUE(seen) << "the run ended before its temporary file was seen";
      } else {
        EXPECT_FALSE(fs::exists(dir + "/in.dozu"));
      }
      if (seen || !while_writing) {
        ASSERT_TRUE(WIFSIGNALED(wstatus));
        EXPECT_EQ(WTERMSIG(wstatus), signal_number);
      }
      fs::remove_all(dir);
    }
  }
}

// Where the process has its descriptor of path open, the offset it has read to; -1 for none.
int64_t read_offset_of(pid_t pid, const std::string& path) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(proc + "/fd", error)) {
    if (fs::read_symlink(e.path(), error) != path) continue;
    const bytes info = read_whole(proc + "/fdinfo/" + e.path().filename().string());
    const std::string text(info.begin(), info.end());
    return text.rfind("pos:", 0) == 0 ? std::stoll(text.substr(4)) : -1;
  }
  return -1;
}

// A source changed while it is being read fails, and --rm keeps it. dozu is stopped once it has
// read part of it, the source is changed, and dozu goes on; a run that read it all before it
// could be stopped is made again. A grown or shrunk source gets its modification time back, as
// a coarse clock or a tool that keeps times would leave it, so that its length alone shows it.
TEST(dozu_sources, changed_while_being_read_fail_and_are_kept) {
  const bytes input = mixed_input(8);
  const auto keeping_time = [](const std::string& path, const auto& change) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    change();
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  };
  const struct {
    const char* change;
    std::function<void(const std::string&)> make;
  } changes[] = {
      {"grown",
       [&](const std::string& path) {
         keeping_time(path, [&] {
           const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
           EXPECT_EQ(write(fd, "more", 4), 4);
           close(fd);
         });
       }},
      {"shrunk",
       [&](const std::string& path) {
         keeping_time(path, [&] { fs::resize_file(path, 1 << 20); });
       }},
      {"touched",
       [](const std::string& path) {
         const struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 60, 0}};
         utimensat(AT_FDCWD, path.c_str(), later, 0);
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.change);
    const std::string dir = make_temp_dir();
    const std::string source = fs::canonical(dir).string() + "/in";
    bool changed = false;
    int wstatus = 0;
    std::string err;
    for (int attempt = 0; attempt < 20 && !changed; ++attempt) {
      write_whole(source, input);
      fs::remove(dir + "/in.dozu");
      int err_pipe[2];
      ASSERT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
      const pid_t pid = fork();
      if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        dup2(err_pipe[1], 2);
        execl(dozu.c_str(), dozu.c_str(), "-q", "--rm", "in", static_cast<char*>(nullptr));
        _exit(127);
      }
      close(err_pipe[1]);
      while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (read_offset_of(pid, source) <= 0) continue;
        kill(pid, SIGSTOP);
        waitpid(pid, &wstatus, WUNTRACED);
        const int64_t offset = read_offset_of(pid, source);
        changed = offset > 0 && offset < static_cast<int64_t>(input.size());
        if (changed) c.make(source);
        kill(pid, SIGCONT);
        waitpid(pid, &wstatus, 0);
        break;
      }
      char text[512];
      const ssize_t n = read(err_pipe[0], text, sizeof text);
      err.assign(text, n > 0 ? static_cast<size_t>(n) : 0);
      close(err_pipe[0]);
    }
    ASSERT_TRUE(changed) << "dozu read the whole source each time before it could be stopped";
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 1);
    EXPECT_EQ(err, "dozu: in: changed while being read\n");
    EXPECT_TRUE(fs::exists(source));
    EXPECT_FALSE(fs::exists(dir + "/in.dozu"));
    EXPECT_TRUE(temporaries_in(dir).empty());
    fs::remove_all(dir);
  }
}

// Whether a signal stands pending for the process as a whole, from its status.
bool signal_pending(pid_t pid) {
  const bytes status = read_whole("/proc/" + std::to_string(pid) + "/status");
  const std::string text(status.begin(), status.end());
  const size_t at = text.find("ShdPnd:\t");
  return at != std::string::npos && std::stoull(text.substr(at + 8, 16), nullptr, 16) != 0;
}

// A signal that comes while one output is being written lets that one finish, but no other
// output starts. The first output is a FIFO that the test drains only after the signal, and the
// second input a FIFO that it fills only then.
TEST(dozu_signals, start_no_output_once_caught) {
  const std::string dir = make_temp_dir();
  // More than a pipe holds, so that writing it waits for the reader; too short for the parallel
  // call, which would take it alone.
  const bytes input = random_bytes(150 << 10, 256, 3);
  write_whole(dir + "/x", input);
  ASSERT_EQ(mkfifo((dir + "/x.dozu").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir + "/y").c_str(), 0644), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(dozu.c_str(), dozu.c_str(), "-q", "-T2", "x", "y", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Returns once dozu has begun the output.
  const int drain = open((dir + "/x.dozu").c_str(), O_RDONLY);
  ASSERT_GE(drain, 0);
  kill(pid, SIGTERM);
  // A signal reaches its handler in a while; y waits until it no longer stands pending.
  while (signal_pending(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Having seen the signal, dozu may have given y up already, and then y has no reader.
  const int feed = open((dir + "/y").c_str(), O_WRONLY | O_NONBLOCK);
  if (feed >= 0) {
    const auto before = signal(SIGPIPE, SIG_IGN);
    const ssize_t wrote = write(feed, abc.data(), abc.size());
    EXPECT_TRUE(wrote == static_cast<ssize_t>(abc.size()) || (wrote < 0 && errno == EPIPE));
    signal(SIGPIPE, before);
    close(feed);
  } else {
    EXPECT_EQ(errno, ENXIO);
  }
  // The time for y to be packed and its output to be refused.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  bytes got;
  uint8_t piece[1 << 16];
  for (ssize_t n; (n = read(drain, piece, sizeof piece)) > 0;)
    got.insert(got.end(), piece, piece + n);
  close(drain);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ASSERT_TRUE(WIFSIGNALED(wstatus));
  EXPECT_EQ(WTERMSIG(wstatus), SIGTERM);
  EXPECT_TRUE(got == pack(input));
  EXPECT_FALSE(fs::exists(dir + "/y.dozu"));
  fs::remove_all(dir);
}

// A run under a pseudo-terminal: standard input, output and error are the terminal, but for an
// input that the case gives. `answer` is typed once `prompt` shows.
struct terminal_run {
  std::vector<std::string> args = {};
  std::string cwd = {};
  int stdin_fd = -1;   // else the terminal
  int stdout_fd = -1;  // else the terminal
  std::string prompt = {};
  std::string answer = {};
};

struct terminal_result {
  int status;
  std::string screen = {};  // everything written to the terminal
};

terminal_result run_on_terminal(const terminal_run& run) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(run.cwd.c_str()) != 0) _exit(126);
    if (run.stdin_fd >= 0) dup2(run.stdin_fd, 0);
    if (run.stdout_fd >= 0) dup2(run.stdout_fd, 1);
    std::vector<char*> argv = {const_cast<char*>(dozu.c_str())};
    for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  terminal_result result{-1, {}};
  bool answered = run.prompt.empty();
  // An answer without a prompt is typed at once.
  if (answered && !run.answer.empty() && write(master, run.answer.data(), run.answer.size()) < 0)
    return result;
  for (;;) {
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    // The terminal reports EIO once the program and its children have closed it.
    if (n <= 0) break;
    result.screen.append(buffer, static_cast<size_t>(n));
    if (!answered && result.screen.find(run.prompt) != std::string::npos) {
      answered = true;
      if (write(master, run.answer.data(), run.answer.size()) < 0) break;
    }
  }
  close(master);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

TEST(dozu_terminal, writes_no_container_to_a_terminal) {
  const std::string dir = make_temp_dir();
  write_whole(dir + "/a", abc);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-c", "a"}, {}}) {
    const terminal_result r = run_on_terminal({.args = args, .cwd = dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.screen.find("not writing a container to a terminal"), std::string::npos)
        << r.screen;
    // 4A 44 4C 5A: the container's first bytes.
    EXPECT_EQ(r.screen.find("\x4A\x44\x4C\x5A"), std::string::npos);
  }
  // Unpacked bytes are for the screen.
  write_whole(dir + "/a.dozu", pack(abc));
  const terminal_result r = run_on_terminal({.args = {"-dcq", "a.dozu"}, .cwd = dir});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.screen, "abcabcabc");
  fs::remove_all(dir);
}

// A container is never typed: -d, -t and -l refuse a terminal as their input. Were one read, the
// end-of-file typed at once would end it as an empty input.
TEST(dozu_terminal, reads_no_container_from_a_terminal) {
  const std::string dir = make_temp_dir();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-d"}, {"-t"}, {"-l"}, {"-dc", "-"}}) {
    SCOPED_TRACE(args[0]);
    const terminal_result r = run_on_terminal({.args = args, .cwd = dir, .answer = "\x04"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.screen.find("not reading a container from a terminal"), std::string::npos)
        << r.screen;
  }
  fs::remove_all(dir);
}

TEST(dozu_terminal, asks_before_overwriting) {
  const std::string prompt = "dozu: a.dozu already exists; overwrite (y/n)? ";
  const struct {
    std::string answer;
    int status;
    bytes after;
  } answers[] = {{"n\n", 1, old_bytes}, {"y\n", 0, pack(abc)}};
  for (const auto& a : answers) {
    SCOPED_TRACE(a.answer);
    const std::string dir = make_temp_dir();
    write_whole(dir + "/a", abc);
    write_whole(dir + "/a.dozu", old_bytes);
    const terminal_result r =
        run_on_terminal({.args = {"-q", "a"}, .cwd = dir, .prompt = prompt, .answer = a.answer});
    EXPECT_EQ(r.status, a.status);
    EXPECT_NE(r.screen.find(prompt), std::string::npos) << r.screen;
    EXPECT_TRUE(read_whole(dir + "/a.dozu") == a.after);
    if (a.status != 0) {
      EXPECT_NE(r.screen.find("a.dozu already exists; not overwritten"), std::string::npos);
    }
    fs::remove_all(dir);
  }
}

// Input through a pipe that is held open past the second that the progress line waits for.
struct slow_feed {
  int ends[2] = {-1, -1};
  std::thread writer;
};

void start_slow_feed(slow_feed* feed, const bytes& data) {
  // Closed on exec, so that the program holds no write end of its own input.
  ASSERT_EQ(pipe2(feed->ends, O_CLOEXEC), 0);
  feed->writer = std::thread([feed, &data] {
    if (write(feed->ends[1], data.data(), data.size()) < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    close(feed->ends[1]);
  });
}

// Work that outlasts a second shows its progress line, which is cleared before the summary, and
// at the end where no summary follows, as for a container written to the standard output. The
// two runs go side by side.
TEST(dozu_terminal, shows_progress_on_long_work) {
  const std::string dir = make_temp_dir();
  slow_feed feed, piped_feed;
  start_slow_feed(&feed, abc);
  start_slow_feed(&piped_feed, abc);
  const int piped = open((dir + "/piped").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(piped, 0);
  terminal_result piped_run_result{-1};
  std::thread piped_run([&] {
    piped_run_result = run_on_terminal(
        {.args = {"-c"}, .cwd = dir, .stdin_fd = piped_feed.ends[0], .stdout_fd = piped});
  });
  const terminal_result r =
      run_on_terminal({.args = {"-o", "out"}, .cwd = dir, .stdin_fd = feed.ends[0]});
  piped_run.join();
  close(piped);
  for (slow_feed* f : {&feed, &piped_feed}) {
    f->writer.join();
    close(f->ends[0]);
  }
  EXPECT_EQ(r.status, 0);
  const size_t line = r.screen.find("0.0 MB, ");
  ASSERT_NE(line, std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("MB/s", line), std::string::npos);
  EXPECT_NE(r.screen.find("stdin", line), std::string::npos);
  // The line is overwritten with blanks and the cursor sent back before the summary.
  const size_t summary = r.screen.find("stdin : 255.56% (9 => 23 bytes, out)");
  ASSERT_NE(summary, std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.substr(summary - 2, 2), " \r");
  EXPECT_TRUE(read_whole(dir + "/out") == pack(abc));
  // With no summary to follow, the screen ends with the line blanked out.
  EXPECT_EQ(piped_run_result.status, 0);
  EXPECT_TRUE(read_whole(dir + "/piped") == pack(abc));
  ASSERT_NE(piped_run_result.screen.find("MB/s"), std::string::npos) << piped_run_result.screen;
  EXPECT_EQ(piped_run_result.screen.substr(piped_run_result.screen.size() - 2), " \r")
      << piped_run_result.screen;
  // Short work shows none.
  const terminal_result quick =
      run_on_terminal({.args = {"-f", "-o", "out", "out"}, .cwd = dir, .stdin_fd = -1});
  EXPECT_EQ(quick.screen.find("MB/s"), std::string::npos) << quick.screen;
  fs::remove_all(dir);
}

// The byte counts that a progress line shows, in the order drawn: "1.2 MB" at each line's start.
std::vector<std::string> progress_counts(const std::string& screen) {
  std::vector<std::string> counts;
  for (size_t at = screen.find('\r'); at != std::string::npos; at = screen.find('\r', at + 1)) {
    const size_t end = screen.find(" MB", at);
    const std::string count = screen.substr(at + 1, end == std::string::npos ? 0 : end - at - 1);
    if (!count.empty() && count.find_first_not_of("0123456789.") == std::string::npos)
      counts.push_back(count);
  }
  return counts;
}

// Within one file the line moves with the bytes read: a pipe gives 100,000 bytes every 400 ms.
TEST(dozu_terminal, progress_moves_within_one_file) {
  const std::string dir = make_temp_dir();
  const bytes input = random_bytes(700000, 256, 8);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < input.size(); at += 100000) {
      if (write(ends[1], input.data() + at, 100000) != 100000) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    close(ends[1]);
  });
  const terminal_result r =
      run_on_terminal({.args = {"-o", "out"}, .cwd = dir, .stdin_fd = ends[0]});
  writer.join();
  close(ends[0]);
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> counts = progress_counts(r.screen);
  EXPECT_GE(std::set<std::string>(counts.begin(), counts.end()).size(), 3u) << r.screen;
  EXPECT_TRUE(read_whole(dir + "/out") == pack(input));
  fs::remove_all(dir);
}

}  // namespace

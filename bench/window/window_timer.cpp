// Times one window program from exec to what the X server shows, without
// asking the program anything: it starts the program (in a session of its
// own), then reads single pixels of the screen until each awaited colour is
// there, noting the process tree's CPU time at the first content. Then it
// lets the program settle (--settle-ms), sums the resident memory of its
// process tree, waits until the program is quiet (--quiet-ms), measures the
// tree's CPU time while idle (--idle-ms), and ends the program's process group.
//
//   orvan-window-timer [--content X,Y,RRGGBB] [--rendered X,Y,RRGGBB]
//                      [--mark TEXT] [--settle-ms N] [--quiet-ms N] [--idle-ms N]
//                      [--timeout-ms N] -- PROGRAM ARGS...
//
// --content: the first content on screen (and the window's first appearance,
// the first change of colour at that spot); --rendered: a later view (waited for
// after --content); --mark: a line on the program's standard error holding
// TEXT (its arrival time). The program's standard error is passed through.
// Prints one line "key=value ..." on standard output; exit status 0 once
// everything awaited was seen, 1 otherwise, 3 when the whole run's deadline
// passed (--timeout-ms and the three waits after it, and ten seconds to stop):
// an X server that stops answering blocks this program inside Xlib, in the
// display's connection or a pixel's round trip, where no loop reads the clock.
#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Spot {
  int x = 0, y = 0;
  unsigned long rgb = 0;
};

struct Options {
  std::optional<Spot> content, rendered;
  std::string mark;
  long settle_ms = 1000, quiet_ms = 5000, idle_ms = 3000, timeout_ms = 60000;
  std::vector<char*> program;
};

// The program's process group, for the deadline's handler: the one thing it
// reads, and a signal handler has no other way to be given it.
volatile std::sig_atomic_t program_group = 0;

extern "C" void on_deadline(int /*signal*/) {
  if (program_group > 0) killpg(static_cast<pid_t>(program_group), SIGKILL);
  static const char message[] =
      "orvan-window-timer: the run's deadline passed: the X server stopped answering?\n";
  (void)!write(STDERR_FILENO, message, sizeof message - 1);
  _exit(3);
}

// Ends the run (status 3) when it takes longer than all its waits together.
void arm_deadline(const Options& options) {
  constexpr long kStopMarginMs = 10'000;
  const long total_ms =
      options.timeout_ms + options.settle_ms + options.quiet_ms + options.idle_ms + kStopMarginMs;
  struct sigaction action {};
  action.sa_handler = on_deadline;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  itimerval timer{};
  timer.it_value.tv_sec = total_ms / 1000;
  timer.it_value.tv_usec = (total_ms % 1000) * 1000;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "orvan-window-timer: %s\n", why);
  std::exit(2);
}

Spot parse_spot(const char* text) {
  Spot spot;
  char colour[7] = {};
  if (std::sscanf(text, "%d,%d,%6[0-9a-fA-F]", &spot.x, &spot.y, colour) != 3 ||
      std::strlen(colour) != 6)
    usage("a spot is X,Y,RRGGBB");
  spot.rgb = std::strtoul(colour, nullptr, 16);
  return spot;
}

Options parse(int argc, char** argv) {
  Options options;
  int at = 1;
  for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
    const std::string flag = argv[at];
    if (at + 1 >= argc) usage("a flag without its value");
    const char* value = argv[++at];
    if (flag == "--content") options.content = parse_spot(value);
    else if (flag == "--rendered") options.rendered = parse_spot(value);
    else if (flag == "--mark") options.mark = value;
    else if (flag == "--settle-ms") options.settle_ms = std::atol(value);
    else if (flag == "--quiet-ms") options.quiet_ms = std::atol(value);
    else if (flag == "--idle-ms") options.idle_ms = std::atol(value);
    else if (flag == "--timeout-ms") options.timeout_ms = std::atol(value);
    else usage(("unknown flag " + flag).c_str());
  }
  for (++at; at < argc; ++at) options.program.push_back(argv[at]);
  if (options.program.empty()) usage("no program after --");
  options.program.push_back(nullptr);
  return options;
}

// Near enough: the window's pixels pass through 24-bit visuals unchanged, but
// allow for rounding in blending.
bool matches(unsigned long pixel, unsigned long rgb) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const auto a = static_cast<long>((pixel >> shift) & 0xff);
    const auto b = static_cast<long>((rgb >> shift) & 0xff);
    if (std::labs(a - b) > 4) return false;
  }
  return true;
}

std::optional<unsigned long> pixel_at(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return pixel;
}

bool shows(Display* display, const Spot& spot) {
  const auto pixel = pixel_at(display, spot.x, spot.y);
  return pixel && matches(*pixel, spot.rgb);
}

// Every process descending from root (the web engine's helpers included).
std::vector<int> process_tree(int root) {
  std::map<int, std::vector<int>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    children[parent].push_back(std::stoi(name));
  }
  std::vector<int> tree{root};
  for (std::size_t at = 0; at < tree.size(); ++at)
    for (int child : children[tree[at]]) tree.push_back(child);
  return tree;
}

long smaps_kib(int pid, const std::string& key) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string label;
  long value = 0;
  while (rollup >> label) {
    if (label == key + ":" && rollup >> value) return value;
    rollup.ignore(1 << 20, '\n');
  }
  return 0;
}

long cpu_ticks(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int index = 3; index <= 15 && rest >> field; ++index) {
    if (index == 14) utime = std::atol(field.c_str());
    if (index == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

std::map<int, long> tree_ticks(int root) {
  std::map<int, long> ticks;
  for (int pid : process_tree(root)) ticks[pid] = cpu_ticks(pid);
  return ticks;
}

std::string command_name(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name.empty() ? "?" : name;
}

// CPU milliseconds of the tree by process name ("WebKitWebProces": 420, ...).
std::map<std::string, double> tree_cpu_ms(int root) {
  std::map<std::string, double> by_name;
  for (const auto& [pid, count] : tree_ticks(root))
    by_name[pid == root ? "main" : command_name(pid)] +=
        1e3 * static_cast<double>(count) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return by_name;
}

class Child {
 public:
  Child(std::vector<char*>& argv, int stderr_write) {
    pid_ = fork();
    if (pid_ < 0) usage("fork failed");
    if (pid_ == 0) {
      setsid();
      dup2(stderr_write, STDERR_FILENO);
      execvp(argv[0], argv.data());
      std::fprintf(stderr, "orvan-window-timer: cannot run %s: %s\n", argv[0],
                   std::strerror(errno));
      _exit(127);
    }
  }
  ~Child() { stop(); }
  int pid() const { return pid_; }
  bool alive() {
    if (status_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return !status_;
  }
  // The whole group: the program and the helpers it started.
  void stop() {
    if (!alive()) return;
    killpg(pid_, SIGTERM);
    for (int waited = 0; waited < 500 && alive(); ++waited) usleep(10000);
    if (alive()) killpg(pid_, SIGKILL);
    int status = 0;
    if (!status_) waitpid(pid_, &status, 0);
    status_ = status;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Forwards the program's standard error, noting when the mark arrives.
class ErrorLines {
 public:
  explicit ErrorLines(int fd) : fd_(fd) { fcntl(fd_, F_SETFL, O_NONBLOCK); }
  void pump(const std::string& mark, std::optional<double>& seen_at, double start) {
    char chunk[4096];
    for (ssize_t got; (got = read(fd_, chunk, sizeof chunk)) > 0;) {
      const double at = now_ms();
      (void)!write(STDERR_FILENO, chunk, static_cast<size_t>(got));
      pending_.append(chunk, static_cast<size_t>(got));
      for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        if (!mark.empty() && !seen_at && pending_.substr(0, end).find(mark) != std::string::npos)
          seen_at = at - start;
        pending_.erase(0, end + 1);
      }
    }
  }

 private:
  int fd_;
  std::string pending_;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  arm_deadline(options);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) usage("no X display");
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) usage("no pipe");

  std::vector<char*> program = options.program;
  const double start = now_ms();
  Child child(program, pipe_ends[1]);
  program_group = child.pid();
  close(pipe_ends[1]);
  ErrorLines errors(pipe_ends[0]);

  std::optional<double> content_at, rendered_at, mark_at, window_at;
  // The window on screen: the first change at the content spot, before the
  // page has painted (GTK fills a new window at once).
  const std::optional<unsigned long> screen_before =
      options.content ? pixel_at(display, options.content->x, options.content->y) : std::nullopt;
  // CPU time spent until the first content: less at the mercy of a busy
  // machine than the wall time, and it says which process did the work.
  const double tick_ms = 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
  double content_cpu = -1, content_main_cpu = -1;
  std::string content_cpu_by;
  double content_wall_ms = -1;  // to set beside other programs' logs
  bool ok = true;
  while (true) {
    errors.pump(options.mark, mark_at, start);
    const double elapsed = now_ms() - start;
    if (options.content && !window_at) {
      const auto pixel = pixel_at(display, options.content->x, options.content->y);
      if (pixel && screen_before && *pixel != *screen_before) window_at = elapsed;
    }
    if (options.content && !content_at && shows(display, *options.content)) {
      content_at = elapsed;
      timespec wall{};
      clock_gettime(CLOCK_REALTIME, &wall);
      content_wall_ms =
          static_cast<double>(wall.tv_sec) * 1e3 + static_cast<double>(wall.tv_nsec) / 1e6;
      content_cpu = 0;
      for (const auto& [name, ms] : tree_cpu_ms(child.pid())) {
        content_cpu += ms;
        content_cpu_by += (content_cpu_by.empty() ? "" : ",") + name + ":" +
                          std::to_string(static_cast<long>(ms));
      }
      content_main_cpu = static_cast<double>(cpu_ticks(child.pid())) * tick_ms;
    }
    if (options.rendered && (content_at || !options.content) && !rendered_at &&
        shows(display, *options.rendered))
      rendered_at = elapsed;
    const bool done = (!options.content || content_at) && (!options.rendered || rendered_at) &&
                      (options.mark.empty() || mark_at);
    if (done) break;
    if (!child.alive() || elapsed > static_cast<double>(options.timeout_ms)) {
      ok = false;
      break;
    }
    poll(nullptr, 0, 1);
  }

  long rss = 0, pss = 0;
  double idle_cpu_percent = -1;
  std::size_t processes = 0;
  if (ok) {
    for (double until = now_ms() + static_cast<double>(options.settle_ms); now_ms() < until;) {
      errors.pump(options.mark, mark_at, start);
      poll(nullptr, 0, 20);
    }
    const auto tree = process_tree(child.pid());
    processes = tree.size();
    for (int pid : tree) {
      rss += smaps_kib(pid, "Rss");
      pss += smaps_kib(pid, "Pss");
    }
    // What follows a render (an overlay scroll bar fading out, the engine's
    // sweeping) is not idleness: let it pass first.
    for (double until = now_ms() + static_cast<double>(options.quiet_ms); now_ms() < until;) {
      errors.pump(options.mark, mark_at, start);
      poll(nullptr, 0, 50);
    }
    const auto before = tree_ticks(child.pid());
    const double idle_start = now_ms();
    for (double until = idle_start + static_cast<double>(options.idle_ms); now_ms() < until;) {
      errors.pump(options.mark, mark_at, start);
      poll(nullptr, 0, 50);
    }
    const auto after = tree_ticks(child.pid());
    long ticks = 0;
    for (const auto& [pid, count] : after) {
      const auto earlier = before.find(pid);
      ticks += count - (earlier == before.end() ? 0 : earlier->second);
    }
    idle_cpu_percent = 100.0 * static_cast<double>(ticks) /
                       static_cast<double>(sysconf(_SC_CLK_TCK)) / ((now_ms() - idle_start) / 1e3);
  }
  child.stop();
  errors.pump(options.mark, mark_at, start);
  XCloseDisplay(display);

  auto ms = [](const std::optional<double>& at) { return at ? *at : -1.0; };
  std::printf(
      "ok=%d window_ms=%.1f first_content_ms=%.1f rendered_ms=%.1f mark_ms=%.1f rss_kib=%ld pss_kib=%ld "
      "idle_cpu_percent=%.2f processes=%zu content_cpu_ms=%.0f content_main_cpu_ms=%.0f content_cpu_by=%s "
      "content_epoch_ms=%.0f\n",
      ok ? 1 : 0, ms(window_at), ms(content_at), ms(rendered_at), ms(mark_at), rss, pss,
      idle_cpu_percent, processes, content_cpu, content_main_cpu,
      content_cpu_by.empty() ? "-" : content_cpu_by.c_str(), content_wall_ms);
  return ok ? 0 : 1;
}

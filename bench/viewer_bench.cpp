// velloran-viewer-bench: opens template files in the template viewer, a real viewer window on
// Qt's offscreen platform scrolled to the file's last line, and loads them into the viewer's
// line queue alone, next to `wc -l` reading the same files; it measures the memory each takes
// against the file's size, and how long the viewer's Find takes to look through every line.
// Goal: a viewer, its list included, takes at most twice the file's size in memory plus a
// constant, whatever the shape of the file. Its time is shown beside `wc -l` and beside a
// plain read of the file into memory.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QCoreApplication>

#include "browse/line_queue.h"
#include "browse/template_viewer.h"
#include "platform/qt/list_control.h"
#include "platform/qt/qt_window_service.h"
#include "platform/text/text_finder.h"

extern char** environ;

#include "bench_tools.h"

namespace {

namespace fs = std::filesystem;
using velloran::bench::cLocaleEnvironment;
using velloran::bench::findInPath;
using velloran::bench::grouped;
using velloran::bench::makeTempDir;
using velloran::bench::median;

constexpr double MiB = 1024.0 * 1024.0;
constexpr double MemoryFactorGoal = 2.0;             // peak growth / file size, at most …
constexpr double MemoryConstantMiB = 4.0;            // … plus this
constexpr std::uint64_t FixedEntryBytes = 4 + 1024;  // a 32-bit number and 1024 characters

struct Options {
    int reps = 3;
    std::string dir;  // empty: a temporary directory, removed at the end unless --keep
    bool keep = false;
    std::uint64_t shortLines = 1000000;
    std::uint64_t normalBytes = 100ULL * 1000 * 1000;
    std::uint64_t emptyLines = 20ULL * 1000 * 1000;
    std::uint64_t legacyBytes = 20ULL * 1000 * 1000;
};

// splitmix64: the same files from the same seed on every machine.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

class Writer {
public:
    explicit Writer(const std::string& path) : path_(path), out_(std::fopen(path.c_str(), "wb")) {
        if (out_ == nullptr)
            throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
        buffer_.reserve(1 << 20);
    }
    ~Writer() {
        if (out_ != nullptr) std::fclose(out_);
    }
    void line(std::string_view text) {
        buffer_.append(text);
        buffer_.push_back('\n');
        ++lines_;
        if (buffer_.size() >= (1 << 20)) flush();
    }
    std::uint64_t lines() const { return lines_; }
    std::uint64_t bytes() const { return written_ + buffer_.size(); }
    void close() {
        flush();
        if (std::fclose(out_) != 0) throw std::runtime_error("cannot write " + path_);
        out_ = nullptr;
    }

private:
    void flush() {
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size()) {
            throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
        }
        written_ += buffer_.size();
        buffer_.clear();
    }
    std::string path_;
    std::FILE* out_;
    std::string buffer_;
    std::uint64_t lines_ = 0;
    std::uint64_t written_ = 0;
};

struct FileInfo {
    std::string label;
    std::string path;
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
};

// Short lines as templates have many of: empty ones, directives, a name or a statement.
FileInfo writeShortLines(const std::string& path, std::uint64_t count) {
    static const char* const pieces[] = {
        "",   "#ENDAT", "#ENDIF", "  END",    "#EMBED(%Init)",      "  %Name",
        "#!", "  CODE", "#ELSE",  "  i += 1", "#PROMPT('N',@n3),%N"};
    Random random{11};
    Writer out(path);
    std::string text;
    for (std::uint64_t i = 0; i < count; ++i) {
        text = pieces[random.below(std::size(pieces))];
        if (random.below(3) == 0) text += std::to_string(i % 1000);
        out.line(text);
    }
    out.close();
    return {"short lines", path, out.lines(), out.bytes()};
}

// Template code of ordinary line lengths, with non-ASCII comments and now and then a line far
// longer than the queue keeps.
FileInfo writeNormalLines(const std::string& path, std::uint64_t bytes) {
    static const char* const pieces[] = {
        "#PROMPT('Record the changes made to the file:',CHECK),%LogChanges,AT(10,,180)",
        "  IF %ControlType = 'LIST' AND %ControlFrom <> '' THEN DO BuildListQueue.",
        "#AT(%WindowManagerMethodCodeSection,'Init','(),BYTE'),PRIORITY(8050)",
        "    SELF.AddItem(?%Control,%ControlUse,%ControlFrom) ! Größe – Übersicht",
        "#FOR(%LocalData) WHERE (%LocalDataStatement <> '')",
        "  %LocalData %[20]LocalDataStatement ! %LocalDataDescription",
        "#ENDFOR",
        "",
        "! ——— Überprüfung der Einträge, Zeile für Zeile ———",
        "      RETURN Level:Benign",
    };
    Random random{17};
    Writer out(path);
    std::string text;
    std::string longLine;
    for (int i = 0; i < 30; ++i) longLine += "  SELF.Q.Field" + std::to_string(i) + " = ''; ";
    while (out.bytes() < bytes) {
        if (random.below(1000) == 0) {
            out.line(longLine + longLine + longLine);
            continue;
        }
        text.assign(random.below(6) * 2, ' ');
        text += pieces[random.below(std::size(pieces))];
        out.line(text);
    }
    out.close();
    return {"normal lines", path, out.lines(), out.bytes()};
}

// Nothing but line ends: the most lines a file of its size can hold.
FileInfo writeEmptyLines(const std::string& path, std::uint64_t count) {
    Writer out(path);
    for (std::uint64_t i = 0; i < count; ++i) out.line("");
    out.close();
    return {"empty lines", path, out.lines(), out.bytes()};
}

// Windows-1252 text made of the bytes that take the most room once decoded: 0x80 to 0x9F
// become characters of three bytes in UTF-8.
FileInfo writeLegacyLines(const std::string& path, std::uint64_t bytes) {
    Random random{23};
    Writer out(path);
    std::string text;
    while (out.bytes() < bytes) {
        text.clear();
        const std::size_t length = 20 + random.below(100);
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(0x80 + random.below(32));
        out.line(text);
    }
    out.close();
    return {"Windows-1252, high bytes", path, out.lines(), out.bytes()};
}

// A value in KiB from /proc/self/status ("VmHWM", "VmRSS").
long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') {
            return std::strtol(line.c_str() + n + 1, nullptr, 10);
        }
    }
    return -1;
}

// One child process, measured from fork to reaping; its standard output kept.
struct Run {
    double seconds = 0;  // wall time
    int status = 0;      // wait status
    std::string output;  // what it printed
};

// Runs argv with the environment `env`, its output into `outPath`, its input from /dev/null.
Run runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& outPath) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    Run run;
    while (waitpid(pid, &run.status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ifstream in(outPath);
    std::getline(in, run.output, '\0');
    return run;
}

bool succeeded(const Run& r) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0; }

// What a load or view child reports, one "name value" pair a line.
struct LoadReport {
    std::uint64_t lines = 0;       // lines loaded, rows shown
    double seconds = 0;            // loadLines alone; the viewer until it shows
    long hwmBeforeKiB = 0;         // the child's peak resident set before the load …
    long hwmAfterKiB = 0;          // … and after it
    long rssAfterKiB = 0;          // resident while the queue is held
    std::uint64_t queueBytes = 0;  // the queue's arena and offsets, as allocated
    std::int64_t selected = 0;     // the viewer's selected row
    double findSeconds = 0;        // Find through every line, forwards, of a text not there …
    double findBackSeconds = 0;    // … backwards …
    double copySearchSeconds = 0;  // … and each line's text copied out and searched
};

LoadReport parseReport(const std::string& text) {
    LoadReport r;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string name = line.substr(0, space);
        const char* value = line.c_str() + space + 1;
        if (name == "lines") r.lines = std::strtoull(value, nullptr, 10);
        else if (name == "seconds") r.seconds = std::strtod(value, nullptr);
        else if (name == "hwm_before_kib") r.hwmBeforeKiB = std::strtol(value, nullptr, 10);
        else if (name == "hwm_after_kib") r.hwmAfterKiB = std::strtol(value, nullptr, 10);
        else if (name == "rss_after_kib") r.rssAfterKiB = std::strtol(value, nullptr, 10);
        else if (name == "queue_bytes") r.queueBytes = std::strtoull(value, nullptr, 10);
        else if (name == "selected") r.selected = std::strtoll(value, nullptr, 10);
        else if (name == "find_seconds") r.findSeconds = std::strtod(value, nullptr);
        else if (name == "find_back_seconds") r.findBackSeconds = std::strtod(value, nullptr);
        else if (name == "copy_search_seconds") r.copySearchSeconds = std::strtod(value, nullptr);
    }
    return r;
}

// The child's side: loads one file as the viewer does and reports.
int loadChild(const std::string& path) {
    velloran::LineQueue queue;
    velloran::TextFile file("/FILEBUFFERS=5000");
    file.setName(path);
    const long before = statusKiB("VmHWM");
    const auto start = std::chrono::steady_clock::now();
    velloran::loadLines(file, queue);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("lines %d\nseconds %.6f\nhwm_before_kib %ld\nhwm_after_kib %ld\nrss_after_kib %ld\n"
                "queue_bytes %llu\n",
                queue.lines(), took, before, statusKiB("VmHWM"), statusKiB("VmRSS"),
                static_cast<unsigned long long>(queue.memoryUsed()));
    return 0;
}

// The text the find child looks for: in no line, so every line is looked through. Its first
// letter is among the commonest of template code, so the scan stops often to compare.
constexpr const char* AbsentText = "N\xC3\xA4htext, nirgends";  // "Nähtext, nirgends"

// The child's side of a search: loads one file as the viewer does, then looks through every
// line for a text no line holds, as Find does (forwards and backwards), and the plain way
// beside it: each line's text copied out of the queue and searched.
int findChild(const std::string& path) {
    velloran::LineQueue queue;
    velloran::TextFile file("/FILEBUFFERS=5000");
    file.setName(path);
    velloran::loadLines(file, queue);
    const velloran::TextFinder finder(AbsentText);
    auto seconds = [](auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::int32_t found = 0;
    const double forwards = seconds([&] { found += queue.find(finder, 1, queue.lines()); });
    const double backwards = seconds([&] { found += queue.findLast(finder, 1, queue.lines()); });
    const double copied = seconds([&] {
        for (std::int32_t n = 1; n <= queue.lines(); ++n) {
            if (finder.in(queue.text(n))) ++found;
        }
    });
    std::printf("lines %d\nfind_seconds %.6f\nfind_back_seconds %.6f\ncopy_search_seconds %.6f\n"
                "selected %d\n",
                queue.lines(), forwards, backwards, copied, found);
    return 0;
}

// The floor any load that holds the file pays: its bytes read into memory of their own, in
// the chunks the text file reads, with nothing done per line.
int readChild(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    const auto size = static_cast<std::size_t>(lseek(fd, 0, SEEK_END));
    lseek(fd, 0, SEEK_SET);
    const std::unique_ptr<char[]> held(new char[size + 1]);  // not cleared: read() fills it
    std::size_t at = 0;
    for (;;) {
        const ssize_t n =
            read(fd, held.get() + at, std::min<std::size_t>(64 * 1024, size + 1 - at));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    close(fd);
    std::printf("bytes %zu\n", at);
    return 0;
}

// The child's side of a viewer: the real template viewer on the offscreen platform, opened at
// the file's last line, so its list has scrolled to the end. A first viewer, of a file that
// cannot be opened, is opened and closed before the measurement: what any window costs
// (fonts, the backing store) is not what this bench measures.
int viewChild(const std::string& path) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static int argc = 1;
    static char name[] = "velloran-viewer-bench";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    velloran::qt::QtWindowService service;
    constexpr int Patience = 3600 * 1000;  // the bench waits as long as a load takes
    constexpr std::int32_t LastLine = std::numeric_limits<std::int32_t>::max();
    auto view = [&service](const std::string& file) {
        service.startThread([file] { velloran::ViewTemplate(file, LastLine); }, 25000);
        return service.waitIdle(Patience);
    };
    auto closeAll = [&service] {
        service.closeAll();
        while (service.liveThreads() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    if (!view(path + ".no-such-file")) {
        closeAll();
        return 1;
    }
    closeAll();
    const long before = statusKiB("VmHWM");
    const auto start = std::chrono::steady_clock::now();
    if (!view(path)) {
        closeAll();
        return 1;
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = statusKiB("VmHWM");
    const long resident = statusKiB("VmRSS");
    // Found by its definition's title.
    auto* list =
        dynamic_cast<velloran::qt::ListControl*>(service.controlWidget("View template file", 1));
    const int rows = list != nullptr ? list->rowCount() : -1;
    const int selected = list != nullptr ? list->selectedRow() : -1;
    closeAll();
    std::printf("lines %d\nselected %d\nseconds %.6f\nhwm_before_kib %ld\nhwm_after_kib %ld\n"
                "rss_after_kib %ld\n",
                rows, selected, took, before, after, resident);
    return 0;
}

// The figures of one command on one file over the measured runs.
struct Measured {
    std::vector<double> wcSeconds;
    std::vector<double> readSeconds;  // the file read into memory, nothing more
    std::vector<double> loadSeconds;  // loadLines alone, in the child
    std::vector<double> viewSeconds;  // the viewer until it shows the last line, in the child
    std::vector<double> findSeconds;  // Find through every line, and the plain way beside it
    std::vector<double> findBackSeconds;
    std::vector<double> copySearchSeconds;
    std::int64_t findsFound = 0;  // lines the find child found: none
    LoadReport load;              // of the run with the highest peak
    LoadReport view;
    std::uint64_t wcLines = 0;
};

int usage(int code) {
    std::fprintf(
        code == 0 ? stdout : stderr,
        "usage: velloran-viewer-bench [options]\n"
        "  --reps N          measured runs of each command, after one warm-up each (default 3)\n"
        "  --dir DIR         where the files are written (default: a temporary directory)\n"
        "  --short-lines N   lines of the short-line file (default 1000000)\n"
        "  --normal-mb N     size of the file of ordinary lines in MB (default 100)\n"
        "  --empty-lines N   lines of the file of empty lines (default 20000000)\n"
        "  --legacy-mb N     size of the Windows-1252 file in MB (default 20)\n"
        "  --keep            keep the files\n"
        "Exit status: 0 when every run succeeded and the goals hold, 2 when a goal or a\n"
        "check fails, 1 on errors.\n");
    return code;
}

bool parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto number = [&](std::uint64_t& target, std::uint64_t scale) {
            if (v == nullptr) return false;
            char* end = nullptr;
            const long long n = std::strtoll(v, &end, 10);
            if (end == v || *end != '\0' || n < 1) return false;
            target = static_cast<std::uint64_t>(n) * scale;
            ++i;
            return true;
        };
        bool ok = true;
        std::uint64_t reps = 0;
        if (arg == "--reps") {
            ok = number(reps, 1);
            options.reps = static_cast<int>(std::min<std::uint64_t>(reps, 1000));
        } else if (arg == "--short-lines") {
            ok = number(options.shortLines, 1);
        } else if (arg == "--normal-mb") {
            ok = number(options.normalBytes, 1000 * 1000);
        } else if (arg == "--empty-lines") {
            ok = number(options.emptyLines, 1);
        } else if (arg == "--legacy-mb") {
            ok = number(options.legacyBytes, 1000 * 1000);
        } else if (arg == "--dir" && v != nullptr) {
            options.dir = argv[++i];
        } else if (arg == "--keep") {
            options.keep = true;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "velloran-viewer-bench: bad argument %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

double grownMiB(const LoadReport& r) {
    return static_cast<double>(r.hwmAfterKiB - r.hwmBeforeKiB) / 1024.0;
}

int bench(const Options& options) {
    const bool tempDir = options.dir.empty();
    const std::string dir = tempDir ? makeTempDir("velloran-viewer") : options.dir;
    fs::create_directories(dir);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string wc = findInPath("wc");
    const std::string outPath = dir + "/child.out";
    const auto env = cLocaleEnvironment();

    std::vector<FileInfo> files;
    auto start = std::chrono::steady_clock::now();
    files.push_back(writeShortLines(dir + "/short.tpl", options.shortLines));
    files.push_back(writeNormalLines(dir + "/normal.tpl", options.normalBytes));
    files.push_back(writeEmptyLines(dir + "/empty-lines.tpl", options.emptyLines));
    files.push_back(writeLegacyLines(dir + "/legacy.tpl", options.legacyBytes));
    files.push_back({"empty file (the constant)", dir + "/empty.tpl", 0, 0});
    Writer(files.back().path).close();
    std::printf("files    in %s (written in %.2f s)\n", dir.c_str(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::printf("view     %s --view FILE   (the template viewer, offscreen, at the last line)\n",
                self.c_str());
    std::printf("load     %s --load FILE   (loadLines into a LineQueue alone)\n", self.c_str());
    std::printf("wc       LC_ALL=C %s -l FILE\n", wc.c_str());
    std::printf("read     %s --read FILE   (the file's bytes read into memory, 64 KiB a read)\n",
                self.c_str());
    std::printf("find     %s --find FILE   (Find through every line for a text no line holds)\n",
                self.c_str());
    std::printf("runs     %d of each, alternating, after one warm-up each\n\n", options.reps);
    std::fflush(stdout);

    int result = 0;
    std::vector<Measured> measured(files.size());
    for (std::size_t f = 0; f < files.size(); ++f) {
        Measured& m = measured[f];
        for (int rep = -1; rep < options.reps; ++rep) {
            const Run w = runChild({wc, "-l", files[f].path}, env, outPath);
            const Run rd = runChild({self, "--read", files[f].path}, env, outPath);
            const Run l = runChild({self, "--load", files[f].path}, env, outPath);
            const LoadReport load = parseReport(l.output);
            const Run v = runChild({self, "--view", files[f].path}, env, outPath);
            const LoadReport view = parseReport(v.output);
            const Run fd = runChild({self, "--find", files[f].path}, env, outPath);
            const LoadReport find = parseReport(fd.output);
            if (!succeeded(w) || !succeeded(rd) || !succeeded(l) || !succeeded(v) ||
                !succeeded(fd)) {
                std::fprintf(stderr, "velloran-viewer-bench: a child failed on %s\n",
                             files[f].path.c_str());
                return 1;
            }
            if (rep < 0) continue;  // the warm-up: the file is in the page cache afterwards
            m.wcSeconds.push_back(w.seconds);
            m.wcLines = std::strtoull(w.output.c_str(), nullptr, 10);
            m.readSeconds.push_back(rd.seconds);
            m.loadSeconds.push_back(load.seconds);
            m.viewSeconds.push_back(view.seconds);
            m.findSeconds.push_back(find.findSeconds);
            m.findBackSeconds.push_back(find.findBackSeconds);
            m.copySearchSeconds.push_back(find.copySearchSeconds);
            m.findsFound += find.selected;
            if (m.load.lines == 0 || grownMiB(load) >= grownMiB(m.load)) m.load = load;
            if (m.view.lines == 0 || grownMiB(view) >= grownMiB(m.view)) m.view = view;
        }
    }

    const Measured& constant = measured.back();
    for (std::size_t f = 0; f < files.size(); ++f) {
        const FileInfo& file = files[f];
        const Measured& m = measured[f];
        const double sizeMiB = static_cast<double>(file.bytes) / MiB;
        std::printf("%s: %s, %s lines, %.1f MB (%s bytes)\n", file.label.c_str(), file.path.c_str(),
                    grouped(file.lines).c_str(), static_cast<double>(file.bytes) / 1e6,
                    grouped(file.bytes).c_str());
        std::printf("  %-38s %10s %10s\n", "", "median s", "min s");
        auto row = [](const char* what, const std::vector<double>& seconds) {
            std::printf("  %-38s %10.4f %10.4f\n", what, median(seconds),
                        *std::min_element(seconds.begin(), seconds.end()));
        };
        row("wc -l (child, wall)", m.wcSeconds);
        row("read into memory (child, wall)", m.readSeconds);
        row("load alone (loadLines)", m.loadSeconds);
        row("viewer until it shows the last line", m.viewSeconds);
        row("Find through every line", m.findSeconds);
        row("Find through every line, backwards", m.findBackSeconds);
        row("every line copied out and searched", m.copySearchSeconds);
        for (const auto* which : {&m.view, &m.load}) {
            const LoadReport& r = *which;
            std::printf("  memory %-6s peak grew by %7.1f MiB (%.2f x the file's %.1f MiB); "
                        "resident after %.1f MiB\n",
                        which == &m.view ? "viewer" : "load", grownMiB(r),
                        sizeMiB > 0 ? grownMiB(r) / sizeMiB : 0.0, sizeMiB,
                        static_cast<double>(r.rssAfterKiB) / 1024.0);
        }
        std::printf("         the line queue holds %.1f MiB; entries of %llu bytes a line would "
                    "hold %.1f MiB\n",
                    static_cast<double>(m.load.queueBytes) / MiB,
                    static_cast<unsigned long long>(FixedEntryBytes),
                    static_cast<double>(file.lines * FixedEntryBytes) / MiB);

        const bool countRight =
            m.load.lines == file.lines && m.view.lines == file.lines && m.wcLines == file.lines;
        std::printf("  check  viewer %s rows, queue %s lines, wc -l %s, written %s: %s\n",
                    grouped(m.view.lines).c_str(), grouped(m.load.lines).c_str(),
                    grouped(m.wcLines).c_str(), grouped(file.lines).c_str(),
                    countRight ? "ok" : "MISMATCH");
        if (!countRight) result = 2;
        if (file.bytes > 0) {
            const bool atEnd = m.view.selected == static_cast<std::int64_t>(file.lines);
            std::printf("  check  the viewer selected row %s, the last: %s\n",
                        grouped(m.view.selected).c_str(), atEnd ? "ok" : "MISMATCH");
            if (!atEnd) result = 2;
            const double allowed = MemoryFactorGoal * sizeMiB + MemoryConstantMiB;
            for (const auto* which : {&m.view, &m.load}) {
                const bool small = grownMiB(*which) <= allowed;
                std::printf("  goal   %-6s peak growth %.1f MiB <= %.0f x size + %.0f MiB = "
                            "%.1f MiB: %s\n",
                            which == &m.view ? "viewer" : "load", grownMiB(*which),
                            MemoryFactorGoal, MemoryConstantMiB, allowed,
                            small ? "holds" : "MISSED");
                if (!small) result = std::max(result, 2);
            }
            // wc -l keeps nothing of what it reads; the viewer keeps every line, so the side
            // by side figure that matters most is the one against a plain read into memory.
            std::printf("  time   viewer / wc -l (median wall) = %.2f\n",
                        median(m.viewSeconds) / median(m.wcSeconds));
            std::printf("         viewer / read into memory = %.2f\n",
                        median(m.viewSeconds) / median(m.readSeconds));
            std::printf(
                "         Find / lines copied out and searched = %.2f; Find / wc -l = %.2f\n",
                median(m.findSeconds) / median(m.copySearchSeconds),
                median(m.findSeconds) / median(m.wcSeconds));
            std::printf("  check  Find found the absent text %lld times: %s\n",
                        static_cast<long long>(m.findsFound),
                        m.findsFound == 0 ? "ok" : "MISMATCH");
            if (m.findsFound != 0) result = 2;
        }
        std::printf("\n");
    }
    std::printf("constant an empty file grew the peak by %.2f MiB in the viewer, %.2f MiB in "
                "the load alone\n",
                grownMiB(constant.view), grownMiB(constant.load));

    std::error_code ec;
    fs::remove(outPath, ec);
    if (options.keep) {
        std::printf("kept     %s\n", dir.c_str());
    } else {
        for (const auto& file : files) fs::remove(file.path, ec);
        if (tempDir) fs::remove_all(dir, ec);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--view") return viewChild(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "--load") return loadChild(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "--read") return readChild(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "--find") return findChild(argv[2]);
    return velloran::bench::runHarness<Options>(argc, argv, "velloran-viewer-bench", usage,
                                                parseArguments, bench);
}

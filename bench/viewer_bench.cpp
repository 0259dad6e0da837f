// velloran-viewer-bench: loads template files into the template viewer's line queue, with the
// viewer's own load function, next to `wc -l` reading the same files, and measures the memory
// the load takes against the file's size.
// Goal: a load takes at most twice the file's size in memory plus a constant. Its time is shown
// beside `wc -l` and beside a plain read of the file into memory.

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
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "browse/line_queue.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double MiB = 1024.0 * 1024.0;
constexpr double MemoryFactorGoal = 2.0;            // peak growth / file size, at most …
constexpr double MemoryConstantMiB = 4.0;           // … plus this
constexpr std::uint64_t FixedEntryBytes = 4 + 1024; // a 32-bit number and 1024 characters

struct Options {
    int reps = 5;
    std::string dir; // empty: a temporary directory, removed at the end unless --keep
    bool keep = false;
    std::uint64_t shortLines = 1000000;
    std::uint64_t normalBytes = 100ULL * 1000 * 1000;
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
    for (int i = 0; i < 30; ++i)
        longLine += "  SELF.Q.Field" + std::to_string(i) + " = ''; ";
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

std::string makeTempDir(const char* prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("cannot create a directory like " + pattern + ": " +
                                 std::strerror(errno));
    }
    return buffer.data();
}

std::string findInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "/usr/bin/" + program;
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
    double seconds = 0; // wall time
    int status = 0;     // wait status
    std::string output; // what it printed
};

// Runs argv with the environment `env`, its output into `outPath`, its input from /dev/null.
Run runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& outPath) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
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

bool succeeded(const Run& r) {
    return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
}

std::vector<std::string> cLocaleEnvironment() {
    std::vector<std::string> env{"LC_ALL=C"};
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "LC_ALL=", 7) != 0) env.emplace_back(*e);
    }
    return env;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::string grouped(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// What a load child reports, one "name value" pair a line.
struct LoadReport {
    std::uint64_t lines = 0;
    double seconds = 0;           // loadLines alone
    long hwmBeforeKiB = 0;        // the child's peak resident set before the load …
    long hwmAfterKiB = 0;         // … and after it
    long rssAfterKiB = 0;         // resident while the queue is held
    std::uint64_t queueBytes = 0; // the queue's arena and offsets, as allocated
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
        if (name == "lines")
            r.lines = std::strtoull(value, nullptr, 10);
        else if (name == "seconds")
            r.seconds = std::strtod(value, nullptr);
        else if (name == "hwm_before_kib")
            r.hwmBeforeKiB = std::strtol(value, nullptr, 10);
        else if (name == "hwm_after_kib")
            r.hwmAfterKiB = std::strtol(value, nullptr, 10);
        else if (name == "rss_after_kib")
            r.rssAfterKiB = std::strtol(value, nullptr, 10);
        else if (name == "queue_bytes")
            r.queueBytes = std::strtoull(value, nullptr, 10);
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

// The floor any load that holds the file pays: its bytes read into memory of their own, in
// the chunks the text file reads, with nothing done per line.
int readChild(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    const auto size = static_cast<std::size_t>(lseek(fd, 0, SEEK_END));
    lseek(fd, 0, SEEK_SET);
    const std::unique_ptr<char[]> held(new char[size + 1]); // not cleared: read() fills it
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

struct Measured {
    std::vector<double> wcSeconds;
    std::vector<double> loadSeconds; // the child's whole run
    std::vector<double> loadInChild; // loadLines alone
    std::vector<double> readSeconds; // the file read into memory, nothing more
    LoadReport report;               // of the run with the highest peak
    std::uint64_t wcLines = 0;
};

int usage(int code) {
    std::fprintf(
        code == 0 ? stdout : stderr,
        "usage: velloran-viewer-bench [options]\n"
        "  --reps N         measured runs of each command, after one warm-up each (default 5)\n"
        "  --dir DIR        where the files are written (default: a temporary directory)\n"
        "  --short-lines N  lines of the short-line file (default 1000000)\n"
        "  --normal-mb N    size of the file of ordinary lines in MB (default 100)\n"
        "  --keep           keep the files\n"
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
    files.push_back({"empty (the constant)", dir + "/empty.tpl", 0, 0});
    Writer(files.back().path).close();
    std::printf("files    in %s (written in %.2f s)\n", dir.c_str(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::printf("load     %s --load FILE   (loadLines into a LineQueue, as the viewer loads)\n",
                self.c_str());
    std::printf("wc       LC_ALL=C %s -l FILE\n", wc.c_str());
    std::printf("read     %s --read FILE   (the file's bytes read into memory, 64 KiB a read)\n",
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
            if (!succeeded(w) || !succeeded(rd) || !succeeded(l)) {
                std::fprintf(stderr, "velloran-viewer-bench: a child failed on %s\n",
                             files[f].path.c_str());
                return 1;
            }
            if (rep < 0) continue; // the warm-up: the file is in the page cache afterwards
            m.wcSeconds.push_back(w.seconds);
            m.wcLines = std::strtoull(w.output.c_str(), nullptr, 10);
            m.readSeconds.push_back(rd.seconds);
            m.loadSeconds.push_back(l.seconds);
            const LoadReport r = parseReport(l.output);
            m.loadInChild.push_back(r.seconds);
            if (r.hwmAfterKiB - r.hwmBeforeKiB >= m.report.hwmAfterKiB - m.report.hwmBeforeKiB)
                m.report = r;
        }
    }

    const double constantMiB = static_cast<double>(measured.back().report.hwmAfterKiB -
                                                   measured.back().report.hwmBeforeKiB) /
                               1024.0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        const FileInfo& file = files[f];
        const Measured& m = measured[f];
        const LoadReport& r = m.report;
        const double sizeMiB = static_cast<double>(file.bytes) / MiB;
        const double grewMiB = static_cast<double>(r.hwmAfterKiB - r.hwmBeforeKiB) / 1024.0;
        std::printf("%s: %s, %s lines, %.1f MB (%s bytes)\n", file.label.c_str(), file.path.c_str(),
                    grouped(file.lines).c_str(), static_cast<double>(file.bytes) / 1e6,
                    grouped(file.bytes).c_str());
        std::printf("  %-34s %10s %10s\n", "", "median s", "min s");
        std::printf("  %-34s %10.4f %10.4f\n", "wc -l (child, wall)", median(m.wcSeconds),
                    *std::min_element(m.wcSeconds.begin(), m.wcSeconds.end()));
        std::printf("  %-34s %10.4f %10.4f\n", "read into memory (child, wall)",
                    median(m.readSeconds),
                    *std::min_element(m.readSeconds.begin(), m.readSeconds.end()));
        std::printf("  %-34s %10.4f %10.4f\n", "load (child, wall)", median(m.loadSeconds),
                    *std::min_element(m.loadSeconds.begin(), m.loadSeconds.end()));
        std::printf("  %-34s %10.4f %10.4f\n", "load (loadLines alone)", median(m.loadInChild),
                    *std::min_element(m.loadInChild.begin(), m.loadInChild.end()));
        std::printf("  memory: peak grew by %.1f MiB during the load (%.2f x the file's %.1f MiB); "
                    "resident after %.1f MiB\n",
                    grewMiB, sizeMiB > 0 ? grewMiB / sizeMiB : 0.0, sizeMiB,
                    static_cast<double>(r.rssAfterKiB) / 1024.0);
        std::printf("          the queue holds %.1f MiB; entries of %llu bytes a line would hold "
                    "%.1f MiB\n",
                    static_cast<double>(r.queueBytes) / MiB,
                    static_cast<unsigned long long>(FixedEntryBytes),
                    static_cast<double>(file.lines * FixedEntryBytes) / MiB);

        const bool countRight = r.lines == file.lines && m.wcLines == file.lines;
        std::printf("  check  queue %s lines, wc -l %s, written %s: %s\n", grouped(r.lines).c_str(),
                    grouped(m.wcLines).c_str(), grouped(file.lines).c_str(),
                    countRight ? "ok" : "MISMATCH");
        if (!countRight) result = 2;
        if (file.bytes > 0) {
            const double allowed = MemoryFactorGoal * sizeMiB + MemoryConstantMiB;
            const bool small = grewMiB <= allowed;
            const double ratio = median(m.loadSeconds) / median(m.wcSeconds);
            std::printf("  goal   peak growth %.1f MiB <= %.0f x size + %.0f MiB = %.1f MiB: %s\n",
                        grewMiB, MemoryFactorGoal, MemoryConstantMiB, allowed,
                        small ? "holds" : "MISSED");
            // wc -l keeps nothing of what it reads; the load keeps every line, so the side by
            // side figure that matters most is the one against a plain read into memory.
            std::printf("  time   load / wc -l (median wall) = %.2f\n", ratio);
            std::printf("         load / read into memory = %.2f\n",
                        median(m.loadSeconds) / median(m.readSeconds));
            if (!small) result = std::max(result, 2);
        }
        std::printf("\n");
    }
    std::printf("constant the load of an empty file grew the peak by %.2f MiB\n", constantMiB);

    std::error_code ec;
    fs::remove(outPath, ec);
    if (options.keep) {
        std::printf("kept     %s\n", dir.c_str());
    } else {
        for (const auto& file : files)
            fs::remove(file.path, ec);
        if (tempDir) fs::remove_all(dir, ec);
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--load") return loadChild(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "--read") return readChild(argv[2]);
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "-h" || std::string_view(argv[i]) == "--help")
            return usage(0);
    }
    Options options;
    if (!parseArguments(argc, argv, options)) return usage(1);
    try {
        return bench(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velloran-viewer-bench: %s\n", e.what());
        return 1;
    }
}

#include "harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "catalogue/catalogue_files.h"
#include "catalogue/warning_desk.h"

namespace velloran::fuzz {

namespace {

class AbortingWarnings final : public WarningDesk {
public:
    std::int32_t show(const Warning& warning) override {
        std::fprintf(stderr, "unexpected warning: %s\n", warning.text.c_str());
        std::abort();
    }
    [[noreturn]] void halt(int exitCode, std::string_view text) override {
        std::fprintf(stderr, "unexpected halt %d: %.*s\n", exitCode, static_cast<int>(text.size()),
                     text.data());
        std::abort();
    }
};

std::string sandboxPath;

// Runs from atexit, so an aborted run leaves its directory behind. The error code overload keeps a
// failed removal from throwing during exit.
void removeSandbox() {
    std::error_code ec;
    std::filesystem::remove_all(sandboxPath, ec);
}

}  // namespace

const std::string& sandbox() {
    if (sandboxPath.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velloran-fuzz-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in pattern, so the path is kept only after
        // it succeeds; an empty sandboxPath means no directory yet.
        check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        sandboxPath = pattern;
        std::atexit(removeSandbox);
    }
    return sandboxPath;
}

void openSandboxCatalogue() {
    static AbortingWarnings warnings;
    static std::int32_t filesOpened = 0;
    if (filesOpened != 0) return;
    check(chdir(sandbox().c_str()) == 0, "chdir into the sandbox");
    setWarningDesk(&warnings);
    openCatalogue(filesOpened);
    check(filesOpened == 1, "the catalogue opens");
}

void check(bool condition, std::string_view what, const char* file, int line) {
    if (condition) return;
    std::fprintf(stderr, "%s:%d: check failed: %.*s\n", file, line, static_cast<int>(what.size()),
                 what.data());
    std::abort();
}

namespace {

// The length of the sequence at text[i], or 0 when it is not well-formed.
std::size_t sequenceAt(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length;
    // These bound the second byte only. E0 needs at least A0, so the overlong E0 80 80 gives 0; ED
    // stops at 9F, which shuts out surrogates such as ED A0 80.
    unsigned low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto n = sequenceAt(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::int64_t utf8Characters(std::string_view text) {
    std::int64_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const auto n = sequenceAt(text, i);
        // Malformed text aborts here; without this a length of 0 would keep the loop at the same
        // byte forever.
        check(n != 0, "counting the characters of well-formed UTF-8");
        i += n;
    }
    return count;
}

std::string foldCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace velloran::fuzz

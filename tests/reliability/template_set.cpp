/*
 * Builds template files whose text depends only on the arguments, so that repeated calls give an
 * import the same input. Each file is composed whole in memory, a template line and then an
 * ordinary line before each prompt line, and replaces a file that already has its name.
 */
#include "reliability/template_set.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace velloran::test {

namespace {

constexpr const char* Words[] = {"Name",   "Title",  "Width",  "Colour", "Border", "Caption",
                                 "Format", "Filter", "Order",  "Height", "Font",   "Picture",
                                 "Key",    "Field",  "Window", "Report", "Total",  "Prefix"};
constexpr const char* Types[] = {"TEXT", "CHECK", "SPIN", "DROP", "FILE", "FIELD"};
constexpr int WordCount = sizeof Words / sizeof Words[0];
constexpr int TypeCount = sizeof Types / sizeof Types[0];

}  // namespace

int writeTemplates(const std::string& dir, const std::string& tag, int files, int promptsPerFile) {
    std::filesystem::create_directories(dir);
    for (int i = 1; i <= files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "-%03d.tpl", i);
        std::string text = "#TEMPLATE(" + tag + std::to_string(i) + ",'" + tag + " template " +
                           std::to_string(i) + "'),FAMILY('ABC')\n";
        for (int j = 1; j <= promptsPerFile; ++j) {
            text += "  #! line " + std::to_string(j) + " of the code around the prompts\n";
            // The remainders vary words, numbers and types without randomness: i = 1, j = 1 gives
            // word 12 % 18 = 12, number 202 % 997 = 202 and type 2 % 6 = 2, so 'Key 202',SPIN. The
            // symbol carries i and j themselves and so cannot repeat.
            text += "#PROMPT('" + std::string(Words[(i * 7 + j * 5) % WordCount]) + " " +
                    std::to_string((i * 131 + j * 71) % 997) + "'," + Types[(i + j) % TypeCount] +
                    "),%" + tag + "S" + std::to_string(i) + "_" + std::to_string(j) + "\n";
        }
        const std::string path = dir + "/" + tag + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + path);
    }
    return files * promptsPerFile;
}

}  // namespace velloran::test

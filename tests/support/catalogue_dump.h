// Reading the whole catalogue back in key order, as values that tests compare and print.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace velloran::test {

struct StoredPrompt {
    std::int32_t templateId = 0;
    std::int32_t line = 0;
    std::string symbol;
    std::string name;
    std::string type;
    friend bool operator==(const StoredPrompt&, const StoredPrompt&) = default;
    friend std::ostream& operator<<(std::ostream& os, const StoredPrompt& p) {
        return os << "{" << p.templateId << ", " << p.line << ", [" << p.symbol << "], [" << p.name
                  << "], [" << p.type << "]}";
    }
};

struct StoredTemplate {
    std::int32_t id = 0;
    std::string file;
    std::string name;
    friend bool operator==(const StoredTemplate&, const StoredTemplate&) = default;
    friend std::ostream& operator<<(std::ostream& os, const StoredTemplate& t) {
        return os << "{" << t.id << ", [" << t.file << "], [" << t.name << "]}";
    }
};

// Every stored prompt, in PRO:PROMPTFILESYMBOLKEY order (the catalogue must be open).
std::vector<StoredPrompt> storedPrompts();
// Every stored template, in TEM:TEMPLATEIDKEY order.
std::vector<StoredTemplate> storedTemplates();

// The catalogue as the listings show it: the templates in TEM:TEMPLATEFILEKEY order, then the
// prompts in each of PROMPTS's four key orders, one text each, a line per record. A read that
// ends with an error adds a last line "error N: description"; a read that goes on past
// `limit` records ends with "endless". The catalogue must be open.
std::vector<std::string> listingsInEveryOrder(int limit = 1'000'000);

}  // namespace velloran::test

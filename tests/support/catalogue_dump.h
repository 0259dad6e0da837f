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

}  // namespace velloran::test

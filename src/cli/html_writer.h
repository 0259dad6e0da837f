// The catalogue document as one self-contained HTML file: inline style sheet, readable without
// scripts; a small script adds filter boxes to the long tables when scripts run.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/document.h"

namespace velloran::cli {

class HtmlWriter final : public DocumentWriter {
public:
    explicit HtmlWriter(std::FILE* out) : DocumentWriter(out) {}
    void begin(std::string_view date) override;
    void contentsEntry(const TemplateEntry& entry) override;
    void contentsEnd(std::int64_t templates, std::int64_t prompts) override;
    void sectionBegin(const TemplateEntry& entry) override;
    void sectionPrompt(const PromptEntry& prompt) override;
    void sectionEnd() override;
    void indexBegin() override;
    void indexEntry(const PromptEntry& prompt, std::string_view templateFile,
                    bool catalogued) override;
    void end() override;
};

// Appends catalogue text as HTML text or attribute value: & < > " ' become character
// references; text is made valid UTF-8 as appendClean makes it.
void appendHtml(std::string& out, std::string_view text);

}  // namespace velloran::cli

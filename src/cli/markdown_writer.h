// The catalogue document as Markdown with tables as common forges render them; explicit
// <a id> anchors, so that links between its parts work where headings get other names.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/document.h"

namespace velloran::cli {

class MarkdownWriter final : public DocumentWriter {
public:
    explicit MarkdownWriter(std::FILE* out) : DocumentWriter(out) {}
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

// Appends catalogue text as Markdown inline text that is safe in a table cell, a heading or a
// link text: every character that could start or end markup (\ ` * _ [ ] < > | & ~ # $) is
// backslash-escaped, a leading - + = or number-and-dot is escaped so that it cannot start a
// block, "://" and "www." are broken up so that they do not become links, and tab, line feed
// and carriage return become character references. Text is made valid UTF-8 as appendClean
// makes it. Addresses of e-mail form may still be shown as links by forges.
void appendMarkdown(std::string& out, std::string_view text);

}  // namespace velloran::cli

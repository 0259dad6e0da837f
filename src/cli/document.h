// The exported catalogue document: the parts an export writes in order, the anchors that link
// them, and catalogue text made fit for a document (valid UTF-8 without control characters).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/text/encoding.h"
#include "platform/text/text.h"

namespace velloran::cli {

// A template as the contents and its section show it.
struct TemplateEntry {
    std::int32_t id = 0;       // TEMPLATEID: the template's anchor is made from it
    std::string_view file;     // TEMPLATEFILE, as stored
    std::string_view name;     // TEMPLATENAME; empty for none
    std::int64_t prompts = 0;  // its number of prompts (contents only)
};

// A prompt as its template's section and the symbol index show it.
struct PromptEntry {
    std::int32_t templateId = 0;
    std::int32_t line = 0;
    std::string_view symbol;  // may be empty
    std::string_view name;    // the prompt text
    std::string_view type;
};

// A document is written in one pass, in this order: begin; the contents (one entry per
// template, then its end with the totals); one section per template; the symbol index; end.
// A writer formats each part and writes it to its stream at once.
class DocumentWriter {
public:
    explicit DocumentWriter(std::FILE* out) : out_(out) {}
    virtual ~DocumentWriter() = default;
    DocumentWriter(const DocumentWriter&) = delete;
    DocumentWriter& operator=(const DocumentWriter&) = delete;
    // `date` is the export's date, yyyy-mm-dd.
    virtual void begin(std::string_view date) = 0;
    virtual void contentsEntry(const TemplateEntry& entry) = 0;
    virtual void contentsEnd(std::int64_t templates, std::int64_t prompts) = 0;
    virtual void sectionBegin(const TemplateEntry& entry) = 0;
    virtual void sectionPrompt(const PromptEntry& prompt) = 0;
    virtual void sectionEnd() = 0;
    virtual void indexBegin() = 0;
    // `templateFile` names the prompt's template; `catalogued` is false for a prompt whose
    // template has no TEMPLATE record, which has no section to link to.
    virtual void indexEntry(const PromptEntry& prompt, std::string_view templateFile,
                            bool catalogued) = 0;
    virtual void end() = 0;

    // The errno of the first write to the stream that failed, or 0.
    int writeError() const { return writeError_; }

protected:
    // Writes `text_` to the stream and empties it.
    void flush();
    std::string text_;        // what is to be written next
    bool tableOpen_ = false;  // the current part's table has its head written

private:
    std::FILE* out_;
    int writeError_ = 0;
};

inline constexpr std::string_view DocumentTitle = "Velloran catalogue";
inline constexpr std::string_view ContentsAnchor = "contents";
inline constexpr std::string_view IndexAnchor = "symbols";

// "t-<id>": a template's section.
std::string templateAnchor(std::int32_t templateId);
// "p-<id>-<symbol>": a prompt's row in its section. The symbol keeps ASCII letters, digits and
// '_'; every other byte becomes '.' and two hex digits, so distinct symbols give distinct
// anchors (a template's symbols are unique) and anchors need no escaping anywhere.
std::string promptAnchor(std::int32_t templateId, std::string_view symbol);

// A count with its noun, singular when the count is one: "1 template", "2 templates".
std::string counted(std::int64_t n, std::string_view one, std::string_view many);

// Appends `text` to `out` as valid UTF-8: each byte that is not part of a valid sequence, and
// each control character other than tab, line feed and carriage return, becomes U+FFFD.
// `escape(out, character, offset)` is called with each remaining character (one ASCII byte or a
// whole sequence) and its byte offset in `text`, and appends it as the format needs.
template <typename Escape>
void appendClean(std::string& out, std::string_view text, Escape escape);

inline constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

template <typename Escape>
void appendClean(std::string& out, std::string_view text, Escape escape) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8SequenceLength(text, i);
        const auto c = static_cast<unsigned char>(text[i]);
        const bool control =
            n == 1 && (c == 0x7F || (c < 0x20 && c != '\t' && c != '\n' && c != '\r'));
        if (n == 0 || control) {
            out += ReplacementCharacter;
            ++i;
            continue;
        }
        escape(out, text.substr(i, n), i);
        i += n;
    }
}

}  // namespace velloran::cli

/*
 * Builds the catalogue document as Markdown piece by piece: the methods append to the inherited
 * text_ and flush it before they return. They are to be called in document order: begin, the
 * contents, a section per template, the index, then end. The shared flag tableOpen_ links the row
 * methods with the closing ones: the first row writes the table header, and the closing method
 * writes either the blank line that ends the table or a sentence saying that there was nothing.
 * Catalogue text goes through appendMarkdown, while anchors and markup are appended raw.
 */
#include "cli/markdown_writer.h"

namespace velloran::cli {

namespace {

// The id is not escaped, so it must already be fit for an attribute value and a link target.
void appendAnchor(std::string& out, std::string_view id) {
    out += "<a id=\"";
    out += id;
    out += "\"></a>";
}

// Checks letters only, in either case; the caller passes exactly three characters, as an empty
// view would also give true.
bool isWww(std::string_view three) {
    for (char c : three) {
        if (c != 'w' && c != 'W') return false;
    }
    return true;
}

// Escapes the text but not the id, which must equal the one given to appendAnchor for the link to
// land.
void appendLink(std::string& out, std::string_view text, std::string_view id) {
    out += '[';
    appendMarkdown(out, text);
    out += "](#";
    out += id;
    out += ')';
}

}  // namespace

void appendMarkdown(std::string& out, std::string_view text) {
    // Characters that start or end inline markup wherever they stand.
    static constexpr std::string_view Escaped = "\\`*_[]<>|&~#$";
    // Where a block could start after leading blanks: a list or heading underline marker, or
    // the dot or parenthesis after the digits of an ordered list item.
    std::size_t blockMark = std::string_view::npos;
    // At most one position needs this escape. For "12. Name" the digits end at offset 2, so the
    // dot is marked and the result is "12\. Name"; for "  - x" the dash at offset 2 is marked. A
    // leading * or # needs no test here, being escaped wherever it stands.
    if (const auto start = text.find_first_not_of(' '); start != std::string_view::npos) {
        const char c = text[start];
        if (c == '-' || c == '+' || c == '=') {
            blockMark = start;
        } else if (c >= '0' && c <= '9') {
            const auto end = text.find_first_not_of("0123456789", start);
            if (end != std::string_view::npos && (text[end] == '.' || text[end] == ')')) {
                blockMark = end;
            }
        }
    }
    // The offset counts in the original text, not in the output, so it can be compared with
    // blockMark and used to look at neighbouring characters.
    appendClean(out, text, [&](std::string& to, std::string_view ch, std::size_t offset) {
        const char c = ch[0];
        if (ch.size() > 1) {
            to += ch;
        } else if (c == '\t' || c == '\n' || c == '\r') {
            // A raw line feed would end the table row or heading. The & written here is markup and
            // must not be escaped.
            to += c == '\t' ? "&#9;" : c == '\n' ? "&#10;" : "&#13;";
        } else {
            // "scheme://" and "www." would become links of the forge's own (autolinks).
            const bool autolink = (c == ':' && text.substr(offset + 1, 2) == "//") ||
                                  (c == '.' && offset >= 3 && isWww(text.substr(offset - 3, 3)));
            if (Escaped.find(c) != std::string_view::npos || offset == blockMark || autolink) {
                to += '\\';
            }
            to += c;
        }
    });
}

void MarkdownWriter::begin(std::string_view date) {
    text_ += "# ";
    text_ += DocumentTitle;
    text_ += "\n\nExported ";
    appendMarkdown(text_, date);
    text_ += ".\n\n## ";
    appendAnchor(text_, ContentsAnchor);
    text_ += "Contents\n\n";
    tableOpen_ = false;
    flush();
}

// The header waits for the first row, so an empty catalogue shows no empty table.
void MarkdownWriter::contentsEntry(const TemplateEntry& entry) {
    if (!tableOpen_) {
        text_ += "| File | Name | Prompts |\n| --- | --- | ---: |\n";
        tableOpen_ = true;
    }
    text_ += "| ";
    appendLink(text_, entry.file, templateAnchor(entry.id));
    text_ += " | ";
    appendMarkdown(text_, entry.name);
    text_ += " | ";
    text_ += std::to_string(entry.prompts);
    text_ += " |\n";
    flush();
}

void MarkdownWriter::contentsEnd(std::int64_t templates, std::int64_t prompts) {
    // The blank line is needed: without it the counts below would be read as another table row.
    // The flag is read here before it is cleared.
    text_ += tableOpen_ ? "\n" : "The catalogue holds no templates.\n\n";
    tableOpen_ = false;
    text_ += counted(templates, "template", "templates") + ", " +
             counted(prompts, "prompt", "prompts") + ". ";
    appendLink(text_, "Symbol index", IndexAnchor);
    text_ += "\n\n";
    flush();
}

void MarkdownWriter::sectionBegin(const TemplateEntry& entry) {
    text_ += "## ";
    appendAnchor(text_, templateAnchor(entry.id));
    appendMarkdown(text_, entry.file);
    text_ += "\n\n";
    if (!entry.name.empty()) {
        text_ += "Name: ";
        appendMarkdown(text_, entry.name);
        text_ += "\n\n";
    }
    // Makes the first prompt of this section write a header of its own.
    tableOpen_ = false;
    flush();
}

void MarkdownWriter::sectionPrompt(const PromptEntry& prompt) {
    if (!tableOpen_) {
        text_ += "| Symbol | Prompt | Type | Line |\n| --- | --- | --- | ---: |\n";
        tableOpen_ = true;
    }
    text_ += "| ";
    // The anchor sits in the symbol's cell, so a link from the index jumps to this very row.
    appendAnchor(text_, promptAnchor(prompt.templateId, prompt.symbol));
    appendMarkdown(text_, prompt.symbol);
    text_ += " | ";
    appendMarkdown(text_, prompt.name);
    text_ += " | ";
    appendMarkdown(text_, prompt.type);
    text_ += " | ";
    text_ += std::to_string(prompt.line);
    text_ += " |\n";
    flush();
}

void MarkdownWriter::sectionEnd() {
    text_ += tableOpen_ ? "\n" : "No prompts.\n\n";
    tableOpen_ = false;
    appendLink(text_, "Contents", ContentsAnchor);
    text_ += "\n\n";
    flush();
}

void MarkdownWriter::indexBegin() {
    text_ += "## ";
    appendAnchor(text_, IndexAnchor);
    text_ += "Symbol index\n\n";
    tableOpen_ = false;
    flush();
}

void MarkdownWriter::indexEntry(const PromptEntry& prompt, std::string_view templateFile,
                                bool catalogued) {
    if (!tableOpen_) {
        text_ += "| Symbol | Prompt | Template |\n| --- | --- | --- |\n";
        tableOpen_ = true;
    }
    text_ += "| ";
    // A prompt whose template is not catalogued has no section and so no anchor; its symbol and
    // template are then written as plain text instead of links.
    if (catalogued) {
        text_ += '[';
        // An empty link text would leave nothing to click. The placeholder is appended raw because
        // appendMarkdown would escape the asterisks that make it italic, which is why appendLink
        // is not used here.
        if (prompt.symbol.empty()) text_ += "*(blank)*";
        else appendMarkdown(text_, prompt.symbol);
        text_ += "](#";
        text_ += promptAnchor(prompt.templateId, prompt.symbol);
        text_ += ')';
    } else {
        text_ += prompt.symbol.empty() ? "*(blank)*" : "";
        appendMarkdown(text_, prompt.symbol);
    }
    text_ += " | ";
    appendMarkdown(text_, prompt.name);
    text_ += " | ";
    if (catalogued) appendLink(text_, templateFile, templateAnchor(prompt.templateId));
    else text_ += "*template " + std::to_string(prompt.templateId) + ", not catalogued*";
    text_ += " |\n";
    flush();
}

// Closes the index table in the same way as the sections, then ends the document with a link back
// to the contents.
void MarkdownWriter::end() {
    text_ += tableOpen_ ? "\n" : "No symbols.\n\n";
    tableOpen_ = false;
    appendLink(text_, "Contents", ContentsAnchor);
    text_ += "\n";
    flush();
}

}  // namespace velloran::cli

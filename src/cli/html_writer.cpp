/*
 * Builds the catalogue as one self-contained HTML page, with its style and script inline. Each
 * method appends its piece to the shared text_ and flushes it, so a row is written before the next
 * one is built. The calls must come in document order, because tags opened by one method are
 * closed by another: begin opens the contents section that contentsEnd closes, and indexBegin
 * opens the one that end closes. tableOpen_ carries from call to call whether the current part has
 * had a row, which decides between closing a table and writing a sentence for an empty part.
 */
#include "cli/html_writer.h"

namespace velloran::cli {

namespace {

// Ends inside the open body element, which end() closes. The pre-wrap rule on td keeps the line
// feeds and tabs that appendClean lets through, and the :target rules highlight the row or section
// heading that a link jumps to.
constexpr std::string_view Head = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="generator" content="velloran-catalogue">
<title>Velloran catalogue</title>
<style>
:root { color-scheme: light dark; }
body { font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "Liberation Sans", Arial, sans-serif;
  max-width: 75rem; margin: 0 auto; padding: 0 1.25rem 3rem; }
h1 { font-size: 1.75rem; margin: 1.5rem 0 0.25rem; }
h2 { font-size: 1.25rem; margin: 2.25rem 0 0.5rem; padding-bottom: 0.25rem;
  border-bottom: 1px solid #8886; overflow-wrap: anywhere; }
p { margin: 0.4rem 0; }
.meta, .up, .blank, .missing { color: #777; }
.name { font-style: italic; }
.blank, .missing { font-style: italic; }
table { border-collapse: collapse; width: 100%; margin: 0.5rem 0; }
th, td { text-align: left; vertical-align: top; padding: 0.25rem 0.6rem; border-bottom: 1px solid #8884; }
th { position: sticky; top: 0; background: Canvas; }
td { white-space: pre-wrap; overflow-wrap: anywhere; }
tbody tr:nth-child(even) { background: #8881; }
tr:target, section:target > h2 { background: #fc04; }
.num { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
.sym { font-family: ui-monospace, "Cascadia Mono", Menlo, Consolas, "Liberation Mono", monospace; }
input.filter { font: inherit; padding: 0.25rem 0.5rem; margin: 0.25rem 0; width: min(24rem, 100%); }
@media print { th { position: static; } .up, input.filter { display: none; } }
</style>
</head>
<body>
)";

// Optional: the document reads the same without it.
constexpr std::string_view Script = R"(<script>
// Adds a filter box above each long table: rows that do not contain what is typed are hidden.
(function () {
  "use strict";
  Array.prototype.forEach.call(document.querySelectorAll("table.filterable"), function (table) {
    var rows = table.tBodies[0].rows, timer = 0;
    var box = document.createElement("input");
    box.type = "search";
    box.className = "filter";
    box.placeholder = "Filter";
    box.setAttribute("aria-label", "Filter the rows of the table below");
    box.addEventListener("input", function () {
      clearTimeout(timer);
      timer = setTimeout(function () {
        var wanted = box.value.trim().toLowerCase();
        for (var i = 0; i < rows.length; i++) {
          rows[i].hidden = wanted !== "" && rows[i].textContent.toLowerCase().indexOf(wanted) < 0;
        }
      }, rows.length > 5000 ? 300 : 50);
    });
    table.parentNode.insertBefore(box, table);
  });
})();
</script>
)";

}  // namespace

// Makes catalogue text fit for element content and for quoted attribute values alike, since both
// kinds of quote are escaped too: a<b becomes a&lt;b.
void appendHtml(std::string& out, std::string_view text) {
    appendClean(out, text, [](std::string& to, std::string_view ch, std::size_t) {
        // The first byte is enough to choose: a longer UTF-8 sequence starts with a byte of 0x80
        // or above, matches no case and is copied whole.
        switch (ch[0]) {
        case '&': to += "&amp;"; break;
        case '<': to += "&lt;"; break;
        case '>': to += "&gt;"; break;
        case '"': to += "&quot;"; break;
        case '\'': to += "&#39;"; break;
        default: to += ch; break;
        }
    });
}

void HtmlWriter::begin(std::string_view date) {
    text_ += Head;
    text_ += "<header>\n<h1>";
    text_ += DocumentTitle;
    text_ += "</h1>\n<p class=\"meta\">Exported <time datetime=\"";
    appendHtml(text_, date);
    text_ += "\">";
    appendHtml(text_, date);
    text_ += "</time></p>\n</header>\n<main>\n<section id=\"";
    text_ += ContentsAnchor;
    text_ += "\">\n<h2>Contents</h2>\n";
    tableOpen_ = false;
    flush();
}

void HtmlWriter::contentsEntry(const TemplateEntry& entry) {
    // The head waits for the first row, so an empty catalogue gets no empty table. It also means
    // that a table of class filterable has the tbody the script reads as tBodies[0].
    if (!tableOpen_) {
        text_ += "<table class=\"filterable\">\n<thead><tr><th scope=\"col\">File</th>"
                 "<th scope=\"col\">Name</th><th scope=\"col\" class=\"num\">Prompts</th></tr>"
                 "</thead>\n<tbody>\n";
        tableOpen_ = true;
    }
    text_ += "<tr><td><a href=\"#";
    // Needs no escaping: the anchor is "t-" and a number. It must equal the id that sectionBegin
    // writes for the same template, or the link leads nowhere.
    text_ += templateAnchor(entry.id);
    text_ += "\">";
    appendHtml(text_, entry.file);
    text_ += "</a></td><td>";
    appendHtml(text_, entry.name);
    text_ += "</td><td class=\"num\">";
    text_ += std::to_string(entry.prompts);
    text_ += "</td></tr>\n";
    flush();
}

void HtmlWriter::contentsEnd(std::int64_t templates, std::int64_t prompts) {
    if (tableOpen_) text_ += "</tbody>\n</table>\n";
    else text_ += "<p>The catalogue holds no templates.</p>\n";
    // Reset so that the next part writes a table head of its own.
    tableOpen_ = false;
    text_ += "<p>" + counted(templates, "template", "templates") + ", " +
             counted(prompts, "prompt", "prompts") + ". <a href=\"#";
    text_ += IndexAnchor;
    text_ += "\">Symbol index</a></p>\n</section>\n";
    flush();
}

// Leaves the section element open for the prompts; sectionEnd closes it. entry.prompts is not used
// here, as the caller passes 0 for a section.
void HtmlWriter::sectionBegin(const TemplateEntry& entry) {
    text_ += "<section id=\"";
    text_ += templateAnchor(entry.id);
    text_ += "\">\n<h2>";
    appendHtml(text_, entry.file);
    text_ += "</h2>\n";
    if (!entry.name.empty()) {
        text_ += "<p class=\"name\">";
        appendHtml(text_, entry.name);
        text_ += "</p>\n";
    }
    tableOpen_ = false;
    flush();
}

void HtmlWriter::sectionPrompt(const PromptEntry& prompt) {
    if (!tableOpen_) {
        // Not of class filterable, so the script adds no filter box to a section's table.
        text_ +=
            "<table>\n<thead><tr><th scope=\"col\">Symbol</th><th scope=\"col\">Prompt</th>"
            "<th scope=\"col\">Type</th><th scope=\"col\" class=\"num\">Line</th></tr></thead>\n"
            "<tbody>\n";
        tableOpen_ = true;
    }
    text_ += "<tr id=\"";
    // The row's id is the target of the index links, so both sides must build it with promptAnchor
    // from the same template number and raw symbol. An empty symbol in template 7 still gives a
    // usable id, "p-7-".
    text_ += promptAnchor(prompt.templateId, prompt.symbol);
    text_ += "\"><td class=\"sym\">";
    appendHtml(text_, prompt.symbol);
    text_ += "</td><td>";
    appendHtml(text_, prompt.name);
    text_ += "</td><td>";
    appendHtml(text_, prompt.type);
    text_ += "</td><td class=\"num\">";
    text_ += std::to_string(prompt.line);
    text_ += "</td></tr>\n";
    flush();
}

void HtmlWriter::sectionEnd() {
    if (tableOpen_) text_ += "</tbody>\n</table>\n";
    else text_ += "<p>No prompts.</p>\n";
    // Without this, a template with no prompts would be handled correctly only because
    // sectionBegin resets the flag as well.
    tableOpen_ = false;
    text_ += "<p class=\"up\"><a href=\"#";
    text_ += ContentsAnchor;
    text_ += "\">Contents</a></p>\n</section>\n";
    flush();
}

void HtmlWriter::indexBegin() {
    text_ += "<section id=\"";
    text_ += IndexAnchor;
    text_ += "\">\n<h2>Symbol index</h2>\n";
    tableOpen_ = false;
    flush();
}

void HtmlWriter::indexEntry(const PromptEntry& prompt, std::string_view templateFile,
                            bool catalogued) {
    if (!tableOpen_) {
        text_ += "<table class=\"filterable\">\n<thead><tr><th scope=\"col\">Symbol</th>"
                 "<th scope=\"col\">Prompt</th><th scope=\"col\">Template</th></tr></thead>\n"
                 "<tbody>\n";
        tableOpen_ = true;
    }
    text_ += "<tr><td class=\"sym\">";
    // Rows with the prompt's id exist only in the sections of catalogued templates, so another
    // prompt's symbol stays plain text instead of becoming a dead link. The same test guards the
    // closing tag below.
    if (catalogued) {
        text_ += "<a href=\"#";
        text_ += promptAnchor(prompt.templateId, prompt.symbol);
        text_ += "\">";
    }
    // An empty symbol would leave the link with nothing to see or click.
    if (prompt.symbol.empty()) text_ += "<span class=\"blank\">(blank)</span>";
    else appendHtml(text_, prompt.symbol);
    if (catalogued) text_ += "</a>";
    text_ += "</td><td>";
    appendHtml(text_, prompt.name);
    text_ += "</td><td>";
    if (catalogued) {
        text_ += "<a href=\"#";
        text_ += templateAnchor(prompt.templateId);
        text_ += "\">";
        appendHtml(text_, templateFile);
        text_ += "</a>";
    } else {
        // templateFile is empty in this case, so the number is the only thing left to identify the
        // template by.
        text_ += "<span class=\"missing\">template " + std::to_string(prompt.templateId) +
                 ", not catalogued</span>";
    }
    text_ += "</td></tr>\n";
    flush();
}

// Closes the index section and main as well as the page, so it must follow indexBegin even when
// there was no entry.
void HtmlWriter::end() {
    if (tableOpen_) text_ += "</tbody>\n</table>\n";
    else text_ += "<p>No symbols.</p>\n";
    tableOpen_ = false;
    text_ += "<p class=\"up\"><a href=\"#";
    text_ += ContentsAnchor;
    text_ += "\">Contents</a></p>\n</section>\n</main>\n";
    // Placed after the tables because the script looks them up as soon as it runs; from the head
    // it would find none.
    text_ += Script;
    text_ += "</body>\n</html>\n";
    flush();
}

}  // namespace velloran::cli

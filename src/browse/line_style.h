// How the template viewer tells the lines of a template apart: prompt lines, the other
// template statements, comments and the rest (the code a template writes out).
#pragma once

#include <string_view>

#include "platform/windows/window_service.h"

namespace velloran {

// The style of a template line's text:
//   Muted    a comment: "#!" first after blanks (spaces and tabs);
//   Strong   a prompt line: one that holds "#PROMPT(", as the import finds them;
//   Keyword  any other statement: one that holds "#TEMPLATE(", or "#" and a letter first
//            after blanks ("#AT(", "#EMBED(", "#ENDAT");
//   Plain    anything else.
RowStyle templateLineStyle(std::string_view text);

}  // namespace velloran

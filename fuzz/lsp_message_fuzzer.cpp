// Fuzzes the language server's way in: a byte stream cut into frames (fed in pieces whose sizes
// the first byte picks), each frame's content decoded and dispatched, and the answers computed
// on whatever text and position a message carries. Nothing may crash or throw; a frame must
// never be given beyond what was fed, and every response must serialize.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "harness.h"
#include "lsp/answers.h"
#include "lsp/dispatch.h"
#include "lsp/protocol.h"
#include "lsp/snapshot.h"
#include "lsp/transport.h"

namespace {

using namespace velloran;
using namespace velloran::lsp;
using fuzz::check;

const CatalogueSnapshot& catalogue() {
    static const CatalogueSnapshot snapshot = [] {
        CatalogueSnapshot s;
        s.addTemplate(1, "/t/a.tpl");
        s.addPrompt({1, 2, "%Name", "Name", "@s20", {}, {}});
        s.addPrompt({1, 3, " %UseCache,DEFAULT(1)", "Use", "CHECK", {}, {}});
        s.index();
        return s;
    }();
    return snapshot;
}

Dispatcher& dispatcher() {
    static Dispatcher made;
    static const bool bound = [] {
        made.onRequest("initialize", [](const Json&, const Json&) { return Json::object(); });
        made.onRequest("answer", [](const Json& params, const Json&) {
            const OpenTemplate doc("/t/a.tpl", params.at("text").get<std::string>());
            const Units units = params.value("utf8", false) ? Units::Utf8 : Units::Utf16;
            const CatalogueAnswers answers(catalogue(), units);
            const TextPosition at = positionFrom(params);
            Json out = Json::array();
            for (const auto& p : answers.definition(doc, at)) out.push_back(toJson(p));
            if (const auto h = answers.hover(doc, at)) out.push_back(toJson(*h));
            out.push_back(toJson(answers.completion(doc, at)));
            for (const auto& e : answers.outline(doc)) out.push_back(toJson(e));
            for (const auto& f : answers.diagnostics(doc)) out.push_back(toJson(f));
            return out;
        });
        return true;
    }();
    (void)bound;
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    FrameReader frames;
    std::string content, reason;
    std::size_t fed = 0;
    bool bad = false;
    dispatcher().handle(decodeMessage(R"({"jsonrpc":"2.0","id":0,"method":"initialize"})"));
    while (!bad && fed < bytes.size()) {
        const auto part = bytes.substr(fed, piece);
        fed += part.size();
        frames.feed(part);
        for (;;) {
            const auto status = frames.next(content, reason);
            if (status == FrameReader::Status::Bad) {
                check(!reason.empty(), "a bad frame says why");
                bad = true;
                break;
            }
            if (status == FrameReader::Status::NeedMore) break;
            check(content.size() <= fed, "a frame holds no more than was fed");
            const Incoming in = decodeMessage(content);
            if (const auto response = dispatcher().handle(in)) serialized(*response);
        }
    }
    return 0;
}

// The language server as a client sees it: the real program on a pipe, a small fixture of
// templates with known answers, and bad input on the same pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sqlite3.h>
#include <string>

#include "support/cli_process.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace velloran::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view MainTemplate = "#TEMPLATE(Main,'Main')\n"
                                          "#PROMPT('Use cache',CHECK),%UseCache,DEFAULT(1)\n"
                                          "#PROMPT('Name',@s20),%Name\n"
                                          "#PROMPT('Name again',@s30),%name\n"
                                          "#PROMPT('R',RADIO),%R\n"
                                          "  #INSERT(%UseCache) %Name \xc3\xa9%name\n";
constexpr std::string_view OtherTemplate = "#TEMPLATE(Other,'Other')\n"
                                           "#PROMPT('Other name',@n5),%Name\n";

// The server on two pipes; its standard error is kept in a file.
class Peer {
public:
    // With a blank `workDir`, the server is started without -C; XDG_CACHE_HOME is `cacheHome`
    // when one is given.
    explicit Peer(const std::string& workDir, const std::string& errPath,
                  const std::string& cacheHome = {}) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, 2);
            ::close(in[1]);
            ::close(out[0]);
            const std::string cli = cliPath();
            if (!cacheHome.empty()) ::setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
            if (workDir.empty()) {
                ::execl(cli.c_str(), cli.c_str(), "lsp", nullptr);
            } else {
                ::execl(cli.c_str(), cli.c_str(), "-C", workDir.c_str(), "lsp", nullptr);
            }
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        ::signal(SIGPIPE, SIG_IGN);
    }
    ~Peer() {
        if (to_ >= 0) ::close(to_);
        ::close(from_);
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void sendRaw(std::string_view bytes) {
        while (!bytes.empty()) {
            const auto n = ::write(to_, bytes.data(), bytes.size());
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    static std::string frame(const Json& message) {
        const std::string body = message.dump();
        return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    void send(const Json& message) { sendRaw(frame(message)); }
    void request(int id, const std::string& method, Json params = Json::object()) {
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    }
    void notify(const std::string& method, Json params = Json::object()) {
        send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
    }
    void closeInput() {
        ::close(to_);
        to_ = -1;
    }

    // The next message, waited for at most 20 s; null when the output ends or time runs out.
    Json receive() {
        for (;;) {
            const auto end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                const auto length = std::stoul(buffer_.substr(buffer_.find(':') + 1));
                if (buffer_.size() >= end + 4 + length) {
                    Json message = Json::parse(buffer_.substr(end + 4, length));
                    buffer_.erase(0, end + 4 + length);
                    return message;
                }
            }
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) return nullptr;
            char chunk[65536];
            const auto n = ::read(from_, chunk, sizeof chunk);
            if (n <= 0) return nullptr;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // The response to request `id`, passing over notifications (kept in `seen`).
    Json response(int id) {
        for (;;) {
            Json m = receive();
            if (m.is_null() || (m.contains("id") && m["id"] == id && !m.contains("method")))
                return m;
            seen.push_back(m);
        }
    }
    // The next notification of `method`.
    Json notification(const std::string& method) {
        for (auto it = seen.begin(); it != seen.end(); ++it)
            if (it->value("method", "") == method) {
                Json m = *it;
                seen.erase(it);
                return m;
            }
        for (;;) {
            Json m = receive();
            if (m.is_null() || m.value("method", "") == method) return m;
            seen.push_back(m);
        }
    }
    // The exit status, waited for at most 20 s; -1 when it did not exit by itself.
    int exitStatus() {
        for (int i = 0; i < 2000; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            pollfd p{from_, POLLIN, 0};
            char chunk[4096];
            if (::poll(&p, 1, 10) > 0 && ::read(from_, chunk, sizeof chunk) <= 0) {
                // Output closed: the process is ending; wait for it.
                int st = 0;
                ::waitpid(pid_, &st, 0);
                reaped_ = true;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
        }
        return -1;
    }

    std::vector<Json> seen;

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool reaped_ = false;
    std::string buffer_;
};

class LspProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(cliPath().empty()) << "VELLORAN_CLI is not set";
        dir_.write("tpl/main.tpl", MainTemplate);
        dir_.write("tpl/other.tpw", OtherTemplate);
        dir_.write("cat/.keep", "");
        folder_ = dir_.file("tpl");
        mainUri_ = "file://" + folder_ + "/main.tpl";
    }

    // Starts the server, initializes it on the fixture and waits until the import is in.
    std::unique_ptr<Peer> started(Json capabilities = Json::object()) {
        auto peer = std::make_unique<Peer>(dir_.file("cat"), dir_.file("err.txt"));
        peer->request(1, "initialize",
                      {{"rootUri", "file://" + folder_}, {"capabilities", capabilities}});
        initializeResult_ = peer->response(1);
        peer->notify("initialized");
        peer->notify("textDocument/didOpen", {{"textDocument",
                                               {{"uri", mainUri_},
                                                {"languageId", "template"},
                                                {"version", 1},
                                                {"text", std::string(MainTemplate)}}}});
        // Diagnostics come once on opening and again whenever a catalogue is ready; the one
        // that knows the other template's type shows the import is in.
        for (;;) {
            const Json d = peer->notification("textDocument/publishDiagnostics");
            if (d.is_null()) break;
            if (d.dump().find("another type") != std::string::npos) break;
        }
        return peer;
    }

    Json at(int line, int character) {
        return {{"textDocument", {{"uri", mainUri_}}},
                {"position", {{"line", line}, {"character", character}}}};
    }

    std::string err() const {
        std::string text;
        if (FILE* f = std::fopen(dir_.file("err.txt").c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            std::fclose(f);
        }
        return text;
    }

    TempDir dir_;
    std::string folder_, mainUri_;
    Json initializeResult_;
};

TEST_F(LspProtocol, AnswersEveryRequestOnTheFixture) {
    auto peer = started();
    EXPECT_EQ(initializeResult_["result"]["capabilities"]["positionEncoding"], "utf-16");

    // Definition of %Name on line 5: this template's prompt lines first, then the other's.
    peer->request(2, "textDocument/definition", at(5, 22));
    const Json definition = peer->response(2)["result"];
    ASSERT_EQ(definition.size(), 3u) << definition;
    EXPECT_EQ(definition[0]["uri"], mainUri_);
    EXPECT_EQ(definition[0]["range"]["start"]["line"], 2);
    EXPECT_EQ(definition[0]["range"]["start"]["character"], 21);
    EXPECT_EQ(definition[1]["range"]["start"]["line"], 3);
    EXPECT_EQ(definition[2]["uri"], "file://" + folder_ + "/other.tpw");
    EXPECT_EQ(definition[2]["range"]["start"]["line"], 1);

    peer->request(3, "textDocument/hover", at(5, 22));
    const std::string hover = peer->response(3)["result"]["contents"]["value"];
    EXPECT_NE(hover.find("Type: `@s20`"), std::string::npos) << hover;
    EXPECT_NE(hover.find("line 3"), std::string::npos) << hover;
    EXPECT_NE(hover.find("another type: `@n5`"), std::string::npos) << hover;

    // Completion after "%Na" (the cursor after 'a' of %Name, column 23).
    peer->request(4, "textDocument/completion", at(5, 23));
    const Json completion = peer->response(4)["result"];
    EXPECT_FALSE(completion["isIncomplete"].get<bool>());
    ASSERT_EQ(completion["items"].size(), 1u) << completion;
    EXPECT_EQ(completion["items"][0]["label"], "%Name");
    EXPECT_EQ(completion["items"][0]["detail"], "'Name' @s20");

    peer->request(5, "textDocument/documentSymbol", at(0, 0));
    const Json outline = peer->response(5)["result"];
    ASSERT_EQ(outline.size(), 3u) << outline;
    EXPECT_EQ(outline[0]["name"], "%UseCache");
    EXPECT_EQ(outline[0]["detail"], "Use cache");

    peer->request(6, "workspace/symbol", {{"query", "other"}});
    const Json symbols = peer->response(6)["result"];
    ASSERT_EQ(symbols.size(), 1u) << symbols;
    EXPECT_EQ(symbols[0]["name"], "%Name");
    EXPECT_EQ(symbols[0]["containerName"], "Other name");

    // References: every use, letter case ignored; "é" before %name counts one UTF-16 unit.
    peer->request(7, "textDocument/references", at(5, 22));
    const Json refs = peer->response(7)["result"];
    ASSERT_EQ(refs.size(), 5u) << refs;
    EXPECT_EQ(refs[3]["range"]["start"]["character"], 28);
    EXPECT_EQ(refs[4]["uri"], "file://" + folder_ + "/other.tpw");

    peer->request(8, "shutdown");
    EXPECT_TRUE(peer->response(8)["result"].is_null());
    peer->notify("exit");
    EXPECT_EQ(peer->exitStatus(), 0);
}

TEST_F(LspProtocol, DiagnosticsFollowTheBufferAsItIsTyped) {
    auto peer = started();
    peer->notify("textDocument/didChange",
                 {{"textDocument", {{"uri", mainUri_}, {"version", 2}}},
                  {"contentChanges",
                   {{{"text", "#TEMPLATE(Main,'Main')\n#PROMPT('A',@s1),%A\n#PROMPT('B',EMBED),%B\n"
                              "#PROMPT('" +
                                  std::string(130, 'x') + "',@s1),%a  \n"}}}}});
    const Json d = peer->notification("textDocument/publishDiagnostics")["params"]["diagnostics"];
    ASSERT_EQ(d.size(), 2u) << d;
    EXPECT_EQ(d[0]["severity"], 4);
    EXPECT_EQ(d[0]["message"], "This #PROMPT( line records no prompt: it holds EMBED");
    EXPECT_EQ(d[1]["severity"], 2);
    EXPECT_EQ(d[1]["message"],
              "%a repeats the symbol prompted on line 2; the catalogue keeps only the first");
}

TEST_F(LspProtocol, Utf8PositionsWhenTheClientOffersThem) {
    auto peer = started({{"general", {{"positionEncodings", {"utf-8", "utf-16"}}}}});
    EXPECT_EQ(initializeResult_["result"]["capabilities"]["positionEncoding"], "utf-8");
    peer->request(2, "textDocument/references", at(5, 31));  // inside "%name" after "é"
    const Json refs = peer->response(2)["result"];
    ASSERT_EQ(refs.size(), 5u) << refs;
    EXPECT_EQ(refs[3]["range"]["start"]["character"], 29);
}

TEST_F(LspProtocol, ErrorsAnswerAndTheServerGoesOn) {
    auto peer = std::make_unique<Peer>(dir_.file("cat"), dir_.file("err.txt"));
    peer->request(1, "textDocument/hover", at(0, 0));
    EXPECT_EQ(peer->response(1)["error"]["code"], -32002);
    peer->request(2, "initialize", {{"rootUri", "file://" + folder_}, {"capabilities", {}}});
    EXPECT_TRUE(peer->response(2).contains("result"));
    peer->request(3, "velloran/noSuchMethod");
    EXPECT_EQ(peer->response(3)["error"]["code"], -32601);
    const std::string notJson = "{\"jsonrpc\": \"2.0\", \"id\": 4,";
    peer->sendRaw("Content-Length: " + std::to_string(notJson.size()) + "\r\n\r\n" + notJson);
    const Json parseError = peer->receive();
    EXPECT_EQ(parseError["error"]["code"], -32700);
    EXPECT_TRUE(parseError["id"].is_null());
    peer->request(5, "textDocument/hover", {{"textDocument", {{"uri", mainUri_}}}});
    EXPECT_EQ(peer->response(5)["error"]["code"], -32602);
    // A request read before its cancellation but not yet handled is answered as cancelled.
    peer->sendRaw(
        Peer::frame({{"jsonrpc", "2.0"},
                     {"id", 6},
                     {"method", "textDocument/hover"},
                     {"params", at(5, 22)}}) +
        Peer::frame({{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", 6}}}}));
    EXPECT_EQ(peer->response(6)["error"]["code"], -32800);
    peer->notify("exit");  // without shutdown
    EXPECT_EQ(peer->exitStatus(), 1);
}

TEST_F(LspProtocol, AnUnreadableFrameEndsTheServerWithALine) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"no Content-Length", "Content-Type: x\r\n\r\n{}"},
        {"bad Content-Length", "Content-Length: 12x\r\n\r\n{}"},
        {"over 64 MiB", "Content-Length: 67108865\r\n\r\n{}"},
        {"header line without colon", "Content-Length 2\r\n\r\n{}"},
        {"input ends inside a frame", "Content-Length: 50\r\n\r\n{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer(dir_.file("cat"), dir_.file("err.txt"));
        peer.sendRaw(c.bytes);
        peer.closeInput();
        EXPECT_EQ(peer.exitStatus(), 1);
        EXPECT_NE(err().find("velloran-catalogue: lsp: cannot read a message"), std::string::npos)
            << err();
    }
}

TEST_F(LspProtocol, ShutdownThenEndOfInputIsClean) {
    auto peer = started();
    // As Emacs's client sends it: null for no parameters.
    peer->send({{"jsonrpc", "2.0"}, {"id", 9}, {"method", "shutdown"}, {"params", nullptr}});
    EXPECT_TRUE(peer->response(9).contains("result"));
    peer->request(10, "textDocument/hover", at(5, 22));
    EXPECT_EQ(peer->response(10)["error"]["code"], -32600);
    peer->closeInput();
    EXPECT_EQ(peer->exitStatus(), 0);
}

TEST_F(LspProtocol, ASaveBringsTheCatalogueUpToDate) {
    auto peer = started();
    dir_.write("tpl/other.tpw", "#TEMPLATE(Other,'Other')\n#PROMPT('Other name',@s99),%Name\n");
    peer->notify("textDocument/didSave", {{"textDocument", {{"uri", mainUri_}}}});
    for (;;) {
        const Json d = peer->notification("textDocument/publishDiagnostics");
        ASSERT_FALSE(d.is_null()) << "no diagnostics after the save's import";
        if (d.dump().find("another type: @s99") != std::string::npos) break;
    }
}

TEST_F(LspProtocol, ReferencesComeAsPartialResultsWhenAsked) {
    auto peer = started();
    Json params = at(5, 22);
    params["partialResultToken"] = "refs";
    peer->request(2, "textDocument/references", params);
    const Json result = peer->response(2)["result"];
    EXPECT_EQ(result, Json::array());
    std::size_t places = 0;
    for (const auto& m : peer->seen)
        if (m.value("method", "") == "$/progress" && m["params"]["token"] == "refs")
            places += m["params"]["value"].size();
    EXPECT_EQ(places, 5u);
}

TEST_F(LspProtocol, AHeldCatalogueAnswersAsItIsAndSaysSoOnce) {
    // A catalogue of the fixture, then another program holding it as a browse window does.
    ASSERT_EQ(runCli({"import", folder_}, dir_.file("cat")).status, 0);
    LockHolder holder(dir_.file("cat/PROMPTS.sqlite"), 0x22);
    ASSERT_EQ(holder.acquired(), 0);
    auto peer = started();
    const Json message = peer->notification("window/showMessage");
    ASSERT_FALSE(message.is_null()) << err();
    EXPECT_NE(message["params"]["message"].get<std::string>().find("answers come from the "
                                                                   "catalogue as it is"),
              std::string::npos)
        << message;
    peer->notify("textDocument/didSave", {{"textDocument", {{"uri", mainUri_}}}});
    peer->request(2, "textDocument/hover", at(5, 22));
    EXPECT_NE(peer->response(2)["result"]["contents"]["value"].get<std::string>().find("@n5"),
              std::string::npos);
    peer->request(3, "shutdown");
    peer->response(3);
    for (const auto& m : peer->seen)
        EXPECT_NE(m.value("method", ""), "window/showMessage") << "said twice: " << m;
}

TEST_F(LspProtocol, WithoutDirTheCatalogueIsTheServersOwnPerFolder) {
    dir_.write("b/tpl/one.tpl", "#TEMPLATE(One,'One')\n#PROMPT('X',@s1),%X\n");
    const std::string cache = dir_.file("cache");
    const std::string folders[] = {folder_, dir_.file("b/tpl")};
    std::set<std::string> places;
    for (const auto& folder : folders) {
        Peer peer("", dir_.file("err.txt"), cache);
        peer.request(1, "initialize",
                     {{"rootUri", "file://" + folder}, {"capabilities", Json::object()}});
        peer.response(1);
        peer.notify("initialized");
        // The import is in once the folder's prompt is found; each try waits for its answer.
        const std::string query = folder == folder_ ? "Use cache" : "X";
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (int id = 10;; ++id) {
            peer.request(id, "workspace/symbol", {{"query", query}});
            if (!peer.response(id)["result"].empty()) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the import did not come in";
        }
        peer.request(3, "shutdown");
        peer.response(3);
        peer.notify("exit");
        EXPECT_EQ(peer.exitStatus(), 0) << err();
        for (const auto& entry : std::filesystem::directory_iterator(cache + "/velloran"))
            places.insert(entry.path().filename().string());
    }
    // Two folders named alike ("tpl") keep two catalogues, each named after the folder.
    ASSERT_EQ(places.size(), 2u);
    for (const auto& place : places) {
        EXPECT_TRUE(place.starts_with("tpl-")) << place;
        EXPECT_TRUE(std::filesystem::exists(cache + "/velloran/" + place + "/PROMPTS.sqlite"));
    }
}

TEST_F(LspProtocol, WatchedFilesAreAskedForAndBringTheCatalogueUpToDate) {
    auto peer =
        started({{"workspace", {{"didChangeWatchedFiles", {{"dynamicRegistration", true}}}}}});
    Json registration = peer->notification("client/registerCapability");
    ASSERT_FALSE(registration.is_null());
    EXPECT_EQ(
        registration["params"]["registrations"][0]["registerOptions"]["watchers"][0]["globPattern"],
        "**/*.tp*");
    peer->send({{"jsonrpc", "2.0"}, {"id", registration["id"]}, {"result", nullptr}});
    dir_.write("tpl/other.tpw", "#TEMPLATE(Other,'Other')\n#PROMPT('Other name',@s77),%Name\n");
    peer->notify("workspace/didChangeWatchedFiles",
                 {{"changes", {{{"uri", "file://" + folder_ + "/other.tpw"}, {"type", 2}}}}});
    for (;;) {
        const Json d = peer->notification("textDocument/publishDiagnostics");
        ASSERT_FALSE(d.is_null()) << "no diagnostics after the change's import";
        if (d.dump().find("another type: @s77") != std::string::npos) break;
    }
}

TEST_F(LspProtocol, TextThatIsNotUtf8InTheCatalogueIsReplaced) {
    // Another SQLite client puts bytes that are no UTF-8 into a prompt text.
    ASSERT_EQ(runCli({"import", folder_}, dir_.file("cat")).status, 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.file("cat/PROMPTS.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE PROMPTS SET PROMPTNAME = CAST(X'4F7468FF6572' AS TEXT) "
                           "WHERE PROMPTNAME = 'Other name'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);
    // The folder named holds no templates, so its import fails and the bytes stay.
    Peer served(dir_.file("cat"), dir_.file("err.txt"));
    served.request(
        1, "initialize",
        {{"rootUri", "file://" + dir_.file("nowhere")}, {"capabilities", Json::object()}});
    served.response(1);
    served.notify("initialized");
    served.request(2, "workspace/symbol", {{"query", "oth"}});
    const Json symbols = served.response(2)["result"];
    ASSERT_EQ(symbols.size(), 1u) << symbols;
    EXPECT_EQ(symbols[0]["containerName"], "Oth\xef\xbf\xbd"
                                           "er");
}

TEST_F(LspProtocol, EachWorkspaceFolderHasACatalogueOfItsOwn) {
    dir_.write("b/tpl/one.tpl", "#TEMPLATE(One,'One')\n#PROMPT('Only in b',@s3),%Name\n");
    const std::string other = dir_.file("b/tpl");
    Peer peer(dir_.file("cat"), dir_.file("err.txt"), dir_.file("cache"));
    peer.request(1, "initialize",
                 {{"workspaceFolders",
                   {{{"uri", "file://" + folder_}, {"name", "a"}},
                    {{"uri", "file://" + other}, {"name", "b"}}}},
                  {"capabilities", Json::object()}});
    peer.response(1);
    peer.notify("initialized");
    // Both imports are in once the search finds a prompt of each folder.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    Json symbols;
    for (int id = 10;; ++id) {
        peer.request(id, "workspace/symbol", {{"query", "name"}});
        symbols = peer.response(id)["result"];
        if (symbols.size() == 3) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << symbols;
    }
    EXPECT_EQ(symbols[2]["location"]["uri"], "file://" + other + "/one.tpl");
    // A template of the second folder is answered from its own catalogue only.
    const std::string oneUri = "file://" + other + "/one.tpl";
    peer.notify("textDocument/didOpen",
                {{"textDocument",
                  {{"uri", oneUri},
                   {"version", 1},
                   {"text", "#TEMPLATE(One,'One')\n#PROMPT('Only in b',@s3),%Name\n%Name\n"}}}});
    peer.request(
        2, "textDocument/definition",
        {{"textDocument", {{"uri", oneUri}}}, {"position", {{"line", 2}, {"character", 2}}}});
    const Json definition = peer.response(2)["result"];
    ASSERT_EQ(definition.size(), 1u) << definition;
    EXPECT_EQ(definition[0]["uri"], oneUri);
    EXPECT_TRUE(std::filesystem::exists(dir_.file("cat/PROMPTS.sqlite")));
}

TEST_F(LspProtocol, WithoutAFolderOnlyDiagnosticsAreGivenAndSaidOnce) {
    Peer peer(dir_.file("cat"), dir_.file("err.txt"));
    peer.request(1, "initialize", {{"capabilities", Json::object()}});
    peer.response(1);
    peer.notify("initialized");
    const Json message = peer.notification("window/showMessage");
    EXPECT_NE(message.dump().find("No workspace folder is open"), std::string::npos) << message;
    peer.notify("textDocument/didOpen",
                {{"textDocument",
                  {{"uri", mainUri_}, {"version", 1}, {"text", std::string(MainTemplate)}}}});
    const Json d = peer.notification("textDocument/publishDiagnostics");
    EXPECT_EQ(d["params"]["diagnostics"].size(), 2u) << d;
}

}  // namespace
}  // namespace velloran::test

#include "lsp/server.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "catalogue/catalogue_files.h"
#include "catalogue/prompt_search.h"
#include "lsp/answers.h"
#include "lsp/dispatch.h"
#include "lsp/protocol.h"
#include "lsp/snapshot.h"
#include "lsp/transport.h"
#include "platform/share_lock.h"
#include "platform/text/text_file.h"

namespace velloran::lsp {

namespace {

constexpr std::size_t MaxReferences = 10000;
constexpr std::size_t MaxSymbols = 100;

// What the server's thread waits for: messages from the client, or news from the worker.
struct InboxItem {
    enum class Kind { Messages, End, Bad, CatalogueReady, Notice };
    Kind kind = Kind::Messages;
    std::vector<Incoming> messages;
    std::string text;  // Bad: the reason; Notice: the message to show
};

class Inbox {
public:
    void push(InboxItem item) {
        {
            const std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
    }
    InboxItem pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !items_.empty(); });
        InboxItem item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<InboxItem> items_;
};

bool catalogueExists() {
    std::error_code ec;
    return std::filesystem::exists("PROMPTS.sqlite", ec) &&
           std::filesystem::exists("TEMPLATE.sqlite", ec);
}

// A workspace folder and the catalogue that answers for it.
struct FolderCatalogue {
    std::string folder;     // the folder's path, ending in '/'
    std::string directory;  // the absolute directory of its catalogue's data files
};

// The worker that keeps the folders' catalogues current: an import of a folder whenever asked,
// then a new snapshot of its catalogue. The catalogue's tables live in the working directory,
// so one worker does every folder's in turn, in the folder's catalogue directory; nothing else
// in the server depends on the working directory.
class CatalogueKeeper {
public:
    CatalogueKeeper(std::vector<FolderCatalogue> folders, const ServerSetup& setup, Inbox& inbox)
        : folders_(std::move(folders)), setup_(setup), inbox_(inbox),
          pending_(folders_.size(), false) {
        auto empty = std::make_shared<CatalogueSnapshot>();
        empty->index();
        snapshots_.assign(folders_.size(), empty);
    }
    ~CatalogueKeeper() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (worker_.joinable()) worker_.join();
    }

    // Asks for an import of every folder that holds `path` (every folder for blank).
    void refresh(std::string_view path = {}) {
        {
            const std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < folders_.size(); ++i)
                if (path.empty() || path.starts_with(folders_[i].folder)) pending_[i] = true;
        }
        wake_.notify_one();
        if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    }

    std::shared_ptr<const CatalogueSnapshot> snapshot(std::size_t folder) const {
        const std::lock_guard lock(mutex_);
        return snapshots_[folder];
    }

private:
    void load(std::size_t folder) {
        auto next = std::make_shared<CatalogueSnapshot>();
        if (catalogueExists()) {
            std::int32_t filesOpened = 0;
            openCatalogue(filesOpened, open_mode::ReadOnly | open_mode::DenyNone);
            std::string reason;
            if (!readCatalogue(*next, reason))
                std::fprintf(stderr, "velloran-catalogue: lsp: %s\n", reason.c_str());
            closeCatalogue(filesOpened);
        } else {
            next->index();
        }
        {
            const std::lock_guard lock(mutex_);
            snapshots_[folder] = std::move(next);
        }
        inbox_.push({InboxItem::Kind::CatalogueReady, {}, {}});
    }

    bool enter(std::size_t folder) {
        std::error_code ec;
        std::filesystem::current_path(folders_[folder].directory, ec);
        if (!ec) return true;
        std::fprintf(stderr, "velloran-catalogue: lsp: cannot work in %s: %s\n",
                     folders_[folder].directory.c_str(), ec.message().c_str());
        return false;
    }

    void work() {
        // The catalogues as they are answer at once; the imports then bring them up to date.
        for (std::size_t i = 0; i < folders_.size(); ++i)
            if (enter(i)) load(i);
        for (;;) {
            std::size_t folder = 0;
            {
                std::unique_lock lock(mutex_);
                auto next = [this] {
                    return static_cast<std::size_t>(
                        std::find(pending_.begin(), pending_.end(), true) - pending_.begin());
                };
                wake_.wait(lock, [&] { return stopping_ || next() < pending_.size(); });
                if (stopping_) return;
                folder = next();
                pending_[folder] = false;
            }
            if (!enter(folder)) continue;
            const ImportReport report = setup_.import(folders_[folder].folder);
            if (!report.stored && !toldHeld_) {
                toldHeld_ = true;
                inbox_.push({InboxItem::Kind::Notice,
                             {},
                             "The catalogue could not be brought up to date (" + report.failure +
                                 "); answers come from the catalogue as it is."});
            }
            if (report.stored) load(folder);
        }
    }

    const std::vector<FolderCatalogue> folders_;
    const ServerSetup& setup_;
    Inbox& inbox_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<bool> pending_;  // per folder: an import is asked for
    bool stopping_ = false;
    bool toldHeld_ = false;  // only the worker reads and writes it
    std::vector<std::shared_ptr<const CatalogueSnapshot>> snapshots_;
    std::thread worker_;
};

// What the reading thread uses. It may wait on standard input until the process ends, so it
// shares these with the server rather than borrowing them.
struct Channel {
    std::unique_ptr<Transport> transport;
    Inbox inbox;
    std::shared_ptr<CancelledRequests> cancelled = std::make_shared<CancelledRequests>();
};

class Server {
public:
    Server(const ServerSetup& setup, std::unique_ptr<Transport> transport)
        : setup_(setup), channel_(std::make_shared<Channel>()),
          transport_(*(channel_->transport = std::move(transport))),
          dispatcher_(channel_->cancelled), inbox_(channel_->inbox),
          empty_(std::make_shared<CatalogueSnapshot>()) {
        empty_->index();
        bind();
    }

    int run() {
        std::thread reader([channel = channel_] { readAll(*channel); });
        reader.detach();  // it may wait on standard input for good; the process ends it
        int status = 1;
        for (;;) {
            InboxItem item = inbox_.pop();
            if (item.kind == InboxItem::Kind::Bad) {
                std::fprintf(stderr, "velloran-catalogue: lsp: cannot read a message: %s\n",
                             item.text.c_str());
                status = 1;
                break;
            }
            if (item.kind == InboxItem::Kind::End) {
                status = dispatcher_.shutDown() ? 0 : 1;
                break;
            }
            if (item.kind == InboxItem::Kind::Notice) {
                showMessage(item.text, 2);
                continue;
            }
            if (item.kind == InboxItem::Kind::CatalogueReady) {
                for (const auto& [uri, doc] : documents_) publishDiagnostics(uri, doc);
                continue;
            }
            for (const auto& message : item.messages) {
                if (auto response = dispatcher_.handle(message)) send(*response);
                if (dispatcher_.exited()) break;
            }
            if (dispatcher_.exited()) {
                status = dispatcher_.shutDown() ? 0 : 1;
                break;
            }
        }
        keeper_.reset();
        stopSearchIndexRefresh();
        return status;
    }

private:
    static void readAll(Channel& channel) {
        std::vector<std::string> contents;
        std::string reason;
        for (;;) {
            const auto status = channel.transport->read(contents, reason);
            if (status == ReadStatus::End)
                return channel.inbox.push({InboxItem::Kind::End, {}, {}});
            if (status == ReadStatus::Bad)
                return channel.inbox.push({InboxItem::Kind::Bad, {}, reason});
            InboxItem item;
            for (const auto& content : contents) {
                Incoming in = decodeMessage(content);
                // A cancellation counts from the moment it is read, so that a request read
                // before it but not yet handled is cancelled too.
                if (in.kind == Incoming::Kind::Notification && in.method == "$/cancelRequest" &&
                    in.params.is_object() && in.params.contains("id"))
                    channel.cancelled->add(in.params["id"]);
                item.messages.push_back(std::move(in));
            }
            channel.inbox.push(std::move(item));
        }
    }

    void send(const Json& message) { transport_.write(serialized(message)); }

    void notify(const std::string& method, Json params) {
        send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
    }

    void showMessage(const std::string& text, int type) {
        notify("window/showMessage", {{"type", type}, {"message", text}});
    }

    // The workspace folder a file lies in (the innermost when folders nest).
    std::optional<std::size_t> folderOf(std::string_view path) const {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < folders_.size(); ++i)
            if (path.starts_with(folders_[i].folder) &&
                (!found || folders_[i].folder.size() > folders_[*found].folder.size()))
                found = i;
        return found;
    }

    // The catalogue that answers for a file: its folder's.
    std::shared_ptr<const CatalogueSnapshot> snapshot(std::string_view path) const {
        const auto folder = folderOf(path);
        return keeper_ && folder ? keeper_->snapshot(*folder) : empty_;
    }

    // The template a request names: its text in the editor, or else as the file holds it.
    std::shared_ptr<const OpenTemplate> documentFor(const Json& params) {
        const std::string uri = params.at("textDocument").at("uri").get<std::string>();
        if (const auto open = documents_.find(uri); open != documents_.end()) return open->second;
        const auto path = pathFromUri(uri);
        if (!path) throw RequestFailure(error_code::InvalidParams, "not a file URI: " + uri);
        TextFile file;
        file.setName(*path);
        file.open(open_mode::ReadOnly | open_mode::DenyNone);
        std::string text;
        while (file.isOpen() && file.next()) {
            text.append(file.line());
            text += '\n';
        }
        return std::make_shared<OpenTemplate>(*path, std::move(text));
    }

    void publishDiagnostics(const std::string& uri,
                            const std::shared_ptr<const OpenTemplate>& doc) {
        const auto catalogue = snapshot(doc->path());
        Json findings = Json::array();
        for (const auto& f : CatalogueAnswers(*catalogue, units_).diagnostics(*doc))
            findings.push_back(toJson(f));
        notify("textDocument/publishDiagnostics",
               {{"uri", uri}, {"diagnostics", std::move(findings)}});
    }

    void opened(const std::string& uri, std::string text) {
        const auto path = pathFromUri(uri);
        auto doc = std::make_shared<const OpenTemplate>(path.value_or(uri), std::move(text));
        documents_[uri] = doc;
        publishDiagnostics(uri, doc);
    }

    Json initialize(const Json& params) {
        const Json* encodings = nullptr;
        if (const auto caps = params.find("capabilities");
            caps != params.end() && caps->is_object())
            if (const auto general = caps->find("general");
                general != caps->end() && general->is_object())
                if (const auto e = general->find("positionEncodings");
                    e != general->end() && e->is_array())
                    encodings = &*e;
        if (encodings) {
            for (const auto& e : *encodings)
                if (e == "utf-8") units_ = Units::Utf8;
        }
        if (const auto caps = params.find("capabilities");
            caps != params.end() && caps->is_object()) {
            const Json::json_pointer dynamic(
                "/workspace/didChangeWatchedFiles/dynamicRegistration");
            watchRegistration_ = caps->contains(dynamic) && caps->at(dynamic).is_boolean() &&
                                 caps->at(dynamic).get<bool>();
        }
        std::vector<std::string> folders;
        if (const auto f = params.find("workspaceFolders"); f != params.end() && f->is_array()) {
            for (const auto& folder : *f)
                if (const auto path = pathFromUri(folder.at("uri").get<std::string>()))
                    folders.push_back(*path);
        } else if (const auto root = params.find("rootUri");
                   root != params.end() && root->is_string()) {
            if (const auto path = pathFromUri(root->get<std::string>())) folders.push_back(*path);
        } else if (const auto rootPath = params.find("rootPath");
                   rootPath != params.end() && rootPath->is_string()) {
            folders.push_back(rootPath->get<std::string>());
        }
        if (folders.empty()) {
            notice_ = "No workspace folder is open: only the diagnostics of open templates are "
                      "given.";
        } else {
            // With -C the first folder's catalogue is DIR's; every other folder has one of the
            // server's own.
            for (auto folder : folders) {
                while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
                if (folder != "/") folder += '/';
                const bool repeated =
                    std::any_of(folders_.begin(), folders_.end(),
                                [&](const FolderCatalogue& f) { return f.folder == folder; });
                if (repeated) continue;
                std::error_code ec;
                std::string dir;
                if (folders_.empty() && setup_.catalogueGiven) {
                    dir = std::filesystem::current_path(ec).string();
                } else {
                    dir = cacheCatalogueDir(folder);
                    std::filesystem::create_directories(dir, ec);
                }
                if (ec) {
                    throw RequestFailure(error_code::InternalError,
                                         "cannot make the catalogue directory " + dir + ": " +
                                             ec.message());
                }
                folders_.push_back({folder, dir});
            }
        }
        return {{"capabilities",
                 {{"positionEncoding", units_ == Units::Utf8 ? "utf-8" : "utf-16"},
                  {"textDocumentSync",
                   {{"openClose", true}, {"change", 1}, {"save", {{"includeText", false}}}}},
                  {"definitionProvider", true},
                  {"hoverProvider", true},
                  {"completionProvider", {{"triggerCharacters", {"%"}}}},
                  {"documentSymbolProvider", true},
                  {"workspaceSymbolProvider", true},
                  {"referencesProvider", true}}},
                {"serverInfo", {{"name", "velloran-catalogue"}, {"version", setup_.version}}}};
    }

    void initialized() {
        if (!notice_.empty()) showMessage(notice_, 3);
        if (folders_.empty()) return;
        keeper_ = std::make_unique<CatalogueKeeper>(folders_, setup_, inbox_);
        keeper_->refresh();
        if (watchRegistration_) {
            send({{"jsonrpc", "2.0"},
                  {"id", "velloran-watch"},
                  {"method", "client/registerCapability"},
                  {"params",
                   {{"registrations",
                     {{{"id", "velloran-watch"},
                       {"method", "workspace/didChangeWatchedFiles"},
                       {"registerOptions", {{"watchers", {{{"globPattern", "**/*.tp*"}}}}}}}}}}}});
        }
    }

    Json references(const Json& params, const Json& id) {
        const auto doc = documentFor(params);
        const auto catalogue = snapshot(doc->path());
        const auto name = CatalogueAnswers(*catalogue, units_).nameAt(*doc, positionFrom(params));
        Json all = Json::array();
        if (!name) return all;
        const auto folder = folderOf(doc->path());
        std::vector<std::string> paths = folder ? listTemplateFiles(folders_[*folder].folder)
                                                : std::vector<std::string>{doc->path()};
        std::vector<const OpenTemplate*> open;
        for (const auto& [uri, d] : documents_) open.push_back(d.get());
        const Json token = params.value("partialResultToken", Json());
        findReferences(
            paths, open, name->first, units_, MaxReferences,
            [&](std::vector<PlaceInFile>&& places) {
                Json batch = Json::array();
                for (const auto& p : places) batch.push_back(toJson(p));
                if (token.is_null()) {
                    for (auto& p : batch) all.push_back(std::move(p));
                } else {
                    notify("$/progress", {{"token", token}, {"value", std::move(batch)}});
                }
                return true;
            },
            [&] { return dispatcher_.cancelled(id); });
        return all;
    }

    void bind() {
        dispatcher_.onRequest(
            "initialize", [this](const Json& params, const Json&) { return initialize(params); });
        dispatcher_.onNotification("initialized", [this](const Json&) { initialized(); });
        dispatcher_.onNotification("$/cancelRequest", [](const Json&) {});
        dispatcher_.onNotification("textDocument/didOpen", [this](const Json& params) {
            const Json& doc = params.at("textDocument");
            opened(doc.at("uri").get<std::string>(), doc.at("text").get<std::string>());
        });
        dispatcher_.onNotification("textDocument/didChange", [this](const Json& params) {
            const auto& changes = params.at("contentChanges");
            if (!changes.is_array() || changes.empty()) return;
            opened(params.at("textDocument").at("uri").get<std::string>(),
                   changes.back().at("text").get<std::string>());
        });
        dispatcher_.onNotification("textDocument/didClose", [this](const Json& params) {
            const std::string uri = params.at("textDocument").at("uri").get<std::string>();
            documents_.erase(uri);
            notify("textDocument/publishDiagnostics",
                   {{"uri", uri}, {"diagnostics", Json::array()}});
        });
        dispatcher_.onNotification("textDocument/didSave", [this](const Json& params) {
            const auto path = pathFromUri(params.at("textDocument").at("uri").get<std::string>());
            if (keeper_ && path && folderOf(*path)) keeper_->refresh(*path);
        });
        dispatcher_.onNotification("workspace/didChangeWatchedFiles", [this](const Json& params) {
            for (const auto& change : params.at("changes")) {
                const auto path = pathFromUri(change.at("uri").get<std::string>());
                if (keeper_ && path && folderOf(*path)) keeper_->refresh(*path);
            }
        });
        dispatcher_.onRequest("textDocument/definition", [this](const Json& params, const Json&) {
            const auto doc = documentFor(params);
            const auto catalogue = snapshot(doc->path());
            Json places = Json::array();
            for (const auto& p :
                 CatalogueAnswers(*catalogue, units_).definition(*doc, positionFrom(params)))
                places.push_back(toJson(p));
            return places;
        });
        dispatcher_.onRequest("textDocument/hover", [this](const Json& params, const Json&) {
            const auto doc = documentFor(params);
            const auto catalogue = snapshot(doc->path());
            const auto hover =
                CatalogueAnswers(*catalogue, units_).hover(*doc, positionFrom(params));
            return hover ? toJson(*hover) : Json();
        });
        dispatcher_.onRequest("textDocument/completion", [this](const Json& params, const Json&) {
            const auto doc = documentFor(params);
            const auto catalogue = snapshot(doc->path());
            return toJson(
                CatalogueAnswers(*catalogue, units_).completion(*doc, positionFrom(params)));
        });
        dispatcher_.onRequest(
            "textDocument/documentSymbol", [this](const Json& params, const Json&) {
                const auto doc = documentFor(params);
                const auto catalogue = snapshot(doc->path());
                Json symbols = Json::array();
                for (const auto& e : CatalogueAnswers(*catalogue, units_).outline(*doc))
                    symbols.push_back(toJson(e));
                return symbols;
            });
        dispatcher_.onRequest("workspace/symbol", [this](const Json& params, const Json&) {
            Json symbols = Json::array();
            const std::string query = params.at("query").get<std::string>();
            // Each folder's catalogue in turn, until the first 100 are found.
            for (std::size_t i = 0; i < folders_.size() && symbols.size() < MaxSymbols; ++i) {
                if (searches_.size() <= i)
                    searches_.push_back(std::make_unique<PromptSearch>(folders_[i].directory));
                const int wanted = static_cast<int>(MaxSymbols - symbols.size());
                for (const auto& s : workspaceSymbols(*searches_[i], query, wanted))
                    symbols.push_back(toJson(s));
            }
            return symbols;
        });
        dispatcher_.onRequest(
            "textDocument/references",
            [this](const Json& params, const Json& id) { return references(params, id); });
    }

    const ServerSetup& setup_;
    std::shared_ptr<Channel> channel_;
    Transport& transport_;
    Dispatcher dispatcher_;
    Inbox& inbox_;
    Units units_ = Units::Utf16;
    std::vector<FolderCatalogue> folders_;  // the workspace folders; none when none is open
    std::string notice_;                    // said once the client is initialized
    bool watchRegistration_ = false;
    std::shared_ptr<CatalogueSnapshot> empty_;
    std::unique_ptr<CatalogueKeeper> keeper_;
    std::vector<std::unique_ptr<PromptSearch>> searches_;  // per folder, made when first asked
    std::map<std::string, std::shared_ptr<const OpenTemplate>> documents_;
};

}  // namespace

std::string cacheCatalogueDir(const std::string& folder) {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') base = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
        base = std::string(home) + "/.cache";
    else base = "/tmp";
    // The folder's last name, readable, and a hash of its whole path, so that two folders of
    // the same name never share a catalogue.
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string name = path.substr(path.rfind('/') + 1);
    for (char& c : name)
        if (!nameCharacter(c) && c != '-' && c != '.') c = '_';
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return base + "/velloran/" + (name.empty() ? "root" : name) + "-" + hex;
}

int runLanguageServer(const ServerSetup& setup) {
    Server server(setup, std::make_unique<StdioTransport>());
    return server.run();
}

}  // namespace velloran::lsp

#include "platform/web/web.h"

#include <emscripten.h>

#include <nlohmann/json.hpp>

#include <map>

namespace tolvex::platform::web {

namespace {

class FetchHttp;

// The clients alive, by number: a completion for a client that is gone finds nothing and is dropped.
std::map<int, FetchHttp*>& clients() {
    static std::map<int, FetchHttp*> all;
    return all;
}

// Starts fetch(url) with a time-out; the answer comes back through tolvex_http_done.
EM_JS(void, startFetch, (int client, int request, const char* url, int timeoutMs),
      { Module.tolvexFetch(client, request, UTF8ToString(url), timeoutMs); });

// The same with a method, headers (a JSON object) and a body of `bodyLength` bytes, copied at once.
EM_JS(void, startFetchWith,
      (int client, int request, const char* url, int timeoutMs, const char* method, const char* headers,
       const char* body, int bodyLength),
      {
          Module.tolvexFetch(client, request, UTF8ToString(url), timeoutMs, {
              method : UTF8ToString(method),
              headers : JSON.parse(UTF8ToString(headers)),
              body : bodyLength > 0 ? HEAPU8.slice(body, body + bodyLength) : undefined
          });
      });

class FetchHttp final : public Http {
public:
    FetchHttp(EventQueue& queue, dump::Records& records, std::chrono::milliseconds timeout)
        : queue_(queue), records_(records), timeout_(timeout) {
        static int nextClient = 1;
        id_ = nextClient++;
        clients()[id_] = this;
    }
    ~FetchHttp() override { clients().erase(id_); }

    void get(const std::string& url, std::function<void(const HttpResult&)> done) override {
        const int request = nextRequest_++;
        waiting_[request] = std::move(done);
        records_.http.push_back(url);
        startFetch(id_, request, url.c_str(), static_cast<int>(timeout_.count()));
    }
    // The browser asks for and unpacks a compressed answer by itself (`acceptGzip`).
    void send(HttpRequest rq, std::function<void(const HttpResult&)> done) override {
        const int request = nextRequest_++;
        waiting_[request] = std::move(done);
        (rq.method == "GET" ? records_.http : records_.posts).push_back(rq.url);
        nlohmann::json headers = nlohmann::json::object();
        for (const auto& [name, value] : rq.headers) {
            headers[name] = value;
        }
        const auto timeout = rq.timeout.count() > 0 ? rq.timeout : timeout_;
        startFetchWith(id_, request, rq.url.c_str(), static_cast<int>(timeout.count()), rq.method.c_str(),
                       headers.dump().c_str(), rq.body.data(), static_cast<int>(rq.body.size()));
    }
    std::size_t pending() const override { return waiting_.size(); }

    // The browser's answer, handed to the game thread's next frame like every other completion.
    void finish(int request, HttpResult result) {
        const int client = id_;
        queue_.post([client, request, r = std::move(result)] {
            auto it = clients().find(client);
            if (it == clients().end()) {
                return;
            }
            FetchHttp& self = *it->second;
            auto w = self.waiting_.find(request);
            if (w == self.waiting_.end()) {
                return;
            }
            auto done = std::move(w->second);
            self.waiting_.erase(w);
            done(r);
        });
    }

private:
    EventQueue& queue_;
    dump::Records& records_;
    std::chrono::milliseconds timeout_;
    int id_ = 0;
    int nextRequest_ = 1;
    std::map<int, std::function<void(const HttpResult&)>> waiting_;
};

} // namespace

std::unique_ptr<Http> makeFetchHttp(EventQueue& queue, dump::Records& records,
                                    std::chrono::milliseconds timeout) {
    return std::make_unique<FetchHttp>(queue, records, timeout);
}

} // namespace tolvex::platform::web

namespace tolvex::platform {

// The browser has no libcurl: the headless backend's client is the browser's fetch there too.
std::unique_ptr<Http> makeCurlHttp(EventQueue& queue, std::chrono::milliseconds timeout) {
    static dump::Records unlisted;
    return web::makeFetchHttp(queue, unlisted, timeout);
}

} // namespace tolvex::platform

extern "C" {

/// The end of one fetch: a status and body, or a network failure (no connection, refused, time-out).
EMSCRIPTEN_KEEPALIVE void tolvex_http_done(int client, int request, int networkError, const char* error,
                                           int status, const char* body, int bodyLength) {
    using namespace tolvex::platform;
    auto it = web::clients().find(client);
    if (it == web::clients().end()) {
        return;
    }
    HttpResult r;
    r.networkError = networkError != 0;
    r.error = error != nullptr ? error : "";
    r.status = status;
    if (body != nullptr && bodyLength > 0) {
        r.body.assign(body, static_cast<std::size_t>(bodyLength));
    }
    it->second->finish(request, std::move(r));
}

} // extern "C"

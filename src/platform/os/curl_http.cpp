/*
 * Runs HTTP requests with libcurl on one worker thread and hands results back through the event
 * queue. get() and send() wrap a request in a Transfer, put it in incoming_ under the mutex and
 * wake the worker. There run() starts it, drives curl's multi handle and, once it ends, has
 * finish() and post() queue the completion, so the caller's function runs where the queue is
 * drained and not on the worker. Destruction stops and joins the worker first; completions still
 * queued then find alive false and do nothing.
 */
#include "platform/engine/event_queue.h"
#include "platform/engine/net.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace tolvex::platform {

namespace {

// A score reply is a few kilobytes; anything far beyond that is not one of ours.
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
constexpr std::chrono::milliseconds kMaxConnectTimeout{10000};

std::once_flag curlInitOnce;

// What the game thread shares with completions still waiting in the queue: they may be drained
// after the Http is gone, and then they are dropped.
struct Shared {
    std::atomic<bool> alive{true};
    std::size_t pending = 0; // game thread only
};

// Owns a curl list and frees it once. Copying is deleted because two owners would free the same
// nodes; a null list is allowed, as curl_slist_free_all ignores it.
struct HeaderList {
    curl_slist* list = nullptr;
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() { curl_slist_free_all(list); }
};

// Holds what curl points into while a request runs. curl copies neither the request body nor the
// header list nor the error buffer, so a started Transfer stays at one heap address, owned by the
// worker's map.
struct Transfer {
    HttpRequest request;
    // Nothing for a plain GET, which sends no header beyond the Host line.
    std::optional<HeaderList> headers;
    std::function<void(const HttpResult&)> done;
    std::string body;
    bool tooLarge = false;
    char error[CURL_ERROR_SIZE] = {};
};

// curl's write callback, run on the worker for each piece of the body. With gzip on, the pieces
// arrive already unpacked, so the limit counts unpacked bytes: with 16,777,000 bytes held, a piece
// of 1,000 would pass 16,777,216 and is refused.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t.body.size() + n > kMaxBody) {
        // Remembered because curl itself would only report a write error; finish() turns the flag
        // into a clearer message.
        t.tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    t.body.append(data, n);
    return n;
}

class CurlHttp final : public Http {
public:
    CurlHttp(EventQueue& queue, std::chrono::milliseconds timeout)
        : queue_(queue), timeout_(timeout), shared_(std::make_shared<Shared>()) {
        // curl's global setup belongs to the process, so it runs once however many objects are
        // made.
        std::call_once(curlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi_ = curl_multi_init();
        // The exchange sends no header beyond the Host line: curl's own "Accept: */*" goes.
        noExtraHeaders_.list = curl_slist_append(nullptr, "Accept:");
        // Started last: run() uses the mutex, the multi handle and the header list at once, so
        // they must be ready by now.
        worker_ = std::thread([this] { run(); });
    }

    ~CurlHttp() override {
        {
            // Set under the mutex so that a worker between testing its wait condition and falling
            // asleep cannot miss the change.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake();
        // The worker uses multi_ until it returns, and takes its easy handles out on the way, so
        // the join has to come before the cleanup below.
        worker_.join();
        shared_->alive = false;
        if (multi_ != nullptr) {
            curl_multi_cleanup(multi_);
        }
    }

    CurlHttp(const CurlHttp&) = delete;
    CurlHttp& operator=(const CurlHttp&) = delete;

    void get(const std::string& url, std::function<void(const HttpResult&)> done) override {
        auto t = std::make_unique<Transfer>();
        t->request.url = url;
        queue(std::move(t), std::move(done));
    }

    void send(HttpRequest request, std::function<void(const HttpResult&)> done) override {
        auto t = std::make_unique<Transfer>();
        t->headers.emplace();
        // Neither curl's "Accept: */*" nor its wait for a "100 Continue" before a larger body.
        for (const std::string& line : {std::string("Accept:"), std::string("Expect:")}) {
            t->headers->list = curl_slist_append(t->headers->list, line.c_str());
        }
        for (const auto& [name, value] : request.headers) {
            std::string line = name;
            line += ": ";
            line += value;
            t->headers->list = curl_slist_append(t->headers->list, line.c_str());
        }
        // Moved only after the loop above has read the headers; curl_slist_append copied each
        // line, so the temporary strings may go.
        t->request = std::move(request);
        queue(std::move(t), std::move(done));
    }

    std::size_t pending() const override { return shared_->pending; }

private:
    void queue(std::unique_ptr<Transfer> t, std::function<void(const HttpResult&)> done) {
        // Counted before the worker can see the transfer. The matching decrement is in the
        // completion made by post(), so a request counts as pending until its completion is
        // drained.
        ++shared_->pending;
        t->done = std::move(done);
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(std::move(t));
        }
        wake();
    }

    // Called after the state has changed and the mutex is released. curl_multi_wakeup may be
    // called from another thread, and a call made while the worker is not polling makes its next
    // poll return at once, so no request waits out the poll.
    void wake() {
        if (multi_ != nullptr) {
            curl_multi_wakeup(multi_);
        } else {
            wakeup_.notify_one();
        }
    }

    // Worker thread from here on.

    void run() {
        std::map<CURL*, std::unique_ptr<Transfer>> active;
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> fresh;
            {
                std::unique_lock lock(mutex_);
                if (multi_ == nullptr) {
                    // Without curl every request fails at once; sleep until there is one.
                    wakeup_.wait(lock, [this] { return stopping_ || !incoming_.empty(); });
                }
                if (stopping_) {
                    break;
                }
                // Takes the whole batch in one swap, so the game thread is not held up by the
                // mutex while curl handles are set up.
                fresh.swap(incoming_);
            }
            for (auto& t : fresh) {
                start(std::move(t), active);
            }
            if (multi_ == nullptr) {
                continue; // every request already failed in start(); nothing to wait for
            }
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) {
                    continue;
                }
                // Both values are copied out first, because removing the handle makes msg invalid.
                CURL* easy = msg->easy_handle;
                const CURLcode code = msg->data.result;
                auto it = active.find(easy);
                curl_multi_remove_handle(multi_, easy);
                if (it != active.end()) {
                    finish(*it->second, easy, code);
                    active.erase(it);
                }
                curl_easy_cleanup(easy);
            }
            // Sleeps until a socket is ready, a curl timer is due, wake() is called or a second
            // has passed.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        // Transfers still running are dropped: their completions never arrive.
        for (auto& [easy, t] : active) {
            curl_multi_remove_handle(multi_, easy);
            curl_easy_cleanup(easy);
        }
    }

    // Sets up one transfer and gives it to the active map. When it cannot start, the failure goes
    // through post() like any other result, so the caller still gets a completion and pending
    // falls again.
    void start(std::unique_ptr<Transfer> t, std::map<CURL*, std::unique_ptr<Transfer>>& active) {
        CURL* easy = multi_ != nullptr ? curl_easy_init() : nullptr;
        if (easy == nullptr) {
            post(*t, HttpResult{true, "cannot start a transfer", 0, {}});
            return;
        }
        const HttpRequest& rq = t->request;
        // Zero would mean "no limit" to curl.
        const auto total =
            std::max(1L, static_cast<long>((rq.timeout.count() > 0 ? rq.timeout : timeout_).count()));
        // Connecting may take at most 10 seconds and never longer than the whole request: a total
        // of 15000 ms gives 10000 for connecting, a total of 3000 gives 3000.
        const auto connect = std::min(total, static_cast<long>(kMaxConnectTimeout.count()));
        curl_easy_setopt(easy, CURLOPT_URL, rq.url.c_str());
        if (rq.method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
            // The explicit size lets the body contain zero bytes. curl keeps only the pointer,
            // which stays good because the request lives in the Transfer.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(rq.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, rq.body.data());
            if (rq.method != "POST") {
                // Changes only the method word; the request is otherwise sent as a POST with its
                // body.
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, rq.method.c_str());
            }
        }
        if (rq.acceptGzip) {
            curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
        }
        // A redirect is not followed: the caller gets the 3xx status itself.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, total);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect);
        // Keeps curl from using signals for its timeouts, which would not suit a process with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // The loopback never goes through a proxy, whatever the environment says.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers ? t->headers->list : noExtraHeaders_.list);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error);
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            curl_easy_cleanup(easy);
            post(*t, HttpResult{true, "cannot start a transfer", 0, {}});
            return;
        }
        // Moving the pointer leaves the Transfer where it is, so the addresses given to curl above
        // still hold.
        active.emplace(easy, std::move(t));
    }

    // Turns curl's outcome into a result. Any HTTP status, 404 included, is a finished exchange
    // and not a network error. For failures the most specific text wins: the size limit, then
    // curl's own detail, then the general text for the code.
    void finish(Transfer& t, CURL* easy, CURLcode code) {
        HttpResult r;
        if (code != CURLE_OK) {
            r.networkError = true;
            r.error = t.tooLarge           ? "reply too large"
                      : t.error[0] != '\0' ? t.error
                                           : curl_easy_strerror(code);
        } else {
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
            r.body = std::move(t.body);
        }
        post(t, std::move(r));
    }

    void post(Transfer& t, HttpResult result) {
        // Captures the shared state and never this, since the queue may run the completion after
        // the object is gone.
        queue_.post([shared = shared_, done = std::move(t.done), result = std::move(result)] {
            if (!shared->alive) {
                return;
            }
            // Lowered before the call, so done() no longer finds its own request in pending().
            --shared->pending;
            if (done) {
                done(result);
            }
        });
    }

    EventQueue& queue_;
    const std::chrono::milliseconds timeout_;
    std::shared_ptr<Shared> shared_;
    // Set in the constructor and not changed while the worker runs, so both threads read it
    // without the mutex. Null makes start() fail each request.
    CURLM* multi_ = nullptr;
    HeaderList noExtraHeaders_;
    std::mutex mutex_;
    std::condition_variable wakeup_; // only when curl could not start
    bool stopping_ = false;
    std::deque<std::unique_ptr<Transfer>> incoming_;
    std::thread worker_;
};

} // namespace

std::unique_ptr<Http> makeCurlHttp(EventQueue& queue, std::chrono::milliseconds timeout) {
    return std::make_unique<CurlHttp>(queue, timeout);
}

} // namespace tolvex::platform

#include "platform/posix/CurlStreams.h"

#include <system_error>
#include <utility>

namespace qw::posix {

namespace {

// How long the driver sleeps with nothing to do; any change wakes it at once.
constexpr int kIdleWaitMs = 1000;

}  // namespace

CurlStreams::CurlStreams(long maxConnections) : multi_(curl_multi_init()) {
    if (!multi_) return;
    // Transfers to a server that offers HTTP/2 become streams of one connection.
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, maxConnections);
}

CurlStreams::~CurlStreams() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        thread_.join();
    }
    if (multi_) curl_multi_cleanup(multi_);
}

bool CurlStreams::add(std::unique_lock<std::mutex>& held, CURL* easy) {
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    Order order{true, easy};
    place(held, order);
    return order.result == CURLM_OK;
}

void CurlStreams::remove(std::unique_lock<std::mutex>& held, CURL* easy) {
    // Only an added handle is removed, so the driver runs.
    Order order{false, easy};
    place(held, order);
}

void CurlStreams::resume(std::unique_lock<std::mutex>& /*held*/, CURL* easy) {
    resumes_.push_back(easy);
    curl_multi_wakeup(multi_);
}

void CurlStreams::place(std::unique_lock<std::mutex>& held, Order& order) {
    orders_.push_back(&order);
    curl_multi_wakeup(multi_);
    progressed_.wait(held, [&order] { return order.done; });
}

void CurlStreams::run() {
    std::unique_lock<std::mutex> held(mutex_);
    std::vector<Order*> orders;
    std::vector<CURL*> resumes;
    std::vector<std::pair<CurlTransfer*, CURLcode>> ended;
    while (!stopping_) {
        orders.swap(orders_);
        resumes.swap(resumes_);
        // Without the lock while curl runs: the callbacks take it themselves, for as
        // long as each needs it, so a transfer's thread never waits out a whole round
        // (a round may read many megabytes of one stream).
        held.unlock();
        // Resumes first: a transfer asks for one only while its handle is added, and
        // removes it only after. May deliver what curl held back, through the callbacks.
        for (CURL* easy : resumes) curl_easy_pause(easy, CURLPAUSE_CONT);
        for (Order* order : orders) {
            order->result = order->add ? curl_multi_add_handle(multi_, order->easy)
                                       : curl_multi_remove_handle(multi_, order->easy);
        }
        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            void* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            if (transfer)
                ended.emplace_back(static_cast<CurlTransfer*>(transfer), message->data.result);
        }
        held.lock();
        // A stream ended here is still added: its owner waits for its removal, which
        // comes in a later round, before it goes.
        for (const auto& end : ended) end.first->finished(end.second);
        for (Order* order : orders) order->done = true;
        ended.clear();
        orders.clear();
        resumes.clear();
        progressed_.notify_all();
        held.unlock();
        // Returns early on traffic, on curl's own timers and on curl_multi_wakeup,
        // including one made before it was called.
        curl_multi_poll(multi_, nullptr, 0, kIdleWaitMs, nullptr);
        held.lock();
    }
}

}  // namespace qw::posix

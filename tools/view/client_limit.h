// The server's connection queue: at most `limit` connections are served at once; each one beyond
// is handed to a small pool of its own that answers it 503 and closes it.
#ifndef KORVAN_TOOLS_VIEW_CLIENT_LIMIT_H
#define KORVAN_TOOLS_VIEW_CLIENT_LIMIT_H

#include <httplib.h>

#include <atomic>
#include <cstddef>

namespace korvan::view {

class ClientLimit : public httplib::TaskQueue {
public:
    explicit ClientLimit(size_t limit);

    void enqueue(std::function<void()> connection) override;
    void shutdown() override;

    // True on a thread that serves a connection beyond the limit.
    static bool OverLimit();

private:
    size_t limit_;
    std::atomic<size_t> active_{0};
    httplib::ThreadPool served_;
    httplib::ThreadPool refused_;
};

} // namespace korvan::view

#endif // KORVAN_TOOLS_VIEW_CLIENT_LIMIT_H

// The server's connection queue: at most `limit` connections are served at once; each one beyond
// is handed to a small pool of its own that answers it 503 and closes it.
#include "client_limit.h"

namespace korvan::view {
namespace {

constexpr size_t kRefusingThreads = 2;
thread_local bool t_overLimit = false;

} // namespace

ClientLimit::ClientLimit(size_t limit) : limit_(limit), served_(limit), refused_(kRefusingThreads) {}

void ClientLimit::enqueue(std::function<void()> connection)
{
    if (active_.fetch_add(1) < limit_) {
        served_.enqueue([this, connection = std::move(connection)] {
            connection();
            active_.fetch_sub(1);
        });
        return;
    }
    active_.fetch_sub(1);
    refused_.enqueue([connection = std::move(connection)] {
        t_overLimit = true;
        connection();
        t_overLimit = false;
    });
}

void ClientLimit::shutdown()
{
    served_.shutdown();
    refused_.shutdown();
}

bool ClientLimit::OverLimit()
{
    return t_overLimit;
}

} // namespace korvan::view
